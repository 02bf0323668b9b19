// The screen grabber over a test's own screens and pixels: drags in every
// direction, clicks, Shift- and Ctrl-clicks, cancelling, the pieces of
// separate screens, and both the translucent and the masked overlay.
// vk-test-labels: gui
#include "grabberfixture.h"
#include "screenlayout.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace GrabberFixture;

namespace {

// Pixels of the pattern wherever a screen of the layout is; notes whether an
// overlay was still visible when a grab happened.
class PatternSource : public ScreenGrabber::PixelSource
{
public:
    // Each test sets this flag; it decides isVirtualDesktop and so whether the grabber reads the
    // desktop in one piece or screen by screen.
    bool virtualDesktop = false;
    // A screen that gives nothing (-1: none).
    int unreadable = -1;
    // Mutable because the grab methods are const. grabs counts every picture made; overlayVisible
    // is set if an overlay existed at that moment.
    mutable int grabs = 0;
    mutable bool overlayVisible = false;

    bool isVirtualDesktop() const override { return virtualDesktop; }
    // A null rect stands for the whole desktop, as given by BDesktop::desktopRect(true).
    QPixmap grabDesktop(const QRect& rect) const override
    {
        return picture(rect.isNull() ? BDesktop::desktopRect(true) : rect);
    }
    // rect is in the screen's own coordinates and is moved by the screen's top-left corner. For
    // example, on screen1 at (420,50) the local rect (0,0,10,10) reads the global rect
    // (420,50,10,10). A rect that reaches outside the screen, or any rect on the unreadable
    // screen, gives a null pixmap.
    QPixmap grabScreen(int screen, const QRect& rect) const override
    {
        const QRect g = BDesktop::screenGeometry(screen);
        if (screen == unreadable)
            return QPixmap();
        if (!g.contains(rect.translated(g.topLeft())))
            return QPixmap();
        return picture(rect.translated(g.topLeft()));
    }

private:
    // Each pixel gets the pattern at its global point where some screen covers it and black
    // elsewhere, so gaps between screens come out black.
    QPixmap picture(const QRect& global) const
    {
        ++grabs;
        // A non-null overlay() at grab time is recorded, so tests can check that the overlay was
        // hidden before pixels were read.
        if (overlay())
            overlayVisible = true;
        QImage image(global.size(), QImage::Format_RGB32);
        const QRegion screens = BDesktop::desktopRegion(true);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QPoint p = global.topLeft() + QPoint(x, y);
                image.setPixel(x, y, screens.contains(p) ? pattern(p.x(), p.y()) : qRgb(0, 0, 0));
            }
        return QPixmap::fromImage(image);
    }
};

// Two 320x200 screens side by side; desktop is their union, x 100..739 and y 50..249.
const QRect screen0(100, 50, 320, 200);
const QRect screen1(420, 50, 320, 200);
const QRect desktop(100, 50, 640, 200);

// The predicate handed to compare(): only points on a screen carry the pattern.
bool onAnyScreen(const QPoint& p)
{
    return BDesktop::desktopRegion(true).contains(p);
}

} // namespace

class TestScreenGrabber : public QObject
{
    Q_OBJECT

    PatternSource _source;

private slots:
    // Every grab in this test goes through _source; cleanupTestCase removes it before _source is
    // destroyed.
    void initTestCase() { ScreenGrabber::setPixelSource(&_source); }
    void cleanupTestCase() { ScreenGrabber::setPixelSource(nullptr); }

