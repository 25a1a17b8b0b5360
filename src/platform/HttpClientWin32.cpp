/*
 * Implements WinHttpClient::Get over WinHTTP. The address is split into host and path, then a
 * session, a connection and a request are opened in that order, each held by a closing handle, and
 * the GET goes out with cache-bypass headers. One optional deadline bounds both the setup timeouts
 * and every read, and each wait is also capped by the stall bound. Status and announced length are
 * checked before any body byte reaches the sink. The body is then read in 64 KiB pieces, counted
 * against the limit and finally compared with the announced length.
 */
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/HttpClient.h"

namespace plakon {

namespace {

using Clock = std::chrono::steady_clock;

// Lets unique_ptr close WinHTTP handles on every early return; declared as session, connection,
// request, they close in reverse order.
struct HandleCloser {
    void operator()(void* h) const { WinHttpCloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

std::wstring Widen(const std::string& utf8) {
    if (utf8.empty()) {
        return {};
    }
    // The first call only measures; a failed conversion gives 0, so the result is empty.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(size_t(std::max(n, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

std::string Narrow(const wchar_t* text, size_t n) {
    const int len = WideCharToMultiByte(CP_UTF8, 0, text, int(n), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(std::max(len, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, int(n), out.data(), len, nullptr, nullptr);
    return out;
}

// WinHTTP's own sentence for its error codes, the system's for the others.
std::string ErrorText(const char* what, DWORD code) {
    wchar_t* text = nullptr;
    // FROM_HMODULE looks in winhttp.dll's message table first and FROM_SYSTEM covers the other
    // codes; n counts characters without the terminator.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                       FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   GetModuleHandleW(L"winhttp.dll"), code, 0,
                                   reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = n > 0 && text ? Narrow(text, n) : std::string();
    LocalFree(text);
    // System messages end in "\r\n", trimmed so the error stays on one line, e.g. "WinHttpConnect
    // failed (WinHTTP error 12007): ...".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
        message.pop_back();
    }
    return std::string(what) + " failed (WinHTTP error " + std::to_string(code) +
           (message.empty() ? ")" : "): " + message);
}

// The milliseconds left before the deadline, at least 1; the stall bound when there is none.
DWORD MillisecondsLeft(std::optional<Clock::time_point> deadline, DWORD stallMs) {
    if (!deadline) {
        return stallMs;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    // Example: 250 ms to the deadline with a 30000 ms stall bound gives 250; a deadline already
    // passed gives 1, never 0.
    return DWORD(std::clamp<long long>(left, 1, stallMs));
}

bool IsSuccess(DWORD status) {
    return status >= 200 && status < 300;
}

// Returns a header's raw text, or nothing when it is absent. The first call, without a buffer,
// only asks for the size in bytes, and an absent header fails with another error. The buffer has
// one extra character for the terminator, and the second call's size excludes it.
std::optional<std::wstring> QueryHeader(HINTERNET request, DWORD which) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) {
        return std::nullopt;
    }
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        return std::nullopt;
    }
    value.resize(size / sizeof(wchar_t));
    return value;
}

}  // namespace

// Returns at the first failure with `error` set; `ok` is set only after the whole body has passed
// every check.
HttpResult WinHttpClient::Get(const std::string& url, const Sink& sink, const HttpLimits& limits) {
    HttpResult result;
    std::optional<Clock::time_point> deadline;
    // A zero or negative timeout leaves no deadline, so only the stall and connect bounds apply.
    if (limits.timeout.count() > 0) {
        deadline = Clock::now() + limits.timeout;
    }
    const DWORD stallMs = DWORD(stallSeconds * 1000);
    const DWORD connectMs = DWORD(connectTimeoutSeconds * 1000);

    const std::wstring wideUrl = Widen(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    // Lengths of -1 make WinHttpCrackUrl return pointers into wideUrl, which outlives their use
    // here.
    parts.dwHostNameLength = DWORD(-1);
    parts.dwUrlPathLength = DWORD(-1);
    parts.dwExtraInfoLength = DWORD(-1);
    parts.dwSchemeLength = DWORD(-1);
    if (!WinHttpCrackUrl(wideUrl.c_str(), DWORD(wideUrl.size()), 0, &parts) ||
        (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)) {
        result.error = "not an http or https address: " + url;
        return result;
    }
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) {
        path = L"/";
    }

    // The system's proxy settings (automatic configuration included where Windows has it;
    // older systems know only the configured proxy).
    Handle session(WinHttpOpen(L"Update", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) {
        session.reset(WinHttpOpen(L"Update", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    }
    if (!session) {
        result.error = ErrorText("WinHttpOpen", GetLastError());
        return result;
    }
    // Example: a 10 s timeout with the 15 s connect and 30 s stall bounds gives 10000 ms
    // everywhere; with no deadline, resolve and connect get 15000 and send and receive 30000.
    const DWORD firstMs = MillisecondsLeft(deadline, std::max(stallMs, connectMs));
    WinHttpSetTimeouts(session.get(), int(std::min(firstMs, connectMs)),
                       int(std::min(firstMs, connectMs)), int(firstMs), int(firstMs));
    // What came over HTTPS is never handed on to plain HTTP, where anyone on the way could
    // answer.
    DWORD policy = secure ? WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP
                          : WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS;
    WinHttpSetOption(session.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));
    // A chain longer than this fails the request; the error check after sending reports that as a
    // refused redirect.
    DWORD maxRedirects = 5;
    WinHttpSetOption(session.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &maxRedirects,
                     sizeof(maxRedirects));

    Handle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) {
        result.error = ErrorText("WinHttpConnect", GetLastError());
        return result;
    }
    // WINHTTP_FLAG_REFRESH asks proxies for the origin's copy, alongside the no-cache headers sent
    // below.
    Handle request(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr,
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                      WINHTTP_FLAG_REFRESH | (secure ? WINHTTP_FLAG_SECURE : 0)));
    if (!request) {
        result.error = ErrorText("WinHttpOpenRequest", GetLastError());
        return result;
    }
    // Certificate and host name are checked by Windows: no check is switched off here. A
    // redirect from HTTPS to HTTP fails rather than follows (the policy above).
    DWORD noKeepAlive = WINHTTP_DISABLE_KEEP_ALIVE;
    // Each Get uses its own connection, which is not kept for reuse.
    WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &noKeepAlive,
                     sizeof(noKeepAlive));
    const wchar_t* headers = L"Cache-Control: no-cache\r\nPragma: no-cache\r\n";
    // A header length of -1 lets WinHTTP measure the terminated string itself.
    if (!WinHttpSendRequest(request.get(), headers, DWORD(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr)) {
        // Read at once, before any other call can overwrite the error.
        const DWORD code = GetLastError();
        result.error = code == ERROR_WINHTTP_REDIRECT_FAILED
                           ? "redirect refused (HTTPS to HTTP, or too many)"
                           : ErrorText("the request", code);
        return result;
    }

    DWORD status = 0;
    DWORD size = sizeof(status);
    // If this query fails, status stays 0, which is not 2xx, so the call reports "HTTP status 0".
    WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    result.status = long(status);
    // An error page is never handed on as if it were the file.
    if (!IsSuccess(status)) {
        result.error = "HTTP status " + std::to_string(status);
        return result;
    }
    int64_t announced = -1;
    // Any Transfer-Encoding header makes Content-Length ignored: announced stays -1, and only the
    // limit and the end of the stream bound the body.
    const bool chunked = QueryHeader(request.get(), WINHTTP_QUERY_TRANSFER_ENCODING).has_value();
    if (auto length = QueryHeader(request.get(), WINHTTP_QUERY_CONTENT_LENGTH);
        length && !chunked) {
        // "100" gives 100, while " 100" or "1,2" gives -1 and the transfer fails before any byte
        // is read.
        announced = ParseContentLength(Narrow(length->data(), length->size()));
        if (announced < 0) {
            result.error = "invalid Content-Length";
            return result;
        }
    }
    // An unknown length (-1) never exceeds a bound. Example: maxBytes 1000 with 1001 announced
    // fails before the sink sees anything.
    if (limits.maxBytes >= 0 && announced > limits.maxBytes) {
        result.tooLarge = true;
        result.error = "announced body above the limit";
        return result;
    }

    // One 64 KiB buffer is reused, so each piece handed to the sink is at most that long.
    std::string buffer(64 * 1024, '\0');
    int64_t received = 0;
    for (;;) {
        // Checked before each read, so a deadline that passed during the sink's work ends the
        // transfer.
        if (deadline && Clock::now() >= *deadline) {
            result.error = "timed out";
            return result;
        }
        DWORD waitMs = MillisecondsLeft(deadline, stallMs);
        // Reset before each read, so one read blocks no longer than the time left or the stall
        // bound, whichever is smaller.
        WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, &waitMs, sizeof(waitMs));
        DWORD n = 0;
        if (!WinHttpReadData(request.get(), buffer.data(), DWORD(buffer.size()), &n)) {
            const DWORD code = GetLastError();
            result.error = code == ERROR_WINHTTP_TIMEOUT ? "timed out" : ErrorText("reading", code);
            return result;
        }
        // A successful read of zero bytes marks the end of the body.
        if (n == 0) {
            break;
        }
        received += n;
        // Checked before the piece reaches the sink. Example: maxBytes 100000 with two 65536-byte
        // reads gives 131072, so the second piece is never delivered.
        if (limits.maxBytes >= 0 && received > limits.maxBytes) {
            result.tooLarge = true;
            result.error = "body above the limit";
            return result;
        }
        bool more = false;
        try {
            // The sink gets the same announced total each time, -1 when unknown.
            more = sink(std::string_view(buffer.data(), n), announced);
        } catch (...) {
            // A failing sink ends the transfer as a refusal does.
        }
        // An exception leaves `more` false, so it ends here as a refusal does.
        if (!more) {
            result.error = "transfer refused";
            return result;
        }
    }
    // Applies only when a length was announced; chunked or unannounced bodies end wherever the
    // stream ends.
    if (announced >= 0 && received != announced) {
        result.error = "body shorter than announced";
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace plakon
