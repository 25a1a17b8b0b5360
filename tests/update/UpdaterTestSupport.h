#pragma once
// Doubles for the updater's tests: a window that records everything and answers questions, and
// process operations that stand for a running program.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "update/Updater.h"

namespace plakon::test {

class RecordingUi : public update::UpdateUi {
  public:
    explicit RecordingUi(bool answer = true) : answer(answer) {}
    void ShowMessage(const std::string& text, const std::string& caption,
                     update::MessageIcon icon) override {
        std::lock_guard lock(mutex);
        messages.push_back(caption + "|" + text);
        icons.push_back(icon);
        events.push_back("message " + text);
        if (onMessage) {
            onMessage(text);
        }
    }
    bool AskYesNo(const std::string& text, const std::string& caption) override {
        std::lock_guard lock(mutex);
        questions.push_back(caption + "|" + text);
        events.push_back("question " + text);
        return answer;
    }
    void SetStatus(const std::string& text) override {
        std::lock_guard lock(mutex);
        statuses.push_back(text);
        events.push_back("status " + text);
    }
    void SetProgress(int position) override {
        std::lock_guard lock(mutex);
        progress.push_back(position);
        events.push_back("progress " + std::to_string(position));
    }

    bool answer;
    std::function<void(const std::string&)> onMessage;  // what the user does before OK
    std::mutex mutex;
    std::vector<std::string> messages;
    std::vector<update::MessageIcon> icons;
    std::vector<std::string> questions;
    std::vector<std::string> statuses;
    std::vector<int> progress;
    std::vector<std::string> events;
};

// One program that runs under `name` with id `pid` until it is asked to close (or, when
// stubborn, until it is terminated). Every call is recorded.
struct FakeProgram {
    std::string name = "Plakon";
    int pid = 4242;
    bool running = true;
    bool stubborn = false;
    bool killable = true;
    // A run of the updater with an administrator's rights: its status (nothing: none could be
    // had), and what it does meanwhile.
    std::optional<int> administratorStatus;
    std::function<void()> asAdministrator;
    std::vector<std::string> calls;

    update::ProcessOps Ops() {
        update::ProcessOps ops;
        ops.find = [this](const std::string& n) -> std::optional<int> {
            calls.push_back("find " + n);
            return running && n == name ? std::optional<int>(pid) : std::nullopt;
        };
        ops.requestClose = [this](int p) {
            calls.push_back("close " + std::to_string(p));
            if (p != pid || !running) {
                return false;
            }
            if (!stubborn) {
                running = false;
            }
            return true;
        };
        ops.terminate = [this](int p) {
            calls.push_back("kill " + std::to_string(p));
            if (p == pid && killable) {
                running = false;
                return true;
            }
            return false;
        };
        ops.isRunning = [this](int p) { return p == pid && running; };
        ops.executableName = [this](int p) { return p == pid ? name : std::string(); };
        ops.start = [this](const std::filesystem::path& path) {
            calls.push_back("start " + path.string());
            return true;
        };
        ops.runAsAdministrator = [this](const std::filesystem::path& path,
                                        const std::vector<std::string>& args) {
            std::string call = "administrator " + path.string();
            for (const auto& a : args) {
                call += " " + a;
            }
            calls.push_back(call);
            if (asAdministrator) {
                asAdministrator();
            }
            return administratorStatus;
        };
        return ops;
    }
};

}  // namespace plakon::test
