/*
 * Stands in for the main window in presenter tests. Each setter stores what it was given in a
 * public field, and each dialog or question pops its answer from a queue the test filled
 * beforehand. Boxes with only an OK button are answered without touching the queue. Any other
 * question, file dialog, settings or report dialog that has no scripted answer records a test
 * failure and returns the cancel value. The list rows, the selection mark and the grid are kept
 * consistent with each other, so tests can read them back as the user would see them.
 */
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/MainView.h"
#include "grid/CellGridModel.h"

namespace plakon::test {

// The main window as a script: records everything shown and answers every question and file
// dialog from queues the test fills. A question nobody scripted fails the test.
class ScriptedView : public app::MainView {
  public:
    // One list row as shown: its texts plus the tick and the highlight, which SetListRows and
    // SelectListRow keep up to date.
    struct Row {
        app::ListRow texts;
        bool checked = false;
        bool selected = false;
    };

    // What was shown.
    std::string log;
    std::vector<Row> rows;
    int selectionMark = -1;
    // A real grid model, which the presenter fills and reads through PointGrid; the constructor
    // gives it an 800 by 600 viewport.
    grid::CellGridModel grid;
    std::map<app::Field, std::string> fields;
    std::map<app::Command, bool> buttons;
    std::string caption;
    int chartRedraws = 0;
    int listFocused = 0;
    std::vector<app::MessageBoxSpec> messages;
    std::vector<app::FileDialogSpec> fileDialogs;

    // The script.
    std::deque<app::Answer> answers;
    std::deque<std::optional<std::string>> fileAnswers;
    std::function<void()> onFocusList;
    std::function<settings::SettingsOutcome(settings::SystemSettingsSession&)> settingsScript;

    ScriptedView() { grid.SetViewportSize(800, 600); }

    // Unlike log, which holds only the latest text, this keeps every text.
    std::vector<std::string> logs;  // every text the pane showed, in order
    void SetLogText(const std::string& text) override {
        log = text;
        logs.push_back(text);
    }
    void SetListRows(const std::vector<app::ListRow>& texts,
                     const std::vector<bool>& ticks) override {
        // Resizing keeps the selected flag of surviving rows. Rows beyond the ticks vector come
        // out unchecked, e.g. 3 texts and 1 tick give row 0 from ticks[0] and rows 1 and 2
        // unchecked.
        rows.resize(texts.size());
        for (size_t r = 0; r < texts.size(); ++r) {
            rows[r].texts = texts[r];
            rows[r].checked = r < ticks.size() && ticks[r];
        }
        // A selection past the end of a shortened list is cleared, so selectionMark never names a
        // row that is not there.
        if (selectionMark >= int(rows.size()))
            SelectListRow(-1);
    }
    void SetListRow(int row, const app::ListRow& texts) override {
        // ASSERT in a void function returns on failure, so an out-of-range row records a fatal
        // failure and leaves rows untouched.
        ASSERT_GE(row, 0);
        ASSERT_LT(row, int(rows.size()));
        rows[size_t(row)].texts = texts;
    }
    void SelectListRow(int row) override {
        // Clearing every flag first keeps at most one row selected. A row of -1 or out of range
        // only clears them, but it is still stored as the mark.
        for (auto& r : rows)
            r.selected = false;
        if (row >= 0 && row < int(rows.size()))
            rows[size_t(row)].selected = true;
        selectionMark = row;
    }
    void FocusList() override {
        ++listFocused;
        // The hook lets a test act at the very moment the presenter moves focus to the list.
        if (onFocusList)
            onFocusList();
    }
    int gridFocused = 0;
    void FocusPointGrid() override { ++gridFocused; }
    grid::CellGridModel& PointGrid() override { return grid; }
    std::string FieldText(app::Field id) const override {
        auto it = fields.find(id);
        // A field never set reads as empty text.
        return it == fields.end() ? std::string() : it->second;
    }
    void SetFieldText(app::Field id, const std::string& text) override { fields[id] = text; }
    void EnableCommand(app::Command id, bool on) override { buttons[id] = on; }
    // at() throws std::out_of_range for a command the presenter never enabled or disabled, rather
    // than inventing a default.
    bool IsCommandEnabled(app::Command id) const override { return buttons.at(id); }
    bool downloadRunning = false;
    void ShowDownloadRunning(bool running) override { downloadRunning = running; }
    std::vector<int> progress;  // every percentage shown
    void ShowDownloadProgress(int percent) override { progress.push_back(percent); }
    void SetCaption(const std::string& text) override { caption = text; }
    void RedrawChart() override { ++chartRedraws; }
    app::Answer ShowMessage(const app::MessageBoxSpec& box) override {
        messages.push_back(box);
        // An OK-only box can have only one answer, so it is recorded but takes nothing from the
        // script.
        if (box.buttons == app::Buttons::Ok)
            return app::Answer::Ok;
        if (answers.empty()) {
            ADD_FAILURE() << "unscripted question: " << box.text;
            return app::Answer::Cancel;
        }
        app::Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    std::optional<std::string> AskFileName(const app::FileDialogSpec& dialog) override {
        fileDialogs.push_back(dialog);
        if (fileAnswers.empty()) {
            ADD_FAILURE() << "unscripted file dialog";
            return std::nullopt;
        }
        auto a = fileAnswers.front();
        fileAnswers.pop_front();
        return a;
    }
    settings::SettingsOutcome RunSystemSettings(settings::SystemSettingsSession& s) override {
        // Without a script the session is closed through its own Cancel, so the caller still gets
        // a valid outcome.
        if (!settingsScript) {
            ADD_FAILURE() << "unscripted settings dialog";
            return s.Cancel();
        }
        return settingsScript(s);
    }
    void RunAbout() override {}
    // The report parameter dialog: each answer is the dialog's content at OK, or nullopt for
    // Cancel.
    std::deque<std::optional<report::ReportEntries>> reportAnswers;
    // What each report dialog was opened with.
    std::vector<std::optional<report::ReportEntries>> reportDialogOpenedWith;
    std::vector<std::string> opened;  // files handed to the desktop
    std::optional<report::ReportEntries> RunReportParameters(
        const std::optional<report::ReportEntries>& last) override {
        // The argument is recorded before the answer is taken, so a test can check what the dialog
        // was pre-filled with even when the dialog is unscripted.
        reportDialogOpenedWith.push_back(last);
        if (reportAnswers.empty()) {
            ADD_FAILURE() << "unscripted report dialog";
            return std::nullopt;
        }
        auto a = reportAnswers.front();
        reportAnswers.pop_front();
        return a;
    }
    bool openTakesIt = true;  // a program is registered for the files opened
    bool OpenWithDefaultApplication(const std::string& path) override {
        opened.push_back(path);
        // The path is recorded either way; openTakesIt decides whether the desktop appears to have
        // accepted it.
        return openTakesIt;
    }

    // Texts of the message boxes shown so far, in order.
    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> texts;
        for (const auto& m : messages)
            texts.push_back(m.text);
        return texts;
    }
    // at() throws for a row that is not shown. The result lists the columns in list order: number,
    // name, points and pass rate.
    std::vector<std::string> RowTexts(int row) const {
        const auto& t = rows.at(row).texts;
        return {t.number, t.name, t.points, t.passRate};
    }
};

}  // namespace plakon::test
