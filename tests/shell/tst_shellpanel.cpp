// The application's control of the panel, the mascot and the mini menu,
// offscreen with the program's skin and on screen layouts set here: the
// panel brought back onto a screen, the module windows remembered while it
// is hidden, the mascot made once and its welcome screen, the mini menu made
// once, reused and gone with the mascot, where pop-ups appear, transparency
// and the background style by login state.
// vk-test-labels: unit gui
// vk-test-sources: ../../resources/default/defconf.qrc
#include "application.h"
#include "bdesktop.h"
#include "bnotificationhintmanager.h"
#include "hintregion.h"
#include "ibutton.h"
#include "inifile.h"
#include "minimenu.h"
#include "shelltestmodules.h"
#include "modulewindow.h"
#include "screenlayout.h"
#include "shelltestapp.h"
#include "systools.h"
#include "vantorkiv.h"
#include "windowmanager.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QResource>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Drives the one running application, `app`, through its public controls and checks what the
// windows and configuration show afterwards. `init` and `cleanup` wrap every case: each case
// starts on one 1280x800 screen, with every module closed, no mascot, no mini menu, the
// transparency keys at their defaults and the panel shown. Screen geometry comes only from the
// `ScreenLayoutOverride` the class holds, and `FakeWindowManager` stands in as the window-manager
// service for the block it lives in, deciding full screen and what counts as wholly in sight.
// `main` installs a show counter before the application initialises, so the first case can read
// the panel's start-up shows, and then hands the class to `runShellSuite`. The meta-type
// declaration lets data tables carry whole screen lists through `QFETCH`.
Q_DECLARE_METATYPE(QList<BDesktop::Screen>)

namespace {

// One 1280x800 screen whose work area is the whole screen; `init` sets it before every case, so a
// case that sets nothing else sees exactly this layout.
QList<BDesktop::Screen> oneScreen()
{
    return {{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)}};
}

// Two screens side by side; the first, the primary one, with a bar at its
// bottom.
QList<BDesktop::Screen> twoScreens()
{
    // Neither work area equals its screen: the bar takes 40 pixels (800 - 760) off the first, and
    // the second's work area starts 24 pixels down and is 744 high, so 768 - 24.
    return {{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 760)},
            {QRect(1280, 0, 1024, 768), QRect(1280, 24, 1024, 744)}};
}

// Drags a window by the mouse as a user would: pressed, moved, let go.
void dragWindow(QWidget* window, const QPoint& by)
{
    // Presses in the horizontal middle, 8 pixels below the top; for a window 300 wide that is
    // (150, 8), and the global positions follow from mapToGlobal at each step.
    const QPoint from(window->width() / 2, 8);
    const QPoint to = from + by;
    QMouseEvent press(QEvent::MouseButtonPress, from, window->mapToGlobal(from), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &press);
    // The move reports no changing button but keeps the left one in the held-buttons mask, which
    // is how a drag in progress looks to the receiver.
    QMouseEvent move(QEvent::MouseMove, to, window->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(window, &move);
    const QPoint at = to - by; // the window has moved under the mouse
    QMouseEvent release(QEvent::MouseButtonRelease, at, window->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(window, &release);
}

// Window opacity is kept in steps of 1/255.
#define COMPARE_OPACITY(window, expected)                                                                    \
    QVERIFY2(qAbs((window)->windowOpacity() - (expected)) < 0.01,                                            \
             qPrintable(QString::number((window)->windowOpacity())))

// Matches the object name exactly over top-level widgets only; an empty list means none, so
// callers can test both absence and that exactly one exists.
QList<QWidget*> windowsNamed(const QString& name)
{
    QList<QWidget*> found;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name)
            found << w;
    }
    return found;
}

// The panel's show and hide events from the client's construction on.
struct PanelShowCount : public QObject
{
    int shows = 0;
    int hides = 0;

    // Counts events only on objects of the panel's type, and returning false passes every event on
    // to its receiver, so counting never changes what the application does.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (qobject_cast<VantorKiv*>(watched)) {
            if (event->type() == QEvent::Show)
                ++shows;
            else if (event->type() == QEvent::Hide)
                ++hides;
        }
        return false;
    }
};
// Set by the hook in `main` before the application initialises; `panelShownOnceAtStart` checks it
// is not null before reading it.
PanelShowCount* startShows = nullptr;

// The window-manager service with the answers a case sets, in place of the
// application's own while it lives.
class FakeWindowManager : public WindowManager
{
public:
    // Saves the service's current instance and takes its place; the destructor puts the saved one
    // back, so fakes nested in blocks unwind in reverse order of creation.
    FakeWindowManager() : _previous(_instance) { _instance = this; }
    ~FakeWindowManager() override { _instance = _previous; }
    bool isOtherInFullScreenMode() override { return fullScreen; }
    // Only widgets added to `wholeVisible` count as wholly in sight; while the list is empty,
    // every window counts as covered.
    bool isWholeWindowVisible(QWidget* widget) override { return wholeVisible.contains(widget); }

    bool fullScreen = false;
    QList<QWidget*> wholeVisible;

private:
    WindowManager* _previous;
};

// Refuses every unforced close while it lives.
class CloseRefuser : public QObject, public ApplicationCloseObserver
{
    Q_OBJECT
public:
    // Marks each request it is given as refused; which requests reach it is decided by the
    // application it is registered with.
    void closeRequest(ApplicationCloseEvent* event) override { event->refused = true; }
};

} // namespace

// Every slot acts on the single application instance, so state one case leaves behind, such as
// configuration keys, opacities or windows, reaches the next unless `init`, `cleanup` or the case
// itself undoes it.
class TestShellPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void panelShownOnceAtStart();
    void panelBackOnScreen_data();
    void panelBackOnScreen();
    void activeModulesRemembered();
    void defaultModule_data();
    void defaultModule();
    void quitOnPanelCloseRefused();
    void lateActivationKeepsThePanelHidden();
    void toggleAndScreenChange();
    void dockedGroupStaysInTheWorkArea_data();
    void dockedGroupStaysInTheWorkArea();
    void wholeVisibleCountsAsActive();
    void fullScreenHidesPanelAndMascot();
    void mascotMadeOnce();
    void welcomeScreenPlaced_data();
    void welcomeScreenPlaced();
    void miniMenuOnlyWithTheMascot();
    void miniMenuReusedAndFollowsModules();
    void miniMenuGoneWithTheMascot();
    void miniMenuButtonsOpenModules();
    void hintPlacement_data();
    void hintPlacement();
    void popupsFollowTheMascot();
    void elementOpacity_data();
    void elementOpacity();
    void opacityOnEnter();
    void backgroundStyleByLoginState();

