#pragma once
// Real stand-in programs for the process tests: copied under a chosen name into a folder, with
// their notes (standin.log beside them) read back.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace plakon::test {

inline std::filesystem::path InstallStandIn(const std::filesystem::path& dir,
                                            const std::string& name) {
    const auto target = dir / name;
    std::filesystem::copy_file(STANDIN_PATH, target,
                               std::filesystem::copy_options::overwrite_existing);
    return target;
}

inline std::vector<std::string> StandInLog(const std::filesystem::path& dir) {
    std::ifstream in(dir / "standin.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Polls until `done` holds or `limit` passes; the result of the last poll.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return done();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Id from the first "started <pid>" note after `skip` such notes, or -1.
inline int StartedPid(const std::filesystem::path& dir, size_t skip = 0) {
    size_t seen = 0;
    for (const auto& line : StandInLog(dir)) {
        if (line.rfind("started ", 0) == 0 && seen++ == skip) {
            return std::stoi(line.substr(8));
        }
    }
    return -1;
}

}  // namespace plakon::test
