#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "instrument/Ch375Device.h"

namespace plakon::instrument {

struct UsbSimulatorOptions {
    bool attached = true;
    int bytesPerSecond = 0;                   // pacing of the stream; 0 for none
    int failAfterBlocks = -1;                 // block reads after this many fail (a pulled cable)
    int emptyAfterBlocks = -1;                // ... succeed with no byte
    int overlongAfterBlocks = -1;             // ... bring more bytes than asked for
    std::optional<uint16_t> announcedLength;  // replaces the 2-byte length sent first
    // Attached, but the open fails so (no udev rule, no WinUSB driver, ...).
    UsbOpenProblem openProblem = UsbOpenProblem::None;
};

// The USB instrument behind the chip's four operations: after the 6-byte request it streams
// a 2-byte length and then its memory image (see BuildUsbImage); "OK" ends the transfer.
class SimulatedUsbInstrument final : public Ch375Device {
  public:
    explicit SimulatedUsbInstrument(std::vector<unsigned char> image,
                                    UsbSimulatorOptions options = {});

    intptr_t CH375OpenDevice(unsigned index) override;
    int CH375WriteData(unsigned index, const void* buffer, uint32_t* length) override;
    int CH375ReadData(unsigned index, void* buffer, uint32_t* length) override;
    void CH375CloseDevice(unsigned index) override;
    UsbOpenProblem OpenProblem() const override;

    bool IsOpen() const;
    bool Acknowledged() const;  // "OK" received
    int Opens() const;
    int BlockReads() const;

  private:
    mutable std::mutex mutex_;
    std::vector<unsigned char> image_;
    UsbSimulatorOptions options_;
    std::vector<unsigned char> stream_;
    size_t cursor_ = 0;
    bool open_ = false;
    bool requested_ = false;
    bool acknowledged_ = false;
    int opens_ = 0;
    int reads_ = 0;
};

}  // namespace plakon::instrument