private:
    // Writes straight into the live configuration with no undo; keys that must not leak into later
    // cases are removed by `init`, `cleanup` or the case that set them.
    void setConf(const char* section, const char* key, const QVariant& value)
    {
        app->configuration()->set(QLatin1String(section), QLatin1String(key), value);
    }

    // The old layout goes first: its end clears whatever layout is set.
    void setScreens(const QList<BDesktop::Screen>& screens)
    {
        _screens.reset();
        _screens.reset(new ScreenLayoutOverride(screens));
    }

    // Owns the layout override in force; it is null between cases once `cleanup` has run.
    std::unique_ptr<ScreenLayoutOverride> _screens;
    QStringList _touched;
};

void TestShellPanel::initTestCase()
{
    // Showing can come after construction, so the visibility check polls, processing events until
    // it holds or 30 seconds pass.
    QVERIFY(app->panel());
    QTRY_VERIFY_WITH_TIMEOUT(app->panel()->isVisible(), 30000);
    // The start-up timer of the mascot has fired; from here the cases own it.
    QTRY_VERIFY_WITH_TIMEOUT(ShellTestModules::mascotsMade() > 0, 30000);
}

void TestShellPanel::init()
{
    // The screen layout is reset first, so the panel activation at the end places it on a known
    // 1280x800 screen.
    setScreens(oneScreen());
    // Closes every module window, so cases that check which modules are open start from none.
    for (const QString& name : app->moduleWindowNameList())
        app->moduleActivate(name, false);
    // Mascot and mini menu off: cases that need them enable them, and `mascotMadeOnce` can require
    // that no mascot exists at its start.
    app->animationEnable(false);
    app->miniMenuEnable(false);
    IniFile::Ini* conf = app->configuration();
    // Removing the keys from both sections returns transparency, opacity and mouse-over behaviour
    // to their defaults for panel and mascot alike.
    for (const char* key : {"transparent", "opacity", "disable-transparent-on-mouse-over"}) {
        conf->remove(QStringLiteral("panel"), QLatin1String(key));
        conf->remove(QStringLiteral("animation"), QLatin1String(key));
    }
    conf->set(QStringLiteral("modules"), QStringLiteral("transparent"), false);
    // `welcomeScreenPlaced` turns this on to get a welcome screen, and `activeModulesRemembered`
    // checks that activation leaves it off.
    conf->set(QStringLiteral("application"), QStringLiteral("request-default-config"), false);
    // Ends with the panel shown, which most cases check with `isVisible` before going on.
    app->activatePanelWindow();
}

void TestShellPanel::cleanup()
{
    // Set by `quitOnPanelCloseRefused`; left in place, hiding the panel in a later case would
    // raise another close request.
    app->configuration()->remove(QStringLiteral("debug"), QStringLiteral("quit-on-panel-close"));
    // A welcome screen stays while the panel is hidden, so any left over is deleted to keep
    // `windowsNamed` counts exact in later cases.
    for (QWidget* w : windowsNamed(QStringLiteral("WelcomeScreen")))
        delete w;
    // Dropping the override ends it, and its end clears the layout it set.
    _screens.reset();
}

// Shown at the start and never withdrawn meanwhile: a window manager that
// is still taking the panel in when it is withdrawn and mapped again can
// lose it for good.
void TestShellPanel::panelShownOnceAtStart()
{
    QVERIFY(startShows);
    // The filter is application-wide, so it is removed before reading; this is the first case in
    // slot order, so the counts cover start-up and this case's `init`, whose activation of an
    // already shown panel must not add a second show.
    qApp->removeEventFilter(startShows);
    QCOMPARE(startShows->shows, 1);
    QCOMPARE(startShows->hides, 0);
}

void TestShellPanel::panelBackOnScreen_data()
{
    QTest::addColumn<QList<BDesktop::Screen>>("screens");
    QTest::addColumn<QPoint>("placed");
    QTest::addColumn<bool>("centred");

    // The default screen, first in the list, lies to the right at x 1280, so a centred panel there
    // shows the first entry is used and not the screen at the origin.
    const QList<BDesktop::Screen> two = {{QRect(1280, 0, 1024, 768), QRect(1280, 0, 1024, 768)},
                                         {QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)}};
    QTest::newRow("inside") << oneScreen() << QPoint(100, 100) << false;
    QTest::newRow("off every screen") << oneScreen() << QPoint(3000, 2000) << true;
    QTest::newRow("left of the screens") << oneScreen() << QPoint(-5000, 100) << true;
    // The rectangle shrunk by 16 pixels must still meet a screen.
    QTest::newRow("17 pixels in on the right") << oneScreen() << QPoint(1280 - 17, 100) << false;
    // At x 1264 the shrunk rectangle starts at 1280, just past the screen's last column 1279; at x
    // 1263 it starts at 1279 and still meets the screen.
    QTest::newRow("16 pixels in on the right") << oneScreen() << QPoint(1280 - 16, 100) << true;
    // The same rule vertically: 784 + 16 = 800, one row below the screen's last row 799.
    QTest::newRow("16 pixels in at the bottom") << oneScreen() << QPoint(100, 800 - 16) << true;
    QTest::newRow("on the second screen") << two << QPoint(100, 100) << false;
    QTest::newRow("off both: the default screen") << two << QPoint(5000, 100) << true;
}

void TestShellPanel::panelBackOnScreen()
{
    QFETCH(QList<BDesktop::Screen>, screens);
    QFETCH(QPoint, placed);
    QFETCH(bool, centred);
    setScreens(screens);
    // Moved there while shown, as when a screen goes away under it.
    VantorKiv* panel = app->panel();
    QVERIFY(panel->isVisible());
    // On a shown window the move takes effect at once; the check after it shows nothing corrected
    // the position before activation did.
    panel->move(placed);
    QCOMPARE(panel->pos(), placed);
    // Activating a panel that is already shown is the step under test: it must leave an on-screen
    // position alone and centre an off-screen one.
    app->activatePanelWindow();
    QVERIFY(panel->isVisible());
    // Centred rows compare with the centre of the first screen's full geometry, not its work area.
    if (centred)
        QCOMPARE(panel->geometry().center(), screens.first().geometry.center());
    else
        QCOMPARE(panel->pos(), placed);
}

