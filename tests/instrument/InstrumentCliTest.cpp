/*
 * Checks the download and serial-simulation command lines end to end through `RunDownload`,
 * `RunSimulateSerial` and `BuildSerialMemory`. A data file is written, served by a simulator
 * thread that publishes a COMn link in a ports folder, and downloaded back through that link or
 * through the `--usb-sim` path. The result is then compared with what was written. Signals sent to
 * the working thread stop a download or a simulator mid-run. Exit status 2 marks a rejected
 * command line, 1 a failure while running, and 128 plus the signal number an interrupted download.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <sstream>
#include <thread>

#include "datafile/DataFileFormat.h"
#include "instrument/InstrumentCli.h"
#include "instrument/InstrumentImages.h"
#include "instrument/InstrumentLayout.h"
#include "instrument/SerialInstrumentSimulator.h"
#include "support/TempDir.h"

namespace plakon::instrument {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Component 1 has neither design nor values, so the round trip must keep an empty value list.
// Component 0 has a non-ASCII name that must come back unchanged.
std::vector<Component> Sample() {
    std::vector<Component> components(3);
    components[0].record.SetName("一层板");
    components[0].record.design = 120;
    components[0].values = {118, 121, 125};
    components[1].record.SetName("B2");
    components[2].record.SetName("C3");
    components[2].record.design = 100;
    components[2].values = {99, 100};
    return components;
}

TEST(InstrumentCliTest, ADataFileServedBySimulatorsComesBackThroughTheDownload) {
    plakon::test::TempDir dir;
    auto components = Sample();
    ASSERT_TRUE(datafile::WriteDataFile(dir / "in.TKD", components, {},
                                        datafile::DerivedFields::RecomputeAll));
    std::ostringstream simOut, simErr;
    int simStatus = -1;
    // `RunSimulateSerial` blocks for up to `--for 30`, so it runs on its own thread. `simStatus`
    // is read only after `join`.
    std::thread simulator([&] {
        simStatus =
            RunSimulateSerial({(dir / "in.TKD").string(), "--ports-dir", (dir / "ports").string(),
                               "--com", "5", "--baud", "0", "--for", "30"},
                              simOut, simErr);
    });
    const fs::path link = dir / "ports" / "COM5";
    // Polls for at most 200 × 10 ms = 2 s until the simulator has published its COM5 link;
    // downloading earlier would find no port.
    for (int i = 0; i < 200 && !fs::is_symlink(link); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::is_symlink(link));

    std::ostringstream out, err;
    EXPECT_EQ(RunDownload({"--port", link.string(), "--working-copy", (dir / "Temp.TKD").string(),
                           (dir / "serial.TKD").string()},
                          out, err),
              0)
        << err.str();
    EXPECT_THAT(out.str(), HasSubstr("读取仪表记录成功。\n"));
    // `SIGTERM` ends the simulator long before its 30 s run. A status of 0 and the link's removal
    // show it stops cleanly on that signal.
    pthread_kill(simulator.native_handle(), SIGTERM);
    simulator.join();
    EXPECT_EQ(simStatus, 0);
    EXPECT_THAT(simOut.str(), HasSubstr("COM5"));
    // `symlink_status` is used because `exists` follows the link and would also be false for a
    // link left dangling.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));

    auto serial = datafile::ReadDataFile(dir / "serial.TKD");
    ASSERT_TRUE(serial);
    ASSERT_EQ(serial->components.size(), 3u);
    EXPECT_EQ(serial->components[0].record.Name(), "一层板");
    EXPECT_EQ(serial->components[0].values, components[0].values);
    EXPECT_TRUE(serial->components[1].values.empty());
    EXPECT_EQ(serial->components[2].values, components[2].values);
    EXPECT_TRUE(fs::exists(dir / "Temp.TKD"));

    // The same file as a USB instrument's records: numbered names, design values kept.
    out.str("");
    // `--usb-sim` treats the same file as a USB instrument's records: names become numbered from
    // "0001", while design values and readings carry over.
    EXPECT_EQ(
        RunDownload({"--usb-sim", (dir / "in.TKD").string(), (dir / "usb.TKY").string()}, out, err),
        0)
        << err.str();
    auto usb = datafile::ReadDataFile(dir / "usb.TKY");
    ASSERT_TRUE(usb);
    ASSERT_EQ(usb->components.size(), 3u);
    EXPECT_EQ(usb->components[0].record.Name(), "0001");
    EXPECT_EQ(usb->components[0].record.design, 120);
    EXPECT_EQ(usb->components[2].values, components[2].values);
}

// Ctrl+C or SIGTERM in the middle of a download: the instrument is told, nothing is left
// at the destination, not even the unfinished file.
TEST(InstrumentCliTest, AStoppedDownloadLeavesNoFileBehind) {
    plakon::test::TempDir dir;
    std::vector<SerialRecord> records;
    for (int r = 0; r < 4; ++r) {
        records.push_back({"R" + std::to_string(r), std::vector<int16_t>(1000, 100)});
    }
    SerialSimulatorOptions slow;
    slow.answerDelayMs = 40;  // 32 blocks: more than a second
    SerialInstrumentSimulator sim(BuildSerialMemory(records).value(), slow);
    ASSERT_TRUE(sim.Start());

    // One simulator serves both signals in turn, so its command log grows across iterations and
    // `back()` is the latest command.
    for (int stop : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(stop);
        std::ostringstream out, err;
        int status = -1;
        std::thread download([&] {
            status =
                RunDownload({"--port", sim.DevicePath(), (dir / "out.TKD").string()}, out, err);
        });
        // Waiting up to 5 s for the `.part` file makes the signal land mid-transfer, after the
        // download has begun writing.
        for (int i = 0; i < 500 && !fs::exists(dir / "out.TKD.part"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(fs::exists(dir / "out.TKD.part"));
        pthread_kill(download.native_handle(), stop);
        download.join();
        // 128 plus the signal number: SIGINT (2) gives 130, SIGTERM (15) gives 143.
        EXPECT_EQ(status, 128 + stop);
        EXPECT_THAT(out.str(), HasSubstr("=>读取已中断，没有保存任何数据。\n"));
        EXPECT_FALSE(fs::exists(dir / "out.TKD.part"));
        EXPECT_FALSE(fs::exists(dir / "out.TKD"));
        // The last command the simulator received carries `CMD_END` at index 1, showing the
        // instrument was told to stop.
        EXPECT_EQ(sim.Commands().back()[1], CMD_END);
    }
}

// The serial instrument keeps 1,028 record headers below its point area; a file of more
// records cannot be served, and is refused before anything is built for it.
TEST(InstrumentCliTest, AFileOfMoreRecordsThanTheSerialInstrumentHoldsIsRefused) {
    plakon::test::TempDir dir;
    std::vector<Component> components(serialmap::kMaxRecords + 1);
    for (size_t i = 0; i < components.size(); ++i) {
        components[i].record.SetName("R" + std::to_string(i));
        components[i].values = {100};
    }
    ASSERT_TRUE(datafile::WriteDataFile(dir / "many.TKD", components, {},
                                        datafile::DerivedFields::RecomputeAll));
    std::ostringstream out, err;
    EXPECT_EQ(RunSimulateSerial({(dir / "many.TKD").string(), "--ports-dir",
                                 (dir / "ports").string(), "--com", "5", "--for", "1"},
                                out, err),
              1);
    EXPECT_THAT(err.str(), HasSubstr("仪器最多保存1028个构件，此文件有1029个，不能模拟。\n"));
    // A refused file must not leave a published COM5 link behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "ports" / "COM5")));
}

TEST(InstrumentCliTest, TheSerialMemoryBuilderRefusesRecordsBeyondItsMemory) {
    // Fills every header slot with two points per record. The last record's points, -2 and 300,
    // check a negative value and one wider than a byte.
    std::vector<SerialRecord> full(serialmap::kMaxRecords, SerialRecord{"R", {7, 8}});
    full.back().points = {-2, 300};
    auto memory = BuildSerialMemory(full);
    ASSERT_TRUE(memory);
    // The last header ends where the point area begins, and the points follow it untouched.
    const size_t last = serialmap::kHeaders + serialmap::kHeaderSize * (full.size() - 1);
    EXPECT_EQ(last + serialmap::kHeaderSize, serialmap::kPointArea);
    // The header start field is big-endian and counts bytes from the point area. Each earlier
    // record holds 2 points of 2 bytes, so for 1028 records the last start is 4 × 1027 = 4108.
    EXPECT_EQ(GetBe32(memory->data() + last + header::kStart), 4u * (full.size() - 1));
    ASSERT_EQ(memory->size(), serialmap::kPointArea + 4 * full.size());
    // Points are stored low byte first, unlike the big-endian header. 7 appears at the first byte,
    // and 300's low byte, 0x2C, appears two bytes before the end.
    EXPECT_EQ(memory->at(serialmap::kPointArea), 7);
    EXPECT_EQ(memory->at(memory->size() - 2), 300 & 0xFF);

    struct Case {
        const char* what;
        std::vector<SerialRecord> records;
    };
    // The second case gives one record 65536 points, while its neighbour keeps the list
    // non-trivial.
    const Case refused[] = {
        {"one record more than the headers hold",
         std::vector<SerialRecord>(serialmap::kMaxRecords + 1, SerialRecord{"R", {7}})},
        {"more points than a header counts",
         {{"A", {1}}, {"BIG", std::vector<int16_t>(0x10000, 5)}}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(BuildSerialMemory(c.records));
    }
}

TEST(InstrumentCliTest, BadCommandLinesAndSilentPortsFail) {
    plakon::test::TempDir dir;
    std::ostringstream out, err;
    // A missing port value, like no arguments at all, is a usage error with status 2. A
    // well-formed command naming a missing file gives 1.
    EXPECT_EQ(RunDownload({}, out, err), 2);
    EXPECT_EQ(RunDownload({"--port"}, out, err), 2);
    EXPECT_EQ(RunSimulateSerial({}, out, err), 2);
    EXPECT_EQ(RunSimulateSerial({"x.TKD", "--com", "1"}, out, err), 2);
    EXPECT_EQ(RunSimulateSerial({(dir / "missing.TKD").string()}, out, err), 1);
    err.str("");
    // `/dev/null` opens but never answers, so the download reports no connection and creates no
    // output file.
    EXPECT_EQ(RunDownload({"--port", "/dev/null", (dir / "out.TKD").string()}, out, err), 1);
    EXPECT_THAT(err.str(), HasSubstr("无法连接！"));
    EXPECT_FALSE(fs::exists(dir / "out.TKD"));
}

}  // namespace
}  // namespace plakon::instrument
