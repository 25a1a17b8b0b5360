#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "datafile/DataFileFormat.h"
#include "model/Component.h"
#include "model/Statistics.h"
#include "platform/Result.h"

// Whole-file reads and writes of data files, and the in-place changes of the working copy.
// The main window keeps all open data in the working copy; these are the file operations
// behind it, free of any window.
namespace plakon::datafile {

// How many point values a whole-file read of a current file takes at most: twice what its
// point area holds. Records that share their points (no file the program writes has them) are
// each read whole, so without a bound a crafted file of a few hundred kilobytes could ask for
// gigabytes; reading stops at the component that would go beyond it.
inline int64_t ValueBudget(int64_t fileSize, int64_t pointAreaOffset) {
    return fileSize > pointAreaOffset ? fileSize - pointAreaOffset : 0;
}

// Builds the bytes of a whole file of the current format: header, report block, records with
// consecutive positions (written back into components), values.
std::vector<unsigned char> EncodeDataFile(std::vector<Component>& components,
                                          const ReportBlock& report, DerivedFields derived);

// The data-position index of a file written from these components: for each, the absolute
// offset of its values.
std::vector<int64_t> DataPositions(const std::vector<Component>& components);

// An empty working copy: the marker, N = 0 and the report block (714 bytes).
bool WriteEmptyDataFile(const std::filesystem::path& path, const ReportBlock& report);

// The in-place changes below rewrite a record with every derived field (average, extremes,
// largest deviations, rates) computed from its values as they are stored now, so that a
// record never carries statistics of points or a requirement it no longer has.

// Writes one point value in place and rewrites its component's record. Returns the record as
// stored now and the statistics of the stored values; nullopt when the file does not open or
// the component cannot be read.
struct ChangedPoint {
    ComponentRecord record;
    Statistics statistics;
};
std::optional<ChangedPoint> ChangeStoredPoint(const std::filesystem::path& path, int64_t index,
                                              int64_t valuesOffset, int pointIndex, int16_t value);

// Writes the requirement, and the name when one is given (UTF-8, which must fit the 39-byte
// field), into record index in place; its values are read at valuesOffset. False when the
// file does not open or the record or its values are not there.
bool StoreRequirement(const std::filesystem::path& path, int64_t index, int64_t valuesOffset,
                      std::optional<std::string_view> name, const Requirement& requirement);

// Writes a record and its values in place at the record's slot and the given value offset.
bool StoreComponentInPlace(const std::filesystem::path& path, int64_t index, int64_t valuesOffset,
                           const ComponentRecord& record, std::span<const int16_t> values);

}  // namespace plakon::datafile
