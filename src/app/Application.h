#pragma once
#include <QApplication>
#include <QDialog>
#include <QLocale>
#include <QLockFile>
#include <functional>
#include <memory>
#include <string>

#include "platform/ProgramDirectory.h"

namespace plakon {

class MainWindow;

// One Plakon per data folder: every start empties the working copy, so a second program on
// the same folder would empty the data of the first, and the first's next save would copy
// that over the user's file. The lock lives beside the working copy; a lock left by a
// program that has ended (a crash, a power cut) does not count.
class InstanceLock {
  public:
    enum class State {
        Acquired,       // this program holds the folder
        HeldByAnother,  // a running Plakon holds it
        Unavailable,    // the lock cannot be used; Problem() says why
    };
    explicit InstanceLock(const std::filesystem::path& writableDir);
    State Acquire();
    // Why the lock could not be used (Unavailable), naming the lock file: a sentence to show.
    const std::string& Problem() const { return problem_; }
    static std::filesystem::path LockPath(const std::filesystem::path& writableDir) {
        return writableDir / "Plakon.lock";
    }

  private:
    // What keeps an existing lock file from being taken when no running Plakon holds it; empty
    // when a running Plakon does.
    std::string ExistingLockProblem();
    // Whether the lock file names a process that cannot be a Plakon holding it: this very
    // process, which has not taken it, or a running program of another name.
    bool LeftByAnEndedPlakon() const;

    std::filesystem::path path_;
    std::unique_ptr<QLockFile> lock_;
    std::string problem_;
};

// Shows the main window and runs the program until the window's close sequence ends it.
int RunMainWindow(QApplication& app, QDialog& window);

// Loads Qt's own Chinese translations, so that the standard dialogs (file dialog, message box
// buttons, print dialog) speak Chinese like the program, whatever the desktop's language.
// Returns the locale chosen.
QLocale InstallQtTranslations(QCoreApplication& app);

inline constexpr const char* kAlreadyRunning =
    "程序已在运行！\n同一个数据文件夹只能打开一个 Plakon，请使用已经打开的窗口。";

// Takes the data folder for this program; when another Plakon holds it, or its lock cannot be
// used (a folder or other non-file in its place, a lock that cannot be read or removed, a
// folder that takes no file), says so through tell and returns nullptr, having touched no
// file of the folder. When another Plakon holds it, handOver (if given) may first pass that
// program what this start was asked to do; when it returns true, nothing is told.
std::unique_ptr<InstanceLock> TakeDataFolder(const ProgramFiles& files,
                                             const std::function<void(const char*)>& tell,
                                             const std::function<bool()>& handOver = {});

// The application object: prepares the process and runs the main window modally; the
// program ends when the main window has closed.
class Application : public QApplication {
    Q_OBJECT
  public:
    Application(int& argc, char** argv);
    // Runs the start sequence and the main window; returns the process exit code.
    int InitInstance();

  private:
    void LoadSkin(const ProgramFiles& files);
};

}  // namespace plakon
