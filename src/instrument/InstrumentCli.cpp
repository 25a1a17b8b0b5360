/*
 * Implements the two instrument commands of the command-line tool: a serial instrument simulator
 * served on a pseudo-terminal, and a download that runs without a window. RunSimulateSerial loads
 * a data file, builds the serial instrument's memory from its components, links the simulator's
 * device into the ports folder under a free COM number, and polls until a stop request, a hang-up
 * or the time limit. RunDownload picks at most one source, checks the output paths, and builds a
 * TerminalHost together with the serial and USB channels. It then runs the transfer under a
 * StopRequests handler that cancels the download, and a stop that ends an unsuccessful transfer
 * gets its own exit status.
 */
#include "instrument/InstrumentCli.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <system_error>
#include <thread>

#include "datafile/DataFileFormat.h"
#include "instrument/InstrumentDownload.h"
#include "instrument/InstrumentImages.h"
#include "instrument/InstrumentLayout.h"
#include "instrument/LibusbCh375.h"
#include "instrument/SerialInstrumentSimulator.h"
#include "instrument/SimulatedUsbInstrument.h"
#include "platform/BinaryFile.h"
#include "platform/CodePage.h"
#include "platform/CommandArgs.h"
#include "platform/ErrorReason.h"
#include "platform/ExitStatus.h"
#include "platform/OutputCheck.h"
#include "platform/SerialPort.h"
#include "platform/StopRequests.h"
#include "platform/Utf8.h"

namespace plakon::instrument {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSimulateUsage =
    "用法：plakon-cli simulate serial FILE [--com N] [--ports-dir DIR] [--baud B]\n"
    "        [--drop-after K] [--short-after K] [--delay MS] [--empty] [--for SECONDS]\n";
constexpr const char* kDownloadUsage =
    "用法：plakon-cli download [--port PATH | --usb | --usb-sim FILE] [--working-copy PATH] OUT\n";

// The text of a log line as a terminal shows it.
std::string Line(std::string text) {
    // A text ending in "\r\n" loses only its '\r', so "abc\r\n" becomes "abc\n". Any other text
    // without a final '\n' gets one, so an empty text becomes a single newline.
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) {
        text.erase(text.size() - 2, 1);
    } else if (text.empty() || text.back() != '\n') {
        text += '\n';
    }
    return text;
}

// Only a whole-string integer counts. For "12x", stoi sets value to 12 but used is 2 of 3, so the
// result is false. Text that stoi cannot convert, or that is out of range, throws and also gives
// false.
bool ParseInt(const std::string& text, int* value) {
    try {
        size_t used = 0;
        *value = std::stoi(text, &used);
        return used == text.size();
    } catch (const std::exception&) {
        return false;
    }
}

// On failure the file name and the reason go to err and nothing is returned; on success the
// components are moved out of the file contents.
std::optional<std::vector<Component>> LoadComponents(const std::string& file, std::ostream& err) {
    auto contents = datafile::ReadDataFile(Utf8Path(file));
    if (!contents) {
        err << file << ": " << contents.ErrorMessage() << "\n";
        return std::nullopt;
    }
    return std::move(contents->components);
}

// The download's window, on a terminal: log lines to out, message boxes to err; the
// destination is the one given on the command line. A complete download is copied over the
// working copy when one is given, as the window does.
class TerminalHost final : public WindowlessDownloadHost {
  public:
    // The destination is what AskDestination returns. An empty workingCopy makes Adopt a no-op
    // that succeeds.
    TerminalHost(fs::path destination, fs::path workingCopy, std::ostream& out, std::ostream& err)
        : destination_(std::move(destination)),
          workingCopy_(std::move(workingCopy)),
          out_(out),
          err_(err) {}

    // A terminal has no save prompt, so the download always goes ahead.
    bool AskToSave() override { return true; }
    // The dialog's filter and extension are not used here; the command-line path is returned as
    // given.
    std::optional<fs::path> AskDestination(const DestinationDialog&) override {
        return destination_;
    }
    void ShowMessage(const std::string& text) override { err_ << Line(text) << std::flush; }
    // The keep flag is ignored: every line, passing progress lines included, is written on its own
    // line and flushed at once.
    void AppendLog(const std::string& text, bool) override { out_ << Line(text) << std::flush; }
    // A false result from ReplaceFile makes the download end as a file write failure, while the
    // destination file stays as written.
    bool Adopt(DownloadedData data) override {
        return workingCopy_.empty() || ReplaceFile(data.destination, workingCopy_).Ok();
    }