    void interactive_data()
    {
        QTest::addColumn<bool>("composited");
        QTest::addColumn<bool>("virtualDesktop");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QRect>("expected");
        // The inclusive rectangle from (150,80) to (250,160), 101x81 pixels; all four drag
        // directions normalize to it.
        const QRect area(QPoint(150, 80), QPoint(250, 160));
        struct Case
        {
            const char* name;
            const char* kind;
            QPoint from, to;
            int modifiers;
            QRect expected;
        };
        // A "drag" whose ends coincide gives a 1x1 rect, while a "click" gives the whole desktop,
        // as does a drag ending one pixel up and left. Ctrl-click gives the screen under the point
        // ((419,249) is the last pixel of screen0), and Shift, alone or with Ctrl, gives the
        // desktop. A null rect marks a cancel.
        const QList<Case> cases = {
            {"drag down-right", "drag", {150, 80}, {250, 160}, 0, area},
            {"drag up-left", "drag", {250, 160}, {150, 80}, 0, area},
            {"drag up-right", "drag", {150, 160}, {250, 80}, 0, area},
            {"drag down-left", "drag", {250, 80}, {150, 160}, 0, area},
            {"drag of one pixel", "drag", {300, 100}, {300, 100}, 0, QRect(300, 100, 1, 1)},
            {"drag across screens",
             "drag",
             {400, 60},
             {450, 100},
             0,
             QRect(QPoint(400, 60), QPoint(450, 100))},
            {"drag to the desktop's corners", "drag", {739, 249}, {100, 50}, 0, desktop},
            {"drag ending one pixel left and up", "drag", {200, 100}, {199, 99}, 0, desktop},
            {"click without movement", "click", {200, 100}, {200, 100}, 0, desktop},
            {"shift-click", "click", {200, 100}, {}, int(Qt::ShiftModifier), desktop},
            {"ctrl-click on the second screen", "click", {500, 100}, {}, int(Qt::ControlModifier), screen1},
            {"ctrl-click on the first screen", "click", {419, 249}, {}, int(Qt::ControlModifier), screen0},
            {"ctrl+shift-click",
             "click",
             {500, 100},
             {},
             int(Qt::ControlModifier | Qt::ShiftModifier),
             desktop},
            {"right click", "right", {200, 100}, {}, 0, QRect()},
            {"escape", "escape", {}, {}, 0, QRect()},
            {"right click during a drag", "right-during-drag", {150, 80}, {250, 160}, 0, QRect()},
            {"escape during a drag", "escape-during-drag", {150, 80}, {250, 160}, 0, QRect()},
        };
        // Each of the 17 cases runs in all four combinations of overlay kind and desktop kind: 68
        // rows.
        for (bool composited : {true, false})
            for (bool virt : {false, true})
                for (const Case& c : cases)
                    QTest::addRow("%s, %s, %s", composited ? "composited" : "masked",
                                  virt ? "virtual desktop" : "separate screens", c.name)
                        << composited << virt << QString::fromLatin1(c.kind) << c.from << c.to << c.modifiers
                        << c.expected;
    }
    void interactive()
    {
        QFETCH(bool, composited);
        QFETCH(bool, virtualDesktop);
        QFETCH(QString, kind);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(int, modifiers);
        QFETCH(QRect, expected);
        ScreenLayoutOverride layout({{screen0, screen0}, {screen1, screen1}});
        FakeWindowManager wm(composited);
        _source.virtualDesktop = virtualDesktop;
        // Reset so the checks below see only this row's grabs.
        _source.grabs = 0;
        _source.overlayVisible = false;

        bool acted = false;
        QRect overlayGeometry;
        // Starts as the opposite of the expected value, so the comparison fails if the timer never
        // reached an overlay.
        bool overlayComposited = !composited;
        // The zero timer fires during the event processing inside grabScreenPart, while its
        // overlay is up, and drives that overlay with the row's input. If no overlay exists yet,
        // nothing is done and acted stays false.
        QTimer::singleShot(0, this, [&] {
            ScreenGrabber* g = overlay();
            if (!g)
                return;
            acted = true;
            overlayGeometry = g->geometry();
            overlayComposited = g->isComposited();
            act(g, kind, from, to, Qt::KeyboardModifiers(modifiers));
        });
        const QPixmap pixmap = ScreenGrabber::grabScreenPart();
        QVERIFY(acted);
        // The overlay covers the whole desktop in both modes.
        QCOMPARE(overlayGeometry, desktop);
        QCOMPARE(overlayComposited, composited);
        QVERIFY(!overlay());
        // A cancelled grab returns a null pixmap and reads no pixels at all.
        if (expected.isNull()) {
            QVERIFY(pixmap.isNull());
            QCOMPARE(_source.grabs, 0);
            return;
        }
        // For a real grab, the overlay must already be gone when pixels are read.
        QVERIFY(!_source.overlayVisible);
        const QString diff = compare(pixmap, expected, onAnyScreen);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    // Separate screens leave black where no screen is; one desktop is
    // grabbed in one piece.
    void grabPart_data()
    {
        // The screens are 200x100 and 200x150 side by side, so the gap below the smaller one is x
        // 0..199, y 100..149. (150,80)-(250,130) crosses that gap and (500,500,20,10) misses every
        // screen, yet both still give pictures. A right edge left of the left edge (QPoint(50,10)
        // to QPoint(48,20), width -1) or a bottom above the top gives null.
        QTest::addColumn<bool>("virtualDesktop");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<bool>("null");
        for (bool virt : {false, true}) {
            const char* v = virt ? "virtual" : "separate";
            QTest::addRow("%s: inside one screen", v) << virt << QRect(10, 10, 50, 40) << false;
            QTest::addRow("%s: across the border", v) << virt << QRect(150, 20, 100, 50) << false;
            QTest::addRow("%s: over the gap below the smaller screen", v)
                << virt << QRect(QPoint(150, 80), QPoint(250, 130)) << false;
            QTest::addRow("%s: outside every screen", v) << virt << QRect(500, 500, 20, 10) << false;
            QTest::addRow("%s: one pixel", v) << virt << QRect(199, 99, 1, 1) << false;
            QTest::addRow("%s: right edge left of the left edge", v)
                << virt << QRect(QPoint(50, 10), QPoint(48, 20)) << true;
            QTest::addRow("%s: bottom above the top", v)
                << virt << QRect(QPoint(50, 10), QPoint(60, 8)) << true;
        }
    }
    void grabPart()
    {
        QFETCH(bool, virtualDesktop);
        QFETCH(QRect, rect);
        QFETCH(bool, null);
        ScreenLayoutOverride layout({{QRect(0, 0, 200, 100), QRect(0, 0, 200, 100)},
                                     {QRect(200, 0, 200, 150), QRect(200, 0, 200, 150)}});
        _source.virtualDesktop = virtualDesktop;
        const QPixmap pixmap = ScreenGrabber::grabPart(rect);
        QCOMPARE(pixmap.isNull(), null);
        if (null)
            return;
        const QString diff = compare(pixmap, rect, onAnyScreen);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    // A screen that cannot be read gives no picture rather than a black one.
    void unreadableScreen()
    {
        // Screen 1 can't be read, so any grab touching it fails as a whole.
        ScreenLayoutOverride layout({{screen0, screen0}, {screen1, screen1}});
        _source.virtualDesktop = false;
        _source.unreadable = 1;
        // x 150..649 reaches into screen1 from x 420, so the grab is null rather than partly
        // black; the full-screen grab fails the same way, while (150,60,100,100) lies on screen0
        // alone and still works.
        QVERIFY(ScreenGrabber::grabPart(QRect(150, 60, 500, 100)).isNull());
        QVERIFY(ScreenGrabber::grabScreen().isNull());
        QVERIFY(!ScreenGrabber::grabPart(QRect(150, 60, 100, 100)).isNull());
        // Reset so later tests read every screen.
        _source.unreadable = -1;
    }

    void grabScreen()
    {
        ScreenLayoutOverride layout({{screen0, screen0}, {screen1, screen1}});
        for (bool virt : {false, true}) {
            _source.virtualDesktop = virt;
            // The full-screen grab equals the desktop in both modes.
            const QString diff = compare(ScreenGrabber::grabScreen(), desktop, onAnyScreen);
            QVERIFY2(diff.isEmpty(), qPrintable(diff));
        }
    }

    // Without a compositor the overlay shows nothing but a ring around the
    // selection, through its mask, and takes the mouse after a short wait.
    void maskedOverlay()
    {
        ScreenLayoutOverride layout({{screen0, screen0}, {screen1, screen1}});
        FakeWindowManager wm(false);
        ScreenGrabber g;
        QSignalSpy grabbed(&g, &ScreenGrabber::screenGrabbed);
        g.show();
        // Before any selection the mask is the single pixel (640,0), just right of the 640-wide
        // overlay, so no part of the overlay shows.
        QCOMPARE(g.mask(), QRegion(desktop.width(), 0, 1, 1));
        QCOMPARE(g.cursor().shape(), Qt::CrossCursor);
        // The mouse is taken only after a delay, hence the retrying check.
        QTRY_COMPARE(QWidget::mouseGrabber(), &g);
        // mouse() takes global points: (250,160) minus the overlay's origin (100,50) is (150,110)
        // in overlay coordinates.
        mouse(&g, QEvent::MouseButtonPress, QPoint(250, 160), Qt::LeftButton);
        mouse(&g, QEvent::MouseMove, QPoint(150, 80), Qt::LeftButton);
        // The selection (150,80)-(250,160) in the overlay's coordinates.
        const QRect s(QPoint(50, 30), QPoint(150, 110));
        // The outer rect runs from one pixel above-left of the selection to two pixels
        // below-right, and the inner one from one pixel inside the top-left to the bottom-right.
        // That leaves a 2-pixel ring: columns 49-50 and 151-152, rows 29-30 and 111-112.
        const QRegion ring = QRegion(QRect(s.topLeft() - QPoint(1, 1), s.bottomRight() + QPoint(2, 2)))
                                 .subtracted(QRect(s.topLeft() + QPoint(1, 1), s.bottomRight()));
        QCOMPARE(g.mask(), ring);
        mouse(&g, QEvent::MouseButtonRelease, QPoint(150, 80), Qt::LeftButton);
        // Release gives the mouse back and hides the overlay, but the signal comes later, so the
        // test waits for it.
        QVERIFY(!QWidget::mouseGrabber());
        QVERIFY(!g.isVisible());
        QVERIFY(grabbed.wait(10000));
        // The pixmap is 101x81, the inclusive size of the selection.
        QCOMPARE(grabbed.at(0).at(0).value<QPixmap>().size(), s.size());
    }

    // With a compositor the whole desktop is veiled, more faintly inside
    // the selection; nothing is masked and the mouse is left alone.
    void translucentOverlay()
    {
        ScreenLayoutOverride layout({{screen0, screen0}, {screen1, screen1}});
        FakeWindowManager wm(true);
        ScreenGrabber g;
        g.show();
        QVERIFY(g.mask().isEmpty());
        QVERIFY(g.testAttribute(Qt::WA_TranslucentBackground));
        mouse(&g, QEvent::MouseButtonPress, QPoint(150, 80), Qt::LeftButton);
        mouse(&g, QEvent::MouseMove, QPoint(250, 160), Qt::LeftButton);
        QImage shot(g.size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(Qt::transparent);
        g.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        // (10,10) lies outside the selection and (100,70) inside it (50..150 by 30..110 in overlay
        // coordinates). The veil's alpha is about 96 outside and lower but non-zero inside.
        const int outside = qAlpha(shot.pixel(10, 10));
        const int inside = qAlpha(shot.pixel(100, 70));
        QVERIFY2(qAbs(outside - 96) <= 1, qPrintable(QString::number(outside)));
        QVERIFY2(inside > 0 && inside < outside, qPrintable(QString::number(inside)));
        QVERIFY(g.mask().isEmpty());
        QVERIFY(QWidget::mouseGrabber() != &g);
        g.reject();
    }
};

QTEST_MAIN(TestScreenGrabber)
#include "tst_screengrabber.moc"
