// What the instrument sends, taken apart. Bit 0 of the first byte chooses: clear, the rest is
// a USB memory image; set, the rest is a run of 64-byte serial record headers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "DataFileChecks.h"
#include "FuzzSupport.h"
#include "datafile/DataFileFormat.h"
#include "instrument/InstrumentDownload.h"
#include "instrument/InstrumentLayout.h"
#include "platform/Bytes.h"

using namespace plakon;
using namespace plakon::instrument;

namespace {

// A USB image decodes to components laid back to back in its point data, each holding the
// image's points, and the data file the download writes from them reads back the same.
void CheckUsbImage(std::span<const unsigned char> image, fuzz::MemoryFile& scratch) {
    const auto decoded = DecodeUsbImage(image);
    if (image.size() < usbimage::kRecords) {
        FUZZ_CHECK(!decoded);
        return;
    }
    if (!decoded) {
        return;
    }
    const int count = static_cast<int16_t>(GetBe16(image.data() + usbimage::kRecordCount));
    if (count < 1) {
        FUZZ_CHECK(decoded->components.empty());
        return;
    }
    FUZZ_CHECK(decoded->components.size() == static_cast<size_t>(count));
    const int64_t pointBytes = int64_t{GetBe16(image.data() + usbimage::kUsedLength)} -
                               int64_t{usbimage::kRecordHead} * count - int64_t{usbimage::kRecords};
    FUZZ_CHECK(static_cast<int64_t>(decoded->points.size()) == pointBytes);

    const std::vector<unsigned char>& points = decoded->points;
    int64_t next = 0;
    size_t cursor = usbimage::kRecords;
    for (const Component& c : decoded->components) {
        fuzz::CheckComponent(c);
        fuzz::CheckComputedFields(c);
        const std::string name = c.record.Name();
        FUZZ_CHECK(name.size() >= 4 && name.size() <= 12);
        FUZZ_CHECK(
            std::all_of(name.begin(), name.end(), [](char d) { return d >= '0' && d <= '9'; }));
        const int64_t size = 2 * int64_t{c.record.pointCount};
        FUZZ_CHECK(c.record.position == next);
        FUZZ_CHECK(c.record.end == next + size);
        FUZZ_CHECK(c.record.end <= static_cast<int64_t>(points.size()));
        FUZZ_CHECK(cursor + usbimage::kRecordHead + size_t(size) <= image.size());
        const unsigned char* sent = image.data() + cursor + usbimage::kPoints;
        for (size_t j = 0; j < c.values.size(); ++j) {
            FUZZ_CHECK(static_cast<uint16_t>(c.values[j]) == GetBe16(sent + 2 * j));
            FUZZ_CHECK(c.values[j] == LoadI16(points.data() + c.record.position + 2 * j));
        }
        cursor += usbimage::kRecordHead + size_t(size);
        next = c.record.end;
    }
    fuzz::CheckSavedFileReadsBack(decoded->components, scratch);
}

// Serial headers decode field by field from the layout, survive the data file's record, and
// the point area they can announce is bounded by their own points.
void CheckSerialHeaders(std::span<const unsigned char> bytes) {
    std::vector<ComponentRecord> records;
    int64_t points = 0;
    for (size_t at = 0; at + serialmap::kHeaderSize <= bytes.size(); at += serialmap::kHeaderSize) {
        const unsigned char* h = bytes.data() + at;
        const ComponentRecord r = DecodeSerialHeader(h);
        FUZZ_CHECK(std::memcmp(r.name.data(), h + header::kName, header::kNameSize) == 0);
        FUZZ_CHECK(std::all_of(r.name.begin() + header::kNameSize, r.name.end(),
                               [](char b) { return b == 0; }));
        fuzz::CheckName(r);
        FUZZ_CHECK(r.average == static_cast<int16_t>(GetBe16(h + header::kAverage)));
        FUZZ_CHECK(r.minimum == static_cast<int16_t>(GetBe16(h + header::kMinimum)));
        FUZZ_CHECK(r.maximum == static_cast<int16_t>(GetBe16(h + header::kMaximum)));
        FUZZ_CHECK(r.pointCount == GetBe16(h + header::kPointCount));
        FUZZ_CHECK(r.reserved == GetBe16(h + header::kReserved));
        FUZZ_CHECK(r.position == static_cast<int32_t>(GetBe32(h + header::kStart)));
        FUZZ_CHECK(r.end == static_cast<int32_t>(GetBe32(h + header::kEnd)));

        unsigned char stored[datafile::kRecordSize];
        datafile::EncodeRecord(r, stored);
        const ComponentRecord back = datafile::DecodeRecord(stored);
        FUZZ_CHECK(back.Name() == r.Name());
        FUZZ_CHECK(back.average == r.average && back.minimum == r.minimum &&
                   back.maximum == r.maximum && back.pointCount == r.pointCount &&
                   back.reserved == r.reserved && back.position == r.position && back.end == r.end);
        points += r.pointCount;
        records.push_back(r);
    }
    const int64_t limit = SerialPointAreaLimit(records);
    FUZZ_CHECK(limit >= 0 && limit <= 2 * points);
    FUZZ_CHECK(limit <= std::numeric_limits<int32_t>::max());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::MemoryFile scratch;
    if (size == 0) {
        return 0;
    }
    const std::span<const unsigned char> rest(data + 1, size - 1);
    if ((data[0] & 1) == 0) {
        CheckUsbImage(rest, scratch);
    } else {
        CheckSerialHeaders(rest);
    }
    return 0;
}
