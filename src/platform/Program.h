#pragma once
// The program's name and version: the window caption, the about box, the application object
// and the request to the updater all take them from here.

namespace plakon {

inline constexpr const char* kProgramName = "vadazaduzirira";
inline constexpr const char* kProgramVersion = "V2.10";

}  // namespace plakon
