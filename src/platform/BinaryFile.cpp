#include "platform/BinaryFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/BinaryFileSystem.h"
#include "platform/ErrorReason.h"
#include "platform/ProgramDirectory.h"
#include "platform/Utf8.h"

// What every system shares; the calls into the system are in BinaryFilePosix.cpp and
// BinaryFileWin32.cpp.
namespace plakon {
namespace {

Error ErrnoError(const std::filesystem::path& path, int err) {
    return Error{ErrorAt(path, err)};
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

namespace {

// The whole content of an open file; nothing when it cannot be read whole.
std::optional<std::vector<unsigned char>> ReadWhole(const BinaryFile& file) {
    std::vector<unsigned char> bytes;
    try {
        bytes.resize(static_cast<size_t>(std::max<int64_t>(file.Size(), 0)));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (!file.ReadExact(0, bytes.data(), bytes.size()) || file.Size() != int64_t(bytes.size())) {
        return std::nullopt;
    }
    return bytes;
}

bool Rewrite(BinaryFile& file, std::span<const unsigned char> bytes, bool durable) {
    return file.WriteAt(0, bytes.data(), bytes.size()) && file.SetSize(int64_t(bytes.size())) &&
           (!durable || file.Sync());
}

// The file is rewritten where it is, its old content copied to the backup folder first, so that
// a write that fails halfway leaves the old content, never a mixture of both.
Status RewriteInPlace(BinaryFile& file, const std::filesystem::path& path,
                      std::span<const unsigned char> bytes, const WholeFileWrite& how) {
    auto noCopy = [&](const std::string& why) {
        return Error{PathToUtf8(path) + "：无法保存原文件的副本（" + why + "），文件没有改动。"};
    };
    auto old = ReadWhole(file);
    if (!old) {
        return noCopy("无法读取原文件");
    }
    std::filesystem::path folder = how.backupDir;
    if (folder.empty()) {
        auto user = BackupDirectory();
        if (!user) {
            return noCopy(user.ErrorMessage());
        }
        folder = *user;
    }
    auto copy = CreateTempBeside(folder / path.filename(), ".backup-");
    if (!copy) {
        return noCopy(copy.ErrorMessage());
    }
    // The copy reaches the disk before the file is touched: it is all that is left of the old
    // content should the program or the machine stop halfway through the rewrite.
    if (!copy->file.WriteAt(0, old->data(), old->size()) || !copy->file.Sync() ||
        !copy->file.Close()) {
        const std::string why = LastFileError();
        RemoveFile(copy->path);
        return noCopy(why);
    }
    bool written = Rewrite(file, bytes, how.durable);
    std::string why = LastFileError();
    if (!file.Close() && written) {
        // Some systems report a failed write only when the file is closed.
        written = false;
        why = LastFileError();
    }
    if (written) {
        RemoveFile(copy->path);
        return {};
    }
    auto again = how.ownFile ? BinaryFile::OpenOwn(path, BinaryFile::Mode::ReadWrite)
                             : BinaryFile::Open(path, BinaryFile::Mode::ReadWrite);
    const bool restored = again && Rewrite(*again, *old, true) && again->Close();
    if (restored) {
        RemoveFile(copy->path);
        return Error{PathToUtf8(path) + "：" + why};
    }
    return Error{PathToUtf8(path) + "：" + why + "\n写入失败，原文件的副本保存在：" +
                 PathToUtf8(copy->path)};
}

}  // namespace

Status WriteWholeFile(const std::filesystem::path& target, std::span<const unsigned char> bytes,
                      const WholeFileWrite& how) {
    using Kind = detail::ReplaceOutcome::Kind;
    std::error_code ec;
    if (how.ownFile && std::filesystem::is_symlink(std::filesystem::symlink_status(target, ec))) {
        return Error{PathToUtf8(target) + "：它是一个符号链接，程序自己的文件不经由链接打开。"};
    }
    const std::filesystem::path file = how.ownFile ? target : FinalTarget(target);
    // The program's own file is its name only: another name of it (a hard link someone made)
    // is never written through.
    auto replaced = detail::ReplaceByRename(file, bytes, how.durable, !how.ownFile);
    if (replaced.kind == Kind::Replaced) {
        return {};
    }
    if (replaced.kind == Kind::Failed) {
        return replaced.error;
    }
    auto opened = how.ownFile ? BinaryFile::OpenOwn(file, BinaryFile::Mode::ReadWrite)
                              : BinaryFile::Open(file, BinaryFile::Mode::ReadWrite);
    if (!opened) {
        if (replaced.kind == Kind::KeepFile) {
            // Not this user's to write, but this user's folder to change: replaced as a file
            // of the saving user, as any save into that folder would.
            replaced = detail::ReplaceByRename(file, bytes, how.durable, false);
            if (replaced.kind == Kind::Replaced) {
                return {};
            }
            return replaced.kind == Kind::Failed ? replaced.error : opened.GetError();
        }
        return opened.GetError();
    }
    return RewriteInPlace(*opened, file, bytes, how);
}

Result<std::string> ReadInputFile(const std::filesystem::path& path, size_t limit) {
    auto file = BinaryFile::OpenInput(path);
    if (!file) {
        return file.GetError();
    }
    // Read piece by piece up to the limit, not by the size the file claims: a file that grows
    // while it is read is still cut at the limit.
    std::string text;
    char piece[1 << 16];
    const size_t most = limit == SIZE_MAX ? limit : limit + 1;
    while (text.size() < most) {
        const size_t n =
            file->ReadAt(int64_t(text.size()), piece, std::min(sizeof piece, most - text.size()));
        if (n == 0) {
            break;
        }
        text.append(piece, n);
    }
    return text;
}

Status ReplaceFile(const std::filesystem::path& source, const std::filesystem::path& target,
                   const std::filesystem::path& backupDir) {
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
    WholeFileWrite how;
    how.backupDir = backupDir;
    return WriteWholeFile(target, bytes, how);
}

}  // namespace plakon
