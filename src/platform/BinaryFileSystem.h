#pragma once
// What WriteWholeFile (BinaryFile.cpp) asks of each system; BinaryFilePosix.cpp and
// BinaryFileWin32.cpp answer. Not for callers outside the platform layer.
#include <filesystem>
#include <span>

#include "platform/Result.h"

namespace plakon::detail {

struct ReplaceOutcome {
    enum class Kind {
        Replaced,      // the new content is in the file's place
        FolderClosed,  // the folder takes no new file; nothing was changed
        KeepFile,      // the file's owner, group or other names would be lost; nothing changed
        Failed,        // error says why; nothing was changed
    };
    Kind kind = Kind::Replaced;
    Error error;
};

// Writes bytes to a new file beside file (a path with no symbolic link in its last place)
// and renames it over file. The new file gets the old one's permission bits and, where the
// caller may give them, its owner and group. With keepFile, a file whose owner or group cannot
// be given, or that has other names (hard links), is left alone (KeepFile); without it, the file
// is replaced all the same and keeps what it can.
ReplaceOutcome ReplaceByRename(const std::filesystem::path& file,
                               std::span<const unsigned char> bytes, bool durable, bool keepFile);

}  // namespace plakon::detail
