/*
 * Passes each tray call on to a QSystemTrayIcon held through a QPointer: once that icon is gone,
 * calls do nothing and geometry() is empty.
 */
#include "trayicon.h"

#include <QMenu>

SystemTrayIcon::SystemTrayIcon(QSystemTrayIcon* icon, QObject* parent) : TrayIcon(parent), _icon(icon)
{
    // Passes the desktop icon's clicks on as TrayIcon::activated, which TrayControl listens to.
    if (_icon)
        connect(_icon, &QSystemTrayIcon::activated, this, &TrayIcon::activated);
}

void SystemTrayIcon::setIcon(const QIcon& icon)
{
    if (_icon)
        _icon->setIcon(icon);
}

void SystemTrayIcon::setToolTip(const QString& text)
{
    if (_icon)
        _icon->setToolTip(text);
}

void SystemTrayIcon::setContextMenu(QMenu* menu)
{
    if (_icon)
        _icon->setContextMenu(menu);
}

void SystemTrayIcon::show()
{
    if (_icon)
        _icon->show();
}

void SystemTrayIcon::hide()
{
    if (_icon)
        _icon->hide();
}

// Asks Qt about the desktop rather than the wrapped icon, so it answers even with no icon.
bool SystemTrayIcon::isSystemTrayAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

QRect SystemTrayIcon::geometry() const
{
    return _icon ? _icon->geometry() : QRect();
}

void SystemTrayIcon::showMessage(const QString& title, const QString& message,
                                 QSystemTrayIcon::MessageIcon icon, int msecs)
{
    if (_icon)
        _icon->showMessage(title, message, icon, msecs);
}
