#include "app/CTKApp.h"

#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>
#include <clocale>

#include "app/CTKDlg.h"
#include "platform/ProgramDirectory.h"
#include "platform/StopRequests.h"
#include "settings/ChineseMessageBox.h"

namespace plakon {

InstanceLock::InstanceLock(const std::filesystem::path& writableDir)
    : lock_(std::make_unique<QLockFile>(QString::fromStdString(LockPath(writableDir).string()))) {
    // Only a lock whose program is gone is stale, however old it is: a Plakon may stay open
    // for days.
    lock_->setStaleLockTime(0);
}

InstanceLock::State InstanceLock::Acquire() {
    if (lock_->tryLock(0)) {
        return State::Acquired;
    }
    return lock_->error() == QLockFile::LockFailedError ? State::HeldByAnother : State::Unavailable;
}

std::unique_ptr<InstanceLock> TakeDataFolder(const ProgramFiles& files,
                                             const std::function<void(const char*)>& tell) {
    auto lock = std::make_unique<InstanceLock>(files.WritableDir());
    if (lock->Acquire() == InstanceLock::State::HeldByAnother) {
        tell(kAlreadyRunning);
        return nullptr;
    }
    // Unavailable: the folder takes no file at all, so there is no working copy to protect
    // either; the program starts and reports what it cannot write as it always does.
    return lock;
}

QLocale InstallQtTranslations(QCoreApplication& app) {
    // A desktop that names no language gets Chinese, the language of every text of the
    // program; otherwise the standard dialogs speak the desktop's language.
    auto named = [](const char* variable) {
        const QByteArray value = qgetenv(variable);
        return !value.isEmpty() && value != "C" && value != "POSIX" && !value.startsWith("C.");
    };
    const QLocale locale = named("LC_ALL") || named("LC_MESSAGES") || named("LANG")
                               ? QLocale::system()
                               : QLocale(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(locale);
    auto* translator = new QTranslator(&app);
    if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        app.installTranslator(translator);
    } else {
        delete translator;
    }
    return locale;
}

CTKApp::CTKApp(int& argc, char** argv) : QApplication(argc, argv) {
    setOrganizationName("Plakon");
    setApplicationName("Plakon");
    setApplicationVersion("V2.10");
    InstallQtTranslations(*this);
}

int CTKApp::InitInstance() {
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
    // Before the main window exists, since its start empties the working copy.
    auto folder = TakeDataFolder(
        files, [](const char* text) { ShowNotice(nullptr, QString::fromUtf8(text)); });
    if (!folder) {
        return 1;
    }
    CTKDlg dialog(files);
    // SIGTERM (and Ctrl+C, SIGHUP) ask the program to close as a user would: the main window's
    // close sequence with its save prompt runs, so unsaved measurements are never dropped when
    // the updater or the session asks the program to end. Gone before the window is.
    StopRequests closeRequests(
        [&dialog](int) {
            QMetaObject::invokeMethod(
                &dialog, [&dialog] { dialog.close(); }, Qt::QueuedConnection);
        },
        StopRequests::kWithHangUp);
    // A data file named on the command line (the file manager's "open with") opens once the
    // window is up, as 打开文件 would open it.
    const QStringList args = arguments();
    if (args.size() > 1 && !args[1].startsWith('-')) {
        const std::string name = args[1].toStdString();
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

void CTKApp::LoadSkin(const ProgramFiles& files) {
    QFile skin(QString::fromStdString(files.Skin().string()));
    if (skin.open(QIODevice::ReadOnly)) {
        setStyleSheet(QString::fromUtf8(skin.readAll()));
    }
}

}  // namespace plakon