void TestShellPanel::activeModulesRemembered()
{
    // The panel's module buttons are exclusive: one module window at a time.
    app->moduleActivate(QStringLiteral("uploader"), true);
    app->moduleActivate(QStringLiteral("downloader"), true);
    QVERIFY(!app->isModuleActive(QStringLiteral("uploader")));
    // Hiding saves the open modules under application/active-modules and panel/visible as false,
    // and closes the module windows along with the panel.
    app->hidePanelWindow();
    QVERIFY(!app->panel()->isVisible());
    QVERIFY(!app->isModuleActive(QStringLiteral("downloader")));
    QVERIFY(!app->moduleWindow(QStringLiteral("downloader"))->isVisible());
    QCOMPARE(app->configuration()->getVariable("application", "active-modules", QVariant()).toStringList(),
             QStringList({"downloader"}));
    QCOMPARE(app->configuration()->getBool("panel", "visible", true), false);

    // Reopens what was saved; uploader stays closed because only downloader was saved, the buttons
    // being exclusive.
    app->activatePanelWindow();
    QVERIFY(app->isModuleActive(QStringLiteral("downloader")));
    QVERIFY(app->moduleWindow(QStringLiteral("downloader"))->isVisible());
    QVERIFY(!app->isModuleActive(QStringLiteral("uploader")));
    QCOMPARE(app->configuration()->getBool("panel", "visible", false), true);
    // Restoring the saved modules must not switch the default-config request on.
    QCOMPARE(app->configuration()->getBool("application", "request-default-config", true), false);

    // Hidden with none open: none is remembered, and the default one opens.
    app->moduleActivate(QStringLiteral("downloader"), false);
    app->hidePanelWindow();
    QCOMPARE(app->configuration()->getVariable("application", "active-modules", QVariant()).toStringList(),
             QStringList());
    app->activatePanelWindow();
    // With nothing saved, the default module opens, and with this case's configuration that is
    // uploader.
    QVERIFY(app->isModuleActive(QStringLiteral("uploader")));
}

void TestShellPanel::defaultModule_data()
{
    QTest::addColumn<QStringList>("remembered");
    QTest::addColumn<bool>("alwaysVisible");
    QTest::addColumn<QString>("defaultModule");
    QTest::addColumn<QStringList>("opened");
    // clang-format off
    QTest::newRow("unregistered names: the default") << QStringList{"nosuch"} << true << "player" << QStringList{"player"};
    QTest::newRow("nothing remembered: the default") << QStringList() << true << "downloader" << QStringList{"downloader"};
    // A default that names no registered module opens nothing; there is no further fallback.
    QTest::newRow("default not registered") << QStringList{"nosuch"} << true << "nosuch" << QStringList();
    // Without modules-always-visible, nothing opens in place of unregistered saved names, even
    // with a registered default.
    QTest::newRow("not always visible") << QStringList{"nosuch"} << false << "player" << QStringList();
    // A registered saved name wins over the default, and the unregistered name beside it is
    // skipped.
    QTest::newRow("a registered name wins") << QStringList{"nosuch", "player"} << true << "uploader" << QStringList{"player"};
    // clang-format on
}

void TestShellPanel::defaultModule()
{
    QFETCH(QStringList, remembered);
    QFETCH(bool, alwaysVisible);
    QFETCH(QString, defaultModule);
    QFETCH(QStringList, opened);
    // Hidden first because hiding saves the open modules; written afterwards, the row's saved
    // names survive until the activation reads them.
    app->hidePanelWindow();
    setConf("application", "active-modules", remembered);
    setConf("panel", "modules-always-visible", alwaysVisible);
    setConf("panel", "default-module", defaultModule);
    app->activatePanelWindow();
    QStringList active;
    // The fixed order of the three names makes the result comparable with the row's expected list.
    for (const char* name : {"uploader", "player", "downloader"}) {
        if (app->isModuleActive(QLatin1String(name)))
            active << QLatin1String(name);
    }
    QCOMPARE(active, opened);
    // `init` does not remove these two panel keys, so the case removes them itself.
    app->configuration()->remove(QStringLiteral("panel"), QStringLiteral("modules-always-visible"));
    app->configuration()->remove(QStringLiteral("panel"), QStringLiteral("default-module"));
}

void TestShellPanel::quitOnPanelCloseRefused()
{
    CloseRefuser refuser;
    app->addCloseEventObserver(&refuser);
    setConf("debug", "quit-on-panel-close", true);
    // With the debug switch set, hiding the panel raises a close request; the spy counts its
    // rejection.
    QSignalSpy rejected(app, &BaseApplication::closeRequestRejected);
    app->hidePanelWindow();
    QCOMPARE(rejected.count(), 1);
    QVERIFY(!app->isQuitRequested());
    // The refusal stops the quit, but the panel still hides.
    QVERIFY(!app->panel()->isVisible());
}

void TestShellPanel::lateActivationKeepsThePanelHidden()
{
    app->moduleActivate(QStringLiteral("player"), true);
    ModuleWindow* player = app->moduleWindow(QStringLiteral("player"));
    QVERIFY(player->isVisible());
    app->hidePanelWindow();
    QVERIFY(!player->isVisible());
    // The window system's activation of the module comes after both hid.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(player, &activate);
    QVERIFY(!app->panel()->isVisible());
    // A shown module window's activation still brings the panel forward.
    app->activatePanelWindow();
    QVERIFY(player->isVisible());
    // Hidden on the widget directly rather than through `hidePanelWindow`, so the player window
    // stays shown and its activation brings the panel back.
    app->panel()->hide();
    QCoreApplication::sendEvent(player, &activate);
    QVERIFY(app->panel()->isVisible());
}

