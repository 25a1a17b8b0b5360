#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QLockFile>
#include <QPushButton>
#include <QSysInfo>

#include "app/Application.h"
#include "support/OtherUser.h"
#include "platform/Process.h"
#include "platform/Utf8.h"
#include "support/TempDir.h"

namespace plakon {
namespace {

using test::ReadAll;
using test::TempDir;
using test::WriteAll;

// A second process that takes the folder, says so through a pipe and keeps it until killed.
pid_t HoldFolderInAnotherProcess(const ProgramFiles& files) {
    int ready[2];
    if (pipe(ready) != 0) {
        return -1;
    }
    pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        auto lock = TakeDataFolder(files, [](const char*) {});
        char byte = lock ? 1 : 0;
        [[maybe_unused]] ssize_t n = write(ready[1], &byte, 1);
        for (;;) {
            pause();
        }
    }
    close(ready[1]);
    char byte = 0;
    const bool taken = read(ready[0], &byte, 1) == 1 && byte == 1;
    close(ready[0]);
    return taken ? child : -1;
}

TEST(InstanceLock, ASecondPlakonOnTheSameFolderStopsBeforeTouchingAFile) {
    TempDir dir;
    const ProgramFiles files = ProgramFiles::InOneFolder(dir.Path());
    WriteAll(files.WorkingCopy(), {'K', 'E', 'E', 'P'});
    const pid_t first = HoldFolderInAnotherProcess(files);
    ASSERT_GT(first, 0);

    std::vector<std::string> told;
    auto second = TakeDataFolder(files, [&](const char* text) { told.push_back(text); });
    EXPECT_FALSE(second);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("程序已在运行！", 0), 0u);
    EXPECT_EQ(ReadAll(files.WorkingCopy()), (std::vector<unsigned char>{'K', 'E', 'E', 'P'}));

    // A folder of its own is no business of the first program.
    TempDir other;
    EXPECT_TRUE(TakeDataFolder(ProgramFiles::InOneFolder(other.Path()), [](const char*) {}));

    // The first program dies without cleaning up: its lock is left behind and does not count.
    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
    ASSERT_TRUE(std::filesystem::exists(InstanceLock::LockPath(dir.Path())));
    told.clear();
    auto next = TakeDataFolder(files, [&](const char* text) { told.push_back(text); });
    EXPECT_TRUE(next);
    EXPECT_TRUE(told.empty());
}

// A lock left by an ended program whose process id has been given to another (ids are reused;
// a fresh wine prefix gives the same ids every time): to this very program, which holds no lock
// yet, or to a running program of another name. Neither is a Plakon holding the folder.
TEST(InstanceLock, ALockWhoseIdNowNamesAnotherProgramIsTaken) {
    // A running program of another name.
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int wait = 0; wait < 100 && ProcessExecutableName(other) != "sleep"; ++wait) {
        usleep(10000);  // until the child has become it
    }
    for (const bool own : {true, false}) {
        SCOPED_TRACE(own ? "this program's id" : "another program's id");
        TempDir dir;
        const ProgramFiles files = ProgramFiles::InOneFolder(dir.Path());
        // The lock file exactly as this process writes it, left behind, its id changed.
        const std::filesystem::path lockFile = InstanceLock::LockPath(dir.Path());
        std::string left;
        {
            QLockFile mine(QString::fromStdString(PathToUtf8(lockFile)));
            ASSERT_TRUE(mine.tryLock(0));
            const auto bytes = ReadAll(lockFile);
            left.assign(bytes.begin(), bytes.end());
        }
        if (!own) {
            left = std::to_string(other) + left.substr(left.find('\n'));
        }
        WriteAll(lockFile, std::vector<unsigned char>(left.begin(), left.end()));
        std::vector<std::string> told;
        auto lock = TakeDataFolder(files, [&](const char* text) { told.push_back(text); });
        EXPECT_TRUE(lock);
        EXPECT_TRUE(told.empty()) << told[0];
        // Taken, it is this program's: another lock on the folder is refused.
        InstanceLock again(dir.Path());
        EXPECT_EQ(again.Acquire(), InstanceLock::State::HeldByAnother);
    }
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
}

