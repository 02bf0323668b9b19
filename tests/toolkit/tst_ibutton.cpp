// The image button: which skin picture each state shows (from the suites'
// skin), sizes, overlay, captions, the placeholder, animations, a skin switch,
// and the resize grip's throttled resizes.
// vk-test-labels: gui
#include "animatediconcontroller.h"
#include "ibutton.h"
#include "itools.h"
#include "testskin.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QtTest>

namespace {

using TestSkin::disabledPicture;
using TestSkin::picture;

// Counts repaints.
class CountingButton : public IButton
{
public:
    using IButton::IButton;
    // Reset by the test before it measures; each paintEvent adds one.
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        ++paints;
        IButton::paintEvent(e);
    }
};

// setPixmap is called through the meta-object by name, so it must be invokable. A failed lookup
// records a failure, and QVERIFY returns from this helper only.
void deliver(IButton* b, const QPixmap& pm)
{
    QVERIFY(QMetaObject::invokeMethod(b, "setPixmap", Q_ARG(QPixmap, pm)));
}

// The global position is mapped from the widget, because the grip works from mouse positions. The
// event is sent directly, so no event loop or timer runs in between.
void mouse(QWidget* w, QEvent::Type type, const QPoint& pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

// Most buttons are children of _window, one 300 x 200 top-level window created once and shared by
// all slots. Whether it is active changes which picture a button asks for.
class TestIButton : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void pictureForState_data();
    void pictureForState();
    void noIconNameShowsNothing();
    void sizes();
    void samePictureRepaintsOnce();
    void unchangedSettersDoNothing();
    void overlayPlacedByExpression();
    void placeholderOutline();
    void textOffsetMovesCaption();
    void statusTextDrawn();
    void captionAndStatusOnTheirOwnLines();
    void propertiesFromStyleSheet();
    void animationOnHover();
    void skinSwitchReloads();
    void gripResizesParent();
    void gripOrientationsAndPolicies();
    void gripReleaseDropsThrottledMove();
    void gripIgnoresOtherButtons();

private:
    QWidget* _window = nullptr;
};

void TestIButton::initTestCase()
{
    _window = new QWidget;
    _window->resize(300, 200);
    _window->show();
    QApplication::setActiveWindow(_window);
    QVERIFY(QTest::qWaitForWindowActive(_window));
}

// Runs before every slot. It reloads the default skin, which skinSwitchReloads replaces, registers
// the animation file that animationOnHover relies on, and reactivates _window, which the inactive
// rows of pictureForState leave inactive.
void TestIButton::init()
{
    QVERIFY2(TestSkin::load(), qPrintable(TestSkin::path()));
    AnimatedIconController::addDefinitionFile("anim-a.ini");
    if (!_window->isActiveWindow()) {
        QApplication::setActiveWindow(_window);
        QTRY_VERIFY(_window->isActiveWindow());
    }
}

void TestIButton::pictureForState_data()
{
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("down");
    QTest::addColumn<bool>("hover");
    QTest::addColumn<bool>("focus");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("name");  // the state-qualified name asked for
    QTest::addColumn<QString>("shown"); // "-x": x rendered disabled

    //                        checked enabled down  hover  focus  active
    // clang-format off
    QTest::newRow("plain") << false << true << false << false << false << true << "btn" << "btn";
    QTest::newRow("checked") << true << true << false << false << false << true << "btn.on" << "btn.on";
    QTest::newRow("hover") << false << true << false << true << false << true << "btn.hover" << "btn.hover";
    QTest::newRow("pressed") << false << true << true << true << false << true << "btn.pressed.hover" << "btn.pressed";
    QTest::newRow("focus") << false << true << false << false << true << true << "btn.focus" << "btn.focus";
    QTest::newRow("inactive") << false << true << false << false << false << false << "btn.inactive" << "btn.inactive";
    QTest::newRow("checked hover") << true << true << false << true << false << true << "btn.on.hover" << "btn.on.hover";
    QTest::newRow("checked hover focus falls back") << true << true << false << true << true << true << "btn.on.hover.focus" << "btn.on.hover";
    QTest::newRow("hover inactive falls back") << false << true << false << true << false << false << "btn.hover.inactive" << "btn.hover";
    QTest::newRow("checked pressed falls back") << true << true << true << false << false << true << "btn.on.pressed" << "btn.on";
    QTest::newRow("disabled") << false << false << false << false << false << true << "btn.disabled" << "-btn";
    QTest::newRow("checked disabled") << true << false << false << false << false << true << "btn.on.disabled" << "-btn.on";
    QTest::newRow("disabled carries nothing else") << false << false << true << true << false << false << "btn.disabled" << "-btn";
    // clang-format on
}

