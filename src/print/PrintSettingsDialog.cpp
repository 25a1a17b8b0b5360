#include "print/PrintSettingsDialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "settings/ChineseMessageBox.h"
#include "settings/DialogUnits.h"

namespace plakon::print {
namespace {

struct CheckSpec {
    int id;
    const char* text;
    int x, y;
};
// 1061 打印页眉, 1062 打印页脚, 1063 打印页码, 1064 打印数据, 1065 打印曲线.
constexpr CheckSpec kChecks[] = {{1061, "打印页眉", 23, 66},
                                 {1062, "打印页脚", 81, 66},
                                 {1063, "打印页码", 139, 66},
                                 {1064, "打印数据", 23, 110},
                                 {1065, "打印曲线", 81, 110}};

}  // namespace

PrintSettingsDialog::PrintSettingsDialog(PrintSettingsSession& session, QWidget* parent)
    : QDialog(parent), session_(session) {
    setWindowTitle(QStringLiteral("打印设置"));
    if (parent) {
        setWindowIcon(parent->windowIcon());
    }
    settings::DialogUnits du(*this);
    setFixedSize(du.Rect(0, 0, 217, 171).size());

    auto* headerLabel = new QLabel(QStringLiteral("页眉内容："), this);
    headerLabel->setGeometry(du.Rect(15, 15, 45, 10));
    header_ = new QLineEdit(this);
    header_->setGeometry(du.Rect(60, 13, 148, 12));
    auto* footerLabel = new QLabel(QStringLiteral("页脚内容："), this);
    footerLabel->setGeometry(du.Rect(15, 35, 45, 10));
    footer_ = new QLineEdit(this);
    footer_->setGeometry(du.Rect(60, 33, 148, 12));

    auto* range = new QGroupBox(QStringLiteral("打印范围"), this);
    range->setGeometry(du.Rect(15, 50, 192, 36));
    auto* parameters = new QGroupBox(QStringLiteral("打印参数选择"), this);
    parameters->setGeometry(du.Rect(15, 92, 192, 41));
    for (int i = 0; i < 5; ++i) {
        checks_[i] = new QCheckBox(QString::fromUtf8(kChecks[i].text), this);
        checks_[i]->setGeometry(du.Rect(kChecks[i].x, kChecks[i].y, 48, 10));
        checks_[i]->raise();
    }

    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setGeometry(du.Rect(46, 146, 55, 20));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setGeometry(du.Rect(117, 146, 55, 20));
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &PrintSettingsDialog::OnOk);
    connect(cancel, &QPushButton::clicked, this, &PrintSettingsDialog::reject);

    showMessage = [this](const QString& text) { ShowNotice(this, text, QMessageBox::NoIcon); };

    // What is stored, not what is in force: the file is what the dialog edits.
    const settings::PrintSettings stored = session_.Open();
    header_->setText(QString::fromStdString(stored.header));
    footer_->setText(QString::fromStdString(stored.footer));
    const int flags[] = {stored.printHeader, stored.printFooter, stored.printPageNumber,
                         stored.printData, stored.printCurve};
    for (int i = 0; i < 5; ++i) {
        checks_[i]->setChecked(flags[i] != 0);
    }
}

QCheckBox* PrintSettingsDialog::Check(int id) const {
    for (int i = 0; i < 5; ++i) {
        if (kChecks[i].id == id) {
            return checks_[i];
        }
    }
    return nullptr;
}

void PrintSettingsDialog::OnOk() {
    settings::PrintSettings entered;
    entered.header = header_->text().toStdString();
    entered.footer = footer_->text().toStdString();
    entered.printHeader = checks_[0]->isChecked() ? 1 : 0;
    entered.printFooter = checks_[1]->isChecked() ? 1 : 0;
    entered.printPageNumber = checks_[2]->isChecked() ? 1 : 0;
    entered.printData = checks_[3]->isChecked() ? 1 : 0;
    entered.printCurve = checks_[4]->isChecked() ? 1 : 0;
    const auto outcome = session_.Ok(entered);
    if (outcome != PrintSettingsSession::EntryCheck::Accepted) {
        showMessage(QString::fromUtf8(PrintSettingsSession::Message(outcome)));
        return;
    }
    accept();
}

}  // namespace plakon::print