// Something in the lock's place that no Plakon holds is named, with what to do, instead of
// "already running" at every start.
TEST(InstanceLock, ALockThatCannotBeUsedIsNamedWithItsProblem) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* problem;
    };
    const Case cases[] = {
        {"a folder", [](const fs::path& lock) { fs::create_directory(lock); },
         "它是一个文件夹。请删除它后再启动。"},
        {"a pipe", [](const fs::path& lock) { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); },
         "它不是一个普通文件。请删除它后再启动。"},
        {"a link", [](const fs::path& lock) { fs::create_symlink("elsewhere", lock); },
         "它不是一个普通文件。请删除它后再启动。"},
        {"an empty file", [](const fs::path& lock) { WriteAll(lock, {}); },
         "它不是 Plakon 的锁文件。请删除它后再启动。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const ProgramFiles files = ProgramFiles::InOneFolder(dir.Path());
        WriteAll(files.WorkingCopy(), {'K', 'E', 'E', 'P'});
        const fs::path lock = InstanceLock::LockPath(dir.Path());
        c.make(lock);
        std::vector<std::string> told;
        EXPECT_FALSE(TakeDataFolder(files, [&](const char* text) { told.push_back(text); }));
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0], "无法使用锁文件 " + lock.string() + "：" + c.problem);
        EXPECT_EQ(ReadAll(files.WorkingCopy()), (std::vector<unsigned char>{'K', 'E', 'E', 'P'}));
    }
}

// The same for a lock this user can do nothing with: one left by another user's Plakon that
// has ended, in a folder all share (sticky, as /tmp); and a folder that takes no lock at all.
TEST(InstanceLock, ALockOfAnotherUserIsNamedWithItsProblem) {
    if (!test::CanBecomeOtherUsers()) {
        GTEST_SKIP() << "needs root to act as two users";
    }
    TempDir dir;
    chmod(dir.Path().c_str(), 0755);
    const auto shared = dir / "shared";
    std::filesystem::create_directory(shared);
    chmod(shared.c_str(), 01777);
    const ProgramFiles files = ProgramFiles::InOneFolder(shared);
    // Alice's Plakon takes the folder and ends without giving it back.
    const auto alice = test::RunAs({test::kAlice, test::kAlice, {}}, [&] {
        return TakeDataFolder(files, [](const char*) {}).release() ? "taken" : "refused";
    });
    ASSERT_EQ(alice.answer, "taken");
    auto told = [](const ProgramFiles& where) {
        return test::RunAs({test::kBob, test::kBob, {}}, [&] {
            std::string text = "taken";
            TakeDataFolder(where, [&](const char* t) { text = t; });
            return text;
        });
    };
    const std::string lock = InstanceLock::LockPath(shared).string();
    EXPECT_EQ(
        told(files).answer,
        "无法使用锁文件 " + lock + "：它是已经结束的程序留下的，但无法删除它。请删除它后再启动。");
    const std::string closed = InstanceLock::LockPath(dir.Path()).string();
    EXPECT_EQ(told(ProgramFiles::InOneFolder(dir.Path()))
                  .answer.rfind("无法使用锁文件 " + closed + "：无法建立它（", 0),
              0u);
}

// Whatever language the desktop names, or none, Qt's own dialogs speak Chinese like the
// program, down to the type the file dialog gives a folder.
TEST(QtTranslations, StandardDialogsSpeakChinese) {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"}) {
        unsetenv(variable);
    }
    setenv("LANG", "en_US.UTF-8", 1);
    static int argc = 1;
    static char name[] = "app_start_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    for (const char* all : {"C", "en_US.UTF-8"}) {
        setenv("LC_ALL", all, 1);
        EXPECT_EQ(InstallQtTranslations(app).language(), QLocale::Chinese) << all;
    }
    EXPECT_EQ(QFileIconProvider().type(QFileInfo(QDir::tempPath())), QStringLiteral("文件夹"));

    QFileDialog files(nullptr, QString(), QDir::tempPath());
    files.setOption(QFileDialog::DontUseNativeDialog);
    QStringList texts;
    for (auto* label : files.findChildren<QLabel*>())
        texts << label->text();
    for (auto* button : files.findChildren<QPushButton*>())
        texts << button->text();
    const QString all = texts.join('|');
    EXPECT_TRUE(all.contains(QStringLiteral("取消"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("文件名"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("Cancel"))) << all.toStdString();

    QMessageBox box(QMessageBox::Question, QStringLiteral("提示"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(box.button(QMessageBox::Yes)->text().startsWith(QStringLiteral("是")))
        << box.button(QMessageBox::Yes)->text().toStdString();
    EXPECT_TRUE(box.button(QMessageBox::No)->text().startsWith(QStringLiteral("否")));
}

}  // namespace
}  // namespace plakon
