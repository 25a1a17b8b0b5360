#pragma once
// Small text helpers every part of the program uses: trimming, printf-style formatting of
// the program's texts, and stepping over UTF-8 characters.

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace plakon {

inline bool IsAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The text without the ASCII white space at either end.
inline std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsAsciiSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsAsciiSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// A text from a printf format of the program's texts and its values, as long as it comes
// out (names and addresses put in by %s have no fixed length).
template <typename... Args>
std::string Format(const char* format, Args... args) {
    const int n = std::snprintf(nullptr, 0, format, args...);
    if (n <= 0)
        return {};
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.resize(static_cast<std::size_t>(n));
    return text;
}

inline bool IsUtf8Continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The bytes of the UTF-8 character that begins with `lead` (1 for a stray continuation byte).
inline std::size_t Utf8CharacterLength(unsigned char lead) {
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The byte length of the text without its last UTF-8 character.
inline std::size_t Utf8WithoutLastCharacter(std::string_view s) {
    if (s.empty())
        return 0;
    std::size_t i = s.size() - 1;
    while (i > 0 && IsUtf8Continuation(static_cast<unsigned char>(s[i])))
        --i;
    return i;
}

}  // namespace plakon
