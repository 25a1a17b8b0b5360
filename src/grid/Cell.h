#pragma once
// One cell of the grid.

#include <optional>
#include <string>

#include "grid/GridTypes.h"

namespace plakon::grid {

// A cell. Colours left empty take the grid's. The focus bit is not stored here: the grid
// reports it from its focus cell.
struct GridCell {
    std::string text;
    unsigned format = kFormatDefault;
    unsigned state = 0;
    std::optional<Rgb> bkColour;
    std::optional<Rgb> fgColour;
};

}  // namespace plakon::grid
