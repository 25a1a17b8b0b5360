#pragma once
#include <functional>
#include <memory>

namespace plakon {

// Requests from outside to end the program: Ctrl+C and SIGTERM (SIGHUP as well with
// kWithHangUp) on POSIX systems; Ctrl+C, Ctrl+Break and the console window closing on Windows.
// While an object of this class lives, such a request no longer ends the process: the handler
// runs instead, on a thread of its own, once per request, so the program can end its work the
// clean way (tell the instrument, remove unfinished files, ask to save). When the object goes,
// the previous handling is back.
class StopRequests {
  public:
    // Numbers as the shell reports them, so a command ended this way exits with 128 + number.
    static constexpr int kInterrupt = 2;   // Ctrl+C
    static constexpr int kTerminate = 15;  // SIGTERM, Ctrl+Break, the console closing
    static constexpr int kHangUp = 1;      // SIGHUP (the session ending)

    enum Options { kInterruptAndTerminate = 0, kWithHangUp = 1 };

    explicit StopRequests(std::function<void(int request)> handler,
                          Options options = kInterruptAndTerminate);
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

    // False when the system would not hand the requests over (they keep their default effect).
    bool Active() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace plakon
