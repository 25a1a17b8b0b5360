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

// What to do with a byte sequence that cannot be converted: append the replacement and skip
// skip(ptr) bytes.
struct OnBadSequence {
    std::string_view replacement;
    size_t (*skip)(const unsigned char* p);
};

// Converts with iconv; nullopt when the conversion is not available or, without onBad, at the
// first sequence that cannot be converted. An iconv descriptor holds state, so each call opens
// its own.
std::optional<std::string> Convert(const char* to, const char* from, std::string_view in,
                                   const OnBadSequence* onBad) {
    Converter conv(to, from);
    if (conv.Get() == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(in.size() * 2);
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char buffer[256];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        size_t rc = iconv(conv.Get(), &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, sizeof buffer - outLeft);
        if (rc != static_cast<size_t>(-1) || errno == E2BIG) {
            continue;
        }
        // EILSEQ or EINVAL (a sequence cut off at the end).
        if (!onBad) {
            return std::nullopt;
        }
        out.append(onBad->replacement);
        size_t n = std::min(inLeft, onBad->skip(reinterpret_cast<const unsigned char*>(inPtr)));
        inPtr += n;
        inLeft -= n;
        iconv(conv.Get(), nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

}  // namespace

std::string FromGbk(std::string_view gbk) {
    // A bad lead byte is skipped alone, so the next byte gets its own chance.
    static constexpr OnBadSequence kReplace{"\xEF\xBF\xBD", [](const unsigned char*) {
                                                return size_t(1);
                                            }};
    return Convert("UTF-8", kGbkName, gbk, &kReplace).value_or("");
}

std::string ToGbk(std::string_view utf8) {
    static constexpr OnBadSequence kReplace{
        "?", [](const unsigned char* p) { return Utf8SequenceLength(*p); }};
    return Convert(kGbkName, "UTF-8", utf8, &kReplace).value_or("");
}

std::optional<std::string> FromGbkStrict(std::string_view gbk) {
    return Convert("UTF-8", kGbkName, gbk, nullptr);
}

}  // namespace plakon
