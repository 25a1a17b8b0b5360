#pragma once
#include <atomic>
#include <cstddef>
#include <string>

namespace plakon {

// A pseudo-terminal that stands in for a serial device: the program under test opens
// DevicePath() as it would a port, and the owner of this object plays the device on the other
// end. POSIX systems only (Windows has no such device); used by the instrument simulator.
class PseudoTerminal {
  public:
    // What the program on the device side has set on the line.
    struct LineSettings {
        int inputBaud = 0;
        int outputBaud = 0;
        int dataBits = 0;
        bool parity = false;
        bool twoStopBits = false;
        bool hardwareFlow = false;  // RTS/CTS
        bool softwareFlow = false;  // XON/XOFF in either direction, or input parity checking
        bool lineEditing = false;   // canonical mode or echo
    };

    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Creates the pair; false with a reason when the system refuses. The device end is held
    // open here as well, so the line stays up between the program's opens.
    bool Open(std::string* error);
    // The device the program opens, e.g. /dev/pts/4.
    const std::string& DevicePath() const { return devicePath_; }

    // Waits up to timeoutMs for bytes from the program, or until Wake(). The bytes read, 0 when
    // none came (also while no program has the device open), -1 when the terminal failed.
    long Receive(unsigned char* buffer, size_t size, int timeoutMs);
    // Sends all bytes, waiting while the terminal is full; false when it failed or stop was
    // set meanwhile.
    bool Send(const unsigned char* bytes, size_t count, const std::atomic<bool>& stop);
    // Ends a Receive that is waiting (from another thread).
    void Wake();
    // Closes both ends: the program sees the line go down.
    void HangUp();
    bool Settings(LineSettings* settings) const;

  private:
    int master_ = -1;
    int slave_ = -1;
    int wake_[2] = {-1, -1};
    std::string devicePath_;
};

}  // namespace plakon
