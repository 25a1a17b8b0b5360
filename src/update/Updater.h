#pragma once
// The updater's work without any window: the manifest check, stopping the program, the
// download and installation of the files, and the restart.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileLock.h"
#include "update/HttpClient.h"
#include "update/Manifest.h"
#include "update/ReleaseCheck.h"
#include "update/SwapJournal.h"
#include "update/UpdateArgs.h"

namespace plakon::update {

enum class MessageIcon { Information, Question, Exclamation };

// What the work needs from its window. Calls come from the worker thread during Install.
class UpdateUi {
  public:
    virtual ~UpdateUi() = default;
    virtual void ShowMessage(const std::string& text, const std::string& caption,
                             MessageIcon icon) = 0;
    virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
    virtual void SetStatus(const std::string& text) = 0;
    virtual void SetProgress(int position) = 0;
};

// The process operations the updater uses; real ones unless a test supplies others.
struct ProcessOps {
    std::function<std::optional<int>(const std::string&)> find;
    std::function<bool(int)> requestClose;
    std::function<bool(int)> terminate;
    std::function<bool(int)> isRunning;
    std::function<std::string(int)> executableName;
    std::function<bool(const std::filesystem::path&)> start;
    std::function<std::optional<int>(const std::filesystem::path&, const std::vector<std::string>&)>
        runAsAdministrator;

    static ProcessOps Real();
};

inline constexpr int kProgressMax = 1000;
inline constexpr size_t kBlockSize = 512;

// Bounds that keep a broken or hostile server from filling the disk or keeping the program
// stopped for ever. No file of a release comes near the per-file size; a manifest is a short
// text.
inline constexpr int64_t kMaxFileBytes = int64_t{256} << 20;
inline constexpr int64_t kMaxManifestBytes = int64_t{1} << 20;
inline constexpr int64_t kMaxSignatureBytes = 4096;
// All files of one update together, and what must stay free on the disk besides them.
inline constexpr int64_t kMaxUpdateBytes = int64_t{1} << 30;
inline constexpr int64_t kFreeSpaceMargin = int64_t{64} << 20;
// All downloads of one installation together, and the manifest on its own.
inline constexpr std::chrono::minutes kDownloadTime{30};
inline constexpr std::chrono::minutes kManifestTime{2};

struct UpdaterConfig {
    UpdateArgs args;
    std::filesystem::path updaterDir;  // where the program and its files live
    std::string baseUrl;               // ends in "/"
    // How long the program may take to close after being asked (it may ask the user to save),
    // and how long to wait after forcing it.
    std::chrono::milliseconds closeWait{10000};
    std::chrono::milliseconds killWait{2000};
    int64_t maxFileBytes = kMaxFileBytes;
    int64_t maxManifestBytes = kMaxManifestBytes;
    std::chrono::milliseconds downloadTime = kDownloadTime;
    std::chrono::milliseconds manifestTime = kManifestTime;
    int64_t maxUpdateBytes = kMaxUpdateBytes;
    int64_t freeSpaceMargin = kFreeSpaceMargin;
    // The publisher's public key (base64) and what checks it; without either nothing from the
    // server is installed.
    std::string publicKey;
    ReleaseVerifier* verifier = nullptr;
    // Called before each change the installation makes to the program folder while it swaps
    // the files in; tests end the process there.
    SwapStep swapStep;
    // The user may not change the program folder (InstallAsAdministrator installs): an update
    // cut off there is left to the administrator's run, which finishes or undoes it first.
    bool folderReadOnly = false;
    // The user agreed already, in the run that asked for an administrator's rights to install
    // (InstallAsAdministrator): the question is not asked again.
    bool agreed = false;
    // Whether the installation starts the program again. A run with an administrator's rights
    // leaves that to the user's own run, so that the program never runs with those rights (it
    // would keep its files in the program folder then, not in the user's).
    bool restart = true;
};

// The second argument of an Update run that InstallAsAdministrator starts.
inline constexpr const char* kAdministratorRunFlag = "--as-administrator";
// The status with which such a run ends when it cannot change the program folder either.
inline constexpr int kExitFolderNotWritable = 3;

class Updater {
  public:
    Updater(UpdaterConfig config, HttpClient& http, ProcessOps ops = ProcessOps::Real());

    std::string ManifestUrl() const;
    std::string FileUrl(const std::string& entry) const;

