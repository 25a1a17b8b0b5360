#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "platform/SerialPort.h"

namespace plakon {

namespace {

using Clock = std::chrono::steady_clock;

bool SpeedOf(int baud, speed_t* speed) {
    switch (baud) {
        case 1200:
            *speed = B1200;
            return true;
        case 2400:
            *speed = B2400;
            return true;
        case 4800:
            *speed = B4800;
            return true;
        case 9600:
            *speed = B9600;
            return true;
        case 19200:
            *speed = B19200;
            return true;
        case 38400:
            *speed = B38400;
            return true;
        case 57600:
            *speed = B57600;
            return true;
        case 115200:
            *speed = B115200;
            return true;
        default:
            return false;
    }
}

int MillisecondsUntil(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

class TerminalPort : public SerialPort {
  public:
    explicit TerminalPort(int fd) : fd_(fd) {}
    ~TerminalPort() override {
        // Give up exclusive use first: a terminal that stays open elsewhere (a simulator
        // holding its pseudo-terminal) would otherwise refuse the next open.
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }

    int Write(const unsigned char* bytes, size_t count, int timeoutMs) override {
        // A write normally completes at once; the bound only keeps a wedged driver from
        // freezing the caller for ever.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        size_t written = 0;
        while (written < count) {
            ssize_t n = ::write(fd_, bytes + written, count - written);
            if (n > 0) {
                written += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && errno != EAGAIN) {
                return errno;
            }
            int wait = MillisecondsUntil(deadline);
            if (wait <= 0) {
                return ETIMEDOUT;
            }
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, wait) < 0 && errno != EINTR) {
                return errno;
            }
        }
        return 0;
    }

    ReadResult Read(unsigned char* buffer, size_t count, int timeoutMs) override {
        ReadResult result;
        // One deadline for the whole read, whatever the number of polls it takes.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (result.received < count) {
            int wait = MillisecondsUntil(deadline);
            if (wait <= 0) {
                break;
            }
            pollfd p{fd_, POLLIN, 0};
            int ready = ::poll(&p, 1, wait);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready == 0) {
                break;
            }
            ssize_t n = ready < 0 ? -1
                                  : ::read(fd_, buffer + result.received, count - result.received);
            if (n > 0) {
                result.received += static_cast<size_t>(n);
                continue;
            }
            int error = errno;
            if (n == 0) {
                // End of file: on a terminal that is a hang-up.
                if (!(p.revents & (POLLHUP | POLLERR))) {
                    break;
                }
                error = EIO;
            } else if (error == EAGAIN || error == EINTR) {
                continue;
            }
            result.error = error;
            break;
        }
        return result;
    }

  private:
    int fd_;
};

}  // namespace

std::unique_ptr<SerialPort> OpenSerialPort(const std::filesystem::path& device, int baud,
                                           SerialOpenFailure* failure) {
    SerialOpenFailure ignored;
    SerialOpenFailure& why = failure ? *failure : ignored;
    why = SerialOpenFailure::kOther;
    speed_t speed;
    if (!SpeedOf(baud, &speed)) {
        return nullptr;
    }
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM) {
            why = SerialOpenFailure::kDenied;
        }
        return nullptr;
    }
    auto fail = [fd]() -> std::unique_ptr<SerialPort> {
        ::close(fd);
        return nullptr;
    };
    // Not shared: a second program opening the port while we talk would corrupt the transfer.
    if (::ioctl(fd, TIOCEXCL) != 0) {
        return fail();
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        return fail();
    }
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    tio.c_cc[VSTART] = 0x11;
    tio.c_cc[VSTOP] = 0x13;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 ||
        ::tcsetattr(fd, TCSANOW, &tio) != 0) {
        return fail();
    }
    // A device without modem lines (a pseudo-terminal, some adapters) refuses the request,
    // which it may.
    int lines = TIOCM_DTR | TIOCM_RTS;
    if (::ioctl(fd, TIOCMBIS, &lines) != 0 && errno != ENOTTY && errno != EINVAL) {
        return fail();
    }
    if (::tcflush(fd, TCIOFLUSH) != 0) {
        return fail();
    }
    why = SerialOpenFailure::kNone;
    return std::make_unique<TerminalPort>(fd);
}

std::filesystem::path ComPortDevice(int n) {
    if (n < 1 || n > 255) {
        return {};
    }
    if (n <= 2) {
        return "/dev/ttyS" + std::to_string(n - 1);
    }
    if (n <= 10) {
        return "/dev/ttyUSB" + std::to_string(n - 3);
    }
    if (n <= 18) {
        return "/dev/ttyACM" + std::to_string(n - 11);
    }
    return "/dev/ttyS" + std::to_string(n - 17);
}

}  // namespace plakon
