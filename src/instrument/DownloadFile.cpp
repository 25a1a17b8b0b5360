/*
 * Builds a download's data file under a ".part" name and moves it over the destination only after
 * it has been flushed and closed. Until then, the PartFile destructor removes it.
 * WriteDownloadedFile fills the file from File() between Create and Commit.
 */
#include "instrument/DownloadFile.h"

#include <system_error>

namespace plakon::instrument {

namespace fs = std::filesystem;

fs::path PartPath(const fs::path& destination) {
    fs::path part = FinalTarget(destination);
    // The suffix is appended to the whole name, so the extension stays before it.
    part += ".part";
    return part;
}

PartFile::PartFile(const fs::path& destination)
    : destination_(FinalTarget(destination)), part_(PartPath(destination)) {}

PartFile::~PartFile() {
    if (!committed_) {
        file_.Close();
        // Removal errors go into ec, so the destructor never throws.
        std::error_code ec;
        fs::remove(part_, ec);
    }
}

bool PartFile::Create() {
    auto opened = BinaryFile::Open(part_, BinaryFile::Mode::Create);
    if (!opened) {
        return false;
    }
    file_ = std::move(*opened);
    return true;
}

bool PartFile::Commit() {
    bool ok = file_.Sync();
    // Some systems report a failed write only when the file is closed.
    ok = file_.Close() && ok;
    std::error_code ec;
    if (ok) {
        fs::rename(part_, destination_, ec);
    }
    // After a failed rename committed_ stays false, and the destructor then removes the part file.
    committed_ = ok && !ec;
    return committed_;
}

bool WriteDownloadedFile(BinaryFile& file, const DecodedRecords& decoded,
                         const datafile::ReportBlock& report,
                         const std::function<void(int)>& progress) {
    const int count = static_cast<int>(decoded.components.size());
    if (!datafile::WriteHeader(file, count, report)) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        progress(i);
        unsigned char bytes[datafile::kRecordSize];
        datafile::EncodeRecord(decoded.components[size_t(i)].record, bytes);
        if (!file.WriteAt(datafile::RecordOffset(i), bytes, sizeof bytes)) {
            return false;
        }
    }
    const std::vector<unsigned char>& points = decoded.points;
    // An empty point area is skipped. Each earlier failed write returns at once, leaving the rest
    // unwritten.
    return points.empty() ||
           file.WriteAt(datafile::PointAreaOffset(count), points.data(), points.size());
}

}  // namespace plakon::instrument
