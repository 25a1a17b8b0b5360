#include "instrument/SerialInstrumentSimulator.h"

#include <algorithm>
#include <chrono>

#include "instrument/InstrumentLayout.h"

namespace plakon::instrument {

using Clock = std::chrono::steady_clock;

SerialInstrumentSimulator::SerialInstrumentSimulator(std::vector<unsigned char> memory,
                                                     SerialSimulatorOptions options)
    : memory_(std::move(memory)), options_(std::move(options)) {}

SerialInstrumentSimulator::~SerialInstrumentSimulator() {
    Stop();
}

bool SerialInstrumentSimulator::Start(std::string* error) {
    if (!line_.Open(error)) {
        return false;
    }
    stop_ = false;
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void SerialInstrumentSimulator::Stop() {
    stop_ = true;
    line_.Wake();
    if (thread_.joinable()) {
        thread_.join();
    }
    line_.HangUp();
}

bool SerialInstrumentSimulator::LineSettings(PseudoTerminal::LineSettings* settings) const {
    return line_.Settings(settings);
}

std::vector<std::array<unsigned char, 9>> SerialInstrumentSimulator::Commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

void SerialInstrumentSimulator::Pace(size_t bytes) {
    if (options_.bytesPerSecond > 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(bytes) *
                                                              1'000'000 / options_.bytesPerSecond));
    }
}

bool SerialInstrumentSimulator::Send(const unsigned char* bytes, size_t n) {
    // Paced sends go out in slices, each no earlier than the line could have carried it.
    const size_t slice =
        options_.bytesPerSecond > 0
            ? std::max<size_t>(1, static_cast<size_t>(options_.bytesPerSecond) / 500)
            : n;
    const auto start = Clock::now();
    size_t sent = 0;
    while (sent < n && !stop_) {
        size_t chunk = std::min(slice, n - sent);
        if (options_.bytesPerSecond > 0) {
            std::this_thread::sleep_until(
                start + std::chrono::microseconds(static_cast<int64_t>(sent + chunk) * 1'000'000 /
                                                  options_.bytesPerSecond));
        }
        if (!line_.Send(bytes + sent, chunk, stop_)) {
            return false;
        }
        sent += chunk;
    }
    return sent == n;
}

void SerialInstrumentSimulator::Answer(const std::array<unsigned char, 9>& command) {
    if (options_.answerDelayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(options_.answerDelayMs));
    }
    const uint8_t code = command[frame::kCommand];
    if (code == CMD_HANDSHAKE) {
        std::vector<unsigned char> answer =
            options_.handshakeAnswer.value_or(std::vector<unsigned char>{
                frame::kStartByte, CMD_HANDSHAKE, 0, 9, 0, 0, 0, 0, frame::kEndByte});
        Send(answer.data(), answer.size());
        return;
    }
    if (code != CMD_READ) {
        return;  // CMD_END and anything unknown get no answer
    }
    const uint16_t length = GetBe16(command.data() + frame::kLength);
    const uint32_t address = GetBe32(command.data() + frame::kAddress);
    const bool block = address >= serialmap::kPointArea;
    if (block && options_.shortAfterBlocks >= 0 && blocksAnswered_ >= options_.shortAfterBlocks) {
        const unsigned char stub[2] = {frame::kStartByte, CMD_READ};
        Send(stub, sizeof stub);
        return;
    }
    std::vector<unsigned char> answer(length + kReadFrameBytes, 0);
    answer[0] = frame::kStartByte;
    answer[1] = CMD_READ;
    for (size_t i = 0; i < length; ++i) {
        uint64_t at = uint64_t{address} + i;
        answer[kReadLeadBytes + i] = at < memory_.size() ? memory_[at] : 0;
    }
    answer.back() = frame::kEndByte;
    Send(answer.data(), answer.size());
    if (block) {
        ++blocksAnswered_;
        if (options_.dropAfterBlocks >= 0 && blocksAnswered_ >= options_.dropAfterBlocks) {
            hungUp_ = true;
        }
    }
}

void SerialInstrumentSimulator::Serve() {
    std::vector<unsigned char> pending;
    while (!stop_ && !hungUp_) {
        unsigned char buffer[512];
        const long n = line_.Receive(buffer, sizeof buffer, 100);
        if (n < 0) {
            break;
        }
        if (n == 0) {
            continue;
        }
        Pace(static_cast<size_t>(n));
        pending.insert(pending.end(), buffer, buffer + n);
        while (!pending.empty()) {
            auto start = std::find(pending.begin(), pending.end(), frame::kStartByte);
            pending.erase(pending.begin(), start);
            if (pending.size() < frame::kSize) {
                break;
            }
            std::array<unsigned char, 9> command;
            std::copy_n(pending.begin(), frame::kSize, command.begin());
            pending.erase(pending.begin(), pending.begin() + frame::kSize);
            {
                std::lock_guard lock(mutex_);
                commands_.push_back(command);
            }
            if (!options_.silent) {
                Answer(command);
            }
            if (hungUp_) {
                break;
            }
        }
    }
    if (hungUp_) {
        // Give the host the time to take the last answer before the line goes down.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        line_.HangUp();
    }
}

}  // namespace plakon::instrument
