#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/PseudoTerminal.h"

namespace plakon {

namespace {

int BaudOf(speed_t speed) {
    switch (speed) {
        case B1200:
            return 1200;
        case B2400:
            return 2400;
        case B4800:
            return 4800;
        case B9600:
            return 9600;
        case B19200:
            return 19200;
        case B38400:
            return 38400;
        case B57600:
            return 57600;
        case B115200:
            return 115200;
        default:
            return 0;
    }
}

}  // namespace

PseudoTerminal::~PseudoTerminal() {
    HangUp();
    for (int& fd : wake_) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}

bool PseudoTerminal::Open(std::string* error) {
    auto fail = [&](const char* what) {
        if (error) {
            *error = std::string(what) + ": " + std::strerror(errno);
        }
        HangUp();
        return false;
    };
    HangUp();
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        return fail("posix_openpt");
    }
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        return fail("grantpt/unlockpt");
    }
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        return fail("ptsname");
    }
    devicePath_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        return fail("open slave");
    }
    termios tio{};
    ::tcgetattr(slave_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave_, TCSANOW, &tio);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    if (wake_[0] < 0 && ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        return fail("pipe");
    }
    return true;
}

long PseudoTerminal::Receive(unsigned char* buffer, size_t size, int timeoutMs) {
    pollfd p[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int ready = ::poll(p, 2, timeoutMs);
    if (ready < 0) {
        return errno == EINTR ? 0 : -1;
    }
    if (ready == 0) {
        return 0;
    }
    if (p[1].revents & POLLIN) {
        char drain[16];
        while (::read(wake_[0], drain, sizeof drain) > 0) {
        }
        return 0;
    }
    ssize_t n = ::read(master_, buffer, size);
    if (n <= 0) {
        // No program has the line open: wait a little for the next one.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return 0;
    }
    return static_cast<long>(n);
}

bool PseudoTerminal::Send(const unsigned char* bytes, size_t count, const std::atomic<bool>& stop) {
    size_t done = 0;
    while (done < count && !stop) {
        ssize_t w = ::write(master_, bytes + done, count - done);
        if (w > 0) {
            done += static_cast<size_t>(w);
        } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{master_, POLLOUT, 0};
            ::poll(&p, 1, 10);
        } else {
            return false;
        }
    }
    return done == count;
}

void PseudoTerminal::Wake() {
    if (wake_[1] >= 0) {
        [[maybe_unused]] ssize_t n = ::write(wake_[1], "x", 1);
    }
}

void PseudoTerminal::HangUp() {
    if (slave_ >= 0) {
        ::close(slave_);
        slave_ = -1;
    }
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

bool PseudoTerminal::Settings(LineSettings* settings) const {
    termios tio{};
    if (slave_ < 0 || ::tcgetattr(slave_, &tio) != 0) {
        return false;
    }
    settings->inputBaud = BaudOf(cfgetispeed(&tio));
    settings->outputBaud = BaudOf(cfgetospeed(&tio));
    switch (tio.c_cflag & CSIZE) {
        case CS5:
            settings->dataBits = 5;
            break;
        case CS6:
            settings->dataBits = 6;
            break;
        case CS7:
            settings->dataBits = 7;
            break;
        default:
            settings->dataBits = 8;
    }
    settings->parity = (tio.c_cflag & PARENB) != 0;
    settings->twoStopBits = (tio.c_cflag & CSTOPB) != 0;
    settings->hardwareFlow = (tio.c_cflag & CRTSCTS) != 0;
    settings->softwareFlow = (tio.c_iflag & (IXON | IXOFF | INPCK)) != 0;
    settings->lineEditing = (tio.c_lflag & (ICANON | ECHO)) != 0;
    return true;
}

}  // namespace plakon
