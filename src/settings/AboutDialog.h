#pragma once
#include <QDialog>
#include <functional>

class QLabel;
class QPlainTextEdit;

namespace plakon::settings {

// The about box: version texts, release notes, and the button that starts the updater.
class AboutDialog : public QDialog {
    Q_OBJECT
  public:
    explicit AboutDialog(QWidget* parent = nullptr);

    QLabel* Title() const { return title_; }
    QLabel* Product() const { return product_; }
    QPlainTextEdit* Notes() const { return notes_; }
    // What button 1075 does; by default it starts the updater in manual mode.
    std::function<void()> startUpdater;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QLabel* title_;
    QLabel* product_;
    QPlainTextEdit* notes_;
};

}  // namespace plakon::settings
