#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace plakon::report {

// `plakon-cli report FILE --params PARAMS.json OUT.docx [--components LIST] [--template PATH]
// [--date YYYY-MM-DD]`: the report of the components of data file FILE (LIST: 1-based
// numbers, comma-separated; all by default) with the parameters of PARAMS.json, from the
// template beside the program unless --template names one, dated today unless --date says
// otherwise. 0 on success, 1 when a file cannot be used (nothing is written), 2 for a usage
// error.
int RunReport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace plakon::report
