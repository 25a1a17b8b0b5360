#pragma once
// A small HTTP server on 127.0.0.1 (ephemeral port) for the updater's tests: it answers GET
// requests from a table of paths, one connection at a time, and stops with the object.
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace plakon::test {

class HttpTestServer {
  public:
    struct Response {
        int status = 200;
        std::string body;
        // Close the connection after this many body bytes although the full length was announced.
        std::optional<size_t> dropAfter;
    };

    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    // Serves `body` (or the response) at `path`, e.g. "/Update/RX/Update.txt". Other paths get 404.
    void Set(const std::string& path, const std::string& body);
    void Set(const std::string& path, Response response);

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
