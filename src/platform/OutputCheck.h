#pragma once
#include <filesystem>
#include <span>

#include "platform/Result.h"

namespace plakon {

// The sentences a refused output is reported with, each followed by the output's name.
inline constexpr const char* kOutputIsInput = "输出文件不能是输入文件：";
inline constexpr const char* kOutputNotRegular = "输出文件已存在且不是普通文件：";

// Whether a command may write `output` as a whole new file, asked before it reads or writes
// anything. A new file is written beside the old one and renamed over it, so an output that
// is one of the inputs would lose the data the command reads, and an output that is a device
// (/dev/null, a serial port), a FIFO or a folder would be replaced by a regular file. Refused,
// with kOutputIsInput or kOutputNotRegular and the output's name:
//   - an output that is the same file as an input: the same name, another hard link, a
//     symbolic link (links are followed, so the file itself is compared);
//   - an existing output that is not a regular file.
// An output that does not exist yet (a dangling link included), an input that does not exist,
// and a file that cannot be examined are left for the writing or the reading to report.
Status CheckOutput(const std::filesystem::path& output,
                   std::span<const std::filesystem::path> inputs);

}  // namespace plakon
