#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace plakon::exports {

// `plakon-cli export FILE [--xlsx OUT.xlsx] [--csv OUT.csv] [--components LIST]
// [--criterion 90|80]`: the components of data file FILE (LIST: 1-based numbers,
// comma-separated; all by default) as a workbook, as CSV, or both; at least one of them. The
// workbook's verdicts ask for 90% of the points to pass, or 80% with --criterion 80. 0 on success,
// 1 when a file cannot be used (the output is not written), 2 for a usage error.
int RunExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace plakon::exports
