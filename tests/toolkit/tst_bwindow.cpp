// The skinned window: chrome, flags, style steps, floaters and their margins,
// ornaments, the corner mask, moving and docking on a two-screen layout, the
// position check and the stored geometry.
// vk-test-labels: gui
#include "bdesktop.h"
#include "blabel.h"
#include "blayout.h"
#include "bmessagebox.h"
#include "compositorfake.h"
#include "settings.h"
#include "bwindow.h"
#include "ibutton.h"
#include "inifile.h"
#include "modalbox.h"
#include "screenlayout.h"
#include "systools.h"
#include "testskin.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <QWindow>
#include <QSignalSpy>
#include <QtTest>

// Registers QKeyEvent* as a type that QVariant can hold; initTestCase also registers it at run
// time, which the signal spies need to record arguments of that type.
Q_DECLARE_METATYPE(QKeyEvent*)

namespace {

// Two screens side by side, each with a 30-pixel panel at its top.
QList<BDesktop::Screen> twoScreens()
{
    // Each pair is a screen's full geometry followed by its work area. The first screen sits at
    // the origin and the second starts at x 1000, so later tests can trace numbers from it: the
    // first screen's centre is (499, 399), and the second screen's work area runs from (1000, 30)
    // to (1799, 599).
    return {{QRect(0, 0, 1000, 800), QRect(0, 30, 1000, 770)},
            {QRect(1000, 0, 800, 600), QRect(1000, 30, 800, 570)}};
}

// Sends a mouse event synchronously, so the window's handlers have finished when this returns.
// `buttons` is the button state after the event, so a release passes Qt::NoButton.
void mouse(QWidget* w, QEvent::Type type, const QPoint& pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // Fills in the global position from the widget position, so window code that works in screen
    // coordinates gets values that agree with the local ones.
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Counts the style steps.
class CountingWindow : public BWindow
{
public:
    using BWindow::BWindow;
    // Bumped by preloadStylesEvent. It does not call the base, so only the count changes.
    int preloads = 0;
    // Bumped by reloadStylesEvent, which still runs the real reload after counting.
    int reloads = 0;

protected:
    void preloadStylesEvent() override { ++preloads; }
    void reloadStylesEvent() override
    {
        ++reloads;
        // Calls the base so the window still applies its styles; the tests that read roundRadius
        // or the title bar need that.
        BWindow::reloadStylesEvent();
    }
};

} // namespace

// Counts the show and hide events a widget gets while it lives.
class EventCounter : public QObject
{
public:
    // Writes through the caller's counters, so those ints must outlive the filter. Destroying the
    // filter object detaches it from the widget.
    EventCounter(QWidget* widget, int* shows, int* hides) : _shows(shows), _hides(hides)
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            ++*_shows;
        else if (event->type() == QEvent::Hide)
            ++*_hides;
        // Returning false lets every event reach the widget unchanged, so counting never alters
        // behaviour.
        return false;
    }

private:
    int* _shows;
    int* _hides;
};

class TestBWindow : public QObject
{
    Q_OBJECT

private slots:
    // Runs once for the whole test object. The skin has to load, or every later style and ornament
    // check would be meaningless.
    void initTestCase()
    {
        qRegisterMetaType<QKeyEvent*>();
        QVERIFY(TestSkin::load());
        // The settings store is parented to the test object, so it lives for the whole run.
        conf0 = new IniFile::Ini(this);
    }
    // Clears stored settings after each test function, so values such as a stored geometry or a
    // validation delay never leak into the next test.
    void cleanup() { conf0->clear(); }

    // Checks that the chrome widgets exist under fixed object names, because findChild and the
    // button lookups depend on those names. Button value 8 lies outside the known buttons and must
    // give null. A mask of 255 means all eight low bits are set on a fresh window.
    void chromeNames()
    {
        BWindow w("Some title");
        for (const char* name :
             {"WindowFrame", "BackgroundFrame", "WindowTitleBar", "WindowContentFrame", "WindowTitleBarLogo",
              "WindowTitleBarClose", "WindowTitleBarText", "WindowTitleBarExtraWidget", "WindowResize"})
            QVERIFY2(w.findChild<QWidget*>(name), name);
        QCOMPARE(w.button(BWindow::LogoButton)->objectName(), QString("WindowTitleBarLogo"));
        QCOMPARE(w.button(BWindow::CloseButton)->objectName(), QString("WindowTitleBarClose"));
        QCOMPARE(w.button(BWindow::ResizeButton)->objectName(), QString("WindowResize"));
        QVERIFY(!w.button(BWindow::Button(8)));
        QCOMPARE(w.property("WindowServer").toString(), QString("macx"));
        QCOMPARE(w.property("os").toString(), QString(" unix mac"));
        QVERIFY(w.property("compositeManager").isValid());
        QVERIFY(w.testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(!w.transparent());
        QCOMPARE(w.buttonsMask(), 255u);
    }

    // Each row pairs a flag passed to the constructor with the window type expected after
    // construction. With no flags, the result is a plain Qt::Window.
    void flags_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("type");
        QTest::newRow("none") << 0 << int(Qt::Window);
        QTest::newRow("dialog") << int(Qt::Dialog) << int(Qt::Dialog);
        QTest::newRow("tool") << int(Qt::Tool) << int(Qt::Tool);
    }
    void flags()
    {
        QFETCH(int, flags);
        QFETCH(int, type);
        BWindow w(nullptr, Qt::WindowFlags(flags));
        // Only the type bits are compared, because the window also adds hints of its own, such as
        // the frameless hint checked next.
        QCOMPARE(int(w.windowFlags() & Qt::WindowType_Mask), type);
        QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(!(w.windowFlags() & Qt::WindowStaysOnTopHint));
        // Turning on the stays-on-top hint must leave the type bits alone; the next compare shows
        // a dialog or tool stays what it was.
        w.setOnTop(true);
        QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(int(w.windowFlags() & Qt::WindowType_Mask), type);
    }

