#include "settings/AboutDialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>

#include "platform/Program.h"
#include "platform/ProgramDirectory.h"
#include "settings/DialogUnits.h"
#include "update/Launcher.h"

namespace plakon::settings {
namespace {

constexpr const char* kNotes =
    "V3.01(2013-10-16):\r\n  1.修复RX270文件编辑数据报错BUG；\r\n\r\n"
    "V2.10(2013-12-19):\r\n  2.增加构件要求中设计值、允许正负偏差等批量修改功能；\r\n\r\n";

// Keys the box lets through: C (Ctrl+C copies from the notes), anything with Ctrl held, and
// the keys that work every dialog: Escape and Enter close it, Tab and Space reach and press
// its buttons. Other typing is swallowed.
bool KeyPassesThrough(const QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_C:
        case Qt::Key_Control:
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Space:
            return true;
        default:
            return (e->modifiers() & Qt::ControlModifier) != 0;
    }
}

}  // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("关于 TK"));
    DialogUnits du(*this);
    setFixedSize(du.Rect(0, 0, 230, 150).size());

    product_ = new QLabel(QString::asprintf("TM-60%s%s版", kProgramName, kProgramVersion), this);
    product_->setGeometry(du.Rect(10, 8, 210, 10));
    title_ = new QLabel(QString::asprintf("KV回弹仪数据分析软件 %s 版", kProgramVersion), this);
    title_->setObjectName(QStringLiteral("1162"));
    title_->setGeometry(du.Rect(10, 22, 210, 10));
    notes_ = new QPlainTextEdit(this);
    notes_->setObjectName(QStringLiteral("1161"));
    notes_->setReadOnly(true);
    notes_->setPlainText(
        QString::fromUtf8(kNotes).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    notes_->setGeometry(du.Rect(10, 36, 210, 86));
    notes_->viewport()->installEventFilter(this);
    notes_->setContextMenuPolicy(Qt::NoContextMenu);

    auto* update = new QPushButton(QStringLiteral("在线更新"), this);
    update->setObjectName(QStringLiteral("1075"));
    update->setGeometry(du.Rect(10, 128, 50, 14));
    update->setAutoDefault(false);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("1043"));
    close->setGeometry(du.Rect(116, 128, 50, 14));
    close->setAutoDefault(false);
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setGeometry(du.Rect(170, 128, 50, 14));
    ok->setAutoDefault(false);
    ok->setDefault(true);

    startUpdater = [] { update::StartUpdater(ProgramDirectory(), update::UpdateMode::Manual); };
    connect(update, &QPushButton::clicked, this, [this] { startUpdater(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    qApp->installEventFilter(this);
}

bool AboutDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && isActiveWindow() && watched->isWidgetType() &&
        (watched == this || isAncestorOf(static_cast<QWidget*>(watched)))) {
        if (!KeyPassesThrough(static_cast<QKeyEvent*>(event))) {
            return true;
        }
    }
    if (watched == notes_->viewport() && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void AboutDialog::keyPressEvent(QKeyEvent* event) {
    if (!KeyPassesThrough(event)) {
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace plakon::settings
