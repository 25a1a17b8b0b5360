#pragma once
// Checks on components as the readers and decoders hand them to the rest of the program.
#include <algorithm>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "datafile/WorkingCopy.h"
#include "model/Component.h"

namespace plakon::fuzz {

// A name field always ends within its 40 bytes, and shows as valid text whatever its bytes.
inline void CheckName(const ComponentRecord& record) {
    FUZZ_CHECK(std::memchr(record.name.data(), 0, record.name.size()) != nullptr);
    FUZZ_CHECK(IsValidUtf8(record.Name()));
}

inline void CheckComponent(const Component& c) {
    FUZZ_CHECK(c.values.size() == c.record.pointCount);
    CheckName(c.record);
}

// Fields the program computed itself from the points must agree with them.
inline void CheckComputedFields(const Component& c) {
    if (c.values.empty()) {
        return;
    }
    const auto [lo, hi] = std::minmax_element(c.values.begin(), c.values.end());
    FUZZ_CHECK(c.record.minimum == *lo);
    FUZZ_CHECK(c.record.maximum == *hi);
    FUZZ_CHECK(c.record.minimum <= c.record.average && c.record.average <= c.record.maximum);
    FUZZ_CHECK(c.record.passRate >= 0 && c.record.passRate <= 100);
}

// Crafted records may all claim the same points, so a small input can stand for many points;
// beyond this many the save-and-read-back check is left out to keep each run quick.
inline constexpr size_t kMaxReadBackPoints = size_t{1} << 20;

// Saves the components as a current-format file (as "save" and the downloads do) and reads it
// back: every record, name and point must come back exactly, and saving again must give the
// same bytes.
inline void CheckSavedFileReadsBack(std::vector<Component> components, MemoryFile& scratch) {
    size_t points = 0;
    for (const Component& c : components) {
        points += c.values.size();
    }
    if (points > kMaxReadBackPoints) {
        return;
    }
    const datafile::ReportBlock report{};
    const auto bytes =
        datafile::EncodeDataFile(components, report, datafile::DerivedFields::CopyUnchanged);
    scratch.Assign(bytes.data(), bytes.size());
    auto readBack = datafile::ReadDataFile(scratch.Path());
    FUZZ_CHECK(readBack.Ok());
    auto& again = *readBack;
    FUZZ_CHECK(again.marker == datafile::Marker::Current);
    FUZZ_CHECK(again.count == static_cast<int32_t>(components.size()));
    FUZZ_CHECK(again.components.size() == components.size());
    for (size_t i = 0; i < components.size(); ++i) {
        const Component& saved = components[i];
        const Component& read = again.components[i];
        FUZZ_CHECK(read.record.name == saved.record.name);
        FUZZ_CHECK(read.values == saved.values);
        unsigned char a[datafile::kRecordSize];
        unsigned char b[datafile::kRecordSize];
        datafile::EncodeRecord(saved.record, a);
        datafile::EncodeRecord(read.record, b);
        FUZZ_CHECK(std::memcmp(a, b, sizeof a) == 0);
    }
    const auto resaved =
        datafile::EncodeDataFile(again.components, report, datafile::DerivedFields::CopyUnchanged);
    FUZZ_CHECK(resaved == bytes);
}

}  // namespace plakon::fuzz
