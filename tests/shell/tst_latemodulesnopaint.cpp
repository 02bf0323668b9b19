// A panel shown at start that never gets to paint (a window manager that
// keeps it unmapped on a desktop nobody looks at) does not hold the module
// windows back for good: they are made shortly after all the same, and the
// module that was open beside the panel opens again.
// vk-test-labels: unit gui
// vk-test-sources: ../../resources/default/defconf.qrc
#include "application.h"
#include "modulewindow.h"
#include "shelltestapp.h"
#include "shelltestmodules.h"
#include "vantorkiv.h"

#include <QEvent>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Eats every paint of the panel, as an unmapped window never gets one.
class PanelPaintEater : public QObject
{
public:
    using QObject::QObject;
    int eaten = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && app && watched == app->panel()) {
            ++eaten;
            return true;
        }
        return false;
    }
};

PanelPaintEater* eater = nullptr;

} // namespace

class TestLateModulesNoPaint : public QObject
{
    Q_OBJECT

private slots:
    void modulesMadeWithoutAPaint();
};

void TestLateModulesNoPaint::modulesMadeWithoutAPaint()
{
    QVERIFY(app->panel()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(app->areModulesMade(), 30000);
    QVERIFY(eater->eaten > 0);
    for (const char* name : {"uploader", "player", "downloader"})
        QVERIFY2(app->moduleWindow(QLatin1String(name)), name);
    QTRY_VERIFY(app->moduleWindow(QStringLiteral("downloader"))->isVisible());
}

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    ShellSuiteOptions options;
    options.settings = {{"panel", "panel-at-start", "show"},
                        {"application", "active-modules", QStringList{"downloader"}},
                        // Neither the mascot nor the mini menu makes them here.
                        {"animation", "enable", false},
                        {"minimenu", "enabled", false},
                        {"repository", "updater", false}};
    options.waitForModules = false;
    options.beforeInit = [](Application* application) {
        eater = new PanelPaintEater(application);
        application->installEventFilter(eater);
    };
    return runShellSuite<TestLateModulesNoPaint>("VkLateModulesNoPaintTest", dir.path(), options, argc, argv);
}

#include "tst_latemodulesnopaint.moc"
