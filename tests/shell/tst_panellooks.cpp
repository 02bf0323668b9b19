// The panel's looks with the shipped skin, offscreen: a module's status
// under its caption instead of over it, and the buttons sitting evenly in
// the panel with the Settings button in line with the module buttons.
// vk-test-labels: unit gui
// vk-test-sources: ../../resources/default/defconf.qrc
#include "application.h"
#include "ibutton.h"
#include "inifile.h"
#include "modulewindow.h"
#include "shelltestapp.h"
#include "vantorkiv.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

namespace {
Application* shellApp = nullptr;
} // namespace

class TestPanelLooks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(shellApp && shellApp->panel());
        shellApp->activatePanelWindow();
        QTRY_VERIFY_WITH_TIMEOUT(shellApp->panel()->isVisible(), 20000);
    }

    void statusSitsUnderTheCaption()
    {
        ModuleWindow* w = shellApp->moduleWindow(QStringLiteral("downloader"));
        QVERIFY(w);
        IButton* b = shellApp->panel()->moduleButton(QStringLiteral("downloader"));
        QVERIFY(b);
        QCOMPARE(b->textAlignment(), Qt::Alignment(Qt::AlignCenter));
        // The status has the lower half, the caption moves to the upper one.
        QCOMPARE(b->statusTextAlignment(), Qt::AlignHCenter | Qt::AlignBottom);
        w->changeModuleStatus(QStringLiteral("3 files"));
        QCOMPARE(b->statusText(), QStringLiteral("3 files"));
        QCOMPARE(b->textAlignment(), Qt::AlignHCenter | Qt::AlignTop);
        QCOMPARE(b->statusTextAlignment(), Qt::AlignHCenter | Qt::AlignBottom);
        // Other buttons keep their caption in the middle.
        QCOMPARE(shellApp->panel()->moduleButton(QStringLiteral("uploader"))->textAlignment(),
                 Qt::Alignment(Qt::AlignCenter));
        w->changeModuleStatus(QStringLiteral("4 files"));
        QCOMPARE(b->textAlignment(), Qt::AlignHCenter | Qt::AlignTop);
        // Without a status the caption is back in the middle.
        w->changeModuleStatus(QString());
        QCOMPARE(b->textAlignment(), Qt::Alignment(Qt::AlignCenter));
    }

    void buttonsSitEvenly()
    {
        VantorKiv* panel = shellApp->panel();
        IButton* settings = panel->findChild<IButton*>(QStringLiteral("settings"));
        QVERIFY(settings);
        QList<IButton*> visible;
        for (IButton* b : panel->moduleButtons()) {
            if (b->isVisibleTo(panel))
                visible << b;
        }
        QVERIFY(!visible.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(settings->geometry().top() > visible.last()->geometry().bottom(), 20000);
        const QRect area = settings->parentWidget()->contentsRect();
        const int above = visible.first()->geometry().top() - area.top();
        const int below = area.bottom() - settings->geometry().bottom();
        QCOMPARE(above, below);
        // The same space between every two buttons, Settings included.
        const int gap = settings->geometry().top() - visible.last()->geometry().bottom();
        for (int i = 1; i < visible.size(); ++i)
            QCOMPARE(visible.at(i)->geometry().top() - visible.at(i - 1)->geometry().bottom(), gap);
        QCOMPARE(settings->geometry().center().x(), visible.first()->geometry().center().x());
    }
};

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    ShellSuiteOptions options;
    options.settings = {{"panel", "panel-at-start", "show"},
                        {"repository", "updater", false},
                        {"tutorial", "show-page-welcome", false}};
    options.beforeInit = [](Application* application) { shellApp = application; };
    options.skipWhenQuitting = true;
    return runShellSuite<TestPanelLooks>("VkPanelLooksTest", dir.path(), options, argc, argv);
}

#include "tst_panellooks.moc"
