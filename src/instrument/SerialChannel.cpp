#include "instrument/SerialChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "instrument/InstrumentLayout.h"

namespace plakon::instrument {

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

}  // namespace

SerialChannel::SerialChannel(PortMap map) : map_(std::move(map)) {}

SerialChannel::~SerialChannel() {
    CloseComPort();
}

void SerialChannel::SetPortMap(PortMap map) {
    map_ = std::move(map);
}

void SerialChannel::SetMessageSink(MessageSink sink) {
    sink_ = std::move(sink);
}

void SerialChannel::Show(const std::string& text) {
    if (sink_) {
        sink_(text);
    }
}

int SerialChannel::OpenComPort(int port, int baud) {
    if (port < 1 || port > 255) {
        return 0;
    }
    std::filesystem::path device = map_.DevicePath(port);
    if (device.empty()) {
        return 0;
    }
    if (!OpenDevice(device, baud)) {
        return 0;
    }
    currentPort_ = port;
    return 1;
}

int SerialChannel::OpenDevice(const std::filesystem::path& device, int baud) {
    speed_t speed;
    if (!SpeedOf(baud, &speed)) {
        return 0;
    }
    CloseComPort();
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM) {
            denied_.push_back(device);
        }
        return 0;
    }
    auto fail = [fd] {
        ::close(fd);
        return 0;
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
    // The instrument's interface is powered from DTR and RTS. A device without modem lines
    // (a pseudo-terminal, some adapters) refuses the request, which it may.
    int lines = TIOCM_DTR | TIOCM_RTS;
    if (::ioctl(fd, TIOCMBIS, &lines) != 0 && errno != ENOTTY && errno != EINVAL) {
        return fail();
    }
    if (::tcflush(fd, TCIOFLUSH) != 0) {
        return fail();
    }
    fd_ = fd;
    currentPort_ = 0;
    return 1;
}

int SerialChannel::CloseComPort() {
    if (fd_ >= 0) {
        // Give up exclusive use first: a terminal that stays open elsewhere (a simulator
        // holding its pseudo-terminal) would otherwise refuse our next open.
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
        fd_ = -1;
    }
    currentPort_ = 0;
    return 1;
}

unsigned SerialChannel::WriteComm(unsigned length, const unsigned char* bytes) {
    if (fd_ < 0) {
        return kNoPort;
    }
    if (length == 0) {
        return 0;
    }
    // A write normally completes at once; the bound only keeps a wedged driver from
    // freezing the caller for ever.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    unsigned written = 0;
    while (written < length) {
        ssize_t n = ::write(fd_, bytes + written, length - written);
        if (n > 0) {
            written += static_cast<unsigned>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd_, POLLOUT, 0};
            int wait = MillisecondsUntil(deadline);
            if (wait > 0 && ::poll(&p, 1, wait) >= 0) {
                continue;
            }
        }
        Show("WriteComm Error!");
        return 0;
    }
    return 1;
}

unsigned SerialChannel::ReadComm(unsigned char* buffer, unsigned count) {
    if (fd_ < 0) {
        return kNoPort;
    }
    std::vector<unsigned char> block(count);
    unsigned received = 0;
    // One deadline for the whole read, whatever the number of polls it takes.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
    while (received < count) {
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
        ssize_t n = ready < 0 ? -1 : ::read(fd_, block.data() + received, count - received);
        if (n > 0) {
            received += static_cast<unsigned>(n);
            continue;
        }
        int error = errno;
        if (n == 0) {
            // End of file: on a terminal that is a hang-up (cable or adapter gone).
            if (!(p.revents & (POLLHUP | POLLERR))) {
                break;
            }
            error = EIO;
        } else if (error == EAGAIN || error == EINTR) {
            continue;
        }
        char text[32];
        std::snprintf(text, sizeof text, "ReadComm Error:%d", error);
        Show(text);
        return kNoPort;
    }
    if (received > 0) {
        std::memcpy(buffer, block.data(), received);
    }
    return received;
}

unsigned SerialChannel::SendCommand(uint8_t command, uint32_t length, uint32_t address) {
    frame_[frame::kStart] = frame::kStartByte;
    frame_[frame::kCommand] = command;
    PutBe16(frame_ + frame::kLength, static_cast<uint16_t>(length));
    PutBe32(frame_ + frame::kAddress, address);
    frame_[frame::kEnd] = frame::kEndByte;
    unsigned result = WriteComm(frame::kSize, frame_);
    std::this_thread::sleep_for(std::chrono::milliseconds(kCommandPauseMs));
    return result;
}

bool SerialChannel::FindInstrumentPort() {
    denied_.clear();
    for (int n = kFirstScannedPort; n <= kLastScannedPort; ++n) {
        if (!OpenComPort(n, kBaudRate)) {
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kCommandPauseMs));
        SendCommand(CMD_HANDSHAKE, frame::kSize, 0);
        unsigned char answer[kHandshakeAnswerSize] = {};
        unsigned got = ReadComm(answer, kHandshakeAnswerSize);
        if (got == kHandshakeAnswerSize && answer[0] == frame::kStartByte &&
            answer[kHandshakeAnswerSize - 1] == frame::kEndByte) {
            return true;
        }
        CloseComPort();
    }
    return false;
}

}  // namespace plakon::instrument
