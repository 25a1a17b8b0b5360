#include "update/Updater.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/BinaryFile.h"
#include "platform/Process.h"
#include "platform/Utf8.h"
#include "update/Launcher.h"
#include "update/Manifest.h"
#include "update/Texts.h"
#include "update/Version.h"

#ifndef PLAKON_UPDATE_BASE_URL
#define PLAKON_UPDATE_BASE_URL ""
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

bool Updater::CheckManifest(UpdateUi& ui) {
    if (config_.args.version.empty()) {
        return false;
    }
    // A build without an update server asks nobody: at start it stays silent instead of
    // reporting a failed connection every time the program opens.
    if (config_.baseUrl.empty()) {
        if (!config_.args.automatic) {
            ui.ShowMessage(text::kConnectFailed, text::kManifestCaption, MessageIcon::Information);
        }
        return false;
    }
    std::string bytes;
    const HttpResult got = http_.Get(
        ManifestUrl(),
        [&](std::string_view piece, int64_t) {
            bytes.append(piece);
            return true;
        },
        HttpLimits{config_.maxManifestBytes, config_.manifestTime});
    if (got.tooLarge) {
        ui.ShowMessage(text::kManifestTooLarge, text::kManifestCaption, MessageIcon::Information);
        return false;
    }
    if (!got.ok) {
        ui.ShowMessage(text::kConnectFailed, text::kManifestCaption, MessageIcon::Information);
        return false;
    }
    const auto decoded = DecodeManifestBytes(bytes);
    if (!decoded) {
        ui.ShowMessage(text::kFailed, text::kCaption, MessageIcon::Information);
        return false;
    }
    Manifest manifest = ParseManifest(*decoded);
    if (CompareVersions(manifest.version, config_.args.version) <= 0) {
        if (!config_.args.automatic) {
            ui.ShowMessage(text::kUpToDate, text::kManifestCaption, MessageIcon::Information);
        }
        return false;
    }
    // Every entry must stay inside the program directory; one that does not spoils the whole
    // release, before anything is stopped or written.
    for (const auto& entry : manifest.downloadList) {
        if (!ResolveEntry(config_.updaterDir, entry, true)) {
            ui.ShowMessage(text::kFailed, text::kCaption, MessageIcon::Information);
            return false;
        }
    }
    for (const auto& entry : manifest.deleteList) {
        if (!ResolveEntry(config_.updaterDir, entry, false)) {
            ui.ShowMessage(text::kFailed, text::kCaption, MessageIcon::Information);
            return false;
        }
    }
    deleteList_ = std::move(manifest.deleteList);
    downloadList_ = std::move(manifest.downloadList);
    downloadCount_ = static_cast<int>(downloadList_.size());
    return ui.AskYesNo(text::kAskUpdate, text::kManifestCaption);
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
    ui.ShowMessage(text::kCloseFailed, text::kCaption, MessageIcon::Exclamation);
    return false;
}

namespace {

// A file being downloaded is written beside its target as "." + name + kPartTag + the six
// characters mkstemp fills in, a name no user gives a file; whatever a killed run left under
// such a name is removed by the next run.
constexpr std::string_view kPartTag = ".~update-";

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

}  // namespace

