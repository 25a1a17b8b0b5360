#include "update/HttpTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace plakon::test {

namespace {

constexpr int kPollMs = 50;
constexpr auto kRequestTimeout = std::chrono::seconds(5);

bool SendAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w <= 0) {
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// True once the client has closed its end (it sends nothing after its request).
bool HungUp(int fd) {
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0;
}

// Sends filler until the client hangs up, `stop` is set or the server's own bounds pass.
void SendEndless(int fd, const std::atomic<bool>& stop) {
    const std::string filler(65536, 'z');
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(HttpTestServer::kHangTimeSeconds);
    size_t sent = 0;
    while (!stop && sent < HttpTestServer::kEndlessBytes &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, kPollMs) <= 0) {
            continue;
        }
        const ssize_t w = ::send(fd, filler.data(), filler.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return;  // the client hung up
        }
        sent += w > 0 ? static_cast<size_t>(w) : 0;
    }
}

// Waits until the client hangs up (true), `stop` is set or the server's patience ends.
bool WaitForHangUp(int fd, const std::atomic<bool>& stop) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(HttpTestServer::kHangTimeSeconds);
    while (!stop && std::chrono::steady_clock::now() < deadline) {
        if (HungUp(fd)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    return stop;
}

std::string Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

}  // namespace

HttpTestServer::HttpTestServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
        throw std::runtime_error("socket failed");
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(listener_);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
}

HttpTestServer::~HttpTestServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
}

void HttpTestServer::Set(const std::string& path, const std::string& body) {
    Set(path, Response(200, body));
}

void HttpTestServer::Set(const std::string& path, Response response) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(response);
}

std::string HttpTestServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/Update/";
}

std::vector<std::string> HttpTestServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> HttpTestServer::Paths() const {
    std::vector<std::string> paths;
    for (const auto& r : Requests()) {
        const auto a = r.find(' ');
        const auto b = r.find(' ', a + 1);
        paths.push_back(r.substr(a + 1, b - a - 1));
    }
    return paths;
}

void HttpTestServer::Run() {
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0) {
            continue;
        }
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            Serve(client);
            ::close(client);
        }
    }
}

void HttpTestServer::Serve(int client) {
    std::string head;
    const auto deadline = std::chrono::steady_clock::now() + kRequestTimeout;
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (stop_ || std::chrono::steady_clock::now() > deadline || head.size() > 65536) {
            return;
        }
        pollfd p{client, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0) {
            continue;
        }
        char buf[4096];
        const ssize_t n = ::recv(client, buf, sizeof(buf), 0);
        if (n <= 0) {
            return;
        }
        head.append(buf, static_cast<size_t>(n));
    }
    head.resize(head.find("\r\n\r\n"));
    const auto a = head.find(' ');
    const auto b = head.find(' ', a + 1);
    const std::string path = head.substr(a + 1, b - a - 1);

    Response response{404, "<html><body>404 Not Found</body></html>", std::nullopt};
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(head);
        if (auto it = routes_.find(path); it != routes_.end()) {
            response = it->second;
        }
    }
    const int64_t length =
        response.contentLength.value_or(static_cast<int64_t>(response.body.size()));
    std::string header = "HTTP/1.1 " + std::to_string(response.status) + " " +
                         Reason(response.status) + "\r\nContent-Type: application/octet-stream\r\n";
    if (length >= 0) {
        header += "Content-Length: " + std::to_string(length) + "\r\n";
    }
    header += "Connection: close\r\n\r\n";
    const std::string_view body(
        response.body.data(),
        std::min(response.dropAfter.value_or(response.body.size()), response.body.size()));
    const size_t hold = std::min(response.holdAfter.value_or(body.size()), body.size());
    if (!SendAll(client, header.data(), header.size()) || !SendAll(client, body.data(), hold)) {
        return;
    }
    if (response.holdAfter && (WaitForHangUp(client, stop_) ||
                               !SendAll(client, body.data() + hold, body.size() - hold))) {
        return;
    }
    if (response.endless) {
        SendEndless(client, stop_);
    }
}

std::optional<HttpTestServer::Response> HttpTestServer::Get(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto it = routes_.find(path);
    if (it == routes_.end()) {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace plakon::test
