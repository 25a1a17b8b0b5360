#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace plakon::exports {

// `plakon-cli export FILE [--xlsx OUT.xlsx] [--csv OUT.csv] [--components LIST]
// [--params PARAMS.json] [--criterion 90|80] [--judgement points|components]
// [--tolerances standard|file]`: the components of data file FILE (LIST: 1-based numbers,
// comma-separated; all by default) as a workbook, as CSV, or both; at least one of them. The
// workbook judges as the report would: by the report's parameter file when given (its project
// name, criterion, judgement, tolerances and first sample), with the options over it; by
// default 90% of the points. 0 on success, 1 when a file cannot be used (the output is not
// written), 2 for a usage error.
int RunExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace plakon::exports
