#include "update/UpdateDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>

#include "update/Texts.h"

namespace plakon::update {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Dialog units to pixels with the dialog font's base units, as the layouts were drawn in them.
struct DialogUnits {
    explicit DialogUnits(const QFont& font) {
        QFontMetrics fm(font);
        const int width =
            fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        baseX = (width / 26 + 1) / 2;
        baseY = fm.height();
    }
    QRect Rect(int x, int y, int w, int h) const {
        return QRect(x * baseX / 4, y * baseY / 8, w * baseX / 4, h * baseY / 8);
    }
    int baseX;
    int baseY;
};

}  // namespace

void QtPrompter::ShowMessage(const std::string& text, const std::string& caption,
                             MessageIcon icon) {
    QMessageBox box(
        icon == MessageIcon::Exclamation ? QMessageBox::Warning : QMessageBox::Information,
        Q(caption), Q(text), QMessageBox::Ok, parent);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.button(QMessageBox::Ok)->setText("确定");
    box.exec();
}

bool QtPrompter::AskYesNo(const std::string& text, const std::string& caption) {
    QMessageBox box(QMessageBox::Question, Q(caption), Q(text), QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.button(QMessageBox::Yes)->setText("是(&Y)");
    box.button(QMessageBox::No)->setText("否(&N)");
    return box.exec() == QMessageBox::Yes;
}

// Carries the worker's calls over to the window's thread.
class UpdateDialog::WorkerUi : public UpdateUi {
  public:
    explicit WorkerUi(UpdateDialog& dlg) : dlg_(dlg) {}
    void ShowMessage(const std::string& text, const std::string& caption,
                     MessageIcon icon) override {
        QMetaObject::invokeMethod(
            &dlg_, [&] { dlg_.prompts_.ShowMessage(text, caption, icon); },
            Qt::BlockingQueuedConnection);
    }
    bool AskYesNo(const std::string& text, const std::string& caption) override {
        bool answer = false;
        QMetaObject::invokeMethod(
            &dlg_, [&] { answer = dlg_.prompts_.AskYesNo(text, caption); },
            Qt::BlockingQueuedConnection);
        return answer;
    }
    void SetStatus(const std::string& text) override {
        QMetaObject::invokeMethod(
            &dlg_, [this, t = Q(text)] { dlg_.status_->setText(t); }, Qt::QueuedConnection);
    }
    void SetProgress(int position) override {
        QMetaObject::invokeMethod(
            &dlg_, [this, position] { dlg_.progress_->setValue(position); }, Qt::QueuedConnection);
    }

  private:
    UpdateDialog& dlg_;
};

UpdateDialog::UpdateDialog(Updater& updater, UpdateUi& prompts, QWidget* parent)
    : QDialog(parent), updater_(updater), prompts_(prompts) {
    setWindowTitle(text::kDialogCaption);
    setWindowIcon(QApplication::windowIcon());
    // No close button, and above every other window while the program's files are replaced.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowStaysOnTopHint);
    QFont font;
    font.setFamilies({"宋体", "SimSun", "Noto Sans CJK SC", "Noto Serif CJK SC"});
    font.setPointSize(9);
    setFont(font);
    const DialogUnits du(font);

    progress_ = new QProgressBar(this);
    progress_->setObjectName("progress1000");
    progress_->setRange(0, kProgressMax);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    progress_->setGeometry(du.Rect(21, 16, 150, 14));

    status_ = new QLabel(text::kPreparing, this);
    status_->setObjectName("status1001");
    status_->setGeometry(du.Rect(26, 42, 161, 8 + 2));
    setFixedSize(du.Rect(0, 0, 203, 68).size());

    workerUi_ = std::make_unique<WorkerUi>(*this);
}

UpdateDialog::~UpdateDialog() {
    if (worker_.joinable()) {
        worker_.join();
    }
}

void UpdateDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!started_) {
        started_ = true;
        StartWorker();
    }
}

void UpdateDialog::StartWorker() {
    worker_ = std::thread([this] {
        const bool ok = updater_.Install(*workerUi_);
        QMetaObject::invokeMethod(
            this, [this, ok] { Finish(ok); }, Qt::QueuedConnection);
    });
}

void UpdateDialog::Finish(bool succeeded) {
    if (worker_.joinable()) {
        worker_.join();
    }
    finished_ = true;
    succeeded_ = succeeded;
    accept();
}

void UpdateDialog::reject() {
    // Escape and the window manager's close request end nothing while files are replaced.
    if (finished_) {
        QDialog::reject();
    }
}

void UpdateDialog::closeEvent(QCloseEvent* event) {
    if (finished_) {
        QDialog::closeEvent(event);
    } else {
        event->ignore();
    }
}

void UpdateDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();  // swallowed: neither closes the window
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

}  // namespace plakon::update
