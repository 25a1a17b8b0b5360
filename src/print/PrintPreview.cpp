#include "print/PrintPreview.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTimer>
#include <QToolBar>
#include <QWidget>
#include <algorithm>

#include "platform/OutputCheck.h"
#include "print/PainterSurface.h"

namespace plakon::print {

QString PreviewTitle(const QString& caption) {
    return caption.isEmpty() ? QStringLiteral("打印预览")
                             : caption + QStringLiteral(" - (打印预览)");
}

void RunPrintPreview(QWidget* mainWindow, PrintJob& job,
                     const std::vector<std::filesystem::path>& keep,
                     const std::function<void(QPrintPreviewDialog&)>& onOpen) {
    std::vector<std::filesystem::path> inputs = keep;
    inputs.push_back(job.WorkingCopy());
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    // Not the main window's child: it stays on screen while the main window is hidden.
    QPrintPreviewDialog preview(&printer, nullptr,
                                Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                    Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    // The tool bar offers Print; Close sits beside it, for those who do not look for the
    // window's close box.
    if (auto* bar = preview.findChild<QToolBar*>()) {
        // The tool bar takes no keyboard focus: Ctrl+P prints from the keyboard, as in other
        // programs. (Where no printer is installed, as on a fresh Windows, Print writes a PDF.)
        const QString print = QCoreApplication::translate("QPrintPreviewDialog", "Print");
        for (QAction* action : bar->actions()) {
            if (action->text() == print) {
                action->setShortcut(QKeySequence::Print);
            }
        }
        bar->addSeparator();
        QAction* close = bar->addAction(QStringLiteral("关闭"));
        close->setObjectName(QStringLiteral("previewClose"));
        close->setToolTip(QStringLiteral("关闭打印预览"));
        QObject::connect(close, &QAction::triggered, &preview, &QDialog::reject);
    }
    preview.setWindowTitle(PreviewTitle(mainWindow ? mainWindow->windowTitle() : QString()));
    if (mainWindow) {
        preview.setWindowIcon(mainWindow->windowIcon());
    }
    QObject::connect(
        &preview, &QPrintPreviewDialog::paintRequested, &preview,
        [&job, &inputs](QPrinter* device) {
            // A file chosen in the print dialog; the preview itself paints with none. Qt's
            // PDF output empties the file as painting begins, so it is checked before.
            const QString file = device->outputFileName();
            if (!file.isEmpty()) {
                const auto allowed =
                    CheckOutput(std::filesystem::path(file.toStdU16String()), inputs);
                if (!allowed) {
                    job.ShowMessage(allowed.ErrorMessage());
                    return;
                }
            }
            const int pages = job.CountPrintPages();
            QPainter painter;
            if (pages <= 0 || !painter.begin(device)) {
                return;
            }
            PainterSurface surface(painter);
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
