// The widget-dependent part of BDesktop: finding the widget's screen needs
// QtWidgets, which the core library does not link.
#include "bdesktop.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QRect BDesktop::fitDesktopGeometry(QWidget* widget, const QRect& rect)
{
    const QScreen* screen = widget ? widget->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return rect;
    return fitIntoArea(rect, screen->availableGeometry());
}
