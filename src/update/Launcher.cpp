#include "update/Launcher.h"

#include "platform/Process.h"
#include "platform/Utf8.h"

namespace plakon::update {

std::string BuildUpdateArgument(const std::string& programModule, int pid,
                                const std::string& version, UpdateMode mode) {
    return programModule + kExecutableSuffix + "[" + std::to_string(pid) + "]|" + kProductCode +
           "|" + version + "|" + (mode == UpdateMode::Automatic ? "1" : "0");
}

bool StartUpdater(const std::filesystem::path& programDir, UpdateMode mode) {
    // The module name is the running file's name without the executable suffix, so a renamed
    // copy of the program is looked for and restarted under its own name. Where executables
    // carry no suffix the whole name counts ("plakon-2.10" is not cut at its dot).
    std::string module = PathToUtf8(CurrentExecutablePath().filename());
    const std::string suffix = kExecutableSuffix;
    if (!suffix.empty() && module.size() > suffix.size() && module.ends_with(suffix)) {
        module.resize(module.size() - suffix.size());
    }
    const std::string argument =
        BuildUpdateArgument(module, CurrentProcessId(), kProgramVersion, mode);
    return StartProgram(programDir / (std::string(kUpdaterModule) + kExecutableSuffix), {argument});
}

}  // namespace plakon::update
