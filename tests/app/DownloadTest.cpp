// The read-records command through the main window's operations, against the simulated
// instruments: the download lands in the list, the fields, the working copy and the caption,
// and only when it is complete.
#include <gmock/gmock.h>

#include <algorithm>

#include "app/ControllerFixture.h"
#include "app/InstrumentCommand.h"
#include "instrument/InstrumentImages.h"
#include "instrument/SerialInstrumentSimulator.h"
#include "instrument/SimulatedUsbInstrument.h"

namespace plakon::test {
namespace {

namespace fs = std::filesystem;
using instrument::DownloadOutcome;

// Everything of the window a download could change.
struct WindowState {
    std::vector<std::vector<std::string>> rows;  // texts, then ticked and selected
    std::map<app::Field, std::string> fields;
    std::string caption;
    std::vector<std::vector<std::string>> grid;
    std::vector<unsigned char> workingCopy;
    std::string dataFile;
    std::vector<int64_t> positions;
    std::vector<int16_t> values;  // of the current component
    bool componentShown = false;
    bool report = false;
    bool printPreview = false;
};

class DownloadTest : public ControllerTest {
  protected:
    // A ports folder with nothing in it: no serial instrument until one is linked there.
    instrument::SerialChannel serial{instrument::PortMap(dir / "ports", false)};

    std::unique_ptr<app::InstrumentCommand> Command(instrument::Ch375Device& usb) {
        return std::make_unique<app::InstrumentCommand>(
            c, view, [](const std::function<void()>& work) { work(); }, serial, usb);
    }

    WindowState State() const {
        WindowState s;
        for (int r = 0; r < int(view.rows.size()); ++r) {
            auto texts = view.RowTexts(r);
            texts.push_back(view.rows[r].checked ? "ticked" : "");
            texts.push_back(view.rows[r].selected ? "selected" : "");
            s.rows.push_back(texts);
        }
        s.fields = view.fields;
        s.caption = view.caption;
        for (int r = 0; r < view.grid.RowCount(); ++r) {
            std::vector<std::string> cells;
            for (int col = 0; col < view.grid.ColumnCount(); ++col) {
                cells.push_back(view.grid.GetItemText(r, col));
            }
            s.grid.push_back(cells);
        }
        s.workingCopy = ReadAll(files.WorkingCopy());
        s.dataFile = c.CurrentDataFile();
        s.positions = c.DataPositionIndex();
        s.values = c.Current().values;
        s.componentShown = c.Flags().componentShown;
        s.report = view.buttons.at(app::Command::Report);
        s.printPreview = view.buttons.at(app::Command::PrintPreview);
        return s;
    }