void TestShellPanel::toggleAndScreenChange()
{
    VantorKiv* panel = app->panel();
    // The toggle is checked starting from the active state, so the case waits until the window
    // system has activated the panel.
    QTRY_VERIFY_WITH_TIMEOUT(app->hasPanelActive(), 30000);
    app->togglePanelWindow();
    QVERIFY(!panel->isVisible());
    QVERIFY(!app->hasPanelActive());
    app->togglePanelWindow();
    QVERIFY(panel->isVisible());

    // A screen change while the panel is in front: hidden, then shown again
    // in a place on the screens that remain.
    QTRY_VERIFY_WITH_TIMEOUT(app->hasPanelActive(), 30000);
    // x 2000 lies off the 800x600 layout set next, so the panel has to be brought back onto it.
    panel->move(2000, 100);
    setScreens({{QRect(0, 0, 800, 600), QRect(0, 0, 800, 600)}});
    // The panel hides at once and reappears later through the event loop, hence the polling check
    // after it.
    app->screenCountChanged(1);
    QVERIFY(!panel->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(panel->isVisible(), 30000);
    // The same 16-pixel rule as `panelBackOnScreen`: the shrunk frame must meet the remaining
    // screen.
    QVERIFY(panel->geometry().adjusted(16, 16, -16, -16).intersects(QRect(0, 0, 800, 600)));

    // Not in front: nothing happens.
    app->hidePanelWindow();
    app->screenCountChanged(2);
    QVERIFY(!panel->isVisible());
}

void TestShellPanel::dockedGroupStaysInTheWorkArea_data()
{
    QTest::addColumn<QList<BDesktop::Screen>>("screens");
    QTest::addColumn<QPoint>("panelAt");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QList<BDesktop::Screen>>("after");
    QTest::addColumn<QString>("side");
    QTest::addColumn<QPoint>("dragBy");

    // Rows with no screen change afterwards pass an empty `after` list.
    const QList<BDesktop::Screen> none;
    const QList<BDesktop::Screen> bar = {{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 760)}};
    // clang-format off
    QTest::newRow("near the right edge") << bar << QPoint(1280 - 120, 100) << "dock" << none << "left" << QPoint();
    QTest::newRow("half off the right edge") << bar << QPoint(1280 - 30, 100) << "dock" << none << "left" << QPoint();
    QTest::newRow("at the left edge") << bar << QPoint(0, 100) << "dock" << none << "right" << QPoint();
    QTest::newRow("above the bottom bar") << bar << QPoint(600, 700) << "dock" << none << "left" << QPoint();
    QTest::newRow("at the second screen's left edge") << twoScreens() << QPoint(1280, 300) << "dock" << none << "right" << QPoint();
    // Dragged 900 to the right from x 700, the frame would end far past 1280, so the group has to
    // be pulled back inside the work area.
    QTest::newRow("dragged past the right edge") << bar << QPoint(700, 100) << "drag" << none << "left" << QPoint(900, 100);
    QTest::newRow("dragged past the bottom left corner") << bar << QPoint(700, 300) << "drag" << none << "left" << QPoint(-900, 600);
    QTest::newRow("its screen removed") << twoScreens() << QPoint(2100, 200) << "screens" << bar << "left" << QPoint();
    QTest::newRow("its screen removed, not in front") << twoScreens() << QPoint(2100, 200) << "screens behind" << bar << "left" << QPoint();
    // With a full 800-high work area the group fits at y 640; the bar ends the work area at 760,
    // so the group has to move up.
    QTest::newRow("a bar appears under it") << oneScreen() << QPoint(700, 640) << "work area" << bar << "left" << QPoint();
    // clang-format on
}

void TestShellPanel::dockedGroupStaysInTheWorkArea()
{
    QFETCH(QList<BDesktop::Screen>, screens);
    QFETCH(QPoint, panelAt);
    QFETCH(QString, step);
    QFETCH(QList<BDesktop::Screen>, after);
    QFETCH(QString, side);
    QFETCH(QPoint, dragBy);
    const QString name = QStringLiteral("downloader");
    for (const QString& module : app->moduleWindowNameList())
        app->moduleActivate(module, false);
    setScreens(screens);
    VantorKiv* panel = app->panel();
    ModuleWindow* module = app->moduleWindow(name);
    QVERIFY(panel->isVisible());
    // The panel is placed before the module opens, so the module docks beside the panel's new
    // position.
    panel->move(panelAt);
    app->moduleActivate(name, true);
    QVERIFY(module->isVisible());

    // The union of both frames: any part of either window outside the work area fails the check.
    const auto group = [&] { return panel->windowFrameGeometry() | module->windowFrameGeometry(); };
    const auto area = [&] {
        // Looked up on each call from the panel frame's centre, so after a screen change it
        // follows the new layout.
        return BDesktop::availableGeometry(BDesktop::screenNumber(panel->windowFrameGeometry().center()));
    };
    if (step == QLatin1String("drag")) {
        QVERIFY2(area().contains(group()), "docked inside before the drag");
        dragWindow(panel, dragBy);
        // The drag must actually move the panel; one that left it at `panelAt` would test nothing.
        QVERIFY(panel->pos() != panelAt);
    } else if (step.startsWith(QLatin1String("screens"))) {
        // While the fake lives, only frames listed in it count as wholly in sight, so whether the
        // panel is in front depends on the branch below.
        FakeWindowManager wm;
        if (step == QLatin1String("screens behind")) {
            // An ordinary window takes activation so the panel is not in front; it deletes itself
            // when closed.
            auto* other = new QWidget;
            other->setAttribute(Qt::WA_DeleteOnClose);
            other->show();
            other->activateWindow();
            QTRY_VERIFY(QApplication::activeWindow() == other);
            QVERIFY(!app->hasPanelActive());
            setScreens(after);
            app->screenCountChanged(after.size());
            other->close();
        } else {
            // Listing the panel's frame makes `hasPanelActive` true without waiting for the window
            // system's activation.
            wm.wholeVisible << panel->frame();
            QVERIFY(app->hasPanelActive());
            setScreens(after);
            app->screenCountChanged(after.size());
        }
    } else if (step == QLatin1String("work area")) {
        QVERIFY(area().contains(group()));
        setScreens(after);
        // What a screen's new work area sets off.
        app->keepDockedGroupOnScreen();
    }

    // After a screen change the group may be hidden and shown again later, so the case waits until
    // both windows are back.
    QTRY_VERIFY(panel->isVisible() && module->isVisible());
    const auto text = [](const QRect& r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    QVERIFY2(area().contains(group()),
             qPrintable(text(group()) + QStringLiteral(" outside ") + text(area())));
    // Still docked: beside the panel with the module's margin between them.
    const QRect P = panel->windowFrameGeometry();
    const QRect M = module->windowFrameGeometry();
    const int m = module->panelMargin();
    // For a module on the left with a panel at x 1000 and a margin of 4, the module's right edge
    // must be 995, as 995 + 1 + 4 = 1000.
    if (side == QLatin1String("left"))
        QCOMPARE(M.right() + 1 + m, P.left());
    else
        QCOMPARE(P.right() + 1 + m, M.left());
    // Either the top edges or the bottom edges line up.
    QVERIFY(M.top() == P.top() || M.bottom() == P.bottom());
    // The group moves together still.
    panel->move(panel->pos() + QPoint(-5, -5));
    // A 5-pixel move of the panel must carry the module by exactly the same offset.
    QCOMPARE(module->windowFrameGeometry().topLeft(), M.topLeft() + QPoint(-5, -5));
}

void TestShellPanel::wholeVisibleCountsAsActive()
{
    FakeWindowManager wm;
    auto* other = new QWidget;
    other->show();
    other->activateWindow();
    // Another window active, so the panel does not count as in front.
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == other, 30000);
    QVERIFY(!app->hasPanelActive());
    // A module window's frame wholly in sight counts like the panel's.
    app->moduleActivate(QStringLiteral("player"), true);
    // Opening the module may take activation, so the other window is activated again before the
    // frame is listed.
    other->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == other, 30000);
    wm.wholeVisible << app->moduleWindow(QStringLiteral("player"))->frame();
    QVERIFY(app->hasPanelActive());
    // With the panel counted as active, the toggle hides it.
    app->togglePanelWindow();
    QVERIFY(!app->panel()->isVisible());
    // This window has no delete-on-close, so it is deleted by hand while the fake is still alive.
    delete other;
}

