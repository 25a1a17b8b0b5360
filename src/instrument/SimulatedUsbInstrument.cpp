#include "instrument/SimulatedUsbInstrument.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "instrument/InstrumentLayout.h"

namespace plakon::instrument {

SimulatedUsbInstrument::SimulatedUsbInstrument(std::vector<unsigned char> image,
                                               UsbSimulatorOptions options)
    : image_(std::move(image)), options_(options) {}

intptr_t SimulatedUsbInstrument::CH375OpenDevice(unsigned index) {
    std::lock_guard lock(mutex_);
    if (!options_.attached || index != 0 || options_.openProblem != UsbOpenProblem::None) {
        return kInvalidHandle;
    }
    open_ = true;
    requested_ = false;
    acknowledged_ = false;
    ++opens_;
    return 1;
}

UsbOpenProblem SimulatedUsbInstrument::OpenProblem() const {
    return options_.attached ? options_.openProblem : UsbOpenProblem::None;
}

int SimulatedUsbInstrument::CH375WriteData(unsigned, const void* buffer, uint32_t* length) {
    std::lock_guard lock(mutex_);
    if (!open_ || !length) {
        return 0;
    }
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    if (*length == sizeof kUsbRequest && std::memcmp(bytes, kUsbRequest, *length) == 0) {
        uint16_t announced =
            options_.announcedLength.value_or(static_cast<uint16_t>(image_.size()));
        stream_.assign(usbimage::kLengthSize, 0);
        PutBe16(stream_.data(), announced);
        stream_.insert(stream_.end(), image_.begin(), image_.end());
        cursor_ = 0;
        reads_ = 0;
        requested_ = true;
    } else if (*length == sizeof kUsbAcknowledge &&
               std::memcmp(bytes, kUsbAcknowledge, *length) == 0) {
        acknowledged_ = true;
    }
    return 1;
}

int SimulatedUsbInstrument::CH375ReadData(unsigned, void* buffer, uint32_t* length) {
    std::unique_lock lock(mutex_);
    if (!open_ || !requested_ || !length) {
        return 0;
    }
    const int block = reads_++ - 1;  // the first read takes the length
    if (block >= 0 && options_.failAfterBlocks >= 0 && block >= options_.failAfterBlocks) {
        *length = 0;
        return 0;
    }
    if (block >= 0 && options_.emptyAfterBlocks >= 0 && block >= options_.emptyAfterBlocks) {
        *length = 0;
        return 1;
    }
    uint32_t wanted = *length;
    if (block >= 0 && options_.overlongAfterBlocks >= 0 && block >= options_.overlongAfterBlocks) {
        wanted += 8;
    }
    uint32_t n = std::min<uint32_t>(wanted, static_cast<uint32_t>(stream_.size() - cursor_));
    if (n == 0) {
        *length = 0;
        return 0;  // nothing left to send: the read times out
    }
    std::memcpy(buffer, stream_.data() + cursor_, std::min(n, *length));
    cursor_ += n;
    *length = n;
    int rate = options_.bytesPerSecond;
    lock.unlock();
    if (rate > 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(int64_t{n} * 1'000'000 / rate));
    }
    return 1;
}

void SimulatedUsbInstrument::CH375CloseDevice(unsigned) {
    std::lock_guard lock(mutex_);
    open_ = false;
    requested_ = false;
}

bool SimulatedUsbInstrument::IsOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

bool SimulatedUsbInstrument::Acknowledged() const {
    std::lock_guard lock(mutex_);
    return acknowledged_;
}

int SimulatedUsbInstrument::Opens() const {
    std::lock_guard lock(mutex_);
    return opens_;
}

int SimulatedUsbInstrument::BlockReads() const {
    std::lock_guard lock(mutex_);
    return std::max(reads_ - 1, 0);
}

}  // namespace plakon::instrument
