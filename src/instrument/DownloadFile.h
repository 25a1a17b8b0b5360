#pragma once
// The data file a download writes: built beside its destination ("<name>.part") and renamed
// into place only when complete, so a failed download never leaves a file that looks like good
// data, nor destroys a file the user chose to overwrite.
#include <filesystem>
#include <functional>

#include "datafile/DataFileFormat.h"
#include "instrument/DownloadDecoding.h"
#include "platform/BinaryFile.h"

namespace plakon::instrument {

// Where a download to destination is built before it is renamed into place.
std::filesystem::path PartPath(const std::filesystem::path& destination);

// The destination under construction: removed again unless committed.
class PartFile {
  public:
    // A destination reached through a symbolic link is the link's file: the link stays.
    explicit PartFile(const std::filesystem::path& destination);
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Creates the unfinished file, empty; false when it cannot be created.
    bool Create();
    BinaryFile& File() { return file_; }
    // Flushes and closes the file and renames it over the destination; false when any of it
    // failed (the unfinished file is then removed).
    bool Commit();

  private:
    std::filesystem::path destination_;
    std::filesystem::path part_;
    BinaryFile file_;
    bool committed_ = false;
};

// The whole data file of a download, written once: header with the report block, every
// record, the point area. progress(i) is called before record i is written. false on a
// write failure.
bool WriteDownloadedFile(BinaryFile& file, const DecodedRecords& decoded,
                         const datafile::ReportBlock& report,
                         const std::function<void(int)>& progress);

}  // namespace plakon::instrument
