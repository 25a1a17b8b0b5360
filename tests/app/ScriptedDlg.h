#pragma once
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/MainWindow.h"

namespace plakon::test {

// The real window with its file dialog and message boxes answered from a script.
class ScriptedDlg : public MainWindow {
  public:
    explicit ScriptedDlg(ProgramFiles files) : MainWindow(std::move(files), false) {}
    std::deque<std::optional<std::string>> fileAnswers;
    std::deque<app::Answer> boxAnswers;
    std::vector<std::string> boxes;
    // The window's own message boxes instead of the script (to see them and press their keys).
    bool realBoxes = false;

    std::optional<std::string> AskFileName(const app::FileDialogSpec&) override {
        if (fileAnswers.empty())
            return std::nullopt;
        auto a = fileAnswers.front();
        fileAnswers.pop_front();
        return a;
    }
    app::Answer ShowMessage(const app::MessageBoxSpec& box) override {
        boxes.push_back(box.text);
        if (realBoxes)
            return MainWindow::ShowMessage(box);
        if (boxAnswers.empty())
            return app::Answer::Cancel;
        auto a = boxAnswers.front();
        boxAnswers.pop_front();
        return a;
    }
};

}  // namespace plakon::test
