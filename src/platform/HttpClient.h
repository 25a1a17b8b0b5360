#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace plakon {

// How much one transfer may bring and how long it may take.
struct HttpLimits {
    // The largest body accepted; negative: no bound. A larger announced size fails before any
    // of the body is handed over, a larger body as soon as it grows past this.
    int64_t maxBytes = -1;
    // The whole transfer, connection included, ends within this; zero: no bound.
    std::chrono::milliseconds timeout{0};
};

struct HttpResult {
    bool ok = false;        // the whole body arrived with a 2xx status
    long status = 0;        // HTTP status, 0 when no response came
    bool tooLarge = false;  // the body was, or was announced to be, above the limit
    std::string error;      // what went wrong, for logs
};

// A plain GET that bypasses every cache and hands the body over as it arrives.
class HttpClient {
  public:
    // Gets the body piece by piece; `total` is the announced body size or -1. Returning false
    // from `sink` aborts the transfer. Nothing of a response whose status is not 2xx reaches it.
    // A body that differs in length from the announced size is a failure.
    using Sink = std::function<bool(std::string_view piece, int64_t total)>;

    virtual ~HttpClient() = default;
    virtual HttpResult Get(const std::string& url, const Sink& sink, const HttpLimits& limits) = 0;
};

// A Content-Length value: decimal digits only; -1 for anything else (empty, signs, spaces, a
// list). Lengths beyond any limit saturate.
int64_t ParseContentLength(std::string_view value);

#ifdef _WIN32
// HTTP and HTTPS through the system's WinHTTP: Windows checks the certificate and the host
// name, proxies come from the system's settings, and from an HTTPS address only HTTPS redirects
// are followed. A body is measured against its announced length as WinHTTP hands it over (bytes
// a server sends beyond that length never reach the sink).
class WinHttpClient : public HttpClient {
  public:
    HttpResult Get(const std::string& url, const Sink& sink, const HttpLimits& limits) override;

    long connectTimeoutSeconds = 15;
    // A transfer that delivers nothing for this long is given up.
    long stallSeconds = 30;
};
#endif

}  // namespace plakon
