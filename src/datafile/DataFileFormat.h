#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/Component.h"
#include "platform/BinaryFile.h"
#include "platform/Result.h"

// The program's binary data file ("V3.0") and the older format it converts ("KONC").
namespace plakon::datafile {

// Current format.
inline constexpr int64_t kMarkerOffset = 0;  // "V3.0" and a NUL
inline constexpr size_t kMarkerSize = 5;
// The marker of the current format. Pile.ini starts with it too.
inline constexpr unsigned char kCurrentMarker[kMarkerSize] = {'V', '3', '.', '0', 0};
inline constexpr int64_t kCountOffset = 5;     // signed 32-bit component count
inline constexpr int64_t kReportOffset = 200;  // report parameter block
inline constexpr size_t kReportSize = 514;
inline constexpr int64_t kRecordsOffset = 1024;  // component records
inline constexpr size_t kRecordSize = 96;
inline constexpr int64_t kEmptyFileSize = kReportOffset + kReportSize;  // 714

// Offsets inside a 96-byte component record.
namespace rec {
inline constexpr size_t kName = 0;
inline constexpr size_t kAverage = 40;
inline constexpr size_t kMinimum = 42;
inline constexpr size_t kMaximum = 44;
inline constexpr size_t kPointCount = 46;
inline constexpr size_t kReserved = 48;
inline constexpr size_t kDesign = 50;
inline constexpr size_t kPosition = 52;
inline constexpr size_t kEnd = 56;
inline constexpr size_t kPositive = 60;
inline constexpr size_t kNegative = 62;
inline constexpr size_t kLargestPositive = 64;
inline constexpr size_t kLargestNegative = 66;
inline constexpr size_t kPassRate = 68;
inline constexpr size_t kAboveRate = 72;
inline constexpr size_t kBelowRate = 76;
}  // namespace rec

// Older format.
inline constexpr int64_t kOldCountOffset = 17;
inline constexpr int64_t kOldFirstRecord = 21;
namespace old {
inline constexpr size_t kName = 0;
inline constexpr size_t kNameSize = 64;
inline constexpr size_t kDesign = 64;
inline constexpr size_t kPositive = 68;
inline constexpr size_t kNegative = 72;
inline constexpr size_t kPointCount = 77;
inline constexpr size_t kValues = 81;  // n values, then n values that are not read
}  // namespace old

// The report parameter block carried by every data file, written byte for byte from memory.
using ReportBlock = std::array<unsigned char, kReportSize>;

enum class Marker { Current, Old, Unknown };

// Offset of the point data area of a file of N components.
inline int64_t PointAreaOffset(int64_t count) {
    return kRecordsOffset + int64_t(kRecordSize) * count;
}
inline int64_t RecordOffset(int64_t index) {
    return kRecordsOffset + int64_t(kRecordSize) * index;
}

void EncodeRecord(const ComponentRecord& record, unsigned char* out);
ComponentRecord DecodeRecord(const unsigned char* in);

// The first four bytes compared, ignoring letter case, with "V3.0" and "KONC".
Marker ReadMarker(const BinaryFile& file);
// The count at offset 5 (current) or 17 (old); nullopt when the file is too short.
std::optional<int32_t> ReadComponentCount(const BinaryFile& file, Marker marker);

// The record at 1024 + 96 * index; nullopt when it is not all in the file.
std::optional<ComponentRecord> ReadRecord(const BinaryFile& file, int64_t index);
// Record index and its values, found through the record's position in a file of count
// components. nullopt when the record or its values cannot be read whole.
std::optional<Component> ReadComponent(const BinaryFile& file, int64_t index, int64_t count);
// The same with the absolute offset of the values taken from a data-position index.
std::optional<Component> ReadComponentAt(const BinaryFile& file, int64_t index,
                                         int64_t valuesOffset);
// The values alone.
std::optional<std::vector<int16_t>> ReadValues(const BinaryFile& file, int64_t offset,
                                               size_t count);

// One record of the older format.
struct OldRecord {
    std::string name;  // GBK bytes up to the NUL
    int32_t design = 0;
    int32_t positive = 0;
    int32_t negative = 0;
    std::vector<int32_t> values;
};
// The positions of the old records, walked from offset 21 by 81 + 8n bytes. The walk ends
// at the file's end or at a record whose point count is impossible, so a count larger than
// the file never makes it run on.
std::vector<int64_t> WalkOldRecords(const BinaryFile& file, int32_t count);
// nullopt when the record's head or its n values cannot be read whole.
std::optional<OldRecord> ReadOldRecord(const BinaryFile& file, int64_t position);
// The current form of an old record: the name shortened to 39 bytes at a character boundary,
// values outside a 16-bit field clamped to it (a thickness never wraps to a wrong number),
// derived fields computed.
Component ConvertOldRecord(const OldRecord& old);

bool WriteHeader(BinaryFile& file, int32_t count, const ReportBlock& report);
// The record at 1024 + 96 * index and its values at its position in the point area.
bool WriteComponent(BinaryFile& file, int64_t index, int64_t count, const ComponentRecord& record,
                    std::span<const int16_t> values);

// How a whole-file write treats the derived fields of the records it is given.
enum class DerivedFields {
    RecomputeAll,          // average, extremes, rates and largest deviations from the points
    RecomputeKeepLargest,  // as above, but the largest deviations are copied
    CopyUnchanged,         // records written as given (positions excepted)
};

// A choice of components as a user writes it on a command line: 1-based numbers separated by
// commas ("1,3,4"). The numbers each once, ascending (the order of the list); nullopt for
// anything else.
std::optional<std::vector<int>> ParseComponentNumbers(std::string_view text);
// "构件序号不对：LIST（共 N 个构件）": a choice naming a component the file does not hold.
inline std::string ComponentNumbersError(std::string_view list, size_t count) {
    return "构件序号不对：" + std::string(list) + "（共 " + std::to_string(count) + " 个构件）";
}

// The components a command's --components LIST chooses, for every command that takes it.
class ComponentChoice {
  public:
    // nullopt: the option was not given, and every component is chosen.
    explicit ComponentChoice(std::optional<std::string> list);
    // A list was given that is not one of numbers: the command's usage is wrong.
    bool Malformed() const { return list_ && !numbers_; }
    // The chosen rows of a file of `count` components, 0-based and ascending. A malformed
    // list, or a number the file does not hold: ComponentNumbersError.
    Result<std::vector<size_t>> Rows(size_t count) const;

