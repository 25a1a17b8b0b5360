// The Excel export: 1,000 components of 40 points (should take under half a second), and
// 10,000 components of 100 points, a million point rows (peak memory should stay under 64 MB:
// run it alone under `/usr/bin/time -v ExportBench --benchmark_filter=10000x100`).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "export/MeasurementExport.h"

namespace {

using namespace plakon;

std::vector<Component> Components(int count, int points) {
    std::vector<Component> components(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        Component& c = components[size_t(i)];
        c.record.SetName("楼板" + std::to_string(i + 1));
        c.record.SetRequirement({120, 8, 5});
        for (int j = 0; j < points; ++j)
            c.values.push_back(int16_t(112 + (i * 7 + j * 3) % 20));
    }
    return components;
}

void Export(benchmark::State& state, int count, int points) {
    const auto out = std::filesystem::temp_directory_path() / "plakon-export-bench.xlsx";
    const auto components = Components(count, points);
    for (auto _ : state) {
        auto done = exports::ExportXlsx(out, components);
        if (!done) {
            state.SkipWithError(done.ErrorMessage().c_str());
            break;
        }
    }
    std::error_code ec;
    state.counters["bytes"] = double(std::filesystem::file_size(out, ec));
    std::filesystem::remove(out, ec);
}

void BM_Export1000x40(benchmark::State& state) {
    Export(state, 1000, 40);
}
BENCHMARK(BM_Export1000x40)->Unit(benchmark::kMillisecond);

void BM_Export10000x100(benchmark::State& state) {
    Export(state, 10000, 100);
}
BENCHMARK(BM_Export10000x100)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
