#pragma once
#include <string>

#include "platform/HttpClient.h"

namespace plakon::update {

using plakon::HttpClient;
using plakon::HttpLimits;
using plakon::HttpResult;

#ifdef _WIN32
// The updater's client on Windows is the system's own.
using SystemHttpClient = plakon::WinHttpClient;
#else
// HTTP and HTTPS through libcurl; proxies come from the usual environment variables. HTTPS
// checks the certificate and the host name, and from an HTTPS address only HTTPS redirects
// are followed.
class CurlHttpClient : public HttpClient {
  public:
    CurlHttpClient();
    HttpResult Get(const std::string& url, const Sink& sink, const HttpLimits& limits) override;

    long connectTimeoutSeconds = 15;
    // A transfer that delivers nothing for this long is given up.
    long stallSeconds = 30;
    // Certificates trusted instead of the system's (PEM); empty: the system's.
    std::string caFile;
};
using SystemHttpClient = CurlHttpClient;
#endif

}  // namespace plakon::update
