#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace plakon::cli {

// `history FILE [--csv OUT.csv]`: the change history of a data file listed and checked against
// the file; with --csv the amendment log written as a table.
int RunHistory(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace plakon::cli
