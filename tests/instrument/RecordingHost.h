#pragma once
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "instrument/DownloadHost.h"

namespace plakon::instrument::test {

// A main window double: answers the prompts as scripted and records every call, in order.
class RecordingHost : public DownloadHost {
  public:
    struct LogLine {
        std::string text;
        bool keep;
    };

    bool saveAnswer = true;
    std::optional<std::filesystem::path> destination;

    bool AskToSave() override {
        Note("AskToSave");
        return saveAnswer;
    }
    std::optional<std::filesystem::path> AskDestination(const DestinationDialog& d) override {
        std::lock_guard lock(*mutex_);
        dialogs.push_back(d);
        events.push_back("AskDestination");
        return destination;
    }
    void ShowMessage(const std::string& text) override {
        std::lock_guard lock(*mutex_);
        messages.push_back(text);
        events.push_back("Message " + text);
    }
    void AppendLog(const std::string& text, bool keep) override {
        std::lock_guard lock(*mutex_);
        log.push_back({text, keep});
        events.push_back(std::string(keep ? "Log+ " : "Log- ") + text);
    }
    void EnableButtons(bool on) override { Note(on ? "EnableButtons(on)" : "EnableButtons(off)"); }
    void ResetButtons() override { Note("ResetButtons"); }
    void SetComponentShown(bool shown) override { Note(shown ? "Shown(on)" : "Shown(off)"); }
    void ClearList() override { Note("ClearList"); }
    void ClearGrid() override { Note("ClearGrid"); }
    void BeginDataFile(const std::filesystem::path& file, const std::string& text) override {
        std::lock_guard lock(*mutex_);
        dataFile = file;
        caption = text;
        positions.clear();
        events.push_back("BeginDataFile");
    }
    void AppendDataPosition(int64_t offset) override {
        std::lock_guard lock(*mutex_);
        positions.push_back(offset);
    }
    void ShowComponent(const ShownComponent& c) override {
        std::lock_guard lock(*mutex_);
        shown.push_back(c);
        events.push_back("ShowComponent");
    }
    void AddListRow(const ListRow& row) override {
        std::lock_guard lock(*mutex_);
        rows.push_back(row);
    }
    void RequestRefresh() override {
        std::lock_guard lock(*mutex_);
        ++refreshes;
    }
    void SelectListRow(int row) override { Note("SelectListRow " + std::to_string(row)); }
    void SetPreviousRequirement(const Requirement& r) override {
        std::lock_guard lock(*mutex_);
        previous = r;
    }

    bool Saw(const std::string& event) const {
        std::lock_guard lock(*mutex_);
        for (const auto& e : events) {
            if (e == event) {
                return true;
            }
        }
        return false;
    }
    std::vector<std::string> KeptLog() const {
        std::lock_guard lock(*mutex_);
        std::vector<std::string> kept;
        for (const auto& l : log) {
            if (l.keep) {
                kept.push_back(l.text);
            }
        }
        return kept;
    }

    std::vector<std::string> events;
    std::vector<DestinationDialog> dialogs;
    std::vector<std::string> messages;
    std::vector<LogLine> log;
    std::filesystem::path dataFile;
    std::string caption;
    std::vector<int64_t> positions;
    std::vector<ShownComponent> shown;
    std::vector<ListRow> rows;
    int refreshes = 0;
    std::optional<Requirement> previous;

  private:
    void Note(const std::string& event) {
        std::lock_guard lock(*mutex_);
        events.push_back(event);
    }
    std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
};

}  // namespace plakon::instrument::test
