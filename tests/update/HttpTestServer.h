#pragma once
// A small HTTP server on 127.0.0.1 (ephemeral port) for the updater's tests: it answers GET
// requests from a table of paths, one connection at a time, and stops with the object.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace plakon::test {

class HttpTestServer {
  public:
    struct Response {
        Response(int status = 200, std::string body = {}, std::optional<size_t> dropAfter = {})
            : status(status), body(std::move(body)), dropAfter(dropAfter) {}

        int status = 200;
        std::string body;
        // Close the connection after this many body bytes although the full length was announced.
        std::optional<size_t> dropAfter;
        // The Content-Length sent: the body's size unless given; negative: none at all.
        std::optional<int64_t> contentLength;
        // After the body, filler follows until the client hangs up (the server gives up by
        // itself after kEndlessBytes or kHangTimeSeconds).
        bool endless = false;
        // After this many body bytes nothing is sent until the client hangs up or
        // kHangTimeSeconds pass; then the rest follows.
        std::optional<size_t> holdAfter;
    };
    static constexpr size_t kEndlessBytes = size_t{32} << 20;
    static constexpr int kHangTimeSeconds = 10;

    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    // Serves `body` (or the response) at `path`, e.g. "/Update/RX/Update.txt". Other paths get 404.
    void Set(const std::string& path, const std::string& body);
    void Set(const std::string& path, Response response);

    // The response served at `path`, if any.
    std::optional<Response> Get(const std::string& path) const;

    int Port() const { return port_; }
    // "http://127.0.0.1:<port>/Update/"
    std::string BaseUrl() const;
    // Every request received so far, head only (request line and headers).
    std::vector<std::string> Requests() const;
    // Just the paths of the requests, in order.
    std::vector<std::string> Paths() const;

  private:
    void Run();
    void Serve(int client);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::map<std::string, Response> routes_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace plakon::test
