#pragma once
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "datafile/DataFileFormat.h"
#include "instrument/Ch375Device.h"
#include "instrument/DownloadDecoding.h"
#include "instrument/DownloadFile.h"
#include "instrument/DownloadHost.h"
#include "instrument/SerialChannel.h"

namespace plakon::instrument {

// The system's texts of the download.
namespace texts {
inline constexpr const char* kNotConnected = "无法连接！\r\n";
inline constexpr const char* kBrokenLink = "=>读取数据异常，请检查数据线是否连接好。\r\n";
inline constexpr const char* kNoData = "=>仪器中没有数据。\r\n";
inline constexpr const char* kFileOpenFailed = "文件打开失败！";
inline constexpr const char* kProgress = "数据读取已完成%2.0f%%\r\n";
inline constexpr const char* kReceiving = "=>正在读取仪表记录：已接收%d%%\r\n";
inline constexpr const char* kSuccess = "读取仪表记录成功。\r\n";
inline constexpr const char* kInterrupted = "=>读取已中断，没有保存任何数据。\r\n";
inline constexpr const char* kFileWriteFailed =
    "=>数据文件写入失败，请检查磁盘空间和文件夹权限。\r\n";
inline constexpr const char* kSerialDenied =
    "=>没有权限打开串口 %s，请把当前用户加入 dialout 组（sudo usermod -aG dialout 用户名），"
    "重新登录后再试。\r\n";
#ifdef _WIN32
// WinUSB lets one program at a time have the device.
inline constexpr const char* kUsbDenied =
    "=>USB 仪器正被其他程序使用，无法打开。请关闭那个程序，重新插上仪器后再试。\r\n";
inline constexpr const char* kUsbNoDriver =
    "=>找到了 USB 仪器，但它没有装 WinUSB 驱动程序，无法读取。请用 Zadig 为它装上 WinUSB "
    "驱动程序（见说明文件），然后重新插上仪器。\r\n";
#else
inline constexpr const char* kUsbDenied =
    "=>没有权限打开 USB 仪器，请安装 60-plakon-tm60.rules 规则（见说明文件）后重新插上仪器。\r\n";
inline constexpr const char* kUsbNoDriver =
    "=>找到了 USB 仪器，但系统不让 libusb 使用它，无法读取。请重新插上仪器后再试。\r\n";
#endif
}  // namespace texts

// The line that tells the user what to do about a USB instrument that is attached but could
// not be opened; nullptr when there is nothing to tell.
inline const char* UsbProblemText(UsbOpenProblem problem) {
    switch (problem) {
        case UsbOpenProblem::AccessDenied:
            return texts::kUsbDenied;
        case UsbOpenProblem::NoUsableDriver:
            return texts::kUsbNoDriver;
        case UsbOpenProblem::None:
            break;
    }
    return nullptr;
}

inline constexpr const char* kUsbExtension = "TKY";

struct DownloadSettings {
    datafile::ReportBlock report{};  // the current report parameters, written at 200
};

enum class DownloadOutcome {
    Success,
    NoData,
    BrokenLink,
    FileError,     // the destination could not be created or written
    Cancelled,     // save prompt or destination dialog cancelled
    NotConnected,  // no instrument found
};

// Reads the instrument's records into a data file: USB when a USB instrument is attached,
// otherwise the serial instrument the port scan finds. The transfer runs on a worker thread
// and reports through the host.
//
// The destination is written beside itself ("<name>.part") and renamed into place only when
// the download is complete; only then is it handed to the host (Adopt), so a failed download
// leaves the window's data as it was.
class InstrumentDownload {
  public:
    InstrumentDownload(DownloadHost& host, SerialChannel& serial, Ch375Device& usb);
    ~InstrumentDownload();  // waits for a running download
    InstrumentDownload(const InstrumentDownload&) = delete;
    InstrumentDownload& operator=(const InstrumentDownload&) = delete;

    // The read-records command, on the user-interface thread: save prompt, instrument search,
    // destination dialog, start of the worker. True when a worker was started.
    bool ReadInstrumentRecords(const DownloadSettings& settings);
    bool Running() const { return running_; }
    // Asks a running transfer to stop (from any thread, or a signal handler through
    // CancelFlag): it ends its conversation with the instrument at the next request, removes
    // its unfinished file and returns Cancelled.
    void Cancel() { cancel_ = true; }
    std::atomic<bool>& CancelFlag() { return cancel_; }
    // Waits for the worker; its outcome.
    DownloadOutcome Wait();

    // The worker procedures, run on the calling thread. The serial one needs the instrument's
    // port open as the serial channel's current port, the USB one the device opened; both
    // close their channel before returning.
    DownloadOutcome DownloadSerial(const std::filesystem::path& destination,
                                   const DownloadSettings& settings);
    DownloadOutcome DownloadUsb(const std::filesystem::path& destination,
                                const DownloadSettings& settings);

  private:
    // The end of a download whose records are all in: the file written once and put into
    // place, then handed to the host. false on a write failure or when the host could not
    // take it; the caller reports the failure.
    bool Deliver(PartFile& part, const std::filesystem::path& destination, DecodedRecords decoded,
                 const DownloadSettings& settings);
    // The lines and buttons of a download that went through.
    void ReportSuccess(int count);
    // done of total bytes of the instrument's memory have arrived: a passing log line and
    // the host's progress, each time the whole percentage grows.
    void Received(int64_t done, int64_t total);
    void Start(DownloadOutcome (InstrumentDownload::*procedure)(const std::filesystem::path&,
                                                                const DownloadSettings&),
               std::filesystem::path destination, DownloadSettings settings);

    DownloadHost& host_;
    SerialChannel& serial_;
    Ch375Device& usb_;
    std::thread worker_;
    std::atomic<bool> running_{false};
    std::atomic<bool> cancel_{false};
    int receivedPercent_ = -1;  // the worker's alone
    DownloadOutcome outcome_ = DownloadOutcome::Cancelled;
};

// The text of a progress line, as the download writes it.
std::string ProgressText(int done, int total);

}  // namespace plakon::instrument