    // A shown window takes new flags where it is: hidden and shown again at
    // once, a window manager can lose it.
    void shownWindowKeepsShowingThroughFlagChanges()
    {
        BWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QWindow* handle = w.windowHandle();
        int shows = 0;
        int hides = 0;
        // The counter is installed only after the window is exposed, so the first show is not
        // counted; any later show or hide would mean the flag changes re-showed the window.
        EventCounter counter(&w, &shows, &hides);
        w.setOnTop(true);
        w.setSticky(true);
        w.setSkipTaskbar(true);
        w.setOnTop(false);
        // Delivers any queued show or hide events before the counts are read.
        QCoreApplication::processEvents();
        QCOMPARE(shows, 0);
        QCOMPARE(hides, 0);
        QVERIFY(w.isVisible());
        // The native window is the same object, so the flag changes did not recreate it.
        QCOMPARE(w.windowHandle(), handle);
        w.setOnTop(true);
        QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
        // The new hint reaches the native window too, not only the widget's flags.
        QVERIFY(handle->flags() & Qt::WindowStaysOnTopHint);
        QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    }

    void stickySetAlways()
    {
        BWindow w;
        // The set flag starts false. Calling setSticky with false still sets it, so the flag
        // records that a choice was made even when the value equals the starting one.
        QVERIFY(!w._stickySet);
        w.setSticky(false);
        QVERIFY(w._stickySet);
        QVERIFY(!w.sticky());
    }

    // title() keeps the markup as given, while windowTitle() holds only the text with tags
    // removed.
    void htmlTitle()
    {
        BWindow w;
        w.setTitle("Queue of <b>music</b>");
        QCOMPARE(w.title(), QString("Queue of <b>music</b>"));
        QCOMPARE(w.windowTitle(), QString("Queue of music"));
    }

    // The platform title is the title's words, however the title was set:
    // the window manager shows no markup.
    void plainPlatformTitle_data()
    {
        QTest::addColumn<bool>("direct");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("plain");
        // clang-format off
        QTest::newRow("setTitle") << false << "<b>Download</b> files" << "Download files";
        QTest::newRow("setWindowTitle") << true << "<b>Download</b> files" << "Download files";
        QTest::newRow("entity") << false << "<b>Up &amp; down</b>" << "Up & down";
        QTest::newRow("plain stays") << true << "a < b" << "a < b";
        // A name with markup, escaped in the title bar: its plain words look
        // like markup again and must not be taken for a new title.
        QTest::newRow("escaped markup") << false << "<b>&lt;i&gt;x&lt;/i&gt;</b> - Details" << "<i>x</i> - Details";
        // clang-format on
    }
    void plainPlatformTitle()
    {
        QFETCH(bool, direct);
        QFETCH(QString, title);
        QFETCH(QString, plain);
        // The window starts with a different title, so each row's title is a real change.
        BWindow w("first");
        if (direct)
            w.setWindowTitle(title);
        else
            w.setTitle(title);
        QCOMPARE(w.windowTitle(), plain);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // After showing, the native window carries the same plain text; it is checked separately
        // from windowTitle().
        QCOMPARE(w.windowHandle()->title(), plain);
        // Rows set directly with text that has no markup, such as "a < b", skip this check. Every
        // other row must get back exactly the title it set.
        if (!direct || plain != title)
            QCOMPARE(w.title(), title);
    }

    void escape_data()
    {
        QTest::addColumn<bool>("rejectOnEscape");
        QTest::newRow("default") << true;
        QTest::newRow("kept open") << false;
    }
    void escape()
    {
        QFETCH(bool, rejectOnEscape);
        BWindow w;
        // Both values of this switch are tested: when it is true, Escape rejects and hides the
        // window; when it is false, the window stays open.
        w._rejectOnEscape = rejectOnEscape;
        QSignalSpy esc(&w, &BWindow::keyEscapePressed);
        QSignalSpy any(&w, &BWindow::keyPressed);
        QSignalSpy rejected(&w, &QDialog::rejected);
        w.show();
        QTest::keyClick(&w, Qt::Key_Escape);
        // Escape emits its own signal and the general key signal, once each.
        QCOMPARE(esc.count(), 1);
        QCOMPARE(any.count(), 1);
        QCOMPARE(rejected.count(), rejectOnEscape ? 1 : 0);
        QCOMPARE(w.isVisible(), !rejectOnEscape);
        QSignalSpy enter(&w, &BWindow::keyEnterPressed);
        // Shown again because the default row hid the window on Escape; Return needs a visible
        // window to reach.
        w.show();
        QTest::keyClick(&w, Qt::Key_Return);
        QCOMPARE(enter.count(), 1);
    }

