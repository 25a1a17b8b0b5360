#pragma once
#include <functional>
#include <memory>

#include "app/MainController.h"
#include "app/MainView.h"
#include "instrument/Ch375Device.h"
#include "instrument/DownloadHost.h"
#include "instrument/InstrumentDownload.h"
#include "instrument/SerialChannel.h"

namespace plakon::app {

// Runs a piece of work on the user-interface thread and returns when it is done. The window
// supplies it: from the UI thread it runs the work at once, from the download's worker it
// carries the work over and waits. Tests run the work where they are.
using UiDispatcher = std::function<void(const std::function<void()>& work)>;

// The main window as the download's host: every call lands in the presenter or the view on
// the user-interface thread. The window changes only when a complete download is adopted.
class DownloadBridge : public instrument::DownloadHost {
  public:
    DownloadBridge(MainController& controller, MainView& view, UiDispatcher toUi);

    bool AskToSave() override;
    std::optional<std::filesystem::path> AskDestination(
        const instrument::DestinationDialog& dialog) override;
    void ShowMessage(const std::string& text) override;
    void AppendLog(const std::string& text, bool keep) override;
    void ShowProgress(int percent) override;
    void EnableButtons(bool on) override;
    void ResetButtons() override;
    bool Adopt(instrument::DownloadedData data) override;

  private:
    MainController& controller_;
    MainView& view_;
    UiDispatcher toUi_;
};

// The read-records command: finds the instrument and downloads its records into a data file,
// which then becomes the open data.
class InstrumentCommand {
  public:
    InstrumentCommand(MainController& controller, MainView& view, UiDispatcher toUi,
                      instrument::SerialChannel& serial, instrument::Ch375Device& usb);

    // On the user-interface thread. True when a download was started.
    bool Run();
    bool Running() const { return download_.Running(); }
    // Stops a running download as Ctrl+C stops one on the command line: the instrument is
    // told, nothing is written, and the window stays as it was.
    void Cancel() { download_.Cancel(); }
    instrument::DownloadOutcome Wait() { return download_.Wait(); }

  private:
    MainController& controller_;
    DownloadBridge bridge_;
    instrument::InstrumentDownload download_;
};

}  // namespace plakon::app
