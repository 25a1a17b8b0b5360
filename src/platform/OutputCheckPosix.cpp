/*
 * Identifies files on POSIX systems by device and inode from stat, which follows symbolic links,
 * and compares file names byte for byte, letter case included.
 */
#include <sys/stat.h>

#include "platform/FileIdentity.h"

namespace plakon::detail {

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    FileIdentity id;
    id.regular = S_ISREG(st.st_mode);
    id.identified = true;
    id.key = {uint64_t(st.st_dev), uint64_t(st.st_ino), 0};
    return id;
}

bool SameName(const std::filesystem::path& a, const std::filesystem::path& b) {
    return a.native() == b.native();
}

}  // namespace plakon::detail
