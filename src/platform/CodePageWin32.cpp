#include <windows.h>

#include <algorithm>
#include <optional>

#include "platform/CodePage.h"
#include "platform/Utf8.h"

namespace plakon {
namespace {

constexpr UINT kGbk = 936;

// Code page bytes to UTF-16; nothing when flags reject a byte sequence.
std::optional<std::wstring> Widen(UINT codePage, DWORD flags, std::string_view in) {
    if (in.empty()) {
        return std::wstring();
    }
    const int n = MultiByteToWideChar(codePage, flags, in.data(), int(in.size()), nullptr, 0);
    if (n <= 0) {
        return std::nullopt;
    }
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(codePage, flags, in.data(), int(in.size()), out.data(), n);
    return out;
}

// UTF-16 to a code page; lossy (GBK only) tells whether a character had no exact equivalent.
std::string Narrow(UINT codePage, std::wstring_view in, BOOL* lossy) {
    if (in.empty()) {
        return {};
    }
    const DWORD flags = lossy ? WC_NO_BEST_FIT_CHARS : 0;
    const int n =
        WideCharToMultiByte(codePage, flags, in.data(), int(in.size()), nullptr, 0, nullptr, lossy);
    std::string out(size_t(std::max(n, 0)), '\0');
    WideCharToMultiByte(codePage, flags, in.data(), int(in.size()), out.data(), n, nullptr, lossy);
    return out;
}

// The length of the GBK character starting at p: a lead byte 0x81-0xFE with a valid trail
// byte makes two, anything else one.
size_t GbkCharLength(const unsigned char* p, size_t left) {
    if (p[0] >= 0x81 && p[0] <= 0xFE && left >= 2 && p[1] >= 0x40 && p[1] <= 0xFE && p[1] != 0x7F) {
        return 2;
    }
    return 1;
}

}  // namespace

std::string FromGbk(std::string_view gbk) {
    if (auto whole = FromGbkStrict(gbk)) {
        return *whole;
    }
    // Character by character, so that each bad byte becomes U+FFFD and the next byte gets its
    // own chance.
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(gbk.data());
    size_t i = 0;
    while (i < gbk.size()) {
        size_t len = GbkCharLength(p + i, gbk.size() - i);
        auto one = FromGbkStrict(gbk.substr(i, len));
        if (!one && len == 2) {
            len = 1;
            one = FromGbkStrict(gbk.substr(i, 1));
        }
        out += one ? *one : std::string("\xEF\xBF\xBD");
        i += len;
    }
    return out;
}

std::optional<std::string> FromGbkStrict(std::string_view gbk) {
    auto wide = Widen(kGbk, MB_ERR_INVALID_CHARS, gbk);
    if (!wide) {
        return std::nullopt;
    }
    return Narrow(CP_UTF8, *wide, nullptr);
}

std::string ToGbk(std::string_view utf8) {
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    size_t i = 0;
    while (i < utf8.size()) {
        // Runs of valid UTF-8 convert at once; a bad sequence becomes one '?'.
        size_t len = std::min(Utf8SequenceLength(p[i]), utf8.size() - i);
        auto wide = Widen(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.substr(i, len));
        if (!wide) {
            out += '?';
            i += len;
            continue;
        }
        BOOL lossy = FALSE;
        std::string bytes = Narrow(kGbk, *wide, &lossy);
        out += lossy ? std::string("?") : bytes;
        i += len;
    }
    return out;
}

}  // namespace plakon