void TestShellPanel::fullScreenHidesPanelAndMascot()
{
    FakeWindowManager wm;
    // Makes the mascot so that both windows can be checked.
    app->animationEnable(true);
    MascotBase* mascot = app->animation();
    VantorKiv* panel = app->panel();

    wm.fullScreen = true;
    // Set to false, both windows stay shown despite a full-screen window; removing the key below
    // returns to the default, under which both hide.
    setConf("appearance", "hide-if-fullscreen", false);
    app->fullScreenCheck();
    QVERIFY(panel->isVisible());
    QVERIFY(mascot->isVisible());

    app->configuration()->remove(QStringLiteral("appearance"), QStringLiteral("hide-if-fullscreen"));
    app->fullScreenCheck();
    QVERIFY(!panel->isVisible());
    QVERIFY(!mascot->isVisible());
    wm.fullScreen = false;
    // Once the full-screen window is gone, both come back, because neither was hidden by the user.
    app->fullScreenCheck();
    QVERIFY(panel->isVisible());
    QVERIFY(mascot->isVisible());

    // Windows the user hid stay hidden when the full-screen window goes.
    app->hidePanelWindow();
    app->animationToggleVisible(false);
    app->fullScreenCheck();
    QVERIFY(!panel->isVisible());
    QVERIFY(!mascot->isVisible());
}

void TestShellPanel::mascotMadeOnce()
{
    // `init` turned the mascot off, so none exists yet.
    QVERIFY(!app->animation());
    QSignalSpy visibility(app, &Application::animationVisibilityChanged);
    app->animationEnable(true);
    // A second enable must neither make a second window nor emit another visibility change.
    app->animationEnable(true);
    QCOMPARE(windowsNamed(QStringLiteral("animation")).size(), 1);
    // The test modules' mascot records every call it receives as a line of text, read back through
    // `calls()`.
    auto* mascot = ShellTestModules::mascot(app);
    QVERIFY(mascot);
    QVERIFY(mascot->isVisible());
    QCOMPARE(mascot->contextMenuPolicy(), Qt::CustomContextMenu);
    QCOMPARE(visibility.count(), 1);
    QCOMPARE(visibility.at(0).at(0).toBool(), true);

    // Every module's status reached it, and their events are in its table.
    for (const QString& name : app->moduleWindowNameList()) {
        const QString status = app->moduleWindow(name)->status();
        // Each recorded status call reads as "moduleStatusChanged <status> <name>".
        QVERIFY2(mascot->calls().contains(QStringLiteral("moduleStatusChanged ") + status + QLatin1Char(' ') +
                                          name),
                 qPrintable(name));
        const QHash<QString, int> events = app->moduleWindow(name)->animationEvents();
        for (auto it = events.cbegin(); it != events.cend(); ++it)
            QVERIFY(mascot->eventWeights().contains(it.key()));
    }
    // Two modules' later statuses reach it, each with its own module's name.
    const QStringList names = app->moduleWindowNameList();
    QVERIFY(names.size() >= 2);
    for (int i = 0; i < 2; ++i)
        emit app->moduleWindow(names.at(i))->moduleStatusChanged(QStringLiteral("Busy %1").arg(i));
    for (int i = 0; i < 2; ++i)
        QVERIFY2(
            mascot->calls().contains(QStringLiteral("moduleStatusChanged Busy %1 ").arg(i) + names.at(i)),
            qPrintable(mascot->calls().join(QLatin1Char('|'))));
    // A string list's `contains` matches whole entries, so this fails only if a status arrived
    // without its module's name.
    QVERIFY(!mascot->calls().contains(QStringLiteral("moduleStatusChanged Busy 0")));
    // A module's work signals reach it.
    emit app->moduleWindow(QStringLiteral("player"))->addAnimationEvent(QStringLiteral("playing"), true);
    // The flag true is recorded as 1.
    QVERIFY(mascot->calls().contains(QStringLiteral("addEvent 1 playing")));

    // A click toggles the panel.
    QTRY_VERIFY_WITH_TIMEOUT(app->hasPanelActive(), 30000);
    // The mascot's `activated` signal stands for the click.
    emit mascot->activated();
    QVERIFY(!app->panel()->isVisible());
    emit mascot->activated();
    QVERIFY(app->panel()->isVisible());

    // Hidden through the tray's entry, it stays; shown again, the same one.
    // The tray gets a new menu whose entry shows the new state.
    const QPointer<QMenu> trayMenu = app->tray()->menu();
    app->animationToggleVisible(false);
    QVERIFY(!mascot->isVisible());
    QCOMPARE(app->animation(), mascot);
    QVERIFY(app->tray()->menu());
    QVERIFY(app->tray()->menu() != trayMenu.data());
    bool entryFound = false;
    for (QAction* a : app->tray()->menu()->actions()) {
        // The ampersand marks the entry's keyboard mnemonic.
        if (a->text() == QLatin1String("Show &Drommel")) {
            entryFound = true;
            QVERIFY(!a->isChecked());
        }
    }
    QVERIFY(entryFound);
    app->animationToggleVisible(true);
    QVERIFY(mascot->isVisible());
    QCOMPARE(app->animation(), mascot);

    QPointer<QWidget> guard(mascot);
    app->animationEnable(false);
    // Disabling deletes the mascot at once, not later in the event loop.
    QVERIFY(guard.isNull());
    QVERIFY(!app->animation());
    // The last visibility change emitted reports it hidden.
    QCOMPARE(visibility.last().at(0).toBool(), false);

    // Shown while off: it is made.
    app->animationToggleVisible(true);
    QVERIFY(app->animation());
    QVERIFY(app->animation()->isVisible());
}

