#pragma once

// For the suites that look at what a real X display shows.
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace X11Compositing {

// The colour the screen shows at a point.
inline QRgb screenPixel(const QPoint& global)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, global.x(), global.y(), 1, 1)
        .toImage()
        .pixel(0, 0);
}

// The backdrop beneath a pop-up: a strong blue, far from black and from the
// light body of a pop-up, and the tests of what the screen shows.
inline QColor backdropColour()
{
    return QColor(30, 70, 200);
}
inline bool isBackdrop(QRgb c)
{
    return qRed(c) < 60 && qGreen(c) < 110 && qBlue(c) > 150;
}
inline bool isLight(QRgb c)
{
    return qRed(c) > 180 && qGreen(c) > 180 && qBlue(c) > 180;
}
inline QString colourName(QRgb c)
{
    return QColor(c).name();
}

// Shows the window as one of a single colour over the area: what lies
// beneath the windows a suite looks at.
inline bool showBackdrop(QWidget* window, const QColor& colour, const QRect& area)
{
    window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, colour);
    window->setPalette(palette);
    window->setGeometry(area);
    window->show();
    return QTest::qWaitForWindowExposed(window);
}

} // namespace X11Compositing
