/*
 * Parses a Content-Length value digit by digit, refusing any other character and saturating at
 * INT64_MAX instead of overflowing.
 */
#include "platform/HttpClient.h"

namespace plakon {

int64_t ParseContentLength(std::string_view value) {
    if (value.empty()) {
        return -1;
    }
    int64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') {
            return -1;
        }
        n = n > (INT64_MAX - 9) / 10 ? INT64_MAX : n * 10 + (c - '0');
    }
    return n;
}

}  // namespace plakon
