// A USB instrument that is attached but cannot be opened: the download says what to do about
// it. Runs on Windows too (no pseudo-terminal needed: the serial scan finds an empty port map).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RecordingHost.h"
#include "instrument/InstrumentDownload.h"
#include "instrument/SimulatedUsbInstrument.h"
#include "support/TempDir.h"
#if __has_include(<libusb.h>)
#include <libusb.h>

#include "instrument/LibusbCh375.h"
#endif

namespace plakon::instrument {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

struct Case {
    const char* name;
    bool attached;
    UsbOpenProblem problem;
    std::vector<std::string> kept;  // the log's kept lines
};

TEST(UsbProblemTest, AnAttachedInstrumentThatCannotBeOpenedIsNamedWithWhatToDo) {
    const Case cases[] = {
        {"nothing attached", false, UsbOpenProblem::None, {texts::kNotConnected}},
        {"no right to open it",
         true,
         UsbOpenProblem::AccessDenied,
         {texts::kNotConnected, texts::kUsbDenied}},
        {"no usable driver",
         true,
         UsbOpenProblem::NoUsableDriver,
         {texts::kNotConnected, texts::kUsbNoDriver}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plakon::test::TempDir dir;
        std::filesystem::create_directory(dir / "ports");
        SerialChannel serial(PortMap(dir / "ports", false));  // no serial instrument either
        UsbSimulatorOptions options;
        options.attached = c.attached;
        options.openProblem = c.problem;
        SimulatedUsbInstrument usb({}, options);
        test::RecordingHost host;
        host.destination = dir / "out.TKY";
        {
            InstrumentDownload download(host, serial, usb);
            EXPECT_FALSE(download.ReadInstrumentRecords({}));
            EXPECT_EQ(download.Wait(), DownloadOutcome::NotConnected);
        }
        EXPECT_THAT(host.KeptLog(), ElementsAreArray(c.kept));
        EXPECT_TRUE(host.dialogs.empty());
        EXPECT_FALSE(usb.IsOpen());
        EXPECT_FALSE(std::filesystem::exists(dir / "out.TKY"));
    }
}

TEST(UsbProblemTest, TheDriverMessageSaysWhichDriverToInstallAndHow) {
    const std::string text = texts::kUsbNoDriver;
#ifdef _WIN32
    // libusb reaches the device only through WinUSB; the README tells how to give it that.
    EXPECT_THAT(text, HasSubstr("WinUSB"));
    EXPECT_THAT(text, HasSubstr("Zadig"));
    EXPECT_THAT(text, HasSubstr("见说明文件"));
#endif
    EXPECT_TRUE(text.starts_with("=>") && text.ends_with("\r\n")) << text;
}

#if __has_include(<libusb.h>)
TEST(UsbProblemTest, LibusbErrorsOnOpenMapToWhatTheUserCanDoAboutThem) {
    EXPECT_EQ(UsbOpenProblemFor(LIBUSB_ERROR_NOT_SUPPORTED), UsbOpenProblem::NoUsableDriver);
    EXPECT_EQ(UsbOpenProblemFor(LIBUSB_ERROR_ACCESS), UsbOpenProblem::AccessDenied);
    // Gone or broken in between: nothing the user could set up differently.
    for (int other :
         {int(LIBUSB_ERROR_NO_DEVICE), int(LIBUSB_ERROR_IO), int(LIBUSB_ERROR_BUSY), 0}) {
        EXPECT_EQ(UsbOpenProblemFor(other), UsbOpenProblem::None) << other;
    }
}
#endif

}  // namespace
}  // namespace plakon::instrument
