#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The files of the program are exchanged with Windows systems set to Simplified Chinese:
// every text stored in them is GBK (code page 936). In memory texts are UTF-8.
namespace plakon {

// GBK bytes to UTF-8. Bytes that are not valid GBK become U+FFFD; the result is always
// valid UTF-8.
std::string FromGbk(std::string_view gbk);

// GBK bytes to UTF-8, or nothing when any of them is not valid GBK (a cut-off double byte
// included).
std::optional<std::string> FromGbkStrict(std::string_view gbk);

// Reads a NUL-terminated GBK text out of a fixed field (stops at the first NUL or the
// field's end) and converts it.
std::string FromGbkField(const char* field, size_t size);

// UTF-8 to GBK. Characters GBK cannot hold, and invalid UTF-8, become '?'.
std::string ToGbk(std::string_view utf8);

// The GBK form of utf8, shortened to at most maxBytes bytes without cutting a character.
std::string ToGbkLimited(std::string_view utf8, size_t maxBytes);

// True when the GBK form of utf8 holds at most maxBytes bytes.
bool FitsGbk(std::string_view utf8, size_t maxBytes);

// Fills a fixed field of `size` bytes: at most size-1 bytes of GBK text (never half a
// character), the rest zero, so the field always ends with a NUL.
void StoreGbkField(std::string_view utf8, char* field, size_t size);

// Shortens raw GBK bytes to at most maxBytes without cutting a double-byte character.
std::string TruncateGbk(std::string_view gbk, size_t maxBytes);

}  // namespace plakon
