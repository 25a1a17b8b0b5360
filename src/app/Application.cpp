#include "app/Application.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <clocale>
#include <limits>

#include "app/FileHandOver.h"
#include "app/MainWindow.h"
#include "platform/BinaryFile.h"
#include "platform/Process.h"
#include "platform/Program.h"
#include "platform/ProgramDirectory.h"
#include "platform/StopRequests.h"
#include "settings/ChineseMessageBox.h"
#include "platform/Utf8.h"

namespace plakon {

InstanceLock::InstanceLock(const std::filesystem::path& writableDir)
    : path_(LockPath(writableDir)),
      lock_(std::make_unique<QLockFile>(QString::fromStdString(PathToUtf8(path_)))) {
    // Only a lock whose program is gone is stale, however old it is: a Plakon may stay open
    // for days.
    lock_->setStaleLockTime(0);
}

namespace {

std::string CannotUse(const std::filesystem::path& lock, const std::string& why) {
    return "无法使用锁文件 " + PathToUtf8(lock) + "：" + why;
}

constexpr const char* kDeleteIt = "请删除它后再启动。";

// Whether a lock file's host names this computer, as Qt writes it into its lock files: that is
// not always QSysInfo::machineHostName() (on Windows it is the computer name, in capitals), so
// the name is read from a lock made for the purpose.
bool IsThisComputer(const QString& host) {
    static const QString own = [] {
        QTemporaryDir dir;
        QLockFile probe(dir.filePath(QStringLiteral("probe.lock")));
        qint64 pid = 0;
        QString name;
        QString app;
        if (!dir.isValid() || !probe.tryLock(0) || !probe.getLockInfo(&pid, &name, &app)) {
            return QSysInfo::machineHostName();
        }
        return name;
    }();
    return host.isEmpty() || host.compare(own, Qt::CaseInsensitive) == 0;
}

}  // namespace

InstanceLock::State InstanceLock::Acquire() {
    problem_.clear();
    // Anything but a file in the lock's place is named before the lock is tried: reading a
    // pipe there would stall the start for good.
    std::error_code ec;
    const auto type = std::filesystem::symlink_status(path_, ec).type();
    if (type != std::filesystem::file_type::not_found &&
        type != std::filesystem::file_type::regular) {
        problem_ = ExistingLockProblem();
        return State::Unavailable;
    }
    // A lock that disappears between the attempt and the look at it was being given up by
    // another program: the attempt is made again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (lock_->tryLock(0)) {
            return State::Acquired;
        }
        if (lock_->error() != QLockFile::LockFailedError) {
            // The lock file cannot be made: the system's reason, found by making another file.
            std::string why = "无法在它的文件夹中建立文件";
            if (auto probe = CreateTempBeside(path_, ".probe-")) {
                probe->file.Close();
                RemoveFile(probe->path);
            } else {
                why = probe.ErrorMessage();
            }
            problem_ = CannotUse(path_, "无法建立它（" + why + "）。");
            return State::Unavailable;
        }
        if (LeftByAnEndedPlakon()) {
            lock_->removeStaleLockFile();
            continue;
        }
        if (std::filesystem::symlink_status(path_, ec).type() !=
            std::filesystem::file_type::not_found) {
            problem_ = ExistingLockProblem();
            return problem_.empty() ? State::HeldByAnother : State::Unavailable;
        }
    }
    return State::HeldByAnother;
}

bool InstanceLock::LeftByAnEndedPlakon() const {
    qint64 pid = 0;
    QString host;
    QString app;
    if (!lock_->getLockInfo(&pid, &host, &app) ||
        !IsThisComputer(host)) {
        return false;
    }
    // Process ids are reused (a fresh wine prefix hands out the same ones in the same order),
    // so the id of a program that ended without removing its lock may now be this program's,
    // which holds no lock yet, or that of a running program of another name.
    if (pid == QCoreApplication::applicationPid()) {
        return true;
    }
    if (pid <= 0 || pid > std::numeric_limits<int>::max()) {
        return false;
    }
    const std::string running = ProcessExecutableName(static_cast<int>(pid));
    const std::string own = PathToUtf8(CurrentExecutablePath().filename());
    // A name that cannot be read proves nothing; names compare without case, as Windows does.
    return !running.empty() && !own.empty() &&
           QString::fromStdString(running).compare(QString::fromStdString(own),
                                                   Qt::CaseInsensitive) != 0;
}

