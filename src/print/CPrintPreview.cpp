#include "print/CPrintPreview.h"

#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "print/CPainterSurface.h"

namespace plakon::print {

QString PreviewTitle(const QString& caption) {
    return caption.isEmpty() ? QStringLiteral("打印预览")
                             : caption + QStringLiteral(" - (打印预览)");
}

void RunPrintPreview(QWidget* mainWindow, PrintJob& job,
                     const std::function<void(QPrintPreviewDialog&)>& onOpen) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    // Not the main window's child: it stays on screen while the main window is hidden.
    QPrintPreviewDialog preview(&printer, nullptr,
                                Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                    Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    preview.setWindowTitle(PreviewTitle(mainWindow ? mainWindow->windowTitle() : QString()));
    if (mainWindow) {
        preview.setWindowIcon(mainWindow->windowIcon());
    }
    QObject::connect(
        &preview, &QPrintPreviewDialog::paintRequested, &preview, [&job](QPrinter* device) {
            const int pages = job.CountPrintPages();
            QPainter painter;
            if (pages <= 0 || !painter.begin(device)) {
                return;
            }
            CPainterSurface surface(painter);
            int first = 1, last = pages;
            if (device->printRange() == QPrinter::PageRange && device->fromPage() > 0) {
                first = std::max(1, device->fromPage());
                last = std::min(pages, device->toPage());
            }
            for (int p = first; p <= last; ++p) {
                if (p > first) {
                    device->newPage();
                }
                job.PrintPage(surface, p);
            }
        });
    if (onOpen) {
        QTimer::singleShot(0, &preview, [&preview, &onOpen] { onOpen(preview); });
    }
    const bool wasVisible = mainWindow && mainWindow->isVisible();
    if (mainWindow) {
        mainWindow->hide();
    }
    preview.setWindowState(Qt::WindowMaximized);
    preview.exec();
    if (mainWindow && wasVisible) {
        mainWindow->show();
        mainWindow->raise();
        mainWindow->activateWindow();
    }
}

}  // namespace plakon::print
