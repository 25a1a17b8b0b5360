/*
 * Builds the length-limited and fixed-field helpers on the system's FromGbk and ToGbk. Reading a
 * field stops at its first NUL. Every shortening goes through TruncateGbk, so a double-byte
 * character is never split.
 */
#include "platform/CodePage.h"

#include <cstring>

// The conversions themselves are the system's: CodePageIconv.cpp and CodePageWin32.cpp.
namespace plakon {

std::string FromGbkField(const char* field, size_t size) {
    const void* nul = std::memchr(field, 0, size);
    size_t len = nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : size;
    return FromGbk(std::string_view(field, len));
}

std::string TruncateGbk(std::string_view gbk, size_t maxBytes) {
    size_t i = 0;
    while (i < gbk.size()) {
        // A byte of 0x81 or more with another byte after it counts as a lead byte and takes its
        // trail byte along. With maxBytes 3 and one ASCII byte followed by two double-byte
        // characters, i reaches 3, the next pair would need 5, and 3 bytes are kept.
        size_t len = static_cast<unsigned char>(gbk[i]) >= 0x81 && i + 1 < gbk.size() ? 2 : 1;
        if (i + len > maxBytes) {
            break;
        }
        i += len;
    }
    return std::string(gbk.substr(0, i));
}

std::string ToGbkLimited(std::string_view utf8, size_t maxBytes) {
    return TruncateGbk(ToGbk(utf8), maxBytes);
}

bool FitsGbk(std::string_view utf8, size_t maxBytes) {
    return ToGbk(utf8).size() <= maxBytes;
}

void StoreGbkField(std::string_view utf8, char* field, size_t size) {
    if (size == 0) {
        return;
    }
    std::memset(field, 0, size);
    // size-1 keeps the last byte zero from the memset, so the field always ends with a NUL.
    std::string gbk = ToGbkLimited(utf8, size - 1);
    std::memcpy(field, gbk.data(), gbk.size());
}

}  // namespace plakon
