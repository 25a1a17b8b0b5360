// The screen chart of a long component, drawn into an image as every paint does, and whole
// print jobs laid into PDF files.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "datafile/WorkingCopy.h"
#include "print/Chart.h"
#include "print/PainterSurface.h"
#include "print/PdfPrint.h"
#include "print/PrintLayout.h"

namespace {

using namespace plakon;

std::vector<int16_t> Values(int n) {
    std::vector<int16_t> v;
    for (int i = 0; i < n; ++i) {
        v.push_back(int16_t(100 + (i * 7) % 21 - 10));
    }
    return v;
}

void ScreenChart(benchmark::State& state) {
    const auto values = Values(int(state.range(0)));
    // The chart area of a maximised window on a 1920-pixel screen.
    QImage image(1500, 230, QImage::Format_RGB32);
    print::ChartInput in{true, image.width(), image.height(), values, {100, 5, 5}, {120, 80}, 17};
    for (auto _ : state) {
        QPainter painter(&image);
        print::PainterSurface surface(painter);
        benchmark::DoNotOptimize(print::DrawChart(surface, in));
    }
}
BENCHMARK(ScreenChart)->Arg(1024)->Unit(benchmark::kMillisecond);

// A PDF of `components` components of `points` points each, every one printed.
void Pdf(benchmark::State& state) {
    const int components = int(state.range(0));
    const int points = int(state.range(1));
    const auto dir = std::filesystem::temp_directory_path() / "plakon-print-bench";
    std::filesystem::create_directories(dir);
    std::vector<Component> parts;
    for (int i = 0; i < components; ++i) {
        Component c;
        c.record.SetName("楼板" + std::to_string(i + 1));
        c.record.SetRequirement({100, 5, 5});
        c.record.pointCount = uint16_t(points);
        c.values = Values(points);
        parts.push_back(std::move(c));
    }
    if (!datafile::WriteDataFile(dir / "Temp.TKD", parts, datafile::ReportBlock{},
                                 datafile::DerivedFields::RecomputeAll)) {
        throw std::runtime_error("cannot write the benchmark's working copy");
    }
    std::vector<int> rows;
    for (int i = 0; i < components; ++i) {
        rows.push_back(i);
    }
    const settings::PrintSettings settings = settings::DefaultPrintSettings();
    int pages = 0;
    for (auto _ : state) {
        print::PrintJob job(dir / "Temp.TKD", rows, settings);
        pages = print::WritePdf(job, dir / "out.pdf");
    }
    state.counters["pages"] = pages;
    std::filesystem::remove_all(dir);
}
BENCHMARK(Pdf)->Args({1000, 10})->Args({100, 200})->Unit(benchmark::kMillisecond)->Iterations(2);
// Many components without points, two to a page: the time should grow with the number of
// components, not with its square.
BENCHMARK(Pdf)->Args({10000, 0})->Args({100000, 0})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
