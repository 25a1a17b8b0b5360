#pragma once
// One cell of the grid and the item description used to set or read several of its
// properties at once.

#include <cstdint>
#include <optional>
#include <string>

#include "grid/GridTypes.h"

namespace plakon::grid {

// A cell. Colours and font left empty take the grid's. The focus bit is not stored here:
// the grid reports it from its focus cell.
struct CCell {
    std::string text;
    unsigned format = kFormatDefault;
    unsigned state = 0;
    int image = -1;
    std::optional<Rgb> bkColour;
    std::optional<Rgb> fgColour;
    std::optional<GridFont> font;
    std::int64_t userValue = 0;
};

// Item description: mask says which members are meant (kItemText, kItemImage, ...).
struct GridItem {
    unsigned mask = 0;
    int row = -1;
    int col = -1;
    std::string text;
    int image = -1;
    std::int64_t param = 0;
    unsigned state = 0;
    std::optional<Rgb> bkColour;  // empty: the grid's colour
    std::optional<Rgb> fgColour;  // empty: the grid's colour
    unsigned format = kFormatDefault;
    std::optional<GridFont> font;  // empty: the grid's font
};

}  // namespace plakon::grid
