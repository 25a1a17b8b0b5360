#pragma once
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/ExitStatus.h"

// plakon-cli: the program's data files without a window, for scripts and checks.
namespace plakon::cli {

// Runs one command line (without the program name); writes results to out and messages
// to err; returns the exit status.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// A command that lives outside this library because it needs a toolkit (`print` needs Qt
// Gui); the program registers it, so the rest of plakon-cli stays toolkit-free.
using ExternalCommand = int (*)(const std::vector<std::string>& args, std::ostream& out,
                                std::ostream& err);
void SetPrintCommand(ExternalCommand command);

// `info FILE`: one JSON object describing the file and the statistics of its components.
int Info(const std::string& file, std::ostream& out, std::ostream& err);
// `convert IN OUT`: OUT as a current-format file, as opening IN rebuilds the working copy.
int Convert(const std::string& in, const std::string& outFile, std::ostream& err);

}  // namespace plakon::cli