    void ExpectUnchanged(const WindowState& before) {
        const WindowState after = State();
        EXPECT_EQ(after.rows, before.rows);
        EXPECT_EQ(after.fields, before.fields);
        EXPECT_EQ(after.caption, before.caption);
        EXPECT_EQ(after.grid, before.grid);
        EXPECT_EQ(after.workingCopy, before.workingCopy);
        EXPECT_EQ(after.dataFile, before.dataFile);
        EXPECT_EQ(after.positions, before.positions);
        EXPECT_EQ(after.values, before.values);
        EXPECT_EQ(after.componentShown, before.componentShown);
        EXPECT_EQ(after.report, before.report);
        EXPECT_EQ(after.printPreview, before.printPreview);
    }
};

TEST_F(DownloadTest, UsbRecordsBecomeTheOpenData) {
    instrument::SimulatedUsbInstrument usb(instrument::BuildUsbImage({
        {{1, 2, 3, 4}, {0, 200}, {200, 195, 230}},
        {{12, 0, 5, 7}, {1, 44}, {4140, 4100}},
    }));
    auto command = Command(usb);
    view.fileAnswers.push_back((dir / "down").string());
    ASSERT_TRUE(command->Run());
    EXPECT_EQ(command->Wait(), DownloadOutcome::Success);

    ASSERT_EQ(view.rows.size(), 2u);
    EXPECT_EQ(view.rows[0].texts.name, "1234");
    EXPECT_EQ(view.rows[1].texts.name, "12057");
    EXPECT_EQ(view.rows[1].texts.points, "2");
    EXPECT_EQ(view.rows[1].texts.passRate, "50.0%");
    EXPECT_TRUE(view.rows[0].selected);
    EXPECT_EQ(Field(app::Field::Name), "1234");
    EXPECT_EQ(Field(app::Field::Design), "200");
    EXPECT_EQ(Field(app::Field::PointCount), "3");
    EXPECT_EQ(view.grid.RowCount(), 4);
    EXPECT_TRUE(c.Flags().componentShown);
    EXPECT_EQ(c.Session().Previous(), (Requirement{200, 0, 0}));
    EXPECT_EQ(c.CurrentDataFile(), (dir / "down.TKY").string()) << "the default extension is added";
    EXPECT_EQ(view.caption, "TM-60系列vadazaduzirira" + std::string("V2.10") + " - " +
                                (dir / "down.TKY").string());
    EXPECT_NE(view.log.find("读取仪表记录成功。\r\n"), std::string::npos);
    EXPECT_TRUE(view.buttons[app::Command::Report]);
    // The working copy now is the downloaded file, and the index points into it.
    EXPECT_EQ(ReadAll(files.WorkingCopy()), ReadAll(dir / "down.TKY"));
    EXPECT_EQ(c.DataPositionIndex(), (std::vector<int64_t>{1216, 1222}));
    // A click on the second row loads it from the working copy.
    c.ShowComponent(1);
    EXPECT_EQ(Field(app::Field::Design), "4140");
    EXPECT_EQ(view.grid.GetItemText(2, 1), "4100");
    EXPECT_FALSE(c.Flags().modified);
}

TEST_F(DownloadTest, AFirstRecordOfMoreThan1024PointsIsShownShortenedAndListedWhole) {
    instrument::SimulatedUsbInstrument usb(instrument::BuildUsbImage({
        {{1, 1, 1, 1}, {0, 100}, std::vector<uint16_t>(1100, 100)},
        {{2, 2, 2, 2}, {0, 100}, {100, 101}},
    }));
    auto command = Command(usb);
    view.fileAnswers.push_back((dir / "big.TKY").string());
    ASSERT_TRUE(command->Run());
    EXPECT_EQ(command->Wait(), DownloadOutcome::Success);
    EXPECT_EQ(c.Current().values.size(), 1024u);
    EXPECT_EQ(view.grid.RowCount(), 1025);
    EXPECT_EQ(view.RowTexts(0), (std::vector<std::string>{"1", "1111", "1100", "100.0%"}));
    EXPECT_EQ(c.DataPositionIndex(), (std::vector<int64_t>{1216, 1216 + 2200}));
    EXPECT_EQ(File(files.WorkingCopy()).Values(0).size(), 1100u);
}

TEST_F(DownloadTest, NoInstrumentIsReportedAndNothingChanges) {
    auto before = ReadAll(files.WorkingCopy());
    instrument::UsbSimulatorOptions absent;
    absent.attached = false;
    instrument::SimulatedUsbInstrument usb({}, absent);
    auto command = Command(usb);
    EXPECT_FALSE(command->Run());
    EXPECT_EQ(view.log, "无法连接！\r\n");
    EXPECT_TRUE(view.fileDialogs.empty());
    EXPECT_EQ(ReadAll(files.WorkingCopy()), before);
}
// A download of many blocks says how far it is while the records come in, in the log and with
// the window's progress bar, before the file is written; the bar goes when it is over.
TEST_F(DownloadTest, ProgressIsShownAsTheRecordsArrive) {
    const std::vector<instrument::UsbRecord> records(
        40, instrument::UsbRecord{{1, 1, 1, 1}, {0, 100}, std::vector<uint16_t>(50, 100)});
    instrument::SimulatedUsbInstrument usb(instrument::BuildUsbImage(records));
    auto command = Command(usb);
    view.fileAnswers.push_back((dir / "down").string());
    ASSERT_TRUE(command->Run());
    ASSERT_EQ(command->Wait(), DownloadOutcome::Success);
    ASSERT_GE(view.progress.size(), 5u);
    EXPECT_EQ(view.progress.front(), 0);
    EXPECT_EQ(view.progress.back(), -1);
    EXPECT_TRUE(std::is_sorted(view.progress.begin(), view.progress.end() - 1));
    EXPECT_LE(view.progress.end()[-2], 100);
    // The receiving lines come before the file is written, each replacing the one before.
    size_t receiving = 0, written = view.logs.size();
    for (size_t i = 0; i < view.logs.size(); ++i) {
        if (view.logs[i].find("=>正在读取仪表记录：已接收") != std::string::npos)
            receiving = std::max(receiving, i + 1);
        if (written == view.logs.size() && view.logs[i].find("数据读取已完成") != std::string::npos)
            written = i;
    }
    EXPECT_GT(receiving, 0u);
    EXPECT_LE(receiving, written);
    EXPECT_NE(view.logs.back().find("读取仪表记录成功。"), std::string::npos);
    EXPECT_EQ(view.logs.back().find("已接收"), std::string::npos) << "a passing line";
}

// A link that breaks halfway leaves the open data exactly as it was: list, fields, caption,
// grid, working copy, current file, and the commands on it (report and print preview).
TEST_F(DownloadTest, ABrokenLinkLeavesTheOpenDataAsItWas) {
    OpenThree();
    c.ShowComponent(2);
    c.TickRow(1, true);
    const WindowState before = State();
    ASSERT_EQ(before.rows.size(), 3u);
    ASSERT_TRUE(before.report);

    std::vector<instrument::UsbRecord> usbRecords(
        40, instrument::UsbRecord{{1, 1, 1, 1}, {0, 100}, std::vector<uint16_t>(50, 100)});
    instrument::UsbSimulatorOptions pulled;
    pulled.failAfterBlocks = 3;
    instrument::SimulatedUsbInstrument usbPulled(instrument::BuildUsbImage(usbRecords), pulled);
    instrument::UsbSimulatorOptions absent;
    absent.attached = false;
    instrument::SimulatedUsbInstrument noUsb({}, absent);

    // Four records of one 256-byte block each; the line drops after the second.
    std::vector<instrument::SerialRecord> serialRecords;
    for (int i = 0; i < 4; ++i) {
        serialRecords.push_back({"S" + std::to_string(i), std::vector<int16_t>(128, 100)});
    }
    instrument::SerialSimulatorOptions dropped;
    dropped.dropAfterBlocks = 2;
    instrument::SerialInstrumentSimulator simulator(
        instrument::BuildSerialMemory(serialRecords).value(), dropped);

    struct Case {
        const char* what;
        instrument::SimulatedUsbInstrument& usb;
        bool serial;
    };
    const Case cases[] = {{"USB", usbPulled, false}, {"serial", noUsb, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
#ifdef _WIN32
        if (k.serial) {
            continue;  // the serial simulator needs a pseudo-terminal, which Windows lacks
        }
#endif
        if (k.serial) {
            std::string error;
            ASSERT_TRUE(simulator.Start(&error)) << error;
            fs::create_directories(dir / "ports");
            fs::create_symlink(simulator.DevicePath(), dir / "ports" / "COM4");
        }
        view.log.clear();
        auto command = Command(k.usb);
        view.fileAnswers.push_back((dir / "broken.TKY").string());
        ASSERT_TRUE(command->Run());
        EXPECT_EQ(command->Wait(), DownloadOutcome::BrokenLink);
        EXPECT_NE(view.log.find("=>读取数据异常，请检查数据线是否连接好。\r\n"), std::string::npos);
        EXPECT_FALSE(fs::exists(dir / "broken.TKY"));
        EXPECT_FALSE(fs::exists(dir / "broken.TKY.part"));
        EXPECT_TRUE(view.buttons[app::Command::Open]);
        EXPECT_TRUE(view.buttons[app::Command::ReadInstrument]);
        ExpectUnchanged(before);
    }
}

// The read-records button stops a running download, as Ctrl+C does on the command line: the
// window keeps the open data and nothing is written.
TEST_F(DownloadTest, StoppingADownloadLeavesTheOpenDataAsItWas) {
    OpenThree();
    const WindowState before = State();
    // A slow instrument: 40 records of 50 points at 2,000 bytes a second take seconds.
    std::vector<instrument::UsbRecord> records(
        40, instrument::UsbRecord{{1, 1, 1, 1}, {0, 100}, std::vector<uint16_t>(50, 100)});
    instrument::UsbSimulatorOptions slow;
    slow.bytesPerSecond = 2000;
    instrument::SimulatedUsbInstrument usb(instrument::BuildUsbImage(records), slow);
    auto command = Command(usb);
    view.fileAnswers.push_back((dir / "stopped.TKY").string());
    ASSERT_TRUE(command->Run());
    command->Cancel();
    EXPECT_EQ(command->Wait(), DownloadOutcome::Cancelled);
    EXPECT_NE(view.log.find("=>读取已中断，没有保存任何数据。\r\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "stopped.TKY"));
    EXPECT_FALSE(fs::exists(dir / "stopped.TKY.part"));
    EXPECT_FALSE(view.downloadRunning);
    EXPECT_TRUE(view.buttons[app::Command::ReadInstrument]);
    ExpectUnchanged(before);
}

// The window takes a download only whole: when its working copy cannot be replaced it keeps
// what it had, and the download ends as a write failure with the file it wrote.
TEST_F(DownloadTest, AWorkingCopyThatCannotBeReplacedLeavesTheWindowAsItWas) {
    OpenThree();
    WindowState before = State();
    // A folder where the working copy should be: nothing can be renamed over it.
    fs::remove(files.WorkingCopy());
    fs::create_directory(files.WorkingCopy());
    instrument::SimulatedUsbInstrument usb(
        instrument::BuildUsbImage({{{1, 2, 3, 4}, {0, 200}, {200, 195, 230}}}));
    auto command = Command(usb);
    view.fileAnswers.push_back((dir / "down.TKY").string());
    ASSERT_TRUE(command->Run());
    EXPECT_EQ(command->Wait(), DownloadOutcome::FileError);
    EXPECT_NE(view.log.find("=>数据文件写入失败，请检查磁盘空间和文件夹权限。\r\n"),
              std::string::npos);
    EXPECT_EQ(view.log.find("读取仪表记录成功。"), std::string::npos);
    EXPECT_EQ(File(dir / "down.TKY").Count(), 1);
    fs::remove(files.WorkingCopy());
    WriteAll(files.WorkingCopy(), before.workingCopy);
    ExpectUnchanged(before);
}

}  // namespace
}  // namespace plakon::test
