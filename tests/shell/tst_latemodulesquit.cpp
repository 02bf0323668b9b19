// Quitting before the module windows are made: the client ends cleanly,
// the queues on disk are left as they were, the command of the start waits
// for the next start and the modules open beside the panel stay remembered.
// vk-test-labels: unit gui
// vk-test-sources: ../../resources/default/defconf.qrc
#include "application.h"
#include "inifile.h"
#include "shelltestapp.h"
#include "shelltestmodules.h"
#include "testfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray uploadQueue = "[general]\ncount=1\n\n[0]\nfilename=/tmp/kept.txt\nsize=5\n";
const QByteArray downloadQueue = "[general]\ncount=1\n\n[0]\nfilename=kept.bin\nsize=7\n";

} // namespace

class TestLateModulesQuit : public QObject
{
    Q_OBJECT

private slots:
    void quitBeforeTheModulesAreMade();
};

void TestLateModulesQuit::quitBeforeTheModulesAreMade()
{
    QVERIFY(!app->areModulesMade());
    app->close(false, 0);
    QVERIFY(app->isQuitRequested());
    // What the event loop still delivers makes nothing now.
    QCoreApplication::processEvents();
    QVERIFY(app->moduleWindowNameList().isEmpty());
    app->ensureModules();
    QVERIFY(app->moduleWindowNameList().isEmpty());
    QVERIFY(app->moduleWindow(QStringLiteral("uploader")) == nullptr);
}

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("data"));
    const QString uploadPath = dir.filePath("data/queue-upload-demo.ini");
    const QString downloadPath = dir.filePath("data/queue-download-demo.ini");
    if (!TestFiles::writeAll(uploadPath, uploadQueue) || !TestFiles::writeAll(downloadPath, downloadQueue))
        return 1;
    ShellSuiteOptions options;
    options.settings = {{"panel", "panel-at-start", "show"},
                        {"application", "active-modules", QStringList{"downloader"}},
                        {"repository", "updater", false}};
    options.extraArguments = {"-p", dir.filePath("start.mp3").toLocal8Bit()};
    options.waitForModules = false;
    int result = runShellSuite<TestLateModulesQuit>("VkLateModulesQuitTest", dir.path(), options, argc, argv);

    // After the client is gone.
    int failures = 0;
    const auto check = [&failures](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "FAIL after shutdown: %s\n", what);
            ++failures;
        }
    };
    check(TestFiles::readAll(uploadPath) == uploadQueue, "the upload queue is unchanged");
    check(TestFiles::readAll(downloadPath) == downloadQueue, "the download queue is unchanged");
    IniFile::Ini conf(dir.filePath("conf.ini"));
    check(conf.getVariable("application", "remote-command", QVariant()).toStringList() ==
              QStringList({"-p", dir.filePath("start.mp3")}),
          "the start's command waits for the next start");
    check(conf.getVariable("application", "active-modules", QVariant()).toStringList() ==
              QStringList{"downloader"},
          "the open module stays remembered");
    return result != 0 ? result : (failures ? 1 : 0);
}

#include "tst_latemodulesquit.moc"
