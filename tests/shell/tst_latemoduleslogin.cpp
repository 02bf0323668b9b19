// A login that ends before the module windows are made makes them first:
// they load their queues when told of the login, and would not be told
// again.
// vk-test-labels: unit gui
// vk-test-sources: ../../resources/default/defconf.qrc
#include "application.h"
#include "netmanager.h"
#include "shelltestapp.h"
#include "shelltestmodules.h"

#include <QTemporaryDir>
#include <QTest>

class TestLateModulesLogin : public QObject
{
    Q_OBJECT

private slots:
    void loginNoticeReachesModulesMadeForIt();
};

void TestLateModulesLogin::loginNoticeReachesModulesMadeForIt()
{
    QVERIFY(!app->areModulesMade());
    QList<int> modulesAtNotice;
    connect(app, &Application::logged, this,
            [&modulesAtNotice] { modulesAtNotice << app->moduleWindowNameList().size(); });
    emit app->netManager()->logged(true);
    QCOMPARE(modulesAtNotice, QList<int>{3});
    QVERIFY(app->areModulesMade());
}

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    ShellSuiteOptions options;
    options.settings = {{"panel", "panel-at-start", "show"}, {"repository", "updater", false}};
    options.waitForModules = false;
    return runShellSuite<TestLateModulesLogin>("VkLateModulesLoginTest", dir.path(), options, argc, argv);
}

#include "tst_latemoduleslogin.moc"
