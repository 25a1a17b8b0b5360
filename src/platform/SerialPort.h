#pragma once
#include <cstddef>
#include <filesystem>
#include <memory>

namespace plakon {

// One open serial line, for this program alone: raw bytes, 8 data bits, no parity, 1 stop bit,
// no flow control, DTR and RTS raised (the instrument's interface is powered from them), both
// directions emptied when it opens. Closed when the object goes.
class SerialPort {
  public:
    struct ReadResult {
        size_t received = 0;  // bytes placed in the buffer
        int error = 0;        // the system's error code; 0 when the read ended normally
    };

    virtual ~SerialPort() = default;

    // Sends every byte within timeoutMs. 0 when all went out, else the system's error code
    // (a time-out is an error: the line took less than it was given).
    virtual int Write(const unsigned char* bytes, size_t count, int timeoutMs) = 0;
    // Reads until count bytes have arrived or timeoutMs have passed since the call began,
    // whichever comes first; a time-out is no error. A line that hangs up (cable or adapter
    // gone) is an error.
    virtual ReadResult Read(unsigned char* buffer, size_t count, int timeoutMs) = 0;
};

// The speeds a port can be opened with: 1200 to 115200 baud in the usual steps.
bool IsSupportedBaudRate(int baud);

enum class SerialOpenFailure {
    kNone,
    kDenied,  // the user may not open the device (file permissions; not a port in use)
    kOther,   // absent, in use, not a serial line, unsupported speed
};

// Opens the device at the given speed; nullptr on failure, with the reason in *failure.
std::unique_ptr<SerialPort> OpenSerialPort(const std::filesystem::path& device, int baud,
                                           SerialOpenFailure* failure = nullptr);

// The system's device for COM port n (1 to 255), empty outside that range.
//   Windows: \\.\COMn (the form that reaches every number, COM10 and above included).
//   Elsewhere, so that USB-serial adapters lie within the numbers an instrument scan tries
//   (COM2 to COM19):
//     COM1, COM2            /dev/ttyS0, /dev/ttyS1
//     COM3 to COM10         /dev/ttyUSB0 to /dev/ttyUSB7
//     COM11 to COM18        /dev/ttyACM0 to /dev/ttyACM7
//     COM19 to COM255       /dev/ttyS2 to /dev/ttyS238
std::filesystem::path ComPortDevice(int n);

}  // namespace plakon
