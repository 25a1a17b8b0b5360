#include "platform/CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <mutex>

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

size_t Utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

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

std::string FromGbkField(const char* field, size_t size) {
    const void* nul = std::memchr(field, 0, size);
    size_t len = nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : size;
    return FromGbk(std::string_view(field, len));
}

std::string ToGbk(std::string_view utf8) {
    return Convert(kGbkName, "UTF-8", utf8, "?",
                   [](const unsigned char* p, size_t) { return Utf8SequenceLength(*p); });
}

std::string TruncateGbk(std::string_view gbk, size_t maxBytes) {
    size_t i = 0;
    while (i < gbk.size()) {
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
    std::string gbk = ToGbkLimited(utf8, size - 1);
    std::memcpy(field, gbk.data(), gbk.size());
}

}  // namespace plakon
