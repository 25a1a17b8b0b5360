/*
 * Decides whether a command may write its outputs by comparing paths through detail::IdentityOf.
 * For paths that do not exist yet, it falls back to the folder's identity plus the file name, then
 * to normalised absolute spelling. CheckOutputs runs CheckOutput on each given output, then
 * compares it with every earlier output.
 */
#include "platform/OutputCheck.h"

#include "platform/BinaryFile.h"
#include "platform/FileIdentity.h"
#include "platform/Utf8.h"

namespace plakon {
namespace {

bool SameIdentity(const std::optional<detail::FileIdentity>& a,
                  const std::optional<detail::FileIdentity>& b) {
    // An identity without `identified` never matches anything, not even the same path.
    return a && b && a->identified && b->identified && a->key == b->key;
}

// "out.txt" has no parent, so it stands for the current folder.
std::filesystem::path FolderOf(const std::filesystem::path& path) {
    return path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
}

}  // namespace

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (a.empty() || b.empty()) {
        return false;
    }
    const auto fileA = detail::IdentityOf(a);
    const auto fileB = detail::IdentityOf(b);
    // When only one path exists, the missing one's nullopt makes SameIdentity false.
    if (fileA || fileB) {
        return SameIdentity(fileA, fileB);
    }
    // Neither is there yet: each names the file it would create, a dangling link the file it
    // points to.
    const std::filesystem::path targetA = FinalTarget(a), targetB = FinalTarget(b);
    if (!detail::SameName(targetA.filename(), targetB.filename())) {
        return false;
    }
    const auto folderA = detail::IdentityOf(FolderOf(targetA));
    const auto folderB = detail::IdentityOf(FolderOf(targetB));
    // If either folder is missing too, only the spelling is compared below.
    if (folderA && folderB) {
        return SameIdentity(folderA, folderB);
    }
    // A folder that is not there either: the spelling, made whole, is all there is to compare.
    std::error_code ec;
    // Example: "a/../x" and "x" in a missing folder both normalise to the same absolute path.
    return std::filesystem::absolute(targetA, ec).lexically_normal() ==
           std::filesystem::absolute(targetB, ec).lexically_normal();
}

Status CheckOutput(const std::filesystem::path& output,
                   std::span<const std::filesystem::path> inputs) {
    for (const auto& input : inputs) {
        if (SameFile(output, input)) {
            return Error{kOutputIsInput + PathToUtf8(output)};
        }
    }
    const auto out = detail::IdentityOf(output);
    // A missing or unexaminable output passes here.
    if (out && !out->regular) {
        return Error{kOutputNotRegular + PathToUtf8(output)};
    }
    return {};
}

Status CheckOutputs(std::span<const std::filesystem::path> outputs,
                    std::span<const std::filesystem::path> inputs) {
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i].empty()) {
            continue;
        }
        if (auto allowed = CheckOutput(outputs[i], inputs); !allowed) {
            return allowed;
        }
        // Only earlier outputs are compared, so each pair is checked once and the later one is
        // named.
        for (size_t j = 0; j < i; ++j) {
            if (SameFile(outputs[j], outputs[i])) {
                return Error{kOutputTwice + PathToUtf8(outputs[i])};
            }
        }
    }
    return {};
}

}  // namespace plakon
