#pragma once
#include <optional>
#include <string>
#include <vector>

#include "support/Bytes.h"

namespace plakon::test {

// An old-format ("KONC") record as the instrument's older software laid it out.
struct OldFixtureRecord {
    std::string name;  // GBK bytes
    int32_t design = 0;
    int32_t positive = 0;
    int32_t negative = 0;
    std::vector<int32_t> values;
};

// Builds a KONC file; bytes the reader never looks at are filled with garbage so a reader
// that strays into them shows.
inline ByteWriter MakeOldFile(const std::vector<OldFixtureRecord>& records, int32_t count = -1) {
    ByteWriter w;
    w.Text(0, "KONC").Fill(4, 13, 0xEE).I32(17, count < 0 ? int32_t(records.size()) : count);
    size_t pos = 21;
    for (const auto& r : records) {
        w.Fill(pos, 64, 0).Text(pos, r.name);
        w.I32(pos + 64, r.design).I32(pos + 68, r.positive).I32(pos + 72, r.negative);
        w.U8(pos + 76, 0xA5).I32(pos + 77, int32_t(r.values.size()));
        for (size_t j = 0; j < r.values.size(); ++j) {
            w.I32(pos + 81 + 4 * j, r.values[j]);
            w.I32(pos + 81 + 4 * (r.values.size() + j), 0x7F7F7F7F);
        }
        pos += 81 + 8 * r.values.size();
    }
    return w;
}

// A current-format record placed by hand.
struct FixtureRecord {
    std::string name;
    uint16_t count = 0;
    uint16_t design = 0;
    int32_t position = 0;
    int16_t positive = 0;
    int16_t negative = 0;
};

inline ByteWriter MakeCurrentFile(const std::vector<FixtureRecord>& records,
                                  const std::vector<int16_t>& pointArea,
                                  std::optional<int32_t> count = std::nullopt) {
    ByteWriter w;
    const int32_t n = count.value_or(int32_t(records.size()));
    w.Text(0, std::string("V3.0\0", 5)).I32(5, n).Resize(1024);
    for (size_t i = 0; i < records.size(); ++i) {
        size_t at = 1024 + 96 * i;
        w.Fill(at, 96, 0).Text(at, records[i].name);
        w.U16(at + 46, records[i].count).U16(at + 50, records[i].design);
        w.I32(at + 52, records[i].position)
            .I32(at + 56, records[i].position + 2 * records[i].count);
        w.I16(at + 60, records[i].positive).I16(at + 62, records[i].negative);
    }
    size_t area = 1024 + 96 * records.size();
    w.Resize(area);
    for (size_t j = 0; j < pointArea.size(); ++j)
        w.I16(area + 2 * j, pointArea[j]);
    return w;
}

}  // namespace plakon::test
