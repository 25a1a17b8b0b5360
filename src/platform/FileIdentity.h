#pragma once
// What the output checks (OutputCheck.cpp) ask of each system; OutputCheckPosix.cpp and
// OutputCheckWin32.cpp answer. Not for callers outside the platform layer.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace plakon::detail {

struct FileIdentity {
    bool regular = false;     // a file on a disk, not a folder, device or pipe
    bool identified = false;  // the key below tells it apart from every other file
    std::array<uint64_t, 3> key{};
};

// The file a path names, links followed; nothing when there is none or it cannot be examined.
// A device is examined without being disturbed.
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);

// Whether two names are one name within a folder (letter case counts where the system's
// folders tell it apart).
bool SameName(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace plakon::detail