// The welcome screen is what the skin draws for it: a skin without a
// style sheet for it (the program's own) shows none, not a bare frame of a
// few pixels behind the mascot; one that draws it gets it at its size, in
// front of the mascot, in the default screen's corner, until the panel shows.
void TestShellPanel::welcomeScreenPlaced_data()
{
    QTest::addColumn<bool>("skinDrawsIt");
    QTest::newRow("skin without a welcome screen") << false;
    QTest::newRow("skin that draws one") << true;
}

void TestShellPanel::welcomeScreenPlaced()
{
    QFETCH(bool, skinDrawsIt);
    // The style sheet, the resource list and the compiled file all live in this directory, which
    // is removed when the case ends.
    QTemporaryDir dir;
    const QString rccFile = dir.filePath(QStringLiteral("welcome.rcc"));
    if (skinDrawsIt) {
        QFile css(dir.filePath(QStringLiteral("WelcomeScreen.css")));
        QVERIFY(css.open(QIODevice::WriteOnly));
        // The sheet gives the window's content frame only a minimum size, 220x90, which the size
        // check below relies on.
        css.write("BFrame#WindowContentFrame { min-width: 220px; min-height: 90px; }\n");
        css.close();
        QFile qrc(dir.filePath(QStringLiteral("welcome.qrc")));
        QVERIFY(qrc.open(QIODevice::WriteOnly));
        qrc.write("<RCC><qresource prefix=\"/\"><file>WelcomeScreen.css</file></qresource></RCC>");
        qrc.close();
        QProcess rcc;
        // The resource compiler's path comes from the build; binary output is a file that
        // `registerResource` can load under /skin.
        rcc.start(QStringLiteral(QT_RCC_PATH),
                  {QStringLiteral("--binary"), QStringLiteral("-o"), rccFile, qrc.fileName()});
        QVERIFY(rcc.waitForFinished(60000) && rcc.exitCode() == 0);
        QVERIFY(QResource::registerResource(rccFile, QStringLiteral("/skin")));
    }
    // A shared_ptr holding null with a deleter still calls that deleter when it goes, so the
    // resource is unregistered on every later way out of the case, failed checks included.
    const std::shared_ptr<void> unregister(nullptr, [&](void*) {
        if (skinDrawsIt)
            QResource::unregisterResource(rccFile, QStringLiteral("/skin"));
    });
    // The default screen, first in the list, lies to the right, with its work area starting 24
    // pixels down.
    const QList<BDesktop::Screen> two = {{QRect(1280, 0, 1024, 768), QRect(1280, 24, 1024, 744)},
                                         {QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)}};
    setScreens(two);
    // The panel is hidden because the welcome screen lasts only until the panel shows.
    app->hidePanelWindow();
    setConf("application", "request-default-config", true);
    setConf("welcomesplash", "geom", "R-75,B-120");
    // With the default-config request on, making the mascot is what brings up the welcome screen.
    app->animationEnable(true);
    const QList<QWidget*> found = windowsNamed(QStringLiteral("WelcomeScreen"));
    if (!skinDrawsIt) {
        QVERIFY(found.isEmpty());
        return;
    }
    QCOMPARE(found.size(), 1);
    QPointer<QWidget> welcome(found.first());
    QVERIFY(welcome->isVisible());
    QVERIFY(welcome->windowFlags() & Qt::Window);
    QVERIFY(welcome->windowFlags() & Qt::WindowStaysOnTopHint);
    const QRect r = welcome->geometry();
    // The window has to lie wholly inside the default screen's work area, 1280,24 1024x744.
    QVERIFY2(QRect(1280, 24, 1024, 744).contains(r),
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())));
    QVERIFY2(r.width() >= 220 && r.height() >= 90,
             qPrintable(QStringLiteral("%1x%2").arg(r.width()).arg(r.height())));
    // Nearer the bottom-right corner of the default screen than its middle.
    QVERIFY(r.center().x() > 1280 + 512 && r.center().y() > 24 + 372);

    // Showing the panel closes it for good.
    QVERIFY(!app->panel()->isVisible());
    QSignalSpy shown(app->panel(), &BWindow::shown);
    app->activatePanelWindow();
    QCOMPARE(shown.count(), 1);
    // Closed through the event loop, so the guard is polled until it is null.
    QTRY_VERIFY_WITH_TIMEOUT(welcome.isNull(), 30000);
}

void TestShellPanel::miniMenuOnlyWithTheMascot()
{
    // Without a mascot, the request makes no menu.
    app->miniMenuEnable();
    QVERIFY(!app->miniMenu());
    app->animationEnable(true);
    app->miniMenuEnable(true, false);
    QVERIFY(!app->miniMenu());
    // A menu appears only with both arguments true, which the call without arguments also gives.
    app->miniMenuEnable(false, true);
    QVERIFY(!app->miniMenu());
    app->miniMenuEnable();
    QVERIFY(app->miniMenu());
}

