#include "platform/BinaryFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

// What every system shares; the calls into the system are in BinaryFilePosix.cpp and
// BinaryFileWin32.cpp.
namespace plakon {
namespace {

Error ErrnoError(const std::filesystem::path& path, int err) {
    return Error{path.string() + ": " + std::strerror(err)};
}

}  // namespace

std::filesystem::path FinalTarget(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    fs::path current = path;
    // As many links as the system itself follows before it gives up on a loop.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(current, ec))) {
            return current;
        }
        fs::path next = fs::read_symlink(current, ec);
        if (ec) {
            return current;
        }
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return current;
}

Status ReplaceFile(const std::filesystem::path& source, const std::filesystem::path& target) {
    auto in = BinaryFile::Open(source, BinaryFile::Mode::Read);
    if (!in) {
        return Error{in.ErrorMessage()};
    }
    std::vector<unsigned char> bytes;
    try {
        bytes.resize(static_cast<size_t>(std::max<int64_t>(in->Size(), 0)));
    } catch (const std::bad_alloc&) {
        return ErrnoError(source, ENOMEM);
    }
    if (!in->ReadExact(0, bytes.data(), bytes.size()) || in->Size() != int64_t(bytes.size())) {
        return ErrnoError(source, EIO);
    }
    return WriteWholeFile(target, bytes, true);
}

}  // namespace plakon
