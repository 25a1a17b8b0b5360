#pragma once
// The update manifest: line 1 is the newest version, then one entry per line ("[DEL]path",
// "[ADD]path" or a bare path to download) up to the first empty line; lines end in CR LF.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

// Where an entry lands below `dir`, or nullopt when the entry must be refused: empty, absolute,
// a backslash, a drive letter, a control character, an empty, "." or ".." component, or a place
// outside `dir` (also through a symbolic link below it). With `forDownload` the added-extension
// rule is applied to the file name first.
std::optional<std::filesystem::path> ResolveEntry(const std::filesystem::path& dir,
                                                  const std::string& entry, bool forDownload);

// The same for many entries below one folder: the folder is resolved once, and an entry costs
// one look at each of its folders that exists, so a whole manifest takes linear time.
class EntryResolver {
  public:
    explicit EntryResolver(std::filesystem::path dir);
    std::optional<std::filesystem::path> Resolve(const std::string& entry, bool forDownload) const;

  private:
    std::filesystem::path dir_;
    std::optional<std::filesystem::path> base_;  // dir_ with its links resolved
};

// The entry percent-encoded for a URL path ("/" kept, everything but unreserved characters
// escaped as UTF-8 bytes).
std::string EncodeUrlPath(std::string_view entry);

}  // namespace plakon::update
