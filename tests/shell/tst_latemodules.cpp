// The panel at start paints before the module windows are made; they follow
// from the event loop at once. Commands of the start and those that arrive
// meanwhile wait for them and reach their module; a module button clicked
// before they exist makes them and shows its window.
// vk-test-labels: unit gui
// vk-test-sources: ../../resources/default/defconf.qrc
#include "application.h"
#include "ibutton.h"
#include "modulewindow.h"
#include "remotecommand.h"
#include "remoterouting.h"
#include "shelltestapp.h"
#include "shelltestmodules.h"
#include "testfiles.h"
#include "vantorkiv.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

QTemporaryDir* workDir = nullptr;
const QStringList moduleNames = {"uploader", "player", "downloader"};

QString workPath(const QString& name)
{
    return workDir->filePath(name);
}

// What existed of the modules when the panel first painted.
struct FirstPaint
{
    bool seen = false;
    QStringList modules;
};
FirstPaint firstPaint;

class FirstPaintRecorder : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!firstPaint.seen && event->type() == QEvent::Paint && app && watched == app->panel()) {
            firstPaint.seen = true;
            firstPaint.modules = app->moduleWindowNameList();
        }
        return false;
    }
};

QStringList playerCalls()
{
    auto* log = dynamic_cast<CallLog*>(app->moduleWindow(QStringLiteral("player")));
    return log ? log->calls().filter(QStringLiteral("addFile")) : QStringList();
}

} // namespace

class TestLateModules : public QObject
{
    Q_OBJECT

private slots:
    // In this order: the first runs before the event loop made the modules.
    void buttonClickedBeforeTheModulesShowsItsModule();
    void panelPaintedBeforeAnyModule();
    void commandsOfTheStartAndOfTheMeanwhileReachTheirModule();
};

void TestLateModules::buttonClickedBeforeTheModulesShowsItsModule()
{
    QVERIFY(!app->areModulesMade());
    QVERIFY(app->moduleWindowNameList().isEmpty());
    QVERIFY(app->moduleWindow(QStringLiteral("downloader")) == nullptr);

    // The panel's buttons show as they will with the modules: all three,
    // the module open when the panel last closed checked.
    VantorKiv* panel = app->panel();
    QVERIFY(panel->isVisible());
    for (const QString& name : moduleNames) {
        IButton* button = panel->moduleButton(name);
        QVERIFY2(button && button->isVisibleTo(panel), qPrintable(name));
        QCOMPARE(button->isChecked(), name == QLatin1String("uploader"));
    }

    // A second start's command before the modules: it waits for them.
    emit app->messageReceived(RemoteMessage::join({"-p", workPath("second.mp3")}));

    // The click makes the modules and shows its own at once.
    IButton* downloader = panel->moduleButton(QStringLiteral("downloader"));
    QTest::mouseClick(downloader, Qt::LeftButton);
    QVERIFY(app->areModulesMade());
    QCOMPARE(app->moduleWindowNameList().size(), 3);
    QVERIFY(app->moduleWindow(QStringLiteral("downloader"))->isVisible());
    QVERIFY(app->isModuleActive(QStringLiteral("downloader")));
    QVERIFY(downloader->isChecked());
    QCOMPARE(app->activeModuleName(), QStringLiteral("downloader"));
}

void TestLateModules::panelPaintedBeforeAnyModule()
{
    QTRY_VERIFY(firstPaint.seen);
    QVERIFY2(firstPaint.modules.isEmpty(), qPrintable(firstPaint.modules.join(' ')));
    for (const QString& name : moduleNames)
        QVERIFY2(app->moduleWindow(name), qPrintable(name));
}

void TestLateModules::commandsOfTheStartAndOfTheMeanwhileReachTheirModule()
{
    const QStringList expected = {
        "addFile 0 " + RemoteCommand::playerFileText(workPath("start.mp3")),
        "addFile 0 " + RemoteCommand::playerFileText(workPath("second.mp3")),
    };
    QTRY_COMPARE_WITH_TIMEOUT(playerCalls().size(), expected.size(), 30000);
    QCOMPARE(playerCalls(), expected);
    QVERIFY(app->remoteRouting()->queue()->isEmpty());
}

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    workDir = &dir;
    for (const char* name : {"start.mp3", "second.mp3"}) {
        if (!TestFiles::writeAll(dir.filePath(name), "x"))
            return 1;
    }
    ShellSuiteOptions options;
    options.settings = {{"panel", "panel-at-start", "show"},
                        {"application", "active-modules", QStringList{"uploader"}},
                        {"repository", "updater", false}};
    options.extraArguments = {"-p", dir.filePath("start.mp3").toLocal8Bit()};
    options.waitForModules = false;
    options.beforeInit = [](Application* application) {
        application->installEventFilter(new FirstPaintRecorder(application));
    };
    return runShellSuite<TestLateModules>("VkLateModulesTest", dir.path(), options, argc, argv);
}

#include "tst_latemodules.moc"
