// The serial link against an instrument behind a real COM port. scripts/test-windows.sh runs it
// under wine with the pseudo-terminal simulator of the Linux build behind COM$PLAKON_TEST_COM,
// serving the records of the data file $PLAKON_TEST_RECORDS; without them it is skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "RecordingHost.h"
#include "datafile/DataFileFormat.h"
#include "instrument/InstrumentDownload.h"
#include "instrument/InstrumentLayout.h"
#include "instrument/SimulatedUsbInstrument.h"
#include "platform/CodePage.h"
#include "support/TempDir.h"

namespace plakon::instrument {
namespace {

namespace fs = std::filesystem;

TEST(SerialLinkTest, RecordsComeOverTheComPortIntoADataFile) {
    const char* com = std::getenv("PLAKON_TEST_COM");
    const char* records = std::getenv("PLAKON_TEST_RECORDS");
    if (!com && !records) {
        GTEST_SKIP() << "no instrument behind a COM port (PLAKON_TEST_COM, PLAKON_TEST_RECORDS)";
    }
    ASSERT_TRUE(com && records) << "PLAKON_TEST_COM and PLAKON_TEST_RECORDS go together";
    const int port = std::atoi(com);
    auto expected = datafile::ReadDataFile(records);
    ASSERT_TRUE(expected) << expected.ErrorMessage();

    plakon::test::TempDir dir;
    test::RecordingHost host;
    host.destination = dir / "out.TKD";
    SerialChannel serial(PortMap(fs::path{}, true));  // the system's own COM numbers
    std::vector<std::string> messages;
    serial.SetMessageSink([&](const std::string& m) { messages.push_back(m); });
    ASSERT_EQ(serial.Ports().DevicePath(port), ComPortDevice(port));

    ASSERT_EQ(serial.OpenComPort(port, SerialChannel::kBaudRate), 1) << "COM" << port;
    EXPECT_EQ(serial.CurrentPort(), port);
    ASSERT_EQ(serial.SendCommand(CMD_HANDSHAKE, frame::kSize, 0), 1u);
    unsigned char answer[kHandshakeAnswerSize] = {};
    ASSERT_EQ(serial.ReadComm(answer, sizeof answer), sizeof answer);
    EXPECT_EQ(answer[0], frame::kStartByte);
    EXPECT_EQ(answer[kHandshakeAnswerSize - 1], frame::kEndByte);

    UsbSimulatorOptions absent;
    absent.attached = false;
    SimulatedUsbInstrument noUsb({}, absent);
    DownloadSettings settings;
    InstrumentDownload download(host, serial, noUsb);
    ASSERT_EQ(download.DownloadSerial(host.destination.value(), settings),
              DownloadOutcome::Success);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(serial.IsOpen());

    auto got = datafile::ReadDataFile(dir / "out.TKD");
    ASSERT_TRUE(got) << got.ErrorMessage();
    ASSERT_EQ(got->components.size(), expected->components.size());
    for (size_t i = 0; i < got->components.size(); ++i) {
        // The instrument keeps eight bytes of a name, cut at a whole GBK character.
        EXPECT_EQ(std::string(got->components[i].record.name.data()),
                  TruncateGbk(expected->components[i].record.name.data(), header::kNameSize));
        EXPECT_EQ(got->components[i].values, expected->components[i].values) << "record " << i;
    }
    // The window is handed the file's components as they were written.
    ASSERT_EQ(host.adopted.size(), 1u);
    ASSERT_EQ(host.adopted[0].components.size(), got->components.size());
    for (size_t i = 0; i < got->components.size(); ++i) {
        EXPECT_EQ(host.adopted[0].components[i].values, got->components[i].values);
    }
}

}  // namespace
}  // namespace plakon::instrument
