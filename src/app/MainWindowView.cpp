// The main window as the presenter's view: the log pane, the list, the fields, the commands,
// the message boxes and the dialogs.
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTextCursor>
#include <QUrl>
#include <algorithm>

#include "app/MainWindow.h"
#include "grid/CellGrid.h"
#include "print/ChartView.h"
#include "report/ReportParamsDialog.h"
#include "settings/AboutDialog.h"
#include "settings/ChineseMessageBox.h"
#include "settings/SystemSettingsDialog.h"

namespace plakon {
namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string S(const QString& s) {
    return s.toStdString();
}

// The log keeps the program's "\r\n" line ends; the pane shows plain new lines.
QString ForPane(const std::string& text) {
    return Q(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

}  // namespace
void MainWindow::SetLogText(const std::string& text) {
    // The pane's lines end in a line break; the last one is not shown as an empty line.
    QString shown = ForPane(text);
    if (shown.endsWith(QLatin1Char('\n'))) {
        shown.chop(1);
    }
    log_->setPlainText(shown);
    // The newest line at the bottom, the earlier ones above it, never scrolled past the end.
    log_->moveCursor(QTextCursor::End);
    log_->ensureCursorVisible();
}

namespace {

QTableWidgetItem* NewListItem(int column) {
    auto* item = new QTableWidgetItem();
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable |
                   (column == 0 ? Qt::ItemIsUserCheckable : Qt::NoItemFlags));
    if (column == 0) {
        item->setCheckState(Qt::Unchecked);
    }
    return item;
}

void SetRowTexts(QTableWidget* list, int row, const app::ListRow& texts) {
    const std::string* columns[] = {&texts.number, &texts.name, &texts.points, &texts.passRate};
    for (int c = 0; c < 4; ++c) {
        QTableWidgetItem* item = list->item(row, c);
        if (!item) {
            item = NewListItem(c);
            list->setItem(row, c, item);
        }
        const QString text = Q(*columns[c]);
        if (item->text() != text) {
            item->setText(text);
        }
    }
}

}  // namespace

void MainWindow::SetListRows(const std::vector<app::ListRow>& rows,
                             const std::vector<bool>& ticks) {
    // Rows that stay keep their items, so the current row and the scroll position stay too.
    updatingList_ = true;
    list_->setUpdatesEnabled(false);
    list_->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        SetRowTexts(list_, r, rows[size_t(r)]);
        const Qt::CheckState tick =
            size_t(r) < ticks.size() && ticks[size_t(r)] ? Qt::Checked : Qt::Unchecked;
        if (list_->item(r, 0)->checkState() != tick) {
            list_->item(r, 0)->setCheckState(tick);
        }
    }
    list_->setUpdatesEnabled(true);
    updatingList_ = false;
}

void MainWindow::SetListRow(int row, const app::ListRow& texts) {
    if (row < 0 || row >= list_->rowCount()) {
        return;
    }
    updatingList_ = true;
    SetRowTexts(list_, row, texts);
    updatingList_ = false;
}

void MainWindow::SelectListRow(int row) {
    updatingList_ = true;
    if (row < 0 || row >= list_->rowCount()) {
        list_->clearSelection();
        list_->setCurrentItem(nullptr);
    } else {
        list_->setCurrentCell(row, list_->currentColumn() < 0 ? 0 : list_->currentColumn());
        list_->selectRow(row);
        list_->scrollToItem(list_->item(row, 0));
    }
    updatingList_ = false;
}

void MainWindow::FocusList() {
    list_->setFocus(Qt::OtherFocusReason);
}

void MainWindow::FocusPointGrid() {
    grid_->setFocus(Qt::OtherFocusReason);
}

grid::CellGridModel& MainWindow::PointGrid() {
    return grid_->Model();
}

std::string MainWindow::FieldText(app::Field field) const {
    auto it = fields_.find(app::ids::kName + static_cast<int>(field));
    return it == fields_.end() ? std::string() : S(it->second->text());
}

void MainWindow::SetFieldText(app::Field field, const std::string& text) {
    auto it = fields_.find(app::ids::kName + static_cast<int>(field));
    if (it != fields_.end() && it->second->text() != Q(text)) {
        it->second->setText(Q(text));
    }
}

void MainWindow::EnableCommand(app::Command command, bool on) {
    if (QWidget* w = Control(app::ids::kOpen + static_cast<int>(command))) {
        w->setEnabled(on);
    }
}

void MainWindow::ShowDownloadRunning(bool running) {
    auto* button = static_cast<QPushButton*>(Control(app::ids::kReadInstrument));
    button->setText(running ? QStringLiteral("取消读取 ") : QStringLiteral("读取仪表记录 "));
    if (running) {
        button->setEnabled(true);
    } else {
        ShowDownloadProgress(-1);
    }
    // The download's data replaces the open data at its end: nothing is edited meanwhile. The
    // list stays, to look through the components and to keep the focus when a field goes.
    for (int id = app::ids::kName; id <= app::ids::kNegative; ++id) {
        fields_[id]->setEnabled(!running);
    }
    grid_->setEnabled(!running);
}

