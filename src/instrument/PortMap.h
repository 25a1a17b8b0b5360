#pragma once
#include <filesystem>
#include <string>

namespace plakon::instrument {

// Maps a COM port number (1 to 255) to the device that stands for it: by default the
// system's own device for that number (ComPortDevice: \\.\COMn on Windows; on other systems
// a map that puts USB-serial adapters within the numbers the instrument scan tries).
// A ports folder overrides single numbers: an entry named COMn (or comn), usually a symbolic
// link to a device, stands for port n; numbers without an entry keep the default device.
// The folder is $PLAKON_PORTS_DIR when that is set, else the "ports" folder in the per-user
// data folder (UserDataDirectory()/ports).
class PortMap {
  public:
    // useDefaults false: only the folder's entries exist (tests, and anyone wanting a closed map).
    explicit PortMap(std::filesystem::path folder = {}, bool useDefaults = true);

    static PortMap FromEnvironment();
    static std::filesystem::path DefaultFolder();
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
