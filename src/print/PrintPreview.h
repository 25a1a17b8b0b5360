#pragma once
#include <QString>
#include <filesystem>
#include <functional>
#include <vector>

#include "print/PrintLayout.h"

class QWidget;
class QPrintPreviewDialog;

namespace plakon::print {

// The preview's title for a main window captioned so.
QString PreviewTitle(const QString& caption);

// Shows the job's pages in a maximised preview (page navigation, zoom, Print, Close) while
// the main window is hidden; the main window comes back however the preview ends. Print opens
// the platform's print dialog and prints every page. Printing to a file is refused, with a
// message through the job, when the file chosen is the job's working copy or one of keep (the
// open data file), under whatever name, or an existing file that is not a regular file
// (CheckOutput): nothing is written then. onOpen, if given, sees the dialog once it is shown
// (tests close it from there).
void RunPrintPreview(QWidget* mainWindow, PrintJob& job,
                     const std::vector<std::filesystem::path>& keep = {},
                     const std::function<void(QPrintPreviewDialog&)>& onOpen = {});

}  // namespace plakon::print
