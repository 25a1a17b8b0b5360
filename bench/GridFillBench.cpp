// Filling the point grid with the rows of a component, as the main window does when it
// shows one: redrawing off, all non-fixed rows deleted, one row of five texts per point,
// the pass mark coloured, redrawing on with the scroll bars recomputed.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "grid/CellGridModel.h"
#include "grid/PointGrid.h"

namespace {

using namespace plakon::grid;

// A window that only counts what it is asked to do, so the fill pays for the calls.
struct CountingView : CellGridView {
    long invalidations = 0;
    long layouts = 0;
    void Invalidate() override { ++invalidations; }
    void LayoutChanged() override { ++layouts; }
};

void Fill(CellGridModel& g, int points, bool redrawOff) {
    if (redrawOff)
        g.SetRedraw(false);
    g.DeleteNonFixedRows();
    g.SetRowCount(points + 1);
    char text[32];
    for (int r = 1; r <= points; ++r) {
        const int v = 90 + (r * 7) % 25;
        const bool pass = v >= 95 && v <= 110;
        g.SetRowHeight(r, 20);
        std::snprintf(text, sizeof text, "%d", r);
        g.SetItemText(r, 0, text);
        std::snprintf(text, sizeof text, "%d", v);
        g.SetItemText(r, 1, text);
        std::snprintf(text, sizeof text, "%d", v - 100);
        g.SetItemText(r, 2, text);
        std::snprintf(text, sizeof text, "%0.2f%%", static_cast<float>(v - 100) / 100.0f * 100.0f);
        g.SetItemText(r, 3, text);
        g.SetItemText(r, 4, pass ? "√" : "×");
        g.SetItemFgColour(r, 4, pass ? kPassColour : kFailColour);
    }
    if (redrawOff)
        g.SetRedraw(true, true);
}

void BM_FillPointGrid(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    const bool redrawOff = state.range(1) != 0;
    CellGridModel g;
    CountingView view;
    g.SetView(&view);
    SetUpPointGrid(g, [] { return false; });
    g.SetViewportSize(642, 216);
    for (auto _ : state) {
        Fill(g, points, redrawOff);
        benchmark::DoNotOptimize(g.RowCount());
    }
    state.counters["rows"] = points;
    state.counters["repaints/fill"] = benchmark::Counter(static_cast<double>(view.invalidations) /
                                                         static_cast<double>(state.iterations()));
}

BENCHMARK(BM_FillPointGrid)->Args({1024, 1})->Args({1024, 0})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
