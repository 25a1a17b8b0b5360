#include "print/PrintCli.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <system_error>

#include "datafile/DataFileFormat.h"
#include "datafile/WorkingCopy.h"
#include "platform/BinaryFile.h"
#include "platform/CommandArgs.h"
#include "platform/ExitStatus.h"
#include "platform/OutputCheck.h"
#include "platform/Process.h"
#include "platform/StopRequests.h"
#include "platform/Utf8.h"
#include "print/PdfPrint.h"
#include "print/PrintLayout.h"

namespace plakon::print {
namespace {

constexpr const char* kUsageText =
    "用法：plakon-cli print FILE --pdf OUT [--components LIST] [--settings PILE_INI]\n"
    "  LIST：从 1 起的构件序号，以逗号分隔（如 1,3,4）；不给时打印全部构件\n";

constexpr const char* kStopped = "打印已中断，没有写入 PDF 文件。\n";

// A folder of its own for the job's working copy, removed at the end. The copy holds the
// user's measurements, so the folder is the user's alone before anything is put in it.
struct ScratchFolder {
    std::filesystem::path path;
    ScratchFolder() {
        namespace fs = std::filesystem;
        std::error_code ec;
        const auto base = fs::temp_directory_path(ec);
        for (int i = 0; i < 100 && path.empty(); ++i) {
            auto candidate = base / ("plakon-print-" + std::to_string(CurrentProcessId()) + "-" +
                                     std::to_string(i));
            if (fs::create_directory(candidate, ec)) {
                fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, ec);
                if (ec) {
                    fs::remove(candidate, ec);
                    break;
                }
                path = candidate;
            }
        }
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!path.empty()) {
            std::filesystem::remove_all(path, ec);
        }
    }
};

}  // namespace

int RunPrintCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    auto parsed = ParseCommand(args, kUsageText, out, err, {"--pdf", "--components", "--settings"});
    if (parsed.exit) {
        return *parsed.exit;
    }
    const std::vector<std::string>& positional = parsed.args.positional;
    const std::string pdf = parsed.args.Value("--pdf").value_or("");
    const std::optional<std::string>& list = parsed.args.Value("--components");
    const std::string pileIni = parsed.args.Value("--settings").value_or("");
    if (positional.size() != 1 || pdf.empty()) {
        err << kUsageText;
        return kExitUsage;
    }
    const std::string& file = positional[0];

    const std::filesystem::path dataFile = Utf8Path(file), pdfFile = Utf8Path(pdf),
                                settingsFile = Utf8Path(pileIni);
    const std::filesystem::path inputs[] = {dataFile, settingsFile};
    if (auto allowed = CheckOutput(pdfFile, inputs); !allowed) {
        err << allowed.ErrorMessage() << "\n";
        return kExitFailure;
    }

    // Ctrl+C and SIGTERM end the command the clean way: the work stops between two steps or
    // two pages, and the unfinished PDF and the temporary working copy are removed. The
    // requests are taken until the scratch folder is gone (declared before it, ended after it).
    std::atomic<int> stoppedBy{0};
    StopRequests stopRequests([&stoppedBy](int request) { stoppedBy = request; });
    auto stopped = [&stoppedBy] { return stoppedBy != 0; };

    auto contents = datafile::ReadDataFile(dataFile);
    if (!contents) {
        err << contents.ErrorMessage() << "\n";
        return kExitFailure;
    }
    auto chosen = datafile::ComponentChoice(list).Rows(contents->components.size());
    if (!chosen) {
        err << chosen.ErrorMessage() << "\n" << kUsageText;
        return kExitUsage;
    }
    const std::vector<int> rows(chosen->begin(), chosen->end());
    if (rows.empty()) {
        err << "没有可打印的构件。\n";
        return kExitFailure;
    }

    settings::PrintSettings printSettings = settings::DefaultPrintSettings();
    if (!pileIni.empty()) {
        auto ini = BinaryFile::OpenInput(settingsFile);
        if (!ini && RefusedAsNotRegular(ini.GetError())) {
            err << ini.ErrorMessage() << "\n";
            return kExitFailure;
        }
        if (!ini) {
            err << datafile::kReadErrorMessage << "（" << pileIni << "）\n";
            return kExitFailure;
        }
        printSettings = settings::ReadPrintSettings(*ini);
    }

    if (stopped()) {
        err << kStopped;
        return kExitStoppedBase + stoppedBy;
    }
    // The pages read their components from a working copy, as in the window: an old file
    // is printed as opening it would convert it.
    ScratchFolder scratch;
    if (scratch.path.empty()) {
        err << "无法建立临时文件夹。\n";
        return kExitFailure;
    }
    const auto working = scratch.path / "Temp.TKD";
    datafile::WriteOptions options;
    options.durable = false;
    bool copied = datafile::WriteDataFile(working, contents->components, datafile::ReportBlock{},
                                          datafile::DerivedFields::CopyUnchanged, options)
                      .Ok();
    if (copied) {
        std::error_code ec;
        std::filesystem::permissions(
            working, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
            std::filesystem::perm_options::replace, ec);
        copied = !ec;
    }
    if (!copied) {
        err << "写临时文件失败！\n";
        return kExitFailure;
    }

    // Fonts and painting need a Qt Gui application; without a display, the offscreen one.
    // Windows has its desktop and the system's fonts for every program, a console one too
    // (the offscreen platform would know no fonts there).
    std::unique_ptr<QGuiApplication> app;
    if (!QCoreApplication::instance()) {
#ifndef _WIN32
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
#endif
        static int argc = 1;
        static char name[] = "plakon-cli";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
    }

    bool failed = false;
    PrintJob job(working, rows, printSettings, [&](const std::string& message) {
        err << message << "\n";
        failed = true;
    });
    // A failure or a stop leaves OUT as it was: the PDF is a whole new file or nothing.
    const int pages = WritePdf(job, pdfFile, [&] { return stopped() || failed; });
    if (pages <= 0 && stopped()) {
        err << kStopped;
        return kExitStoppedBase + stoppedBy;
    }
    if (pages <= 0 || failed) {
        if (!failed) {
            err << "无法写入 PDF 文件：" << pdf << "\n";
        }
        return kExitFailure;
    }
    out << pages << " 页 → " << pdf << "\n";
    return kExitOk;
}

}  // namespace plakon::print
