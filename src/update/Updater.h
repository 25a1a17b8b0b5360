#pragma once
// The updater's work without any window: the manifest check, stopping the program, the
// download and installation of the files, and the restart.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "update/HttpClient.h"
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

    static ProcessOps Real();
};

inline constexpr int kProgressMax = 1000;
inline constexpr size_t kBlockSize = 512;

// Bounds that keep a broken or hostile server from filling the disk or keeping the program
// stopped for ever. No file of a release comes near the per-file size; a manifest is a short
// text.
inline constexpr int64_t kMaxFileBytes = int64_t{256} << 20;
inline constexpr int64_t kMaxManifestBytes = int64_t{1} << 20;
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
};

class Updater {
  public:
    Updater(UpdaterConfig config, HttpClient& http, ProcessOps ops = ProcessOps::Real());

    std::string ManifestUrl() const;
    std::string FileUrl(const std::string& entry) const;

    // Fetches the manifest and decides: true when a newer version exists, every entry is
    // acceptable and the user agreed. Fills the lists.
    bool CheckManifest(UpdateUi& ui);

    // The installation (runs on the worker thread): close the program, download, delete, report
    // and start the program again. Returns true on success.
    bool Install(UpdateUi& ui);

    // Asks the program to close, forces it when it does not; false (after telling the user)
    // when it could not be stopped.
    bool CloseProgram(UpdateUi& ui);

    const std::vector<std::string>& DeleteList() const { return deleteList_; }
    const std::vector<std::string>& DownloadList() const { return downloadList_; }
    int DownloadCount() const { return downloadCount_; }
    const UpdaterConfig& Config() const { return config_; }

  private:
    struct Staged {
        std::filesystem::path temp;
        std::filesystem::path target;
    };
    bool InstallStopped(UpdateUi& ui, std::vector<Staged>& staged);
    void RemoveLeftovers();
    bool Download(UpdateUi& ui, int index, double step,
                  std::chrono::steady_clock::time_point deadline, std::vector<Staged>& staged);
    bool WaitForEnd(int pid, std::chrono::milliseconds wait);
    void Fail(UpdateUi& ui, std::vector<Staged>& staged);
    void Restart();

    UpdaterConfig config_;
    HttpClient& http_;
    ProcessOps ops_;
    unsigned fileMask_ = 022;
    std::vector<std::string> deleteList_;
    std::vector<std::string> downloadList_;
    int downloadCount_ = 0;
};

// The update server's base URL: PLAKON_UPDATE_URL when set, else the one built in; always
// ending in "/".
std::string UpdateBaseUrl();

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
inline constexpr const char* kWorkingCopyName = "~Update.tmp";

}  // namespace plakon::update
