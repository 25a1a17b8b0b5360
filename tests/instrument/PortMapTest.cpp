#include <gtest/gtest.h>

#include <fstream>

#include "instrument/PortMap.h"
#include "platform/SerialPort.h"
#include "support/TempDir.h"

namespace plakon::instrument {
namespace {

namespace fs = std::filesystem;

TEST(PortMapTest, DefaultDevicesOfThisSystem) {
    struct Case {
        int port;
        fs::path device;
    };
#ifdef _WIN32
    // The \\.\ form reaches every number; plain "COM12" names a file from COM10 on.
    const Case cases[] = {{1, L"\\\\.\\COM1"},
                          {12, L"\\\\.\\COM12"},
                          {255, L"\\\\.\\COM255"},
                          {0, ""},
                          {256, ""}};
#else
    // USB adapters land within the numbers the instrument scan tries (COM2 to COM19).
    const Case cases[] = {{1, "/dev/ttyS0"},    {2, "/dev/ttyS1"},    {3, "/dev/ttyUSB0"},
                          {10, "/dev/ttyUSB7"}, {11, "/dev/ttyACM0"}, {18, "/dev/ttyACM7"},
                          {19, "/dev/ttyS2"},   {0, ""},              {256, ""}};
#endif
    for (const Case& c : cases) {
        EXPECT_EQ(ComPortDevice(c.port), c.device) << "COM" << c.port;
        EXPECT_EQ(PortMap(fs::path{}, true).DevicePath(c.port), c.device) << "COM" << c.port;
    }
}

#ifndef _WIN32
// On Windows a file named COMn is the port itself, whatever its folder: there the system's
// numbers are the map.
TEST(PortMapTest, FolderEntriesOverrideSingleNumbers) {
    plakon::test::TempDir dir;
    fs::create_symlink("/dev/null", dir / "COM4");
    std::ofstream(dir / "com12").put('x');
    fs::create_symlink(dir / "missing", dir / "COM5");  // dangling: hides the default on purpose
    PortMap withDefaults(dir.Path(), true);
    EXPECT_EQ(withDefaults.DevicePath(4), dir / "COM4");
    EXPECT_EQ(withDefaults.DevicePath(12), dir / "com12");
    EXPECT_EQ(withDefaults.DevicePath(5), dir / "COM5");
    EXPECT_EQ(withDefaults.DevicePath(6), "/dev/ttyUSB3");
    PortMap closed(dir.Path(), false);
    EXPECT_EQ(closed.DevicePath(6), "");
    EXPECT_EQ(closed.DevicePath(0), "");
}
#endif

}  // namespace
}  // namespace plakon::instrument