    // Takes the program folder's update lock (refusing, when another update holds it, with a
    // message in manual mode and silently at start), finishes or undoes an update that was
    // cut off there, then fetches the manifest and its signature and decides: true when the
    // publisher signed it, a newer version exists, every entry is acceptable and has its
    // checksum, and the user agreed. Fills the lists. The lock is then held until Install ends.
    bool CheckManifest(UpdateUi& ui);
    // True when the last CheckManifest ended with a failure shown to the user (no connection,
    // a refused release, no key) rather than with no news or the user's "no".
    bool CheckFailed() const { return checkFailed_; }

    // The version the installed files stand for: the caller's, or a newer one the last update
    // installed when the program file is still the one it left.
    std::string InstalledVersion();

    // The installation (runs on the worker thread): close the program, download, delete, report
    // and start the program again. Returns true on success.
    bool Install(UpdateUi& ui);

    // Asks the program to close, forces it when it does not; false (after telling the user)
    // when it could not be stopped.
    bool CloseProgram(UpdateUi& ui);

    // For a program folder that the user may not change (an installed copy), once CheckManifest
    // agreed: runs `updater` again with `argument` and kAdministratorRunFlag, with an
    // administrator's rights that the system asks the user for, and waits for it. That run
    // installs without asking again and leaves the program stopped; this one then starts it
    // again, as the user. When no such run can be had (declined, or the system offers none), or
    // it cannot change the folder either, the user is told what to do instead, and nothing is
    // stopped or changed. The exit status for the caller: that run's, or kExitFailure.
    int InstallAsAdministrator(UpdateUi& ui, const std::filesystem::path& updater,
                               const std::string& argument);

    const std::vector<std::string>& DeleteList() const { return deleteList_; }
    const std::vector<std::string>& DownloadList() const { return downloadList_; }
    int DownloadCount() const { return downloadCount_; }
    const UpdaterConfig& Config() const { return config_; }

  private:
    struct Staged {
        std::filesystem::path temp;
        std::filesystem::path target;
    };
    enum class Got { Ok, Failed, Mismatch };
    bool CheckLocked(UpdateUi& ui);
    bool Refuse(UpdateUi& ui, const char* message, const char* caption);
    bool InstallStopped(UpdateUi& ui, std::vector<Staged>& staged);
    void RemoveLeftovers();
    int64_t UpdateBudget() const;
    Got Download(UpdateUi& ui, int index, double step,
                 std::chrono::steady_clock::time_point deadline, int64_t& budget,
                 std::vector<Staged>& staged);
    bool SwapIn(std::vector<Staged>& staged);
    std::string InstalledRecord(const std::vector<Staged>& staged);
    bool WaitForEnd(int pid, std::chrono::milliseconds wait);
    void Fail(UpdateUi& ui, std::vector<Staged>& staged, const char* message);
    void Restart();

    UpdaterConfig config_;
    HttpClient& http_;
    ProcessOps ops_;
    unsigned fileMask_ = 022;
    std::vector<std::string> deleteList_;
    std::vector<std::string> downloadList_;
    int downloadCount_ = 0;
    std::string version_;  // the version being installed
    FileHashes hashes_;
    bool checkFailed_ = false;
    FileLock lock_;
};

// The update server's base URL: PLAKON_UPDATE_URL when set, else the one built in; always
// ending in "/".
std::string UpdateBaseUrl();

// The publisher's public key: PLAKON_UPDATE_PUBLIC_KEY when set, else the one built in; empty
// when there is none.
std::string UpdatePublicKey();

// PLAKON_UPDATE_ANSWER: "yes" or "no" answers every question without a window; nullopt when
// unset or neither.
std::optional<bool> UnattendedAnswer();

// Writes every message to standard error and answers every question alike.
class UnattendedUi : public UpdateUi {
  public:
    explicit UnattendedUi(bool answer) : answer_(answer) {}
    void ShowMessage(const std::string& text, const std::string& caption,
                     MessageIcon icon) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    void SetStatus(const std::string&) override {}
    void SetProgress(int) override {}

  private:
    bool answer_;
};

// The updater cannot replace its own running file on every system, so the program named
// "Update" copies itself to "~Update.tmp" beside it and lets the copy do the work. True when the
// running module is "Update" (the caller then ends, whether or not the copy started).
bool IsUpdaterModule(const std::filesystem::path& executable);
bool StartWorkingCopy(const std::filesystem::path& executable,
                      const std::vector<std::string>& args);
// The same for an unattended run, whose caller learns the update's outcome: waits for the copy
// and gives its exit status (nothing when it could not be made or started).
std::optional<int> RunWorkingCopy(const std::filesystem::path& executable,
                                  const std::vector<std::string>& args);
inline constexpr const char* kWorkingCopyName = "~Update.tmp";

}  // namespace plakon::update