void TestIButton::pictureForState()
{
    QFETCH(bool, checked);
    QFETCH(bool, enabled);
    QFETCH(bool, down);
    QFETCH(bool, hover);
    QFETCH(bool, focus);
    QFETCH(bool, active);
    QFETCH(QString, name);
    QFETCH(QString, shown);

    // An inactive row activates a second window, which QScopedPointer deletes at the end. Active
    // rows make sure _window is active again.
    QScopedPointer<QWidget> other;
    if (!active) {
        other.reset(new QWidget);
        other->show();
        QApplication::setActiveWindow(other.data());
        QTRY_VERIFY(!_window->isActiveWindow());
    } else if (!_window->isActiveWindow()) {
        QApplication::setActiveWindow(_window);
        QTRY_VERIFY(_window->isActiveWindow());
    }
    IButton b("btn", _window);
    b.show();
    b.setCheckable(true);
    b.setChecked(checked);
    b.setEnabled(enabled);
    b.setDown(down);
    // Hover is faked through the attribute, not a real mouse, so the pointer's position plays no
    // part.
    b.setAttribute(Qt::WA_UnderMouse, hover);
    if (focus) {
        b.setFocus();
        QTRY_VERIFY(b.hasFocus());
    }
    // The name and picture are read after grab() has rendered the button in its current state.
    b.grab();
    QCOMPARE(b.iconName(), name);
    QCOMPARE(b.property("iconName").toString(), name);
    QCOMPARE(b.baseIconName(), QStringLiteral("btn"));
    // A leading "-" means the disabled rendering of the named picture, not a picture of its own.
    const QImage expected = shown.startsWith('-') ? disabledPicture(shown.mid(1)) : picture(shown);
    QVERIFY(!expected.isNull());
    QCOMPARE(b.currentPixmap().toImage(), expected);
}

void TestIButton::noIconNameShowsNothing()
{
    IButton none("nothing", _window);
    none.grab();
    QVERIFY(none.currentPixmap().isNull());
    // A name the skin doesn't know gives no picture, and the size hint stays the 32 x 32 fallback.
    QCOMPARE(none.sizeHint(), QSize(32, 32));

    // No name at all: the first state change sets a null picture and drops
    // the overlay.
    IButton empty(_window);
    empty.setOverlayIcon("ovl");
    QVERIFY(!empty.overlayIcon().isNull());
    empty.setAttribute(Qt::WA_UnderMouse, true);
    empty.grab();
    QVERIFY(empty.currentPixmap().isNull());
    QVERIFY(empty.overlayIcon().isNull());
}

