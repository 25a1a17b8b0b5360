/*
 * Builds the two memory layouts the simulated instruments serve. The serial memory has a fixed
 * header table before the point area. The USB image appends variable-length records after a
 * 12-byte prefix. Each record's header is written in the same pass as its points, so the counts
 * and offsets in a header match where its points lie.
 */
#include "instrument/InstrumentImages.h"

#include <algorithm>

#include "instrument/InstrumentLayout.h"

namespace plakon::instrument {

namespace {

constexpr size_t kMaxRecordPoints = 0xFFFF;  // a header counts them in 16 bits
// So the point area always fits the headers' offsets, which the download reads as signed
// 32-bit numbers.
static_assert(uint64_t{serialmap::kMaxRecords} * kMaxRecordPoints * 2 <= 0x7FFFFFFF);

}  // namespace

std::optional<std::vector<unsigned char>> BuildSerialMemory(
    const std::vector<SerialRecord>& records) {
    // Headers past the last slot would lie over the point area, or past the memory's end.
    if (records.size() > serialmap::kMaxRecords) {
        return std::nullopt;
    }
    // Two bytes per point, so the memory is exactly kPointArea plus this total, and the last
    // header's end offset equals it.
    size_t total = 0;
    for (const SerialRecord& r : records) {
        if (r.points.size() > kMaxRecordPoints) {
            return std::nullopt;
        }
        total += 2 * r.points.size();
    }
    std::vector<unsigned char> memory(serialmap::kPointArea + total, 0);
    PutBe16(memory.data() + serialmap::kRecordCount, static_cast<uint16_t>(records.size()));
    uint32_t offset = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const SerialRecord& r = records[i];
        unsigned char* h = memory.data() + serialmap::kHeaders + serialmap::kHeaderSize * i;
        // Names longer than 8 bytes are cut. The rest of a shorter name's field stays zero from
        // the vector's fill.
        std::copy_n(r.nameBytes.begin(), std::min(r.nameBytes.size(), header::kNameSize),
                    h + header::kName);
        int16_t lo = 0, hi = 0;
        int32_t sum = 0;
        for (size_t j = 0; j < r.points.size(); ++j) {
            int16_t v = r.points[j];
            // The first point seeds both the minimum and the maximum, so a record of only negative
            // points does not report 0 as its maximum. An empty record keeps both at 0.
            lo = j == 0 ? v : std::min(lo, v);
            hi = j == 0 ? v : std::max(hi, v);
            sum += v;
            unsigned char* p = memory.data() + serialmap::kPointArea + offset + 2 * j;
            // Points go low byte first, unlike the big-endian header fields.
            p[0] = static_cast<unsigned char>(v & 0xFF);
            p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
        }
        // Integer division truncates toward zero: points {-3, 0} give sum -3 and average -1.
        int16_t average = r.points.empty()
                              ? 0
                              : static_cast<int16_t>(sum / static_cast<int32_t>(r.points.size()));
        PutBe16(h + header::kAverage, static_cast<uint16_t>(average));
        PutBe16(h + header::kMinimum, static_cast<uint16_t>(lo));
        PutBe16(h + header::kMaximum, static_cast<uint16_t>(hi));
        PutBe16(h + header::kPointCount, static_cast<uint16_t>(r.points.size()));
        PutBe16(h + header::kReserved, r.reserved);
        // Start and end are offsets within the point area, and each record's end becomes the next
        // record's start.
        PutBe32(h + header::kStart, offset);
        offset += static_cast<uint32_t>(2 * r.points.size());
        PutBe32(h + header::kEnd, offset);
    }
    return memory;
}

std::vector<unsigned char> BuildUsbImage(const std::vector<UsbRecord>& records) {
    std::vector<unsigned char> image(usbimage::kRecords, 0);
    for (const UsbRecord& r : records) {
        unsigned char head[usbimage::kRecordHead] = {};
        std::copy(r.name.begin(), r.name.end(), head + usbimage::kName);
        PutBe16(head + usbimage::kPointCount, static_cast<uint16_t>(r.points.size()));
        head[usbimage::kDesign] = r.design[0];
        head[usbimage::kDesign + 1] = r.design[1];
        image.insert(image.end(), head, head + usbimage::kRecordHead);
        for (uint16_t v : r.points) {
            image.push_back(static_cast<unsigned char>(v >> 8));
            image.push_back(static_cast<unsigned char>(v & 0xFF));
        }
    }
    // The length and count are filled in last, once every record is appended. The length includes
    // the 12-byte prefix.
    PutBe16(image.data() + usbimage::kUsedLength, static_cast<uint16_t>(image.size()));
    PutBe16(image.data() + usbimage::kRecordCount, static_cast<uint16_t>(records.size()));
    return image;
}

std::array<uint8_t, 2> UsbDesignBytes(unsigned design) {
    // For example, 5000 gives high 1 and remainder 904, capped to low 255, which reads back as
    // 4351. 300 gives high 0 and low 255.
    unsigned high = std::min(design / 4096, 255u);
    unsigned low = std::min(design - high * 4096, 255u);
    return {static_cast<uint8_t>(high), static_cast<uint8_t>(low)};
}

}  // namespace plakon::instrument
