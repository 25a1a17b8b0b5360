#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/PseudoTerminal.h"

namespace plakon::instrument {

struct SerialSimulatorOptions {
    // Line pacing in bytes per second (3840 is 38400 baud at 10 bits a byte); 0 sends as fast
    // as the pseudo-terminal takes the bytes. Applies to commands received and answers sent.
    int bytesPerSecond = 0;
    int answerDelayMs = 0;      // added before every answer
    int dropAfterBlocks = -1;   // hang up after answering this many point-area reads
    int shortAfterBlocks = -1;  // after this many point-area reads, answer them with 2 bytes
    std::optional<std::vector<unsigned char>> handshakeAnswer;  // replaces the 9-byte answer
    bool silent = false;                                        // reads commands, never answers
};

// A serial instrument on a pseudo-terminal: answers the command frames from a memory image
// (see BuildSerialMemory) on a thread of its own until it is stopped or hangs up.
class SerialInstrumentSimulator {
  public:
    explicit SerialInstrumentSimulator(std::vector<unsigned char> memory,
                                       SerialSimulatorOptions options = {});
    ~SerialInstrumentSimulator();
    SerialInstrumentSimulator(const SerialInstrumentSimulator&) = delete;
    SerialInstrumentSimulator& operator=(const SerialInstrumentSimulator&) = delete;

    // Creates the pseudo-terminal and starts serving; false (with a reason) when it cannot.
    bool Start(std::string* error = nullptr);
    void Stop();

    // The device the host opens, e.g. /dev/pts/4.
    const std::string& DevicePath() const { return line_.DevicePath(); }
    // The line settings the host left on the device.
    bool LineSettings(PseudoTerminal::LineSettings* settings) const;
    // Every 9-byte command received so far, in order.
    std::vector<std::array<unsigned char, 9>> Commands() const;
    bool HungUp() const { return hungUp_; }

  private:
    void Serve();
    void Answer(const std::array<unsigned char, 9>& command);
    bool Send(const unsigned char* bytes, size_t n);
    void Pace(size_t bytes);

    std::vector<unsigned char> memory_;
    SerialSimulatorOptions options_;
    PseudoTerminal line_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> hungUp_{false};
    mutable std::mutex mutex_;
    std::vector<std::array<unsigned char, 9>> commands_;
    int blocksAnswered_ = 0;
};

}  // namespace plakon::instrument