  private:
    std::optional<std::string> list_;
    std::optional<std::vector<int>> numbers_;
};

// The messages the program shows for a file it cannot take.
inline constexpr const char* kReadErrorMessage = "文件读取错误！";
inline constexpr const char* kFormatErrorMessage = "文件数据格式不对！";

// Everything of a data file of either format, as opening it would take it: components of an
// old file converted. Stops at the first component that cannot be read whole.
struct DataFileContents {
    Marker marker = Marker::Unknown;
    int32_t count = 0;  // the count in the header
    std::vector<Component> components;
    // Every component the header counts could be read: nothing of the file is left behind.
    bool Complete() const { return count == static_cast<int32_t>(components.size()); }
};

// Why a data file could not be read or written, with the sentence the program shows for it.
struct DataFileError {
    enum class Kind {
        CannotOpen,     // the file does not open for reading (or is too large to hold)
        UnknownMarker,  // neither "V3.0" nor "KONC"
        CannotWrite,    // the new file could not be written whole
        CannotReplace,  // it was written, but could not be put in the old one's place
    };
    Kind kind = Kind::CannotOpen;
    std::string message;
};
template <typename T>
using DataFileResult = Result<T, DataFileError>;

// The one way data files are read, by the window and by plakon-cli alike: the file is read
// into memory once (a large file costs one read, not two per component). Errors carry
// kReadErrorMessage (cannot open; for a FIFO, device or folder, the refusal naming it, never a
// wait for a writer) or kFormatErrorMessage (unknown marker).
DataFileResult<DataFileContents> ReadDataFile(const std::filesystem::path& path);

// How WriteDataFile puts the new file in place.
struct WriteOptions {
    // The file the bytes are written to first, a file of the program's own (never reached
    // through a link); it is renamed over the target when complete. Empty: a temporary file
    // beside the target's final file (WriteWholeFile).
    std::filesystem::path scratch;
    // Flush to the disk before the rename (a user's file). Not durable: a working file of the
    // program's own, which need not be flushed and is written under its own name only (a
    // symbolic link in its place is refused, never followed).
    bool durable = true;
};

// The one way data files are written: a whole file of the current format (header, report
// block, records with consecutive positions written back into components, values), so that
// path is either its old content or the complete new one.
DataFileResult<void> WriteDataFile(const std::filesystem::path& path,
                                   std::vector<Component>& components, const ReportBlock& report,
                                   DerivedFields derived, const WriteOptions& options = {});

}  // namespace plakon::datafile
