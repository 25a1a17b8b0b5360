// A report of 1,000 components of 40 points each (4,000 table rows): filling the template and
// writing the .docx, as the report command does after reading the working copy.
#include <benchmark/benchmark.h>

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

void BM_Report1000x40(benchmark::State& state) {
    const auto templatePath = ProgramDirectory() / report::kTemplateFile;
    const auto out = std::filesystem::temp_directory_path() / "plakon-report-bench.docx";
    const auto components = Components(1000, 40);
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
    std::filesystem::remove(out);
}
BENCHMARK(BM_Report1000x40)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
