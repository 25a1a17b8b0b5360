#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "platform/BinaryFile.h"
#include "platform/BinaryFileSystem.h"
#include "platform/ErrorReason.h"

namespace plakon {
namespace {

HANDLE AsHandle(void* h) {
    return static_cast<HANDLE>(h);
}

// A C library error number for the failures a file operation meets, so that the user reads the
// same Chinese reason as on other systems; 0 for any other code.
int ErrnoOf(DWORD code) {
    switch (code) {
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD:
            return EACCES;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_NETPATH:
            return ENOENT;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EBUSY;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        case ERROR_CRC:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
        case ERROR_IO_DEVICE:
            return EIO;
        case ERROR_DEV_NOT_EXIST:
        case ERROR_NOT_READY:
            return ENODEV;
        default:
            return 0;
    }
}

// The reason for a failed call, in Chinese: the system's own sentence in Chinese where a code
// has no common reason, its number where the system has no Chinese sentence either.
std::string SystemMessage(DWORD code) {
    if (const int err = ErrnoOf(code); err != 0) {
        return ErrorReason(err);
    }
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED),
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    if (n > 0 && text) {
        const int len = WideCharToMultiByte(CP_UTF8, 0, text, int(n), nullptr, 0, nullptr, nullptr);
        out.resize(size_t(len));
        WideCharToMultiByte(CP_UTF8, 0, text, int(n), out.data(), len, nullptr, nullptr);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) {
            out.pop_back();
        }
    }
    LocalFree(text);
    return out.empty() ? "系统错误（代码 " + std::to_string(code) + "）" : out;
}

std::string PathText(const std::filesystem::path& path) {
    const std::u8string u8 = path.u8string();
    return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
}

Error SystemError(const std::filesystem::path& path, DWORD code) {
    return Error{PathText(path) + "：" + SystemMessage(code)};
}

// Files are shared as POSIX files are: others may read, write, rename and delete them while
// they are open, so an atomic rename over an open file works as it does there.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE OpenHandle(const std::filesystem::path& path, DWORD access, DWORD disposition) {
    return CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// Where a positioned ReadFile/WriteFile starts.
OVERLAPPED PositionAt(uint64_t pos) {
    OVERLAPPED at{};
    at.Offset = DWORD(pos);
    at.OffsetHigh = DWORD(pos >> 32);
    return at;
}

// One call moves at most a DWORD's worth; 1 GiB keeps well inside it.
DWORD ChunkOf(size_t left) {
    return DWORD(std::min<size_t>(left, 1u << 30));
}

bool WriteAllAt(HANDLE h, int64_t offset, const unsigned char* p, size_t n) {
    size_t done = 0;
    while (done < n) {
        OVERLAPPED at = PositionAt(uint64_t(offset) + done);
        DWORD written = 0;
        if (!WriteFile(h, p + done, ChunkOf(n - done), &written, &at) || written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

}  // namespace

BinaryFile::~BinaryFile() {
    Close();
}

BinaryFile::BinaryFile(BinaryFile&& other) noexcept : handle_(other.handle_) {
    other.handle_ = kNoHandle;
}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        other.handle_ = kNoHandle;
    }
    return *this;
}

namespace {

bool IsReparsePoint(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

Result<HANDLE> OpenWith(const std::filesystem::path& path, BinaryFile::Mode mode, bool own) {
    using Mode = BinaryFile::Mode;
    DWORD access = GENERIC_READ | GENERIC_WRITE;
    DWORD disposition = OPEN_EXISTING;
    switch (mode) {
        case Mode::Read:
            access = GENERIC_READ;
            break;
        case Mode::ReadWrite:
            break;
        case Mode::Create:
            disposition = CREATE_ALWAYS;
            break;
        case Mode::OpenOrCreate:
            disposition = OPEN_ALWAYS;
            break;
        case Mode::CreateNew:
            disposition = CREATE_NEW;
            break;
    }
    // A symbolic link or junction in the place of a file the program makes or owns is refused,
    // as on POSIX systems (creating one takes a privilege there, so the check before the
    // opening is enough).
    if ((own || disposition != OPEN_EXISTING) && IsReparsePoint(path)) {
        return Error{PathText(path) + "：它是一个符号链接，程序自己的文件不经由链接打开。"};
    }
    HANDLE h = OpenHandle(path, access, disposition);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // Windows refuses a folder as "access denied"; say what it is, as other systems do.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            return Error{ErrorAt(path, EISDIR)};
        }
        return SystemError(path, code);
    }
    if (own && GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return Error{PathText(path) + "：它不是一个普通文件。"};
    }
    return h;
}

}  // namespace

