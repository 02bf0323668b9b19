// vk-test-labels: gui
// The window-manager service: the one instance, bringing windows to the
// front, and the task-bar notification bookkeeping.
#include "bdesktop.h"
#include "screenlayout.h"
#include "windowmanager.h"

#include <QApplication>
#include <QScreen>
#include <QtTest>

namespace {

// Records the platform hooks the base class calls.
class RecordingManager : public WindowManager
{
public:
    // Every hook appends "verb objectName name mode", so whole call sequences can be compared as
    // string lists.
    QStringList calls;
    void taskbarNotificationShow(QObject* o, const QString& name, const ViewItem& item) override
    {
        // The mode is printed as an int: ViewMode(3) shows as "3", DefaultViewMode as "0" in the
        // expectations below.
        calls << QString("show %1 %2 %3").arg(o->objectName(), name).arg(int(item.mode));
    }
    void taskbarNotificationHide(QObject* o, const QString& name, const ViewItem& item) override
    {
        calls << QString("hide %1 %2 %3").arg(o->objectName(), name).arg(int(item.mode));
    }
    void taskbarNotificationInit(QObject* o, const QString& name, const ViewItem& item) override
    {
        calls << QString("init %1 %2 %3").arg(o->objectName(), name).arg(int(item.mode));
    }
    void taskbarNotificationClose(QObject* o, const QString& name, const ViewItem& item) override
    {
        calls << QString("close %1 %2 %3").arg(o->objectName(), name).arg(int(item.mode));
    }
};

} // namespace

// A widget with the two notification signals.
class NotifyingWidget : public QWidget
{
    Q_OBJECT
signals:
    void taskbarNotificationShow(const QString& propertyName);
    void taskbarNotificationHide(const QString& propertyName);
};

class TstWindowManager : public QObject
{
    Q_OBJECT

private slots:
    void singleInstance()
    {
        // No manager exists yet. Building one sets _instance to it, and destroying it at the end
        // of the block clears it again.
        QVERIFY(!WindowManager::_instance);
        {
            LinuxWindowManager wm;
            QCOMPARE(WindowManager::_instance, &wm);
            // LinuxWindowManager reports a composite manager and nobody else in full screen. A
            // never-shown widget is not wholly visible, and the three flag setters do not show it.
            QVERIFY(wm.hasCompositeManager());
            QVERIFY(!wm.isOtherInFullScreenMode());
            QWidget w;
            QVERIFY(!wm.isWholeWindowVisible(&w));
            wm.setWindowStickyFlag(&w, true);
            wm.setWindowSkipTaskbar(&w, true);
            wm.setWindowSkipPager(&w, true);
            QVERIFY(!w.isVisible());
        }
        QVERIFY(!WindowManager::_instance);
    }

    void foregroundOfNothingDoesNothing()
    {
        LinuxWindowManager wm;
        wm.setForegroundWindow(nullptr);
        WindowManager base;
        base.setForegroundWindow(nullptr);
        // Both managers simply return on a null window. The check accepts either no top-level
        // widgets or no active window.
        QVERIFY(QApplication::topLevelWidgets().isEmpty() || !QApplication::activeWindow());
    }

