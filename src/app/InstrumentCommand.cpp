#include "app/InstrumentCommand.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "datafile/DataFileFormat.h"
#include "model/Statistics.h"
#include "platform/BinaryFile.h"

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
            chosen = *name;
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

void DownloadBridge::EnableButtons(bool on) {
    toUi_([&] {
        if (!on) {
            reportWasOn_ = view_.IsButtonEnabled(ids::kReport);
            previewWasOn_ = view_.IsButtonEnabled(ids::kPrintPreview);
        }
        controller_.EnableButtons(on);
    });
}

void DownloadBridge::ResetButtons() {
    toUi_([&] {
        controller_.ResetButtons();
        view_.EnableButton(ids::kReport, reportWasOn_);
        view_.EnableButton(ids::kPrintPreview, previewWasOn_);
    });
}

bool DownloadBridge::Adopt(instrument::DownloadedData data) {
    bool adopted = false;
    toUi_([&] { adopted = AdoptDownload(controller_, view_, std::move(data)); });
    return adopted;
}

bool AdoptDownload(MainController& controller, MainView& view, instrument::DownloadedData data) {
    if (!ReplaceFile(data.destination, controller.Files().WorkingCopy()).Ok()) {
        return false;
    }
    const std::vector<Component>& components = data.components;
    view.ClearList();
    controller.ClearGrid();
    controller.BeginDataFile(data.destination, instrument::CaptionText(data.destination));
    const int64_t pointArea = datafile::PointAreaOffset(static_cast<int64_t>(components.size()));
    for (const Component& c : components) {
        controller.AppendDataPosition(pointArea + c.record.position);
    }
    if (!components.empty()) {
        // The current component holds at most kMaxPoints points; the file keeps them all.
        const Component& first = components.front();
        Component shown;
        shown.record = first.record;
        const size_t held = std::min(first.values.size(), static_cast<size_t>(kMaxPoints));
        shown.values.assign(first.values.begin(),
                            first.values.begin() + static_cast<std::ptrdiff_t>(held));
        controller.ShowLoadedComponent(shown);
    }
    for (size_t i = 0; i < components.size(); ++i) {
        const ComponentRecord& r = components[i].record;
        const int row = static_cast<int>(i);
        view.InsertListRow(row, ListRow{std::to_string(row + 1), r.Name(),
                                        std::to_string(r.pointCount), RateText(r.passRate)});
    }
    controller.RefreshFields();
    view.SelectListRow(0);
    if (!components.empty()) {
        controller.SetPreviousRequirement(components.front().record.GetRequirement());
    }
    controller.SetComponentShown(true);
    return true;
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
