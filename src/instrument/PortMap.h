#pragma once
#include <filesystem>
#include <string>

namespace plakon::instrument {

// Maps a COM port number (1 to 255) to the device that stands for it.
//
// Default map, so that USB-serial adapters lie within the numbers the instrument scan tries
// (COM2 to COM19):
//   COM1, COM2            /dev/ttyS0, /dev/ttyS1
//   COM3 to COM10         /dev/ttyUSB0 to /dev/ttyUSB7
//   COM11 to COM18        /dev/ttyACM0 to /dev/ttyACM7
//   COM19 to COM255       /dev/ttyS2 to /dev/ttyS238
// A ports folder overrides single numbers: an entry named COMn (or comn), usually a symbolic
// link to a device, stands for port n; numbers without an entry keep the default device.
// The folder is $PLAKON_PORTS_DIR when that is set, else the "ports" folder in the per-user
// data folder ($XDG_DATA_HOME/Plakon/ports, else ~/.local/share/Plakon/ports).
class PortMap {
  public:
    // useDefaults false: only the folder's entries exist (tests, and anyone wanting a closed map).
    explicit PortMap(std::filesystem::path folder = {}, bool useDefaults = true);

    static PortMap FromEnvironment();
    static std::filesystem::path DefaultFolder();
    // The default device of port n, empty outside 1 to 255.
    static std::filesystem::path DefaultDevice(int n);
    // The folder entry's name for port n ("COM7").
    static std::string EntryName(int n);

    // The device of port n, empty when the map has none.
    std::filesystem::path DevicePath(int n) const;
    const std::filesystem::path& Folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
    bool useDefaults_;
};

}  // namespace plakon::instrument