  private:
    fs::path destination_;
    fs::path workingCopy_;
    // The streams are held by reference and must outlive the host.
    std::ostream& out_;
    std::ostream& err_;
};

// The USB records a simulated instrument holds for data file components: names are the
// 1-based numbers in four digits ("0001"), design values as the instrument encodes them.
std::vector<UsbRecord> UsbRecordsOf(const std::vector<Component>& components) {
    std::vector<UsbRecord> records;
    for (size_t i = 0; i < components.size(); ++i) {
        UsbRecord r;
        // Numbers wrap at 10000, so component 10000 is named "0000". Each digit is stored as its
        // value 0 to 9, so component 42 becomes {0,0,4,2}.
        unsigned number = static_cast<unsigned>((i + 1) % 10000);
        r.name = {static_cast<uint8_t>(number / 1000), static_cast<uint8_t>(number / 100 % 10),
                  static_cast<uint8_t>(number / 10 % 10), static_cast<uint8_t>(number % 10)};
        r.design = UsbDesignBytes(components[i].record.design);
        // Signed point values are stored as their 16-bit pattern, so -1 becomes 65535.
        for (int16_t v : components[i].values) {
            r.points.push_back(static_cast<uint16_t>(v));
        }
        records.push_back(std::move(r));
    }
    return records;
}

}  // namespace

int RunSimulateSerial(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // The first list holds options that take a value, the second holds flags. A set exit means the
    // parse already answered, for example with help or a usage error.
    auto parsed = ParseCommand(
        args, kSimulateUsage, out, err,
        {"--com", "--ports-dir", "--baud", "--drop-after", "--short-after", "--delay", "--for"},
        {"--empty"});
    if (parsed.exit) {
        return *parsed.exit;
    }
    const CommandArgs& a = parsed.args;
    // com 0 means no COM number was given and one is picked below. seconds 0 means run until
    // stopped.
    int com = 0;
    int seconds = 0;
    const bool empty = a.Flag("--empty");
    const auto& portsOption = a.Value("--ports-dir");
    const fs::path portsDir = portsOption ? Utf8Path(*portsOption) : PortMap::DefaultFolder();
    SerialSimulatorOptions options;
    // A number option, when given, is a whole number of at least 0.
    auto number = [&](std::string_view option, int* value) {
        const auto& given = a.Value(option);
        return !given || (ParseInt(*given, value) && *value >= 0);
    };
    int baud = SerialChannel::kBaudRate;
    // The && chain stops at the first bad option. A given --com must also lie in the range the
    // scan tries.
    const bool ok = number("--com", &com) &&
                    (!a.Value("--com") || (com >= SerialChannel::kFirstScannedPort &&
                                           com <= SerialChannel::kLastScannedPort)) &&
                    number("--baud", &baud) && number("--drop-after", &options.dropAfterBlocks) &&
                    number("--short-after", &options.shortAfterBlocks) &&
                    number("--delay", &options.answerDelayMs) && number("--for", &seconds);
    // Each byte takes ten line bits, so 9600 baud paces the answers at 960 bytes per second.
    options.bytesPerSecond = baud / 10;
    if (!ok || a.positional.size() != 1 || portsDir.empty()) {
        err << kSimulateUsage;
        return kExitUsage;
    }
    const std::string& file = a.positional[0];
    auto components = LoadComponents(file, err);
    if (!components) {
        return kExitFailure;
    }
    std::vector<SerialRecord> records;
    // With --empty the file must still load, but the instrument reports no records.
    if (!empty) {
        if (components->size() > serialmap::kMaxRecords) {
            char text[160];
            std::snprintf(text, sizeof text, "仪器最多保存%u个构件，此文件有%zu个，不能模拟。\n",
                          serialmap::kMaxRecords, components->size());
            err << text;
            return kExitFailure;
        }
        for (const Component& c : *components) {
            // The name is read up to its first NUL and cut to the header's name field by
            // TruncateGbk.
            std::string name(c.record.name.data());
            records.push_back({TruncateGbk(name, header::kNameSize), c.values, 0});
        }
    }
    // No memory is returned when the points do not fit the instrument's storage.
    auto memory = BuildSerialMemory(records);
    if (!memory) {
        err << file << ": 测点太多，仪器的存储装不下，不能模拟。\n";
        return kExitFailure;
    }

    std::error_code ec;
    // A creation error is not reported here; a folder that cannot be made surfaces when the link
    // below fails.
    fs::create_directories(portsDir, ec);
    // The first number, in scan order, that has no entry in the port map and whose default device
    // does not exist is taken.
    if (com == 0) {
        for (int n = SerialChannel::kFirstScannedPort; n <= SerialChannel::kLastScannedPort; ++n) {
            // A free number whose default device is absent too, so no adapter is hidden.
            if (PortMap(portsDir, false).DevicePath(n).empty() &&
                !fs::exists(ComPortDevice(n), ec)) {
                com = n;
                break;
            }
        }
    }
    const fs::path link = portsDir / PortMap::EntryName(com);
    // This refuses both a search that found nothing and a --com number that is already mapped in
    // the folder.
    if (com == 0 || PortMap(portsDir, false).DevicePath(com) != fs::path{}) {
        err << "端口文件夹 " << PathToUtf8(portsDir) << " 中没有可用的 COM 号（COM2 到 COM19）。\n";
        return kExitFailure;
    }

    // Ctrl+C and SIGTERM end the simulation the clean way: the link is removed.
    std::atomic<bool> stopRequested{false};
    // The handler only sets the flag; the polling loop below notices it within about 50 ms.
    StopRequests stopRequests([&stopRequested](int) { stopRequested = true; });
    SerialInstrumentSimulator simulator(std::move(*memory), options);
    std::string error;
    if (!simulator.Start(&error)) {
        err << "无法建立伪终端：" << error << "\n";
        return kExitFailure;
    }
    // If the link cannot be made, the simulator is stopped before returning so no pseudo-terminal
    // is left open.
    fs::create_symlink(simulator.DevicePath(), link, ec);
    if (ec) {
        simulator.Stop();
        err << "无法建立链接 " << PathToUtf8(link) << "：" << ErrorReason(ec.value()) << "\n";
        return kExitFailure;
    }
    out << "串口仪器模拟器：" << records.size() << " 条记录，设备 " << simulator.DevicePath()
        << "，已链接为 " << PortMap::EntryName(com) << "（" << PathToUtf8(link) << "）。\n";
    // The hint depends on whether this folder is the one the program reads from its environment.
    if (portsDir == PortMap::FromEnvironment().Folder()) {
        out << "现在在 Plakon 中按“读取仪表记录”即可读取。\n";
    } else {
        out << "请这样启动 Plakon：PLAKON_PORTS_DIR=" << PathToUtf8(portsDir)
            << " ./scripts/start.sh，然后按“读取仪表记录”。\n";
    }
    out << "按 Ctrl+C 结束。\n" << std::flush;

    // end is computed even when seconds is 0, but it is checked only when seconds is above 0.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!stopRequested) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // A simulator that has hung up, as its options set, ends the loop by itself.
        if (simulator.HungUp()) {
            out << "模拟器已按设定断开连接。\n";
            break;
        }
        if (seconds > 0 && std::chrono::steady_clock::now() >= end) {
            break;
        }
    }
    // Each of the three ways out stops the simulator, removes the link and exits with success.
    simulator.Stop();
    fs::remove(link, ec);
    out << "模拟器已停止。\n";
    return kExitOk;
}