void TestShellPanel::miniMenuReusedAndFollowsModules()
{
    app->animationEnable(true);
    app->miniMenuEnable();
    auto* menu = qobject_cast<MiniMenu*>(app->miniMenu());
    QVERIFY(menu);
    QCOMPARE(menu->objectName(), QStringLiteral("minimenu"));
    QCOMPARE(menu->anchor(), app->animation());
    // The mascot is both the menu's anchor and its parent, so the menu goes when the mascot is
    // deleted.
    QCOMPARE(menu->parentWidget(), app->animation());
    for (const char* name : {"uploader", "player", "downloader"})
        QVERIFY2(!menu->moduleButton(QLatin1String(name))->isHidden(), name);

    // Enabled again: the same menu, no second one.
    app->miniMenuEnable(true);
    QCOMPARE(app->miniMenu(), menu);
    // A second enable finds the existing menu: one child of its type, the same pointer.
    QCOMPARE(app->animation()->findChildren<MiniMenu*>().size(), 1);

    // A module switched off hides its button.
    app->setModuleEnabled(QStringLiteral("downloader"), false);
    QVERIFY(menu->moduleButton(QStringLiteral("downloader"))->isHidden());
    app->setModuleEnabled(QStringLiteral("downloader"), true);
    QVERIFY(!menu->moduleButton(QStringLiteral("downloader"))->isHidden());

    // Switched off: detached and deleted later, the pointer null at once.
    QPointer<MiniMenu> guard(menu);
    app->miniMenuEnable(false);
    QVERIFY(!app->miniMenu());
    // Detached from the mascot at once; the deletion itself happens later in the event loop, hence
    // the polling check.
    QVERIFY(!guard->parentWidget());
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 30000);
}

void TestShellPanel::miniMenuGoneWithTheMascot()
{
    app->animationEnable(true);
    app->miniMenuEnable();
    QPointer<QWidget> menu(app->miniMenu());
    QVERIFY(menu);
    // Deleting the mascot takes its child menu with it at once.
    app->animationEnable(false);
    QVERIFY(menu.isNull());
    QVERIFY(!app->miniMenu());
    // Nothing left to reach: module changes and a new mini menu request are safe.
    app->setModuleEnabled(QStringLiteral("player"), false);
    app->setModuleEnabled(QStringLiteral("player"), true);
    // With no mascot, the request makes no menu.
    app->miniMenuEnable();
    QVERIFY(!app->miniMenu());
    // A new mascot gets a new menu.
    app->animationEnable(true);
    app->miniMenuEnable();
    QVERIFY(app->miniMenu());
    // The new menu is parented to the new mascot.
    QCOMPARE(app->miniMenu()->parentWidget(), app->animation());
}

void TestShellPanel::miniMenuButtonsOpenModules()
{
    app->animationEnable(true);
    app->moduleActivate(QStringLiteral("player"), true);
    app->miniMenuEnable();
    auto* menu = qobject_cast<MiniMenu*>(app->miniMenu());
    QVERIFY(menu);
    // The buttons start with the modules' state.
    QVERIFY(menu->moduleButton(QStringLiteral("player"))->isChecked());
    QVERIFY(!menu->moduleButton(QStringLiteral("uploader"))->isChecked());

    // Clicking a button opens its module.
    menu->moduleButton(QStringLiteral("uploader"))->click();
    QVERIFY(app->isModuleActive(QStringLiteral("uploader")));
    app->moduleActivate(QStringLiteral("uploader"), false);
    // Closing the module from the application unchecks the button, so the buttons follow module
    // state in both directions.
    QVERIFY(!menu->moduleButton(QStringLiteral("uploader"))->isChecked());
}

void TestShellPanel::hintPlacement_data()
{
    QTest::addColumn<bool>("mascotVisible");
    QTest::addColumn<bool>("mascotTaken");
    QTest::addColumn<bool>("trayTaken");
    QTest::addColumn<int>("place");
    // `asked` lists the targets tried, in order: m for mascot, t for tray, c for corner.
    QTest::addColumn<QString>("asked");
    QTest::newRow("mascot") << true << true << true << int(HintPlace::Mascot) << "m";
    QTest::newRow("mascot refused: tray") << true << false << true << int(HintPlace::Tray) << "mt";
    QTest::newRow("both refused: corner") << true << false << false << int(HintPlace::Corner) << "mtc";
    // A hidden mascot is never asked; placement goes straight to the corner.
    QTest::newRow("mascot hidden: corner") << false << true << true << int(HintPlace::Corner) << "c";
}

void TestShellPanel::hintPlacement()
{
    QFETCH(bool, mascotVisible);
    QFETCH(bool, mascotTaken);
    QFETCH(bool, trayTaken);
    QFETCH(int, place);
    QFETCH(QString, asked);
    QString calls;
    HintTargets targets;
    targets.mascot = [&] {
        calls += 'm';
        return mascotTaken;
    };
    targets.tray = [&] {
        calls += 't';
        return trayTaken;
    };
    targets.corner = [&] {
        calls += 'c';
        // The corner always accepts, so it ends every chain that reaches it.
        return true;
    };
    QCOMPARE(int(placeHints(mascotVisible, targets)), place);
    QCOMPARE(calls, asked);
}

void TestShellPanel::popupsFollowTheMascot()
{
    QVERIFY(hintManager);
    QVERIFY(hintManager->hasValidSkin());
    // Reset while no mascot exists, so the desktop manager at the top-right region is the starting
    // point.
    app->resetHintRegion();
    QCOMPARE(hintManager->objectName(), QStringLiteral("BNotificationHintManagerDesktop"));
    QCOMPARE(hintManager->region(), BNotificationHintManager::TopRight);

    app->animationEnable(true);
    // The manager's object name shows which kind is in use: the widget one follows the mascot, the
    // desktop one the screen.
    QCOMPARE(hintManager->objectName(), QStringLiteral("BNotificationHintManagerWidget"));
    app->animationToggleVisible(false);
    QCOMPARE(hintManager->objectName(), QStringLiteral("BNotificationHintManagerDesktop"));
    // Back on the desktop, the region is top right again.
    QCOMPARE(hintManager->region(), BNotificationHintManager::TopRight);
    app->animationToggleVisible(true);
    QCOMPARE(hintManager->objectName(), QStringLiteral("BNotificationHintManagerWidget"));
    app->animationEnable(false);
    QCOMPARE(hintManager->objectName(), QStringLiteral("BNotificationHintManagerDesktop"));
}

