/*
 * Resolves a COM number to a device path. A ports-folder entry wins; otherwise the system default
 * is used if the map allows defaults.
 */
#include "instrument/PortMap.h"

#include <system_error>

#include "platform/ProgramDirectory.h"
#include "platform/SerialPort.h"

namespace plakon::instrument {

namespace fs = std::filesystem;

PortMap::PortMap(fs::path folder, bool useDefaults)
    : folder_(std::move(folder)), useDefaults_(useDefaults) {}

fs::path PortMap::DefaultFolder() {
    if (fs::path dir = PathFromEnvironment("PLAKON_PORTS_DIR"); !dir.empty()) {
        return dir;
    }
    // Without a user data folder the folder stays empty, and DevicePath falls back to the defaults
    // only.
    const fs::path user = UserDataDirectory();
    return user.empty() ? fs::path{} : user / "ports";
}

PortMap PortMap::FromEnvironment() {
    return PortMap(DefaultFolder(), true);
}

std::string PortMap::EntryName(int n) {
    return "COM" + std::to_string(n);
}

fs::path PortMap::DevicePath(int n) const {
    // Numbers outside 1 to 255 have no device, even when a folder entry exists for them.
    if (n < 1 || n > 255) {
        return {};
    }
    if (!folder_.empty()) {
        // The upper-case name is tried first, so COMn wins when both spellings exist.
        for (const std::string& name : {EntryName(n), "com" + std::to_string(n)}) {
            fs::path entry = folder_ / name;
            std::error_code ec;
            // A dangling link still counts: it hides the default device on purpose.
            if (fs::is_symlink(fs::symlink_status(entry, ec)) || fs::exists(entry, ec)) {
                return entry;
            }
        }
    }
    return useDefaults_ ? ComPortDevice(n) : fs::path{};
}

}  // namespace plakon::instrument
