#include <windows.h>

#include <optional>

#include "platform/OutputCheck.h"
#include "platform/Utf8.h"

namespace plakon {
namespace {

struct FileIdentity {
    bool regular = false;  // a file on a disk, not a folder, device or pipe
    bool identified = false;
    DWORD volume = 0;
    DWORD indexHigh = 0, indexLow = 0;
};

// The file a path names, reparse points (links) followed; nothing when there is none or it
// cannot be opened. Opened for no access at all, so a device is not disturbed.
std::optional<FileIdentity> FileOf(const std::filesystem::path& path) {
    if (path.empty()) {
        return std::nullopt;
    }
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    FileIdentity id;
    const bool disk = GetFileType(h) == FILE_TYPE_DISK;
    BY_HANDLE_FILE_INFORMATION info{};
    if (disk && GetFileInformationByHandle(h, &info)) {
        id.identified = true;
        id.regular = !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        id.volume = info.dwVolumeSerialNumber;
        id.indexHigh = info.nFileIndexHigh;
        id.indexLow = info.nFileIndexLow;
    }
    CloseHandle(h);
    return id;
}

}  // namespace

Status CheckOutput(const std::filesystem::path& output,
                   std::span<const std::filesystem::path> inputs) {
    const auto out = FileOf(output);
    if (!out) {
        return {};
    }
    if (out->identified) {
        for (const auto& input : inputs) {
            const auto in = FileOf(input);
            if (in && in->identified && in->volume == out->volume &&
                in->indexHigh == out->indexHigh && in->indexLow == out->indexLow) {
                return Error{kOutputIsInput + PathToUtf8(output)};
            }
        }
    }
    if (!out->regular) {
        return Error{kOutputNotRegular + PathToUtf8(output)};
    }
    return {};
}

}  // namespace plakon
