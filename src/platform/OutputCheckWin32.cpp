#include <windows.h>

#include "platform/FileIdentity.h"

namespace plakon::detail {

// Reparse points (links) are followed; the file is opened for no access at all, so a device
// is not disturbed.
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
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
        id.key = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    }
    CloseHandle(h);
    return id;
}

// Names in a folder are compared without regard to letter case, as the file system does.
bool SameName(const std::filesystem::path& a, const std::filesystem::path& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

}  // namespace plakon::detail
