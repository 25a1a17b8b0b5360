// Serial download of 1,000 records of 100 points from the simulated instrument pacing its
// line at 38400 baud (3,840 bytes a second), against the line rate and against the best the
// protocol allows: every command is followed by a 20 ms pause, points come in answers of
// 256 + 3 bytes and every record header in one of 64 + 3.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "instrument/InstrumentDownload.h"
#include "instrument/InstrumentImages.h"
#include "instrument/SerialInstrumentSimulator.h"
#include "instrument/SimulatedUsbInstrument.h"

namespace {

using namespace plakon;
using namespace plakon::instrument;

constexpr int kRecords = 1000;
constexpr int kPoints = 100;
constexpr double kLineRate = 3840.0;  // bytes per second

class QuietHost final : public WindowlessDownloadHost {
  public:
    bool AskToSave() override { return true; }
    std::optional<std::filesystem::path> AskDestination(const DestinationDialog&) override {
        return std::nullopt;
    }
    void ShowMessage(const std::string&) override {}
    void AppendLog(const std::string&, bool) override {}
};

// Seconds one command takes at best: the 20 ms pause runs while the command goes out and
// the answer comes back, so the longer of the two counts.
double CommandSeconds(int answerBytes) {
    return std::max(SerialChannel::kCommandPauseMs / 1000.0, (9 + answerBytes) / kLineRate);
}

void BM_SerialDownloadAt38400(benchmark::State& state) {
    std::vector<SerialRecord> records;
    for (int i = 0; i < kRecords; ++i) {
        std::vector<int16_t> points(kPoints);
        for (int j = 0; j < kPoints; ++j) {
            points[j] = static_cast<int16_t>(100 + (i + j) % 30);
        }
        records.push_back({"R" + std::to_string(i), points});
    }
    const auto memory = BuildSerialMemory(records).value();
    const auto dir = std::filesystem::temp_directory_path();
    const auto out = dir / "plakon-bench-download.TKD";
    const int64_t pointBytes = int64_t{2} * kRecords * kPoints;
    const int64_t blocks = (pointBytes + 255) / 256;
    const double best = 2 * CommandSeconds(5) + blocks * CommandSeconds(259) +
                        kRecords * CommandSeconds(67) + SerialChannel::kCommandPauseMs / 1000.0;
    const double memoryBytes = static_cast<double>(pointBytes + 64 * kRecords);

    for (auto _ : state) {
        SerialSimulatorOptions options;
        options.bytesPerSecond = static_cast<int>(kLineRate);
        SerialInstrumentSimulator simulator(memory, options);
        std::string error;
        if (!simulator.Start(&error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        QuietHost host;
        SerialChannel serial(PortMap{});
        UsbSimulatorOptions absent;
        absent.attached = false;
        SimulatedUsbInstrument usb({}, absent);
        InstrumentDownload download(host, serial, usb);
        if (!serial.OpenDevice(simulator.DevicePath(), SerialChannel::kBaudRate)) {
            state.SkipWithError("cannot open the simulated instrument");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        DownloadOutcome outcome = download.DownloadSerial(out, DownloadSettings{});
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (outcome != DownloadOutcome::Success) {
            state.SkipWithError("download failed");
            return;
        }
        state.counters["memory_bytes_per_s"] = memoryBytes / seconds;
        state.counters["ratio_to_line_rate"] = memoryBytes / seconds / kLineRate;
        state.counters["best_seconds"] = best;
        state.counters["ratio_to_best"] = best / seconds;
    }
    std::filesystem::remove(out);
}
BENCHMARK(BM_SerialDownloadAt38400)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