    void styleStepsOnceAndOnSkinChange()
    {
        CountingWindow w;
        // Nothing is reloaded at construction, only when the window shows.
        QCOMPARE(w.reloads, 0);
        w.show();
        w.hide();
        w.show();
        // Show, hide and show again ran each style step just once, so only the first showing loads
        // styles.
        QCOMPARE(w.preloads, 1);
        QCOMPARE(w.reloads, 1);
        // Explicit calls run each step again, one count per call.
        w.preloadStyles();
        w.reloadStyles();
        QCOMPARE(w.preloads, 2);
        QCOMPARE(w.reloads, 2);
        QCOMPARE(w.logoIconName(), QString("logo"));
    }

    void ownStyleSheetByObjectName()
    {
        // The sheet is picked by object name: this name gets a radius of 3, while a name with no
        // sheet of its own gets 7 in the test skin.
        BWindow w("TestStyledWindow", "Styled");
        w.show();
        QCOMPARE(w.roundRadius(), 3);
        BWindow other("OtherWindow", "Plain");
        other.show();
        QCOMPARE(other.roundRadius(), 7);
    }

    // A window without a sheet of its own takes the application's rules
    // through the application, also when its styles are loaded again, and
    // keeps no copy of the application's sheet.
    void applicationSheetReachesPlainWindow()
    {
        QVERIFY(TestSkin::load());
        const QString before = qApp->styleSheet();
        // The guard restores the application's sheet even when a check fails and returns early, so
        // later tests see the skin unchanged.
        const auto restore = qScopeGuard([&] { qApp->setStyleSheet(before); });
        // Installs the sheet loaded under the name qt as the application's style sheet.
        qApp->setStyleSheet(load_css_file(QStringLiteral("qt")));
        BWindow w("AppStyledWindow", "Plain");
        w.show();
        QCOMPARE(w.roundRadius(), 4);
        QVERIFY(w.styleSheet().isEmpty());
        // Radius 9 set by hand is replaced by the application rule's 4 on reload, which shows the
        // rule is applied again rather than cached on the window.
        w.setRoundRadius(9);
        w.reloadStyles();
        QCOMPARE(w.roundRadius(), 4);
        QVERIFY(w.styleSheet().isEmpty());
        BWindow styled("TestStyledWindow", "Styled");
        styled.show();
        // A window with its own sheet holds that sheet's text directly.
        QVERIFY(styled.styleSheet().contains(QLatin1String("qproperty-roundRadius: 3")));
    }

    void resizingOrientationsHideGrip()
    {
        BWindow w;
        w.show();
        // With no orientations, the grip is hidden and its bit leaves the button mask. Giving any
        // orientation back shows it again.
        w.setResizingOrientations(Qt::Orientations());
        QVERIFY(!w.button(BWindow::ResizeButton)->isVisible());
        QVERIFY(!(w.buttonsMask() & BWindow::ResizeButton));
        w.setResizingOrientations(Qt::Vertical);
        QVERIFY(w.button(BWindow::ResizeButton)->isVisible());
        QCOMPARE(w.resizingOrientations(), Qt::Orientations(Qt::Vertical));
    }

    void titlebarHeight()
    {
        BWindow w;
        w.show();
        w.setTitlebarHeight(30);
        QCOMPARE(w.titleBar()->height(), 30);
        // The content frame's geometry expression follows the new title bar height of 30.
        QCOMPARE(w.contentFrame()->bGeometryValue(), QString("0:R,30:B"));
    }

