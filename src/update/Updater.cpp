#include "update/Updater.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <span>
#include <sstream>
#include <thread>
#include <unordered_set>

#include "platform/BinaryFile.h"
#include "platform/ExitStatus.h"
#include "platform/Process.h"
#include "platform/Utf8.h"
#include "update/Launcher.h"
#include "update/Manifest.h"
#include "update/Texts.h"
#include "update/Version.h"

#ifndef PLAKON_UPDATE_BASE_URL
#define PLAKON_UPDATE_BASE_URL ""
#endif
#ifndef PLAKON_UPDATE_PUBLIC_KEY
#define PLAKON_UPDATE_PUBLIC_KEY ""
#endif

namespace plakon::update {

namespace fs = std::filesystem;

ProcessOps ProcessOps::Real() {
    ProcessOps ops;
    ops.find = FindProcessByName;
    ops.requestClose = RequestProcessClose;
    ops.terminate = TerminateProcess;
    ops.isRunning = IsProcessRunning;
    ops.executableName = ProcessExecutableName;
    ops.start = [](const fs::path& p) { return StartProgram(p); };
    ops.runAsAdministrator = RunProgramAsAdministrator;
    return ops;
}

std::string UpdateBaseUrl() {
    const char* env = std::getenv("PLAKON_UPDATE_URL");
    std::string url = (env && *env) ? env : PLAKON_UPDATE_BASE_URL;
    if (!url.empty() && !url.ends_with('/')) {
        url += '/';
    }
    return url;
}

std::string UpdatePublicKey() {
    const char* env = std::getenv("PLAKON_UPDATE_PUBLIC_KEY");
    return (env && *env) ? env : PLAKON_UPDATE_PUBLIC_KEY;
}

std::optional<bool> UnattendedAnswer() {
    const char* env = std::getenv("PLAKON_UPDATE_ANSWER");
    if (!env) {
        return std::nullopt;
    }
    std::string v = env;
    for (auto& c : v) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (v == "yes") {
        return true;
    }
    if (v == "no") {
        return false;
    }
    return std::nullopt;
}

void UnattendedUi::ShowMessage(const std::string& text, const std::string&, MessageIcon) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

bool UnattendedUi::AskYesNo(const std::string& text, const std::string&) {
    std::fprintf(stderr, "%s %s\n", text.c_str(), answer_ ? "yes" : "no");
    std::fflush(stderr);
    return answer_;
}

Updater::Updater(UpdaterConfig config, HttpClient& http, ProcessOps ops)
    : config_(std::move(config)), http_(http), ops_(std::move(ops)) {
    // New files get the permissions the user's mask allows, as files the user creates do.
    fileMask_ = FileCreationMask();
}

std::string Updater::ManifestUrl() const {
    return config_.baseUrl + config_.args.productCode + "/Update.txt";
}

std::string Updater::FileUrl(const std::string& entry) const {
    return config_.baseUrl + config_.args.productCode + "/" + EncodeUrlPath(entry);
}

bool Updater::Refuse(UpdateUi& ui, const char* message, const char* caption) {
    checkFailed_ = true;
    ui.ShowMessage(message, caption, MessageIcon::Information);
    return false;
}

namespace {

// Fetches a small file whole; the result of the transfer.
HttpResult FetchWhole(HttpClient& http, const std::string& url, const HttpLimits& limits,
                      std::string& bytes) {
    return http.Get(
        url,
        [&](std::string_view piece, int64_t) {
            bytes.append(piece);
            return true;
        },
        limits);
}

// True when a folder stands where an entry's file goes, or a file where one of its folders
// goes: installing it could only fail, after the program had been stopped for nothing.
bool InTheWay(const fs::path& dir, const fs::path& target) {
    std::error_code ec;
    if (fs::symlink_status(target, ec).type() == fs::file_type::directory) {
        return true;
    }
    // The nearest of its folders that exists decides; a link to a folder counts as one.
    for (fs::path p = target.parent_path(); p != dir && p != p.parent_path(); p = p.parent_path()) {
        const auto type = fs::status(p, ec).type();
        if (type != fs::file_type::not_found) {
            return type != fs::file_type::directory;
        }
    }
    return false;
}

}  // namespace

std::string Updater::InstalledVersion() {
    const std::string& caller = config_.args.version;
    const auto program = PathFromUtf8(config_.args.programName);
    if (!config_.verifier || !program) {
        return caller;
    }
    // The record is two short lines; anything else (a FIFO, a device) counts as no record.
    auto record = ReadInputFile(config_.updaterDir / kInstalledRecordName, 4096);
    std::istringstream in(record ? *record : std::string());
    std::string version;
    std::string hex;
    if (!std::getline(in, version) || !std::getline(in, hex)) {
        return caller;
    }
    // The record counts only for the program file it was written for: one installed by other
    // means, older or newer, reports its own version.
    const auto now = HashFile(*config_.verifier, config_.updaterDir / *program);
    if (!now || *now != hex || CompareVersions(version, caller) <= 0) {
        return caller;
    }
    return version;
}

std::string Updater::InstalledRecord(const std::vector<Staged>& staged) {
    const auto name = PathFromUtf8(config_.args.programName);
    if (!name) {
        return {};
    }
    // The program file as the swap will leave it: its new content when the release has one.
    const fs::path program = config_.updaterDir / *name;
    fs::path source = program;
    for (const auto& s : staged) {
        if (s.target == program) {
            source = s.temp;
        }
    }
    const auto hex = HashFile(*config_.verifier, source);
    return hex ? version_ + "\n" + *hex + "\n" : std::string();
}

bool Updater::CheckManifest(UpdateUi& ui) {
    const bool agreed = CheckLocked(ui);
    if (!agreed) {
        lock_.Unlock();  // nothing more to do
    }
    return agreed;
}

bool Updater::CheckLocked(UpdateUi& ui) {
    checkFailed_ = false;
    // One update at a time: two would stop and start the program against each other and
    // remove each other's downloads. At start the program asks for an update while the one
    // that restarted it may still be ending, so only the user's own request hears of it. A
    // folder where no lock can be made takes no update either, and the download says so.
    if (lock_.TryLock(config_.updaterDir / kUpdateLockName) == FileLock::State::Busy) {
        checkFailed_ = true;
        if (!config_.args.automatic) {
            ui.ShowMessage(text::kAlreadyUpdating, text::kCaption, MessageIcon::Information);
        }
        return false;
    }
    // An update cut off by a kill or a power cut is finished or undone before anything else;
    // one that can be neither keeps its journal and its files, and nothing is installed over it.
    if (!config_.folderReadOnly &&
        RecoverInterruptedUpdate(config_.updaterDir, config_.swapStep) == Recovery::Failed) {
        return Refuse(ui, text::kFailed, text::kCaption);
    }
    if (config_.args.version.empty()) {
        return false;
    }
    // Without the publisher's key nothing from a server can be trusted, so nothing is fetched;
    // the start-up check stays silent instead of saying so at every start.
    if (config_.publicKey.empty() || !config_.verifier) {
        checkFailed_ = true;
        if (!config_.args.automatic) {
            ui.ShowMessage(text::kNoUpdateKey, text::kManifestCaption, MessageIcon::Information);
        }
        return false;
    }
    // A build without an update server asks nobody: at start it stays silent instead of
    // reporting a failed connection every time the program opens.
    if (config_.baseUrl.empty()) {
        checkFailed_ = true;
        if (!config_.args.automatic) {
            ui.ShowMessage(text::kConnectFailed, text::kManifestCaption, MessageIcon::Information);
        }
        return false;
    }
    std::string bytes;
    const HttpResult got = FetchWhole(
        http_, ManifestUrl(), HttpLimits{config_.maxManifestBytes, config_.manifestTime}, bytes);
    if (got.tooLarge) {
        return Refuse(ui, text::kManifestTooLarge, text::kManifestCaption);
    }
    if (!got.ok) {
        return Refuse(ui, text::kConnectFailed, text::kManifestCaption);
    }
    // Nothing of the manifest is believed before its signature is: not even its version.
    std::string signature;
    const HttpResult gotSig =
        FetchWhole(http_, ManifestUrl() + ".sig",
                   HttpLimits{kMaxSignatureBytes, config_.manifestTime}, signature);
    if (!gotSig.ok && gotSig.status == 0 && !gotSig.tooLarge) {
        return Refuse(ui, text::kConnectFailed, text::kManifestCaption);
    }
    // The signature covers the product line too: a release signed for another line, served in
    // this one's folder, is refused.
    if (!gotSig.ok ||
        !config_.verifier->Verify(SignedReleaseMessage(config_.args.productCode, bytes), signature,
                                  config_.publicKey)) {
        return Refuse(ui, text::kVerifyFailed, text::kCaption);
    }
    const auto decoded = DecodeManifestBytes(bytes);
    if (!decoded) {
        return Refuse(ui, text::kFailed, text::kCaption);
    }
    Manifest manifest = ParseManifest(*decoded);
    if (CompareVersions(manifest.version, InstalledVersion()) <= 0) {
        if (!config_.args.automatic) {
            ui.ShowMessage(text::kUpToDate, text::kManifestCaption, MessageIcon::Information);
        }
        return false;
    }
    // Every file to download has its checksum, and every entry stays inside the program
    // directory; one that does not spoils the whole release, before anything is stopped.
    // Trying again cannot help with an entry, so the message names it instead of asking for it.
    const EntryResolver resolver(config_.updaterDir);
    const auto refuseEntry = [&](const std::string& entry) {
        const std::string message = text::kEntryRefusedPrefix + entry + text::kEntryRefusedSuffix;
        return Refuse(ui, message.c_str(), text::kCaption);
    };
    CheckedRelease release = CheckRelease(*decoded, manifest, resolver);
    if (release.problem) {
        const ReleaseProblem& problem = *release.problem;
        switch (problem.rule) {
            case ReleaseRule::BadChecksums:
            case ReleaseRule::NoChecksum:
                return Refuse(ui, text::kVerifyFailed, text::kCaption);
            case ReleaseRule::BadPath:
                return refuseEntry(problem.entry);
            default: {
                const std::string message = DescribeReleaseProblem(problem) + text::kStoppedSuffix;
                return Refuse(ui, message.c_str(), text::kCaption);
            }
        }
    }
    for (const auto& entry : manifest.downloadList) {
        const auto target = resolver.Resolve(entry, true);
        if (!target || InTheWay(config_.updaterDir, *target)) {
            return refuseEntry(entry);
        }
    }
    version_ = std::move(manifest.version);
    hashes_ = std::move(release.hashes);
    deleteList_ = std::move(manifest.deleteList);
    downloadList_ = std::move(manifest.downloadList);
    downloadCount_ = static_cast<int>(downloadList_.size());
    return config_.agreed || ui.AskYesNo(text::kAskUpdate, text::kManifestCaption);
}

bool Updater::WaitForEnd(int pid, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (ops_.isRunning(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool Updater::CloseProgram(UpdateUi& ui) {
    int pid = config_.args.processId;
    bool found = false;
    if (pid == -1) {
        if (auto p = ops_.find(config_.args.programName)) {
            pid = *p;
            found = true;
        }
    } else if (pid > 0) {
        // The program may have ended already and its id been given to another process:
        // only a process of the program's name is stopped.
        if (!ops_.isRunning(pid) || ops_.executableName(pid) != config_.args.programName) {
            return true;
        }
        found = true;
    }
    if (found) {
        // First as a user would close it, so it can offer to save.
        if (ops_.requestClose(pid) && WaitForEnd(pid, config_.closeWait)) {
            return true;
        }
        if (!ops_.isRunning(pid)) {
            return true;
        }
        // Still open, most likely at its save prompt: forcing it now would drop the data it
        // offers to save, so the user closes it by hand first and confirms here.
        ui.ShowMessage(text::kCloseFailed, text::kCaption, MessageIcon::Exclamation);
        if (!ops_.isRunning(pid)) {
            return true;
        }
        if (ops_.terminate(pid) && WaitForEnd(pid, config_.killWait)) {
            return true;
        }
        return !ops_.isRunning(pid);
    }
    if (pid == -1) {
        return true;  // no process of the program's name runs: there is nothing to close
    }
    ui.ShowMessage(text::kCloseFailed, text::kCaption, MessageIcon::Exclamation);
    return false;
}

void Updater::RemoveLeftovers() {
    // A killed run leaves its partial files beside their targets: in the program directory and
    // in the folders of the entries. Only regular files named as ours are removed.
    // While a journal remains, its names hold the only copy of a file: none is a leftover.
    std::error_code journalEc;
    if (fs::symlink_status(config_.updaterDir / kJournalName, journalEc).type() !=
        fs::file_type::not_found) {
        return;
    }
    // Files moved aside because they were in use lie beside the files the lists name.
    std::unordered_set<std::string> seen{PathToUtf8(config_.updaterDir)};
    std::vector<fs::path> folders{config_.updaterDir};
    const EntryResolver resolver(config_.updaterDir);
    const auto add = [&](const std::vector<std::string>& entries, bool download) {
        for (const auto& entry : entries) {
            if (auto target = resolver.Resolve(entry, download)) {
                if (seen.insert(PathToUtf8(target->parent_path())).second) {
                    folders.push_back(target->parent_path());
                }
            }
        }
    };
    add(downloadList_, true);
    add(deleteList_, false);
    for (const auto& folder : folders) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code statEc;
            if (it->symlink_status(statEc).type() == fs::file_type::regular &&
                IsDownloadLeftover(PathToUtf8(it->path().filename()))) {
                RemoveFile(it->path());
            }
        }
    }
}

int64_t Updater::UpdateBudget() const {
    int64_t budget = config_.maxUpdateBytes;
    std::error_code ec;
    const auto space = fs::space(config_.updaterDir, ec);
    if (!ec && space.available != static_cast<std::uintmax_t>(-1)) {
        const auto free = static_cast<int64_t>(
            std::min<std::uintmax_t>(space.available, std::numeric_limits<int64_t>::max()));
        budget = std::min(budget, free - config_.freeSpaceMargin);
    }
    return std::max<int64_t>(budget, 0);
}

Updater::Got Updater::Download(UpdateUi& ui, int index, double step,
                               std::chrono::steady_clock::time_point deadline, int64_t& budget,
                               std::vector<Staged>& staged) {
    const std::string& entry = downloadList_[static_cast<size_t>(index)];
    ui.SetStatus(std::string(text::kUpdatingPrefix) + entry + text::kUpdatingSuffix);
    const auto target = ResolveEntry(config_.updaterDir, entry, true);
    const auto expected = hashes_.find(entry);
    if (!target || expected == hashes_.end()) {
        return Got::Failed;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        return Got::Failed;
    }
    std::error_code ec;
    fs::create_directories(target->parent_path(), ec);
    if (ec) {
        return Got::Failed;
    }
    // The file is written beside its target under a temporary name and only takes the
    // target's place once everything has arrived.
    auto temp = CreateTempBeside(*target, kPartTag);
    if (!temp) {
        return Got::Failed;
    }
    BinaryFile& file = temp->file;
    staged.push_back({temp->path, *target});

    // The body is written in whole blocks counted from the file's start, however the network
    // happens to cut it, and the bar moves after every block. What is written is hashed on
    // the way.
    const auto hash = config_.verifier->NewSha256();
    char block[kBlockSize];
    size_t filled = 0;
    int64_t received = 0;
    int64_t total = -1;
    int lastPosition = -1;
    bool writeFailed = false;
    auto report = [&](double fraction) {
        const int position = static_cast<int>(std::trunc((std::min(fraction, 1.0) + index) * step));
        if (position != lastPosition) {
            lastPosition = position;
            ui.SetProgress(position);
        }
    };
    auto flush = [&] {
        if (!file.WriteAt(received, block, filled)) {
            writeFailed = true;
            return false;
        }
        hash->Add(std::string_view(block, filled));
        received += static_cast<int64_t>(filled);
        filled = 0;
        report(total > 0 ? static_cast<double>(received) / static_cast<double>(total) : 0.0);
        return true;
    };
    // A file may take what is left of the update's allowance, so an announced length beyond it
    // fails before anything is written.
    const HttpResult got = http_.Get(
        FileUrl(entry),
        [&](std::string_view piece, int64_t size) {
            total = size;
            while (!piece.empty()) {
                const size_t n = std::min(piece.size(), kBlockSize - filled);
                std::memcpy(block + filled, piece.data(), n);
                filled += n;
                piece.remove_prefix(n);
                if (filled == kBlockSize && !flush()) {
                    return false;
                }
            }
            return true;
        },
        HttpLimits{std::min(config_.maxFileBytes, budget), left});
    if (got.ok && filled > 0) {
        flush();
    }
    budget -= received;
    bool ok = got.ok && !writeFailed;
    const bool matches = ok && hash->HexDigest() == expected->second;
    if (matches) {
        report(1.0);  // also when the size was not announced
        // A replaced file keeps its permissions; a new program file is made runnable.
        unsigned mode;
        const std::string name = PathToUtf8(target->filename());
        if (const auto old = PermissionBits(*target)) {
            mode = *old;
        } else if (name == config_.args.programName ||
                   name == std::string(kUpdaterModule) + kExecutableSuffix) {
            mode = 0777 & ~fileMask_;
        } else {
            mode = 0666 & ~fileMask_;
        }
        ok = file.SetPermissions(mode) && file.Sync();
    }
    ok = file.Close() && ok;
    if (ok && !matches) {
        return Got::Mismatch;
    }
    return ok ? Got::Ok : Got::Failed;
}

bool Updater::SwapIn(std::vector<Staged>& staged) {
    // Every replaced file keeps a second name for its old content, chosen now so that the
    // journal can name it; the name is free again until the swap links the old file to it.
    SwapJournal journal;
    for (const auto& s : staged) {
        fs::path backup;
        std::error_code ec;
        if (fs::symlink_status(s.target, ec).type() != fs::file_type::not_found) {
            auto reserved = CreateTempBeside(s.target, kPartTag);
            if (!reserved) {
                return false;
            }
            reserved->file.Close();
            RemoveFile(reserved->path);
            backup = reserved->path;
        }
        journal.files.push_back({s.target, s.temp, backup});
    }
    const EntryResolver resolver(config_.updaterDir);
    for (const auto& entry : deleteList_) {
        if (auto path = resolver.Resolve(entry, false)) {
            journal.deletions.push_back(*path);
        }
    }
    journal.record = InstalledRecord(staged);
    if (!BeginSwap(config_.updaterDir, journal, config_.swapStep)) {
        return false;
    }
    // From here on the journal owns the new files: it finishes the update, or undoes it when
    // a file cannot take its place (a folder where a file goes, a file in use).
    staged.clear();
    if (CompleteSwap(config_.updaterDir, journal, config_.swapStep)) {
        return true;
    }
    RollBackSwap(config_.updaterDir, journal, config_.swapStep);
    return false;
}

void Updater::Restart() {
    if (!config_.restart) {
        return;
    }
    if (const auto name = PathFromUtf8(config_.args.programName)) {
        ops_.start(config_.updaterDir / *name);
    }
}

void Updater::Fail(UpdateUi& ui, std::vector<Staged>& staged, const char* message) {
    // Downloads that never took their target's place; after the swap began the journal has
    // put back what it could.
    for (const auto& s : staged) {
        RemoveFile(s.temp);
    }
    staged.clear();
    ui.ShowMessage(message, text::kCaption, MessageIcon::Information);
    downloadList_.clear();
    Restart();
}

bool Updater::Install(UpdateUi& ui) {
    CloseProgram(ui);
    // From here on the program is stopped: whatever happens, it is started again.
    std::vector<Staged> staged;
    bool ok = false;
    try {
        ok = InstallStopped(ui, staged);
    } catch (...) {
        Fail(ui, staged, text::kFailed);
    }
    lock_.Unlock();
    return ok;
}

bool Updater::InstallStopped(UpdateUi& ui, std::vector<Staged>& staged) {
    const double step =
        downloadCount_ > 0 ? static_cast<double>(kProgressMax) / downloadCount_ : 0.0;
    if (!config_.verifier) {
        Fail(ui, staged, text::kVerifyFailed);
        return false;
    }
    RemoveLeftovers();
    const auto deadline = std::chrono::steady_clock::now() + config_.downloadTime;
    int64_t budget = UpdateBudget();
    for (int i = 0; i < downloadCount_; ++i) {
        const Got got = Download(ui, i, step, deadline, budget, staged);
        if (got != Got::Ok) {
            Fail(ui, staged, got == Got::Mismatch ? text::kVerifyFailed : text::kFailed);
            return false;
        }
    }
    // Everything arrived and matches its checksum: only now do the new files take the old
    // ones' places, so a failed download leaves the installed release as it was.
    // The deletions and the installed-version record are part of it.
    if (!SwapIn(staged)) {
        Fail(ui, staged, text::kFailed);
        return false;
    }
    deleteList_.clear();
    downloadList_.clear();
    ui.SetStatus(text::kSucceeded);
    ui.ShowMessage(text::kSucceeded, text::kCaption, MessageIcon::Information);
    ui.SetStatus(text::kStarting);
    Restart();
    return true;
}

int Updater::InstallAsAdministrator(UpdateUi& ui, const fs::path& updater,
                                    const std::string& argument) {
    // That run takes the update lock and finishes a cut-off update itself.
    lock_.Unlock();
    // The program that run will stop, so that it can be started again here.
    std::optional<int> program;
    if (config_.args.processId > 0) {
        if (ops_.isRunning(config_.args.processId) &&
            ops_.executableName(config_.args.processId) == config_.args.programName) {
            program = config_.args.processId;
        }
    } else if (config_.args.processId == -1) {
        program = ops_.find(config_.args.programName);
    }
    const auto status = ops_.runAsAdministrator
                            ? ops_.runAsAdministrator(updater, {argument, kAdministratorRunFlag})
                            : std::nullopt;
    if (status && *status != kExitFolderNotWritable) {
        if (program && !ops_.isRunning(*program)) {
            Restart();
        }
        return *status;
    }
    const std::string message = text::kFolderPrefix + PathToUtf8(config_.updaterDir) +
                                (status ? text::kFolderReadOnlySuffix : text::kNeedsAdministrator);
    ui.ShowMessage(message, text::kCaption, MessageIcon::Exclamation);
    return kExitFailure;
}

bool IsUpdaterModule(const fs::path& executable) {
    return PathToUtf8(executable.stem()) == kUpdaterModule;
}

namespace {

// The working copy beside the updater, or nothing when it could not be made.
std::optional<fs::path> MakeWorkingCopy(const fs::path& executable) {
    const fs::path copy = executable.parent_path() / kWorkingCopyName;
    // Copied under a temporary name and renamed, so a copy that is still running from an
    // earlier update is never written into.
    std::string tempName = ".";  // appended piece by piece: GCC 12 warns falsely otherwise
    tempName += kWorkingCopyName;
    tempName += '.';
    tempName += std::to_string(CurrentProcessId());
    const fs::path temp = executable.parent_path() / tempName;
    std::error_code ec;
    fs::copy_file(executable, temp, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        return std::nullopt;
    }
    fs::permissions(temp,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    ec);
    fs::rename(temp, copy, ec);
    if (ec) {
        fs::remove(temp, ec);
        return std::nullopt;
    }
    return copy;
}

}  // namespace

bool StartWorkingCopy(const fs::path& executable, const std::vector<std::string>& args) {
    const auto copy = MakeWorkingCopy(executable);
    return copy && StartProgram(*copy, args);
}

std::optional<int> RunWorkingCopy(const fs::path& executable,
                                  const std::vector<std::string>& args) {
    const auto copy = MakeWorkingCopy(executable);
    if (!copy) {
        return std::nullopt;
    }
    return RunProgram(*copy, args);
}

}  // namespace plakon::update
