#pragma once
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

// A data file opened from the file manager (a double click, "open" through the association)
// while a Plakon already runs on the same data folder goes to the running program, which opens
// it as 打开文件 would, instead of the second program ending with "程序已在运行！" and the file
// left unopened. The two meet in the folder whose lock they share: the second program writes a
// request there, the running one takes it (renames it away) and opens the file, and the second
// ends once its request has been taken.
namespace plakon {

// How long a second program waits for the running one to take its file.
inline constexpr std::chrono::milliseconds kHandOverWait{5000};

// Asks the program that runs on `folder` to open `file` (made absolute here) and waits up to
// `wait` for it to take the request. True when it did; otherwise the request is withdrawn
// (a program busy with a dialog or a download, or one that takes no requests) and false.
bool HandOverFile(const std::filesystem::path& folder, const QString& file,
                  std::chrono::milliseconds wait = kHandOverWait);

// The running program's side: takes the requests written into `folder`, one at a time and
// only when `ready` says the program can open a file now (no dialog open, no download
// running), and passes each file (UTF-8) to `open`. A request that arrives while the program
// is busy waits, so that it is taken as soon as the program is free again (or withdrawn by its
// sender).
class HandedOverFiles : public QObject {
    Q_OBJECT
  public:
    HandedOverFiles(const std::filesystem::path& folder, std::function<bool()> ready,
                    std::function<void(const std::string&)> open, QObject* parent = nullptr);

  private:
    void TakeRequests();

    QString folder_;
    std::function<bool()> ready_;
    std::function<void(const std::string&)> open_;
    QFileSystemWatcher watcher_;
    QTimer retry_;
    bool opening_ = false;
};

}  // namespace plakon
