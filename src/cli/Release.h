#pragma once
// The publisher's tools for online updates: a key pair, and a signed release folder.
#include <iosfwd>
#include <string>
#include <vector>

namespace plakon::cli {

// `release keygen SECRET.key PUBLIC.key` and `release sign --key SECRET.key DIR`.
int RunRelease(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace plakon::cli
