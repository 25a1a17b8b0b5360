#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "instrument/PortMap.h"
#include "platform/SerialPort.h"

namespace plakon::instrument {

// Shows one of the channel's message boxes ("WriteComm Error!", "ReadComm Error:%d").
// Called on the thread that called the failing operation.
using MessageSink = std::function<void(const std::string& text)>;

// The serial channel to the instrument: one current port at a time, reached through a COM
// number (see PortMap) or a device path. The operations keep the results the instrument
// protocol code tests for: 1 / 0 for success / failure and kNoPort when no port is open.
//
// Line settings: 38400 baud (as every caller passes) and the rest as SerialPort sets them
// (8N1, no flow control, DTR and RTS on, not shared, purged on open). A read ends when its
// count has arrived or 250 ms after it began, whichever comes first.
class SerialChannel {
  public:
    static constexpr unsigned kNoPort = 0xFFFF;
    static constexpr int kReadTimeoutMs = 250;
    static constexpr int kCommandPauseMs = 20;
    static constexpr int kWriteTimeoutMs = 5000;
    static constexpr int kFirstScannedPort = 2;
    static constexpr int kLastScannedPort = 19;
    static constexpr int kBaudRate = 38400;

    explicit SerialChannel(PortMap map = PortMap::FromEnvironment());
    ~SerialChannel();
    SerialChannel(const SerialChannel&) = delete;
    SerialChannel& operator=(const SerialChannel&) = delete;

    void SetPortMap(PortMap map);
    const PortMap& Ports() const { return map_; }
    void SetMessageSink(MessageSink sink);

    // 1 when port n (1 to 255) is open and set up as the current port, else 0. A number
    // outside 1 to 255 fails before any device is touched.
    int OpenComPort(int port, int baud);
    // The same for a device path given directly.
    int OpenDevice(const std::filesystem::path& device, int baud);
    // Closes the current port, if any; always 1.
    int CloseComPort();
    // 1 when all bytes were written, 0 on failure (after "WriteComm Error!") or for length 0,
    // kNoPort without a current port.
    unsigned WriteComm(unsigned length, const unsigned char* bytes);
    // Bytes received (0 to count), or kNoPort on a read error (after "ReadComm Error:%d")
    // or without a current port. A time-out is not an error.
    unsigned ReadComm(unsigned char* buffer, unsigned count);
    // Sends the 9-byte command frame and pauses 20 ms whatever the outcome; WriteComm's result.
    unsigned SendCommand(uint8_t command, uint32_t length, uint32_t address);
    // Tries COM2 to COM19 with the handshake; on success the answering port stays current.
    bool FindInstrumentPort();

    bool IsOpen() const { return port_ != nullptr; }
    // Number of the current port, 0 when none is open or it was opened by path.
    int CurrentPort() const { return currentPort_; }
    // Devices the last scan skipped because the user may not open them.
    const std::vector<std::filesystem::path>& DeniedDevices() const { return denied_; }

  private:
    void Show(const std::string& text);

    PortMap map_;
    MessageSink sink_;
    std::unique_ptr<SerialPort> port_;
    int currentPort_ = 0;
    unsigned char frame_[9] = {0xAA, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<std::filesystem::path> denied_;
};

}  // namespace plakon::instrument
