#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/CodePage.h"
#include "platform/Utf8.h"

namespace plakon {
namespace {

// Windows code page 936; glibc knows it as CP936 (GBK with the euro sign at 0x80).
constexpr const char* kGbkName = "CP936";

class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(cd_);
        }
    }
    iconv_t Get() const { return cd_; }

  private:
    iconv_t cd_;
};

// Converts with iconv; on a byte sequence that cannot be converted, appends `replacement`
// and skips `skip(ptr)` bytes. An iconv descriptor holds state, so each call opens its own.
template <typename Skip>
std::string Convert(const char* to, const char* from, std::string_view in,
                    std::string_view replacement, Skip skip) {
    Converter conv(to, from);
    std::string out;
    if (conv.Get() == reinterpret_cast<iconv_t>(-1)) {
        return out;
    }
    out.reserve(in.size() * 2);
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char buffer[256];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        size_t rc = iconv(conv.Get(), &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, sizeof buffer - outLeft);
        if (rc != static_cast<size_t>(-1)) {
            continue;
        }
        if (errno == E2BIG) {
            continue;
        }
        // EILSEQ or EINVAL (a sequence cut off at the end): replace and move on.
        out.append(replacement);
        size_t n = std::min(inLeft, skip(reinterpret_cast<const unsigned char*>(inPtr), inLeft));
        inPtr += n;
        inLeft -= n;
        iconv(conv.Get(), nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

}  // namespace

std::string FromGbk(std::string_view gbk) {
    // A bad lead byte is skipped alone, so the next byte gets its own chance.
    return Convert("UTF-8", kGbkName, gbk, "\xEF\xBF\xBD",
                   [](const unsigned char*, size_t) { return size_t(1); });
}

std::string ToGbk(std::string_view utf8) {
    return Convert(kGbkName, "UTF-8", utf8, "?",
                   [](const unsigned char* p, size_t) { return Utf8SequenceLength(*p); });
}

std::optional<std::string> FromGbkStrict(std::string_view gbk) {
    Converter conv("UTF-8", kGbkName);
    if (conv.Get() == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(gbk.size() * 3 / 2 + 16);
    char* inPtr = const_cast<char*>(gbk.data());
    size_t inLeft = gbk.size();
    char buffer[256];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(conv.Get(), &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, sizeof buffer - outLeft);
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            return std::nullopt;  // an invalid or cut-off sequence
        }
    }
    return out;
}

}  // namespace plakon