void TestIButton::sizes()
{
    IButton b(_window);
    // With no picture the button is 32 x 32, fixed horizontally and reached by Tab only. Once the
    // skin's 20 x 18 "btn" is set, the hint, the size and the icon size all follow it.
    QCOMPARE(b.sizeHint(), QSize(32, 32));
    QCOMPARE(b.size(), QSize(32, 32));
    QCOMPARE(b.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(b.focusPolicy(), Qt::TabFocus);
    b.setIcon(QStringLiteral("btn"));
    QCOMPARE(b.sizeHint(), QSize(20, 18));
    QCOMPARE(b.size(), QSize(20, 18));
    QCOMPARE(b.iconSize(), QSize(20, 18));
    // Without auto-size the button keeps its size.
    IButton fixed(_window);
    fixed.setAutoSize(false);
    fixed.setIcon(QStringLiteral("btn"));
    QCOMPARE(fixed.size(), QSize(32, 32));
    // reloadImages resizes whatever the flag.
    fixed.reloadImages();
    QCOMPARE(fixed.size(), QSize(20, 18));
}

void TestIButton::samePictureRepaintsOnce()
{
    CountingButton b(_window);
    b.setAutoSize(false);
    b.show();
    QVERIFY(QTest::qWaitForWindowExposed(_window));
    // Pending paints from show() are flushed before the counter is reset, so only paints caused by
    // deliver are counted.
    QApplication::processEvents();
    const QPixmap pm = load_pixmap("close", QString(), false);
    b.paints = 0;
    deliver(&b, pm);
    QTRY_COMPARE(b.paints, 1);
    // The same pixmap again causes no repaint; two rounds of event processing give a queued update
    // the chance to show up if one were posted.
    deliver(&b, pm);
    QApplication::processEvents();
    QApplication::processEvents();
    QCOMPARE(b.paints, 1);
}

void TestIButton::unchangedSettersDoNothing()
{
    IButton b("btn", _window);
    b.setAttribute(Qt::WA_UnderMouse, true);
    b.grab();
    QCOMPARE(b.iconName(), QStringLiteral("btn.hover"));
    // The same name does not clear the requested name.
    b.setIcon(QStringLiteral("btn"));
    QCOMPARE(b.iconName(), QStringLiteral("btn.hover"));
    b.setOverlayIcon("ovl");
    const qint64 key = b.overlayIcon().cacheKey();
    b.setOverlayIcon("ovl");
    // An unchanged cache key shows that setting the same overlay name again didn't reload the
    // picture.
    QCOMPARE(b.overlayIcon().cacheKey(), key);
    QSignalSpy geom(&b, &IButton::bGeometryValueChanged);
    b.setBGeometryValue("R,B");
    b.setBGeometryValue("R,B");
    // The duplicate value emits no second signal.
    QCOMPARE(geom.count(), 1);
    QCOMPARE(b.bGeometryValue(), QStringLiteral("R,B"));
    b.setOverlayBGeometryValue("C");
    b.setOverlayBGeometryValue("C");
    QCOMPARE(b.overlayBGeometryValue(), QStringLiteral("C"));
}

void TestIButton::overlayPlacedByExpression()
{
    IButton b("btn", _window);
    b.setOverlayIcon("ovl");
    b.setOverlayBGeometryValue("R,B");
    const QImage img = b.grab().toImage();
    const QImage ovl = picture("ovl");
    // 20 x 18 button, 8 x 8 overlay in the bottom-right corner.
    QCOMPARE(img.pixel(16, 14), ovl.pixel(4, 4));
    // Far from the overlay the base picture shows through unchanged.
    QCOMPARE(img.pixel(2, 2), picture("btn").pixel(2, 2));
    // An unknown overlay name clears the overlay rather than keeping the old one.
    b.setOverlayIcon("nosuch");
    QVERIFY(b.overlayIcon().isNull());
}

void TestIButton::placeholderOutline()
{
    IButton b("nothing", _window);
    const QImage img = b.grab().toImage();
    // The outline of the rectangle one pixel smaller, drawn with a 1-pixel
    // pen: columns and rows 0 and 31.
    QCOMPARE(QColor(img.pixel(0, 5)), QColor("#f99"));
    QCOMPARE(QColor(img.pixel(31, 5)), QColor("#f99"));
    QCOMPARE(QColor(img.pixel(5, 31)), QColor("#f99"));
    // The centre isn't the outline colour, so the placeholder is an outline and not a fill.
    QVERIFY(QColor(img.pixel(15, 15)) != QColor("#f99"));
}

void TestIButton::textOffsetMovesCaption()
{
    IButton b("btn", _window);
    b.setAutoSize(false);
    b.resize(80, 50);
    b.setText("Ab");
    b.setTextColor(Qt::white);
    b.setTextOutlineColor(Qt::black);
    b.setTextAlignment(Qt::AlignTop | Qt::AlignLeft);
    const QImage a = b.grab().toImage();
    b.setProperty("textOffset", QSize(5, 7));
    QCOMPARE(b.textOffset(), QSize(5, 7));
    const QImage moved = b.grab().toImage();
    QVERIFY(a != moved);
    // The offset (5, 7) moves the whole caption. The 60 x 35 area taken from (5, 7) still fits
    // inside 80 x 50 (5 + 60 = 65, 7 + 35 = 42), and it must match the same area of the unshifted
    // image at (0, 0).
    QCOMPARE(moved.copy(5, 7, 60, 35), a.copy(0, 0, 60, 35));
    // Hidden caption: just the picture.
    b.setTextVisible(false);
    const QImage hidden = b.grab().toImage();
    QCOMPARE(hidden.pixel(10, 10), picture("btn").pixel(2, 2));
}

void TestIButton::statusTextDrawn()
{
    IButton b("btn", _window);
    const QImage plain = b.grab().toImage();
    b.setStatusText("3");
    b.setStatusTextColor(Qt::yellow);
    b.setStatusTextOutlineColor(Qt::black);
    // These are the alignments the button has before anything sets them.
    QCOMPARE(b.statusTextAlignment(), Qt::AlignTop | Qt::AlignRight);
    QCOMPARE(b.textAlignment(), Qt::AlignBottom | Qt::AlignVCenter);
    QVERIFY(b.grab().toImage() != plain);
}

void TestIButton::captionAndStatusOnTheirOwnLines()
{
    // A panel button: caption and a long status, both set to the middle by
    // the skin. Each gets its own line, shortened, the caption above.
    IButton b("btn", _window);
    b.setAutoSize(false);
    b.resize(90, 60);
    b.setText("Uploads");
    b.setTextColor(Qt::white);
    b.setTextOutlineColor(Qt::black);
    b.setTextAlignment(Qt::AlignCenter);
    b.setStatusText("holiday-photos-of-the-whole-summer.zip (42%)");
    b.setStatusTextColor(Qt::yellow);
    b.setStatusTextOutlineColor(Qt::black);
    b.setStatusTextAlignment(Qt::AlignCenter);
    QCOMPARE(b.size(), QSize(90, 60));
    // The caption fits and stays whole. The status is shortened with an ellipsis in the middle,
    // keeps its "(42%)" end and fits the contents width in the status font.
    const IButton::TwoLines lines = b.twoLines();
    QCOMPARE(lines.caption, QStringLiteral("Uploads"));
    QVERIFY(lines.status.contains(QChar(0x2026)));
    QVERIFY(lines.status.endsWith(QStringLiteral("(42%)")));
    QVERIFY(QFontMetrics(b.statusTextFont()).horizontalAdvance(lines.status) <= b.contentsRect().width());

    const QImage image = b.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int lastWhite = -1, firstYellow = image.height();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // OR-ing in full alpha compares colour only, so a pixel counts as caption or status
            // whatever its alpha. The caption passes when its lowest white row lies strictly above
            // the highest yellow row.
            const QRgb c = image.pixel(x, y) | 0xff000000u;
            if (c == qRgb(255, 255, 255))
                lastWhite = qMax(lastWhite, y);
            else if (c == qRgb(255, 255, 0))
                firstYellow = qMin(firstYellow, y);
        }
    }
    QVERIFY(lastWhite >= 0);
    QVERIFY(firstYellow < image.height());
    QVERIFY2(lastWhite < firstYellow,
             qPrintable(QString("caption ends at %1, status starts at %2").arg(lastWhite).arg(firstYellow)));
}