void MainWindow::ShowDownloadProgress(int percent) {
    progress_->setVisible(percent >= 0);
    progress_->setValue(std::max(percent, 0));
}

bool MainWindow::IsCommandEnabled(app::Command command) const {
    QWidget* w = Control(app::ids::kOpen + static_cast<int>(command));
    return w && w->isEnabled();
}

void MainWindow::SetCaption(const std::string& caption) {
    setWindowTitle(Q(caption));
}

void MainWindow::RedrawChart() {
    chart_->update();
}

app::Answer MainWindow::ShowMessage(const app::MessageBoxSpec& box) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (box.icon) {
        case app::Icon::None:
            icon = QMessageBox::NoIcon;
            break;
        case app::Icon::Information:
            icon = QMessageBox::Information;
            break;
        case app::Icon::Question:
            icon = QMessageBox::Question;
            break;
        case app::Icon::Warning:
            icon = QMessageBox::Warning;
            break;
    }
    std::vector<BoxButton> buttons;
    switch (box.buttons) {
        case app::Buttons::Ok:
            buttons = {BoxButton::Ok};
            break;
        case app::Buttons::YesNo:
            buttons = {BoxButton::Yes, BoxButton::No};
            break;
        case app::Buttons::YesNoCancel:
            buttons = {BoxButton::Yes, BoxButton::No, BoxButton::Cancel};
            break;
    }
    const size_t defaultButton = box.defaultButton < 0 ? 0 : size_t(box.defaultButton);
    switch (ShowMessageBox(this, icon, Q(box.title), ForPane(box.text), buttons, defaultButton)) {
        case BoxButton::Yes:
            return app::Answer::Yes;
        case BoxButton::No:
            return app::Answer::No;
        case BoxButton::Cancel:
            return app::Answer::Cancel;
        case BoxButton::Ok:
            break;
    }
    return app::Answer::Ok;
}

std::optional<std::string> MainWindow::AskFileName(const app::FileDialogSpec& spec) {
    // Filters come as "description|pattern|description|pattern||".
    QStringList parts = Q(spec.filter).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // Names on Linux are case-sensitive: "*.TKD" also finds "a.tkd". Windows' own dialog
        // ignores case, and would show the pattern twice.
        QStringList withLower;
        for (const QString& p : patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            withLower << p;
#ifndef Q_OS_WIN
            if (p.toLower() != p)
                withLower << p.toLower();
#endif
        }
        filters << description.section(QLatin1Char('('), 0, 0) + QLatin1Char('(') +
                       withLower.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    if (filters.isEmpty() && !parts.isEmpty()) {
        filters << parts[0];
    }
    QFileDialog dialog(this);
    // The captions of the system's own dialogs: Windows' native dialog shows none of its own
    // when the program gives it an empty one.
    dialog.setWindowTitle(spec.save ? QStringLiteral("另存为") : QStringLiteral("打开"));
    dialog.setAcceptMode(spec.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(spec.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setNameFilters(filters);
    if (!spec.defaultExtension.empty()) {
        dialog.setDefaultSuffix(Q(spec.defaultExtension));
    }
    // The folder last used, kept per user with the desktop's settings (never in Pile.ini,
    // whose layout other programs share).
    QSettings settings;
    const QString lastFolder = settings.value(QStringLiteral("files/lastFolder")).toString();
    if (!lastFolder.isEmpty() && QFileInfo(lastFolder).isDir()) {
        dialog.setDirectory(lastFolder);
    }
    if (!spec.initialName.empty()) {
        dialog.selectFile(Q(spec.initialName));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    const QString chosen = dialog.selectedFiles().first();
    settings.setValue(QStringLiteral("files/lastFolder"), QFileInfo(chosen).absolutePath());
    // The name as the system writes it (backslashes on Windows), in the caption and messages.
    return S(QDir::toNativeSeparators(chosen));
}

settings::SettingsOutcome MainWindow::RunSystemSettings(settings::SystemSettingsSession& session) {
    settings::SystemSettingsDialog dialog(session, this);
    dialog.exec();
    return dialog.Outcome();
}

void MainWindow::RunAbout() {
    settings::AboutDialog dialog(this);
    dialog.exec();
}

std::optional<report::ReportEntries> MainWindow::RunReportParameters(
    const std::optional<report::ReportEntries>& last) {
    report::ReportParamsDialog dialog(this);
    if (last) {
        dialog.SetEntries(*last);
    }
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.Entries();
}

bool MainWindow::OpenWithDefaultApplication(const std::string& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

}  // namespace plakon
