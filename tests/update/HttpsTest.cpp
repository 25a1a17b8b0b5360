// HTTPS stays verified: a self-signed certificate, or one for another host, is refused unless
// trusted, and from HTTPS only HTTPS redirects are followed. The server is Python's, behind a
// certificate the test makes with openssl.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"
#include "update/HttpClient.h"
#include "update/HttpTestServer.h"

extern char** environ;

namespace plakon::update {
namespace {

namespace fs = std::filesystem;
using test::HttpTestServer;
using test::TempDir;

// A certificate for `name` (an IP address or a host name), itself its issuer.
void MakeCertificate(const fs::path& dir, const std::string& stem, const std::string& name) {
    const bool ip = name.find_first_not_of("0123456789.") == std::string::npos;
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + name +
        " -addext subjectAltName=" + (ip ? "IP:" : "DNS:") + name + " -keyout '" +
        (dir / (stem + ".key")).string() + "' -out '" + (dir / (stem + ".pem")).string() +
        "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Python's HTTPS server with the certificate `stem`, for the test's life.
class TlsServer {
  public:
    TlsServer(const fs::path& dir, const std::string& stem, const std::string& httpUrl,
              const std::string& httpsUrl) {
        static int servers = 0;
        const fs::path portFile = dir / ("server" + std::to_string(++servers) + ".port");
        std::vector<std::string> args = {"python3",
                                         TLS_SERVER_PATH,
                                         (dir / (stem + ".pem")).string(),
                                         (dir / (stem + ".key")).string(),
                                         portFile.string(),
                                         httpUrl,
                                         httpsUrl};
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = 0;
            return;
        }
        for (int i = 0; i < 500 && !fs::exists(portFile); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::ifstream(portFile) >> port_;
    }
    ~TlsServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::string Url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }
    int Port() const { return port_; }

  private:
    pid_t pid_ = 0;
    int port_ = 0;
};

struct Got {
    bool ok;
    std::string body;
};

Got Fetch(CurlHttpClient& http, const std::string& url) {
    std::string body;
    const HttpResult r = http.Get(
        url,
        [&](std::string_view piece, int64_t) {
            body.append(piece);
            return true;
        },
        HttpLimits{1 << 20, std::chrono::seconds(20)});
    return {r.ok, body};
}

TEST(Https, CertificateHostAndRedirectsAreChecked) {
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    TempDir dir;
    MakeCertificate(dir.Path(), "self", "127.0.0.1");
    MakeCertificate(dir.Path(), "other", "other.example");
    HttpTestServer plain;
    plain.Set("/Update/RX/Update.txt", "plain body");
    const std::string plainUrl = plain.BaseUrl() + "RX/Update.txt";
    TlsServer other(dir.Path(), "other", plainUrl, plainUrl);
    ASSERT_GT(other.Port(), 0);
    TlsServer self(dir.Path(), "self", plainUrl, other.Url("/ok"));
    ASSERT_GT(self.Port(), 0);
    TlsServer toSelf(dir.Path(), "self", plainUrl, self.Url("/ok"));
    ASSERT_GT(toSelf.Port(), 0);

    struct Case {
        const char* what;
        std::string url;
        std::string trusted;  // certificate file trusted, empty: the system's
        bool ok;
    };
    const std::string selfPem = (dir / "self.pem").string();
    const std::string otherPem = (dir / "other.pem").string();
    const Case cases[] = {
        {"self-signed", self.Url("/ok"), "", false},
        {"trusted", self.Url("/ok"), selfPem, true},
        {"certificate for another host", other.Url("/ok"), otherPem, false},
        {"redirect to HTTP", self.Url("/to-http"), selfPem, false},
        {"redirect to HTTPS", toSelf.Url("/to-https"), selfPem, true},
        // The redirect itself is allowed, but the host it leads to has the wrong certificate.
        {"redirect to a wrong certificate", self.Url("/to-https"), selfPem, false},
        {"plain HTTP may redirect anywhere", plainUrl, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CurlHttpClient http;
        http.caFile = c.trusted;
        const Got got = Fetch(http, c.url);
        EXPECT_EQ(got.ok, c.ok);
        if (c.ok) {
            EXPECT_FALSE(got.body.empty());
        } else {
            EXPECT_EQ(got.body, "");
        }
    }
}

}  // namespace
}  // namespace plakon::update
