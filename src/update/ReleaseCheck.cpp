#include "update/ReleaseCheck.h"

#include "platform/BinaryFile.h"

namespace plakon::update {

std::string SignedReleaseMessage(std::string_view productCode, std::string_view listBytes) {
    std::string message(productCode);
    message += '\0';
    message += listBytes;
    return message;
}

std::optional<std::string> HashFile(ReleaseVerifier& verifier, const std::filesystem::path& path,
                                    int64_t maxBytes, int64_t* size) {
    if (size) {
        *size = 0;
    }
    // Opened as an input, so a FIFO or a device in a file's place is refused, not waited on.
    auto file = BinaryFile::OpenInput(path);
    if (!file) {
        return std::nullopt;
    }
    auto hash = verifier.NewSha256();
    char buffer[1 << 16];
    int64_t total = 0;
    for (;;) {
        const size_t got = file->ReadAt(total, buffer, sizeof buffer);
        if (got == 0) {
            break;
        }
        total += static_cast<int64_t>(got);
        if (size) {
            *size = total;
        }
        if (total > maxBytes) {
            return std::nullopt;
        }
        hash->Add(std::string_view(buffer, got));
    }
    // A read that stopped short of the end failed: its hash is of no file.
    if (total != file->Size()) {
        return std::nullopt;
    }
    return hash->HexDigest();
}

}  // namespace plakon::update
