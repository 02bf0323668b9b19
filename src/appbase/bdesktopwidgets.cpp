// The widget-dependent part of BDesktop: finding the widget's screen needs
// QtWidgets, which the core library does not link.
#include "bdesktop.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QRect BDesktop::fitDesktopGeometry(QWidget* widget, const QRect& rect)
{
    if (hasScreenLayout()) {
        // Screens set in place of the desktop's: the widget's screen is the
        // one that holds its middle.
        int screen = -1;
        if (widget) {
            const QWidget* top = widget->window();
            screen = screenNumber(top->frameGeometry().center());
        }
        return fitIntoArea(rect, availableGeometry(screen));
    }
    const QScreen* screen = widget ? widget->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return rect;
    return fitIntoArea(rect, screen->availableGeometry());
}
