#pragma once
#include <cstdint>

namespace plakon::instrument {

// Why the last open found no device to use although one is attached.
enum class UsbOpenProblem {
    None,            // opened, or nothing attached
    AccessDenied,    // the user may not open it, or (Windows) another program has it open
    NoUsableDriver,  // the system gives it a driver libusb cannot work through
};

// The four operations of the USB interface chip's host library that the download relies on.
// The download always passes device index 0. Implemented over libusb (LibusbCh375) and by the
// simulated USB instrument.
class Ch375Device {
  public:
    static constexpr intptr_t kInvalidHandle = -1;

    virtual ~Ch375Device() = default;

    // A handle, or kInvalidHandle when no device is attached (or it cannot be opened).
    virtual intptr_t CH375OpenDevice(unsigned index) = 0;
    // *length: bytes to send; on return the bytes sent. Nonzero on success.
    virtual int CH375WriteData(unsigned index, const void* buffer, uint32_t* length) = 0;
    // *length: bytes wanted; on return the bytes received, never more than wanted.
    // Nonzero on success. A bounded wait: an instrument that stays silent fails the read.
    virtual int CH375ReadData(unsigned index, void* buffer, uint32_t* length) = 0;
    virtual void CH375CloseDevice(unsigned index) = 0;

    // Why the last CH375OpenDevice returned kInvalidHandle for a device that is attached.
    virtual UsbOpenProblem OpenProblem() const { return UsbOpenProblem::None; }
};

}  // namespace plakon::instrument
