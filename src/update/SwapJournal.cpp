#include "update/SwapJournal.h"

#include <cctype>
#include <optional>
#include <set>
#include <span>
#include <sstream>

#include "platform/BinaryFile.h"
#include "platform/FileLock.h"
#include "platform/Utf8.h"

namespace plakon::update {

namespace fs = std::filesystem;

bool IsDownloadLeftover(std::string_view name) {
    const size_t tag = name.rfind(kPartTag);
    if (name.empty() || name[0] != '.' || tag == std::string_view::npos || tag < 2 ||
        name.size() - tag - kPartTag.size() != 6) {
        return false;
    }
    for (char c : name.substr(tag + kPartTag.size())) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

namespace {

constexpr std::string_view kHeader = "plakon-swap 1";

bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

void Step(const SwapStep& step) {
    if (step) {
        step();
    }
}

// The name below dir as written in the journal: relative, "/" between its parts; empty when it
// cannot be written on one line.
std::string Relative(const fs::path& dir, const fs::path& p) {
    std::string text;
    try {
        const std::u8string u8 = p.lexically_relative(dir).generic_u8string();
        text.assign(u8.begin(), u8.end());
    } catch (const std::exception&) {
        return {};
    }
    if (text.empty() || text.find_first_of("\t\r\n") != std::string::npos) {
        return {};
    }
    return text;
}

// A name the journal gives, back below dir; nothing when it would lead out of dir.
std::optional<fs::path> Below(const fs::path& dir, std::string_view text) {
    const auto rel = PathFromUtf8(text);
    if (!rel || rel->empty() || rel->has_root_name() || rel->has_root_directory()) {
        return std::nullopt;
    }
    for (const auto& part : *rel) {
        if (part.empty() || part == "." || part == "..") {
            return std::nullopt;
        }
    }
    return dir / *rel;
}

// The new and the kept-aside names lie beside their target under our own pattern; a journal
// naming anything else was not written by an update, and none of it is touched.
bool IsOursBeside(const fs::path& target, const fs::path& p) {
    return p.parent_path() == target.parent_path() && IsDownloadLeftover(PathToUtf8(p.filename()));
}

std::vector<std::string_view> SplitTabs(std::string_view s) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t tab; (tab = s.find('\t', start)) != std::string_view::npos; start = tab + 1) {
        parts.push_back(s.substr(start, tab - start));
    }
    parts.push_back(s.substr(start));
    return parts;
}

bool WriteJournal(const fs::path& dir, const SwapJournal& journal) {
    std::string text(kHeader);
    text += journal.rollingBack ? "\nphase back\n" : "\nphase forward\n";
    for (const auto& f : journal.files) {
        const std::string target = Relative(dir, f.target);
        const std::string temp = Relative(dir, f.temp);
        const std::string backup = f.backup.empty() ? std::string() : Relative(dir, f.backup);
        if (target.empty() || temp.empty() || (backup.empty() != f.backup.empty())) {
            return false;
        }
        text += "file\t" + target + "\t" + temp + "\t" + backup + "\n";
    }
    for (const auto& d : journal.deletions) {
        const std::string rel = Relative(dir, d);
        if (rel.empty()) {
            return false;
        }
        text += "delete\t" + rel + "\n";
    }
    std::istringstream record(journal.record);
    for (std::string line; std::getline(record, line);) {
        text += "record\t" + line + "\n";
    }
    text += "end\n";  // a journal without it was not written whole
    WholeFileWrite how;
    how.ownFile = true;
    return WriteWholeFile(
               dir / kJournalName,
               std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()), how)
               .Ok() &&
           SyncFolder(dir);
}

// A journal lists a release's files: far below this.
constexpr int64_t kMaxJournalBytes = int64_t{1} << 20;

