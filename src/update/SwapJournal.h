#pragma once
// Putting the files of a release in place so that a kill or a power cut at any moment leaves
// every file's name holding either its old or its new content, and the next start of the
// program or of the updater finishes or undoes what was begun.
//
// Each replaced file first gets a second name (a hard link, or a copy where the file system
// has none) that keeps its old content; then the new file is renamed straight over its name.
// A journal beside the program lists every file with its new and kept-aside names before the
// first of them changes, so that whoever finds it knows which names to put back or finish.
// On Windows a file in use as a running program or a loaded library (`Update.exe` while an
// unattended run waits for its copy, the libraries the updater's copy has loaded, the program's
// own files when it finishes an update at its start) can be renamed but neither replaced nor
// removed. Such a file, its old content already kept under its second name, is renamed aside to
// a leftover name and the new file then takes the freed name: for that moment the name is
// empty, and a kill there is finished or undone from the journal like any other. A file that
// cannot even be renamed (held open without sharing by another program) fails the swap, and
// everything is put back.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plakon::update {

// Beside the program: the version the last update installed, and the SHA-256 of the program
// file it left, so a release whose program reports an older version is not offered again.
inline constexpr const char* kInstalledRecordName = "~Update.ver";
// The swaps in progress, present only while an update changes the program folder.
inline constexpr const char* kJournalName = "~Update.jnl";
// Held by the one update that may run in the program folder; never removed.
inline constexpr const char* kUpdateLockName = "~Update.lock";

// A file being downloaded, and the old content of a file being replaced, lie beside their
// target as "." + name + kPartTag + six letters or digits, a name no user gives a file.
inline constexpr std::string_view kPartTag = ".~update-";
bool IsDownloadLeftover(std::string_view name);

struct SwapJournal {
    struct File {
        std::filesystem::path target;
        std::filesystem::path temp;    // the new content, complete and checked
        std::filesystem::path backup;  // the old content's second name; empty: target is new
    };
    bool rollingBack = false;  // once undoing has begun it is never turned into finishing
    std::vector<File> files;
    std::vector<std::filesystem::path> deletions;  // done once every file is in place
    std::string record;  // the content kInstalledRecordName is given then; empty: none
};

// Called before each change to the program folder, so that a test can end the process there.
using SwapStep = std::function<void()>;

// Writes the journal under dir; false when it could not be written (nothing changed then).
bool BeginSwap(const std::filesystem::path& dir, const SwapJournal& journal,
               const SwapStep& step = {});
// Renames every new file over its name (keeping the old one aside first), then writes the
// record, makes the deletions, removes the kept-aside files and the journal. Every step may be
// repeated, so a run that was cut off is finished by running it again. False when a file could
// not be put in place; the journal then stays for RollBackSwap.
bool CompleteSwap(const std::filesystem::path& dir, SwapJournal& journal,
                  const SwapStep& step = {});
// Puts every old file back and removes the new ones, then the journal; false when a file could
// not be put back, and the journal stays for the next attempt.
bool RollBackSwap(const std::filesystem::path& dir, SwapJournal& journal,
                  const SwapStep& step = {});

enum class Recovery {
    None,        // no update was cut off
    Completed,   // the cut-off update was finished
    RolledBack,  // it was undone
    Failed,      // the journal could not be read or carried out; it stays
};

// Finishes or undoes an update that was cut off in dir. The caller holds the update lock.
Recovery RecoverInterruptedUpdate(const std::filesystem::path& dir, const SwapStep& step = {});

// The same at the program's start, before it uses any of its files: only when no update runs
// (one running owns its journal), and without touching the folder when there is no journal.
Recovery RecoverAtProgramStart(const std::filesystem::path& dir);

}  // namespace plakon::update
