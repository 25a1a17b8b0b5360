// The Windows HTTP client against the answers of http_script_server.py, which runs this test
// and serves them on this machine (wine reaches its loopback).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/HttpClient.h"

namespace plakon {
namespace {

// Reads the address that the serving script puts in the environment; an unset variable gives an
// empty string, which each test takes as its cue to skip.
std::string Server(const char* variable) {
    const char* url = std::getenv(variable);
    return url ? url : "";
}

// What one fetch left behind: the client's result, every piece the sink received joined in order,
// and how many pieces there were.
struct Got {
    HttpResult result;
    std::string body;
    int pieces = 0;
};

// Connect and stall timeouts are fixed at 5 seconds, so only `limits` differs between calls. The
// sink ignores its second argument and always returns true, so it never stops a transfer itself.
Got Fetch(const std::string& url, HttpLimits limits) {
    WinHttpClient http;
    http.connectTimeoutSeconds = 5;
    http.stallSeconds = 5;
    Got got;
    got.result = http.Get(
        url,
        [&](std::string_view piece, int64_t) {
            got.body.append(piece);
            ++got.pieces;
            return true;
        },
        limits);
    return got;
}

TEST(WinHttp, BodiesStatusesAndBounds) {
    const std::string base = Server("PLAKON_TEST_HTTP");
    if (base.empty()) {
        GTEST_SKIP() << "run by http_script_server.py, which serves the answers";
    }
    // `roomy` allows 1 << 20 = 1048576 bytes, far above any body served here, while `small` allows
    // only 100 bytes.
    const HttpLimits roomy{1 << 20, std::chrono::seconds(20)};
    const HttpLimits small{100, std::chrono::seconds(20)};
    struct Case {
        const char* path;
        HttpLimits limits;
        bool ok;
        long status;
        std::string body;
        bool tooLarge;
    };
    const Case cases[] = {
        {"/ok", roomy, true, 200, "plain body.", false},
        {"/chunked", roomy, true, 200, "abcdefg", false},
        {"/redirect", roomy, true, 200, "plain body.", false},
        // An error page never reaches the sink.
        {"/missing", roomy, false, 404, "", false},
        // Announced above the limit: refused before any of the body.
        {"/big", small, false, 200, "", true},
        {"/big", {5000, std::chrono::seconds(20)}, true, 200, std::string(5000, 'x'), false},
        // Chunks carry no size: refused as soon as the body grows past the limit.
        {"/big-chunked", small, false, 200, "", true},
        // Shorter than announced: the connection ended early.
        {"/short", roomy, false, 200, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Got got = Fetch(base + c.path, c.limits);
        // Streaming the error next to the flag shows the client's reason whenever a case fails.
        EXPECT_EQ(got.result.ok, c.ok) << got.result.error;
        EXPECT_EQ(got.result.status, c.status);
        EXPECT_EQ(got.result.tooLarge, c.tooLarge);
        // A result succeeds exactly when it carries no error text.
        EXPECT_EQ(got.result.ok, got.result.error.empty()) << got.result.error;
        // The body is compared only on success. On failure it must be empty only when the size
        // limit or a non-200 status refused it, because `/short` may already have passed part of
        // its body to the sink.
        if (c.ok) {
            EXPECT_EQ(got.body, c.body);
        } else if (c.tooLarge || c.status != 200) {
            EXPECT_EQ(got.body, "");
        }
    }
}

TEST(WinHttp, TheWholeTransferEndsWithinItsTime) {
    const std::string base = Server("PLAKON_TEST_HTTP");
    if (base.empty()) {
        GTEST_SKIP() << "run by http_script_server.py, which serves the answers";
    }
    const auto start = std::chrono::steady_clock::now();
    // The whole transfer gets 2 seconds. Finishing in under 5 shows that this limit ended the
    // transfer, not the 5-second stall timeout set in `Fetch`.
    const Got got = Fetch(base + "/stall", {1 << 20, std::chrono::seconds(2)});
    EXPECT_FALSE(got.result.ok);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(WinHttp, AnUntrustedCertificateIsRefused) {
    const std::string secure = Server("PLAKON_TEST_HTTPS_SELF");
    if (secure.empty()) {
        GTEST_SKIP() << "run by http_script_server.py, which serves the answers";
    }
    const Got got = Fetch(secure + "/ok", {1 << 20, std::chrono::seconds(20)});
    EXPECT_FALSE(got.result.ok);
    EXPECT_EQ(got.body, "");
    EXPECT_FALSE(got.result.error.empty());
}

TEST(WinHttp, OnlyHttpAndHttpsAddresses) {
    for (const char* url : {"ftp://127.0.0.1/x", "file:///C:/x", "not a url"}) {
        SCOPED_TRACE(url);
        // No server is needed for these addresses, so this test never skips.
        const Got got = Fetch(url, {1 << 20, std::chrono::seconds(5)});
        EXPECT_FALSE(got.result.ok);
        EXPECT_EQ(got.body, "");
    }
}

}  // namespace
}  // namespace plakon