std::optional<SwapJournal> ReadJournal(const fs::path& dir) {
    // Only a regular file of our own is read: a pipe in its place would stall every start.
    auto file = BinaryFile::OpenOwn(dir / kJournalName, BinaryFile::Mode::Read);
    if (!file) {
        return std::nullopt;
    }
    const int64_t size = file->Size();
    if (size < 0 || size > kMaxJournalBytes) {
        return std::nullopt;
    }
    std::string bytes(static_cast<size_t>(size), '\0');
    if (!file->ReadExact(0, bytes.data(), bytes.size())) {
        return std::nullopt;
    }
    std::istringstream in(bytes);
    std::string line;
    if (!std::getline(in, line) || line != kHeader || !std::getline(in, line)) {
        return std::nullopt;
    }
    SwapJournal journal;
    if (line == "phase back") {
        journal.rollingBack = true;
    } else if (line != "phase forward") {
        return std::nullopt;
    }
    while (std::getline(in, line)) {
        if (line == "end") {
            return journal;
        }
        const auto parts = SplitTabs(line);
        if (parts[0] == "file" && parts.size() == 4) {
            SwapJournal::File f;
            const auto target = Below(dir, parts[1]);
            const auto temp = Below(dir, parts[2]);
            const auto backup =
                parts[3].empty() ? std::optional<fs::path>(fs::path()) : Below(dir, parts[3]);
            if (!target || !temp || !backup || !IsOursBeside(*target, *temp) ||
                (!backup->empty() && !IsOursBeside(*target, *backup))) {
                return std::nullopt;
            }
            journal.files.push_back({*target, *temp, *backup});
        } else if (parts[0] == "delete" && parts.size() == 2) {
            const auto path = Below(dir, parts[1]);
            if (!path) {
                return std::nullopt;
            }
            journal.deletions.push_back(*path);
        } else if (parts[0] == "record" && parts.size() == 2) {
            journal.record += std::string(parts[1]) + "\n";
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// A second name for the old content: a hard link where the file system has them, else a copy
// flushed to the disk.
bool KeepAside(const fs::path& target, const fs::path& backup) {
    std::error_code ec;
    fs::create_hard_link(target, backup, ec);
    if (!ec) {
        return true;
    }
    fs::copy_file(target, backup, ec);
    if (ec) {
        RemoveFile(backup);
        return false;
    }
    auto copy = BinaryFile::Open(backup, BinaryFile::Mode::ReadWrite);
    if (!copy || !copy->Sync()) {
        RemoveFile(backup);
        return false;
    }
    return true;
}

// Gives a file a name of our own beside it, freeing its name. A running program or a library
// loaded by one (the updater's own, or the program's being recovered at its start) may be
// renamed on Windows, though neither replaced nor removed; the name it gets is a leftover that
// the next update removes once nothing runs from it.
bool MoveAside(const fs::path& p) {
    std::error_code ec;
    if (fs::symlink_status(p, ec).type() != fs::file_type::regular) {
        return false;
    }
    auto reserved = CreateTempBeside(p, kPartTag);
    if (!reserved) {
        return false;
    }
    reserved->file.Close();
    RemoveFile(reserved->path);
    return MoveReplacing(p, reserved->path);
}

void SyncFolders(const fs::path& dir, const SwapJournal& journal) {
    std::set<fs::path> folders{dir};
    for (const auto& f : journal.files) {
        folders.insert(f.target.parent_path());
    }
    for (const auto& folder : folders) {
        SyncFolder(folder);
    }
}

bool RemoveJournal(const fs::path& dir, const SwapStep& step) {
    Step(step);
    const bool ok = RemoveFile(dir / kJournalName) || !Exists(dir / kJournalName);
    SyncFolder(dir);
    return ok;
}

}  // namespace

bool BeginSwap(const fs::path& dir, const SwapJournal& journal, const SwapStep& step) {
    Step(step);
    return WriteJournal(dir, journal);
}

bool CompleteSwap(const fs::path& dir, SwapJournal& journal, const SwapStep& step) {
    if (journal.rollingBack) {
        return false;
    }
    for (const auto& f : journal.files) {
        // Renamed is renamed: a new file no longer under its own name is in place.
        if (!Exists(f.temp)) {
            continue;
        }
        if (!f.backup.empty() && !Exists(f.backup) && Exists(f.target)) {
            Step(step);
            if (!KeepAside(f.target, f.backup)) {
                return false;
            }
            SyncFolder(f.target.parent_path());
        }
        Step(step);
        if (!MoveReplacing(f.temp, f.target)) {
            // In use, as a running program or a loaded library: with its old content kept under
            // the second name, it goes aside and the new file takes its name. Between the two
            // renames the name is empty, which the journal finishes or undoes like any other
            // step.
            if (f.backup.empty() || !Exists(f.backup) || !MoveAside(f.target)) {
                return false;
            }
            Step(step);
            if (!MoveReplacing(f.temp, f.target)) {
                return false;
            }
        }
    }
    SyncFolders(dir, journal);
    // The release is in place; what follows only tidies up.
    const fs::path record = dir / kInstalledRecordName;
    Step(step);
    if (journal.record.empty()) {
        RemoveFile(record);
    } else {
        WholeFileWrite how;
        how.ownFile = true;
        // A record that is not written only makes the next check go by the version the
        // program gives for itself: the release is in place either way.
        (void)WriteWholeFile(
            record,
            std::span(reinterpret_cast<const unsigned char*>(journal.record.data()),
                      journal.record.size()),
            how);
    }
    for (const auto& d : journal.deletions) {
        if (Exists(d)) {
            Step(step);
            // One in use is moved aside, which frees its name as a deletion does; a file that
            // cannot even be renamed (held open by another program) is passed over.
            if (!RemoveFile(d)) {
                MoveAside(d);
            }
        }
    }
    for (const auto& f : journal.files) {
        if (!f.backup.empty() && Exists(f.backup)) {
            Step(step);
            RemoveFile(f.backup);  // one still open stays, and the next update removes it
        }
    }
    SyncFolders(dir, journal);
    return RemoveJournal(dir, step);
}

bool RollBackSwap(const fs::path& dir, SwapJournal& journal, const SwapStep& step) {
    if (!journal.rollingBack) {
        journal.rollingBack = true;
        Step(step);
        if (!WriteJournal(dir, journal)) {
            journal.rollingBack = false;
            return false;
        }
    }
    bool ok = true;
    for (auto f = journal.files.rbegin(); f != journal.files.rend(); ++f) {
        if (Exists(f->temp)) {
            // Never put in place: the target still has its old content. The new file goes
            // first, since without it a repeated run takes the target for swapped and puts the
            // same old content back.
            Step(step);
            ok = RemoveFile(f->temp) && ok;
            if (!f->backup.empty() && Exists(f->backup)) {
                Step(step);
                // Its name emptied by other means is given its old content back; otherwise the
                // second name is merely dropped. One that cannot be (a file another program
                // holds open without sharing) is a leftover the next update removes: the target
                // has its old content all the same.
                if (Exists(f->target)) {
                    RemoveFile(f->backup);
                } else {
                    ok = MoveReplacing(f->backup, f->target) && ok;
                }
            }
        } else if (!f->backup.empty()) {
            if (Exists(f->backup)) {
                Step(step);
                ok = MoveReplacing(f->backup, f->target) && ok;
            }
        } else if (Exists(f->target)) {
            Step(step);  // a file the release added
            ok = RemoveFile(f->target) && ok;
        }
    }
    SyncFolders(dir, journal);
    return ok && RemoveJournal(dir, step);
}

Recovery RecoverInterruptedUpdate(const fs::path& dir, const SwapStep& step) {
    if (!Exists(dir / kJournalName)) {
        return Recovery::None;
    }
    auto journal = ReadJournal(dir);
    if (!journal) {
        return Recovery::Failed;
    }
    // Forward where possible: every new file was complete and checked before the journal was
    // written, and the user agreed to the update.
    if (!journal->rollingBack && CompleteSwap(dir, *journal, step)) {
        return Recovery::Completed;
    }
    return RollBackSwap(dir, *journal, step) ? Recovery::RolledBack : Recovery::Failed;
}

Recovery RecoverAtProgramStart(const fs::path& dir) {
    if (!Exists(dir / kJournalName)) {
        return Recovery::None;
    }
    FileLock lock;
    if (lock.TryLock(dir / kUpdateLockName) != FileLock::State::Held) {
        return Recovery::None;  // an update runs and owns the journal, or nothing can be changed
    }
    return RecoverInterruptedUpdate(dir);
}

}  // namespace plakon::update
