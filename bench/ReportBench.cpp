// Reports of 1,000 components of 40 points (4,000 table rows), of 10,000 components of 100
// points (100,000 rows) and of 100 components of 65,535 points (655,400 rows): filling the template
// and writing the .docx, as the report command does after reading the working copy. Besides the
// time, the peak resident memory of the process and the size of the report: run one case per
// process (--benchmark_filter) for its own peak.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>

#include "platform/ProgramDirectory.h"
#include "report/ReportExport.h"

namespace {

using namespace plakon;

std::vector<report::ReportComponent> Components(int count, int points) {
    std::vector<report::ReportComponent> components;
    for (int i = 0; i < count; ++i) {
        report::ReportComponent c{"楼板" + std::to_string(i + 1), {120, 8, 5}, {}};
        for (int j = 0; j < points; ++j)
            c.values.push_back(int16_t(112 + (i * 7 + j * 3) % 20));
        components.push_back(std::move(c));
    }
    return components;
}

void Report(benchmark::State& state) {
    const auto templatePath = ProgramDirectory() / report::kTemplateFile;
    const auto out = std::filesystem::temp_directory_path() / "plakon-report-bench.docx";
    const auto components = Components(int(state.range(0)), int(state.range(1)));
    report::ReportParams params;
    params.Accept(report::ReportEntries::Fresh(report::Today()));
    for (auto _ : state) {
        auto tally =
            report::ExportReport({templatePath, out, "2014年03月05日"}, params, components);
        if (!tally) {
            state.SkipWithError(tally.ErrorMessage().c_str());
            break;
        }
        benchmark::DoNotOptimize(tally->total);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;
    std::error_code ec;
    state.counters["report_MiB"] = double(std::filesystem::file_size(out, ec)) / (1 << 20);
    std::filesystem::remove(out, ec);
}
BENCHMARK(Report)->Name("BM_Report1000x40")->Args({1000, 40})->Unit(benchmark::kMillisecond);
BENCHMARK(Report)
    ->Name("BM_Report10000x100")
    ->Args({10000, 100})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
// Few components of the most points a component can have.
BENCHMARK(Report)
    ->Name("BM_Report100x65535")
    ->Args({100, 65535})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
