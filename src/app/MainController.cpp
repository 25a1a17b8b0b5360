#include "app/MainController.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "datafile/WorkingCopy.h"
#include "grid/CellGridModel.h"
#include "grid/PointGrid.h"
#include "platform/BinaryFile.h"
#include "print/PrintLayout.h"
#include "report/ReportExport.h"

namespace plakon::app {
namespace {

// The window's own texts.
constexpr const char* kAskSave = "当前构件发生了变化，是否保存?";
constexpr const char* kReadError = "文件读取错误！";
constexpr const char* kFormatError = "文件数据格式不对！";
constexpr const char* kLoadFailed = "读文件失败！";
constexpr const char* kOpenFailed = "打开文件失败！";
constexpr const char* kOpenReadFailed = "打开读数据文件失败！";
constexpr const char* kOpenWriteFailed = "打开写数据文件失败！";
constexpr const char* kWriteFailed = "写数据文件失败！";
constexpr const char* kTempReadFailed = "读临时文件失败！";
constexpr const char* kBatchQuestion =
    "是否同时修改打勾和选中的构件的值，\n点 '是' 同时修改打勾和选中的构件的值，\n点 '否' "
    "只修改选中构件的值？";
constexpr const char* kOverwriteQuestion = "已存在。\r\n要替换它吗？";
constexpr const char* kFilter = "数据文件 (*.TKD)|*.TKD||";
constexpr const char* kExtension = "TKD";
constexpr const char* kStartCaption = "vadazaduzirira";
constexpr const char* kCaptionFormat = "TM-60系列vadazaduzirira%s";

// Refusals and failures the window reports instead of losing data or claiming success.
constexpr const char* kSaveFailed = "数据文件保存失败，原文件未改动！";
constexpr const char* kRewriteFailed = "数据文件回写失败，原文件未改动！";
constexpr const char* kTooManyPoints = "每个构件最多1024个测点，不能再增加测点！";
constexpr const char* kBadPointValue = "测点值必须是-32768到32767之间的整数，请重新输入！";
constexpr const char* kNameTooLong = "构件名不能超过39个字节（19个汉字），请重新输入！";

constexpr const char* kLogOpened = "=>打开文件成功；共%d个构件。\r\n";
constexpr const char* kLogSaved = "=>数据文件保存成功！\r\n";
constexpr const char* kLogNotModified = "=>数据文件没有修改，不需要保存！\r\n";
constexpr const char* kLogSelectedSaved = "=>数据保存成功。\r\n";
constexpr const char* kLogPointAdded = "=>当前成功增加一个测点。\r\n";
constexpr const char* kLogPointDeleted = "=>当前成功删除一个测点。\r\n";
constexpr const char* kLogImporting = "=>正在导入构件：当前第%d个\r\n";
constexpr const char* kLogImported = "=>构件导入成功。\r\n";
constexpr const char* kLogPasswordRight = "=>操作口令正确。\r\n";
constexpr const char* kLogPasswordWrong = "=>操作口令不正确，请重新输入！\r\n";

constexpr int kMaxDesign = 1000;

std::string Format(const char* format, int value) {
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Format2(const char* format, int a, int b) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// An integer field's value as the window's data exchange takes it: an empty or unreadable
// field counts as 0.
int FieldInt(const std::string& text) {
    const std::string t = Trim(text);
    int value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    return ec == std::errc() ? value : 0;
}

int16_t ClampI16(int v) {
    return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// A typed point value: a decimal number, rounded to a whole one, within a 16-bit field.
std::optional<std::string> RoundedPointText(const std::string& text) {
    const std::string t = Trim(text);
    if (t.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double x = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size() || !std::isfinite(x)) {
        return std::nullopt;
    }
    char rounded[64];
    std::snprintf(rounded, sizeof rounded, "%0.0f", x);
    const double value = std::strtod(rounded, nullptr);
    if (value < -32768.0 || value > 32767.0) {
        return std::nullopt;
    }
    // "-0" is shown as 0.
    return std::to_string(static_cast<int>(value));
}

}  // namespace

MainController::MainController(MainView& view, ProgramFiles files)
    : view_(view), files_(std::move(files)) {}

void MainController::ShowError(const std::string& text, const std::string& title, Icon icon) {
    MessageBoxSpec box;
    box.text = text;
    box.title = title;
    box.buttons = Buttons::Ok;
    box.icon = icon;
    view_.ShowMessage(box);
}

// ---- initialisation and close ----------------------------------------------------------

bool MainController::Initialise() {
    log_.clear();
    keptMessages_ = 0;
    AppendLog("", true);
    AppendLog("", true);

    config_ = settings::LoadConfiguration(files_.PileIni());
    access_ = settings::AccessState{};
    access_.autoUpdateSwitch = config_.autoUpdate;
    flags_ = DataFlags{};
    current_ = CurrentComponent{};
    fields_ = FieldValues{};
    dataPositions_.clear();
    currentDataFile_.clear();
    componentLoaded_ = false;
    selectAllTicks_ = true;
    source_ = SelectionSource::Grid;
    chartSelectedPoint_ = 0;
    currentGridRow_ = 0;
    ResetButtons();
    WriteFields();

    grid::CellGridModel& grid = view_.PointGrid();
    grid::SetUpPointGrid(grid, [this] { return access_.pointEditingLocked; });
    grid.SetNotifyHandler([this](const grid::GridNotification& n) { GridNotification(n); });
    grid.SetMenuCommandHandler([this](int id) {
        if (id == ids::kAddPoint) {
            AddPoint();
        } else if (id == ids::kDeletePoint) {
            DeletePoint();
        }
    });

    // Each run starts with no data: an import before any open must not merge with what an
    // earlier run left in the working copy.
    datafile::WriteEmptyDataFile(files_.WorkingCopy(), report_);

    view_.SetCaption(kStartCaption);
    return config_.autoUpdate;
}

bool MainController::CloseMainWindow() {
    if (!AskToSave()) {
        return false;
    }
    settings::KeepConfigurationAtClose(files_.PileIni());
    return true;
}

// ---- log pane and fields -----------------------------------------------------------------

void MainController::AppendLog(const std::string& text, bool keep) {
    if (keptMessages_ > 200) {
        log_.clear();
        keptMessages_ = 0;
    }
    if (keep) {
        log_ += text;
        ++keptMessages_;
        view_.SetLogText(log_);
    } else {
        view_.SetLogText(log_ + text);
    }
}

void MainController::ClearLog() {
    log_.clear();
    view_.SetLogText("");
    AppendLog("", true);
}

void MainController::WriteFields() {
    view_.SetFieldText(ids::kName, fields_.name);
    view_.SetFieldText(ids::kDesign, std::to_string(fields_.design));
    view_.SetFieldText(ids::kPositive, std::to_string(fields_.positive));
    view_.SetFieldText(ids::kNegative, std::to_string(fields_.negative));
    view_.SetFieldText(ids::kAverage, std::to_string(fields_.average));
    view_.SetFieldText(ids::kMaximum, std::to_string(fields_.maximum));
    view_.SetFieldText(ids::kMinimum, std::to_string(fields_.minimum));
    view_.SetFieldText(ids::kLargestPositive, std::to_string(fields_.largestPositive));
    view_.SetFieldText(ids::kLargestNegative, std::to_string(fields_.largestNegative));
    view_.SetFieldText(ids::kPointCount, std::to_string(fields_.pointCount));
    view_.SetFieldText(ids::kPassRate, fields_.passRate);
    view_.SetFieldText(ids::kAboveRate, fields_.aboveRate);
    view_.SetFieldText(ids::kBelowRate, fields_.belowRate);
}

void MainController::ReadRequirementFields() {
    fields_.name = view_.FieldText(ids::kName);
    fields_.design = FieldInt(view_.FieldText(ids::kDesign));
    fields_.positive = FieldInt(view_.FieldText(ids::kPositive));
    fields_.negative = FieldInt(view_.FieldText(ids::kNegative));
}

void MainController::RefreshFields() {
    WriteFields();
}

void MainController::ShowRequirements(const Requirement& r) {
    current_.requirement = r;
    fields_.design = r.design;
    fields_.positive = r.positive;
    fields_.negative = r.negative;
    WriteFields();
}

void MainController::ShowStatistics(int largestPositive, int largestNegative) {
    const Statistics& s = current_.statistics;
    fields_.pointCount = s.count;
    if (s.count > 0) {
        fields_.average = s.average;
        fields_.minimum = s.minimum;
        fields_.maximum = s.maximum;
        fields_.passRate = RateText(s.passRate);
        fields_.aboveRate = RateText(s.aboveRate);
        fields_.belowRate = RateText(s.belowRate);
    } else {
        // A component without points has no average or extremes: 0, never the last one's.
        fields_.average = fields_.minimum = fields_.maximum = 0;
        fields_.passRate = fields_.aboveRate = fields_.belowRate = RateText(0.0f);
    }
    fields_.largestPositive = largestPositive;
    fields_.largestNegative = largestNegative;
    WriteFields();
}

void MainController::EnableButtons(bool on) {
    for (int id = ids::kOpen; id <= ids::kSave; ++id) {
        view_.EnableButton(id, on);
    }
}

void MainController::ResetButtons() {
    EnableButtons(true);
    view_.EnableButton(ids::kReport, false);
    view_.EnableButton(ids::kPrintPreview, false);
}

// ---- component list and point grid -------------------------------------------------------

void MainController::FillList(const std::vector<Component>& components) {
    const int base = view_.ListRowCount();
    for (size_t i = 0; i < components.size(); ++i) {
        const Component& c = components[i];
        const int row = base + static_cast<int>(i);
        view_.InsertListRow(
            row, ListRow{std::to_string(row + 1), c.record.Name(), std::to_string(c.values.size()),
                         RateText(c.values.empty() ? 0.0f : c.record.passRate)});
    }
}

void MainController::SelectAll() {
    const int rows = view_.ListRowCount();
    for (int r = 0; r < rows; ++r) {
        view_.SetListRowChecked(r, selectAllTicks_);
    }
    selectAllTicks_ = !selectAllTicks_;
}

void MainController::ClearGrid() {
    grid::CellGridModel& g = view_.PointGrid();
    g.SetRedraw(false);
    g.DeleteNonFixedRows();
    g.SetRedraw(true, true);
}

void MainController::FillGrid() {
    grid::CellGridModel& g = view_.PointGrid();
    const auto n = static_cast<int>(current_.values.size());
    g.SetRedraw(false);
    g.DeleteNonFixedRows();
    g.SetRowCount(n + 1);
    const Requirement req = current_.record.GetRequirement();
    for (int r = 1; r <= n; ++r) {
        PointTexts t = MakePointTexts(r, current_.values[size_t(r - 1)], req);
        g.SetRowHeight(r, grid::CellGridModel::kDefaultRowHeight);
        g.SetItemText(r, 0, t.number);
        g.SetItemText(r, 1, t.value);
        g.SetItemText(r, 2, t.deviation);
        g.SetItemText(r, 3, t.relative);
        g.SetItemText(r, 4, t.mark);
        g.SetItemFgColour(r, 4, t.pass ? grid::kPassColour : grid::kFailColour);
    }
    g.SetRedraw(true, true);
}

void MainController::SelectPointRow(int row) {
    grid::CellGridModel& g = view_.PointGrid();
    g.SetFocusCell(row, grid::kPointValueColumn);
    g.SelectRange(grid::CellRange{row, 0, row, grid::kPointColumnCount - 1});
    g.EnsureVisible(row, grid::kPointValueColumn);
}

// ---- loading and showing components ------------------------------------------------------

std::optional<Component> MainController::ReadFromWorkingCopy(int index, bool& opened) const {
    auto file = BinaryFile::Open(files_.WorkingCopy(), BinaryFile::Mode::Read);
    opened = file.Ok();
    if (!file || index < 0) {
        return std::nullopt;
    }
    if (static_cast<size_t>(index) < dataPositions_.size()) {
        return datafile::ReadComponentAt(*file, index, dataPositions_[size_t(index)]);
    }
    auto count = datafile::ReadComponentCount(*file, datafile::Marker::Current);
    if (!count || index >= *count) {
        return std::nullopt;
    }
    return datafile::ReadComponent(*file, index, *count);
}

void MainController::Present(int index, const Component& c) {
    const Requirement req = c.record.GetRequirement();
    current_.record = c.record;
    current_.values = c.values;
    current_.statistics = ComputeStatistics(current_.values, req);
    current_.previous = req;
    componentLoaded_ = true;
    FillGrid();
    fields_.name = c.record.Name();
    ShowRequirements(req);
    ShowStatistics(current_.statistics.largestPositive, current_.statistics.largestNegative);
    current_.chartExtremes = print::ComputeChartExtremes(current_.statistics, req);
    current_.chart = print::RangeFromExtremes(current_.chartExtremes);
    if (index < view_.ListRowCount()) {
        view_.SetListText(index, 1, fields_.name);
        view_.SetListText(index, 3, PassRateText(current_.statistics));
    }
}

void MainController::LoadComponent(int index) {
    bool opened = false;
    auto c = ReadFromWorkingCopy(index, opened);
    if (!c) {
        ShowError(kLoadFailed, "");
        return;
    }
    Present(index, *c);
}

void MainController::ShowComponent(int index) {
    // A click on the row already shown keeps any edit in progress.
    if (componentLoaded_ && index == current_.index) {
        return;
    }
    if (index < 0) {
        return;
    }
    ClearGrid();
    {
        auto file = BinaryFile::Open(files_.WorkingCopy(), BinaryFile::Mode::Read);
        if (!file) {
            ShowError(kReadError);
            return;
        }
        if (datafile::ReadMarker(*file) != datafile::Marker::Current) {
            ShowError(kFormatError);
            return;
        }
    }
    flags_.componentShown = true;
    current_.index = index;
    componentLoaded_ = false;
    LoadComponent(index);
    view_.RedrawChart();
    view_.FocusList();
    view_.SelectListRow(index);
    WriteFields();
}

void MainController::ResetShownData() {
    current_.statistics = Statistics{};
    current_.values.clear();
    current_.chart = ChartRange{};
    fields_.average = 0;
    componentLoaded_ = false;
    ClearGrid();
    dataPositions_.clear();
    view_.ClearList();
}

// ---- open and save -------------------------------------------------------------------------

void MainController::OpenDataFile() {
    if (!AskToSave()) {
        return;
    }
    FileDialogSpec dialog;
    dialog.filter = kFilter;
    auto path = view_.AskFileName(dialog);
    if (!path) {
        return;
    }
    OpenNamedFile(*path);
}

void MainController::OpenDataFile(const std::string& name) {
    if (!AskToSave()) {
        return;
    }
    // A name from the command line or the file manager is taken as the dialog would give it.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(name, ec);
    OpenNamedFile(ec ? name : absolute.string());
}

void MainController::OpenNamedFile(const std::string& path) {
    flags_.dataLoaded = true;
    ResetShownData();
    view_.EnableButton(ids::kReport, true);
    view_.EnableButton(ids::kPrintPreview, true);

    datafile::LoadError error = datafile::LoadError::None;
    datafile::LoadedData data = datafile::LoadDataFile(path, error);
    if (error != datafile::LoadError::None) {
        // Nothing is open now: the working copy is emptied to match the empty list, and no
        // later save writes into the file that could not be read.
        ShowError(kReadError);
        datafile::WriteEmptyDataFile(files_.WorkingCopy(), report_);
        currentDataFile_.clear();
        flags_.componentShown = false;
        // The window shows what is open now: nothing. No field or caption of the data that
        // was open before stays to be mistaken for it.
        fields_ = FieldValues{};
        current_.requirement = current_.previous = Requirement{};
        WriteFields();
        view_.SetCaption(kStartCaption);
        view_.RedrawChart();
        return;
    }
    view_.SetListRedraw(false);
    flags_.componentShown = true;

    // The working copy gets fresh derived fields (an old file's are computed in converting;
    // a current file keeps its largest deviations).
    const auto derived = data.marker == datafile::Marker::Current
                             ? datafile::DerivedFields::RecomputeKeepLargest
                             : datafile::DerivedFields::RecomputeAll;
    if (datafile::StoreDataFile(files_.WorkingCopy(), data.components, report_, derived) !=
        datafile::StoreError::None) {
        view_.SetListRedraw(true);
        currentDataFile_.clear();
        ShowError(kOpenWriteFailed);
        return;
    }
    FillList(data.components);
    dataPositions_ = datafile::DataPositions(data.components);
    currentDataFile_ = path;
    // The user's file is rewritten from the working copy (an old file becomes a current one),
    // replaced whole or not at all.
    if (!ReplaceFile(files_.WorkingCopy(), path)) {
        ShowError(kRewriteFailed, "提示", Icon::Warning);
    }

    current_.index = 0;
    if (!data.components.empty()) {
        LoadComponent(0);
    } else {
        WriteFields();
    }
    view_.FocusList();
    view_.SelectListRow(data.components.empty() ? -1 : 0);
    view_.SetListRedraw(true);
    char caption[256];
    std::snprintf(caption, sizeof caption, kCaptionFormat, kVersion);
    view_.SetCaption(std::string(caption) + " - " + path);
    AppendLog(Format(kLogOpened, view_.ListRowCount()), true);
    current_.previous = current_.requirement;
    view_.RedrawChart();
}

std::optional<std::string> MainController::AskSaveFileName(const FileDialogSpec& asked) {
    FileDialogSpec spec = asked;
    for (;;) {
        auto name = view_.AskFileName(spec);
        if (!name) {
            return std::nullopt;
        }
        std::error_code ec;
        std::filesystem::path path = std::filesystem::absolute(*name, ec);
        if (ec) {
            path = *name;
        }
        if (!spec.defaultExtension.empty() && !path.has_extension()) {
            path += "." + spec.defaultExtension;
        }
        if (!std::filesystem::exists(path, ec)) {
            return path.string();
        }
        MessageBoxSpec box;
        box.text = path.string() + kOverwriteQuestion;
        box.buttons = Buttons::YesNo;
        box.icon = Icon::Information;
        if (view_.ShowMessage(box) == Answer::Yes) {
            return path.string();
        }
        // The dialog comes back with the name that was typed, to be changed, not typed again.
        spec.initialName = path.string();
    }
}

bool MainController::CopyWorkingCopyToDataFile() {
    if (currentDataFile_.empty()) {
        // Data that was only imported has no file yet: ask for one.
        FileDialogSpec dialog;
        dialog.save = true;
        dialog.filter = kFilter;
        dialog.defaultExtension = kExtension;
        auto name = AskSaveFileName(dialog);
        if (!name) {
            return false;
        }
        currentDataFile_ = *name;
        char caption[256];
        std::snprintf(caption, sizeof caption, kCaptionFormat, kVersion);
        view_.SetCaption(std::string(caption) + " - " + currentDataFile_);
    }
    if (!ReplaceFile(files_.WorkingCopy(), currentDataFile_)) {
        ShowError(kSaveFailed, "提示", Icon::Warning);
        return false;
    }
    return true;
}

bool MainController::AskToSave() {
    if (!flags_.modified) {
        return true;
    }
    MessageBoxSpec box;
    box.text = kAskSave;
    box.buttons = Buttons::YesNoCancel;
    box.icon = Icon::Question;
    box.defaultButton = 1;
    switch (view_.ShowMessage(box)) {
        case Answer::Yes:
            // A save that did not happen stops the calling operation, so nothing is lost.
            if (!CopyWorkingCopyToDataFile()) {
                return false;
            }
            flags_.modified = false;
            return true;
        case Answer::No:
            flags_.modified = false;
            return true;
        default:
            return false;
    }
}

void MainController::SaveDataFile() {
    if (!flags_.modified) {
        AppendLog(kLogNotModified, true);
        return;
    }
    if (!CopyWorkingCopyToDataFile()) {
        return;
    }
    flags_.modified = false;
    AppendLog(kLogSaved, true);
}

void MainController::SaveSelectedComponents() {
    std::vector<int> chosen;
    const int rows = view_.ListRowCount();
    for (int r = 0; r < rows; ++r) {
        if (view_.IsListRowChecked(r)) {
            chosen.push_back(r);
        }
    }
    if (chosen.empty()) {
        for (int r = 0; r < rows; ++r) {
            if (view_.IsListRowSelected(r)) {
                chosen.push_back(r);
                break;
            }
        }
    }
    FileDialogSpec dialog;
    dialog.save = true;
    dialog.filter = kFilter;
    dialog.defaultExtension = kExtension;
    auto name = AskSaveFileName(dialog);
    if (!name) {
        return;
    }
    std::vector<Component> components;
    {
        auto file = BinaryFile::Open(files_.WorkingCopy(), BinaryFile::Mode::Read);
        if (!file) {
            ShowError(kOpenFailed);
            return;
        }
        for (int index : chosen) {
            std::optional<Component> c;
            if (static_cast<size_t>(index) < dataPositions_.size()) {
                c = datafile::ReadComponentAt(*file, index, dataPositions_[size_t(index)]);
            }
            if (!c) {
                break;
            }
            components.push_back(std::move(*c));
        }
    }
    datafile::StoreOptions options;
    options.durable = true;
    if (datafile::StoreDataFile(*name, components, report_, datafile::DerivedFields::CopyUnchanged,
                                options) != datafile::StoreError::None) {
        ShowError(kOpenWriteFailed);
        return;
    }
    AppendLog(kLogSelectedSaved, true);
}

// ---- import --------------------------------------------------------------------------------

void MainController::ImportDataFile() {
    flags_.modified = true;
    FileDialogSpec dialog;
    dialog.filter = kFilter;
    auto source = view_.AskFileName(dialog);
    if (!source) {
        return;
    }
    const int firstRow = view_.ListRowCount();
    datafile::LoadError error = datafile::LoadError::None;
    datafile::LoadedData data = datafile::LoadDataFile(*source, error);
    if (error != datafile::LoadError::None) {
        ShowError(kReadError);
        return;
    }
    if (data.marker == datafile::Marker::Old) {
        // The source is converted in place; when it cannot be rewritten (a read-only file)
        // it stays as it was and the import goes on from the converted records.
        std::vector<Component> converted = data.components;
        datafile::StoreOptions options;
        options.durable = true;
        datafile::StoreDataFile(*source, converted, report_, datafile::DerivedFields::RecomputeAll,
                                options);
    }
    view_.SetListRedraw(false);
    for (size_t t = 0; t < data.components.size(); ++t) {
        const Component& c = data.components[t];
        const int row = firstRow + static_cast<int>(t);
        Statistics s = ComputeStatistics(c.values, c.record.GetRequirement());
        view_.InsertListRow(row, ListRow{std::to_string(row + 1), c.record.Name(),
                                         std::to_string(c.values.size()), PassRateText(s)});
    }
    view_.SetListRedraw(true);
    dataPositions_.clear();

    {
        auto scratch = BinaryFile::Open(files_.ScratchCopy(), BinaryFile::Mode::Create);
        if (!scratch) {
            ShowError(kOpenWriteFailed);
            return;
        }
    }
    datafile::LoadError workingError = datafile::LoadError::None;
    datafile::LoadedData working = datafile::LoadDataFile(files_.WorkingCopy(), workingError);
    if (workingError != datafile::LoadError::None) {
        ShowError(kOpenReadFailed);
        return;
    }
    std::vector<Component> merged = std::move(working.components);
    merged.reserve(merged.size() + data.components.size());
    for (size_t d = 0; d < data.components.size(); ++d) {
        merged.push_back(std::move(data.components[d]));
        AppendLog(Format(kLogImporting, static_cast<int>(d)), false);
    }
    datafile::StoreOptions options;
    options.scratch = files_.ScratchCopy();
    if (datafile::StoreDataFile(files_.WorkingCopy(), merged, report_,
                                datafile::DerivedFields::RecomputeKeepLargest,
                                options) != datafile::StoreError::None) {
        ShowError(kOpenWriteFailed);
        return;
    }
    dataPositions_ = datafile::DataPositions(merged);
    AppendLog(Format(kLogImporting, static_cast<int>(data.components.size())), true);
    AppendLog(kLogImported, true);
    // Imported into an empty window, the data is the open data: the first component shows,
    // and its requirement can be edited as after an open.
    if (firstRow == 0 && !data.components.empty()) {
        flags_.dataLoaded = true;
        view_.EnableButton(ids::kReport, true);
        view_.EnableButton(ids::kPrintPreview, true);
        ShowComponent(0);
    }
}

// ---- point edits -----------------------------------------------------------------------------

void MainController::ChangePointValue(int row, int column, const std::string& text) {
    if (column != grid::kPointValueColumn || !componentLoaded_ || row < 1 ||
        row > static_cast<int>(current_.values.size())) {
        return;
    }
    grid::CellGridModel& g = view_.PointGrid();
    const std::string stored = std::to_string(current_.values[size_t(row - 1)]);
    auto shown = RoundedPointText(text);
    if (!shown) {
        g.SetItemText(row, column, stored);
        ShowError(kBadPointValue, "提示", Icon::Warning);
        return;
    }
    g.SetItemText(row, column, *shown);
    const auto value = static_cast<int16_t>(std::stoi(*shown));
    const int index = current_.index;
    std::optional<datafile::ChangedPoint> changed;
    if (static_cast<size_t>(index) < dataPositions_.size()) {
        changed = datafile::ChangeStoredPoint(files_.WorkingCopy(), index,
                                              dataPositions_[size_t(index)], row - 1, value);
    }
    if (!changed) {
        g.SetItemText(row, column, stored);
        ShowError(kTempReadFailed);
        return;
    }
    view_.SetListText(index, 3, PassRateText(changed->statistics));
    const print::ChartExtremes before = current_.chartExtremes;
    const int topRow = g.TopRow();
    LoadComponent(index);
    // The grid is filled anew; the edited row stays where the user was working, in view and
    // with its cell focused, ready for the next value.
    g.SetScrollPosition(topRow, g.LeftColumn());
    g.SelectRange({row, 0, row, g.ColumnCount() - 1});
    g.SetFocusCell(row, column);
    g.EnsureVisible(row, column);
    // An edit widens the chart's range to take the new value in, and never narrows it.
    current_.chartExtremes = print::Widen(before, current_.chartExtremes);
    current_.chart = print::RangeFromExtremes(current_.chartExtremes);
    view_.RedrawChart();
    flags_.modified = true;
    flags_.pointEdit = true;
    current_.editedPoint = row - 1;
    current_.editedValue = value;
}

bool MainController::RewriteWorkingCopy(PointChange change) {
    const bool add = change == PointChange::Add;
    {
        auto scratch = BinaryFile::Open(files_.ScratchCopy(), BinaryFile::Mode::Create);
        if (!scratch) {
            ShowError(add ? kOpenWriteFailed : kWriteFailed);
            return false;
        }
    }
    datafile::LoadError error = datafile::LoadError::None;
    datafile::LoadedData data = datafile::LoadDataFile(files_.WorkingCopy(), error);
    if (error == datafile::LoadError::CannotOpen) {
        ShowError(add ? kOpenReadFailed : kOpenFailed);
        return false;
    }
    if (error == datafile::LoadError::UnknownMarker) {
        ShowError(kFormatError);
        return false;
    }
    const int index = current_.index;
    if (index < 0 || static_cast<size_t>(index) >= data.components.size()) {
        return false;
    }
    Component& target = data.components[size_t(index)];
    if (add) {
        target.values.push_back(0);
    } else {
        const int point = current_.selectedPoint - 1;
        if (point < 0 || static_cast<size_t>(point) >= target.values.size()) {
            return false;
        }
        target.values.erase(target.values.begin() + point);
    }
    // The changed component gets all its derived fields anew; the others keep their largest
    // deviations.
    target.record.pointCount = static_cast<uint16_t>(target.values.size());
    RefreshDerivedFields(target.record, target.values, true);
    datafile::StoreOptions options;
    options.scratch = files_.ScratchCopy();
    if (datafile::StoreDataFile(files_.WorkingCopy(), data.components, report_,
                                datafile::DerivedFields::RecomputeKeepLargest,
                                options) != datafile::StoreError::None) {
        ShowError(add ? kOpenWriteFailed : kWriteFailed);
        return false;
    }
    flags_.modified = true;

    current_.statistics = Statistics{};
    current_.chart = ChartRange{};
    view_.SetListRedraw(false);
    view_.ClearList();
    ClearGrid();
    flags_.componentShown = true;
    FillList(data.components);
    dataPositions_ = datafile::DataPositions(data.components);
    LoadComponent(index);
    view_.FocusList();
    view_.SelectListRow(index);
    view_.SetListRedraw(true);
    view_.RedrawChart();
    return true;
}

void MainController::AddPoint() {
    if (!componentLoaded_) {
        return;
    }
    if (current_.record.pointCount >= kMaxPoints) {
        ShowError(kTooManyPoints, "提示", Icon::Warning);
        return;
    }
    if (!RewriteWorkingCopy(PointChange::Add)) {
        return;
    }
    SelectPointRow(static_cast<int>(current_.values.size()));
    AppendLog(kLogPointAdded, true);
}

void MainController::DeletePoint() {
    const int row = currentGridRow_;
    if (!componentLoaded_ || current_.values.size() < 2 || row < 1 ||
        row > static_cast<int>(current_.values.size())) {
        return;
    }
    current_.selectedPoint = row;
    if (!RewriteWorkingCopy(PointChange::Delete)) {
        return;
    }
    AppendLog(kLogPointDeleted, true);
}

// ---- requirement fields ----------------------------------------------------------------------

void MainController::FieldFocusLost(int id) {
    if (committingField_) {
        fieldCommitted_ = true;
    }
    ReadRequirementFields();
    const bool loaded = flags_.dataLoaded;
    switch (id) {
        case ids::kName:
            if (loaded) {
                BatchModify();
            }
            break;
        case ids::kDesign:
            if (loaded && fields_.design != current_.previous.design) {
                current_.previous.design = static_cast<uint16_t>(std::min(fields_.design, 65535));
                BatchModify();
            }
            WriteFields();
            break;
        case ids::kPositive:
            if (loaded && fields_.positive != current_.previous.positive) {
                current_.previous.positive = ClampI16(fields_.positive);
                BatchModify();
            }
            break;
        case ids::kNegative:
            if (loaded && fields_.negative != current_.previous.negative) {
                current_.previous.negative = ClampI16(fields_.negative);
                BatchModify();
            }
            break;
        default:
            break;
    }
}

void MainController::BatchModify() {
    ReadRequirementFields();
    if (!ComponentRecord::NameFits(fields_.name)) {
        ShowError(kNameTooLong, "提示", Icon::Warning);
        fields_.name = current_.record.Name();
        view_.SetFieldText(ids::kName, fields_.name);
        return;
    }
    const int rows = view_.ListRowCount();
    int selected = 0;
    int ticked = 0;
    for (int r = 0; r < rows; ++r) {
        selected += view_.IsListRowSelected(r) ? 1 : 0;
        ticked += view_.IsListRowChecked(r) ? 1 : 0;
    }
    const int current = current_.index;
    if (ticked > 0) {
        MessageBoxSpec box;
        box.text = kBatchQuestion;
        box.buttons = Buttons::YesNo;
        box.icon = Icon::Question;
        if (view_.ShowMessage(box) == Answer::Yes) {
            bool any = false;
            for (int r = 0; r < rows; ++r) {
                if (view_.IsListRowSelected(r) || view_.IsListRowChecked(r)) {
                    if (!WriteRequirement(r)) {
                        return;
                    }
                    ReloadChanged(r);
                    any = true;
                }
            }
            // The window ends on the current component, on which point edits act.
            if (any && componentLoaded_) {
                LoadComponent(current);
                view_.RedrawChart();
            }
            return;
        }
        if (WriteRequirement(current)) {
            ReloadChanged(current);
        }
        return;
    }
    if (selected == 1 && WriteRequirement(current)) {
        ReloadChanged(current);
    }
}

bool MainController::WriteRequirement(int index) {
    if (fields_.design > kMaxDesign) {
        fields_.design = kMaxDesign;
        view_.SetFieldText(ids::kDesign, std::to_string(fields_.design));
    }
    const Requirement r{static_cast<uint16_t>(fields_.design < 0 ? 0 : fields_.design),
                        ClampI16(fields_.positive), ClampI16(fields_.negative)};
    // The name field belongs to the shown component alone; ticked components take the
    // requirement and keep their own names.
    std::optional<std::string_view> name;
    if (index == current_.index) {
        name = fields_.name;
    }
    if (static_cast<size_t>(index) >= dataPositions_.size() ||
        !datafile::StoreRequirement(files_.WorkingCopy(), index, dataPositions_[size_t(index)],
                                    name, r)) {
        ShowError(kTempReadFailed);
        return false;
    }
    return true;
}

void MainController::ReloadChanged(int index) {
    flags_.componentShown = true;
    flags_.modified = true;
    bool opened = false;
    auto c = ReadFromWorkingCopy(index, opened);
    if (!c) {
        ShowError(kTempReadFailed, "");
        return;
    }
    Present(index, *c);
    view_.RedrawChart();
}

void MainController::EnterInField(int id) {
    // Moving the focus commits the field; when the window does not report that focus loss
    // itself, it is committed here, once.
    committingField_ = true;
    fieldCommitted_ = false;
    view_.FocusList();
    committingField_ = false;
    if (!fieldCommitted_) {
        FieldFocusLost(id);
    }
    if (flags_.pointEdit) {
        flags_.pointEdit = false;
        const int index = current_.index;
        if (componentLoaded_ && static_cast<size_t>(index) < dataPositions_.size()) {
            datafile::StoreComponentInPlace(files_.WorkingCopy(), index,
                                            dataPositions_[size_t(index)], current_.record,
                                            current_.values);
            LoadComponent(index);
        }
    }
    view_.RedrawChart();
    flags_.modified = true;
}

// ---- grid and chart ----------------------------------------------------------------------

void MainController::GridNotification(const grid::GridNotification& n) {
    if (n.code == grid::kNotifyEndEdit) {
        ChangePointValue(n.row, n.col, n.text);
    } else if (n.code == grid::kNotifyFocusChanged && n.row >= 1) {
        currentGridRow_ = n.row;
        current_.selectedPoint = n.row;
        if (source_ == SelectionSource::Grid) {
            view_.RedrawChart();
        }
    }
}

void MainController::GridPressed() {
    source_ = SelectionSource::Grid;
}

void MainController::SetChartRect(int left, int top, int right, int bottom) {
    chartLeft_ = left;
    chartTop_ = top;
    chartRight_ = right;
    chartBottom_ = bottom;
}

int MainController::ChartStep(int pointCount) {
    return print::ScreenChartStep(pointCount);
}

std::vector<int> MainController::PrintList() const {
    return print::MakePrintList(
        view_.ListRowCount(), [this](int row) { return view_.IsListRowChecked(row); },
        view_.ListSelectionMark());
}

int MainController::HighlightedPoint() const {
    return source_ == SelectionSource::Chart ? chartSelectedPoint_ : currentGridRow_ - 1;
}

std::optional<int> MainController::ChartClick(int x, int y) {
    if (!(chartLeft_ < x && x < chartRight_ && chartTop_ < y && y < chartBottom_)) {
        source_ = SelectionSource::Grid;
        return std::nullopt;
    }
    if (!flags_.componentShown) {
        return std::nullopt;
    }
    const auto n = static_cast<int>(current_.values.size());
    const int step = ChartStep(n);
    for (int i = 0; i < n; ++i) {
        const int px = chartLeft_ + 50 + i * step;
        if (std::abs(x - px) < 6) {
            source_ = SelectionSource::Chart;
            chartSelectedPoint_ = i;
            SelectPointRow(i + 1);
            view_.RedrawChart();
            return i;
        }
    }
    return std::nullopt;
}

// ---- settings ------------------------------------------------------------------------------

void MainController::SystemSettings() {
    settings::SystemSettingsSession session(files_.PileIni(), access_);
    session.Open();
    settings::SettingsOutcome outcome = view_.RunSystemSettings(session);
    if (outcome.confirmed) {
        AppendLog(outcome.passwordCorrect ? kLogPasswordRight : kLogPasswordWrong, true);
    }
}

// ---- report --------------------------------------------------------------------------------

void MainController::GenerateReport() {
    auto entries = view_.RunReportParameters();
    if (!entries) {
        return;
    }
    reportParams_.Accept(*entries);
    // Every data file written from now on carries the new parameters.
    report_ = reportParams_.Block();
    FileDialogSpec dialog;
    dialog.save = true;
    dialog.filter = report::kReportFilter;
    dialog.defaultExtension = report::kReportExtension;
    auto name = AskSaveFileName(dialog);
    if (!name) {
        return;
    }
    ExportReport(*name);
}

void MainController::ExportReport(const std::string& path) {
    std::filesystem::path templatePath;
    if (reportParams_.FormatIndex() == 0) {
        templatePath = files_.ReportTemplate();
    }
    std::error_code ec;
    if (templatePath.empty() || !std::filesystem::exists(templatePath, ec)) {
        ShowError(report::kTemplateMissing);
        FileDialogSpec dialog;
        dialog.filter = report::kTemplateFilter;
        auto chosen = view_.AskFileName(dialog);
        if (!chosen) {
            ShowError(report::kTemplateError);
            return;
        }
        templatePath = *chosen;
    }

    // The ticked rows in list order, else the selected one.
    std::vector<int> chosen;
    const int rows = view_.ListRowCount();
    for (int r = 0; r < rows; ++r) {
        if (view_.IsListRowChecked(r)) {
            chosen.push_back(r);
        }
    }
    for (int r = 0; chosen.empty() && r < rows; ++r) {
        if (view_.IsListRowSelected(r)) {
            chosen.push_back(r);
        }
    }
    // Each component as the working copy holds it; a row or points beyond its end fail the
    // report rather than print zeros.
    std::vector<report::ReportComponent> components;
    {
        auto file = BinaryFile::Open(files_.WorkingCopy(), BinaryFile::Mode::Read);
        std::optional<int32_t> count;
        if (file) {
            count = datafile::ReadComponentCount(*file, datafile::Marker::Current);
        }
        for (int row : chosen) {
            std::optional<Component> c;
            if (count && row < *count) {
                c = datafile::ReadComponent(*file, row, *count);
            }
            if (!c) {
                ShowError(kTempReadFailed);
                return;
            }
            components.push_back(report::ToReportComponent(*c));
        }
        if (!file) {
            ShowError(kTempReadFailed);
            return;
        }
    }
    const int n = int(components.size());
    auto progress = [&](int k, int total) {
        AppendLog(Format2(report::kProgressFormat, total, k), false);
    };
    auto done = report::ExportReport({templatePath, path, report::DateText(report::Today())},
                                     reportParams_, components, progress);
    if (!done) {
        view_.SetLogText(log_);  // the passing progress line goes
        ShowError(done.ErrorMessage());
        return;
    }
    AppendLog(Format2(report::kProgressFormat, n, n), true);
    AppendLog(report::kExported, true);
    view_.OpenWithDefaultApplication(path);
}

// ---- what the download needs ---------------------------------------------------------------

void MainController::BeginDataFile(const std::filesystem::path& destination,
                                   const std::string& caption) {
    current_.chart = ChartRange{};
    flags_.dataLoaded = true;
    fields_.average = 0;
    dataPositions_.clear();
    currentDataFile_ = destination.string();
    view_.SetCaption(caption);
}

void MainController::AppendDataPosition(int64_t offset) {
    dataPositions_.push_back(offset);
}

void MainController::ShowLoadedComponent(const Component& component) {
    flags_.componentShown = true;
    current_.index = 0;
    Present(0, component);
}

// ---- resize rule -------------------------------------------------------------------------

std::optional<ResizeRule::Delta> ResizeRule::OnSize(int cx, int cy, int screenWidth,
                                                    int screenHeight) {
    if (cx > screenWidth || cy > screenHeight || cy == 0) {
        return std::nullopt;
    }
    if (!recorded_) {
        recorded_ = true;
        width_ = cx;
        height_ = cy;
        return std::nullopt;
    }
    if (cy <= 0 || (cx == width_ && cy == height_)) {
        return std::nullopt;
    }
    Delta d{cx - width_, cy - height_};
    width_ = cx;
    height_ = cy;
    return d;
}

ResizeRule::Rect ResizeRule::Move(int id, Rect r, Delta d) {
    auto shift = [&](int dx) {
        r.left += dx;
        r.right += dx;
        r.top += d.dy;
        r.bottom += d.dy;
    };
    switch (id) {
        case ids::kChartArea:
        case ids::kLog:
            r.top += d.dy;
            r.right += d.dx;
            r.bottom += d.dy;
            break;
        case ids::kPointGrid:
            r.right += d.dx;
            r.bottom += d.dy;
            break;
        case ids::kComponentList:
            r.bottom += d.dy;
            break;
        case ids::kLogo:
        case ids::kClearLog:
        case ids::kAbout:
            shift(d.dx);
            break;
        default:
            if (id >= ids::kOpen && id <= ids::kSave) {
                const int k = id - ids::kOpen + 1;
                shift(d.dx * k / 8);
            }
            break;
    }
    return r;
}

}  // namespace plakon::app
