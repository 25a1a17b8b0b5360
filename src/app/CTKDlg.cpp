#include "app/CTKDlg.h"

#include <QCloseEvent>

namespace plakon {

CTKDlg::CTKDlg(ProgramFiles files, QWidget* parent) : QDialog(parent), files_(std::move(files)) {
    config_ = settings::LoadConfiguration(files_.PileIni());
    setWindowTitle(QStringLiteral("vadazaduzirira"));
    setWindowState(Qt::WindowMaximized);
}

void CTKDlg::closeEvent(QCloseEvent* event) {
    settings::KeepConfigurationAtClose(files_.PileIni());
    event->accept();
    QDialog::closeEvent(event);
}

}  // namespace plakon
