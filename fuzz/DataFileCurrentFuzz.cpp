// The whole-file reader on files of the current format ("V3.0"): every component it returns
// must be what the bytes hold, it may stop only at a record that is not whole, and what it
// read must survive being saved and read again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "DataFileChecks.h"
#include "FuzzSupport.h"
#include "datafile/DataFileFormat.h"
#include "datafile/WorkingCopy.h"
#include "platform/Bytes.h"

using namespace plakon;
using namespace plakon::datafile;

namespace {

// The name read from a record: the field up to its NUL, or, without one, all of it but the
// last byte or the last two when they would cut a double-byte character.
void CheckNameOf(const unsigned char* field, const ComponentRecord& record) {
    const auto* raw = reinterpret_cast<const char*>(field);
    const size_t stored = strnlen(raw, kNameFieldSize);
    const size_t kept = strnlen(record.name.data(), kNameFieldSize);
    if (stored < kNameFieldSize) {
        FUZZ_CHECK(kept == stored);
    } else {
        FUZZ_CHECK(kept == kNameFieldSize - 1 || kept == kNameFieldSize - 2);
    }
    FUZZ_CHECK(std::memcmp(raw, record.name.data(), kept) == 0);
    FUZZ_CHECK(std::all_of(record.name.begin() + static_cast<long>(kept), record.name.end(),
                           [](char b) { return b == 0; }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::MemoryFile file;
    static fuzz::MemoryFile scratch;

    std::vector<unsigned char> bytes(data, data + size);
    if (bytes.size() < kMarkerSize) {
        bytes.resize(kMarkerSize);
    }
    std::memcpy(bytes.data() + kMarkerOffset, "V3.0", kMarkerSize);  // with its NUL
    file.Assign(bytes.data(), bytes.size());
    const auto length = static_cast<int64_t>(bytes.size());

    const auto read = ReadDataFile(file.Path());
    FUZZ_CHECK(read.Ok());
    const DataFileContents& loaded = *read;
    FUZZ_CHECK(loaded.marker == Marker::Current);

    const int32_t count = length >= kCountOffset + 4 ? LoadI32(bytes.data() + kCountOffset) : 0;
    FUZZ_CHECK(loaded.count == count);
    FUZZ_CHECK(static_cast<int64_t>(loaded.components.size()) <= std::max<int64_t>(count, 0));

    // Whether record index and its points lie whole in the file.
    const int64_t area = PointAreaOffset(count);
    auto whole = [&](int64_t index) {
        const int64_t at = RecordOffset(index);
        if (at + int64_t(kRecordSize) > length) {
            return false;
        }
        const int32_t position = LoadI32(bytes.data() + at + rec::kPosition);
        const int64_t points = LoadU16(bytes.data() + at + rec::kPointCount);
        return position >= 0 && area + position + 2 * points <= length;
    };

    for (size_t i = 0; i < loaded.components.size(); ++i) {
        const Component& c = loaded.components[i];
        fuzz::CheckComponent(c);
        FUZZ_CHECK(whole(int64_t(i)));
        const unsigned char* raw = bytes.data() + RecordOffset(int64_t(i));
        FUZZ_CHECK(c.record.pointCount == LoadU16(raw + rec::kPointCount));
        FUZZ_CHECK(c.record.position == LoadI32(raw + rec::kPosition));
        FUZZ_CHECK(c.record.design == LoadU16(raw + rec::kDesign));
        CheckNameOf(raw + rec::kName, c.record);
        const unsigned char* points = bytes.data() + area + c.record.position;
        for (size_t j = 0; j < c.values.size(); ++j) {
            FUZZ_CHECK(c.values[j] == LoadI16(points + 2 * j));
        }
    }
    // A component that is in the file whole is never left out, unless the values read so far
    // and its own would go beyond what the file can reasonably hold.
    int64_t taken = 0;
    for (const Component& c : loaded.components) {
        taken += int64_t(c.values.size());
    }
    FUZZ_CHECK(taken <= ValueBudget(length, area));
    if (static_cast<int64_t>(loaded.components.size()) < count) {
        const int64_t next = RecordOffset(int64_t(loaded.components.size()));
        FUZZ_CHECK(!whole(int64_t(loaded.components.size())) ||
                   taken + LoadU16(bytes.data() + next + rec::kPointCount) >
                       ValueBudget(length, area));
    }

    fuzz::CheckSavedFileReadsBack(loaded.components, scratch);
    return 0;
}
