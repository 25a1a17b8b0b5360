#include "app/InstrumentCommand.h"

#include "platform/Utf8.h"

namespace plakon::app {

DownloadBridge::DownloadBridge(MainController& controller, MainView& view, UiDispatcher toUi)
    : controller_(controller), view_(view), toUi_(std::move(toUi)) {}

bool DownloadBridge::AskToSave() {
    bool go = false;
    toUi_([&] { go = controller_.AskToSave(); });
    return go;
}

std::optional<std::filesystem::path> DownloadBridge::AskDestination(
    const instrument::DestinationDialog& dialog) {
    std::optional<std::filesystem::path> chosen;
    toUi_([&] {
        FileDialogSpec spec;
        spec.save = true;
        spec.filter = dialog.filterName + "|" + dialog.filterPattern + "||";
        spec.defaultExtension = dialog.defaultExtension;
        if (auto name = controller_.AskSaveFileName(spec)) {
            chosen = Utf8Path(*name);
        }
    });
    return chosen;
}

void DownloadBridge::ShowMessage(const std::string& text) {
    // The box with the program's default caption.
    toUi_([&] { view_.ShowMessage({text, "Plakon", Buttons::Ok, Icon::Warning, 0}); });
}

void DownloadBridge::AppendLog(const std::string& text, bool keep) {
    toUi_([&] { controller_.AppendLog(text, keep); });
}

void DownloadBridge::ShowProgress(int percent) {
    toUi_([&] { view_.ShowDownloadProgress(percent); });
}

void DownloadBridge::EnableButtons(bool on) {
    toUi_([&] {
        controller_.EnableButtons(on);
        view_.ShowDownloadRunning(!on);
    });
}

void DownloadBridge::ResetButtons() {
    toUi_([&] {
        controller_.ResetButtons();
        view_.ShowDownloadRunning(false);
    });
}

bool DownloadBridge::Adopt(instrument::DownloadedData data) {
    bool adopted = false;
    toUi_([&] { adopted = controller_.AdoptDownload(data); });
    return adopted;
}

InstrumentCommand::InstrumentCommand(MainController& controller, MainView& view, UiDispatcher toUi,
                                     instrument::SerialChannel& serial,
                                     instrument::Ch375Device& usb)
    : controller_(controller),
      bridge_(controller, view, std::move(toUi)),
      download_(bridge_, serial, usb) {}

bool InstrumentCommand::Run() {
    instrument::DownloadSettings settings;
    settings.report = controller_.Report();
    return download_.ReadInstrumentRecords(settings);
}

}  // namespace plakon::app
