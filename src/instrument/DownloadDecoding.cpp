/*
 * Turns what an instrument sends into components and the point area a data file stores. The serial
 * path takes headers decoded one at a time and checks each record's position against the area
 * read. The USB path walks one memory image whose records sit back to back and copies their points
 * into a new area. Both compute statistics from the values and store them through one shared
 * helper, and both give up with nullopt at the first record that falls outside its bounds.
 */
#include "instrument/DownloadDecoding.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "instrument/InstrumentLayout.h"
#include "model/Statistics.h"
#include "platform/Bytes.h"

namespace plakon::instrument {

namespace {

// Shared by both decoders; the extreme deviations are narrowed to the record's 16-bit fields.
void StoreDeviationsAndRates(ComponentRecord& record, const Statistics& s) {
    record.largestPositive = static_cast<int16_t>(s.largestPositive);
    record.largestNegative = static_cast<int16_t>(s.largestNegative);
    record.passRate = s.passRate;
    record.aboveRate = s.aboveRate;
    record.belowRate = s.belowRate;
}

}  // namespace

// Every multi-byte field is big-endian. Start and end are read as signed, so a garbled header can
// give a negative position, which DecodeSerialRecords refuses.
ComponentRecord DecodeSerialHeader(const unsigned char* h) {
    ComponentRecord record;
    std::copy_n(h + header::kName, header::kNameSize, record.name.begin());
    record.average = static_cast<int16_t>(GetBe16(h + header::kAverage));
    record.minimum = static_cast<int16_t>(GetBe16(h + header::kMinimum));
    record.maximum = static_cast<int16_t>(GetBe16(h + header::kMaximum));
    record.pointCount = GetBe16(h + header::kPointCount);
    record.reserved = GetBe16(h + header::kReserved);
    record.position = static_cast<int32_t>(GetBe32(h + header::kStart));
    record.end = static_cast<int32_t>(GetBe32(h + header::kEnd));
    return record;
}

int64_t SerialPointAreaLimit(std::span<const ComponentRecord> records) {
    // Example: records of 100 and 50 points give a limit of 300 bytes.
    int64_t points = 0;
    for (const ComponentRecord& r : records) {
        points += r.pointCount;
    }
    // Positions in a data file are signed 32-bit offsets into its point area.
    return std::min<int64_t>(2 * points, std::numeric_limits<int32_t>::max());
}

std::optional<DecodedRecords> DecodeSerialRecords(std::vector<ComponentRecord> records,
                                                  std::vector<unsigned char> area) {
    DecodedRecords decoded;
    decoded.components.reserve(records.size());
    const auto total = static_cast<int64_t>(area.size());
    for (ComponentRecord& record : records) {
        const int64_t size = 2 * int64_t{record.pointCount};
        // Both sides are 64-bit, so a position plus its point bytes cannot overflow. One record
        // out of range discards the whole download.
        if (record.position < 0 || record.position + size > total) {
            return std::nullopt;
        }
        Component c;
        c.values.resize(record.pointCount);
        const unsigned char* p = area.data() + record.position;
        for (size_t j = 0; j < c.values.size(); ++j) {
            c.values[j] = LoadI16(p + 2 * j);
        }
        // Only the deviations and rates are overwritten; the average, minimum and maximum stay as
        // the header gave them.
        StoreDeviationsAndRates(record, ComputeStatistics(c.values, record.GetRequirement()));
        c.record = record;
        decoded.components.push_back(std::move(c));
    }
    decoded.points = std::move(area);
    return decoded;
}

std::optional<DecodedRecords> DecodeUsbImage(std::span<const unsigned char> image) {
    if (image.size() < usbimage::kRecords) {
        return std::nullopt;
    }
    DecodedRecords decoded;
    // The count is read as signed, so zero, or a value with the top bit set, is an empty download
    // rather than an error.
    const int count = static_cast<int16_t>(GetBe16(image.data() + usbimage::kRecordCount));
    if (count < 1) {
        return decoded;
    }
    // The used length covers the leading part, every record head and every point, so the rest is
    // the point area. Example: kRecords + 2*kRecordHead + 40 for two records leaves 40 bytes.
    const int64_t pointBytes = int64_t{GetBe16(image.data() + usbimage::kUsedLength)} -
                               int64_t{usbimage::kRecordHead} * count - int64_t{usbimage::kRecords};
    if (pointBytes < 0) {
        return std::nullopt;
    }
    // Every size below is bounded by the image (at most 65535 bytes) before it sizes anything.
    decoded.points.assign(static_cast<size_t>(pointBytes), 0);
    size_t cursor = usbimage::kRecords;
    int64_t offset = 0;
    for (int i = 0; i < count; ++i) {
        if (cursor + usbimage::kRecordHead > image.size()) {
            return std::nullopt;
        }
        const unsigned char* r = image.data() + cursor;
        const size_t n = GetBe16(r + usbimage::kPointCount);
        // The record's points must lie within both the image and the point area.
        if (cursor + usbimage::kRecordHead + 2 * n > image.size() ||
            offset + 2 * static_cast<int64_t>(n) > pointBytes) {
            return std::nullopt;
        }
        char name[32];
        // Each of the four bytes is printed as a decimal number and the numbers are joined: bytes
        // 12, 0, 5, 7 give "12057", at most twelve digits.
        std::snprintf(name, sizeof name, "%d%d%d%d", r[0], r[1], r[2], r[3]);
        Component c;
        std::copy_n(name, std::strlen(name), c.record.name.begin());
        // The first byte is multiplied by 4096 and the second added: bytes 1 and 5 give 4101.
        c.record.design =
            static_cast<uint16_t>(r[usbimage::kDesign] * 4096 + r[usbimage::kDesign + 1]);
        c.record.pointCount = static_cast<uint16_t>(n);
        c.values.resize(n);
        for (size_t j = 0; j < n; ++j) {
            const unsigned char* p = r + usbimage::kPoints + 2 * j;
            // Points arrive big-endian: bytes 0xFF, 0x38 give 65336, which is stored as -200.
            const uint16_t value = static_cast<uint16_t>(p[0] * 256 + p[1]);
            StoreU16(decoded.points.data() + offset + 2 * j, value);
            c.values[j] = static_cast<int16_t>(value);
        }
        const Statistics s = ComputeStatistics(c.values, c.record.GetRequirement());
        c.record.average = static_cast<int16_t>(s.average);
        c.record.minimum = static_cast<int16_t>(s.minimum);
        c.record.maximum = static_cast<int16_t>(s.maximum);
        StoreDeviationsAndRates(c.record, s);
        // Records are laid back to back from offset 0: a first record of 10 points spans 0 to 20,
        // and the next one begins at 20.
        c.record.position = static_cast<int32_t>(offset);
        c.record.end = static_cast<int32_t>(offset + 2 * static_cast<int64_t>(n));
        offset = c.record.end;
        cursor += usbimage::kRecordHead + 2 * n;
        decoded.components.push_back(std::move(c));
    }
    return decoded;
}

}  // namespace plakon::instrument
