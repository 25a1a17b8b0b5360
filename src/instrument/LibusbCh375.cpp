/*
 * Drives the instrument's USB bridge through libusb bulk transfers on fixed endpoints, finding the
 * device by the configured vendor:product list. The context is created on the first open and kept
 * until destruction, while each open replaces the previous handle. pending_ holds the unread rest
 * of the last packet, so reads may ask for less than a packet.
 */
#include "instrument/LibusbCh375.h"

#include <libusb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace plakon::instrument {

std::vector<UsbId> ParseUsbIds(const std::string& text) {
    std::vector<UsbId> ids;
    std::stringstream list(text);
    std::string item;
    // Each comma-separated item must be exactly two hex numbers. The %c catches trailing text,
    // which makes sscanf return 3. Any bad item, including an empty one from ",,", rejects the
    // whole list.
    while (std::getline(list, item, ',')) {
        unsigned vendor = 0, product = 0;
        char tail = 0;
        if (std::sscanf(item.c_str(), " %x:%x %c", &vendor, &product, &tail) != 2 ||
            vendor > 0xFFFF || product > 0xFFFF) {
            return {};
        }
        ids.push_back({static_cast<uint16_t>(vendor), static_cast<uint16_t>(product)});
    }
    return ids;
}

UsbOpenProblem UsbOpenProblemFor(int libusbError) {
    switch (libusbError) {
        case LIBUSB_ERROR_ACCESS:
            return UsbOpenProblem::AccessDenied;
        case LIBUSB_ERROR_NOT_SUPPORTED:
            return UsbOpenProblem::NoUsableDriver;
        default:
            return UsbOpenProblem::None;
    }
}

LibusbOptions LibusbOptionsFromEnvironment() {
    LibusbOptions options;
    // An unset, empty or malformed variable keeps the built-in ids.
    if (const char* text = std::getenv("PLAKON_USB_IDS"); text && *text) {
        if (auto ids = ParseUsbIds(text); !ids.empty()) {
            options.ids = std::move(ids);
        }
    }
    return options;
}

LibusbCh375::LibusbCh375(LibusbOptions options) : options_(std::move(options)) {}

LibusbCh375::~LibusbCh375() {
    CH375CloseDevice(0);
    if (context_) {
        libusb_exit(context_);
    }
}

intptr_t LibusbCh375::CH375OpenDevice(unsigned index) {
    CH375CloseDevice(index);
    problem_ = UsbOpenProblem::None;
    // The context is reused by later opens. On failure it is left null, so the next open tries
    // again.
    if (!context_ && libusb_init(&context_) != 0) {
        context_ = nullptr;
        return kInvalidHandle;
    }
    libusb_device** list = nullptr;
    ssize_t count = libusb_get_device_list(context_, &list);
    if (count < 0) {
        return kInvalidHandle;
    }
    libusb_device* found = nullptr;
    unsigned seen = 0;
    for (ssize_t i = 0; i < count && !found; ++i) {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(list[i], &d) != 0) {
            continue;
        }
        UsbId id{d.idVendor, d.idProduct};
        if (std::find(options_.ids.begin(), options_.ids.end(), id) == options_.ids.end()) {
            continue;
        }
        // Only devices with a listed id are counted, so index 1 is the second matching device,
        // whatever lies between them in the system list.
        if (seen++ == index) {
            found = list[i];
        }
    }
    int rc = found ? libusb_open(found, &handle_) : LIBUSB_ERROR_NO_DEVICE;
    if (found) {
        int size = libusb_get_max_packet_size(found, options_.inEndpoint);
        // A negative size is a libusb error, in which case 64 is assumed.
        packetSize_ = size > 0 ? size : 64;
    }
    // The list is freed with unref only after libusb_open, which holds its own reference to the
    // opened device.
    libusb_free_device_list(list, 1);
    if (rc != 0) {
        handle_ = nullptr;
        // A missing device maps to UsbOpenProblem::None, so only access and driver failures
        // produce a user text.
        problem_ = UsbOpenProblemFor(rc);
        return kInvalidHandle;
    }
    // Where the platform cannot detach automatically, do it by hand.
    if (libusb_set_auto_detach_kernel_driver(handle_, 1) != LIBUSB_SUCCESS &&
        libusb_kernel_driver_active(handle_, options_.interfaceNumber) == 1) {
        libusb_detach_kernel_driver(handle_, options_.interfaceNumber);
    }
    rc = libusb_claim_interface(handle_, options_.interfaceNumber);
    if (rc != 0) {
        problem_ = UsbOpenProblemFor(rc);
        libusb_close(handle_);
        handle_ = nullptr;
        return kInvalidHandle;
    }
    claimed_ = true;
    pending_.clear();
    return reinterpret_cast<intptr_t>(handle_);
}

int LibusbCh375::CH375WriteData(unsigned, const void* buffer, uint32_t* length) {
    if (!handle_ || !length) {
        return 0;
    }
    int sent = 0;
    int rc = libusb_bulk_transfer(handle_, options_.outEndpoint,
                                  static_cast<unsigned char*>(const_cast<void*>(buffer)),
                                  static_cast<int>(*length), &sent, options_.timeoutMs);
    // A short write counts as a failure, but *length still reports how many bytes went out.
    bool complete = rc == 0 && static_cast<uint32_t>(sent) == *length;
    *length = static_cast<uint32_t>(std::max(sent, 0));
    return complete ? 1 : 0;
}

int LibusbCh375::CH375ReadData(unsigned, void* buffer, uint32_t* length) {
    if (!handle_ || !length) {
        return 0;
    }
    // A new transfer starts only when nothing is left over. A zero-length request returns 1 with
    // nothing read.
    if (pending_.empty() && *length > 0) {
        // Always ask for whole packets: a smaller request would overflow when the
        // instrument sends a full packet.
        std::vector<unsigned char> packet(static_cast<size_t>(packetSize_));
        int got = 0;
        int rc = libusb_bulk_transfer(handle_, options_.inEndpoint, packet.data(),
                                      static_cast<int>(packet.size()), &got, options_.timeoutMs);
        // A time-out that still delivered bytes is kept as a partial packet.
        if (rc != 0 && !(rc == LIBUSB_ERROR_TIMEOUT && got > 0)) {
            *length = 0;
            return 0;
        }
        pending_.assign(packet.begin(), packet.begin() + got);
    }
    // With 64-byte packets, a 32-byte read takes 64 bytes, returns 32 and leaves 32 for the next
    // read, which then needs no transfer.
    uint32_t n = std::min<uint32_t>(*length, static_cast<uint32_t>(pending_.size()));
    std::memcpy(buffer, pending_.data(), n);
    pending_.erase(pending_.begin(), pending_.begin() + n);
    *length = n;
    return 1;
}

void LibusbCh375::CH375CloseDevice(unsigned) {
    if (!handle_) {
        return;
    }
    if (claimed_) {
        libusb_release_interface(handle_, options_.interfaceNumber);
        claimed_ = false;
    }
    libusb_close(handle_);
    handle_ = nullptr;
    // Leftover bytes are dropped so none from this session reach a later open.
    pending_.clear();
}

}  // namespace plakon::instrument
