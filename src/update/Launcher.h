#pragma once
// How the main program starts the updater. Toolkit-free; the main window calls StartUpdater at
// start (automatic mode, when automatic updates are switched on) and from the about box (manual).
#include <filesystem>
#include <string>

#include "platform/Program.h"

namespace plakon::update {

enum class UpdateMode { Manual = 0, Automatic = 1 };

// Product line whose folder on the update server holds the manifest and the files.
inline constexpr const char* kProductCode = "RX";
// The version the main program reports to the updater.
using plakon::kProgramVersion;
// File name of the main program without the platform's executable suffix.
inline constexpr const char* kProgramModule = "Plakon";
// File name of the updater without the platform's executable suffix.
inline constexpr const char* kUpdaterModule = "Update";

// The single argument that tells the updater who called it:
// "<program><suffix>[<pid>]|RX|<version>|<mode>", e.g. "Plakon[2412]|RX|V2.10|1" on Linux.
std::string BuildUpdateArgument(const std::string& programModule, int pid,
                                const std::string& version, UpdateMode mode);

// Starts programDir/Update (with the platform's suffix) with the update argument of the running
// program. Does not wait. The result only says whether the start itself succeeded; callers are
// free to ignore it.
bool StartUpdater(const std::filesystem::path& programDir, UpdateMode mode);

}  // namespace plakon::update
