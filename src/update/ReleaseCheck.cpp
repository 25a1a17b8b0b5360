#include "update/ReleaseCheck.h"

#include <fstream>

namespace plakon::update {

std::string SignedReleaseMessage(std::string_view productCode, std::string_view listBytes) {
    std::string message(productCode);
    message += '\0';
    message += listBytes;
    return message;
}

std::optional<std::string> HashFile(ReleaseVerifier& verifier, const std::filesystem::path& path,
                                    int64_t maxBytes, int64_t* size) {
    std::ifstream in(path, std::ios::binary);
    if (size) {
        *size = 0;
    }
    if (!in) {
        return std::nullopt;
    }
    auto hash = verifier.NewSha256();
    char buffer[1 << 16];
    int64_t total = 0;
    while (in) {
        in.read(buffer, sizeof buffer);
        const auto got = static_cast<size_t>(in.gcount());
        total += static_cast<int64_t>(got);
        if (size) {
            *size = total;
        }
        if (total > maxBytes) {
            return std::nullopt;
        }
        hash->Add(std::string_view(buffer, got));
    }
    if (in.bad()) {
        return std::nullopt;
    }
    return hash->HexDigest();
}

}  // namespace plakon::update
