#pragma once
#include <filesystem>
#include <functional>

#include "print/PrintLayout.h"

namespace plakon::print {

// Lays every page of the job into the PDF file `target` (A4, 600 dots per inch, no margins of
// its own: the pages keep theirs) as a whole new file, the way data files and reports are
// written: the pages go to a temporary file of a name of its own beside target's final file (a
// symbolic link is kept and the file it names replaced), which is flushed and renamed over it
// once complete; an existing file keeps its permission bits. stop, when given, is asked before
// each page and before the file is put in place, and ends the writing when it says so (a stop
// request, a page that could not be read). Returns the number of pages; 0 when there is
// none, the file could not be written or the writing was stopped, and then target is as it was
// and no temporary file remains.
int WritePdf(PrintJob& job, const std::filesystem::path& target,
             const std::function<bool()>& stop = {});

}  // namespace plakon::print
