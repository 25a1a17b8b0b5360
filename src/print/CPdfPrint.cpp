#include "print/CPdfPrint.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "print/CPainterSurface.h"

namespace plakon::print {

int WritePdf(PrintJob& job, const QString& path) {
    const int pages = job.CountPrintPages();
    if (pages <= 0) {
        return 0;
    }
    QPdfWriter writer(path);
    writer.setResolution(600);
    writer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    writer.setCreator(QStringLiteral("Plakon"));
    QPainter painter;
    if (!painter.begin(&writer)) {
        return 0;
    }
    CPainterSurface surface(painter);
    for (int p = 1; p <= pages; ++p) {
        if (p > 1) {
            writer.newPage();
        }
        job.PrintPage(surface, p);
    }
    painter.end();
    return pages;
}

}  // namespace plakon::print
