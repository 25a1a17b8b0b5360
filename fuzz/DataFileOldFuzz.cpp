// The whole-file reader on files of the older format ("KONC"): every record it converts must
// be what the bytes hold (names shortened only at a character boundary, values clamped to the
// 16-bit field, never wrapped), it may stop only where the next record is not whole, and the
// converted components must survive being saved and read again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "DataFileChecks.h"
#include "FuzzSupport.h"
#include "datafile/DataFileFormat.h"
#include "datafile/WorkingCopy.h"
#include "model/Component.h"
#include "platform/Bytes.h"

using namespace plakon;
using namespace plakon::datafile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::MemoryFile file;
    static fuzz::MemoryFile scratch;

    std::vector<unsigned char> bytes(data, data + size);
    if (bytes.size() < 4) {
        bytes.resize(4);
    }
    std::memcpy(bytes.data(), "KONC", 4);
    file.Assign(bytes.data(), bytes.size());
    const auto length = static_cast<int64_t>(bytes.size());

    const auto read = ReadDataFile(file.Path());
    FUZZ_CHECK(read.Ok());
    const DataFileContents& loaded = *read;
    FUZZ_CHECK(loaded.marker == Marker::Old);

    const int32_t count =
        length >= kOldCountOffset + 4 ? LoadI32(bytes.data() + kOldCountOffset) : 0;
    FUZZ_CHECK(loaded.count == count);
    FUZZ_CHECK(static_cast<int64_t>(loaded.components.size()) <= std::max<int64_t>(count, 0));

    // Whether the old record at position lies whole in the file: its head and its n values
    // (the n values after them are never read).
    auto whole = [&](int64_t position) {
        if (position + int64_t(old::kValues) > length) {
            return false;
        }
        const int32_t n = LoadI32(bytes.data() + position + old::kPointCount);
        return n >= 0 && n <= std::numeric_limits<uint16_t>::max() &&
               position + int64_t(old::kValues) + 4 * int64_t(n) <= length;
    };

    int64_t position = kOldFirstRecord;
    for (const Component& c : loaded.components) {
        FUZZ_CHECK(whole(position));
        const unsigned char* raw = bytes.data() + position;
        const int32_t n = LoadI32(raw + old::kPointCount);
        fuzz::CheckComponent(c);
        fuzz::CheckComputedFields(c);
        FUZZ_CHECK(c.record.pointCount == n);
        FUZZ_CHECK(c.record.position == 0 && c.record.end == 2 * n);
        FUZZ_CHECK(c.record.design == std::clamp<int32_t>(LoadI32(raw + old::kDesign), 0, 65535));
        FUZZ_CHECK(c.record.positive == ClampI16(LoadI32(raw + old::kPositive)));
        FUZZ_CHECK(c.record.negative == ClampI16(LoadI32(raw + old::kNegative)));
        for (int32_t j = 0; j < n; ++j) {
            FUZZ_CHECK(c.values[size_t(j)] == ClampI16(LoadI32(raw + old::kValues + 4 * j)));
        }
        // The name: whole when it fits the 39 bytes, else cut by at most half a character.
        const auto* name = reinterpret_cast<const char*>(raw + old::kName);
        const size_t stored = strnlen(name, old::kNameSize);
        const size_t kept = strnlen(c.record.name.data(), kNameFieldSize);
        if (stored < kNameFieldSize) {
            FUZZ_CHECK(kept == stored);
        } else {
            FUZZ_CHECK(kept == kNameFieldSize - 1 || kept == kNameFieldSize - 2);
        }
        FUZZ_CHECK(std::memcmp(name, c.record.name.data(), kept) == 0);
        position += int64_t(old::kValues) + 8 * int64_t(n);
    }
    // A record that is in the file whole is never left out.
    if (static_cast<int64_t>(loaded.components.size()) < count) {
        FUZZ_CHECK(!whole(position));
    }

    fuzz::CheckSavedFileReadsBack(loaded.components, scratch);
    return 0;
}
