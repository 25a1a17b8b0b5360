#pragma once
#include <iosfwd>
#include <string>
#include <vector>

// The instrument commands of plakon-cli. Each takes the arguments after its command words,
// writes results to out and messages to err, and returns the exit status: 0 done, 1 failed,
// 2 a usage error.
namespace plakon::instrument {

// `simulate serial FILE [--com N] [--ports-dir DIR] [--baud B] [--drop-after K]
//  [--short-after K] [--delay MS] [--empty] [--for SECONDS]`
// Serves the components of the data file FILE as the records of a simulated serial
// instrument on a pseudo-terminal, linked into the ports folder as a COM number the scan
// tries, until SIGINT or SIGTERM (or SECONDS have passed). The link is removed at the end.
int RunSimulateSerial(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// `download [--port PATH | --usb | --usb-sim FILE] [--working-copy PATH] OUT`
// Reads the instrument's records into the data file OUT as the read-records command does,
// without a window. Without a source option the instrument is looked for as the program
// does (USB first, then COM2 to COM19 through the port map); --port talks to one serial
// device, --usb to the USB instrument only, --usb-sim to a simulated USB instrument holding
// the components of FILE. --working-copy also replaces that file after a complete download.
int RunDownload(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace plakon::instrument
