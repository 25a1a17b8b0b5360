#pragma once
// Byte layouts of everything the instrument and the host exchange: the serial command frame,
// the serial instrument's memory map and record header, and the USB memory image.
// Every number on the wire is big-endian unless a name says otherwise.
#include <cstddef>
#include <cstdint>

namespace plakon::instrument {

// Serial command frame, host to instrument.
namespace frame {
inline constexpr size_t kSize = 9;
inline constexpr size_t kStart = 0;    // 0xAA
inline constexpr size_t kCommand = 1;  // command code
inline constexpr size_t kLength = 2;   // 16 bits
inline constexpr size_t kAddress = 4;  // 32 bits
inline constexpr size_t kEnd = 8;      // 0x55
inline constexpr uint8_t kStartByte = 0xAA;
inline constexpr uint8_t kEndByte = 0x55;
}  // namespace frame

inline constexpr uint8_t CMD_HANDSHAKE = 0xA0;
inline constexpr uint8_t CMD_READ = 0xA1;
inline constexpr uint8_t CMD_END = 0xB0;

// A CMD_READ answer carries the data between two leading bytes and one trailing byte.
inline constexpr size_t kReadLeadBytes = 2;
inline constexpr size_t kReadFrameBytes = 3;
inline constexpr size_t kHandshakeAnswerSize = 9;

// Serial instrument memory.
namespace serialmap {
inline constexpr uint32_t kRecordCount = 2;  // signed 16 bits
inline constexpr uint32_t kHeaders = 2048;   // header i at kHeaders + kHeaderSize * i
inline constexpr uint32_t kHeaderSize = 64;
inline constexpr uint32_t kPointArea = 67840;  // little-endian signed 16-bit points
inline constexpr uint32_t kBlockSize = 256;    // data bytes asked for per point-area read
// The headers fill the memory between kHeaders and the point area: 1,028 records at most.
inline constexpr uint32_t kMaxRecords = (kPointArea - kHeaders) / kHeaderSize;
}  // namespace serialmap

// Serial record header (64 bytes).
namespace header {
inline constexpr size_t kName = 0;  // 8 bytes, taken as they are
inline constexpr size_t kNameSize = 8;
inline constexpr size_t kAverage = 8;
inline constexpr size_t kMinimum = 10;
inline constexpr size_t kMaximum = 12;
inline constexpr size_t kPointCount = 14;
inline constexpr size_t kReserved = 16;  // copied to the component record's reserved field
inline constexpr size_t kStart = 20;     // 32 bits, offset within the point area
inline constexpr size_t kEnd = 24;       // 32 bits; the last header's end is the area's size
}  // namespace header

// USB memory image, sent after the request and the 2-byte length.
namespace usbimage {
inline constexpr size_t kUsedLength = 6;    // 16 bits: 12 + 8 * E + 2 * (all points)
inline constexpr size_t kRecordCount = 10;  // signed 16 bits
inline constexpr size_t kRecords = 12;
inline constexpr size_t kRecordHead = 8;  // then 2 * n bytes of unsigned 16-bit points
// USB record
inline constexpr size_t kName = 0;  // 4 numbers, printed "%d%d%d%d"
inline constexpr size_t kPointCount = 4;
inline constexpr size_t kDesign = 6;  // byte 6 * 4096 + byte 7
inline constexpr size_t kPoints = 8;
inline constexpr size_t kBlockSize = 32;  // bytes asked for per block read
inline constexpr size_t kLengthSize = 2;
}  // namespace usbimage

// The request that starts a USB transfer, and the acknowledgement that ends it.
inline constexpr unsigned char kUsbRequest[6] = {'C', 'T', 'K', '1', '.', 0xFF};
inline constexpr unsigned char kUsbAcknowledge[2] = {'O', 'K'};

inline constexpr uint16_t GetBe16(const unsigned char* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline constexpr uint32_t GetBe32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline constexpr void PutBe16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}
inline constexpr void PutBe32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

}  // namespace plakon::instrument
