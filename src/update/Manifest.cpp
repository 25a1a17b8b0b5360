#include "update/Manifest.h"

#include "platform/CodePage.h"
#include "platform/Utf8.h"
#include "update/Launcher.h"

namespace plakon::update {

std::optional<std::string> DecodeManifestBytes(std::string_view bytes) {
    const auto nul = bytes.find('\0');
    if (nul != std::string_view::npos) {
        bytes = bytes.substr(0, nul);
    }
    return FromGbkStrict(bytes);
}

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kDeleteTag = "[DEL]";
constexpr std::string_view kAddTag = "[ADD]";

bool StartsWithNoCase(std::string_view text, std::string_view tag) {
    if (text.size() < tag.size()) {
        return false;
    }
    for (size_t i = 0; i < tag.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        if (c != tag[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

Manifest ParseManifest(std::string_view text) {
    Manifest m;
    const auto end = text.find(kLineEnd);
    if (end == std::string_view::npos) {
        // Without a complete first line there is no version, so nothing is ever offered.
        return m;
    }
    m.version = std::string(text.substr(0, end));
    std::string_view rest = text.substr(end + kLineEnd.size());
    while (!rest.empty()) {
        const auto next = rest.find(kLineEnd);
        std::string_view line = rest.substr(0, next);
        if (line.empty()) {
            break;  // an empty line ends the list
        }
        rest = next == std::string_view::npos ? std::string_view{}
                                              : rest.substr(next + kLineEnd.size());
        if (StartsWithNoCase(line, kDeleteTag)) {
            m.deleteList.emplace_back(line.substr(kDeleteTag.size()));
        } else if (StartsWithNoCase(line, kAddTag)) {
            m.downloadList.emplace_back(line.substr(kAddTag.size()));
        } else {
            m.downloadList.emplace_back(line);
        }
    }
    return m;
}

namespace {

constexpr std::string_view kHashTag = "SHA256 ";
constexpr size_t kHexDigits = 64;

// The part after the empty line that ends the list (empty when there is none).
std::string_view AfterList(std::string_view text, std::string_view* list = nullptr) {
    size_t end = text.find(kLineEnd);
    if (end == std::string_view::npos) {
        if (list) {
            *list = text;
        }
        return {};
    }
    // The first line is the version; the list starts after it and ends at an empty line.
    size_t pos = end + kLineEnd.size();
    while (pos < text.size()) {
        if (text.compare(pos, kLineEnd.size(), kLineEnd) == 0) {
            if (list) {
                *list = text.substr(0, pos);
            }
            return text.substr(pos + kLineEnd.size());
        }
        const size_t next = text.find(kLineEnd, pos);
        if (next == std::string_view::npos) {
            break;
        }
        pos = next + kLineEnd.size();
    }
    if (list) {
        *list = text;
    }
    return {};
}

template <typename Each>
void ForEachLine(std::string_view text, Each each) {
    while (!text.empty()) {
        const size_t next = text.find(kLineEnd);
        each(text.substr(0, next));
        text = next == std::string_view::npos ? std::string_view{}
                                              : text.substr(next + kLineEnd.size());
    }
}

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::optional<FileHashes> ParseFileHashes(std::string_view text) {
    FileHashes hashes;
    bool ok = true;
    ForEachLine(AfterList(text), [&](std::string_view line) {
        if (!ok || line.substr(0, kHashTag.size()) != kHashTag) {
            return;
        }
        line.remove_prefix(kHashTag.size());
        if (line.size() < kHexDigits + 2 || line[kHexDigits] != ' ') {
            ok = false;
            return;
        }
        std::string hex(line.substr(0, kHexDigits));
        for (char& c : hex) {
            if (!IsHex(c)) {
                ok = false;
                return;
            }
            if (c >= 'A' && c <= 'F') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        const auto [at, added] =
            hashes.emplace(std::string(line.substr(kHexDigits + 1)), std::move(hex));
        if (!added) {
            ok = false;
        }
    });
    if (!ok) {
        return std::nullopt;
    }
    return hashes;
}

std::string WithFileHashes(std::string_view text,
                           const std::vector<std::pair<std::string, std::string>>& hashes) {
    std::string_view list;
    const std::string_view rest = AfterList(text, &list);
    std::string out(list);
    if (!out.empty() && !out.ends_with(kLineEnd)) {
        out += kLineEnd;
    }
    out += kLineEnd;
    ForEachLine(rest, [&](std::string_view line) {
        if (line.substr(0, kHashTag.size()) != kHashTag && !line.empty()) {
            out += line;
            out += kLineEnd;
        }
    });
    for (const auto& [entry, hex] : hashes) {
        out += kHashTag;
        out += hex;
        out += ' ';
        out += entry;
        out += kLineEnd;
    }
    return out;
}

std::string DropAddedExtension(const std::string& fileName) {
    const auto firstDot = fileName.find('.');
    if (firstDot == std::string::npos || fileName.size() - firstDot <= 5) {
        return fileName;
    }
    const auto lastDot = fileName.rfind('.');
    if (fileName.size() - lastDot > 10) {
        return fileName;
    }
    return fileName.substr(0, lastDot);
}

std::string InstalledName(const std::string& entry) {
    const auto slash = entry.rfind('/');
    const size_t name = slash == std::string::npos ? 0 : slash + 1;
    return entry.substr(0, name) + DropAddedExtension(entry.substr(name));
}

namespace {

// Splits an entry into its components, or says why it is not a plain relative path.
EntryFault SplitEntry(const std::string& entry, std::vector<std::string>& parts) {
    if (entry.empty()) {
        return EntryFault::Empty;
    }
    if (entry.front() == '/') {
        return EntryFault::Absolute;
    }
    if (entry.size() >= 2 && entry[1] == ':' &&
        ((entry[0] >= 'A' && entry[0] <= 'Z') || (entry[0] >= 'a' && entry[0] <= 'z'))) {
        return EntryFault::DriveLetter;
    }
    for (unsigned char c : entry) {
        if (c < 0x20 || c == 0x7f || c == '\\') {
            return EntryFault::ForbiddenCharacter;
        }
    }
    size_t start = 0;
    while (true) {
        const auto slash = entry.find('/', start);
        std::string part =
            entry.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..") {
            return EntryFault::BadPart;
        }
        if (part.size() > kMaxNameBytes) {
            return EntryFault::PartTooLong;
        }
        parts.push_back(std::move(part));
        if (slash == std::string::npos) {
            return EntryFault::None;
        }
        start = slash + 1;
    }
}

bool IsBelow(const std::filesystem::path& base, const std::filesystem::path& p) {
    auto b = base.begin();
    auto q = p.begin();
    for (; b != base.end(); ++b, ++q) {
        if (b->empty() && std::next(b) == base.end()) {
            break;  // a trailing separator of the base
        }
        if (q == p.end() || *b != *q) {
            return false;
        }
    }
    return q != p.end();
}

EntryCheck Refused(EntryFault fault, std::error_code error = {}) {
    EntryCheck check;
    check.fault = fault;
    check.error = error;
    return check;
}

}  // namespace

EntryResolver::EntryResolver(std::filesystem::path dir) : dir_(std::move(dir)) {
    auto base = std::filesystem::weakly_canonical(dir_, baseError_);
    if (!baseError_) {
        base_ = std::move(base);
    }
}

std::optional<std::filesystem::path> EntryResolver::Resolve(const std::string& entry,
                                                            bool forDownload) const {
    return Check(entry, forDownload).path;
}

EntryCheck EntryResolver::Check(const std::string& entry, bool forDownload) const {
    std::vector<std::string> parts;
    if (const EntryFault fault = SplitEntry(entry, parts); fault != EntryFault::None) {
        return Refused(fault);
    }
    if (!base_) {
        return Refused(EntryFault::FolderUnavailable, baseError_);
    }
    if (forDownload) {
        parts.back() = DropAddedExtension(parts.back());
        if (parts.back().empty() || parts.back() == "." || parts.back() == "..") {
            return Refused(EntryFault::BadPart);
        }
    }
    std::filesystem::path target = dir_;
    bool throughLink = false;
    bool missing = false;
    for (size_t i = 0; i < parts.size(); ++i) {
        const auto name = PathFromUtf8(parts[i]);
        if (!name) {
            return Refused(EntryFault::NotAName);
        }
        target /= *name;
        // A folder below the program directory may be a symbolic link to somewhere else. Below
        // a folder that does not exist yet there is nothing to look at. A look that fails for
        // any other reason (a name too long, a loop of links, no access) tells nothing about
        // where the path leads, so the entry is refused.
        if (i + 1 < parts.size() && !missing && !throughLink) {
            std::error_code ec;
            const auto type = std::filesystem::symlink_status(target, ec).type();
            if (type == std::filesystem::file_type::none) {
                return Refused(EntryFault::FileSystemError, ec);
            }
            missing = type == std::filesystem::file_type::not_found;
            throughLink = type == std::filesystem::file_type::symlink;
        }
    }
    if (throughLink) {
        std::error_code ec;
        const auto resolvedParent = std::filesystem::weakly_canonical(target.parent_path(), ec);
        if (ec) {
            return Refused(EntryFault::FileSystemError, ec);
        }
        if (!(resolvedParent == *base_ || IsBelow(*base_, resolvedParent))) {
            return Refused(EntryFault::Outside);
        }
    }
    EntryCheck check;
    check.path = std::move(target);
    return check;
}

std::optional<std::filesystem::path> ResolveEntry(const std::filesystem::path& dir,
                                                  const std::string& entry, bool forDownload) {
    return EntryResolver(dir).Resolve(entry, forDownload);
}

namespace {

std::string FoldCase(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return folded;
}

}  // namespace

bool TakesProgramsPlace(const std::string& installedName) {
    const std::string name = FoldCase(installedName);
    for (const char* module : {kProgramModule, kUpdaterModule}) {
        const std::string program = FoldCase(module);
        if (name == program || name == program + ".exe") {
            return true;
        }
    }
    const std::string file = name.substr(name.rfind('/') + 1);
    return file.ends_with(".dll") || file.ends_with(".so") ||
           file.find(".so.") != std::string::npos;
}

namespace {

// The list and its signature, which sit beside the files on the server.
bool IsListItself(const std::string& entry) {
    const std::string folded = FoldCase(entry);
    return folded == "update.txt" || folded == "update.txt.sig";
}

ReleaseProblem Problem(ReleaseRule rule, std::string entry, std::string other = {}) {
    return ReleaseProblem{rule, std::move(entry), std::move(other), {}, false};
}

}  // namespace

std::optional<ReleaseProblem> CheckReleaseEntries(const Manifest& manifest,
                                                  const EntryResolver& resolver) {
    // Every entry must stay inside the folder; one that does not spoils the whole release.
    std::unordered_map<std::string, const std::string*> installed;
    for (const auto& entry : manifest.downloadList) {
        EntryCheck check = resolver.Check(entry, true);
        if (!check.path) {
            ReleaseProblem problem = Problem(ReleaseRule::BadPath, entry);
            problem.check = std::move(check);
            return problem;
        }
        if (IsListItself(entry)) {
            return Problem(ReleaseRule::ListItself, entry);
        }
        // Two files under one name would leave whichever came last, whatever the list meant.
        const auto [at, added] = installed.emplace(FoldCase(InstalledName(entry)), &entry);
        if (!added) {
            return Problem(ReleaseRule::SameName, entry, *at->second);
        }
    }
    for (const auto& entry : manifest.deleteList) {
        EntryCheck check = resolver.Check(entry, false);
        ReleaseProblem problem = Problem(ReleaseRule::BadPath, entry);
        problem.deleting = true;
        if (!check.path) {
            problem.check = std::move(check);
            return problem;
        }
        // Deletions come after the new files are in: this one would remove a file just installed.
        if (const auto at = installed.find(FoldCase(entry)); at != installed.end()) {
            problem.rule = ReleaseRule::DeletesInstalled;
            problem.other = *at->second;
            return problem;
        }
    }
    return std::nullopt;
}

CheckedRelease CheckRelease(std::string_view text, const Manifest& manifest,
                            const EntryResolver& resolver) {
    CheckedRelease result;
    result.problem = CheckReleaseEntries(manifest, resolver);
    if (result.problem) {
        return result;
    }
    auto hashes = ParseFileHashes(text);
    if (!hashes) {
        result.problem = Problem(ReleaseRule::BadChecksums, {});
        return result;
    }
    // Every file to download has its checksum, signed with the rest.
    for (const auto& entry : manifest.downloadList) {
        if (hashes->find(entry) == hashes->end()) {
            result.problem = Problem(ReleaseRule::NoChecksum, entry);
            return result;
        }
    }
    result.hashes = std::move(*hashes);
    return result;
}

std::string DescribeEntryFault(const EntryCheck& check) {
    switch (check.fault) {
        case EntryFault::None:
            return "可以使用";
        case EntryFault::Empty:
            return "路径为空";
        case EntryFault::Absolute:
            return "是绝对路径";
        case EntryFault::DriveLetter:
            return "带有盘符";
        case EntryFault::ForbiddenCharacter:
            return "含有反斜杠或控制字符";
        case EntryFault::BadPart:
            return "含有空的、“.”或“..”的一段";
        case EntryFault::PartTooLong:
            return "有一段名称超过 " + std::to_string(kMaxNameBytes) + " 字节";
        case EntryFault::NotAName:
            return "不能用作本系统的文件名";
        case EntryFault::Outside:
            return "经符号链接指向目录之外";
        case EntryFault::FolderUnavailable:
        case EntryFault::FileSystemError:
            break;
    }
    std::string what =
        check.fault == EntryFault::FolderUnavailable ? "目录本身无法访问" : "检查路径时出错";
    const auto e = std::errc(check.error.value());
    if (check.error.category() != std::generic_category() &&
        check.error.category() != std::system_category()) {
        return what;
    }
    if (e == std::errc::filename_too_long) {
        return what + "：名称或路径过长";
    }
    if (e == std::errc::too_many_symbolic_link_levels) {
        return what + "：符号链接层数过多";
    }
    if (e == std::errc::permission_denied || e == std::errc::operation_not_permitted) {
        return what + "：没有访问权限";
    }
    return what + "（错误码 " + std::to_string(check.error.value()) + "）";
}

std::string DescribeReleaseProblem(const ReleaseProblem& problem) {
    const std::string entry = std::string(problem.deleting ? "[DEL]" : "") + problem.entry;
    switch (problem.rule) {
        case ReleaseRule::BadChecksums:
            return "更新列表的校验值一节中有格式不对或重复的 SHA256 行";
        case ReleaseRule::NoChecksum:
            return "更新列表中的“" + entry + "”没有校验值";
        case ReleaseRule::BadPath:
            return "更新列表中的“" + entry + "”不能使用：" + DescribeEntryFault(problem.check);
        case ReleaseRule::ListItself:
            return "更新列表中的“" + entry + "”是更新列表或其签名本身，不能作为要下载的文件";
        case ReleaseRule::SameName:
            return "更新列表中的“" + problem.other + "”和“" + entry + "”都会安装为“" +
                   InstalledName(entry) + "”";
        case ReleaseRule::DeletesInstalled:
            return "更新列表中的“" + entry + "”会删除本次安装的“" + problem.other + "”";
    }
    return {};
}

std::string EncodeUrlPath(std::string_view entry) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : entry) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                          c == '/';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace plakon::update
