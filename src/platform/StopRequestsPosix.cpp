#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "platform/StopRequests.h"

namespace plakon {

namespace {

// The handler's only way out: a byte with the signal's number, read by the object's thread.
// One object at a time takes the requests, as there is one set of signal actions.
int requestPipe[2] = {-1, -1};

void OnStopSignal(int sig) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t n = ::write(requestPipe[1], &byte, 1);
    errno = saved;
}

constexpr unsigned char kEndThread = 0;

}  // namespace

struct StopRequests::State {
    std::function<void(int)> handler;
    std::vector<std::pair<int, struct sigaction>> previous;
    std::thread thread;
};

StopRequests::StopRequests(std::function<void(int)> handler, Options options)
    : state_(std::make_unique<State>()) {
    state_->handler = std::move(handler);
    if (requestPipe[0] >= 0 || ::pipe2(requestPipe, O_CLOEXEC) != 0) {
        return;
    }
    state_->thread = std::thread([state = state_.get()] {
        for (;;) {
            unsigned char byte;
            const ssize_t n = ::read(requestPipe[0], &byte, 1);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0 || byte == kEndThread) {
                return;
            }
            state->handler(byte);
        }
    });
    std::vector<int> signals = {SIGINT, SIGTERM};
    if (options & kWithHangUp) {
        signals.push_back(SIGHUP);
    }
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : signals) {
        struct sigaction old {};
        if (::sigaction(sig, &action, &old) == 0) {
            state_->previous.emplace_back(sig, old);
        }
    }
    static_assert(SIGINT == kInterrupt && SIGTERM == kTerminate && SIGHUP == kHangUp);
}

StopRequests::~StopRequests() {
    if (!state_->thread.joinable()) {
        return;
    }
    for (const auto& [sig, old] : state_->previous) {
        ::sigaction(sig, &old, nullptr);
    }
    // Requests that came before the actions went back are still handled: the end marker
    // queues behind them.
    const unsigned char end = kEndThread;
    [[maybe_unused]] ssize_t n = ::write(requestPipe[1], &end, 1);
    state_->thread.join();
    ::close(requestPipe[0]);
    ::close(requestPipe[1]);
    requestPipe[0] = requestPipe[1] = -1;
}

bool StopRequests::Active() const {
    return state_->thread.joinable() && !state_->previous.empty();
}

}  // namespace plakon