Result<BinaryFile> BinaryFile::Open(const std::filesystem::path& path, Mode mode) {
    auto h = OpenWith(path, mode, false);
    if (!h) {
        return h.GetError();
    }
    return BinaryFile(*h);
}

// Files carry no permission bits here; the folder's access control list governs a new file.
Result<BinaryFile> BinaryFile::OpenOwn(const std::filesystem::path& path, Mode mode) {
    auto h = OpenWith(path, mode, true);
    if (!h) {
        return h.GetError();
    }
    return BinaryFile(*h);
}

Result<BinaryFile> BinaryFile::OpenInput(const std::filesystem::path& path) {
    auto notRegular = [&] { return Error{kInputNotRegular + PathText(path)}; };
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return notRegular();
    }
    auto h = OpenWith(path, Mode::Read, false);
    if (!h) {
        return h.GetError();
    }
    // A pipe, a console or a device (NUL, COM1) is no file on a disk.
    if (GetFileType(*h) != FILE_TYPE_DISK) {
        CloseHandle(*h);
        return notRegular();
    }
    return BinaryFile(*h);
}

size_t BinaryFile::ReadAt(int64_t offset, void* buffer, size_t n) const {
    if (!IsOpen() || offset < 0) {
        return 0;
    }
    size_t done = 0;
    auto* p = static_cast<char*>(buffer);
    while (done < n) {
        OVERLAPPED at = PositionAt(uint64_t(offset) + done);
        DWORD got = 0;
        // Reading past the end fails with ERROR_HANDLE_EOF: a short read, as on POSIX.
        if (!::ReadFile(AsHandle(handle_), p + done, ChunkOf(n - done), &got, &at) || got == 0) {
            break;
        }
        done += got;
    }
    return done;
}

bool BinaryFile::WriteAt(int64_t offset, const void* data, size_t n) {
    if (!IsOpen() || offset < 0) {
        return false;
    }
    return WriteAllAt(AsHandle(handle_), offset, static_cast<const unsigned char*>(data), n);
}

int64_t BinaryFile::Size() const {
    LARGE_INTEGER size{};
    if (!IsOpen() || !GetFileSizeEx(AsHandle(handle_), &size)) {
        return 0;
    }
    return size.QuadPart;
}

bool BinaryFile::SetSize(int64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    return IsOpen() && size >= 0 &&
           SetFileInformationByHandle(AsHandle(handle_), FileEndOfFileInfo, &end, sizeof end);
}

bool BinaryFile::Sync() {
    return IsOpen() && FlushFileBuffers(AsHandle(handle_));
}

bool BinaryFile::SetPermissions(unsigned) {
    return IsOpen();  // access is governed by the folder's access control lists
}

std::optional<unsigned> BinaryFile::Permissions() const {
    return std::nullopt;
}

bool BinaryFile::Close() {
    if (!IsOpen()) {
        return true;
    }
    const bool ok = CloseHandle(AsHandle(handle_));
    handle_ = kNoHandle;
    return ok;
}

Result<TempFile> CreateTempBeside(const std::filesystem::path& target, std::string_view tag) {
    const std::filesystem::path dir =
        target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<int> pick(0, int(sizeof kLetters) - 2);
    DWORD code = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && code == ERROR_FILE_EXISTS; ++attempt) {
        std::string suffix(6, ' ');
        for (char& c : suffix) {
            c = kLetters[pick(random)];
        }
        // tag and the suffix are ASCII, so widening them byte by byte is exact.
        const std::filesystem::path name =
            dir / (L"." + target.filename().wstring() + std::wstring(tag.begin(), tag.end()) +
                   std::wstring(suffix.begin(), suffix.end()));
        HANDLE h = OpenHandle(name, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
        if (h != INVALID_HANDLE_VALUE) {
            return TempFile{BinaryFile(h), name};
        }
        code = GetLastError();
    }
    Error error = SystemError(target, code);
    SetLastError(code);  // for WriteWholeFile, which decides on it
    return error;
}

