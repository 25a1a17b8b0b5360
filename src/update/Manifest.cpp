#include "update/Manifest.h"

#include "platform/CodePage.h"
#include "platform/Utf8.h"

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

namespace {

// Splits an entry into its components; nullopt when any of them is not a plain name.
std::optional<std::vector<std::string>> SplitEntry(const std::string& entry) {
    if (entry.empty() || entry.front() == '/') {
        return std::nullopt;
    }
    if (entry.size() >= 2 && entry[1] == ':' &&
        ((entry[0] >= 'A' && entry[0] <= 'Z') || (entry[0] >= 'a' && entry[0] <= 'z'))) {
        return std::nullopt;
    }
    for (unsigned char c : entry) {
        if (c < 0x20 || c == 0x7f || c == '\\') {
            return std::nullopt;
        }
    }
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const auto slash = entry.find('/', start);
        std::string part =
            entry.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..") {
            return std::nullopt;
        }
        parts.push_back(std::move(part));
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return parts;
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

}  // namespace

EntryResolver::EntryResolver(std::filesystem::path dir) : dir_(std::move(dir)) {
    std::error_code ec;
    auto base = std::filesystem::weakly_canonical(dir_, ec);
    if (!ec) {
        base_ = std::move(base);
    }
}

std::optional<std::filesystem::path> EntryResolver::Resolve(const std::string& entry,
                                                            bool forDownload) const {
    auto parts = SplitEntry(entry);
    if (!parts || !base_) {
        return std::nullopt;
    }
    if (forDownload) {
        parts->back() = DropAddedExtension(parts->back());
        if (parts->back().empty() || parts->back() == "." || parts->back() == "..") {
            return std::nullopt;
        }
    }
    std::filesystem::path target = dir_;
    bool throughLink = false;
    bool missing = false;
    for (size_t i = 0; i < parts->size(); ++i) {
        const auto name = PathFromUtf8((*parts)[i]);
        if (!name) {
            return std::nullopt;
        }
        target /= *name;
        // A folder below the program directory may be a symbolic link to somewhere else. Below
        // a folder that does not exist yet there is nothing to look at.
        if (i + 1 < parts->size() && !missing && !throughLink) {
            std::error_code ec;
            const auto type = std::filesystem::symlink_status(target, ec).type();
            missing = type == std::filesystem::file_type::not_found;
            throughLink = type == std::filesystem::file_type::symlink;
        }
    }
    if (throughLink) {
        std::error_code ec;
        const auto resolvedParent = std::filesystem::weakly_canonical(target.parent_path(), ec);
        if (ec || !(resolvedParent == *base_ || IsBelow(*base_, resolvedParent))) {
            return std::nullopt;
        }
    }
    return target;
}

std::optional<std::filesystem::path> ResolveEntry(const std::filesystem::path& dir,
                                                  const std::string& entry, bool forDownload) {
    return EntryResolver(dir).Resolve(entry, forDownload);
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
