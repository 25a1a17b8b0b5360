#include "datafile/WorkingCopy.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

#include "platform/BinaryFile.h"
#include "platform/Bytes.h"
#include "platform/CodePage.h"
#include "platform/Utf8.h"

namespace plakon::datafile {
namespace {

// The current format parsed out of the file's bytes.
void ParseCurrent(const std::vector<unsigned char>& bytes, DataFileContents& data) {
    const auto size = static_cast<int64_t>(bytes.size());
    if (size < kCountOffset + 4) {
        return;
    }
    data.count = LoadI32(bytes.data() + kCountOffset);
    if (data.count <= 0) {
        return;
    }
    const int64_t area = PointAreaOffset(data.count);
    // The count is the file's word, not a fact: only the records really present are reserved
    // for (none at all in a file that ends before its first record).
    const int64_t present =
        size > kRecordsOffset ? (size - kRecordsOffset) / int64_t(kRecordSize) : 0;
    data.components.reserve(static_cast<size_t>(std::min<int64_t>(data.count, present)));
    int64_t budget = ValueBudget(size, area);
    for (int64_t i = 0; i < data.count; ++i) {
        const int64_t at = RecordOffset(i);
        if (at + int64_t(kRecordSize) > size) {
            break;
        }
        Component c;
        c.record = DecodeRecord(bytes.data() + at);
        const int64_t from = area + c.record.position;
        const int64_t n = c.record.pointCount;
        if (c.record.position < 0 || from + 2 * n > size || n > budget) {
            break;
        }
        budget -= n;
        c.values.resize(static_cast<size_t>(n));
        for (int64_t j = 0; j < n; ++j) {
            c.values[size_t(j)] = LoadI16(bytes.data() + from + 2 * j);
        }
        data.components.push_back(std::move(c));
    }
}

void ParseOld(const BinaryFile& file, DataFileContents& data) {
    data.count = ReadComponentCount(file, Marker::Old).value_or(0);
    for (int64_t position : WalkOldRecords(file, data.count)) {
        auto old = ReadOldRecord(file, position);
        if (!old) {
            break;
        }
        data.components.push_back(ConvertOldRecord(*old));
    }
}

bool WriteBytes(BinaryFile& file, const std::vector<unsigned char>& bytes) {
    return file.WriteAt(0, bytes.data(), bytes.size());
}

}  // namespace

namespace {
DataFileResult<DataFileContents> ReadUnguarded(const std::filesystem::path& path) {
    DataFileContents data;
    auto file = BinaryFile::OpenInput(path);
    if (!file) {
        // A FIFO, a device or a folder is named as such; any other failure is the program's
        // own sentence.
        return DataFileError{DataFileError::Kind::CannotOpen, RefusedAsNotRegular(file.GetError())
                                                                  ? file.ErrorMessage()
                                                                  : kReadErrorMessage};
    }
    data.marker = ReadMarker(*file);
    if (data.marker == Marker::Unknown) {
        return DataFileError{DataFileError::Kind::UnknownMarker, kFormatErrorMessage};
    }
    if (data.marker == Marker::Old) {
        ParseOld(*file, data);
        return data;
    }
    const int64_t size = file->Size();
    std::vector<unsigned char> bytes(static_cast<size_t>(size > 0 ? size : 0));
    bytes.resize(file->ReadAt(0, bytes.data(), bytes.size()));
    ParseCurrent(bytes, data);
    return data;
}
}  // namespace

DataFileResult<DataFileContents> ReadDataFile(const std::filesystem::path& path) {
    try {
        return ReadUnguarded(path);
    } catch (const std::bad_alloc&) {
        // A file larger than the memory there is to hold it is a file that cannot be read,
        // never a reason to end the program with the user's work in it.
        return DataFileError{DataFileError::Kind::CannotOpen, kReadErrorMessage};
    }
}

std::vector<unsigned char> EncodeDataFile(std::vector<Component>& components,
                                          const ReportBlock& report, DerivedFields derived) {
    const auto count = static_cast<int32_t>(components.size());
    size_t total = 0;
    for (const Component& c : components) {
        total += c.values.size();
    }
    const int64_t area = PointAreaOffset(count);
    std::vector<unsigned char> bytes(
        static_cast<size_t>(count == 0 ? kEmptyFileSize : area + 2 * int64_t(total)), 0);
    std::memcpy(bytes.data() + kMarkerOffset, kCurrentMarker, kMarkerSize);
    StoreI32(bytes.data() + kCountOffset, count);
    std::memcpy(bytes.data() + kReportOffset, report.data(), report.size());
    int32_t position = 0;
    for (size_t i = 0; i < components.size(); ++i) {
        Component& c = components[i];
        c.record.pointCount = static_cast<uint16_t>(c.values.size());
        c.record.position = position;
        c.record.end = position + 2 * static_cast<int32_t>(c.values.size());
        if (derived != DerivedFields::CopyUnchanged) {
            RefreshDerivedFields(c.record, c.values, derived == DerivedFields::RecomputeAll);
        }
        EncodeRecord(c.record, bytes.data() + RecordOffset(int64_t(i)));
        unsigned char* out = bytes.data() + area + position;
        for (size_t j = 0; j < c.values.size(); ++j) {
            StoreI16(out + 2 * j, c.values[j]);
        }
        position = c.record.end;
    }
    return bytes;
}

DataFileResult<void> WriteDataFile(const std::filesystem::path& path,
                                   std::vector<Component>& components, const ReportBlock& report,
                                   DerivedFields derived, const WriteOptions& options) {
    const DataFileError cannotWrite{DataFileError::Kind::CannotWrite,
                                    PathToUtf8(path) + ": 写入失败"};
    std::vector<unsigned char> bytes;
    try {
        bytes = EncodeDataFile(components, report, derived);
    } catch (const std::bad_alloc&) {
        return cannotWrite;
    }
    if (options.scratch.empty()) {
        // A user's file: through its links, with its owner and permissions, in a shared folder
        // too. The program's own working file (not durable) is written under its own name only.
        WholeFileWrite how;
        how.durable = options.durable;
        how.ownFile = !options.durable;
        if (auto written = WriteWholeFile(path, bytes, how); !written) {
            // The reason, and where a copy of the old content is kept when it could not be
            // put back.
            return DataFileError{DataFileError::Kind::CannotWrite, written.ErrorMessage()};
        }
        return {};
    }
    const std::filesystem::path& scratch = options.scratch;
    auto file = BinaryFile::OpenOwn(scratch, BinaryFile::Mode::Create);
    if (!file) {
        return cannotWrite;
    }
    bool ok = WriteBytes(*file, bytes);
    if (ok && options.durable) {
        ok = file->Sync();
    }
    file->Close();
    std::error_code ec;
    if (!ok) {
        std::filesystem::remove(scratch, ec);
        return cannotWrite;
    }
    std::filesystem::rename(scratch, path, ec);
    if (ec) {
        std::filesystem::remove(scratch, ec);
        return DataFileError{DataFileError::Kind::CannotReplace, PathToUtf8(path) + ": 写入失败"};
    }
    return {};
}

std::vector<int64_t> DataPositions(const std::vector<Component>& components) {
    std::vector<int64_t> positions;
    positions.reserve(components.size());
    const int64_t area = PointAreaOffset(static_cast<int64_t>(components.size()));
    for (const Component& c : components) {
        positions.push_back(area + c.record.position);
    }
    return positions;
}

bool WriteEmptyDataFile(const std::filesystem::path& path, const ReportBlock& report) {
    std::vector<Component> none;
    WriteOptions options;
    options.durable = false;
    return WriteDataFile(path, none, report, DerivedFields::CopyUnchanged, options).Ok();
}

namespace {
// Rewrites record index with every derived field computed from the values it is written
// with, so that the stored average and rates never lag behind the points or the requirement.
bool WriteFreshRecord(BinaryFile& file, int64_t index, ComponentRecord& record,
                      std::span<const int16_t> values) {
    RefreshDerivedFields(record, values, true);
    unsigned char bytes[kRecordSize];
    EncodeRecord(record, bytes);
    return file.WriteAt(RecordOffset(index), bytes, kRecordSize);
}
}  // namespace

std::optional<ChangedPoint> ChangeStoredPoint(const std::filesystem::path& path, int64_t index,
                                              int64_t valuesOffset, int pointIndex, int16_t value) {
    auto file = BinaryFile::OpenOwn(path, BinaryFile::Mode::ReadWrite);
    if (!file) {
        return std::nullopt;
    }
    auto record = ReadRecord(*file, index);
    if (!record || pointIndex < 0 || pointIndex >= record->pointCount) {
        return std::nullopt;
    }
    auto values = ReadValues(*file, valuesOffset, record->pointCount);
    if (!values) {
        return std::nullopt;
    }
    (*values)[size_t(pointIndex)] = value;
    unsigned char bytes[2];
    StoreI16(bytes, value);
    if (!file->WriteAt(valuesOffset + 2 * int64_t(pointIndex), bytes, 2) ||
        !WriteFreshRecord(*file, index, *record, *values)) {
        return std::nullopt;
    }
    ChangedPoint changed;
    changed.statistics = ComputeStatistics(*values, record->GetRequirement());
    changed.record = *record;
    return changed;
}

bool StoreRequirement(const std::filesystem::path& path, int64_t index, int64_t valuesOffset,
                      std::optional<std::string_view> name, const Requirement& requirement) {
    auto file = BinaryFile::OpenOwn(path, BinaryFile::Mode::ReadWrite);
    if (!file) {
        return false;
    }
    auto record = ReadRecord(*file, index);
    if (!record) {
        return false;
    }
    auto values = ReadValues(*file, valuesOffset, record->pointCount);
    if (!values) {
        return false;
    }
    if (name) {
        record->SetName(*name);
    }
    record->SetRequirement(requirement);
    return WriteFreshRecord(*file, index, *record, *values);
}

bool StoreComponentInPlace(const std::filesystem::path& path, int64_t index, int64_t valuesOffset,
                           const ComponentRecord& record, std::span<const int16_t> values) {
    auto file = BinaryFile::OpenOwn(path, BinaryFile::Mode::ReadWrite);
    if (!file) {
        return false;
    }
    std::vector<unsigned char> data(values.size() * 2);
    for (size_t j = 0; j < values.size(); ++j) {
        StoreI16(data.data() + 2 * j, values[j]);
    }
    if (!data.empty() && !file->WriteAt(valuesOffset, data.data(), data.size())) {
        return false;
    }
    ComponentRecord fresh = record;
    return WriteFreshRecord(*file, index, fresh, values);
}

}  // namespace plakon::datafile