std::optional<unsigned> PermissionBits(const std::filesystem::path&) {
    return std::nullopt;
}

unsigned FileCreationMask() {
    return 022;
}

bool MoveReplacing(const std::filesystem::path& source, const std::filesystem::path& target) {
    return MoveFileExW(source.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

namespace {

// The text in the ANSI code page, when it comes back from there unchanged (no character
// missing or replaced by a look-alike).
std::optional<std::string> InAnsiCodePage(const std::wstring& wide) {
    if (wide.empty()) {
        return std::string();
    }
    const int size =
        WideCharToMultiByte(CP_ACP, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return std::nullopt;
    }
    std::string narrow(size_t(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), int(wide.size()), narrow.data(), size, nullptr,
                        nullptr);
    const int back = MultiByteToWideChar(CP_ACP, 0, narrow.data(), int(narrow.size()), nullptr, 0);
    std::wstring again(size_t(back > 0 ? back : 0), L'\0');
    if (back <= 0 ||
        MultiByteToWideChar(CP_ACP, 0, narrow.data(), int(narrow.size()), again.data(), back) !=
            back ||
        again != wide) {
        return std::nullopt;
    }
    return narrow;
}

}  // namespace

std::optional<std::string> NarrowPathForLibraries(const std::filesystem::path& path) {
    if (auto narrow = InAnsiCodePage(path.native())) {
        return narrow;
    }
    const DWORD size = GetShortPathNameW(path.c_str(), nullptr, 0);
    if (size == 0) {
        return std::nullopt;
    }
    std::wstring shortName(size, L'\0');
    const DWORD n = GetShortPathNameW(path.c_str(), shortName.data(), size);
    if (n == 0 || n >= size) {
        return std::nullopt;
    }
    shortName.resize(n);
    return InAnsiCodePage(shortName);
}

bool RemoveFile(const std::filesystem::path& path) {
    return DeleteFileW(path.c_str()) != 0;
}

bool SyncFolder(const std::filesystem::path&) {
    // NTFS journals its names itself, and renames here are made with MOVEFILE_WRITE_THROUGH.
    return true;
}

std::string LastFileError() {
    return SystemMessage(GetLastError());
}

namespace detail {

// Owner and access lists are not carried over: the new file gets those of its folder, as every
// file saved there does.
ReplaceOutcome ReplaceByRename(const std::filesystem::path& file,
                               std::span<const unsigned char> bytes, bool durable, bool keepFile) {
    using Kind = ReplaceOutcome::Kind;
    const DWORD attributes = GetFileAttributesW(file.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && keepFile) {
        // A file with other names (NTFS hard links) would keep the old content under them.
        HANDLE h = OpenHandle(file, 0, OPEN_EXISTING);
        if (h != INVALID_HANDLE_VALUE) {
            BY_HANDLE_FILE_INFORMATION info{};
            const bool linked = GetFileInformationByHandle(h, &info) && info.nNumberOfLinks > 1;
            CloseHandle(h);
            if (linked) {
                return {Kind::KeepFile, {}};
            }
        }
    }
    auto temp = CreateTempBeside(file, ".");
    if (!temp) {
        const DWORD code = GetLastError();
        if (exists && code == ERROR_ACCESS_DENIED) {
            return {Kind::FolderClosed, {}};
        }
        return {Kind::Failed, SystemError(file, code)};
    }
    bool ok = temp->file.WriteAt(0, bytes.data(), bytes.size()) && (!durable || temp->file.Sync());
    DWORD code = GetLastError();
    ok = temp->file.Close() && ok;
    if (ok && !MoveReplacing(temp->path, file)) {
        ok = false;
        code = GetLastError();
    }
    if (!ok) {
        RemoveFile(temp->path);
        return {Kind::Failed, SystemError(file, code)};
    }
    return {Kind::Replaced, {}};
}

}  // namespace detail

}  // namespace plakon
