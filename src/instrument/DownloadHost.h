#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/Component.h"

namespace plakon::instrument {

// The save-file dialog the download asks for its destination: one filter and the extension
// a name typed without one receives.
struct DestinationDialog {
    std::string filterName;        // "楼板测厚文件(*.TKY)"
    std::string filterPattern;     // "*.TKY"
    std::string defaultExtension;  // "TKY"
};

// A complete download: the destination as written and renamed into place, and its components
// exactly as that file holds them (records with their positions in the point area and
// derived fields as written, every point).
struct DownloadedData {
    std::filesystem::path destination;
    std::vector<Component> components;
};

// What a download needs of the main window. The window implements it; every call made on
// the download's worker thread must be carried over to the window's own thread (queued),
// and a call may block the worker until it is done (a message box does).
//
// The window's data is left alone while the download runs: a download that fails changes
// nothing but the buttons and the log, and one that succeeds hands everything over at once
// through Adopt.
//
// Threads:
//   AskToSave, AskDestination        user-interface thread, before the worker starts
//   ShowMessage, AppendLog           either thread
//   everything else                  worker thread
class DownloadHost {
  public:
    virtual ~DownloadHost() = default;

    // The save prompt for modified data ("当前构件发生了变化，是否保存?"), saving on Yes.
    // false on Cancel: the download does not start.
    virtual bool AskToSave() = 0;
    // The program's save-file dialog with its overwrite question; nullopt on Cancel.
    virtual std::optional<std::filesystem::path> AskDestination(
        const DestinationDialog& dialog) = 0;

    // A message box with the default caption and an OK button.
    virtual void ShowMessage(const std::string& text) = 0;
    // The log pane: keep false shows a passing line that the next message replaces.
    virtual void AppendLog(const std::string& text, bool keep) = 0;

    // How much of the instrument's memory has arrived, 0 to 100, as it arrives; -1 when the
    // download is over. Worker thread.
    virtual void ShowProgress(int percent) { (void)percent; }

    // All seven command buttons on or off.
    virtual void EnableButtons(bool on) = 0;
    // The buttons after a failed download.
    virtual void ResetButtons() = 0;

    // Worker thread, once per successful download, after the destination is complete and in
    // place and before the success line is logged. The window takes the data over here (on
    // its own thread). false: the window could not take it (its working copy could not be
    // written); the download then ends as a file write failure (kFileWriteFailed logged,
    // ResetButtons), the destination file stays as written.
    virtual bool Adopt(DownloadedData data) = 0;
};

// A host without a window (a terminal, a benchmark): the buttons are not there and every
// download is taken as it is; the prompts, messages and log lines are the subclass's.
class WindowlessDownloadHost : public DownloadHost {
  public:
    void EnableButtons(bool) override {}
    void ResetButtons() override {}
    bool Adopt(DownloadedData) override { return true; }
};

}  // namespace plakon::instrument
