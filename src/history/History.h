#pragma once
// The change history kept beside a data file: one record per change the program makes, each
// chained to the one before it and carrying the hash of the data file after the change, so that
// a laboratory can show what the instrument read and who changed what, when and why.
//
// The companion file is the data file's name followed by ".history" ("工程A.TKD.history"): UTF-8
// JSON lines, one record per line, each line ending in LF, only ever appended to.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/Component.h"
#include "platform/Result.h"

namespace plakon::history {

// The largest companion file read, and the longest line: beyond them a file is refused, never
// read on.
inline constexpr size_t kMaxHistoryBytes = size_t(64) << 20;
inline constexpr size_t kMaxLineBytes = size_t(1) << 20;

enum class Operation {
    Download,            // "download": components read from the instrument
    OpenWithoutHistory,  // "open": a file opened without a history; its content as it was found
    Import,              // "import": components appended from another data file
    PointChanged,        // "point-changed"
    PointAdded,          // "point-added"
    PointDeleted,        // "point-deleted"
    RequirementChanged,  // "requirement-changed"
    Renamed,             // "renamed"
    SavedSelected,       // "saved-selected": the first records of a file saved from a selection
};

// The operation's name in the file, and its Chinese name for people.
std::string_view OperationKey(Operation op);
std::string_view OperationLabel(Operation op);
std::optional<Operation> OperationFromKey(std::string_view key);

// Download, open, import and saved-selected bring a whole component: its record carries the
// component's name, requirement and points as they came.
bool BringsComponent(Operation op);

// One change. Components and points are numbered from 1, as the window shows them, at the time
// of the change.
struct Record {
    std::string time;  // local time with its UTC offset, "2026-12-13T20:05:07+08:00"
    std::string user;  // the operating system's user
    Operation operation = Operation::PointChanged;
    int component = 0;  // the component's number; 0: none
    std::string name;   // the component's name (UTF-8) at the time of the change
    int point = 0;      // the point's number; 0: none

    // Point changed: old and new; added: new; deleted: old.
    std::optional<int16_t> oldValue, newValue;
    // Requirement changed.
    std::optional<Requirement> oldRequirement, newRequirement;
    // Renamed: the old name (the new one is `name`).
    std::optional<std::string> oldName;
    // A component brought in: its requirement and points.
    Requirement requirement;
    std::vector<int16_t> values;

    std::string reason;  // optional, the user's words
    // The first record of a download: the SHA-256 of the instrument's raw records.
    std::string rawHash;
    // The first record of a file saved under a new name: the hash of the last record of the
    // history of the file it was saved from.
    std::string origin;
    // The SHA-256 of the data file after the change (hexadecimal, lower case). The records of
    // one change that brings several components all carry the file after the whole change.
    std::string fileHash;
    // The hash of the record before this one (the SHA-256 of its line); empty for the first.
    std::string previous;
};

// A record as its time and the user stamp it: the present time and the present user.
Record Stamped(Operation op);

// The SHA-256 of bytes, 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

// The companion file of a data file.
std::filesystem::path HistoryPathFor(const std::filesystem::path& dataFile);

// A history as read from its file, and appended to through it.
class History {
  public:
    // The history at path. A missing file is an empty history (Exists() false): old files and
    // files from elsewhere have none. A file that is damaged, too large, not a regular file or
    // not readable is refused with a sentence that says so; nothing here ever throws.
    static Result<History> Read(const std::filesystem::path& path);
    // The same from the bytes of a file (Read after the file is read).
    static Result<History> Parse(std::string_view bytes);

    bool Exists() const { return exists_; }
    const std::vector<Record>& Records() const { return records_; }
    // The hash of each record's line, in order.
    const std::vector<std::string>& Hashes() const { return hashes_; }
    // The hash the next record is chained to: the last record's; empty when there is none.
    std::string LastHash() const { return hashes_.empty() ? std::string() : hashes_.back(); }
    // A last line cut short (a write cut off by a crash: the data file was then not replaced);
    // it is left out of Records() and cut away by the next Append.
    bool TornTail() const { return tornBytes_ > 0; }

    // Writes records at the end of the file at path, each chained to the one before (their
    // `previous` is set here), and flushes them to the disk before it returns, so the data
    // file may be replaced after it. The file must be as this history read it (or missing, for
    // an empty one); on any failure the history is unchanged in memory.
    Status Append(const std::filesystem::path& path, std::span<const Record> records);

    // The line a record is stored as (without its LF).
    static std::string Line(const Record& record);

  private:
    std::vector<Record> records_;
    std::vector<std::string> hashes_;
    size_t bytes_ = 0;       // the length of the complete lines
    size_t tornBytes_ = 0;   // the length of a last line without its LF
    bool exists_ = false;
};

// Whether a history and its data file agree.
struct Verdict {
    enum class State {
        NoHistory,          // no records: nothing to check
        Intact,             // every record chained, the last one's file hash is the file's
        RecordMismatch,     // a record edited, removed or put in (record: the first not chained)
        LastChangeUnsaved,  // the file is as it was before the last change (record: its first)
        ChangedOutside,     // the file matches no record: changed by another program (record:
                            // the last)
    };
    State state = State::NoHistory;
    size_t record = 0;    // 1-based number of the record that does not match
    std::string message;  // the sentence for the user; empty when intact
    bool Ok() const { return state == State::Intact || state == State::NoHistory; }
};
Verdict Verify(const History& history, std::string_view dataFileBytes);

// A component as the history makes it.
struct ReplayedComponent {
    std::string name;
    Requirement requirement;
    std::vector<int16_t> values;
    // The value each point had when it came (the instrument's reading for a download); nothing
    // for a point added since.
    std::vector<std::optional<int16_t>> original;
};
struct ReplayError {
    size_t record = 0;  // 1-based number of the record that cannot be applied
    std::string message;
};
// The components the records make, applied in order from the readings they bring. A record
// that does not fit what the records before it made (a point that is not there, an old value
// that is not the one there) stops it with that record's number.
Result<std::vector<ReplayedComponent>, ReplayError> Replay(const History& history);

// Whether the replayed components are the file's: nothing when they are; else the 1-based
// number of the first component that differs (in name, requirement or points), or the count
// + 1 when the numbers of components differ.
std::optional<size_t> FirstDifference(std::span<const ReplayedComponent> replayed,
                                      std::span<const Component> file);

}  // namespace plakon::history
