#pragma once
#include <string>
#include <string_view>

namespace plakon::update {

// What the calling program told the updater about itself.
struct UpdateArgs {
    std::string programName;  // executable file name, e.g. "Plakon"
    int processId = -1;       // -1: not given, the program is looked for by name
    std::string productCode;
    std::string version;
    bool automatic = false;  // started at program start rather than by the user
};

// Splits "<program>[<pid>]|<code>|<version>|<mode>"; missing parts stay empty, a missing or
// leading "[" leaves the id at -1, and an odd mode number means automatic.
UpdateArgs ParseUpdateArgument(std::string_view argument);

// Reads a leading decimal integer the way the C runtime does: blanks and a sign first, stops at
// the first other character, 0 when there is no digit; clamped to the int range.
int LeadingInt(std::string_view text);

}  // namespace plakon::update
