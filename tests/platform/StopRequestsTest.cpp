/*
 * Checks that a StopRequests object turns stop signals (SIGINT, SIGTERM and, when asked, SIGHUP on
 * POSIX; a console break on Windows) into calls of its handler instead of ending the process. Each
 * test signals its own process and polls a counter with WaitFor, because the handler runs on a
 * thread other than the test's. Only the first live object is Active and gets requests. Once it is
 * destroyed, the earlier handling is back, and a signal it was not asked for keeps its default.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/StopRequests.h"

namespace plakon {
namespace {

using namespace std::chrono_literals;

// Waits (bounded) until the handler has seen `count` requests.
bool WaitFor(const std::atomic<int>& seen, int count) {
    // The five-second bound keeps a lost request from hanging the test; the final comparison tells
    // whether the count was reached in time.
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (seen < count && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(5ms);
    }
    return seen >= count;
}

#ifndef _WIN32

// A plain global because a sigaction handler cannot capture.
std::atomic<int> previousHandlerRan{0};

TEST(StopRequestsTest, SignalsReachTheHandlerInsteadOfEndingTheProcess) {
    struct Case {
        int sig;
        int request;
    };
    std::atomic<int> seen{0};
    std::atomic<int> last{0};
    std::thread::id handlerThread;
    {
        StopRequests requests(
            [&](int request) {
                handlerThread = std::this_thread::get_id();
                last = request;
                ++seen;
            },
            StopRequests::kWithHangUp);
        ASSERT_TRUE(requests.Active());
        int count = 0;
        for (Case c : {Case{SIGINT, StopRequests::kInterrupt},
                       Case{SIGTERM, StopRequests::kTerminate},
                       Case{SIGHUP, StopRequests::kHangUp}}) {
            ASSERT_EQ(::kill(::getpid(), c.sig), 0);
            // ++count waits for the nth call after the nth signal: 1, 2, then 3.
            ASSERT_TRUE(WaitFor(seen, ++count)) << c.sig;
            EXPECT_EQ(last, c.request);
        }
    }
    // On a thread of its own, so the handler may wait for the main thread's work.
    EXPECT_NE(handlerThread, std::this_thread::get_id());
}

TEST(StopRequestsTest, ThePreviousHandlingIsBackAfterwardsAndOnlyOneObjectTakesThem) {
    struct sigaction mine {}, old {};
    mine.sa_handler = [](int) { ++previousHandlerRan; };
    sigemptyset(&mine.sa_mask);
    ASSERT_EQ(::sigaction(SIGTERM, &mine, &old), 0);
    {
        std::atomic<int> seen{0};
        StopRequests first([&](int) { ++seen; });
        // Built while first is live, so it stays inactive; its handler fails the test if it ever
        // runs.
        StopRequests second([](int) { FAIL() << "a second object took a request"; });
        EXPECT_TRUE(first.Active());
        EXPECT_FALSE(second.Active());
        ::kill(::getpid(), SIGTERM);
        EXPECT_TRUE(WaitFor(seen, 1));
    }
    // While first was live, SIGTERM went to it and not to the handler installed above.
    EXPECT_EQ(previousHandlerRan, 0);
    ::kill(::getpid(), SIGTERM);
    // With both objects destroyed, SIGTERM reaches the earlier handler again.
    EXPECT_EQ(previousHandlerRan, 1);
    // SIGHUP was not asked for: untouched.
    struct sigaction hup {};
    ::sigaction(SIGHUP, nullptr, &hup);
    EXPECT_EQ(hup.sa_handler, SIG_DFL);
    ::sigaction(SIGTERM, &old, nullptr);
}

#else

TEST(StopRequestsTest, ConsoleBreakReachesTheHandlerInsteadOfEndingTheProcess) {
    std::atomic<int> seen{0};
    std::atomic<int> last{0};
    {
        StopRequests requests([&](int request) {
            last = request;
            ++seen;
        });
        ASSERT_TRUE(requests.Active());
        StopRequests second([](int) {});
        EXPECT_FALSE(second.Active());
        // Run without a console (a pipe for output), the process gets one of its own.
        if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0) &&
            !(AllocConsole() && GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0))) {
            // Skipped only when neither the existing console nor a newly allocated one takes the
            // event.
            GTEST_SKIP() << "no console to send the event through";
        }
        ASSERT_TRUE(WaitFor(seen, 1));
        EXPECT_EQ(last, StopRequests::kTerminate);
    }
}

#endif

}  // namespace
}  // namespace plakon
