#pragma once
#include <string_view>

namespace plakon::update {

// Orders version texts such as "V2.10": runs of digits compare as numbers ("V2.10" is newer than
// "V2.9"), every other character without regard to ASCII letter case ("v2.11" equals "V2.11").
// Negative, zero or positive like strcmp.
int CompareVersions(std::string_view a, std::string_view b);

}  // namespace plakon::update
