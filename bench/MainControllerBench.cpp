// Opening a large data file through the main window's operations (list filled, working copy
// rebuilt, the user's file rewritten, first component shown) and adding a point to the last
// component (the whole working copy rewritten through the scratch copy), on a window that
// draws nothing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/MainController.h"
#include "datafile/WorkingCopy.h"
#include "grid/CellGridModel.h"

namespace {

using namespace plakon;

constexpr int kComponents = 10000;
constexpr int kPoints = 100;

class NullView : public app::MainView {
  public:
    std::string path;
    int rows = 0;
    grid::CellGridModel grid;

    void SetLogText(const std::string&) override {}
    void SetListRows(const std::vector<app::ListRow>& texts, const std::vector<bool>&) override {
        rows = int(texts.size());
    }
    void SetListRow(int, const app::ListRow&) override {}
    void SelectListRow(int) override {}
    void FocusList() override {}
    void FocusPointGrid() override {}
    grid::CellGridModel& PointGrid() override { return grid; }
    std::string FieldText(app::Field) const override { return {}; }
    void SetFieldText(app::Field, const std::string&) override {}
    void EnableCommand(app::Command, bool) override {}
    bool IsCommandEnabled(app::Command) const override { return true; }
    void ShowDownloadRunning(bool) override {}
    void ShowDownloadProgress(int) override {}
    void SetCaption(const std::string&) override {}
    void RedrawChart() override {}
    app::Answer ShowMessage(const app::MessageBoxSpec&) override { return app::Answer::No; }
    std::optional<std::string> AskFileName(const app::FileDialogSpec&) override { return path; }
    settings::SettingsOutcome RunSystemSettings(settings::SystemSettingsSession& s) override {
        return s.Cancel();
    }
    void RunAbout() override {}
    std::optional<report::ReportEntries> RunReportParameters(
        const std::optional<report::ReportEntries>&) override {
        return std::nullopt;
    }
    bool OpenWithDefaultApplication(const std::string&) override { return true; }
};

// A program folder with a data file of kComponents x kPoints.
struct Folder {
    std::filesystem::path dir;
    std::filesystem::path file;
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "plakon-bench-XXXXXX");
        dir = mkdtemp(pattern.data());
        file = dir / "large.TKD";
        std::vector<Component> components(kComponents);
        for (int i = 0; i < kComponents; ++i) {
            Component& c = components[size_t(i)];
            c.record.SetName("构件" + std::to_string(i + 1));
            c.record.SetRequirement({120, 8, 5});
            for (int j = 0; j < kPoints; ++j)
                c.values.push_back(int16_t(110 + (i * 7 + j * 13) % 25));
        }
        if (!datafile::WriteDataFile(file, components, datafile::ReportBlock{},
                                     datafile::DerivedFields::RecomputeAll))
            throw std::runtime_error("cannot write the benchmark's data file");
    }
    ~Folder() { std::filesystem::remove_all(dir); }
};

void BM_OpenLargeFile(benchmark::State& state) {
    Folder folder;
    NullView view;
    view.path = folder.file.string();
    app::MainController controller(view, ProgramFiles::InOneFolder(folder.dir));
    controller.Initialise();
    for (auto _ : state) {
        controller.OpenDataFile();
        benchmark::DoNotOptimize(controller.Current().statistics.average);
    }
    if (view.rows != kComponents || controller.Current().values.size() != kPoints)
        state.SkipWithError("the file did not open whole");
    state.counters["bytes"] = double(std::filesystem::file_size(folder.file));
}
BENCHMARK(BM_OpenLargeFile)->Unit(benchmark::kMillisecond);

void BM_AddPointToLastComponent(benchmark::State& state) {
    Folder folder;
    NullView view;
    view.path = folder.file.string();
    app::MainController controller(view, ProgramFiles::InOneFolder(folder.dir));
    controller.Initialise();
    controller.OpenDataFile();
    controller.ShowComponent(kComponents - 1);
    for (auto _ : state) {
        controller.AddPoint();
    }
    if (controller.Current().values.size() != size_t(kPoints + state.iterations()))
        state.SkipWithError("points were not added");
}
// The component may hold at most 1024 points.
BENCHMARK(BM_AddPointToLastComponent)->Unit(benchmark::kMillisecond)->Iterations(200);

// For comparison: one atomic copy of the file (what a save costs).
void BM_ReplaceFile(benchmark::State& state) {
    Folder folder;
    for (auto _ : state) {
        if (!ReplaceFile(folder.file, folder.dir / "copy.TKD"))
            state.SkipWithError("copy failed");
    }
}
BENCHMARK(BM_ReplaceFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