void Updater::RemoveLeftovers() {
    // A killed run leaves its partial files beside their targets: in the program directory and
    // in the folders of the entries. Only regular files named as ours are removed.
    std::vector<fs::path> folders{config_.updaterDir};
    for (const auto& entry : downloadList_) {
        if (auto target = ResolveEntry(config_.updaterDir, entry, true)) {
            if (std::find(folders.begin(), folders.end(), target->parent_path()) == folders.end()) {
                folders.push_back(target->parent_path());
            }
        }
    }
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

bool Updater::Download(UpdateUi& ui, int index, double step,
                       std::chrono::steady_clock::time_point deadline,
                       std::vector<Staged>& staged) {
    const std::string& entry = downloadList_[static_cast<size_t>(index)];
    ui.SetStatus(std::string(text::kUpdatingPrefix) + entry + text::kUpdatingSuffix);
    const auto target = ResolveEntry(config_.updaterDir, entry, true);
    if (!target) {
        return false;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        return false;
    }
    std::error_code ec;
    fs::create_directories(target->parent_path(), ec);
    if (ec) {
        return false;
    }
    // The file is written beside its target under a temporary name and only takes the
    // target's place once everything has arrived.
    auto temp = CreateTempBeside(*target, kPartTag);
    if (!temp) {
        return false;
    }
    BinaryFile& file = temp->file;
    staged.push_back({temp->path, *target});

    // The body is written in whole blocks counted from the file's start, however the network
    // happens to cut it, and the bar moves after every block.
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
        received += static_cast<int64_t>(filled);
        filled = 0;
        report(total > 0 ? static_cast<double>(received) / static_cast<double>(total) : 0.0);
        return true;
    };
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
        HttpLimits{config_.maxFileBytes, left});
    if (got.ok && filled > 0) {
        flush();
    }
    if (got.ok && !writeFailed) {
        report(1.0);  // also when the size was not announced
    }
    bool ok = got.ok && !writeFailed;
    if (ok) {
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
    return ok;
}

void Updater::Restart() {
    if (const auto name = PathFromUtf8(config_.args.programName)) {
        ops_.start(config_.updaterDir / *name);
    }
}

void Updater::Fail(UpdateUi& ui, std::vector<Staged>& staged) {
    for (const auto& s : staged) {
        RemoveFile(s.temp);
    }
    staged.clear();
    ui.ShowMessage(text::kFailed, text::kCaption, MessageIcon::Information);
    downloadList_.clear();
    Restart();
}

bool Updater::Install(UpdateUi& ui) {
    CloseProgram(ui);
    // From here on the program is stopped: whatever happens, it is started again.
    std::vector<Staged> staged;
    try {
        return InstallStopped(ui, staged);
    } catch (...) {
        Fail(ui, staged);
        return false;
    }
}

bool Updater::InstallStopped(UpdateUi& ui, std::vector<Staged>& staged) {
    const double step =
        downloadCount_ > 0 ? static_cast<double>(kProgressMax) / downloadCount_ : 0.0;
    RemoveLeftovers();
    const auto deadline = std::chrono::steady_clock::now() + config_.downloadTime;
    for (int i = 0; i < downloadCount_; ++i) {
        if (!Download(ui, i, step, deadline, staged)) {
            Fail(ui, staged);
            return false;
        }
    }
    // Everything arrived: only now do the new files take the old ones' places, so a failed
    // download leaves the installed release as it was.
    for (size_t i = 0; i < staged.size(); ++i) {
        if (!MoveReplacing(staged[i].temp, staged[i].target)) {
            staged.erase(staged.begin(), staged.begin() + static_cast<std::ptrdiff_t>(i));
            Fail(ui, staged);
            return false;
        }
    }
    for (const auto& entry : deleteList_) {
        if (auto path = ResolveEntry(config_.updaterDir, entry, false)) {
            RemoveFile(*path);  // a missing or locked file is passed over
        }
    }
    deleteList_.clear();
    downloadList_.clear();
    ui.SetStatus(text::kSucceeded);
    ui.ShowMessage(text::kSucceeded, text::kCaption, MessageIcon::Information);
    ui.SetStatus(text::kStarting);
    Restart();
    return true;
}

bool IsUpdaterModule(const fs::path& executable) {
    return PathToUtf8(executable.stem()) == kUpdaterModule;
}

bool StartWorkingCopy(const fs::path& executable, const std::vector<std::string>& args) {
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
        return false;
    }
    fs::permissions(temp,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    ec);
    fs::rename(temp, copy, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    return StartProgram(copy, args);
}

}  // namespace plakon::update
