// The update manifest: its decoding from GBK, its parsing, where each entry would land below
// the program directory, and the entry's URL form. Entries come from a server, so the one
// thing that must never happen is a path that leaves the directory.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "update/Manifest.h"

using namespace plakon;
namespace fs = std::filesystem;

namespace {

// Only so many entries of one input are resolved: each costs a few file system calls.
constexpr size_t kMaxResolved = 32;

// A program directory with the traps an update must not fall into: links out of it from the
// directory itself and from a folder below it, next to a real folder and a file.
struct ProgramDir {
    fs::path dir;
    fs::path canonical;
    std::optional<update::EntryResolver> resolver;  // resolves below dir
    ProgramDir() {
        std::string name = (fs::temp_directory_path() / "plakon-fuzz-manifest-XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        dir = name;
        fs::create_directory(dir / "sub");
        fs::create_directory_symlink("/", dir / "root");
        fs::create_directory_symlink("..", dir / "up");
        fs::create_directory_symlink("../..", dir / "sub" / "back");
        fs::create_directory_symlink(".", dir / "self");
        std::FILE* f = std::fopen((dir / "Plakon").c_str(), "w");
        if (f != nullptr) {
            std::fclose(f);
        }
        canonical = fs::canonical(dir);
        resolver.emplace(dir);
    }
    ~ProgramDir() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// The parts of path after those of base; nullopt when path does not start with base.
std::optional<std::vector<fs::path>> PartsBelow(const fs::path& base, const fs::path& path) {
    auto p = path.begin();
    for (const fs::path& part : base) {
        if (p == path.end() || *p != part) {
            return std::nullopt;
        }
        ++p;
    }
    return std::vector<fs::path>(p, path.end());
}

// A resolved entry is the directory followed by plain names only, and the folder it lands in
// is, with every link followed, the directory or a folder below it.
void CheckResolved(const ProgramDir& program, const fs::path& target) {
    const auto parts = PartsBelow(program.dir, target);
    FUZZ_CHECK(parts.has_value());
    FUZZ_CHECK(!parts->empty());
    for (const fs::path& part : *parts) {
        FUZZ_CHECK(!part.empty() && part != "." && part != "..");
    }
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(target.parent_path(), ec);
    FUZZ_CHECK(!ec);
    FUZZ_CHECK(PartsBelow(program.canonical, folder).has_value());
}

bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;  // lower case is never written
}

// The URL form holds only unreserved characters, "/" and %XX, and decodes to the entry.
void CheckUrlPath(std::string_view entry) {
    const std::string url = update::EncodeUrlPath(entry);
    std::string decoded;
    for (size_t i = 0; i < url.size(); ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (Unreserved(c) || c == '/') {
            decoded += url[i];
            continue;
        }
        FUZZ_CHECK(c == '%' && i + 2 < url.size());
        const int high = HexValue(url[i + 1]);
        const int low = HexValue(url[i + 2]);
        FUZZ_CHECK(high >= 0 && low >= 0);
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    FUZZ_CHECK(decoded == entry);
}

void CheckEntries(const ProgramDir& program, const std::vector<std::string>& entries,
                  bool forDownload) {
    size_t resolved = 0;
    for (const std::string& entry : entries) {
        FUZZ_CHECK(entry.find("\r\n") == std::string::npos);
        CheckUrlPath(entry);
        if (resolved++ >= kMaxResolved) {
            continue;
        }
        const update::EntryCheck check = program.resolver->Check(entry, forDownload);
        // A refusal always says why, and an accepted entry has no fault.
        FUZZ_CHECK(check.path.has_value() == (check.fault == update::EntryFault::None));
        if (check.path) {
            CheckResolved(program, *check.path);
        }
    }
}

// A list the updater would take: every file to download has its checksum and lands inside the
// directory, and no two land on one name.
void CheckReleaseList(const ProgramDir& program, std::string_view text,
                      const update::Manifest& manifest) {
    if (manifest.downloadList.size() + manifest.deleteList.size() > kMaxResolved) {
        return;
    }
    const update::CheckedRelease release = update::CheckRelease(text, manifest, *program.resolver);
    if (release.problem) {
        FUZZ_CHECK(!update::DescribeReleaseProblem(*release.problem).empty());
        return;
    }
    std::vector<fs::path> targets;
    for (const std::string& entry : manifest.downloadList) {
        FUZZ_CHECK(release.hashes.count(entry) == 1);
        const auto target = program.resolver->Resolve(entry, true);
        FUZZ_CHECK(target.has_value());
        CheckResolved(program, *target);
        targets.push_back(*target);
    }
    std::sort(targets.begin(), targets.end());
    FUZZ_CHECK(std::adjacent_find(targets.begin(), targets.end()) == targets.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ProgramDir program;

    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const auto decoded = update::DecodeManifestBytes(raw);
    const std::string_view head = raw.substr(0, raw.find('\0'));
    if (decoded) {
        FUZZ_CHECK(fuzz::IsValidUtf8(*decoded));
        FUZZ_CHECK(decoded->find('\0') == std::string::npos);
    }
    bool ascii = true;
    for (char c : head) {
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    }
    if (ascii) {
        FUZZ_CHECK(decoded.has_value() && *decoded == head);
    }

    // Text that is not GBK never reaches the parser in the updater, but the parser must take
    // any text; so such bytes are parsed as they are.
    const std::string text = decoded ? *decoded : std::string(raw);
    const update::Manifest manifest = update::ParseManifest(text);
    if (text.find("\r\n") == std::string::npos) {
        FUZZ_CHECK(manifest.version.empty() && manifest.deleteList.empty() &&
                   manifest.downloadList.empty());
    }
    FUZZ_CHECK(manifest.version.find("\r\n") == std::string::npos);
    CheckEntries(program, manifest.deleteList, false);
    CheckEntries(program, manifest.downloadList, true);
    CheckReleaseList(program, text, manifest);
    CheckUrlPath(raw);
    return 0;
}
