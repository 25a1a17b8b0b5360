#include "grid/PointGrid.h"

#include <algorithm>
#include <utility>

namespace plakon::grid {

namespace {
constexpr const char* kHeaders[kPointColumnCount] = {"序号", "厚度值", "偏差", "相对偏差", "合格"};
}

std::vector<MenuItem> PointMenuItems(const CellGridModel& grid) {
    // Row 0 is the header: with two rows or fewer at most one point is shown, and the
    // last point cannot be deleted.
    return {{kCommandDeletePoint, "删除测点", grid.RowCount() > 2},
            {kCommandAddPoint, "增加测点", true}};
}

void SetUpPointGrid(CellGridModel& grid, std::function<bool()> isLocked) {
    grid.SetEditable(true);
    grid.SetListMode(true);
    grid.SetSingleRowSelection(true);
    grid.SetRowResize(false);
    grid.SetTextBkColour(kPointGridBackground);
    grid.SetColumnCount(kPointColumnCount);
    grid.SetFixedRowCount(1);
    grid.SetFixedColumnCount(1);
    grid.SetRowHeight(0, kPointHeaderHeight);
    for (int c = 0; c < kPointColumnCount; ++c) {
        grid.SetItemText(0, c, kHeaders[c]);
        grid.SetItemFormat(0, c, kFormatCenter | kFormatVCenter | kFormatSingleLine);
        grid.SetColumnWidth(c, kPointColumnWidth);
    }
    grid.SetUserEditColumn(kPointValueColumn);
    grid.SetPointEditLock(std::move(isLocked));
    grid.SetContextMenuProvider(PointMenuItems);
}

void FitPointColumns(CellGridModel& grid, int extraWidth) {
    const int extra = std::max(extraWidth, 0);
    const int shared = kPointColumnCount - 1;
    for (int c = 1; c <= shared; ++c) {
        grid.SetColumnWidth(c, kPointColumnWidth + extra * c / shared - extra * (c - 1) / shared);
    }
}

}  // namespace plakon::grid
