#pragma once
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/Result.h"
#include "report/ReportParams.h"

namespace plakon::report {

// A parameter file: a JSON object of texts by placeholder name ("project_name", dates as
// "YYYY-MM-DD"), and how to judge: "criterion" ("90", "80"), "judgement" ("points",
// "components"), "tolerances" ("standard", "file"; judging by component) and, for the second
// sample of the 80% rule, "first_sample_total" and "first_sample_passed" (whole numbers, of
// what the judgement counts). What is not given stays empty. An error names what is wrong.
Result<ReportEntries> ReadParams(const std::string& path);

// `plakon-cli report FILE --params PARAMS.json OUT.docx [--components LIST] [--template PATH]
// [--date YYYY-MM-DD]`: the report of the components of data file FILE (LIST: 1-based
// numbers, comma-separated; all by default) with the parameters of PARAMS.json, from the
// template beside the program unless --template names one, dated today unless --date says
// otherwise. 0 on success, 1 when a file cannot be used (nothing is written), 2 for a usage
// error.
int RunReport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace plakon::report
