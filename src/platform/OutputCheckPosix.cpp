#include <sys/stat.h>

#include <optional>

#include "platform/OutputCheck.h"
#include "platform/Utf8.h"

namespace plakon {
namespace {

// The file a path names, links followed; nothing when there is none or it cannot be examined.
std::optional<struct stat> FileOf(const std::filesystem::path& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return st;
}

}  // namespace

Status CheckOutput(const std::filesystem::path& output,
                   std::span<const std::filesystem::path> inputs) {
    const auto out = FileOf(output);
    if (!out) {
        return {};
    }
    for (const auto& input : inputs) {
        const auto in = FileOf(input);
        if (in && in->st_dev == out->st_dev && in->st_ino == out->st_ino) {
            return Error{kOutputIsInput + PathToUtf8(output)};
        }
    }
    if (!S_ISREG(out->st_mode)) {
        return Error{kOutputNotRegular + PathToUtf8(output)};
    }
    return {};
}

}  // namespace plakon
