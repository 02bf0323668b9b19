// The screen grabber against a real X display: the root window shows a
// known pattern and every way of picking an area must bring back exactly
// its pixels, with the overlay translucent or masked. Needs a real X
// display; the test command runs the suite under a virtual X server.
// vk-test-labels: gui x11
#include "grabberfixture.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <xcb/xcb.h>

using namespace GrabberFixture;

namespace {

// Paints the pattern as the root window's background: the X server then
// redraws it by itself wherever the overlay goes away, so no client has to
// repaint before the grab.
bool paintRootPattern()
{
    // xcb_connect with a null display name connects to the display named in the environment and
    // writes that display's default screen index into screenNumber.
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (!c || xcb_connection_has_error(c))
        return false;
    // The setup lists one root per screen in order, so advancing the iterator screenNumber times
    // reaches the default screen.
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    xcb_screen_t* screen = it.data;
    // A depth-24 Z-pixmap image is sent as four bytes per pixel, which is the layout the 32-bit
    // rows buffer below provides.
    bool ok = screen && screen->root_depth == 24;
    if (ok) {
        const int w = screen->width_in_pixels;
        const int h = screen->height_in_pixels;
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, uint16_t(w), uint16_t(h));
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, pixmap, 0, nullptr);
        // The pattern goes up in strips of 16 rows, so each PutImage request stays small and the
        // same buffer is reused for every strip.
        const int strip = 16;
        QVector<quint32> rows(w * strip);
        for (int y0 = 0; y0 < h; y0 += strip) {
            // The last strip may be shorter: with h = 100 there are six strips of 16 rows and one
            // of 4.
            const int n = qMin(strip, h - y0);
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < w; ++x)
                    rows[y * w + x] = pattern(x, y0 + y) & 0xffffffu;
            // The byte count is the full strip: w = 1024 and n = 16 give 65536 bytes, written at
            // row y0 of the pixmap.
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(w), uint16_t(n), 0, int16_t(y0),
                          0, screen->root_depth, uint32_t(w * n * 4),
                          reinterpret_cast<const uint8_t*>(rows.constData()));
        }
        const uint32_t value = pixmap;
        // With the pixmap as the root's background, the server repaints those pixels itself
        // wherever the root is exposed.
        xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXMAP, &value);
        // A width and height of 0 clear to the window's edges, so the whole root is repainted from
        // the new background now.
        xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
        // The server keeps the background contents after the window attribute is set, so freeing
        // the gc and pixmap here does not blank the root.
        xcb_free_gc(c, gc);
        xcb_free_pixmap(c, pixmap);
        // The input-focus reply is a round trip: the server has handled every earlier request
        // before it answers, so any error is known before the check below.
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        ok = !xcb_connection_has_error(c);
    }
    xcb_disconnect(c);
    return ok;
}

// Reports whether a desktop point lies inside some screen; the rectangle around several screens
// can hold points that belong to none.
bool onAnyScreen(const QPoint& p)
{
    for (const QScreen* s : QGuiApplication::screens())
        if (s->geometry().contains(p))
            return true;
    return false;
}

} // namespace

class TestScreenGrabberX11 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
                 "needs an X display: the test command runs this suite under Xvfb");
        QVERIFY2(paintRootPattern(), "the X display must have a 24-bit root window");
    }

    // Each screen's own grab, in that screen's coordinates.
    void screens()
    {
        const QList<QScreen*> all = QGuiApplication::screens();
        for (int i = 0; i < all.size(); ++i) {
            const QRect g = all.at(i)->geometry();
            qInfo("screen %d: %d,%d %dx%d", i, g.x(), g.y(), g.width(), g.height());
            // The part is in the screen's own coordinates: for a screen at 1024,0 the expected
            // area is 1029,7 with size 40x30.
            const QRect part(5, 7, 40, 30);
            const QPixmap p = ScreenGrabber::pixelSource()->grabScreen(i, part);
            const QString diff = compare(p, part.translated(g.topLeft()), onAnyScreen);
            QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("screen %1: ").arg(i) + diff));
        }
        // With no arguments the grab covers the whole virtual desktop, across every screen.
        const QRect all0 = QGuiApplication::primaryScreen()->virtualGeometry();
        const QString diff = compare(ScreenGrabber::grabScreen(), all0, onAnyScreen);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    void interactive_data()
    {
        QTest::addColumn<bool>("composited");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QRect>("expected");
        const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
        const QRect last = QGuiApplication::screens().last()->geometry();
        // QRect from two points includes both corners, so this area spans 101 by 71 pixels.
        const QRect area(QPoint(30, 20), QPoint(130, 90));
        for (bool composited : {true, false}) {
            const char* c = composited ? "composited" : "masked";
            QTest::addRow("%s: drag down-right", c)
                << composited << "drag" << area.topLeft() << area.bottomRight() << 0 << area;
            QTest::addRow("%s: drag up-left", c)
                << composited << "drag" << area.bottomRight() << area.topLeft() << 0 << area;
            QTest::addRow("%s: drag to the desktop's corner", c)
                << composited << "drag" << desktop.bottomRight() << QPoint(200, 150) << 0
                << QRect(QPoint(200, 150), desktop.bottomRight());
            // A click without movement, like the shift-click below, expects the whole desktop.
            QTest::addRow("%s: click without movement", c)
                << composited << "click" << QPoint(50, 50) << QPoint() << 0 << desktop;
            QTest::addRow("%s: shift-click", c)
                << composited << "click" << QPoint(50, 50) << QPoint() << int(Qt::ShiftModifier) << desktop;
            // Ctrl-click expects exactly the screen under the pointer, here the centre of the last
            // screen.
            QTest::addRow("%s: ctrl-click", c)
                << composited << "click" << last.center() << QPoint() << int(Qt::ControlModifier) << last;
            // A null expected rectangle means the grab is cancelled and the returned pixmap must
            // be null.
            QTest::addRow("%s: escape", c) << composited << "escape" << QPoint() << QPoint() << 0 << QRect();
            QTest::addRow("%s: right click", c)
                << composited << "right" << QPoint(50, 50) << QPoint() << 0 << QRect();
        }
    }
    void interactive()
    {
        QFETCH(bool, composited);
        QFETCH(QString, kind);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(int, modifiers);
        QFETCH(QRect, expected);
        FakeWindowManager wm(composited);
        bool acted = false;
        // grabScreenPart does not return until the selection ends, so the action is queued to run
        // from the event loop it spins while the overlay is open.
        QTimer::singleShot(0, this, [&] {
            if (ScreenGrabber* g = overlay()) {
                acted = true;
                act(g, kind, from, to, Qt::KeyboardModifiers(modifiers));
            }
        });
        const QPixmap pixmap = ScreenGrabber::grabScreenPart();
        // acted proves the overlay existed and received the action, rather than the grab returning
        // without one.
        QVERIFY(acted);
        if (expected.isNull()) {
            QVERIFY(pixmap.isNull());
            return;
        }
        const QString diff = compare(pixmap, expected, onAnyScreen);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }
};

QTEST_MAIN(TestScreenGrabberX11)
#include "tst_screengrabberx11.moc"