    // Floaters 10 px left of the frame and 6 px below it grow the window by
    // those margins while the frame stays where it is on the screen.
    void floaterMargins()
    {
        BWindow w("Floaters");
        w.resize(200, 150);
        w.move(300, 200);
        w.show();
        QCoreApplication::processEvents();
        // Waits until the window has no floater margins before the frame's place is recorded.
        QTRY_COMPARE(w.windowLayout()->contentsMargins(), QMargins());
        // Recorded on the screen, so the check after the floater pass can show the frame did not
        // move.
        const QRect frameBefore = w.windowFrameGeometry();
        auto* left = new BLabel(&w);
        left->setObjectName("leftFloater");
        left->resize(20, 20);
        left->show();
        auto* below = new BLabel(&w);
        below->setObjectName("belowFloater");
        below->resize(20, 20);
        below->show();
        // "-10,10" puts the floater 10 px left of the frame, outside it; "20,B+6" puts the other
        // floater 6 px past the frame's bottom.
        w.addFloater(left, w.frame(), "-10,10");
        w.addFloater(below, w.frame(), "20,B+6");
        w.doFloaterLayout();
        // Margins take only the overhang: 10 on the left and 6 at the bottom. The size becomes
        // 200+10 by 150+6, and the window moves 10 left (300 to 290) so the frame keeps its screen
        // place.
        QCOMPARE(w.windowLayout()->contentsMargins(), QMargins(10, 0, 0, 6));
        QCOMPARE(w.size(), QSize(210, 156));
        QCOMPARE(w.pos(), QPoint(290, 200));
        QTRY_COMPARE(w.windowFrameGeometry(), frameBefore);
        // The frame now starts 10 px inside the window, so the floater at -10 relative to it lands
        // at window x 0.
        QCOMPARE(left->geometry().topLeft(), QPoint(0, 10));

        // Both floaters are moved back inside the frame. The next pass drops the margins and
        // returns the window to 200x150 at (300, 200).
        left->setBGeometryValue("5,10");
        below->setBGeometryValue("20,20");
        w.doFloaterLayout();
        QCOMPARE(w.windowLayout()->contentsMargins(), QMargins());
        QCOMPARE(w.size(), QSize(200, 150));
        QCOMPARE(w.pos(), QPoint(300, 200));
    }