std::string InstanceLock::ExistingLockProblem() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path_, ec);
    if (fs::is_directory(status)) {
        return CannotUse(path_, std::string("它是一个文件夹。") + kDeleteIt);
    }
    if (!fs::is_regular_file(status)) {
        return CannotUse(path_, std::string("它不是一个普通文件。") + kDeleteIt);
    }
    qint64 pid = 0;
    QString host;
    QString app;
    // A Plakon that is starting has made the file but may not have written it yet.
    bool told = lock_->getLockInfo(&pid, &host, &app);
    for (int wait = 0; !told && wait < 10; ++wait) {
        QThread::msleep(50);
        told = lock_->getLockInfo(&pid, &host, &app);
    }
    if (!told) {
        auto readable = BinaryFile::Open(path_, BinaryFile::Mode::Read);
        if (!readable) {
            return CannotUse(path_, "无法读取它（" + readable.ErrorMessage() + "）。" + kDeleteIt);
        }
        return CannotUse(path_, std::string("它不是 Plakon 的锁文件。") + kDeleteIt);
    }
    const bool here = IsThisComputer(host);
    if (here && (pid <= 0 || pid > std::numeric_limits<int>::max() ||
                 !IsProcessRunning(static_cast<int>(pid)))) {
        // Left by a program that has ended, in a folder where this user may not remove it.
        return CannotUse(path_,
                         std::string("它是已经结束的程序留下的，但无法删除它。") + kDeleteIt);
    }
    return {};
}

std::unique_ptr<InstanceLock> TakeDataFolder(const ProgramFiles& files,
                                             const std::function<void(const char*)>& tell,
                                             const std::function<bool()>& handOver) {
    auto lock = std::make_unique<InstanceLock>(files.WritableDir());
    switch (lock->Acquire()) {
        case InstanceLock::State::Acquired:
            return lock;
        case InstanceLock::State::HeldByAnother:
            if (!handOver || !handOver()) {
                tell(kAlreadyRunning);
            }
            return nullptr;
        case InstanceLock::State::Unavailable:
            // Without the lock, a second program could empty this one's working copy; and a
            // folder that takes no lock takes no working copy either.
            tell(lock->Problem().c_str());
            return nullptr;
    }
    return nullptr;
}

namespace {

// The type names the file dialog shows for folders and drives, which Qt's Chinese catalogue
// lacks.
class FileTypeNames : public QTranslator {
  public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0 &&
            qstrcmp(context, "QFileIconProvider") != 0) {
            return {};
        }
        if (qstrcmp(source, "Folder") == 0 || qstrcmp(source, "File Folder") == 0) {
            return QStringLiteral("文件夹");
        }
        if (qstrcmp(source, "Drive") == 0) {
            return QStringLiteral("驱动器");
        }
        if (qstrcmp(source, "File") == 0) {
            return QStringLiteral("文件");
        }
        if (qstrcmp(source, "%1 File") == 0) {
            return QStringLiteral("%1 文件");
        }
        return {};
    }
};

}  // namespace

