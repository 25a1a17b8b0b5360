/*
 * Wraps one SerialPort as the instrument's channel and turns platform results into the 1, 0 and
 * kNoPort codes the protocol code tests for. A successful device open first closes the current
 * port. FindInstrumentPort uses OpenComPort, SendCommand and ReadComm for a handshake on each
 * scanned number.
 */
#include "instrument/SerialChannel.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "instrument/InstrumentLayout.h"

namespace plakon::instrument {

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
    // This is set after OpenDevice, which resets currentPort_ to 0 for opens by path.
    currentPort_ = port;
    return 1;
}

int SerialChannel::OpenDevice(const std::filesystem::path& device, int baud) {
    if (!IsSupportedBaudRate(baud)) {
        return 0;
    }
    // Closing before the attempt means a failed device open leaves no port open, not the previous
    // one.
    CloseComPort();
    SerialOpenFailure failure;
    port_ = OpenSerialPort(device, baud, &failure);
    if (!port_) {
        if (failure == SerialOpenFailure::kDenied) {
            // Only permission failures are recorded, for the caller to report. The list grows
            // until the next scan clears it.
            denied_.push_back(device);
        }
        return 0;
    }
    currentPort_ = 0;
    return 1;
}

int SerialChannel::CloseComPort() {
    port_.reset();
    currentPort_ = 0;
    return 1;
}

unsigned SerialChannel::WriteComm(unsigned length, const unsigned char* bytes) {
    if (!port_) {
        return kNoPort;
    }
    if (length == 0) {
        return 0;
    }
    if (port_->Write(bytes, length, kWriteTimeoutMs) != 0) {
        Show("WriteComm Error!");
        return 0;
    }
    return 1;
}

unsigned SerialChannel::ReadComm(unsigned char* buffer, unsigned count) {
    if (!port_) {
        return kNoPort;
    }
    const SerialPort::ReadResult read = port_->Read(buffer, count, kReadTimeoutMs);
    if (read.error != 0) {
        char text[32];
        std::snprintf(text, sizeof text, "ReadComm Error:%d", read.error);
        Show(text);
        return kNoPort;
    }
    return static_cast<unsigned>(read.received);
}

unsigned SerialChannel::SendCommand(uint8_t command, uint32_t length, uint32_t address) {
    frame_[frame::kStart] = frame::kStartByte;
    frame_[frame::kCommand] = command;
    // Only the low 16 bits of the length are sent.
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
        // The same pause as after a command is taken between opening and the handshake.
        std::this_thread::sleep_for(std::chrono::milliseconds(kCommandPauseMs));
        SendCommand(CMD_HANDSHAKE, frame::kSize, 0);
        unsigned char answer[kHandshakeAnswerSize] = {};
        unsigned got = ReadComm(answer, kHandshakeAnswerSize);
        // Only the frame markers are checked. A short answer from a time-out fails here.
        if (got == kHandshakeAnswerSize && answer[0] == frame::kStartByte &&
            answer[kHandshakeAnswerSize - 1] == frame::kEndByte) {
            return true;
        }
        // The failed port is closed before the next number, so no stray port stays open as the
        // scan moves on.
        CloseComPort();
    }
    return false;
}

}  // namespace plakon::instrument
