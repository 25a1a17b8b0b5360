/*
 * Runs an instrument download on a worker thread and keeps its host informed.
 * ReadInstrumentRecords asks to save, tries USB first and then the serial scan, asks for a
 * destination, and starts DownloadUsb or DownloadSerial on worker_; Wait joins it and returns the
 * outcome. Deliver writes and commits the file, then hands the components to the host. Received
 * and ReportSuccess drive the log lines and the progress display, and the destructor waits for the
 * worker.
 */
#include "instrument/InstrumentDownload.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/Text.h"

namespace plakon::instrument {

namespace fs = std::filesystem;

namespace {

// "a.TKY" is kept as it is, while "a" becomes "a." plus kUsbExtension, whichever instrument the
// file is for.
fs::path WithDefaultExtension(fs::path path) {
    if (path.extension().empty()) {
        path += std::string(".") + kUsbExtension;
    }
    return path;
}

}  // namespace

std::string ProgressText(int done, int total) {
    char text[64];
    // A total of 0 reports 100; 3 of 8 reports 37.5.
    double percent = total > 0 ? static_cast<double>(done) / total * 100.0 : 100.0;
    std::snprintf(text, sizeof text, texts::kProgress, percent);
    return text;
}

InstrumentDownload::InstrumentDownload(DownloadHost& host, SerialChannel& serial, Ch375Device& usb)
    : host_(host), serial_(serial), usb_(usb) {
    // The sink is cleared in the destructor so the channel no longer calls into this object.
    serial_.SetMessageSink([this](const std::string& text) { host_.ShowMessage(text); });
}

InstrumentDownload::~InstrumentDownload() {
    Wait();
    serial_.SetMessageSink(nullptr);
}

DownloadOutcome InstrumentDownload::Wait() {
    if (worker_.joinable()) {
        worker_.join();
    }
    return outcome_;
}

void InstrumentDownload::Start(
    DownloadOutcome (InstrumentDownload::*procedure)(const fs::path&, const DownloadSettings&),
    fs::path destination, DownloadSettings settings) {
    // running_ is set before the thread exists, so a second ReadInstrumentRecords is refused at
    // once. The -1 lets the first Received at 0% be logged.
    running_ = true;
    receivedPercent_ = -1;
    worker_ = std::thread(
        [this, procedure, destination = std::move(destination), settings = std::move(settings)] {
            outcome_ = (this->*procedure)(destination, settings);
            cancel_ = false;
            running_ = false;
        });
}

bool InstrumentDownload::ReadInstrumentRecords(const DownloadSettings& settings) {
    if (running_) {
        return false;
    }
    // A finished but unjoined worker is joined first, because assigning a new thread to a joinable
    // std::thread terminates the program.
    Wait();
    outcome_ = DownloadOutcome::Cancelled;
    if (!host_.AskToSave()) {
        return false;
    }
    if (usb_.CH375OpenDevice(0) != Ch375Device::kInvalidHandle) {
        auto chosen = host_.AskDestination({"楼板测厚文件(*.TKY)", "*.TKY", kUsbExtension});
        if (!chosen) {
            usb_.CH375CloseDevice(0);
            return false;
        }
        Start(&InstrumentDownload::DownloadUsb, WithDefaultExtension(*chosen), settings);
        return true;
    }
    // The USB problem is read right after the failed open, before the serial scan runs.
    const UsbOpenProblem usbProblem = usb_.OpenProblem();
    if (serial_.FindInstrumentPort()) {
        auto chosen = host_.AskDestination({"数据文件 (*.TKD)", "*.TKD", kUsbExtension});
        if (!chosen) {
            serial_.CloseComPort();
            return false;
        }
        Start(&InstrumentDownload::DownloadSerial, WithDefaultExtension(*chosen), settings);
        return true;
    }
    outcome_ = DownloadOutcome::NotConnected;
    host_.AppendLog(texts::kNotConnected, true);
    // Tell the user why an instrument that is plugged in could not be reached.
    if (const char* text = UsbProblemText(usbProblem)) {
        host_.AppendLog(text, true);
    }
    // Each device that DeniedDevices lists gets its own log line.
    for (const fs::path& device : serial_.DeniedDevices()) {
        char text[512];
        const std::u8string name = device.u8string();
        std::snprintf(text, sizeof text, texts::kSerialDenied,
                      reinterpret_cast<const char*>(name.c_str()));
        host_.AppendLog(text, true);
    }
    return false;
}

bool InstrumentDownload::Deliver(PartFile& part, const fs::path& destination,
                                 DecodedRecords decoded, const DownloadSettings& settings) {
    const int count = static_cast<int>(decoded.components.size());
    auto progress = [&](int done) { host_.AppendLog(ProgressText(done, count), false); };
    // Progress lines are passing ones. A failed write or commit returns false before the host is
    // asked to adopt anything.
    if (!WriteDownloadedFile(part.File(), decoded, settings.report, progress) || !part.Commit()) {
        return false;
    }
    // The file is in place before the window takes it over, and success is reported only
    // once the window has.
    return host_.Adopt({destination, std::move(decoded.components)});
}

void InstrumentDownload::Received(int64_t done, int64_t total) {
    // Only a rising whole percentage is reported: 1000 of 3000 logs 33, and later calls still at
    // 33 log nothing. The value is clamped to 0 to 100, and a total of 0 gives 100.
    const int percent =
        total > 0 ? static_cast<int>(std::clamp<int64_t>(done * 100 / total, 0, 100)) : 100;
    if (percent <= receivedPercent_) {
        return;
    }
    receivedPercent_ = percent;
    host_.AppendLog(Format(texts::kReceiving, percent), false);
    host_.ShowProgress(percent);
}

void InstrumentDownload::ReportSuccess(int count) {
    // The last count-of-count line and the success line are followed by -1, which ends the
    // progress display, and the buttons come back on.
    host_.AppendLog(ProgressText(count, count), false);
    host_.AppendLog(texts::kSuccess, false);
    host_.ShowProgress(-1);
    host_.EnableButtons(true);
}

}  // namespace plakon::instrument