    void queuedLayoutPassesMerge()
    {
        BWindow w;
        w.show();
        // Flushes the events from showing, so only the queued layout passes are counted.
        QCoreApplication::processEvents();
        w.queueFloaterLayout();
        w.queueFloaterLayout();
        w.queueFloaterLayout();
        int pending = 0;
        struct Counter : QObject
        {
            int* n;
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == BWindow::FloaterLayoutEvent)
                    ++*n;
                return false;
            }
        } counter;
        counter.n = &pending;
        // The filter is installed after the three posts but before they are delivered, so it sees
        // whatever reaches the window; one event means the three requests merged.
        w.installEventFilter(&counter);
        QCoreApplication::processEvents();
        QCOMPARE(pending, 1);
    }

    void ornaments()
    {
        BWindow w;
        // One entry can declare several ornaments, each a name followed by its geometry.
        w.setOrnaments({"a(0,0) b(10,10)"});
        QCOMPARE(w.ornaments().size(), 2);
        QVERIFY(w.ornament("a") && w.ornament("b"));
        // b is created first, so a lies above it.
        QVERIFY(w.children().indexOf(w.ornament("b")) < w.children().indexOf(w.ornament("a")));
        // The text in parentheses is kept as the floater's geometry value.
        QCOMPARE(w.floaters().value("a")->geometry->value(), QString("(0,0)"));
        // Setting a new list replaces the old ornaments, which is why "a" is gone from the
        // floaters below.
        w.setOrnaments({"glow(L,T)"});
        QCOMPARE(w.ornaments(), QStringList{"glow"});
        QCOMPARE(w.floaters().value("glow")->geometry->value(), QString());
        QVERIFY(!w.ornament("glow")->pixmap(Qt::ReturnByValue).isNull());
        // An ornament takes its picture's size.
        QCOMPARE(w.ornament("glow")->size(), QSize(10, 10));
        QVERIFY(!w.floaters().contains("a"));
        // Clearing removes every ornament.
        w.clearOrnaments();
        QVERIFY(w.ornaments().isEmpty());
    }

    void cornerMask()
    {
        BWindow w;
        w.resize(100, 80);
        w.show();
        w.setRoundRadius(0);
        // A radius of 0 means no corner mask at all.
        QVERIFY(w.mask().isEmpty());
        w.setRoundRadius(7);
        const QRegion m = w.mask();
        // With radius 7, the corner pixel is cut away, the middle stays, and the top edge at x 7
        // (past the curve) stays.
        QVERIFY(!m.contains(QPoint(0, 0)));
        QVERIFY(m.contains(QPoint(50, 40)));
        QVERIFY(m.contains(QPoint(7, 0)));
        const QRect grip = w.button(BWindow::ResizeButton)->geometry();
        // The grip's bottom-right pixel stays inside the mask, so the bottom-right corner is left
        // square where the grip sits.
        QVERIFY(m.contains(grip.bottomRight()));
    }

    // A compositing manager that comes or goes changes the window's shape at
    // once: the round corners while it blends them, the shape of what the
    // window draws without one, each as a window made then has it.
    void shapeFollowsTheCompositor_data()
    {
        QTest::addColumn<bool>("composited");
        QTest::newRow("compositor ends, then starts again") << true;
        QTest::newRow("compositor starts, then ends") << false;
    }
    void shapeFollowsTheCompositor()
    {
        QFETCH(bool, composited);
        // Shown, with the corners taken again once the grip stands in its
        // place.
        const auto showSettled = [](BWindow& w) {
            w.resize(200, 150);
            w.show();
            QCoreApplication::sendPostedEvents();
            w.setRoundRadius(0);
            w.setRoundRadius(7);
            QCoreApplication::sendPostedEvents();
        };
        const auto shapeMadeWith = [&showSettled](bool c) {
            SwitchableCompositor wm(c);
            BWindow w;
            showSettled(w);
            return w.mask();
        };
        // Index 0 is the shape without compositing and index 1 is the shape with it, so a bool
        // picks the expected shape directly.
        const QRegion shape[2] = {shapeMadeWith(false), shapeMadeWith(true)};
        // Both shapes must differ, or the switching checks below could not tell them apart.
        QVERIFY(shape[0] != shape[1]);

        SwitchableCompositor wm(composited);
        BWindow w;
        showSettled(w);
        QCOMPARE(w.mask(), shape[composited]);
        // Two toggles go away from the starting state and back, and each must reshape the window
        // at once.
        for (int change = 0; change < 2; ++change) {
            composited = !composited;
            wm.setComposited(composited);
            QVERIFY2(w.mask() == shape[composited], composited ? "composited" : "not composited");
        }
    }

    void titlebarMinimumWidth()
    {
        BWindow w;
        w.setTitle(QString(40, 'W'));
        w.setTitlebarTextFullyVisible(true);
        w.show();
        // The pixel width of the title text in the title label's font.
        const int t = w.titleLabel()->fontMetrics().horizontalAdvance(w.windowTitle());
        // Each title bar button counts as its picture's width plus 4.
        const int buttons = (w.button(BWindow::LogoButton)->currentPixmap().width() + 4) +
                            (w.button(BWindow::CloseButton)->currentPixmap().width() + 4);
        // Guards the sum used in the expected width.
        QVERIFY(buttons >= 40);
        w.resize(w.size());
        QCoreApplication::sendPostedEvents();
        // A resize event is sent directly, so the window's resize handling recomputes the title
        // bar's minimum width now.
        QResizeEvent e(w.size(), w.size());
        QApplication::sendEvent(&w, &e);
        // The minimum is the larger of the size hint and the buttons plus 110% of the text; for
        // example, a text 400 wide with buttons of 40 gives 40+440 = 480.
        QCOMPARE(w.titleBar()->minimumWidth(), qMax(w.titleBar()->sizeHint().width(), buttons + t * 11 / 10));
    }

    // Traced with a window 100 wide: at x 890 its right side is 989, 10 from the rectangle's right
    // of 999, so x becomes 900. A gap of exactly 20 stays, so only gaps under 20 snap. At y 695
    // the bottom gap is 5, so y becomes 700.
    void glue_data()
    {
        QTest::addColumn<QPoint>("in");
        QTest::addColumn<QPoint>("out");
        // Window 100x100, rectangle (0,0)-(999,799), distance 20.
        QTest::newRow("15 from left") << QPoint(15, 300) << QPoint(0, 300);
        QTest::newRow("exactly 20 from left") << QPoint(20, 300) << QPoint(20, 300);
        QTest::newRow("19 from top") << QPoint(300, 19) << QPoint(300, 0);
        QTest::newRow("right edge") << QPoint(890, 300) << QPoint(900, 300);
        QTest::newRow("bottom edge") << QPoint(300, 695) << QPoint(300, 700);
        QTest::newRow("far") << QPoint(400, 400) << QPoint(400, 400);
    }
    void glue()
    {
        QFETCH(QPoint, in);
        QFETCH(QPoint, out);
        BWindow w;
        w.resize(100, 100);
        QPoint p = in;
        w.glueToRect(p, QRect(0, 0, 1000, 800));
        QCOMPARE(p, out);
    }

    // A 10 px window in a 20 px rectangle is near both edges; the result shows the left and top
    // edges win.
    void narrowWindowEndsLeft()
    {
        BWindow w;
        w.resize(10, 10);
        QPoint p(5, 5);
        w.glueToRect(p, QRect(0, 0, 20, 20));
        QCOMPARE(p, QPoint(0, 0));
    }

    void activeAreas()
    {
        BWindow w;
        w.resize(200, 150);
        auto* inner = new QWidget(w.contentFrame());
        inner->setGeometry(10, 10, 50, 50);
        auto* child = new QWidget(inner);
        child->setGeometry(0, 0, 20, 20);
        w.show();
        QCoreApplication::processEvents();
        // The point lies inside the innermost child, so the property set on each ancestor decides.
        const QPoint inChild = child->mapTo(&w, QPoint(5, 5));
        QVERIFY(!w.isActiveArea(inChild));
        // Set on the parent, the property makes the child's point active.
        inner->setProperty("activeBWindowArea", true);
        QVERIFY(w.isActiveArea(inChild));
        // The child's own false overrides the parent's true.
        child->setProperty("activeBWindowArea", false);
        QVERIFY(!w.isActiveArea(inChild));
        // A point on the title bar is active without any property.
        QVERIFY(w.isActiveArea(w.titleBar()->mapTo(&w, QPoint(60, 5))));
        // Making the whole window active overrides the child's false.
        w.setWholeWindowActive(true);
        QVERIFY(w.isActiveArea(inChild));
    }

    void moveThresholdAndDocking()
    {
        ScreenLayoutOverride screens(twoScreens());
        BWindow w;
        w.setDockable(true);
        w.resize(100, 100);
        w.move(400, 400);
        w.show();
        QCoreApplication::processEvents();
        const QPoint start = w.pos();
        const QPoint grab(60, 12);
        mouse(&w, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
        // State 1 after the press: the button is down, but no move has started yet.
        QCOMPARE(w.dragState(), 1);
        // Along a line of constant x + y: never starts.
        mouse(&w, QEvent::MouseMove, grab + QPoint(10, -10), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(w.dragState(), 1);
        QCOMPARE(w.pos(), start);
        // A move of (6, 0) crosses the start threshold, giving state 2, while the diagonal move
        // above did not.
        mouse(&w, QEvent::MouseMove, grab + QPoint(6, 0), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(w.dragState(), 2);
        // Drag so the window would stand 15 px from the second screen's
        // left edge: it snaps to it.
        const QPoint target(1015, 300);
        // The mouse point is local to the window, which moves, so subtracting the current position
        // puts the window's top-left at the target.
        mouse(&w, QEvent::MouseMove, grab + target - w.pos(), Qt::NoButton, Qt::LeftButton);
        // x 1015 is 15 from the second screen's left edge at 1000, under the 20 snap distance, so
        // x becomes 1000.
        QCOMPARE(w.pos(), QPoint(1000, 300));
        mouse(&w, QEvent::MouseMove, grab + QPoint(1020, 300) - w.pos(), Qt::NoButton, Qt::LeftButton);
        // At 1020 the gap is exactly 20, so the window stays where it was dragged, as in the glue
        // rows.
        QCOMPARE(w.pos(), QPoint(1020, 300));
        mouse(&w, QEvent::MouseButtonRelease, grab, Qt::LeftButton, Qt::NoButton);
        // Release returns the state to 0.
        QCOMPARE(w.dragState(), 0);
    }

    void workAreaClamp()
    {
        BWindow w;
        w.resize(100, 100);
        w.move(50, 50);
        w.setWorkArea(QRect(0, 0, 400, 300));
        w.show();
        QCoreApplication::processEvents();
        const QPoint grab(50, 10);
        mouse(&w, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
        mouse(&w, QEvent::MouseMove, grab + QPoint(1000, 1000), Qt::NoButton, Qt::LeftButton);
        // In a 400x300 work area, a 100x100 window can go no further than (300, 200).
        QCOMPARE(w.pos(), QPoint(300, 200));
        mouse(&w, QEvent::MouseMove, grab + QPoint(-2000, -2000), Qt::NoButton, Qt::LeftButton);
        // Dragging far the other way stops at the work area's top-left.
        QCOMPARE(w.pos(), QPoint(0, 0));
    }

    // A dialog opens over the window it belongs to, in front and active,
    // and a second one of its kind does not cover the first.
    void dialogsInFrontOfTheirWindow()
    {
        // One screen whose work area ends at y 770, so every placement can be checked against that
        // rectangle.
        ScreenLayoutOverride screens({{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 770)}});
        BWindow owner(QStringLiteral("owner"));
        owner.resize(360, 480);
        owner.move(700, 200);
        owner.show();
        owner.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&owner));

        BWindow first(QStringLiteral("newDownload"), QStringLiteral("New download"));
        first.resize(300, 200);
        BWindow::showInFront(&first, &owner);
        QVERIFY(QTest::qWaitForWindowActive(&first));
        QCOMPARE(QApplication::activeWindow(), &first);
        // The dialog's centre matches its owner's centre.
        QCOMPARE(first.frameGeometry().center(), owner.frameGeometry().center());

        BWindow second(QStringLiteral("newDownload"), QStringLiteral("New download"));
        second.resize(300, 200);
        BWindow::showInFront(&second, &owner);
        QVERIFY(QTest::qWaitForWindowActive(&second));
        // A second dialog of the same name is offset by at least 28 px in x plus y from the first.
        QVERIFY((second.pos() - first.pos()).manhattanLength() >= 28);
        // Both stay inside the work area, the second one too.
        QVERIFY(QRect(0, 0, 1280, 770).contains(second.frameGeometry()));

        // Near the screen's edge the dialog is kept inside the work area.
        owner.move(1100, 600);
        BWindow third(QStringLiteral("other"), QStringLiteral("Other"));
        third.resize(300, 200);
        BWindow::showInFront(&third, &owner);
        QVERIFY(QRect(0, 0, 1280, 770).contains(third.frameGeometry()));
        QVERIFY(QTest::qWaitForWindowActive(&third));

        // A window whose contents are laid out only once it shows, larger
        // than it was placed with, still ends inside the work area.
        BWindow grown(QStringLiteral("grown"), QStringLiteral("Grown"));
        auto* layout = new QVBoxLayout(grown.contentFrame());
        auto* wide = new QWidget;
        wide->setMinimumSize(700, 300);
        layout->addWidget(wide);
        BWindow::showInFront(&grown, &owner);
        // The layout widens the window to at least 700 only after it shows, and then the work area
        // check must still hold.
        QTRY_VERIFY(grown.width() >= 700);
        QTRY_VERIFY2(QRect(0, 0, 1280, 770).contains(grown.frameGeometry()),
                     qPrintable(QStringLiteral("%1,%2 %3x%4")
                                    .arg(grown.x())
                                    .arg(grown.y())
                                    .arg(grown.width())
                                    .arg(grown.height())));
    }

    // A modal question opens over the middle of its window, in front and
    // active, blocks that window while it runs and answers by its buttons'
    // roles.
    void modalQuestionInFrontOfItsWindow_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("answer");
        QTest::newRow("OK") << int(QDialogButtonBox::AcceptRole) << int(QMessageBox::Ok);
        QTest::newRow("Cancel") << int(QDialogButtonBox::RejectRole) << int(QMessageBox::Cancel);
    }
    void modalQuestionInFrontOfItsWindow()
    {
        QFETCH(int, role);
        QFETCH(int, answer);
        ScreenLayoutOverride screens({{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 770)}});
        BWindow owner(QStringLiteral("owner"));
        owner.resize(360, 480);
        owner.move(700, 200);
        owner.show();
        owner.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&owner));
        // A stranger in front, as the download window can be.
        BWindow other(QStringLiteral("other"));
        other.resize(400, 400);
        other.move(650, 250);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));

        BMessageBox box(QMessageBox::NoIcon, QStringLiteral("New download"), QStringLiteral("Replace?"),
                        QMessageBox::Ok | QMessageBox::Cancel, &owner);
        QPoint centre;
        bool active = false, modal = false;
        // Set up before the box runs, because execInFront blocks until an answer. The callback
        // gets the shown dialog and records its centre, whether it is active, and whether it is
        // the modal widget.
        ModalBox::answer(QDialogButtonBox::ButtonRole(role), [&](QDialog* shown) {
            centre = shown->frameGeometry().center();
            QTRY_VERIFY(QApplication::activeWindow() == shown);
            active = QApplication::activeWindow() == shown;
            modal = QApplication::activeModalWidget() == shown && shown == &box;
        });
        // The answer is the standard button value that the row's role maps to.
        QCOMPARE(BWindow::execInFront(&box, &owner), answer);
        QVERIFY(active);
        QVERIFY(modal);
        // The recorded centre matches the owner's centre, checked after the box closes.
        QCOMPARE(centre, owner.frameGeometry().center());
    }

    // The user's drag of a window ends in one notice; a click does not move
    // it and gives none.
    void dragFinishedAfterAMoveOnly()
    {
        BWindow w;
        w.resize(200, 100);
        w.move(100, 100);
        w.show();
        QSignalSpy finished(&w, &BWindow::dragFinished);
        const QPoint grab(50, 10);
        mouse(&w, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
        // A press and release with no move gives no notice.
        mouse(&w, QEvent::MouseButtonRelease, grab, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(finished.count(), 0);
        mouse(&w, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
        mouse(&w, QEvent::MouseMove, grab + QPoint(40, 30), Qt::NoButton, Qt::LeftButton);
        // A move of (40, 30) takes the window from (100, 100) to (140, 130).
        QCOMPARE(w.pos(), QPoint(140, 130));
        // No notice yet while the button is still down; it comes only on release.
        QCOMPARE(finished.count(), 0);
        mouse(&w, QEvent::MouseButtonRelease, grab, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(finished.count(), 1);
    }

    void validation()
    {
        ScreenLayoutOverride screens(twoScreens());
        // A delay of 0 lets the position check run at the next chance after release.
        conf0->set("window", "position-validation-delay", 0);
        BWindow w;
        w.resize(200, 100);
        w.enablePositionValidation(true);
        w.show();
        // A 200x100 window at (1700, 550) reaches past the second screen's right edge of 1799 and
        // bottom edge of 599.
        w.move(1700, 550);
        QCoreApplication::processEvents();
        const QPoint grab(50, 10);
        mouse(&w, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
        mouse(&w, QEvent::MouseButtonRelease, grab, Qt::LeftButton, Qt::NoButton);
        const QRect D = BDesktop::desktopRect(false);
        // QTRY waits for the check to pull the window back inside the desktop rectangle.
        QTRY_COMPARE(w.windowFrameGeometry().right(), D.right() - 1);
        QVERIFY(D.contains(w.windowFrameGeometry()));
    }

    void noValidationTimerWhenOff()
    {
        BWindow w;
        w.resize(100, 100);
        w.show();
        w.move(-500, -500);
        mouse(&w, QEvent::MouseButtonPress, QPoint(50, 10), Qt::LeftButton, Qt::LeftButton);
        mouse(&w, QEvent::MouseButtonRelease, QPoint(50, 10), Qt::LeftButton, Qt::NoButton);
        QCoreApplication::processEvents();
        // Without enablePositionValidation, the window stays off screen at (-500, -500) after
        // press and release.
        QCOMPARE(w.pos(), QPoint(-500, -500));
    }

    void centring()
    {
        ScreenLayoutOverride screens(twoScreens());
        // The stored rectangle lies far off every screen: its size is kept but its place is not.
        conf0->set("geo", "w", QRect(-9999, -9999, 385, 415));
        BWindow w;
        w.setGeometryIniField(Settings::Key<QRect>("geo", "w", QRect()));
        // A second call does not replace the first field; the section stays "geo".
        w.setGeometryIniField(Settings::Key<QRect>("other", "x", QRect()));
        QCOMPARE(w.geometrySection(), QString("geo"));
        w.show();
        // Half of 385x415, rounded down, is 192x207; the next check subtracts it from the primary
        // screen's centre.
        QCOMPARE(w.size(), QSize(385, 415));
        // The primary screen's centre (499, 399).
        QCOMPARE(w.pos(), QPoint(499 - 192, 399 - 207));
    }

    void storedGeometryRoundTrip()
    {
        ScreenLayoutOverride screens(twoScreens());
        BWindow w;
        w.setGeometryIniField(Settings::Key<QRect>("geo", "w", QRect()));
        w.show();
        w.setGeometry(1100, 100, 300, 200);
        w.hide();
        // Hiding writes the current geometry to the store.
        QCOMPARE(conf0->getRect("geo", "w"), QRect(1100, 100, 300, 200));
        // Clipped to the usable area of its screen.
        conf0->set("geo", "w", QRect(1700, 10, 300, 200));
        w.show();
        // (1700, 10, 300, 200) is cut to the second screen's work area (1000..1799, 30..599): the
        // top moves to 30 and the bottom stays at 209, giving height 180, while the right is cut
        // at 1799, giving width 100.
        QCOMPARE(w.geometry(), QRect(1700, 30, 100, 180));
    }

    // A rectangle kept from an older, larger layout lies off every screen:
    // it comes back onto the nearest work area whole.
    void storedGeometryOffScreens()
    {
        ScreenLayoutOverride screens(twoScreens());
        conf0->set("geo", "w", QRect(3000, 2000, 300, 200));
        BWindow w;
        w.setGeometryIniField(Settings::Key<QRect>("geo", "w", QRect()));
        w.show();
        // The whole 300x200 is kept and placed at the second work area's bottom-right: 1500+299 =
        // 1799 and 400+199 = 599.
        QCOMPARE(w.geometry(), QRect(1500, 400, 300, 200));
        QVERIFY(BDesktop::availableGeometry(1).contains(w.geometry()));
    }

    void screenCenterByReference()
    {
        ScreenLayoutOverride screens(twoScreens());
        QWidget w;
        BWindow::moveWidgetToScreenCenter(&w, nullptr, QSize(100, 50));
        // With no reference, the primary screen's full rectangle is used, not its work area:
        // (1000-100)/2 = 450 and (800-50)/2 = 375.
        QCOMPARE(w.geometry(), QRect(450, 375, 100, 50));
        // Checks only that a null widget is accepted and the call returns.
        BWindow::moveWidgetToScreenCenter(nullptr, nullptr, QSize(100, 50));
    }

    void execModeless()
    {
        BWindow w;
        // Queued with zero delay, so accept runs inside the local loop that execModeless starts.
        QTimer::singleShot(0, &w, [&w] { w.accept(); });
        QCOMPARE(w.execModeless(), int(QDialog::Accepted));
        // The window stays non-modal while it runs.
        QCOMPARE(w.windowModality(), Qt::NonModal);
    }

    void contentFrameClosesWindow()
    {
        BWindow w;
        w.show();
        QSignalSpy hidden(&w, &BWindow::hidden);
        // Closing the content frame hides the whole window, with one hidden signal.
        w.contentFrame()->close();
        QVERIFY(!w.isVisible());
        QCOMPARE(hidden.count(), 1);
    }

    // A window nobody sized fits its contents at its first showing.
    void unsizedWindowFitsContents()
    {
        BWindow w;
        auto* l = new QVBoxLayout(w.contentFrame());
        auto* inner = new QWidget;
        inner->setFixedSize(150, 60);
        l->addWidget(inner);
        w.show();
        // No size was set, so the first showing uses the size hint: the height exactly, and a
        // width from the 150 px content up to under 300.
        QCOMPARE(w.height(), w.sizeHint().height());
        QVERIFY(w.width() >= 150 && w.width() < 300);
    }

    void resizeDepth()
    {
        BWindow w;
        w.resizeBegin();
        w.resizeBegin();
        w.resizeDone();
        // Two begins and one done leave a depth of 1; done with true then takes it to 0.
        QCOMPARE(w.resizeDepth(), 1);
        w.resizeDone(true);
        QCOMPARE(w.resizeDepth(), 0);
    }
};

QTEST_MAIN(TestBWindow)
#include "tst_bwindow.moc"
