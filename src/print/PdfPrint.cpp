#include "print/PdfPrint.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

#include "platform/BinaryFile.h"
#include "print/PainterSurface.h"

namespace plakon::print {
namespace {

// The pages into the file at path; false when it could not be written or was stopped.
bool Render(PrintJob& job, int pages, const std::filesystem::path& path,
            const std::function<bool()>& stop) {
    QPdfWriter writer(QString::fromStdU16String(path.u16string()));
    writer.setResolution(600);
    writer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    writer.setCreator(QStringLiteral("Plakon"));
    QPainter painter;
    if (!painter.begin(&writer)) {
        return false;
    }
    PainterSurface surface(painter);
    for (int p = 1; p <= pages; ++p) {
        if (stop && stop()) {
            painter.end();
            return false;
        }
        if (p > 1) {
            writer.newPage();
        }
        job.PrintPage(surface, p);
    }
    const bool ended = painter.end();
    return ended && !(stop && stop());
}

}  // namespace

int WritePdf(PrintJob& job, const std::filesystem::path& target,
             const std::function<bool()>& stop) {
    const int pages = job.CountPrintPages();
    if (pages <= 0) {
        return 0;
    }
    const std::filesystem::path file = FinalTarget(target);
    std::filesystem::path partial;
    {
        auto temp = CreateTempBeside(file, ".part-");
        if (!temp) {
            return 0;
        }
        partial = temp->path;
    }
    bool complete = Render(job, pages, partial, stop);
    if (complete) {
        const unsigned mode = PermissionBits(file).value_or(0666u & ~FileCreationMask());
        auto written = BinaryFile::Open(partial, BinaryFile::Mode::ReadWrite);
        complete = written && written->SetPermissions(mode) && written->Sync() &&
                   written->Close() && MoveReplacing(partial, file);
    }
    if (!complete) {
        RemoveFile(partial);
        return 0;
    }
    return pages;
}

}  // namespace plakon::print
