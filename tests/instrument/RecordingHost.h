#pragma once
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "instrument/DownloadFile.h"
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
    bool adoptAnswer = true;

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
        // The passing lines of the bytes arriving are kept apart: the tests here follow the
        // records' lines and the order of the host's calls.
        if (!keep && text.rfind("=>正在读取仪表记录：已接收", 0) == 0) {
            received.push_back(text);
            return;
        }
        log.push_back({text, keep});
        events.push_back(std::string(keep ? "Log+ " : "Log- ") + text);
    }
    void EnableButtons(bool on) override { Note(on ? "EnableButtons(on)" : "EnableButtons(off)"); }
    void ResetButtons() override { Note("ResetButtons"); }
    bool Adopt(DownloadedData data) override {
        // The destination must be complete and in place by now: renamed, no unfinished file.
        std::error_code ec;
        const bool inPlace = std::filesystem::is_regular_file(data.destination, ec) &&
                             !std::filesystem::exists(PartPath(data.destination), ec);
        std::lock_guard lock(*mutex_);
        events.push_back("Adopt");
        adopted.push_back(std::move(data));
        destinationInPlace.push_back(inPlace);
        return adoptAnswer;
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
    std::vector<std::string> received;  // the passing lines of the bytes arriving
    std::vector<DownloadedData> adopted;
    std::vector<bool> destinationInPlace;  // at each Adopt

  private:
    void Note(const std::string& event) {
        std::lock_guard lock(*mutex_);
        events.push_back(event);
    }
    std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
};

}  // namespace plakon::instrument::test
