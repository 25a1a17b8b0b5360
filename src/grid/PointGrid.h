#pragma once
// The point grid of the main window: one row per measuring point under a header row.

#include <functional>

#include "grid/CellGridModel.h"

namespace plakon::grid {

inline constexpr int kPointColumnCount = 5;
inline constexpr int kPointColumnWidth = 100;
inline constexpr int kPointHeaderHeight = 20;
inline constexpr int kPointValueColumn = 1;  // "厚度值", the only column the user changes
inline constexpr Rgb kPointGridBackground{66, 171, 145};
inline constexpr Rgb kPassColour{0, 255, 0};
inline constexpr Rgb kFailColour{255, 0, 0};

// Context menu 135 of the point grid.
inline constexpr int kPointMenuId = 135;
inline constexpr int kCommandDeletePoint = 32777;
inline constexpr int kCommandAddPoint = 32783;

// Switches, colours, columns and headers of the point grid. isLocked reads the point
// editing lock (true = locked); the menu offers "删除测点" only while at least two points
// are shown.
void SetUpPointGrid(CellGridModel& grid, std::function<bool()> isLocked);

// Gives the value columns their width plus an equal share of extraWidth (pixels the grid has
// beyond its template width); none below the template width.
void FitPointColumns(CellGridModel& grid, int extraWidth);

// The items of menu 135 for the grid as it is now.
std::vector<MenuItem> PointMenuItems(const CellGridModel& grid);

}  // namespace plakon::grid
