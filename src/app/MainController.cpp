#include "app/MainController.h"

#include <charconv>
#include <cstdlib>
#include <system_error>

#include "app/Texts.h"
#include "app/WindowLayout.h"
#include "grid/CellGridModel.h"
#include "grid/PointGrid.h"
#include "platform/OutputCheck.h"
#include "platform/Utf8.h"
#include "print/PrintLayout.h"

namespace plakon::app {
namespace {

// An integer field's value as the window takes it: an empty or unreadable field counts as 0.
int FieldInt(const std::string& text) {
    const std::string t(Trim(text));
    int value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    return ec == std::errc() ? value : 0;
}

RequirementField RequirementFieldOf(Field field) {
    switch (field) {
        case Field::Design:
            return RequirementField::Design;
        case Field::Positive:
            return RequirementField::Positive;
        case Field::Negative:
            return RequirementField::Negative;
        default:
            return RequirementField::Name;
    }
}

}  // namespace

// ---- presenter --------------------------------------------------------------------------------

MainController::MainController(MainView& view, ProgramFiles files)
    : view_(view), session_(std::move(files)) {}

void MainController::ShowError(const std::string& text, const std::string& title, Icon icon) {
    view_.ShowMessage({text, title, Buttons::Ok, icon, 0});
}

bool MainController::Report(const OperationOutcome& outcome) {
    if (outcome.notice) {
        ShowError(outcome.notice->text, outcome.notice->title,
                  outcome.notice->warning ? Icon::Warning : Icon::None);
    }
    return outcome.Done();
}

DataFlags MainController::Flags() const {
    return {session_.Modified(), session_.Loaded(), session_.ComponentShown(),
            session_.PointEdit()};
}

bool MainController::Initialise() {
    log_ = LogPane{};
    AppendLog("", true);
    AppendLog("", true);

    config_ = settings::LoadConfiguration(Files().PileIni());
    access_ = settings::AccessState{};
    access_.autoUpdateSwitch = config_.autoUpdate;
    source_ = SelectionSource::Grid;
    chartSelectedPoint_ = 0;
    session_.SetReportBlock(reportParams_.Block());
    session_.Start();
    ResetButtons();
    ShowFields();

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
    view_.SetCaption(texts::kStartCaption);
    return config_.autoUpdate;
}

bool MainController::CloseMainWindow() {
    if (!AskToSave()) {
        return false;
    }
    settings::KeepConfigurationAtClose(Files().PileIni());
    return true;
}

void MainController::AppendLog(const std::string& text, bool keep) {
    view_.SetLogText(log_.Append(text, keep));
}

void MainController::FinishWritten(const Status& done, const char* progressFormat, int count,
                                   const char* doneText, const std::string& path) {
    if (!done) {
        view_.SetLogText(log_.Kept());  // the passing progress line goes
        ShowError(done.ErrorMessage());
        return;
    }
    AppendLog(Format(progressFormat, count, count), true);
    AppendLog(doneText, true);
    if (!view_.OpenWithDefaultApplication(path)) {
        AppendLog(Format(texts::kNoProgramToOpen, path.c_str()), true);
    }
}

void MainController::ClearLog() {
    view_.SetLogText(log_.Clear());
    AppendLog("", true);
}

void MainController::EnableButtons(bool on) {
    for (int c = 0; c < kCommandCount; ++c) {
        view_.EnableCommand(static_cast<Command>(c), on);
    }
    if (on) {
        ShowDataCommands();
    }
}

void MainController::ResetButtons() {
    EnableButtons(true);
}

// ---- what is shown ------------------------------------------------------------------------------

void MainController::ShowDataCommands() {
    // A report or a preview of no component would be an empty document: both wait for data.
    const bool anything = session_.Count() > 0;
    view_.EnableCommand(Command::Report, anything);
    view_.EnableCommand(Command::PrintPreview, anything);
}

void MainController::ShowList() {
    view_.SetListRows(session_.Rows(), session_.Ticks());
}

void MainController::ShowFields() {
    auto set = [this](Field f, const std::string& text) { view_.SetFieldText(f, text); };
    auto setInt = [&](Field f, int value) { set(f, std::to_string(value)); };
    if (!session_.HasCurrent()) {
        set(Field::Name, "");
        for (Field f :
             {Field::Design, Field::Positive, Field::Negative, Field::Average, Field::Maximum,
              Field::Minimum, Field::LargestPositive, Field::LargestNegative, Field::PointCount}) {
            setInt(f, 0);
        }
        set(Field::PassRate, "");
        set(Field::AboveRate, "");
        set(Field::BelowRate, "");
        return;
    }
    const CurrentComponent& c = session_.Current();
    const Requirement r = c.Shown();
    const Statistics& s = c.statistics;
    set(Field::Name, c.record.Name());
    setInt(Field::Design, r.design);
    setInt(Field::Positive, r.positive);
    setInt(Field::Negative, r.negative);
    setInt(Field::PointCount, s.count);
    // A component without points has no average or extremes: 0, never the last one's.
    const bool points = s.count > 0;
    setInt(Field::Average, points ? s.average : 0);
    setInt(Field::Maximum, points ? s.maximum : 0);
    setInt(Field::Minimum, points ? s.minimum : 0);
    set(Field::PassRate, PassRateText(s));
    set(Field::AboveRate, AboveRateText(s));
    set(Field::BelowRate, BelowRateText(s));
    setInt(Field::LargestPositive, s.largestPositive);
    setInt(Field::LargestNegative, s.largestNegative);
}

void MainController::FillGrid() {
    grid::CellGridModel& g = view_.PointGrid();
    g.SetRedraw(false);
    // The grid's focus is the session's selected point, never a row left from other points.
    g.SetFocusCell(-1, -1);
    g.DeleteNonFixedRows();
    if (session_.HasCurrent()) {
        const CurrentComponent& c = session_.Current();
        const auto n = static_cast<int>(c.values.size());
        g.SetRowCount(n + 1);
        const Requirement req = c.Shown();
        for (int r = 1; r <= n; ++r) {
            PointTexts t = MakePointTexts(r, c.values[size_t(r - 1)], req);
            g.SetRowHeight(r, grid::CellGridModel::kDefaultRowHeight);
            g.SetItemText(r, 0, t.number);
            g.SetItemText(r, 1, t.value);
            g.SetItemText(r, 2, t.deviation);
            g.SetItemText(r, 3, t.relative);
            g.SetItemText(r, 4, t.mark);
            g.SetItemFgColour(r, 4, t.pass ? grid::kPassColour : grid::kFailColour);
        }
        if (session_.SelectedPoint() >= 1 && session_.SelectedPoint() <= n) {
            g.SetFocusCell(session_.SelectedPoint(), grid::kPointValueColumn);
        }
    }
    g.SetRedraw(true, true);
}

void MainController::ShowCurrent() {
    ShowFields();
    FillGrid();
    view_.SelectListRow(session_.HasCurrent() ? session_.Current().index : -1);
    view_.RedrawChart();
}

void MainController::SelectPointRow(int row) {
    grid::CellGridModel& g = view_.PointGrid();
    g.SetFocusCell(row, grid::kPointValueColumn);
    g.SelectRange(grid::CellRange{row, 0, row, grid::kPointColumnCount - 1});
    g.EnsureVisible(row, grid::kPointValueColumn);
}

// ---- open and save
// -------------------------------------------------------------------------------

void MainController::OpenDataFile() {
    if (!AskToSave(false)) {
        return;
    }
    FileDialogSpec dialog;
    dialog.filter = texts::kOpenFilter;
    if (auto path = view_.AskFileName(dialog)) {
        OpenNamedFile(*path);
    }
}

void MainController::OpenDataFile(const std::string& name) {
    if (!AskToSave(false)) {
        return;
    }
    // A name from the command line or the file manager is taken as the dialog would give it.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(Utf8Path(name), ec);
    OpenNamedFile(ec ? name : PathToUtf8(absolute));
}

void MainController::OpenNamedFile(const std::string& path) {
    const OperationOutcome outcome = session_.Open(path);
    if (outcome.kind == OperationOutcome::Kind::Failed) {
        Report(outcome);  // what was open stays, as it is shown
        return;
    }
    ShowDataCommands();
    ShowList();
    ShowCurrent();
    view_.SetCaption(session_.DataFile().empty() ? texts::kStartCaption
                                                 : CaptionFor(session_.DataFile()));
    if (!Report(outcome)) {
        return;
    }
    view_.FocusList();
    AppendLog(Format(texts::kLogOpened, session_.Count()), true);
}

std::optional<std::string> MainController::AskSaveFileName(const FileDialogSpec& spec) {
    return AskFileToWrite(spec, nullptr);
}

std::optional<std::string> MainController::AskFileToWrite(
    const FileDialogSpec& asked, const std::vector<std::filesystem::path>* refused) {
    FileDialogSpec spec = asked;
    for (;;) {
        auto name = view_.AskFileName(spec);
        if (!name) {
            return std::nullopt;
        }
        std::error_code ec;
        std::filesystem::path path = std::filesystem::absolute(Utf8Path(*name), ec);
        if (ec) {
            path = Utf8Path(*name);
        }
        if (!spec.defaultExtension.empty() && !path.has_extension()) {
            path += Utf8Path("." + spec.defaultExtension);
        }
        // A file that may not be written is refused before the user is asked to replace it.
        if (refused) {
            if (auto checked = CheckOutput(path, *refused); !checked) {
                ShowError(checked.ErrorMessage(), "提示", Icon::Warning);
                return std::nullopt;
            }
        }
        if (!std::filesystem::exists(path, ec)) {
            return PathToUtf8(path);
        }
        MessageBoxSpec box;
        box.text = PathToUtf8(path) + texts::kOverwriteQuestion;
        box.buttons = Buttons::YesNo;
        box.icon = Icon::Information;
        if (view_.ShowMessage(box) == Answer::Yes) {
            return PathToUtf8(path);
        }
        // The dialog comes back with the name that was typed, to be changed, not typed again.
        spec.initialName = PathToUtf8(path);
    }
}

std::optional<std::string> MainController::AskOutputFileName(
    const FileDialogSpec& spec, std::span<const std::filesystem::path> inputs) {
    std::vector<std::filesystem::path> taken = {Utf8Path(session_.DataFile()),
                                                Files().WorkingCopy()};
    taken.insert(taken.end(), inputs.begin(), inputs.end());
    return AskFileToWrite(spec, &taken);
}

bool MainController::SaveWorkingCopy() {
    if (!session_.NeedsFileName()) {
        return Report(session_.Save());
    }
    // Data that was only imported has no file yet, and a file that could be read only in part
    // is replaced only when the user chooses it again (and answers the overwrite question).
    FileDialogSpec dialog;
    dialog.save = true;
    dialog.filter = texts::kFilter;
    dialog.defaultExtension = texts::kExtension;
    dialog.initialName = session_.DataFile();
    auto name = AskSaveFileName(dialog);
    if (!name || !Report(session_.SaveAs(*name))) {
        return false;
    }
    view_.SetCaption(CaptionFor(session_.DataFile()));
    return true;
}

bool MainController::AskToSave(bool letGo) {
    if (!session_.Modified()) {
        return true;
    }
    MessageBoxSpec box;
    box.text = texts::kAskSave;
    box.buttons = Buttons::YesNoCancel;
    box.icon = Icon::Question;
    box.defaultButton = 1;
    switch (view_.ShowMessage(box)) {
        case Answer::Yes:
            // A save that did not happen stops the calling operation, so nothing is lost.
            return SaveWorkingCopy();
        case Answer::No:
            if (letGo) {
                session_.Discard();
            }
            return true;
        default:
            return false;
    }
}

void MainController::SaveDataFile() {
    if (!session_.Modified()) {
        AppendLog(texts::kLogNotModified, true);
        return;
    }
    if (SaveWorkingCopy()) {
        AppendLog(texts::kLogSaved, true);
    }
}

void MainController::SaveSelectedComponents() {
    FileDialogSpec dialog;
    dialog.save = true;
    dialog.filter = texts::kFilter;
    dialog.defaultExtension = texts::kExtension;
    // Written over the open data file, the chosen components would be all it holds on disk
    // while the window still counts the data as saved.
    auto name = AskOutputFileName(dialog);
    if (name && Report(session_.SaveSelected(*name))) {
        AppendLog(texts::kLogSelectedSaved, true);
    }
}

void MainController::ImportDataFile() {
    session_.BeginImport();
    FileDialogSpec dialog;
    dialog.filter = texts::kOpenFilter;
    auto source = view_.AskFileName(dialog);
    if (!source) {
        return;
    }
    const int before = session_.Count();
    if (!Report(session_.Import(*source))) {
        return;
    }
    ShowList();
    AppendLog(Format(texts::kLogImporting, session_.Count() - before), true);
    AppendLog(texts::kLogImported, true);
    if (before == 0 && session_.HasCurrent()) {
        ShowDataCommands();
        ShowCurrent();
        view_.FocusList();
    }
}

// ---- the list and the shown component ---------------------------------------------------------

void MainController::ShowComponent(int index) {
    const OperationOutcome outcome = session_.Show(index);
    if (outcome.kind == OperationOutcome::Kind::Ignored) {
        return;
    }
    if (Report(outcome)) {
        view_.SetListRow(index, session_.Rows()[size_t(index)]);
        ShowCurrent();
    } else {
        // The list marks the component that is still shown.
        view_.SelectListRow(session_.HasCurrent() ? session_.Current().index : -1);
    }
    view_.FocusList();
}

void MainController::TickRow(int row, bool ticked) {
    session_.Tick(row, ticked);
}

void MainController::SelectAll() {
    session_.ToggleAllTicks();
    ShowList();
}

// ---- point edits
// ------------------------------------------------------------------------------------

void MainController::ChangePointValue(int row, int column, const std::string& text) {
    if (column != grid::kPointValueColumn) {
        return;
    }
    grid::CellGridModel& g = view_.PointGrid();
    const int topRow = g.TopRow();
    std::string shown;
    const OperationOutcome outcome = session_.ChangePoint(row, text, shown);
    if (outcome.kind == OperationOutcome::Kind::Ignored) {
        return;
    }
    if (!outcome.Done()) {
        g.SetItemText(row, column, shown);
        Report(outcome);
        return;
    }
    const int index = session_.Current().index;
    view_.SetListRow(index, session_.Rows()[size_t(index)]);
    ShowFields();
    FillGrid();
    // The grid is filled anew; the edited row stays where the user was working, in view and
    // with its cell focused, ready for the next value.
    g.SetScrollPosition(topRow, g.LeftColumn());
    g.SelectRange({row, 0, row, g.ColumnCount() - 1});
    g.SetFocusCell(row, column);
    g.EnsureVisible(row, column);
    view_.RedrawChart();
}

void MainController::AddPoint() {
    if (!Report(session_.AddPoint())) {
        return;
    }
    ShowList();
    ShowCurrent();
    // The keyboard stays in the grid, on the new point, so the value typed next lands there.
    SelectPointRow(session_.SelectedPoint());
    view_.FocusPointGrid();
    AppendLog(texts::kLogPointAdded, true);
}

void MainController::DeletePoint() {
    if (!Report(session_.DeletePoint(session_.SelectedPoint()))) {
        return;
    }
    ShowList();
    ShowCurrent();
    // The keyboard stays in the grid, on the point that took the deleted one's place.
    SelectPointRow(session_.SelectedPoint());
    view_.FocusPointGrid();
    AppendLog(texts::kLogPointDeleted, true);
}

// ---- requirement fields
// -----------------------------------------------------------------------------

void MainController::FieldFocusLost(Field field) {
    if (committingField_) {
        fieldCommitted_ = true;
    }
    CommitField(field);
}

void MainController::CommitField(Field field) {
    // The one text the user commits; everything else is the session's.
    RequirementEdit edit;
    if (session_.HasCurrent()) {
        const CurrentComponent& c = session_.Current();
        edit = {c.record.Name(), c.record.design, c.record.positive, c.record.negative};
    }
    const std::string text = view_.FieldText(field);
    switch (field) {
        case Field::Name:
            edit.name = text;
            break;
        case Field::Design:
            edit.design = FieldInt(text);
            break;
        case Field::Positive:
            edit.positive = FieldInt(text);
            break;
        case Field::Negative:
            edit.negative = FieldInt(text);
            break;
        default:
            return;
    }
    if (!session_.FieldActs(RequirementFieldOf(field), edit) || !session_.HasCurrent()) {
        // Nothing to write: a number typed is shown as the window takes it.
        if (field != Field::Name && !session_.HasCurrent()) {
            view_.SetFieldText(field, std::to_string(FieldInt(text)));
        } else if (field == Field::Design) {
            ShowFields();
        }
        return;
    }
    if (!DataSession::NameFits(edit.name)) {
        ShowError(texts::kNameTooLong, "提示", Icon::Warning);
        view_.SetFieldText(Field::Name, session_.Current().record.Name());
        return;
    }
    // Only a changed value is offered to the ticked components, never a new name alone; the
    // question says what they would take, and a stray Enter answers 否.
    bool withTicked = false;
    if (field != Field::Name && session_.AnyTicked()) {
        const Requirement r = DataSession::RequirementOf(edit);
        MessageBoxSpec box;
        box.text = std::string(texts::kBatchQuestion) +
                   Format(texts::kBatchCopies, int(r.design), int(r.positive), int(r.negative));
        box.buttons = Buttons::YesNo;
        box.icon = Icon::Question;
        box.defaultButton = 1;
        withTicked = view_.ShowMessage(box) == Answer::Yes;
    }
    Report(session_.ChangeRequirement(edit, withTicked));
    ShowList();
    ShowCurrent();
}

void MainController::EnterInField(Field field) {
    // Moving the focus commits the field; when the window does not report that focus loss
    // itself, it is committed here, once.
    committingField_ = true;
    fieldCommitted_ = false;
    view_.FocusList();
    committingField_ = false;
    if (!fieldCommitted_) {
        FieldFocusLost(field);
    }
    const bool pointEdit = session_.PointEdit();
    session_.CommitEnter();
    if (pointEdit && session_.HasCurrent()) {
        ShowFields();
        FillGrid();
    }
    view_.RedrawChart();
}

// ---- grid and chart
// ---------------------------------------------------------------------------------

void MainController::GridNotification(const grid::GridNotification& n) {
    if (n.code == grid::kNotifyEndEdit) {
        ChangePointValue(n.row, n.col, n.text);
    } else if (n.code == grid::kNotifyEditLocked) {
        // A passing line: typing on into the locked grid does not fill the log.
        AppendLog(texts::kLogGridLocked, false);
    } else if (n.code == grid::kNotifyFocusChanged && n.row >= 1) {
        session_.SelectPoint(n.row);
        if (source_ == SelectionSource::Grid) {
            view_.RedrawChart();
        }
    }
}

void MainController::GridPressed() {
    source_ = SelectionSource::Grid;
}

void MainController::SetChartRect(int left, int top, int right, int bottom) {
    // The first rectangle is the template's: a wider chart spreads its points in proportion.
    if (chartTemplateWidth_ == 0) {
        chartTemplateWidth_ = right - left;
    }
    chartLeft_ = left;
    chartTop_ = top;
    chartRight_ = right;
    chartBottom_ = bottom;
}

int MainController::ChartStep() const {
    return print::ScreenChartStep(static_cast<int>(session_.Current().values.size()),
                                  chartRight_ - chartLeft_, chartTemplateWidth_);
}

int MainController::HighlightedPoint() const {
    return source_ == SelectionSource::Chart ? chartSelectedPoint_ : session_.SelectedPoint() - 1;
}

std::optional<int> MainController::ChartClick(int x, int y) {
    if (!(chartLeft_ < x && x < chartRight_ && chartTop_ < y && y < chartBottom_)) {
        source_ = SelectionSource::Grid;
        return std::nullopt;
    }
    if (!session_.ComponentShown() || !session_.HasCurrent()) {
        return std::nullopt;
    }
    const auto n = static_cast<int>(session_.Current().values.size());
    const int step = ChartStep();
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

// ---- settings and download
// --------------------------------------------------------------------------

void MainController::SystemSettings() {
    settings::SystemSettingsSession session(Files().PileIni(), access_);
    session.Open();
    settings::SettingsOutcome outcome = view_.RunSystemSettings(session);
    if (outcome.confirmed) {
        AppendLog(!outcome.passwordCorrect     ? texts::kLogPasswordWrong
                  : access_.pointEditingLocked ? texts::kLogPasswordLocked
                                               : texts::kLogPasswordUnlocked,
                  true);
    }
}

bool MainController::AdoptDownload(const AdoptedData& data) {
    if (!session_.Adopt(data)) {
        return false;
    }
    ShowDataCommands();
    ShowList();
    ShowCurrent();
    view_.SetCaption(CaptionFor(session_.DataFile()));
    return true;
}

}  // namespace plakon::app
