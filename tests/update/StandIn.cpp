// A stand-in for the main program in the updater's tests: it notes in standin.log beside itself
// that it started (with its id), ends on SIGTERM after noting that too, and ends by itself after
// a minute at the latest. With --ignore-term it does not react to SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

volatile sig_atomic_t terminated = 0;

void OnTerm(int) {
    terminated = 1;
}

void Note(const std::string& line) {
    std::error_code ec;
    const auto dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    const std::string log = (dir / "standin.log").string();
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        const std::string text = line + "\n";
        if (::write(fd, text.data(), text.size()) < 0) {
        }
        ::close(fd);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool ignoreTerm = argc > 1 && std::strcmp(argv[1], "--ignore-term") == 0;
    struct sigaction sa {};
    sa.sa_handler = ignoreTerm ? SIG_IGN : OnTerm;
    sigaction(SIGTERM, &sa, nullptr);
    Note("started " + std::to_string(::getpid()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (terminated) {
            Note("term " + std::to_string(::getpid()));
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 3;
}
