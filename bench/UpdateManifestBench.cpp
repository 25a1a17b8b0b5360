// The largest manifest Update accepts (1 MiB: entries in folders of their own, each with its
// checksum) from its arrival to the first file's request: signature, parsing, the checks of
// every entry and the clean-up of earlier partial downloads. The program stays closed for the
// part after the question, so every step must be linear.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>

#include "update/Manifest.h"
#include "update/SodiumRelease.h"
#include "update/Updater.h"

namespace {

using namespace plakon::update;
namespace fs = std::filesystem;

// Serves the manifest and its signature from memory; every file request fails, which ends
// the installation right after its preparation.
class MemoryHttp : public HttpClient {
  public:
    HttpResult Get(const std::string& url, const Sink& sink, const HttpLimits&) override {
        const auto it = files.find(url);
        if (it == files.end()) {
            ++fileRequests;
            return HttpResult{false, 404, false, "not found"};
        }
        sink(it->second, static_cast<int64_t>(it->second.size()));
        return HttpResult{true, 200, false, {}};
    }
    std::map<std::string, std::string> files;
    int fileRequests = 0;
};

class QuietUi : public UpdateUi {
  public:
    void ShowMessage(const std::string&, const std::string&, MessageIcon) override {}
    bool AskYesNo(const std::string&, const std::string&) override { return true; }
    void SetStatus(const std::string&) override {}
    void SetProgress(int) override {}
};

void BM_LargestManifestUpToTheFirstDownload(benchmark::State& state) {
    const bool install = state.range(0) != 0;
    const auto keys = *NewReleaseKeyPair();
    std::string list = "V9.99\r\n";
    std::vector<std::pair<std::string, std::string>> hashes;
    const std::string hash(64, 'a');
    size_t sectionSize = 2;  // the empty line
    for (int i = 0;; ++i) {
        const std::string entry = "d" + std::to_string(i) + "/f.dll";
        const size_t line = 7 + 64 + 1 + entry.size() + 2;
        if (list.size() + entry.size() + 2 + sectionSize + line >
            static_cast<size_t>(kMaxManifestBytes)) {
            break;
        }
        list += entry + "\r\n";
        sectionSize += line;
        hashes.emplace_back(entry, hash);
    }
    const std::string manifest = WithFileHashes(list, hashes);
    const fs::path dir = fs::temp_directory_path() / "plakon-bench-update";
    fs::create_directories(dir);

    MemoryHttp http;
    UpdaterConfig config;
    config.args = ParseUpdateArgument("Plakon[1]|RX|V2.10|1");
    config.updaterDir = dir;
    config.baseUrl = "http://bench/Update/";
    config.publicKey = keys.publicKey;
    SodiumVerifier verifier;
    config.verifier = &verifier;
    http.files[config.baseUrl + "RX/Update.txt"] = manifest;
    http.files[config.baseUrl + "RX/Update.txt.sig"] =
        *SignRelease(SignedReleaseMessage("RX", manifest), keys.secretKey);
    ProcessOps ops;
    ops.find = [](const std::string&) { return std::nullopt; };
    ops.requestClose = ops.terminate = ops.isRunning = [](int) { return false; };
    ops.executableName = [](int) { return std::string(); };
    ops.start = [](const fs::path&) { return true; };
    QuietUi ui;
    for (auto _ : state) {
        Updater updater(config, http, ops);
        if (!updater.CheckManifest(ui)) {
            state.SkipWithError("the manifest was refused");
            break;
        }
        if (install) {
            updater.Install(ui);
        }
    }
    state.counters["entries"] = static_cast<double>(hashes.size());
    state.counters["bytes"] = static_cast<double>(manifest.size());
    fs::remove_all(dir);
}
// 0: the manifest check alone; 1: up to the first file's request.
BENCHMARK(BM_LargestManifestUpToTheFirstDownload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
