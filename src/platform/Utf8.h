#pragma once
#include <cstddef>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace plakon {

// The length of a UTF-8 sequence from its lead byte; 1 for a byte that leads nothing, so a
// broken sequence is stepped over one byte at a time.
inline size_t Utf8SequenceLength(unsigned char lead) {
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

// Texts in memory are UTF-8, but the narrow forms of std::filesystem::path (string(), a path
// built from a std::string) use the system's code page on Windows, so names cross between the
// two only through these.

// The path named by a UTF-8 text; nothing when the text is not UTF-8 and paths are stored as
// UTF-16 (Windows).
inline std::optional<std::filesystem::path> PathFromUtf8(std::string_view utf8) {
    try {
        return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
    } catch (const std::bad_alloc&) {
        throw;  // memory running out is the caller's to report, not a text that is no UTF-8
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The path named by a UTF-8 text from a dialog, the command line or a file. Every name that
// reaches a file from a std::string goes through this (or PathFromUtf8): libstdc++ on Windows
// builds a path from a std::string one byte per character, which turns every character
// beyond ASCII into others. A text that is not UTF-8 (none of those sources gives one) is
// taken as it stands.
inline std::filesystem::path Utf8Path(std::string_view utf8) {
    if (auto path = PathFromUtf8(utf8)) {
        return *std::move(path);
    }
    return std::filesystem::path(utf8.begin(), utf8.end());
}

// The UTF-8 text of a path; "" when it is stored as UTF-16 (Windows) and is not valid UTF-16.
inline std::string PathToUtf8(const std::filesystem::path& path) {
    try {
        const std::u8string u8 = path.u8string();
        return std::string(u8.begin(), u8.end());
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace plakon
