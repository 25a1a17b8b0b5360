#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/StopRequests.h"

namespace plakon {

namespace {

// The console calls the routine on a thread it creates for each event. One object at a time
// takes the requests.
std::mutex mutex;
std::condition_variable changed;
std::function<void(int)>* currentHandler = nullptr;  // the living object's
int running = 0;  // handler calls in progress

BOOL WINAPI OnConsoleControl(DWORD event) {
    std::unique_lock lock(mutex);
    if (!currentHandler) {
        return FALSE;  // the default: end the process
    }
    const int request = event == CTRL_C_EVENT ? StopRequests::kInterrupt : StopRequests::kTerminate;
    ++running;
    std::function<void(int)> handler = *currentHandler;
    lock.unlock();
    handler(request);
    lock.lock();
    --running;
    changed.notify_all();
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // The process ends as soon as this returns: give the program its few seconds to
        // finish the clean way first.
        changed.wait_for(lock, std::chrono::milliseconds(4500),
                         [] { return currentHandler == nullptr; });
    }
    return TRUE;
}

}  // namespace

struct StopRequests::State {
    std::function<void(int)> handler;
    bool active = false;
};

StopRequests::StopRequests(std::function<void(int)> handler, Options)
    : state_(std::make_unique<State>()) {
    state_->handler = std::move(handler);
    std::lock_guard lock(mutex);
    if (currentHandler != nullptr) {
        return;
    }
    currentHandler = &state_->handler;
    state_->active = SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0;
    if (!state_->active) {
        currentHandler = nullptr;
    }
}

StopRequests::~StopRequests() {
    if (!state_->active) {
        return;
    }
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    std::unique_lock lock(mutex);
    currentHandler = nullptr;
    // A handler still running may use what its owner is about to destroy.
    changed.wait(lock, [] { return running == 0; });
    changed.notify_all();  // a console closing may end the process now
}

bool StopRequests::Active() const {
    return state_->active;
}

}  // namespace plakon
