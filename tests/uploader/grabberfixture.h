#pragma once

// Shared by the screen grabber suites: a known pattern of pixels, a window
// manager whose compositing answer the test sets, and helpers that find the
// overlay and drive it like a user.
#include "screengrabber.h"
#include "windowmanager.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

namespace GrabberFixture {

// Every pixel of a 4096 x 4096 desktop has its own colour.
inline QRgb pattern(int x, int y)
{
    return qRgb(x & 255, y & 255, ((x >> 8) & 15) | (((y >> 8) & 15) << 4));
}

class FakeWindowManager : public WindowManager
{
public:
    explicit FakeWindowManager(bool composited) : _composited(composited) {}
    bool hasCompositeManager() override { return _composited; }

private:
    bool _composited;
};

// The visible overlay, if any.
inline ScreenGrabber* overlay()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* g = qobject_cast<ScreenGrabber*>(w))
            if (g->isVisible())
                return g;
    return nullptr;
}

inline void mouse(QWidget* w, QEvent::Type type, const QPoint& global, Qt::MouseButton button,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    if (type == QEvent::MouseMove)
        buttons = Qt::LeftButton;
    QMouseEvent e(type, w->mapFromGlobal(global), global, type == QEvent::MouseMove ? Qt::NoButton : button,
                  buttons, modifiers);
    QApplication::sendEvent(w, &e);
}

// What a user does on the overlay, by name: "drag" (press at from, move
// half-way and to `to`, release), "click" (press and release at from, no
// move), "right", "escape", "right-during-drag", "escape-during-drag".
inline void act(ScreenGrabber* g, const QString& kind, const QPoint& from, const QPoint& to,
                Qt::KeyboardModifiers modifiers)
{
    if (kind == QLatin1String("right")) {
        mouse(g, QEvent::MouseButtonPress, from, Qt::RightButton);
        return;
    }
    if (kind == QLatin1String("escape")) {
        QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(g, &e);
        return;
    }
    mouse(g, QEvent::MouseButtonPress, from, Qt::LeftButton, modifiers);
    if (kind == QLatin1String("click")) {
        if (g->isVisible())
            mouse(g, QEvent::MouseButtonRelease, from, Qt::LeftButton, modifiers);
        return;
    }
    mouse(g, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    mouse(g, QEvent::MouseMove, to, Qt::LeftButton);
    if (kind == QLatin1String("right-during-drag")) {
        mouse(g, QEvent::MouseButtonPress, to, Qt::RightButton);
        return;
    }
    if (kind == QLatin1String("escape-during-drag")) {
        QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(g, &e);
        return;
    }
    mouse(g, QEvent::MouseButtonRelease, to, Qt::LeftButton);
}

// The first difference between the pixmap and the pattern over `expected`
// (black where `onScreen` says no screen is), or "" when there is none.
template <typename OnScreen> QString compare(const QPixmap& pixmap, const QRect& expected, OnScreen onScreen)
{
    if (pixmap.size() != expected.size())
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(pixmap.width())
            .arg(pixmap.height())
            .arg(expected.width())
            .arg(expected.height());
    const QImage image = pixmap.toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QPoint global = expected.topLeft() + QPoint(x, y);
            const QRgb want = onScreen(global) ? pattern(global.x(), global.y()) : qRgb(0, 0, 0);
            const QRgb got = image.pixel(x, y) | 0xff000000u;
            if (got != want)
                return QStringLiteral("pixel %1,%2 (global %3,%4) is %5, expected %6")
                    .arg(x)
                    .arg(y)
                    .arg(global.x())
                    .arg(global.y())
                    .arg(got, 8, 16)
                    .arg(want, 8, 16);
        }
    return QString();
}

} // namespace GrabberFixture
