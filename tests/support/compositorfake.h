#pragma once

#include "windowmanager.h"

#include <QImage>
#include <QRegion>
#include <QString>
#include <QWidget>
#include <QWindow>

// A desktop whose compositing manager comes and goes as the test says: it
// answers the question and tells the change, as the display does.
class SwitchableCompositor : public WindowManager
{
public:
    explicit SwitchableCompositor(bool composited) : _composited(composited) {}
    bool hasCompositeManager() override { return _composited; }
    void setComposited(bool composited)
    {
        _composited = composited;
        emit compositingChanged(composited);
    }

private:
    bool _composited;
};

// What is wrong with a translucent window's shape, or nothing. While a
// compositor blends it the window has no shape of its own; without one the
// display shows what the shape holds: every clear pixel the window paints
// lies outside it (or shows black), every opaque one inside it, and the
// painted edges reach the window's own.
inline QString paintedShapeFault(QWidget* window, bool composited)
{
    QWindow* native = window->windowHandle();
    if (!native)
        return QStringLiteral("no native window");
    const QRegion shape = native->mask();
    if (composited)
        return shape.isEmpty() ? QString() : QStringLiteral("a shape under a compositor");
    if (shape.isEmpty())
        return QStringLiteral("no shape without a compositor: the clear corners show black");
    if (shape.boundingRect() != window->rect())
        return QStringLiteral("the shape spans %1x%2 of a %3x%4 window")
            .arg(shape.boundingRect().width())
            .arg(shape.boundingRect().height())
            .arg(window->width())
            .arg(window->height());
    const QImage painted = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int clear = 0;
    for (int y = 0; y < painted.height(); ++y) {
        for (int x = 0; x < painted.width(); ++x) {
            const int alpha = qAlpha(painted.pixel(x, y));
            clear += alpha == 0 ? 1 : 0;
            if (alpha == 0 && shape.contains(QPoint(x, y)))
                return QStringLiteral("the clear pixel %1,%2 shows").arg(x).arg(y);
            if (alpha == 255 && !shape.contains(QPoint(x, y)))
                return QStringLiteral("the opaque pixel %1,%2 is cut off").arg(x).arg(y);
        }
    }
    // The window's corners are round: a square one would prove nothing.
    return clear > 0 ? QString() : QStringLiteral("the window paints no clear pixel");
}