void TestIButton::propertiesFromStyleSheet()
{
    IButton b("btn", _window);
    // qproperty- entries set the button's properties when it is polished, and ensurePolished
    // forces that now. marginLeft 3 shows up as a left contents margin of 3, and iconName replaces
    // the base name "btn" with "close".
    b.setStyleSheet(
        "IButton { qproperty-textColor: #123456; qproperty-marginLeft: 3; qproperty-iconName: close; "
        "qproperty-bGeometryValue: \"R-2,C\"; }");
    b.ensurePolished();
    QCOMPARE(b.textColor(), QColor("#123456"));
    QCOMPARE(b.marginLeft(), 3);
    QCOMPARE(b.contentsMargins(), QMargins(3, 0, 0, 0));
    QCOMPARE(b.baseIconName(), QStringLiteral("close"));
    QCOMPARE(b.bGeometryValue(), QStringLiteral("R-2,C"));
}

void TestIButton::animationOnHover()
{
    IButton b("pulse", _window);
    b.show();
    // Without hover the plain "pulse" picture shows.
    b.grab();
    QCOMPARE(b.currentPixmap().toImage(), picture("pulse"));
    b.setAttribute(Qt::WA_UnderMouse, true);
    b.grab();
    QCOMPARE(b.iconName(), QStringLiteral("pulse.hover"));
    // The hover name starts an animation from the file registered in init, and its first frame
    // shows at once.
    QVERIFY(AnimatedIconController::instance()->playback(&b));
    QCOMPARE(b.currentPixmap().toImage(), picture("spin/a1"));
    // The animation delivers its frames on its own.
    QTRY_COMPARE_WITH_TIMEOUT(b.currentPixmap().toImage(), picture("spin/a2"), 20000);
}

