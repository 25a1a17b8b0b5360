#pragma once
#include <filesystem>
#include <span>

#include "platform/Result.h"

namespace plakon {

// The sentences a refused output is reported with, each followed by the output's name.
inline constexpr const char* kOutputIsInput = "输出文件不能是输入文件：";
inline constexpr const char* kOutputNotRegular = "输出文件已存在且不是普通文件：";
inline constexpr const char* kOutputTwice = "两个输出文件不能是同一个文件：";

// Whether two paths name one file, whatever their spelling ("x", "./x", "dir/../x", a link):
//   - where both exist, the file itself (links followed; another hard link is the same file);
//   - where neither exists, the file each would create: the same name in the same folder, the
//     folders compared as files (links followed, so a link to the folder is the folder).
// A path that exists and one that does not never name one file; nor does an empty path.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether a command may write `output` as a whole new file, asked before it reads or writes
// anything. A new file is written beside the old one and renamed over it, so an output that
// is one of the inputs would lose the data the command reads, and an output that is a device
// (/dev/null, a serial port), a FIFO or a folder would be replaced by a regular file. Refused,
// with kOutputIsInput or kOutputNotRegular and the output's name:
//   - an output that is the same file as an input (SameFile);
//   - an existing output that is not a regular file.
// A file that cannot be examined is left for the writing or the reading to report.
Status CheckOutput(const std::filesystem::path& output,
                   std::span<const std::filesystem::path> inputs);

// CheckOutput for each output that is given (an empty path is none), and no two of the outputs
// the same file (SameFile): the second is refused with kOutputTwice and its name.
Status CheckOutputs(std::span<const std::filesystem::path> outputs,
                    std::span<const std::filesystem::path> inputs);

}  // namespace plakon