    // Runs the same check with the base class and with the Linux manager.
    void foregroundShowsTheTopLevelWindow_data()
    {
        QTest::addColumn<bool>("linux");
        QTest::newRow("base") << false;
        QTest::newRow("linux") << true;
    }
    void foregroundShowsTheTopLevelWindow()
    {
        QFETCH(bool, linux);
        QScopedPointer<WindowManager> wm(linux ? new LinuxWindowManager : new WindowManager);
        QWidget top;
        top.resize(200, 100);
        QWidget* child = new QWidget(&top);
        QVERIFY(!top.isVisible());
        // Given a child, the manager shows and activates its top-level window. Activation arrives
        // asynchronously, hence the wait of up to ten seconds.
        wm->setForegroundWindow(child);
        QVERIFY(top.isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), &top, 10000);
    }

    void foregroundRestoresAMinimisedWindow()
    {
        LinuxWindowManager wm;
        QWidget top;
        top.resize(200, 100);
        top.showMinimized();
        QVERIFY(top.windowState() & Qt::WindowMinimized);
        // On a minimised window the manager clears the minimised state as well as showing it.
        wm.setForegroundWindow(&top);
        QVERIFY(!(top.windowState() & Qt::WindowMinimized));
        QVERIFY(top.isVisible());
    }

    void taskbarNotifications()
    {
        RecordingManager wm;
        auto* w = new NotifyingWidget;
        w->setObjectName("panel");
        QPalette palette;
        palette.setColor(QPalette::Window, Qt::red);
        const auto mode = WindowManager::ViewMode(3);
        wm.taskbarNotificationRegister(w, "blink", mode, palette);
        // A second registration of an existing name sends no init and keeps the first mode, so
        // "blink" still shows mode 3 below.
        wm.taskbarNotificationRegister(w, "blink", WindowManager::DefaultViewMode, palette); // already there
        wm.taskbarNotificationRegister(w, "glow", WindowManager::DefaultViewMode, palette);
        QCOMPARE(wm.calls, (QStringList{"init panel blink 3", "init panel glow 0"}));
        QVERIFY(wm.hasViewDataItem(w, "blink"));

        wm.calls.clear();
        emit w->taskbarNotificationShow("blink");
        emit w->taskbarNotificationHide("glow");
        // A name never registered still reaches the hook, with the default mode 0.
        emit w->taskbarNotificationShow("unknown");
        // One connection per widget, whatever the number of names.
        QCOMPARE(wm.calls, (QStringList{"show panel blink 3", "hide panel glow 0", "show panel unknown 0"}));

        wm.calls.clear();
        // Deleting the widget makes the manager hide and close each registered name and forget the
        // widget's entries, as the check at the end confirms.
        delete w;
        // Each name is hidden and then closed, before the next name; the
        // names come in no particular order.
        QCOMPARE(wm.calls.size(), 4);
        QStringList names;
        for (int i = 0; i < wm.calls.size(); i += 2) {
            // section(' ', 1) drops the verb and keeps the rest: "hide panel blink 3" gives "panel
            // blink 3".
            const QString name = wm.calls.at(i).section(' ', 1);
            QCOMPARE(wm.calls.at(i), "hide " + name);
            QCOMPARE(wm.calls.at(i + 1), "close " + name);
            names << name;
        }
        // Sorted because the order of names on deletion is not fixed.
        names.sort();
        QCOMPARE(names, (QStringList{"panel blink 3", "panel glow 0"}));
        QVERIFY(!wm.hasViewDataItem(w, "blink"));
    }

    void widgetWithoutTheSignalsIsNotRegistered()
    {
        RecordingManager wm;
        QWidget plain;
        plain.setObjectName("plain");
        // A plain QWidget lacks the two signals, so connecting warns. Expecting the warning keeps
        // it from counting as unexpected output; no entry is stored and no init is sent.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No such signal"));
        wm.taskbarNotificationRegister(&plain, "blink", WindowManager::DefaultViewMode, QPalette());
        QVERIFY(!wm.hasViewDataItem(&plain, "blink"));
        QVERIFY(wm.calls.isEmpty());
    }

    void fitDesktopGeometry()
    {
        QWidget w;
        const QRect area = w.screen()->availableGeometry();
        const QRect tooBig = area.adjusted(-20, -20, 20, 20);
        // A rectangle larger than the work area is cut back to it, and one inside is returned
        // unchanged. With a null widget the test expects the same area as for w.
        QCOMPARE(BDesktop::fitDesktopGeometry(&w, tooBig), area);
        const QRect inside = area.adjusted(10, 10, -10, -10);
        QCOMPARE(BDesktop::fitDesktopGeometry(&w, inside), inside);
        QCOMPARE(BDesktop::fitDesktopGeometry(nullptr, tooBig), area);
    }

    void fitDesktopGeometryOnTheWidgetsScreen()
    {
        // The primary screen has a top bar and a bottom task bar, the second
        // one a dock on its left.
        const BDesktop::Screen primary{QRect(0, 0, 1920, 1080), QRect(0, 32, 1920, 1000)};
        const BDesktop::Screen second{QRect(1920, 0, 1280, 1024), QRect(1984, 0, 1216, 1024)};
        ScreenLayoutOverride layout({primary, second});
        QWidget w;
        w.setGeometry(100, 100, 300, 200);
        QCOMPARE(BDesktop::fitDesktopGeometry(&w, primary.geometry), primary.available);
        // Cut at the primary work area's bottom edge: the area ends at y 1032, so a rectangle
        // starting at 1000 keeps a height of 32.
        QCOMPARE(BDesktop::fitDesktopGeometry(&w, QRect(10, 1000, 300, 200)), QRect(10, 1000, 300, 32));
        QWidget* child = new QWidget(&w);
        w.setGeometry(2500, 300, 300, 200);
        // w now lies on the second screen, so its child is fitted there. The left edge moves from
        // 1900 to the dock's edge 1984, the right edge stays at 2300, leaving a width of 316.
        QCOMPARE(BDesktop::fitDesktopGeometry(child, QRect(1900, 10, 400, 100)), QRect(1984, 10, 316, 100));
        // With no widget the primary work area applies: x 1900..2300 becomes 1900..1920 (width
        // 20), and y 10..110 becomes 32..110 (height 78).
        QCOMPARE(BDesktop::fitDesktopGeometry(nullptr, QRect(1900, 10, 400, 100)), QRect(1900, 32, 20, 78));
    }
};

int main(int argc, char** argv)
{
    // Offscreen unless the environment chooses a platform, set before QApplication exists.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TstWindowManager test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_windowmanager.moc"