void TestIButton::skinSwitchReloads()
{
    IButton b("btn", _window);
    b.grab();
    QCOMPARE(b.size(), QSize(20, 18));
    QVERIFY(TestSkin::load("testskin2"));
    // testskin2's "btn" is 24 x 24, and reloadImages picks up both the new picture and its size.
    // init loads the default skin back before the next slot.
    b.reloadImages();
    QCOMPARE(b.size(), QSize(24, 24));
    QCOMPARE(b.currentPixmap().toImage(), picture("btn"));
    QCOMPARE(picture("btn").size(), QSize(24, 24));
}

void TestIButton::gripResizesParent()
{
    QWidget parent;
    parent.resize(200, 100);
    IButtonResize grip("resize", &parent);
    QCOMPARE(grip.cursor().shape(), Qt::SizeFDiagCursor);
    QCOMPARE(grip.resizingOrientations(), Qt::Horizontal | Qt::Vertical);
    QSignalSpy begin(&grip, &IButtonResize::resizeBegin);
    QSignalSpy done(&grip, &IButtonResize::resizeDone);
    // The press emits resizeBegin and marks the grip pressed. The move from (5, 5) to (15, 25) is
    // a delta of (10, 20), so 200 x 100 becomes 210 x 120.
    mouse(&grip, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(begin.count(), 1);
    QVERIFY(grip.isPressed());
    mouse(&grip, QEvent::MouseMove, QPoint(15, 25), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(grip.targetSize(), QSize(210, 120));
    // Applied at once or by the short timer, whichever the clock allows.
    QTRY_COMPARE(parent.size(), QSize(210, 120));
    mouse(&grip, QEvent::MouseButtonRelease, QPoint(15, 25), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(done.count(), 1);
    QVERIFY(!grip.isPressed());
    // Moves after the release change nothing.
    mouse(&grip, QEvent::MouseMove, QPoint(40, 40), Qt::NoButton, Qt::LeftButton);
    QTest::qWait(50);
    QCOMPARE(parent.size(), QSize(210, 120));
}

void TestIButton::gripOrientationsAndPolicies()
{
    QWidget parent;
    parent.setMinimumSize(50, 40);
    parent.resize(200, 100);
    IButtonResize grip("resize", &parent);
    grip.setResizingOrientations(Qt::Horizontal);
    mouse(&grip, QEvent::MouseButtonPress, QPoint(0, 0), Qt::LeftButton, Qt::LeftButton);
    mouse(&grip, QEvent::MouseMove, QPoint(10, 30), Qt::NoButton, Qt::LeftButton);
    // With only horizontal resizing the target height is 0. The parent ends at 210 x 40, its
    // minimum height.
    QCOMPARE(grip.targetSize(), QSize(210, 0));
    QTRY_COMPARE(parent.size(), QSize(210, 40));
    mouse(&grip, QEvent::MouseButtonRelease, QPoint(10, 30), Qt::LeftButton, Qt::NoButton);

    // A fixed policy keeps that direction's size.
    grip.setResizingOrientations(Qt::Horizontal | Qt::Vertical);
    parent.setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    mouse(&grip, QEvent::MouseButtonPress, QPoint(0, 0), Qt::LeftButton, Qt::LeftButton);
    mouse(&grip, QEvent::MouseMove, QPoint(10, 30), Qt::NoButton, Qt::LeftButton);
    // The parent is now 210 x 40. With a fixed width the width stays 210 while the height grows by
    // 30, from 40 to 70.
    QCOMPARE(grip.targetSize(), QSize(210, 70));
    mouse(&grip, QEvent::MouseButtonRelease, QPoint(10, 30), Qt::LeftButton, Qt::NoButton);

    // Without a parent, moves are ignored.
    IButtonResize orphan("resize");
    mouse(&orphan, QEvent::MouseButtonPress, QPoint(0, 0), Qt::LeftButton, Qt::LeftButton);
    mouse(&orphan, QEvent::MouseMove, QPoint(10, 30), Qt::NoButton, Qt::LeftButton);
    // A grip with no parent keeps its target as the invalid size (-1, -1).
    QCOMPARE(orphan.targetSize(), QSize(-1, -1));
}

void TestIButton::gripReleaseDropsThrottledMove()
{
    QWidget parent;
    parent.resize(200, 100);
    IButtonResize grip("resize", &parent);
    mouse(&grip, QEvent::MouseButtonPress, QPoint(0, 0), Qt::LeftButton, Qt::LeftButton);
    // Two moves in a row: the second falls within 26 ms of the first and
    // waits for the timer, unless a busy machine held the test between
    // them; then the next two moves try again. Events are sent directly, so
    // the timer cannot fire before the release.
    bool throttled = false;
    for (int tries = 0; tries < 100 && !throttled; ++tries) {
        mouse(&grip, QEvent::MouseMove, QPoint(10, 10), Qt::NoButton, Qt::LeftButton);
        mouse(&grip, QEvent::MouseMove, QPoint(20, 20), Qt::NoButton, Qt::LeftButton);
        throttled = grip.resizeTimer()->isActive();
    }
    QVERIFY(throttled);
    const QSize before = parent.size();
    // The release stops the pending timer without applying the throttled size, so once the timer
    // is inactive the parent still has the size from before the release.
    mouse(&grip, QEvent::MouseButtonRelease, QPoint(20, 20), Qt::LeftButton, Qt::NoButton);
    QTRY_VERIFY(!grip.resizeTimer()->isActive());
    QCOMPARE(parent.size(), before);
}

void TestIButton::gripIgnoresOtherButtons()
{
    QWidget parent;
    IButtonResize grip("resize", &parent);
    QSignalSpy begin(&grip, &IButtonResize::resizeBegin);
    // A right-button press neither begins a resize nor leaves the grip pressed.
    mouse(&grip, QEvent::MouseButtonPress, QPoint(0, 0), Qt::RightButton, Qt::RightButton);
    QCOMPARE(begin.count(), 0);
    QVERIFY(!grip.isPressed());
}

QTEST_MAIN(TestIButton)
#include "tst_ibutton.moc"