QLocale InstallQtTranslations(QCoreApplication& app) {
    // Every text of the program is Chinese: the standard dialogs speak Chinese too, whatever
    // language the desktop names (a C locale, an English desktop).
    const QLocale locale(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(locale);
    // Qt's catalogue where Qt keeps it, else in the program's folder (translations\ beside
    // Plakon.exe on Windows, where the program ships it).
    auto* translator = new QTranslator(&app);
    const QString folders[] = {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                               QCoreApplication::applicationDirPath() +
                                   QStringLiteral("/translations")};
    bool loaded = false;
    for (const QString& folder : folders) {
        if (!loaded && translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                                        folder)) {
            loaded = true;
        }
    }
    if (loaded) {
        app.installTranslator(translator);
    } else {
        delete translator;
    }
    app.installTranslator(new FileTypeNames(&app));
    return locale;
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    setOrganizationName("Plakon");
    setApplicationName("Plakon");
    setApplicationVersion(kProgramVersion);
    InstallQtTranslations(*this);
}

int Application::InitInstance() {
    // Chinese (simplified) conventions where the system has them; numbers always keep the
    // decimal point that the stored texts and the instrument use.
    if (!std::setlocale(LC_ALL, "zh_CN.UTF-8")) {
        std::setlocale(LC_ALL, "C.UTF-8");
    }
    std::setlocale(LC_NUMERIC, "C");
    const auto found = ProgramFiles::ForRunningProgram();
    if (!found) {
        ShowNotice(nullptr, QString::fromStdString(found.ErrorMessage()));
        return 1;
    }
    const ProgramFiles& files = *found;
    LoadSkin(files);
    // A data file named on the command line (the file manager's "open with", a double click).
    const QStringList args = arguments();
    const QString named = args.size() > 1 && !args[1].startsWith('-') ? args[1] : QString();
    // Before the main window exists, since its start empties the working copy. A file this
    // start was asked to open goes to the Plakon that already runs on the folder.
    bool handedOver = false;
    auto folder = TakeDataFolder(
        files, [](const char* text) { ShowNotice(nullptr, QString::fromUtf8(text)); },
        [&] { return handedOver = !named.isEmpty() && HandOverFile(files.WritableDir(), named); });
    if (!folder) {
        return handedOver ? 0 : 1;
    }
    MainWindow dialog(files);
    HandedOverFiles handedOverFiles(
        files.WritableDir(), [&dialog] { return dialog.CanOpenHandedOverFile(); },
        [&dialog](const std::string& name) { dialog.OpenHandedOverFile(name); });
    // SIGTERM (and Ctrl+C, SIGHUP) ask the program to close as a user would: the main window's
    // close sequence with its save prompt runs, so unsaved measurements are never dropped when
    // the updater or the session asks the program to end. Gone before the window is.
    StopRequests closeRequests(
        [&dialog](int) {
            QMetaObject::invokeMethod(
                &dialog, [&dialog] { dialog.close(); }, Qt::QueuedConnection);
        },
        StopRequests::kWithHangUp);
    // The named data file opens once the window is up, as 打开文件 would open it.
    if (!named.isEmpty()) {
        const std::string name = named.toStdString();
        QTimer::singleShot(0, &dialog, [&dialog, name] { dialog.Controller().OpenDataFile(name); });
    }
    return RunMainWindow(*this, dialog);
}

int RunMainWindow(QApplication& app, QDialog& window) {
    // The program ends when the main window's close sequence has run, and only then. The
    // window is not run in a modal loop of its own: hiding it (print preview does) would end
    // that loop, and with it the program, without the save prompt. Nor does the program end
    // when the last visible window closes, for the same reason.
    const bool quitOnLast = app.quitOnLastWindowClosed();
    app.setQuitOnLastWindowClosed(false);
    QObject::connect(&window, &QDialog::finished, &app, &QCoreApplication::quit);
    window.show();
    app.exec();
    app.setQuitOnLastWindowClosed(quitOnLast);
    return 0;
}

void Application::LoadSkin(const ProgramFiles& files) {
    QFile skin(QString::fromStdString(PathToUtf8(files.Skin())));
    if (skin.open(QIODevice::ReadOnly)) {
        setStyleSheet(QString::fromUtf8(skin.readAll()));
    }
}

}  // namespace plakon
