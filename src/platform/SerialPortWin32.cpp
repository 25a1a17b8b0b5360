#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/SerialPort.h"

namespace plakon {

namespace {

using Clock = std::chrono::steady_clock;

class CommPort : public SerialPort {
  public:
    explicit CommPort(HANDLE h) : h_(h) {}
    ~CommPort() override { CloseHandle(h_); }

    int Write(const unsigned char* bytes, size_t count, int timeoutMs) override {
        if (!SetTimeouts(readTimeoutMs_, timeoutMs)) {
            return static_cast<int>(GetLastError());
        }
        size_t written = 0;
        while (written < count) {
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count - written, 1 << 20));
            DWORD n = 0;
            if (!WriteFile(h_, bytes + written, chunk, &n, nullptr)) {
                return static_cast<int>(GetLastError());
            }
            if (n == 0) {
                return ERROR_TIMEOUT;  // the write time-out passed with nothing taken
            }
            written += n;
        }
        return 0;
    }

    ReadResult Read(unsigned char* buffer, size_t count, int timeoutMs) override {
        ReadResult result;
        // One deadline for the whole read: each ReadFile waits at most for what is left of it.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (result.received < count) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                break;
            }
            if (!SetTimeouts(static_cast<int>(left), writeTimeoutMs_)) {
                result.error = static_cast<int>(GetLastError());
                break;
            }
            const DWORD chunk =
                static_cast<DWORD>(std::min<size_t>(count - result.received, 1 << 20));
            DWORD n = 0;
            if (!ReadFile(h_, buffer + result.received, chunk, &n, nullptr)) {
                // A USB adapter pulled out mid-read ends here (ERROR_ACCESS_DENIED,
                // ERROR_OPERATION_ABORTED, ERROR_BAD_COMMAND and the like).
                result.error = static_cast<int>(GetLastError());
                break;
            }
            if (n == 0) {
                break;  // the time-out passed
            }
            result.received += n;
        }
        return result;
    }

    // Total time-outs only, so a read returns as soon as its count has arrived or its time
    // has passed, never on a pause between bytes. Set again only when they change.
    bool SetTimeouts(int readMs, int writeMs) {
        if (readMs == readTimeoutMs_ && writeMs == writeTimeoutMs_) {
            return true;
        }
        COMMTIMEOUTS t{};
        t.ReadIntervalTimeout = 0;
        t.ReadTotalTimeoutMultiplier = 0;
        t.ReadTotalTimeoutConstant = static_cast<DWORD>(readMs);
        t.WriteTotalTimeoutMultiplier = 0;
        t.WriteTotalTimeoutConstant = static_cast<DWORD>(writeMs);
        if (!SetCommTimeouts(h_, &t)) {
            readTimeoutMs_ = writeTimeoutMs_ = -1;
            return false;
        }
        readTimeoutMs_ = readMs;
        writeTimeoutMs_ = writeMs;
        return true;
    }

  private:
    HANDLE h_;
    int readTimeoutMs_ = -1;
    int writeTimeoutMs_ = -1;
};

}  // namespace

std::unique_ptr<SerialPort> OpenSerialPort(const std::filesystem::path& device, int baud,
                                           SerialOpenFailure* failure) {
    SerialOpenFailure ignored;
    SerialOpenFailure& why = failure ? *failure : ignored;
    // Access denied on a COM port means another program has it open (share mode 0 below),
    // not a missing right, so every failure here is kOther.
    why = SerialOpenFailure::kOther;
    if (!IsSupportedBaudRate(baud)) {
        return nullptr;
    }
    // Share mode 0: not shared, a second program opening the port while we talk would
    // corrupt the transfer.
    HANDLE h = CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    auto port = std::make_unique<CommPort>(h);  // closes the handle on every failure below
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb)) {
        return nullptr;
    }
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    if (!SetCommState(h, &dcb)) {
        return nullptr;
    }
    // The lines are raised by the state above already; asking again covers drivers that take
    // the control fields only as a default. A driver without modem lines may refuse, as on
    // other systems.
    EscapeCommFunction(h, SETDTR);
    EscapeCommFunction(h, SETRTS);
    if (!port->SetTimeouts(250, 5000)) {
        return nullptr;
    }
    if (!PurgeComm(h, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR)) {
        return nullptr;
    }
    why = SerialOpenFailure::kNone;
    return port;
}

std::filesystem::path ComPortDevice(int n) {
    if (n < 1 || n > 255) {
        return {};
    }
    return L"\\\\.\\COM" + std::to_wstring(n);
}

}  // namespace plakon
