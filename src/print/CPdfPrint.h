#pragma once
#include <QString>

#include "print/PrintLayout.h"

namespace plakon::print {

// Lays every page of the job into a PDF file (A4, 600 dots per inch, no margins of its own:
// the pages keep theirs). Returns the number of pages written; 0 writes no file.
int WritePdf(PrintJob& job, const QString& path);

}  // namespace plakon::print
