#include "app/FileHandOver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <atomic>

#include "platform/Process.h"
#include "platform/Utf8.h"

namespace plakon {
namespace {

// A request is named <process>-<number>.plakon-open and holds two lines (UTF-8): the sender's
// home folder, standing for its user, and the file's path. It is written beside its name and
// renamed into place, so it is never seen half-written.
const QString kRequestSuffix = QStringLiteral(".plakon-open");
// The name a request is taken under: from then on its sender can no longer withdraw it.
const QString kTakenSuffix = QStringLiteral(".taken");
// A path, never more.
constexpr qint64 kRequestLimit = 64 * 1024;

QString FolderName(const std::filesystem::path& folder) {
    return QString::fromStdString(PathToUtf8(folder));
}

}  // namespace

bool HandOverFile(const std::filesystem::path& folder, const QString& file,
                  std::chrono::milliseconds wait) {
    const QString dir = FolderName(folder);
    if (dir.isEmpty() || file.isEmpty()) {
        return false;
    }
    static std::atomic<int> serial = 0;
    const QString request = QDir(dir).filePath(
        QStringLiteral("%1-%2").arg(QCoreApplication::applicationPid()).arg(++serial) +
        kRequestSuffix);
    QSaveFile out(request);
    if (!out.open(QIODevice::WriteOnly)) {
        return false;
    }
    out.write(QDir::homePath().toUtf8() + '\n' +
              QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()).toUtf8());
    AllowOtherProgramsToComeForward();
    if (!out.commit()) {
        return false;
    }
    const auto until = std::chrono::steady_clock::now() + wait;
    while (QFileInfo::exists(request)) {
        if (std::chrono::steady_clock::now() >= until) {
            // Withdrawn, unless the running program takes it at this very moment (or has it
            // open just now to see whose it is, which keeps it from being removed on Windows).
            for (int attempt = 0; attempt < 40; ++attempt) {
                if (QFile::remove(request)) {
                    return false;
                }
                if (!QFileInfo::exists(request)) {
                    return true;
                }
                QThread::msleep(25);
            }
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

HandedOverFiles::HandedOverFiles(const std::filesystem::path& folder, std::function<bool()> ready,
                                 std::function<void(const std::string&)> open, QObject* parent)
    : QObject(parent), folder_(FolderName(folder)), ready_(std::move(ready)),
      open_(std::move(open)) {
    if (folder_.isEmpty()) {
        return;
    }
    // While the program is busy, a waiting request is looked at again four times a second.
    retry_.setInterval(250);
    connect(&retry_, &QTimer::timeout, this, &HandedOverFiles::TakeRequests);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this,
            &HandedOverFiles::TakeRequests);
    watcher_.addPath(folder_);
    // A request may have come while the program was starting.
    QTimer::singleShot(0, this, &HandedOverFiles::TakeRequests);
}

void HandedOverFiles::TakeRequests() {
    // Opening a file asks questions (save the open data?), whose event loop may bring this
    // back: the next request waits until the open has ended.
    if (opening_) {
        return;
    }
    const QDir dir(folder_);
    const QStringList requests = dir.entryList(QStringList{QStringLiteral("*") + kRequestSuffix},
                                               QDir::Files | QDir::Hidden,
                                               QDir::Time | QDir::Reversed);
    if (requests.isEmpty()) {
        retry_.stop();
        return;
    }
    if (!ready_()) {
        retry_.start();
        return;
    }
    retry_.stop();
    for (const QString& name : requests) {
        // A program folder that several users share (a portable copy) may hold the request
        // of another user, whose file is not to open in this user's window: its sender
        // withdraws it.
        QFile peek(dir.filePath(name));
        if (!peek.open(QIODevice::ReadOnly) ||
            peek.readLine(kRequestLimit) != QDir::homePath().toUtf8() + '\n') {
            continue;
        }
        peek.close();
        const QString taken = dir.filePath(name + kTakenSuffix);
        QFile::remove(taken);
        if (!QFile::rename(dir.filePath(name), taken)) {
            continue;  // withdrawn by its sender just now
        }
        QFile in(taken);
        QByteArray path;
        if (in.open(QIODevice::ReadOnly)) {
            in.readLine(kRequestLimit);
            path = in.read(kRequestLimit);
            in.close();
        }
        QFile::remove(taken);
        if (path.isEmpty()) {
            continue;
        }
        opening_ = true;
        open_(path.toStdString());
        opening_ = false;
        // One file at a time: the next waits until the program is ready again.
        QTimer::singleShot(0, this, &HandedOverFiles::TakeRequests);
        return;
    }
}

}  // namespace plakon
