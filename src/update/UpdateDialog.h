#pragma once
// The updater's progress window: a progress bar and a status line while the worker installs.
// The user cannot close it; it closes itself when the worker is done.
#include <QDialog>
#include <atomic>
#include <memory>
#include <thread>

#include "update/Updater.h"

class QLabel;
class QProgressBar;

namespace plakon::update {

// Message boxes and questions as Qt windows (captions and icons as given).
class QtPrompter : public UpdateUi {
  public:
    void ShowMessage(const std::string& text, const std::string& caption,
                     MessageIcon icon) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    void SetStatus(const std::string&) override {}
    void SetProgress(int) override {}
    QWidget* parent = nullptr;
};

class UpdateDialog : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kIdProgress = 1000;
    static constexpr int kIdStatus = 1001;

    // `prompts` shows the worker's messages and questions; it is called on the window's thread.
    UpdateDialog(Updater& updater, UpdateUi& prompts, QWidget* parent = nullptr);
    ~UpdateDialog() override;

    QProgressBar* Progress() const { return progress_; }
    QLabel* Status() const { return status_; }
    bool Succeeded() const { return succeeded_; }

    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    class WorkerUi;
    void StartWorker();
    void Finish(bool succeeded);

    Updater& updater_;
    UpdateUi& prompts_;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    std::unique_ptr<WorkerUi> workerUi_;
    std::thread worker_;
    bool started_ = false;
    bool finished_ = false;
    bool succeeded_ = false;
};

}  // namespace plakon::update
