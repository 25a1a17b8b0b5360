#pragma once
// A point grid of 30 points in a viewport that shows the header and 10 rows, with a
// view that records what the model asks of the window, and a log of notifications.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "grid/CellGridModel.h"
#include "grid/PointGrid.h"

namespace plakon::grid::test {

struct RecordingView : CellGridView {
    std::optional<std::string> clipboard;
    int invalidations = 0;
    int layouts = 0;
    int opened = 0;
    int closed = 0;
    bool timerRunning = false;

    void Invalidate() override { ++invalidations; }
    void LayoutChanged() override { ++layouts; }
    void EditOpened() override { ++opened; }
    void EditClosed() override { ++closed; }
    void AutoScrollTimer(bool run) override { timerRunning = run; }
    void SetClipboardText(const std::string& text) override { clipboard = text; }
    std::optional<std::string> ClipboardText() override { return clipboard; }
};

// One notification without its text, for comparing sequences.
struct N {
    int code;
    int row;
    int col;
    bool operator==(const N&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const N& n) {
    return os << "{" << n.code << "," << n.row << "," << n.col << "}";
}

inline constexpr int kPoints = 30;
inline constexpr int kViewRows = 10;

class PointGridTest : public ::testing::Test {
  protected:
    void SetUp() override {
        grid.SetView(&view);
        SetUpPointGrid(grid, [this] { return locked; });
        grid.SetNotifyHandler([this](const GridNotification& n) { log.push_back(n); });
        grid.SetViewportSize(kPointColumnCount * kPointColumnWidth,
                             kPointHeaderHeight + kViewRows * 20);
        Fill(kPoints);
    }

    void Fill(int points) {
        grid.SetRedraw(false);
        grid.DeleteNonFixedRows();
        grid.SetRowCount(points + 1);
        for (int r = 1; r <= points; ++r) {
            grid.SetRowHeight(r, 20);
            grid.SetItemText(r, 0, std::to_string(r));
            grid.SetItemText(r, 1, std::to_string(100 + r));
            grid.SetItemText(r, 2, std::to_string(r));
            grid.SetItemText(r, 3, "1.00%");
            grid.SetItemText(r, 4, "√");
        }
        grid.SetRedraw(true, true);
    }

    // Puts the focus on (row, col) with its row selected, and forgets the notifications.
    void FocusOn(int row, int col) {
        grid.SetFocusCell(row, col);
        grid.SelectRange({row, 1, row, kPointColumnCount - 1});
        grid.EnsureVisible(row, col);
        log.clear();
    }

    MouseEvent At(int row, int col, bool shift = false, bool ctrl = false) const {
        const Rect r = *grid.CellRect(row, col);
        return MouseEvent{r.x + r.width / 2, r.y + r.height / 2, shift, ctrl};
    }

    void Click(int row, int col) {
        grid.LeftButtonDown(At(row, col));
        grid.LeftButtonUp(At(row, col));
    }

    std::vector<N> Codes() const {
        std::vector<N> out;
        for (const auto& n : log)
            out.push_back({n.code, n.row, n.col});
        return out;
    }

    // The rows that have at least one selected cell.
    std::vector<int> SelectedRows() const {
        std::vector<int> rows;
        for (CellId c : grid.SelectedCells())
            if (rows.empty() || rows.back() != c.row)
                rows.push_back(c.row);
        return rows;
    }

    CellGridModel grid;
    RecordingView view;
    std::vector<GridNotification> log;
    bool locked = false;
};

}  // namespace plakon::grid::test