int RunDownload(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    auto parsed = ParseCommand(args, kDownloadUsage, out, err,
                               {"--port", "--usb-sim", "--working-copy"}, {"--usb"});
    if (parsed.exit) {
        return *parsed.exit;
    }
    const CommandArgs& a = parsed.args;
    enum class Source { Search, Port, Usb, UsbSimulated } source = Source::Search;
    const auto &portOption = a.Value("--port"), &simulatedOption = a.Value("--usb-sim");
    const bool usbFlag = a.Flag("--usb");
    const std::string port = portOption.value_or("");
    const std::string simulated = simulatedOption.value_or("");
    const std::string workingCopy = a.Value("--working-copy").value_or("");
    // The count of given source options; more than one is a usage error, so the order of the
    // if-chain below never has to settle a conflict.
    const int sources =
        int(portOption.has_value()) + int(simulatedOption.has_value()) + int(usbFlag);
    if (portOption) {
        source = Source::Port;
    } else if (simulatedOption) {
        source = Source::UsbSimulated;
    } else if (usbFlag) {
        source = Source::Usb;
    }
    // OUT must be exactly one non-empty positional argument.
    if (sources > 1 || a.positional.size() != 1 || a.positional[0].empty()) {
        err << kDownloadUsage;
        return kExitUsage;
    }
    const std::string& destination = a.positional[0];
    DownloadSettings settings;
    // Both files the download writes are refused before the transfer begins, as other
    // commands refuse theirs.
    const fs::path destinationFile = Utf8Path(destination), portDevice = Utf8Path(port);
    std::vector<fs::path> inputs;
    for (const std::string& input : {simulated, port}) {
        if (!input.empty()) {
            inputs.push_back(Utf8Path(input));
        }
    }
    // The working copy is always passed, even as an empty path when --working-copy is not given.
    const fs::path outputs[] = {destinationFile, Utf8Path(workingCopy)};
    if (auto allowed = CheckOutputs(outputs, inputs); !allowed) {
        err << allowed.ErrorMessage() << "\n";
        return kExitFailure;
    }

    // outputs[1] is empty without --working-copy, so Adopt then succeeds without touching any
    // file.
    TerminalHost host(destinationFile, outputs[1], out, err);
    SerialChannel serial;
    std::unique_ptr<Ch375Device> usb;
    if (source == Source::UsbSimulated) {
        auto components = LoadComponents(simulated, err);
        if (!components) {
            return kExitFailure;
        }
        std::vector<unsigned char> image = BuildUsbImage(UsbRecordsOf(*components));
        // The USB transfer announces the image length in 16 bits, so a larger image could not be
        // sent.
        if (image.size() > 0xFFFF) {
            err << simulated << ": 测点太多，USB 仪器的存储映像最多 65535 字节。\n";
            return kExitFailure;
        }
        usb = std::make_unique<SimulatedUsbInstrument>(std::move(image));
    } else if (source == Source::Port) {
        // InstrumentDownload needs a USB device even though DownloadSerial uses only the serial
        // channel, so a simulated device marked not attached is given.
        UsbSimulatorOptions absent;
        absent.attached = false;
        usb = std::make_unique<SimulatedUsbInstrument>(std::vector<unsigned char>{}, absent);
    } else {
        // Both the search and --usb use the libusb device.
        usb = std::make_unique<LibusbCh375>();
    }

    DownloadOutcome outcome = DownloadOutcome::Cancelled;
    int stoppedBy = 0;
    {
        // The download lives in this scope so that its destructor joins the worker and clears the
        // message sink before the exit status is decided.
        InstrumentDownload download(host, serial, *usb);
        std::function<DownloadOutcome()> transfer;
        if (source == Source::Port) {
            // The same handshake the scan uses, on the one device given.
            unsigned char answer[kHandshakeAnswerSize] = {};
            // This check requires a complete answer framed by the start byte at offset 0 and the
            // end byte at offset 8. On failure the port is closed before returning.
            bool found = serial.OpenDevice(portDevice, SerialChannel::kBaudRate) &&
                         serial.SendCommand(CMD_HANDSHAKE, frame::kSize, 0) == 1 &&
                         serial.ReadComm(answer, sizeof answer) == sizeof answer &&
                         answer[0] == frame::kStartByte && answer[8] == frame::kEndByte;
            if (!found) {
                serial.CloseComPort();
                err << port << ": " << Line(texts::kNotConnected);
                return kExitFailure;
            }
            transfer = [&] { return download.DownloadSerial(destinationFile, settings); };
        } else if (source == Source::Search) {
            transfer = [&] {
                // When no worker starts, Wait returns the outcome ReadInstrumentRecords recorded,
                // such as NotConnected when no instrument answered.
                download.ReadInstrumentRecords(settings);
                return download.Wait();
            };
        } else {
            // DownloadUsb expects device 0 to be open already. An open failure prints the
            // not-connected line plus the USB problem text, when there is one.
            if (usb->CH375OpenDevice(0) == Ch375Device::kInvalidHandle) {
                err << Line(texts::kNotConnected);
                if (const char* text = UsbProblemText(usb->OpenProblem())) {
                    err << Line(text);
                }
                return kExitFailure;
            }
            transfer = [&] { return download.DownloadUsb(destinationFile, settings); };
        }
        // Ctrl+C and SIGTERM stop the transfer the clean way: the instrument is told, the
        // unfinished file is removed.
        std::atomic<int> stoppedByRequest{0};
        {
            // The handler records which request came and cancels; the transfer sees the cancel at
            // its next read.
            StopRequests stopRequests([&](int request) {
                stoppedByRequest = request;
                download.Cancel();
            });
            outcome = transfer();
        }
        // Read after the requests are handed back: one that came as the transfer ended counts.
        stoppedBy = stoppedByRequest;
    }
    // A stop request changes the status only when the download did not succeed, giving
    // kExitStoppedBase plus the request number; otherwise the result is 0 or 1.
    if (stoppedBy != 0 && outcome != DownloadOutcome::Success) {
        return kExitStoppedBase + stoppedBy;
    }
    return outcome == DownloadOutcome::Success ? kExitOk : kExitFailure;
}

}  // namespace plakon::instrument
