#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "instrument/Ch375Device.h"

struct libusb_context;
struct libusb_device_handle;

namespace plakon::instrument {

struct UsbId {
    uint16_t vendor = 0;
    uint16_t product = 0;
    bool operator==(const UsbId&) const = default;
};

struct LibusbOptions {
    // Device index i is the i-th attached device that carries one of these ids.
    std::vector<UsbId> ids = {{0x4348, 0x5537}, {0x1a86, 0x5537}};
    int interfaceNumber = 0;
    unsigned char outEndpoint = 0x02;
    unsigned char inEndpoint = 0x82;
    unsigned timeoutMs = 1000;  // every transfer
};

// Parses "4348:5537,1a86:5537" (hexadecimal vendor:product pairs); empty on a malformed text.
std::vector<UsbId> ParseUsbIds(const std::string& text);
// What a libusb error on opening or claiming a matching device means for the user. Windows
// gives libusb the device only through WinUSB: a device with another driver (none, or the
// chip vendor's) fails with LIBUSB_ERROR_NOT_SUPPORTED, one that another program has open with
// LIBUSB_ERROR_ACCESS.
UsbOpenProblem UsbOpenProblemFor(int libusbError);
// The default options, with the ids taken from $PLAKON_USB_IDS when it is set and well-formed.
LibusbOptions LibusbOptionsFromEnvironment();

// The chip's four operations over libusb-1.0 bulk transfers. A kernel driver bound to the
// interface is detached while the device is open and given back when it is closed.
class LibusbCh375 final : public Ch375Device {
  public:
    explicit LibusbCh375(LibusbOptions options = LibusbOptionsFromEnvironment());
    ~LibusbCh375() override;

    intptr_t CH375OpenDevice(unsigned index) override;
    int CH375WriteData(unsigned index, const void* buffer, uint32_t* length) override;
    int CH375ReadData(unsigned index, void* buffer, uint32_t* length) override;
    void CH375CloseDevice(unsigned index) override;
    UsbOpenProblem OpenProblem() const override { return problem_; }

  private:
    LibusbOptions options_;
    libusb_context* context_ = nullptr;
    libusb_device_handle* handle_ = nullptr;
    bool claimed_ = false;
    UsbOpenProblem problem_ = UsbOpenProblem::None;
    int packetSize_ = 64;
    // A packet may bring more than one read asked for; the rest waits here for the next read.
    std::vector<unsigned char> pending_;
};

}  // namespace plakon::instrument
