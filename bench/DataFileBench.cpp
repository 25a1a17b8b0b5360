// Writing and reading back a data file of 10,000 components of 100 points, and the
// statistics of a full component of 1,024 points.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "datafile/DataFileFormat.h"
#include "model/Statistics.h"

namespace {

using namespace plakon;

std::vector<Component> MakeComponents(int count, int points) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> thickness(90, 130);
    std::vector<Component> cs(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        Component& c = cs[size_t(i)];
        c.record.SetName("构件" + std::to_string(i + 1));
        c.record.SetRequirement({110, 8, 5});
        c.values.resize(size_t(points));
        for (auto& v : c.values) v = static_cast<int16_t>(thickness(random));
    }
    return cs;
}

std::filesystem::path BenchFile() {
    return std::filesystem::temp_directory_path() / "plakon-bench-10000x100.TKD";
}

void BM_WriteDataFile(benchmark::State& state) {
    auto cs = MakeComponents(10000, 100);
    for (auto _ : state) {
        auto ok = datafile::WriteDataFile(BenchFile(), cs, datafile::ReportBlock{},
                                          datafile::DerivedFields::RecomputeAll);
        if (!ok) state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * int64_t(std::filesystem::file_size(BenchFile())));
}
BENCHMARK(BM_WriteDataFile)->Unit(benchmark::kMillisecond);

void BM_ReadDataFile(benchmark::State& state) {
    auto cs = MakeComponents(10000, 100);
    if (!datafile::WriteDataFile(BenchFile(), cs, datafile::ReportBlock{},
                                 datafile::DerivedFields::RecomputeAll)) {
        state.SkipWithError("write failed");
        return;
    }
    for (auto _ : state) {
        auto contents = datafile::ReadDataFile(BenchFile());
        if (!contents || contents->components.size() != 10000) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(contents);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(std::filesystem::file_size(BenchFile())));
}
BENCHMARK(BM_ReadDataFile)->Unit(benchmark::kMillisecond);

void BM_Statistics1024(benchmark::State& state) {
    auto cs = MakeComponents(1, 1024);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ComputeStatistics(cs[0].values, cs[0].record.GetRequirement()));
    }
}
BENCHMARK(BM_Statistics1024);

}  // namespace

BENCHMARK_MAIN();
