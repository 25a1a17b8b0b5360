#include <curl/curl.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/Text.h"
#include "update/HttpClient.h"

namespace plakon::update {

namespace {

// How long a connection may stay open after the whole announced body has come before the
// transfer is ended here: some servers keep it open although asked to close.
constexpr auto kLinger = std::chrono::seconds(2);

bool IsSuccess(long status) {
    return status >= 200 && status < 300;
}

struct Transfer {
    CURL* curl = nullptr;
    const HttpClient::Sink* sink = nullptr;
    HttpLimits limits;
    long status = 0;
    // The body size the current response announces, -1 when it announces none.
    int64_t announced = -1;
    bool chunked = false;
    int64_t received = 0;
    bool refused = false;   // status not 2xx, or the sink said stop
    bool tooLarge = false;  // above the limit
    std::string error;      // why the transfer was stopped here
    std::optional<std::chrono::steady_clock::time_point> completeSince;

    // The whole announced body of a successful response is here.
    bool Complete() const {
        return IsSuccess(status) && announced >= 0 && received == announced && !refused &&
               error.empty();
    }
};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// The body's length is checked here rather than left to libcurl, which silently drops whatever
// a server sends beyond the announced length; a body that does not match is not the file.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const std::string_view line(data, n);
    if (StartsWithNoCase(line, "http/")) {
        // A new response (after a redirect or an interim answer) starts afresh.
        t->announced = -1;
        t->chunked = false;
        t->received = 0;
    } else if (StartsWithNoCase(line, "content-length:")) {
        t->announced = ParseContentLength(Trim(line.substr(15)));
        if (t->announced < 0) {
            t->error = "invalid Content-Length";
            return 0;
        }
    } else if (StartsWithNoCase(line, "transfer-encoding:")) {
        t->chunked = true;
    } else if (Trim(line).empty()) {
        // The head is complete: a body announced above the limit is refused before it comes.
        curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->status);
        if (t->chunked) {
            t->announced = -1;  // the chunks delimit the body, not Content-Length
        }
        if (IsSuccess(t->status) && t->limits.maxBytes >= 0 && t->announced > t->limits.maxBytes) {
            t->tooLarge = true;
            t->error = "announced body above the limit";
            return 0;
        }
    }
    return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->status);
    // An error page is never handed on as if it were the file.
    if (!IsSuccess(t->status)) {
        t->refused = true;
        return 0;
    }
    t->received += static_cast<int64_t>(n);
    if (t->limits.maxBytes >= 0 && t->received > t->limits.maxBytes) {
        t->tooLarge = true;
        t->error = "body above the limit";
        return 0;
    }
    if (t->announced >= 0 && t->received > t->announced) {
        t->error = "body longer than announced";
        return 0;
    }
    bool more = false;
    try {
        more = (*t->sink)(std::string_view(data, n), t->announced);
    } catch (...) {
        // Nothing may unwind through libcurl; the transfer simply fails.
    }
    if (!more) {
        t->refused = true;
        return 0;
    }
    return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (!t->Complete()) {
        return 0;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!t->completeSince) {
        t->completeSince = now;
    }
    return now - *t->completeSince >= kLinger ? 1 : 0;
}

}  // namespace

CurlHttpClient::CurlHttpClient() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpResult CurlHttpClient::Get(const std::string& url, const Sink& sink, const HttpLimits& limits) {
    HttpResult result;
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.error = "curl_easy_init failed";
        return result;
    }
    Transfer t;
    t.curl = curl;
    t.sink = &sink;
    t.limits = limits;
    char errorText[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    // The body is read to the connection's end and measured against Content-Length here, so
    // the server is asked to close after the response. How the connection ends after the
    // whole announced body (left open, or a TLS end without its closing alert) does not
    // matter; only bytes beyond it do.
    headers = curl_slist_append(headers, "Connection: close");

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // What came over HTTPS is never handed on to plain HTTP, where anyone on the way could
    // answer; certificate and host name are always checked.
    const bool secure = url.size() >= 8 && curl_strnequal(url.c_str(), "https://", 8);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stallSeconds);
    if (limits.timeout.count() > 0) {
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.timeout.count()));
    }
    curl_easy_setopt(curl, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Update");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    // A proxy's answer to CONNECT is not the response whose body is measured.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);

    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &t.status);
    result.status = t.status;
    result.tooLarge = t.tooLarge;
    if (!t.error.empty()) {
        result.error = t.error;
    } else if (t.Complete()) {
        result.ok = true;
    } else if (rc != CURLE_OK) {
        result.error = errorText[0] ? errorText : curl_easy_strerror(rc);
    } else if (!IsSuccess(t.status)) {
        result.error = "HTTP status " + std::to_string(t.status);
    } else if (t.announced >= 0 && t.received != t.announced) {
        result.error = "body shorter than announced";
    } else {
        result.ok = true;
    }
    if (t.refused && result.error.empty()) {
        result.error = "transfer refused";
    }
    if (!result.error.empty()) {
        result.ok = false;
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
}

}  // namespace plakon::update
