/*
 * Runs InstrumentDownload end to end against simulated serial and USB instruments and a
 * RecordingHost that records every question put to the window and every call made on it. The
 * fixture finds serial instruments through symlinks in a temporary ports folder, starts one
 * download, and waits for its outcome. Successful runs check the written data file byte by byte
 * (header, 96-byte component records from offset 1024, then the points) and that the window adopts
 * exactly what was written, once. Failing runs check that each early end leaves its failure line
 * and ResetButtons, closes channel and device, and leaves nothing at the destination.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "RecordingHost.h"
#include "datafile/DataFileFormat.h"
#include "instrument/InstrumentDownload.h"
#include "instrument/InstrumentImages.h"
#include "instrument/InstrumentLayout.h"
#include "instrument/SerialInstrumentSimulator.h"
#include "instrument/SimulatedUsbInstrument.h"
#include "support/Bytes.h"
#include "support/TempDir.h"

namespace plakon::instrument {
namespace {

namespace fs = std::filesystem;
using plakon::test::GetF32;
using plakon::test::GetI16;
using plakon::test::GetI32;
using plakon::test::GetU16;
using plakon::test::ReadAll;
using test::RecordingHost;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Bytes = std::vector<unsigned char>;

// Options in one line each (designated initializers would warn about the members left out).
template <typename Options, typename Member, typename Value>
Options With(Member Options::*member, Value value) {
    // Starts from default options so that exactly one member differs; Usb and Serial below fix the
    // member type to int.
    Options o;
    o.*member = value;
    return o;
}
UsbSimulatorOptions Usb(int UsbSimulatorOptions::*member, int value) {
    return With<UsbSimulatorOptions>(member, value);
}
SerialSimulatorOptions Serial(int SerialSimulatorOptions::*member, int value) {
    return With<SerialSimulatorOptions>(member, value);
}

// n consecutive values from first; Points(3, 90) is {90, 91, 92}.
std::vector<int16_t> Points(int n, int16_t first) {
    std::vector<int16_t> v;
    for (int i = 0; i < n; ++i) {
        v.push_back(static_cast<int16_t>(first + i));
    }
    return v;
}

// Only lines logged with keep false: the progress lines and the success line, which the window
// does not keep.
std::vector<std::string> ProgressAndResult(const RecordingHost& host) {
    std::vector<std::string> lines;
    for (const auto& l : host.log) {
        if (!l.keep) {
            lines.push_back(l.text);
        }
    }
    return lines;
}

class DownloadTest : public ::testing::Test {
  protected:
    // Serial ports are looked up as entries in dir/ports, created here. The report block gets the
    // pattern byte i = i * 7 mod 256, which the tests find again in the file at offset 200.
    DownloadTest() : serial(PortMap(dir / "ports", false)) {
        fs::create_directory(dir / "ports");
        for (size_t i = 0; i < settings.report.size(); ++i) {
            settings.report[i] = static_cast<unsigned char>(i * 7);
        }
        // The default destination; tests that need another path, or a cancelled dialog, change it.
        host.destination = dir / "out.TKD";
    }

    SerialInstrumentSimulator& AttachSerial(const std::vector<SerialRecord>& records,
                                            SerialSimulatorOptions options = {}, int port = 4) {
        // value() expects the records to build into a memory image.
        serialSim = std::make_unique<SerialInstrumentSimulator>(BuildSerialMemory(records).value(),
                                                                std::move(options));
        std::string error;
        EXPECT_TRUE(serialSim->Start(&error)) << error;
        // The port's entry in the ports folder points to the simulator's device, so the channel
        // finds the instrument at port 4.
        fs::create_symlink(serialSim->DevicePath(), dir / "ports" / PortMap::EntryName(port));
        return *serialSim;
    }

    // whileRunning, if given, runs on this thread while the worker transfers.
    DownloadOutcome Run(Ch375Device& usb,
                        const std::function<void(InstrumentDownload&)>& whileRunning = {}) {
        // ReadInstrumentRecords starts the transfer on a worker, and whileRunning may act
        // meanwhile, for example to cancel. Wait blocks until the transfer ends and returns its
        // outcome.
        InstrumentDownload download(host, serial, usb);
        download.ReadInstrumentRecords(settings);
        if (whileRunning) {
            whileRunning(download);
        }
        return download.Wait();
    }
    // noUsb is not attached, so the serial path is taken.
    DownloadOutcome Run() { return Run(noUsb); }

    // What every failed download leaves: the failure line, buttons reset, channel closed,
    // nothing at the destination, nothing handed to the window.
    void ExpectFailedCleanly(const std::string& line) {
        // The failure line must be the only line kept.
        EXPECT_THAT(host.KeptLog(), ElementsAre(line));
        EXPECT_TRUE(host.Saw("ResetButtons"));
        EXPECT_FALSE(host.Saw("EnableButtons(on)"));
        EXPECT_TRUE(host.adopted.empty());
        EXPECT_FALSE(serial.IsOpen());
        EXPECT_FALSE(fs::exists(dir / "out.TKD"));
        // The file is written under a .part name first, and neither name may remain.
        EXPECT_FALSE(fs::exists(dir / "out.TKD.part"));
    }

    // The one Adopt of a success: made once the destination was in place, with the
    // destination and every component exactly as the file holds it, all points included.
    void ExpectAdoptedAsWritten(const fs::path& out) {
        ASSERT_EQ(host.adopted.size(), 1u);
        EXPECT_TRUE(host.destinationInPlace[0]);
        const DownloadedData& data = host.adopted[0];
        EXPECT_EQ(data.destination, out);
        const Bytes file = ReadAll(out);
        auto written = datafile::ReadDataFile(out);
        ASSERT_TRUE(written) << written.ErrorMessage();
        ASSERT_EQ(data.components.size(), written->components.size());
        for (size_t i = 0; i < data.components.size(); ++i) {
            SCOPED_TRACE(i);
            unsigned char record[datafile::kRecordSize];
            // Each adopted record is encoded again and compared byte for byte with the record at
            // its offset in the file, so the window holds what was saved.
            datafile::EncodeRecord(data.components[i].record, record);
            EXPECT_TRUE(std::equal(record, record + sizeof record,
                                   file.begin() + datafile::RecordOffset(int64_t(i))));
            EXPECT_EQ(data.components[i].values, written->components[i].values);
            // pointCount must agree with the points handed over, even for records over 1024
            // points.
            EXPECT_EQ(data.components[i].values.size(), data.components[i].record.pointCount);
        }
    }

    plakon::test::TempDir dir;
    RecordingHost host;
    SerialChannel serial;
    // attached false: the download finds no USB instrument and goes on to the serial ports.
    SimulatedUsbInstrument noUsb{{},
                                 With<UsbSimulatorOptions>(&UsbSimulatorOptions::attached, false)};
    std::unique_ptr<SerialInstrumentSimulator> serialSim;
    DownloadSettings settings;
};

TEST_F(DownloadTest, SerialRecordsBecomeADataFileHandedOverWhole) {
    // 10, 15 and 3 points: start/end offsets 0-20, 20-50 and 50-56.
    std::vector<int16_t> first = {0, 5, -3, 0, 120, 100, 101, 99, 0, 7};
    auto& sim = AttachSerial({{"BEAM-1", first, 0x0102},
                              {"\xB0\xE5\xC3\xE6", Points(15, 150)},  // GBK for 板面
                              {"12345678", Points(3, 90)}});
    // A name without extension gets the dialog's default extension, TKY, although the filter shows
    // *.TKD.
    host.destination = dir / "out";  // a name typed without extension
    ASSERT_EQ(Run(), DownloadOutcome::Success);

    const fs::path out = dir / "out.TKY";
    ASSERT_EQ(host.dialogs.size(), 1u);
    EXPECT_EQ(host.dialogs[0].filterName, "数据文件 (*.TKD)");
    EXPECT_EQ(host.dialogs[0].filterPattern, "*.TKD");
    EXPECT_EQ(host.dialogs[0].defaultExtension, "TKY");

    Bytes file = ReadAll(out);
    // The point area ends with the last point: nothing of the last 256-byte block beyond it.
    ASSERT_EQ(file.size(), 1312u + 56u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 5), std::string("V3.0\0", 5));
    // The component count, 3, follows the five bytes of the version text.
    EXPECT_EQ(GetI32(file, 5), 3);
    EXPECT_TRUE(std::equal(settings.report.begin(), settings.report.end(), file.begin() + 200));
    // Records are 96 bytes apart, starting at 1024.
    const size_t r0 = 1024, r1 = 1024 + 96, r2 = 1024 + 192;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[r0])), "BEAM-1");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[r2]), 9),
              std::string("12345678\0", 9));
    // The first record's points sum to 429, so the average over 10 points is 42, truncated.
    EXPECT_EQ(GetI16(file, r0 + 40), 42);  // the instrument's average, minimum, maximum
    EXPECT_EQ(GetI16(file, r0 + 42), -3);
    EXPECT_EQ(GetI16(file, r0 + 44), 120);
    EXPECT_EQ(GetU16(file, r0 + 46), 10);
    EXPECT_EQ(GetU16(file, r0 + 48), 0x0102);
    EXPECT_EQ(GetU16(file, r0 + 50), 0);
    EXPECT_EQ(GetI32(file, r1 + 52), 20);
    EXPECT_EQ(GetI32(file, r1 + 56), 50);
    EXPECT_EQ(GetI32(file, r2 + 52), 50);
    EXPECT_EQ(GetI32(file, r2 + 56), 56);
    // Design value 0: only the points equal to 0 pass.
    EXPECT_EQ(GetI16(file, r0 + 64), 120);
    EXPECT_EQ(GetI16(file, r0 + 66), -3);
    EXPECT_FLOAT_EQ(GetF32(file, r0 + 68), 30.0f);
    EXPECT_FLOAT_EQ(GetF32(file, r0 + 72), 60.0f);
    EXPECT_FLOAT_EQ(GetF32(file, r0 + 76), 10.0f);
    // The point area starts at 1312. Index 2 of the first record is -3; 1312 + 20 is the second
    // record's first point, 150; 1362 + 4 is the third record's index 2, 90 + 2.
    EXPECT_EQ(GetI16(file, 1312 + 2 * 2), -3);
    EXPECT_EQ(GetI16(file, 1332), 150);
    EXPECT_EQ(GetI16(file, 1362 + 4), 92);

    ExpectAdoptedAsWritten(out);
    const std::vector<Component>& got = host.adopted[0].components;
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].values, first);
    EXPECT_EQ(got[1].values, Points(15, 150));
    EXPECT_EQ(got[2].values, Points(3, 90));
    EXPECT_EQ(got[1].record.Name(), "板面");
    EXPECT_EQ(got[1].record.position, 20);
    EXPECT_EQ(got[2].record.position, 50);
    // position is the byte offset of a record's points within the point area.
    EXPECT_FLOAT_EQ(got[0].record.passRate, 30.0f);

    // Nothing of the window changes before the download is complete, then all of it at once.
    EXPECT_THAT(host.events,
                ElementsAre("AskToSave", "AskDestination", "EnableButtons(off)",
                            "Log- 数据读取已完成 0%\r\n", "Log- 数据读取已完成33%\r\n",
                            "Log- 数据读取已完成67%\r\n", "Adopt", "Log- 数据读取已完成100%\r\n",
                            "Log- 读取仪表记录成功。\r\n", "EnableButtons(on)"));
    // In the events, three records give progress 0, 33 and 67 (1/3 and 2/3 rounded), and Adopt
    // comes before the 100% line. The last command has CMD_END as its second byte: the link is
    // ended on success too.
    auto commands = sim.Commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back()[1], CMD_END);
    EXPECT_FALSE(serial.IsOpen());
    EXPECT_FALSE(fs::exists(dir / "out.TKY.part"));
}

TEST_F(DownloadTest, ProgressLinesReplaceEachOtherUpToTheSuccessLine) {
    // Four records, one of them without points; the empty record still counts as a 25% step.
    AttachSerial({{"A", Points(2, 1)}, {"B", Points(2, 1)}, {"C", {}}, {"D", Points(1, 0)}});
    ASSERT_EQ(Run(), DownloadOutcome::Success);
    EXPECT_THAT(
        ProgressAndResult(host),
        ElementsAre("数据读取已完成 0%\r\n", "数据读取已完成25%\r\n", "数据读取已完成50%\r\n",
                    "数据读取已完成75%\r\n", "数据读取已完成100%\r\n", "读取仪表记录成功。\r\n"));
    // A successful download keeps no log line.
    EXPECT_TRUE(host.KeptLog().empty());
}

TEST_F(DownloadTest, ABlockThatEndsPastTheAreaWritesOnlyUpToItsEnd) {
    // 300 points: 600 bytes in three requests of 256; the third answer carries 168 bytes
    // beyond the area that must not reach the file.
    AttachSerial({{"A", Points(300, 10)}});
    ASSERT_EQ(Run(), DownloadOutcome::Success);
    Bytes file = ReadAll(dir / "out.TKD");
    // 1024 + 96 + 600: the file stops where the last point ends.
    ASSERT_EQ(file.size(), 1120u + 600u);
    // The last of 300 points from 10 is 309.
    EXPECT_EQ(GetI16(file, 1120 + 2 * 299), 309);
}

TEST_F(DownloadTest, ARecordOfMoreThan1024PointsIsStoredAndHandedOverWhole) {
    AttachSerial({{"BIG", Points(1100, 0)}, {"B", Points(2, 5)}});
    ASSERT_EQ(Run(), DownloadOutcome::Success);
    ExpectAdoptedAsWritten(dir / "out.TKD");
    EXPECT_EQ(host.adopted[0].components[0].values, Points(1100, 0));
    Bytes file = ReadAll(dir / "out.TKD");
    // The two records end at 1216, and 1100 + 2 points take 2204 bytes.
    EXPECT_EQ(file.size(), 1024u + 192u + 2200u + 4u);
    EXPECT_EQ(GetI16(file, 1216 + 2 * 1099), 1099);
}

TEST_F(DownloadTest, AnInstrumentWithoutRecordsGetsTheNoDataLineAndNoFile) {
    auto& sim = AttachSerial({});
    ASSERT_EQ(Run(), DownloadOutcome::NoData);
    ExpectFailedCleanly("=>仪器中没有数据。\r\n");
    // The link is ended with CMD_END even when the instrument holds no records.
    EXPECT_EQ(sim.Commands().back()[1], CMD_END);
}

TEST_F(DownloadTest, ABrokenSerialLinkFailsCleanly) {
    struct Case {
        const char* what;
        SerialSimulatorOptions options;
    };
    const Case cases[] = {
        {"line dropped after one block", Serial(&SerialSimulatorOptions::dropAfterBlocks, 1)},
        {"answers shorter than their frame bytes",
         Serial(&SerialSimulatorOptions::shortAfterBlocks, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with a fresh host and destination, and the previous case's port link is
        // removed so AttachSerial can create it again.
        host = RecordingHost();
        host.destination = dir / "out.TKD";
        fs::remove(dir / "ports" / "COM4");
        auto& sim = AttachSerial({{"A", Points(200, 1)}, {"B", Points(200, 2)}}, c.options);
        EXPECT_EQ(Run(), DownloadOutcome::BrokenLink);
        ExpectFailedCleanly("=>读取数据异常，请检查数据线是否连接好。\r\n");
        // A simulator that hung up can receive no CMD_END; one still on the line must have got it
        // last.
        if (!sim.HungUp()) {
            EXPECT_EQ(sim.Commands().back()[1], CMD_END);
        }
    }
}

// An instrument that announces more point data than its records hold, and answers every
// block, would keep the line busy for days: it is a broken link before any block is read.
TEST_F(DownloadTest, ATotalBeyondWhatTheRecordsHoldIsABrokenLink) {
    for (uint32_t total : {0x7FFFFFFFu, 802u}) {  // the records hold 2 x 200 points, 800 bytes
        SCOPED_TRACE(total);
        host = RecordingHost();
        host.destination = dir / "out.TKD";
        fs::remove(dir / "ports" / "COM4");
        auto memory = BuildSerialMemory({{"A", Points(200, 1)}, {"B", Points(200, 2)}}).value();
        // Writes the total, big-endian, into the end field one header size past the start of the
        // header table, while the records still hold only 800 bytes. 802 is too large by a single
        // point.
        PutBe32(memory.data() + serialmap::kHeaders + serialmap::kHeaderSize + header::kEnd, total);
        serialSim = std::make_unique<SerialInstrumentSimulator>(std::move(memory));
        ASSERT_TRUE(serialSim->Start());
        fs::create_symlink(serialSim->DevicePath(), dir / "ports" / "COM4");
        EXPECT_EQ(Run(), DownloadOutcome::BrokenLink);
        ExpectFailedCleanly("=>读取数据异常，请检查数据线是否连接好。\r\n");
        // No command addressed the point area: the total was refused before any block was
        // requested.
        for (const auto& command : serialSim->Commands()) {
            EXPECT_LT(GetBe32(command.data() + frame::kAddress), serialmap::kPointArea);
        }
    }
}

TEST_F(DownloadTest, AFailedDownloadLeavesAFileTheUserChoseToOverwriteAsItWas) {
    const Bytes previous = {'K', 'E', 'E', 'P'};
    plakon::test::WriteAll(dir / "out.TKD", previous);
    AttachSerial({{"A", Points(300, 1)}}, Serial(&SerialSimulatorOptions::dropAfterBlocks, 1));
    EXPECT_EQ(Run(), DownloadOutcome::BrokenLink);
    // The chosen file keeps its old bytes, because the transfer writes under the .part name.
    EXPECT_EQ(ReadAll(dir / "out.TKD"), previous);
    EXPECT_FALSE(fs::exists(dir / "out.TKD.part"));
    EXPECT_TRUE(host.adopted.empty());
}

TEST_F(DownloadTest, ADestinationThatCannotBeCreatedEndsTheLink) {
    auto& sim = AttachSerial({{"A", Points(2, 1)}});
    host.destination = dir / "no such folder" / "out.TKD";
    EXPECT_EQ(Run(), DownloadOutcome::FileError);
    // This failure reaches the window as a message, not a log line; the link is still ended and
    // the port closed.
    EXPECT_THAT(host.messages, ElementsAre("文件打开失败！"));
    EXPECT_TRUE(host.Saw("ResetButtons"));
    EXPECT_EQ(sim.Commands().back()[1], CMD_END);
    EXPECT_FALSE(serial.IsOpen());
    EXPECT_TRUE(host.adopted.empty());
}

TEST_F(DownloadTest, CancelAndNoInstrumentChangeNothing) {
    // Cancel at the save prompt: no instrument is even looked for.
    auto& sim = AttachSerial({{"A", Points(2, 1)}});
    host.saveAnswer = false;
    EXPECT_EQ(Run(), DownloadOutcome::Cancelled);
    EXPECT_TRUE(sim.Commands().empty());

    // Cancel in the dialog: the port found is closed again.
    host = RecordingHost();
    EXPECT_EQ(Run(), DownloadOutcome::Cancelled);
    EXPECT_EQ(sim.Commands().size(), 1u);  // the handshake only
    EXPECT_FALSE(serial.IsOpen());
    // The buttons are disabled only once a destination has been chosen.
    EXPECT_FALSE(host.Saw("EnableButtons(off)"));

    // No instrument answers.
    host = RecordingHost();
    fs::remove(dir / "ports" / "COM4");
    EXPECT_EQ(Run(), DownloadOutcome::NotConnected);
    // Exactly one log line, and it is the kept one.
    EXPECT_THAT(host.log, ::testing::SizeIs(1));
    EXPECT_THAT(host.KeptLog(), ElementsAre("无法连接！\r\n"));
    EXPECT_TRUE(host.adopted.empty());
}

TEST_F(DownloadTest, APortTheUserMayNotOpenIsNamedAfterTheNotConnectedLine) {
    // A device only its owner may open, behind a readable ports folder, as /dev/ttyUSB0 is
    // for users outside the dialout group.
    plakon::test::WriteAll(dir / "device", {});
    // perms::none leaves the device openable only by root; the folder stays readable so the link
    // itself is found.
    fs::permissions(dir / "device", fs::perms::none);
    fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    fs::create_symlink(dir / "device", dir / "ports" / "COM6");
    // The download must end with two kept lines: the not-connected line, then one naming the
    // dialout group and the port's path.
    auto check = [&] {
        InstrumentDownload download(host, serial, noUsb);
        download.ReadInstrumentRecords(settings);
        download.Wait();
        auto kept = host.KeptLog();
        return kept.size() == 2 && kept[0] == "无法连接！\r\n" &&
               kept[1].find("dialout") != std::string::npos &&
               kept[1].find((dir / "ports" / "COM6").string()) != std::string::npos;
    };
    if (geteuid() != 0) {
        EXPECT_TRUE(check());
        return;
    }
    // Root opens everything: the check runs as an ordinary user in a child process.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        _exit(setgid(65534) == 0 && setuid(65534) == 0 && check() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The child's exit status carries the check's result back.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// USB instrument --------------------------------------------------------------------------

Bytes TwoRecordImage() {
    // Two USB records, the first with three points and the second with two; the test below reads
    // their fields back from the file.
    return BuildUsbImage(
        {{{1, 2, 3, 4}, {0, 200}, {190, 200, 215}}, {{12, 0, 5, 7}, {1, 44}, {4140, 4130}}});
}

TEST_F(DownloadTest, UsbRecordsBecomeADataFileHandedOverWhole) {
    AttachSerial({{"A", Points(2, 1)}});  // also connected, but USB goes first
    SimulatedUsbInstrument usb(TwoRecordImage());
    host.destination = dir / "out";
    ASSERT_EQ(Run(usb), DownloadOutcome::Success);

    // Not a single command reached the serial instrument.
    EXPECT_TRUE(serialSim->Commands().empty());
    ASSERT_EQ(host.dialogs.size(), 1u);
    EXPECT_EQ(host.dialogs[0].filterName, "楼板测厚文件(*.TKY)");
    EXPECT_EQ(host.dialogs[0].filterPattern, "*.TKY");
    EXPECT_EQ(host.dialogs[0].defaultExtension, "TKY");
    Bytes file = ReadAll(dir / "out.TKY");
    ASSERT_EQ(TwoRecordImage().size(), 38u);
    // 1024 + 2 × 96 = 1216, then five points of two bytes each.
    ASSERT_EQ(file.size(), 1216u + 10u);
    EXPECT_EQ(GetI32(file, 5), 2);
    const size_t r0 = 1024, r1 = 1120;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[r0])), "1234");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[r1])), "12057");
    EXPECT_EQ(GetU16(file, r0 + 50), 200);
    EXPECT_EQ(GetU16(file, r1 + 50), 4140);
    EXPECT_EQ(GetI16(file, r0 + 40), 201);  // (190 + 200 + 215) / 3
    EXPECT_EQ(GetI16(file, r0 + 42), 190);
    EXPECT_EQ(GetI16(file, r0 + 44), 215);
    // With design 200, the highest point is 215 - 200 = 15 above and the lowest is 190 - 200 = -10
    // below. One of the three points equals 200, so the pass rate is 100/3.
    EXPECT_EQ(GetI16(file, r0 + 64), 15);
    EXPECT_EQ(GetI16(file, r0 + 66), -10);
    EXPECT_FLOAT_EQ(GetF32(file, r0 + 68), 100.0f / 3);
    EXPECT_FLOAT_EQ(GetF32(file, r0 + 72), 100.0f / 3);
    EXPECT_EQ(GetI32(file, r0 + 52), 0);
    EXPECT_EQ(GetI32(file, r0 + 56), 6);
    EXPECT_EQ(GetI32(file, r1 + 52), 6);
    EXPECT_EQ(GetI32(file, r1 + 56), 10);
    // The point area starts at 1216, and the second record's first point lies at 1216 + 6.
    EXPECT_EQ(GetI16(file, 1216), 190);
    EXPECT_EQ(GetI16(file, 1216 + 4), 215);
    EXPECT_EQ(GetI16(file, 1216 + 6), 4140);

    // Acknowledged and closed once the transfer succeeded.
    EXPECT_TRUE(usb.Acknowledged());
    EXPECT_FALSE(usb.IsOpen());
    ExpectAdoptedAsWritten(dir / "out.TKY");
    const std::vector<Component>& got = host.adopted[0].components;
    EXPECT_EQ(got[0].values, (std::vector<int16_t>{190, 200, 215}));
    EXPECT_EQ(got[1].values, (std::vector<int16_t>{4140, 4130}));
    EXPECT_EQ(got[0].record.GetRequirement(), (Requirement{200, 0, 0}));
    EXPECT_EQ(got[1].record.position, 6);
    // One of the second record's two points equals its design value, 4140: 50%.
    EXPECT_FLOAT_EQ(got[1].record.passRate, 50.0f);
    EXPECT_THAT(host.events, ElementsAre("AskToSave", "AskDestination", "EnableButtons(off)",
                                         "Log- 数据读取已完成 0%\r\n", "Log- 数据读取已完成50%\r\n",
                                         "Adopt", "Log- 数据读取已完成100%\r\n",
                                         "Log- 读取仪表记录成功。\r\n", "EnableButtons(on)"));
}

TEST_F(DownloadTest, AUsbRecordWithoutPointsDividesByNothing) {
    SimulatedUsbInstrument usb(BuildUsbImage({{{9, 9, 9, 9}, {0, 100}, {}}}));
    ASSERT_EQ(Run(usb), DownloadOutcome::Success);
    Bytes file = ReadAll(dir / "out.TKD");
    // One record and no point bytes: 1024 + 96.
    ASSERT_EQ(file.size(), 1120u);
    // With no points, the average and the rates are written as 0 instead of being divided by a
    // count of zero.
    EXPECT_EQ(GetI16(file, 1024 + 40), 0);
    EXPECT_FLOAT_EQ(GetF32(file, 1024 + 68), 0.0f);
    EXPECT_FLOAT_EQ(GetF32(file, 1024 + 76), 0.0f);
}

TEST_F(DownloadTest, AUsbInstrumentWithoutDataGetsTheNoDataLine) {
    // L = 0: the transfer is acknowledged, nothing written.
    SimulatedUsbInstrument empty(
        {}, With<UsbSimulatorOptions>(&UsbSimulatorOptions::announcedLength, uint16_t{0}));
    EXPECT_EQ(Run(empty), DownloadOutcome::NoData);
    ExpectFailedCleanly("=>仪器中没有数据。\r\n");
    // The empty announcement is still acknowledged, though nothing is written.
    EXPECT_TRUE(empty.Acknowledged());
    EXPECT_FALSE(empty.IsOpen());

    // E = 0.
    host = RecordingHost();
    host.destination = dir / "out.TKD";
    SimulatedUsbInstrument none(BuildUsbImage({}));
    EXPECT_EQ(Run(none), DownloadOutcome::NoData);
    ExpectFailedCleanly("=>仪器中没有数据。\r\n");
    EXPECT_FALSE(none.IsOpen());
}

TEST_F(DownloadTest, ABrokenUsbLinkFailsCleanly) {
    Bytes image = TwoRecordImage();
    Bytes noPointRoom = image;  // used length 12 + 8 * 2: P = 0 cannot hold 5 points
    noPointRoom[usbimage::kUsedLength + 1] = 28;
    Bytes negative = image;  // used length 20: P = -8
    negative[usbimage::kUsedLength + 1] = 20;
    Bytes longRecord = image;  // the second record claims more points than the image holds
    longRecord[12 + 14 + usbimage::kPointCount + 1] = 9;
    struct Case {
        const char* what;
        Bytes image;
        UsbSimulatorOptions options;
    };
    const Case cases[] = {
        {"block read fails", image, Usb(&UsbSimulatorOptions::failAfterBlocks, 1)},
        {"block read brings no byte", image, Usb(&UsbSimulatorOptions::emptyAfterBlocks, 0)},
        {"block brings more than asked", image, Usb(&UsbSimulatorOptions::overlongAfterBlocks, 0)},
        {"announced length cuts the records", image,
         With<UsbSimulatorOptions>(&UsbSimulatorOptions::announcedLength, uint16_t{30})},
        {"announced length shorter than the head", image,
         With<UsbSimulatorOptions>(&UsbSimulatorOptions::announcedLength, uint16_t{8})},
        {"points do not fit the point area", noPointRoom, {}},
        {"negative point area", negative, {}},
        {"record runs past the image", longRecord, {}},
    };
    // Every case must be a BrokenLink, with the device closed and never acknowledged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host = RecordingHost();
        host.destination = dir / "out.TKD";
        SimulatedUsbInstrument usb(c.image, c.options);
        EXPECT_EQ(Run(usb), DownloadOutcome::BrokenLink);
        ExpectFailedCleanly("=>读取数据异常，请检查数据线是否连接好。\r\n");
        EXPECT_FALSE(usb.IsOpen());
        EXPECT_FALSE(usb.Acknowledged());
    }
}

TEST_F(DownloadTest, CancellingTheUsbDestinationClosesTheDevice) {
    SimulatedUsbInstrument usb(TwoRecordImage());
    // Without a destination the dialog counts as cancelled.
    host.destination.reset();
    EXPECT_EQ(Run(usb), DownloadOutcome::Cancelled);
    EXPECT_EQ(usb.Opens(), 1);
    EXPECT_FALSE(usb.IsOpen());
    // The device was opened once and closed again, and no block was read.
    EXPECT_EQ(usb.BlockReads(), 0);
}

// Whatever ends a download early, the window hears of it only through the failure line (or
// message) and ResetButtons, the last call it gets; it is handed nothing, and nothing is left
// at the destination. A window that cannot take a complete download (its working copy cannot
// be written) is a write failure too; that download's file stays as written.
TEST_F(DownloadTest, AFailedDownloadHandsTheWindowNothing) {
    const std::string broken = "=>读取数据异常，请检查数据线是否连接好。\r\n";
    // Four records of one 256-byte block each.
    const std::vector<SerialRecord> four = {
        {"A", Points(128, 1)}, {"B", Points(128, 2)}, {"C", Points(128, 3)}, {"D", Points(128, 4)}};
    // Waits up to 500 × 10 ms for the part file, so the transfer has begun, then cancels. The 40
    // ms answers of the slow options keep the transfer running until then.
    auto cancelOnceStarted = [&](InstrumentDownload& download) {
        for (int i = 0; i < 500 && !fs::exists(dir / "out.TKD.part"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        download.Cancel();
    };
    // This device fails after its first block.
    SimulatedUsbInstrument usbPulled(TwoRecordImage(),
                                     Usb(&UsbSimulatorOptions::failAfterBlocks, 1));
    SimulatedUsbInstrument usbEmpty(BuildUsbImage({}));
    SimulatedUsbInstrument usbGood(TwoRecordImage());

    struct Case {
        const char* what;
        std::vector<SerialRecord> records;  // the serial instrument's, if one is attached
        SerialSimulatorOptions options;
        SimulatedUsbInstrument* usb;
        std::function<void(InstrumentDownload&)> whileRunning;
        DownloadOutcome outcome;
        std::string line;      // the last thing the window is told before ResetButtons
        bool adopted = false;  // handed over and refused: the file stays
    };
    SerialSimulatorOptions slow;
    slow.answerDelayMs = 40;
    // Four records of 128 points, 256 bytes each, make one block per record, so dropAfterBlocks 2
    // ends the line after two records.
    const Case cases[] = {
        {"serial line dropped after two records",
         four,
         Serial(&SerialSimulatorOptions::dropAfterBlocks, 2),
         &noUsb,
         {},
         DownloadOutcome::BrokenLink,
         "Log+ " + broken},
        {"serial answer cut short",
         four,
         Serial(&SerialSimulatorOptions::shortAfterBlocks, 3),
         &noUsb,
         {},
         DownloadOutcome::BrokenLink,
         "Log+ " + broken},
        {"USB link pulled", {}, {}, &usbPulled, {}, DownloadOutcome::BrokenLink, "Log+ " + broken},
        {"cancelled during the transfer", four, slow, &noUsb, cancelOnceStarted,
         DownloadOutcome::Cancelled, "Log+ =>读取已中断，没有保存任何数据。\r\n"},
        {"serial instrument without data",
         {},
         {},
         &noUsb,
         {},
         DownloadOutcome::NoData,
         "Log+ =>仪器中没有数据。\r\n"},
        {"USB instrument without data",
         {},
         {},
         &usbEmpty,
         {},
         DownloadOutcome::NoData,
         "Log+ =>仪器中没有数据。\r\n"},
        {"destination cannot be created",
         four,
         {},
         &noUsb,
         {},
         DownloadOutcome::FileError,
         "Message 文件打开失败！"},
        {"window cannot take the download",
         four,
         {},
         &noUsb,
         {},
         DownloadOutcome::FileError,
         "Log+ =>数据文件写入失败，请检查磁盘空间和文件夹权限。\r\n",
         true},
        {"window cannot take the USB download",
         {},
         {},
         &usbGood,
         {},
         DownloadOutcome::FileError,
         "Log+ =>数据文件写入失败，请检查磁盘空间和文件夹权限。\r\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host = RecordingHost();
        fs::remove(dir / "out.TKD");
        fs::remove(dir / "ports" / "COM4");
        serialSim.reset();
        // A serial instrument is attached only in the cases without a USB one.
        const bool usb = c.usb != &noUsb;
        if (!usb) {
            AttachSerial(c.records, c.options);
        }
        // A FileError without adoption is the case of the destination that cannot be created, so
        // its path points into a missing folder.
        const bool uncreatable = c.outcome == DownloadOutcome::FileError && !c.adopted;
        const fs::path out = uncreatable ? dir / "no such folder" / "out.TKD" : dir / "out.TKD";
        host.destination = out;
        // In the adopted cases the window refuses the download it is handed.
        host.adoptAnswer = !c.adopted;

        EXPECT_EQ(Run(*c.usb, c.whileRunning), c.outcome);
        // After the failure line only ResetButtons, and whatever the serial channel says
        // while the link is ended on a line that is gone ("WriteComm Error!").
        auto failed = std::find(host.events.begin(), host.events.end(), c.line);
        ASSERT_NE(failed, host.events.end());
        std::vector<std::string> after(failed + 1, host.events.end());
        std::erase_if(after, [](const std::string& e) { return e.starts_with("Message "); });
        EXPECT_THAT(after, ElementsAre("ResetButtons"));
        EXPECT_FALSE(host.Saw("EnableButtons(on)"));
        EXPECT_EQ(host.adopted.size(), c.adopted ? 1u : 0u);
        // No part file is left, and out exists only when the window was handed the file and
        // refused it.
        EXPECT_FALSE(fs::exists(PartPath(out)));
        EXPECT_EQ(fs::exists(out), c.adopted);
        if (c.adopted) {
            auto written = datafile::ReadDataFile(out);
            ASSERT_TRUE(written);
            // The refused download's file is complete: four serial records or two USB ones.
            EXPECT_EQ(written->components.size(), usb ? 2u : 4u);
        }
        EXPECT_FALSE(serial.IsOpen());
        EXPECT_FALSE(c.usb->IsOpen());
        // Only a simulator that is still on the line and received commands must have got CMD_END
        // last.
        if (serialSim && !serialSim->HungUp() && !serialSim->Commands().empty()) {
            EXPECT_EQ(serialSim->Commands().back()[1], CMD_END);
        }
    }
}

}  // namespace
}  // namespace plakon::instrument
