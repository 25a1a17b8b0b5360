#pragma once
// Builds what an instrument holds from a list of records: the serial instrument's memory
// and the USB instrument's memory image. The simulated instruments serve them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plakon::instrument {

struct SerialRecord {
    std::string nameBytes;  // at most 8 bytes are stored
    std::vector<int16_t> points;
    uint16_t reserved = 0;  // header bytes 16-17
};

// Memory from address 0 to the end of the point area: the record count, the 64-byte headers
// (average, minimum and maximum as the instrument computes them; points back to back) and
// the little-endian points. nullopt when the records do not fit that memory: more than
// serialmap::kMaxRecords of them, or a record of more than 65535 points (the count is 16 bits).
std::optional<std::vector<unsigned char>> BuildSerialMemory(
    const std::vector<SerialRecord>& records);

struct UsbRecord {
    std::array<uint8_t, 4> name{};    // printed "%d%d%d%d"
    std::array<uint8_t, 2> design{};  // value = design[0] * 4096 + design[1]
    std::vector<uint16_t> points;
};

// The image the USB instrument sends after the 2-byte length; its bytes 6-7 hold its length.
std::vector<unsigned char> BuildUsbImage(const std::vector<UsbRecord>& records);

// The design bytes that read back as d for every d up to 255 and for multiples of 4096 below
// 65536; other values come back as the nearest the instrument can express below them.
std::array<uint8_t, 2> UsbDesignBytes(unsigned design);

}  // namespace plakon::instrument
