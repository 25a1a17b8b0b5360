#include "datafile/DataFileFormat.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>

#include "datafile/WorkingCopy.h"
#include "model/Statistics.h"
#include "platform/Bytes.h"
#include "platform/CodePage.h"

namespace plakon::datafile {

void EncodeRecord(const ComponentRecord& r, unsigned char* out) {
    std::memset(out, 0, kRecordSize);
    std::memcpy(out + rec::kName, r.name.data(), kNameFieldSize);
    out[rec::kName + kNameFieldSize - 1] = 0;
    StoreI16(out + rec::kAverage, r.average);
    StoreI16(out + rec::kMinimum, r.minimum);
    StoreI16(out + rec::kMaximum, r.maximum);
    StoreU16(out + rec::kPointCount, r.pointCount);
    StoreU16(out + rec::kReserved, r.reserved);
    StoreU16(out + rec::kDesign, r.design);
    StoreI32(out + rec::kPosition, r.position);
    StoreI32(out + rec::kEnd, r.end);
    StoreI16(out + rec::kPositive, r.positive);
    StoreI16(out + rec::kNegative, r.negative);
    StoreI16(out + rec::kLargestPositive, r.largestPositive);
    StoreI16(out + rec::kLargestNegative, r.largestNegative);
    StoreF32(out + rec::kPassRate, r.passRate);
    StoreF32(out + rec::kAboveRate, r.aboveRate);
    StoreF32(out + rec::kBelowRate, r.belowRate);
}

ComponentRecord DecodeRecord(const unsigned char* in) {
    ComponentRecord r;
    const char* field = reinterpret_cast<const char*>(in + rec::kName);
    const size_t length = strnlen(field, kNameFieldSize);
    if (length < kNameFieldSize) {
        std::memcpy(r.name.data(), field, length);
    } else {
        // A field without its NUL keeps what fits before it, and never half a character:
        // a lone lead byte would show as a stray sign and be written back with the name.
        const std::string kept = TruncateGbk({field, kNameFieldSize}, kNameFieldSize - 1);
        std::memcpy(r.name.data(), kept.data(), kept.size());
    }
    r.average = LoadI16(in + rec::kAverage);
    r.minimum = LoadI16(in + rec::kMinimum);
    r.maximum = LoadI16(in + rec::kMaximum);
    r.pointCount = LoadU16(in + rec::kPointCount);
    r.reserved = LoadU16(in + rec::kReserved);
    r.design = LoadU16(in + rec::kDesign);
    r.position = LoadI32(in + rec::kPosition);
    r.end = LoadI32(in + rec::kEnd);
    r.positive = LoadI16(in + rec::kPositive);
    r.negative = LoadI16(in + rec::kNegative);
    r.largestPositive = LoadI16(in + rec::kLargestPositive);
    r.largestNegative = LoadI16(in + rec::kLargestNegative);
    r.passRate = LoadF32(in + rec::kPassRate);
    r.aboveRate = LoadF32(in + rec::kAboveRate);
    r.belowRate = LoadF32(in + rec::kBelowRate);
    return r;
}

Marker ReadMarker(const BinaryFile& file) {
    char marker[4];
    if (!file.ReadExact(kMarkerOffset, marker, 4)) {
        return Marker::Unknown;
    }
    auto equals = [&](const auto* expected) {
        for (int i = 0; i < 4; ++i) {
            if (std::toupper(static_cast<unsigned char>(marker[i])) !=
                static_cast<unsigned char>(expected[i])) {
                return false;
            }
        }
        return true;
    };
    if (equals(kCurrentMarker)) {
        return Marker::Current;
    }
    if (equals("KONC")) {
        return Marker::Old;
    }
    return Marker::Unknown;
}

std::optional<int32_t> ReadComponentCount(const BinaryFile& file, Marker marker) {
    unsigned char bytes[4];
    int64_t offset = marker == Marker::Old ? kOldCountOffset : kCountOffset;
    if (!file.ReadExact(offset, bytes, 4)) {
        return std::nullopt;
    }
    return LoadI32(bytes);
}

std::optional<ComponentRecord> ReadRecord(const BinaryFile& file, int64_t index) {
    unsigned char bytes[kRecordSize];
    if (index < 0 || !file.ReadExact(RecordOffset(index), bytes, kRecordSize)) {
        return std::nullopt;
    }
    return DecodeRecord(bytes);
}

std::optional<std::vector<int16_t>> ReadValues(const BinaryFile& file, int64_t offset,
                                               size_t count) {
    std::vector<int16_t> values;
    if (count == 0) {
        return values;
    }
    // A position or count that points outside the file is caught before any allocation.
    if (offset < 0 || offset + int64_t(count) * 2 > file.Size()) {
        return std::nullopt;
    }
    std::vector<unsigned char> bytes(count * 2);
    if (!file.ReadExact(offset, bytes.data(), bytes.size())) {
        return std::nullopt;
    }
    values.resize(count);
    for (size_t j = 0; j < count; ++j) {
        values[j] = LoadI16(bytes.data() + 2 * j);
    }
    return values;
}

std::optional<Component> ReadComponentAt(const BinaryFile& file, int64_t index,
                                         int64_t valuesOffset) {
    auto record = ReadRecord(file, index);
    if (!record) {
        return std::nullopt;
    }
    auto values = ReadValues(file, valuesOffset, record->pointCount);
    if (!values) {
        return std::nullopt;
    }
    return Component{*record, std::move(*values)};
}

std::optional<Component> ReadComponent(const BinaryFile& file, int64_t index, int64_t count) {
    auto record = ReadRecord(file, index);
    if (!record || record->position < 0) {
        return std::nullopt;
    }
    auto values = ReadValues(file, PointAreaOffset(count) + record->position, record->pointCount);
    if (!values) {
        return std::nullopt;
    }
    return Component{*record, std::move(*values)};
}

std::vector<int64_t> WalkOldRecords(const BinaryFile& file, int32_t count) {
    std::vector<int64_t> positions;
    const int64_t size = file.Size();
    int64_t position = kOldFirstRecord;
    for (int32_t r = 0; r < count && position < size; ++r) {
        positions.push_back(position);
        unsigned char bytes[4];
        if (!file.ReadExact(position + int64_t(old::kPointCount), bytes, 4)) {
            break;
        }
        int32_t n = LoadI32(bytes);
        if (n < 0 || n > std::numeric_limits<uint16_t>::max()) {
            break;
        }
        position += int64_t(old::kValues) + 8 * int64_t(n);
    }
    return positions;
}

std::optional<OldRecord> ReadOldRecord(const BinaryFile& file, int64_t position) {
    unsigned char head[old::kValues];
    if (position < 0 || !file.ReadExact(position, head, sizeof head)) {
        return std::nullopt;
    }
    const int32_t n = LoadI32(head + old::kPointCount);
    // The current format counts points in 16 bits; a larger or negative count is damage.
    if (n < 0 || n > std::numeric_limits<uint16_t>::max()) {
        return std::nullopt;
    }
    const int64_t valuesOffset = position + int64_t(old::kValues);
    if (valuesOffset + 4 * int64_t(n) > file.Size()) {
        return std::nullopt;
    }
    OldRecord r;
    const char* name = reinterpret_cast<const char*>(head + old::kName);
    r.name.assign(name, strnlen(name, old::kNameSize));
    r.design = LoadI32(head + old::kDesign);
    r.positive = LoadI32(head + old::kPositive);
    r.negative = LoadI32(head + old::kNegative);
    if (n > 0) {
        std::vector<unsigned char> bytes(size_t(n) * 4);
        if (!file.ReadExact(valuesOffset, bytes.data(), bytes.size())) {
            return std::nullopt;
        }
        r.values.resize(size_t(n));
        for (int32_t j = 0; j < n; ++j) {
            r.values[size_t(j)] = LoadI32(bytes.data() + 4 * j);
        }
    }
    return r;
}

namespace {
uint16_t ClampU16(int32_t v) {
    return static_cast<uint16_t>(std::clamp<int32_t>(v, 0, std::numeric_limits<uint16_t>::max()));
}
}  // namespace

Component ConvertOldRecord(const OldRecord& o) {
    Component c;
    std::string name = TruncateGbk(o.name, kNameFieldSize - 1);
    std::memcpy(c.record.name.data(), name.data(), name.size());
    c.record.design = ClampU16(o.design);
    c.record.positive = ClampI16(o.positive);
    c.record.negative = ClampI16(o.negative);
    c.values.reserve(o.values.size());
    for (int32_t v : o.values) {
        c.values.push_back(ClampI16(v));
    }
    c.record.pointCount = static_cast<uint16_t>(c.values.size());
    c.record.end = 2 * int32_t(c.values.size());
    RefreshDerivedFields(c.record, c.values, true);
    return c;
}

bool WriteHeader(BinaryFile& file, int32_t count, const ReportBlock& report) {
    unsigned char head[9] = {};
    std::memcpy(head + kMarkerOffset, kCurrentMarker, kMarkerSize);
    StoreI32(head + kCountOffset, count);
    return file.WriteAt(kMarkerOffset, head, sizeof head) &&
           file.WriteAt(kReportOffset, report.data(), report.size());
}

bool WriteComponent(BinaryFile& file, int64_t index, int64_t count, const ComponentRecord& record,
                    std::span<const int16_t> values) {
    unsigned char bytes[kRecordSize];
    EncodeRecord(record, bytes);
    if (!file.WriteAt(RecordOffset(index), bytes, kRecordSize)) {
        return false;
    }
    if (values.empty()) {
        return true;
    }
    std::vector<unsigned char> data(values.size() * 2);
    for (size_t j = 0; j < values.size(); ++j) {
        StoreI16(data.data() + 2 * j, values[j]);
    }
    return file.WriteAt(PointAreaOffset(count) + record.position, data.data(), data.size());
}

std::optional<std::vector<int>> ParseComponentNumbers(std::string_view text) {
    std::vector<int> numbers;
    size_t at = 0;
    while (at <= text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        const char* first = text.data() + at;
        const char* last = text.data() + comma;
        int n = 0;
        auto [end, ec] = std::from_chars(first, last, n);
        if (first == last || ec != std::errc() || end != last || n < 1) {
            return std::nullopt;
        }
        numbers.push_back(n);
        at = comma + 1;
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

ComponentChoice::ComponentChoice(std::optional<std::string> list) : list_(std::move(list)) {
    if (list_) {
        numbers_ = ParseComponentNumbers(*list_);
    }
}

Result<std::vector<size_t>> ComponentChoice::Rows(size_t count) const {
    std::vector<size_t> rows;
    if (!list_) {
        rows.resize(count);
        for (size_t r = 0; r < count; ++r) {
            rows[r] = r;
        }
        return rows;
    }
    if (!numbers_ || (!numbers_->empty() && size_t(numbers_->back()) > count)) {
        return Error{ComponentNumbersError(*list_, count)};
    }
    for (int n : *numbers_) {
        rows.push_back(size_t(n) - 1);
    }
    return rows;
}

}  // namespace plakon::datafile