void TestShellPanel::elementOpacity_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<bool>("modulesTransparent");
    QTest::addColumn<double>("panel");
    QTest::addColumn<double>("modules");
    QTest::addColumn<double>("mascot");
    // Each row names the element set to 0.5 and the opacities expected afterwards for the panel,
    // every module window and the mascot.
    QTest::newRow("panel alone") << "panel" << false << 0.5 << 1.0 << 1.0;
    QTest::newRow("panel with its modules") << "panel" << true << 0.5 << 0.5 << 1.0;
    QTest::newRow("modules") << "modules" << false << 1.0 << 0.5 << 1.0;
    QTest::newRow("mascot") << "animation" << true << 1.0 << 1.0 << 0.5;
    // An unknown element name changes nothing.
    QTest::newRow("unknown") << "nosuch" << true << 1.0 << 1.0 << 1.0;
}

void TestShellPanel::elementOpacity()
{
    QFETCH(QString, element);
    QFETCH(bool, modulesTransparent);
    QFETCH(double, panel);
    QFETCH(double, modules);
    QFETCH(double, mascot);
    app->animationEnable(true);
    // Opacities persist on the windows between rows, so all three are put back at 1.0 before the
    // row's change.
    for (const char* e : {"panel", "modules", "animation"})
        app->setElementOpacity(QLatin1String(e), 1.0);
    setConf("modules", "transparent", modulesTransparent);
    // Applying to the panel reaches the module windows only when modules/transparent is on, as the
    // first two rows show.
    app->setElementOpacity(element, 0.5);
    COMPARE_OPACITY(app->panel(), panel);
    for (const QString& name : app->moduleWindowNameList())
        COMPARE_OPACITY(app->moduleWindow(name), modules);
    COMPARE_OPACITY(app->animation(), mascot);
}

void TestShellPanel::opacityOnEnter()
{
    VantorKiv* panel = app->panel();
    ModuleWindow* player = app->moduleWindow(QStringLiteral("player"));
    ModuleWindow* uploader = app->moduleWindow(QStringLiteral("uploader"));
    setConf("panel", "transparent", true);
    // Opacity settings are percentages: 60 shows as 0.6 and 70 as 0.7 in the checks below.
    setConf("panel", "opacity", 60);
    setConf("modules", "transparent", true);
    setConf("animation", "transparent", true);
    setConf("animation", "opacity", 70);
    // Puts the panel, and with transparent modules also the module windows, at 0.6 to start.
    app->setElementOpacity(QStringLiteral("panel"), 0.6);

    // Leaving a module window: panel and modules take the panel's opacity.
    emit player->entered(true);
    COMPARE_OPACITY(panel, 1.0);
    COMPARE_OPACITY(uploader, 1.0);
    emit player->entered(false);
    COMPARE_OPACITY(panel, 0.6);
    COMPARE_OPACITY(uploader, 0.6);
    // On leaving, the window that was entered goes back to 0.6 as well.
    COMPARE_OPACITY(player, 0.6);

    // The mascot has settings of its own, and its opacity from the start.
    app->animationEnable(true);
    MascotBase* mascot = app->animation();
    // The mascot starts at its own 70 percent, not the panel's 60.
    COMPARE_OPACITY(mascot, 0.7);
    emit mascot->entered(true);
    COMPARE_OPACITY(mascot, 1.0);
    // The mouse over the mascot leaves the panel's opacity alone.
    COMPARE_OPACITY(panel, 0.6);
    emit mascot->entered(false);
    COMPARE_OPACITY(mascot, 0.7);

    // Without the mouse-over switch, the opacity stays.
    setConf("panel", "disable-transparent-on-mouse-over", false);
    emit panel->entered(true);
    COMPARE_OPACITY(panel, 0.6);
    // Without panel transparency, nothing follows the mouse.
    setConf("panel", "disable-transparent-on-mouse-over", true);
    setConf("panel", "transparent", false);
    emit panel->entered(true);
    COMPARE_OPACITY(panel, 0.6);
    // Modules not transparent: only the panel changes.
    setConf("panel", "transparent", true);
    setConf("modules", "transparent", false);
    emit panel->entered(true);
    // Only the panel turns opaque; the uploader keeps 0.6.
    COMPARE_OPACITY(panel, 1.0);
    COMPARE_OPACITY(uploader, 0.6);
    // Opacities are put back at 1.0 for later cases, since `init` removes only the configuration
    // keys.
    for (const char* e : {"panel", "modules"})
        app->setElementOpacity(QLatin1String(e), 1.0);
}

void TestShellPanel::backgroundStyleByLoginState()
{
    // Read by the same name the windows use; an empty sheet would let the comparisons below pass
    // without showing anything.
    const QString css = load_css(QStringLiteral("moduleBackgroundFrame"));
    QVERIFY(!css.isEmpty());
    // No account is configured in `main`, so no login has happened.
    QVERIFY(!app->isLogged());
    app->reloadPanelBackgroundStyle();
    // The panel and every module window, each checked for the same sheet and logged flag.
    QList<BWindow*> windows{app->panel()};
    for (const QString& name : app->moduleWindowNameList())
        windows << app->moduleWindow(name);
    for (BWindow* w : qAsConst(windows)) {
        QCOMPARE(w->property("logged").toBool(), false);
        QCOMPARE(w->backgroundFrame()->styleSheet(), css);
    }
}

int main(int argc, char** argv)
{
    // The suite's data directory, removed when `main` returns.
    QTemporaryDir dir;
    ShellSuiteOptions options;
    // The panel is shown at start-up, which `initTestCase` waits for and `panelShownOnceAtStart`
    // counts.
    options.settings = {{"panel", "panel-at-start", "show"},
                        {"repository", "updater", false},
                        // No account: no login starts. Should anything still
                        // ask the service, it finds a closed port on this
                        // machine.
                        {"proto-wekiv", "webservice-main", "127.0.0.1:1"},
                        {"proto-wekiv", "webservice-session", "127.0.0.1:1"},
                        {"proto-wekiv", "webservice-redirect", false}};
    PanelShowCount shows;
    // Runs before the application initialises, so the filter sees the panel's very first show.
    options.beforeInit = [&shows](Application* application) {
        startShows = &shows;
        application->installEventFilter(&shows);
    };
    return runShellSuite<TestShellPanel>("VkShellPanelTest", dir.path(), options, argc, argv);
}

#include "tst_shellpanel.moc"
