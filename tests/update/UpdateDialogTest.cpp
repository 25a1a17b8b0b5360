// The progress window around a real installation: layout, the close protection while it runs,
// and the worker's status and progress arriving in the window.
#include <QLabel>
#include <QProgressBar>
#include <QtTest>
#include <cstdlib>
#include <filesystem>

#include "support/TempDir.h"
#include "update/HttpTestServer.h"
#include "update/ReleaseTestSupport.h"
#include "update/UpdateDialog.h"
#include "update/UpdaterTestSupport.h"

using namespace plakon;
using namespace plakon::update;

namespace {

// Records the messages and, while the success message "is shown", tries to close the window.
class ProbingPrompts : public test::RecordingUi {
  public:
    void ShowMessage(const std::string& text, const std::string& caption,
                     MessageIcon icon) override {
        RecordingUi::ShowMessage(text, caption, icon);
        if (!dlg) {
            return;
        }
        QCoreApplication::processEvents();  // let the queued status and progress arrive
        progressAtMessage = dlg->Progress()->value();
        statusAtMessage = dlg->Status()->text();
        QTest::keyClick(dlg, Qt::Key_Escape);
        QTest::keyClick(dlg, Qt::Key_Return);
        dlg->close();
        visibleAfterCloseAttempts = dlg->isVisible();
        const char* shot = std::getenv("PLAKON_SCREENSHOT_DIR");
        dlg->grab().save((shot ? QString::fromLocal8Bit(shot) : QDir::tempPath()) +
                         "/update_dialog.png");
    }
    UpdateDialog* dlg = nullptr;
    int progressAtMessage = -1;
    QString statusAtMessage;
    bool visibleAfterCloseAttempts = false;
};

}  // namespace

class UpdateDialogTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        setenv("no_proxy", "127.0.0.1", 1);
        setenv("NO_PROXY", "127.0.0.1", 1);
    }

    void layout() {
        test::FakeProgram program;
        CurlHttpClient http;
        Updater updater(UpdaterConfig{}, http, program.Ops());
        test::RecordingUi prompts;
        UpdateDialog dlg(updater, prompts);
        QCOMPARE(dlg.windowTitle(), QString("更新"));
        QCOMPARE(dlg.Progress()->minimum(), 0);
        QCOMPARE(dlg.Progress()->maximum(), 1000);
        QCOMPARE(dlg.Status()->text(), QString("准备更新..."));
        QVERIFY(!(dlg.windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
        // Both controls lie inside the window, the bar above the status line.
        QVERIFY(dlg.rect().contains(dlg.Progress()->geometry()));
        QVERIFY(dlg.rect().contains(dlg.Status()->geometry()));
        QVERIFY(dlg.Progress()->geometry().bottom() < dlg.Status()->geometry().top());
    }

    void installRunsInTheWindow() {
        test::TempDir dir;
        test::HttpTestServer server;
        server.Set("/Update/RX/a.dll", std::string(3000, 'a'));
        server.Set("/Update/RX/data/b.dll", std::string(700, 'b'));
        const test::TestPublisher publisher;
        publisher.Publish(server, "V2.11\r\na.dll\r\ndata/b.dll\r\n");
        SodiumVerifier verifier;
        test::FakeProgram program;
        CurlHttpClient http;
        UpdaterConfig config;
        config.args = ParseUpdateArgument("Plakon[4242]|RX|V2.10|1");
        config.updaterDir = dir.Path();
        config.baseUrl = server.BaseUrl();
        config.publicKey = publisher.keys.publicKey;
        config.verifier = &verifier;
        Updater updater(config, http, program.Ops());
        ProbingPrompts prompts;
        QVERIFY(updater.CheckManifest(prompts));

        UpdateDialog dlg(updater, prompts);
        prompts.dlg = &dlg;
        dlg.exec();
        QVERIFY(dlg.Succeeded());
        QCOMPARE(prompts.messages, (std::vector<std::string>{"提示|更新成功！"}));
        QVERIFY(prompts.visibleAfterCloseAttempts);
        QCOMPARE(prompts.progressAtMessage, 1000);
        QCOMPARE(prompts.statusAtMessage, QString("更新成功！"));
        QCOMPARE(dlg.Status()->text(), QString("正在启动..."));
        QVERIFY(std::filesystem::file_size(dir / "data/b.dll") == 700);
        QCOMPARE(program.calls.back(), "start " + (dir.Path() / "Plakon").string());
    }
};

QTEST_MAIN(UpdateDialogTest)
#include "UpdateDialogTest.moc"
