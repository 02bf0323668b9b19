// With the panel hidden at start nothing is painted first: the module
// windows are made within the start itself, before the event loop runs.
// vk-test-labels: unit gui
// vk-test-sources: ../../resources/default/defconf.qrc
#include "application.h"
#include "modulewindow.h"
#include "shelltestapp.h"
#include "shelltestmodules.h"
#include "vantorkiv.h"

#include <QLayout>
#include <QTemporaryDir>
#include <QTest>

class TestLateModulesHidden : public QObject
{
    Q_OBJECT

private slots:
    void moduleWindowComesBackAtItsSize();
    void modulesMadeWithinTheStart();
};

// A window made while the panel is hidden has had its skin's layout (the
// floater margins) before it first shows: it still comes up at the size it
// was closed at, start after start, and stores that size again.
void TestLateModulesHidden::moduleWindowComesBackAtItsSize()
{
    ModuleWindow* w = app->moduleWindow(QStringLiteral("uploader"));
    QVERIFY(w);
    QVERIFY(!w->isVisible());
    const QSize stored(359, 450);
    app->configuration()->set(QStringLiteral("uploader"), QStringLiteral("geometry"), stored);
    QTRY_VERIFY(!w->layout()->contentsMargins().isNull());
    for (int start = 0; start < 3; ++start) {
        app->moduleActivate(QStringLiteral("uploader"), true);
        QVERIFY(w->isVisible());
        QCOMPARE(w->size(), stored);
        app->moduleActivate(QStringLiteral("uploader"), false);
        QVERIFY(!w->isVisible());
        QCOMPARE(app->configuration()->getSize("uploader", "geometry", QSize()), stored);
    }
}

void TestLateModulesHidden::modulesMadeWithinTheStart()
{
    QVERIFY(!app->panel()->isVisible());
    QVERIFY(app->areModulesMade());
    for (const char* name : {"uploader", "player", "downloader"}) {
        ModuleWindow* w = app->moduleWindow(QLatin1String(name));
        QVERIFY2(w, name);
        QVERIFY(!w->isVisible());
    }
    // The panel shown later brings its module with it.
    app->activatePanelWindow();
    QVERIFY(app->moduleWindow(QStringLiteral("player"))->isVisible());
}

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    ShellSuiteOptions options;
    options.settings = {{"panel", "panel-at-start", "hide"},
                        {"application", "active-modules", QStringList{"player"}},
                        {"repository", "updater", false}};
    options.waitForModules = false;
    return runShellSuite<TestLateModulesHidden>("VkLateModulesHiddenTest", dir.path(), options, argc, argv);
}

#include "tst_latemoduleshidden.moc"
