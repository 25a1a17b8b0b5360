#pragma once
// The update manifest: line 1 is the newest version, then one entry per line ("[DEL]path",
// "[ADD]path" or a bare path to download) up to the first empty line; lines end in CR LF.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace plakon::update {

struct Manifest {
    std::string version;  // empty when the text has no complete first line
    std::vector<std::string> deleteList;
    std::vector<std::string> downloadList;
};

// The manifest's bytes (GBK) up to the first zero byte as UTF-8; nullopt when they are not
// valid GBK.
std::optional<std::string> DecodeManifestBytes(std::string_view bytes);

Manifest ParseManifest(std::string_view text);

// The publisher's checksums, after the empty line that ends the list: one line
// "SHA256 <64 hex digits> <entry>" per file to download (the entry as the list names it).
// Other lines there are passed over. Entry -> lower-case hex digits; nullopt when a SHA256
// line is malformed or names an entry twice.
using FileHashes = std::unordered_map<std::string, std::string>;
std::optional<FileHashes> ParseFileHashes(std::string_view text);

// `text` with its checksum section rewritten: everything up to the empty line that ends the
// list, that empty line, whatever else followed it except the old SHA256 lines, then one
// SHA256 line per (entry, hex) in the order given. Lines end in CR LF.
std::string WithFileHashes(std::string_view text,
                           const std::vector<std::pair<std::string, std::string>>& hashes);

// The file name an entry's file name is saved under: when the text from its first "." is longer
// than 5 characters, the last extension (at most 10 characters) was added for the server and is
// dropped ("Plakon.exe.bin" -> "Plakon.exe", "Template.docx" and "read.html" stay).
std::string DropAddedExtension(const std::string& fileName);

// The name an entry is installed under, relative to the program directory: the entry with the
// added-extension rule applied to its file name ("sub/Plakon.exe.bin" -> "sub/Plakon.exe").
std::string InstalledName(const std::string& entry);

// True when a file installed under `installedName` takes the place of the program or the
// updater (with or without ".exe") or of a shared library (".dll", ".so").
bool TakesProgramsPlace(const std::string& installedName);

// Why an entry cannot be placed below the folder. Every failure of the look at the file system
// is a refusal of its own, never taken for "nothing there".
enum class EntryFault {
    None,
    Empty,
    Absolute,
    DriveLetter,
    ForbiddenCharacter,  // a backslash or a control character
    BadPart,             // an empty, "." or ".." part (also after the added extension is dropped)
    PartTooLong,         // a part longer than kMaxNameBytes
    NotAName,            // not a file name on this system
    Outside,             // through a symbolic link, outside the folder
    FolderUnavailable,   // the folder itself cannot be resolved
    FileSystemError,     // looking at a part of the path failed; the error says how
};

// The longest file or folder name the file systems the program lives on take, in bytes.
inline constexpr size_t kMaxNameBytes = 255;

struct EntryCheck {
    std::optional<std::filesystem::path> path;  // where the entry lands; nothing when refused
    EntryFault fault = EntryFault::None;
    std::error_code error;  // with FileSystemError (and FolderUnavailable)
};

// Where an entry lands below `dir`, or nullopt when the entry must be refused: empty, absolute,
// a backslash, a drive letter, a control character, an empty, "." or ".." component, a
// component over kMaxNameBytes, a place outside `dir` (also through a symbolic link below it),
// or a path the file system cannot look at. With `forDownload` the added-extension rule is
// applied to the file name first.
std::optional<std::filesystem::path> ResolveEntry(const std::filesystem::path& dir,
                                                  const std::string& entry, bool forDownload);

// The same for many entries below one folder: the folder is resolved once, and an entry costs
// one look at each of its folders that exists, so a whole manifest takes linear time.
class EntryResolver {
  public:
    explicit EntryResolver(std::filesystem::path dir);
    std::optional<std::filesystem::path> Resolve(const std::string& entry, bool forDownload) const;
    // The same with the reason of a refusal.
    EntryCheck Check(const std::string& entry, bool forDownload) const;

  private:
    std::filesystem::path dir_;
    std::optional<std::filesystem::path> base_;  // dir_ with its links resolved
    std::error_code baseError_;
};

// What the updater checks in a signed release list before it stops anything, and what the
// publisher's tool checks before it signs: both take a list through CheckRelease, so a list the
// tool signs is one the updater installs.
enum class ReleaseRule {
    BadChecksums,     // a malformed SHA256 line, or one naming an entry twice
    NoChecksum,       // a file to download without its checksum
    BadPath,          // an entry that cannot be placed below the folder (see `check`)
    ListItself,       // a file to download that is the list or its signature on the server
    SameName,         // two files to download installed under one name
    DeletesInstalled  // a file to delete that the same release installs
};

struct ReleaseProblem {
    ReleaseRule rule;
    std::string entry;      // as the list names it, without its tag
    std::string other;      // SameName: the earlier entry; DeletesInstalled: the installing entry
    EntryCheck check;       // BadPath: why
    bool deleting = false;  // the entry is one of the delete list
};

// Checks the parsed list `manifest` of the decoded `text` against the folder of `resolver`
// (the program directory for the updater). Names are compared without regard to the case of
// ASCII letters, as the Windows file system does. CheckReleaseEntries looks at the entries
// alone; CheckRelease also at the checksums, and gives them by entry, or the first problem.
std::optional<ReleaseProblem> CheckReleaseEntries(const Manifest& manifest,
                                                  const EntryResolver& resolver);
struct CheckedRelease {
    FileHashes hashes;
    std::optional<ReleaseProblem> problem;
};
CheckedRelease CheckRelease(std::string_view text, const Manifest& manifest,
                            const EntryResolver& resolver);

// The problem in words for the publisher and the user: the entry and the rule it breaks.
std::string DescribeReleaseProblem(const ReleaseProblem& problem);
std::string DescribeEntryFault(const EntryCheck& check);

// The entry percent-encoded for a URL path ("/" kept, everything but unreserved characters
// escaped as UTF-8 bytes).
std::string EncodeUrlPath(std::string_view entry);

}  // namespace plakon::update
