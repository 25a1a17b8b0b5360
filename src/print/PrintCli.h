#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace plakon::print {

// `plakon-cli print FILE --pdf OUT [--components LIST] [--settings PILE_INI]`: the pages of
// FILE's components (LIST: 1-based numbers in list order, as if those rows were ticked; all
// when absent) laid out into the PDF file OUT, with the print settings of PILE_INI or the
// defaults. Needs no display. Returns 0, 1 when a file cannot be read or written (OUT is then
// not written), 2 for a usage error.
int RunPrintCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace plakon::print
