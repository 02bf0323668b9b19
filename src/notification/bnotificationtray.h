#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>

// What the pop-up manager needs of a tray icon: where it is, and its message
// balloon. The application's icon is wrapped by BSystemTrayTarget; tests
// give a fake.
class BNotificationTray
{
public:
    virtual ~BNotificationTray() = default;
    virtual QRect geometry() const = 0;
    virtual void showMessage(const QString& title, const QString& message, QSystemTrayIcon::MessageIcon icon,
                             int msecs) = 0;
};

class BSystemTrayTarget : public BNotificationTray
{
public:
    explicit BSystemTrayTarget(QSystemTrayIcon* icon) : _icon(icon) {}
    QSystemTrayIcon* icon() const { return _icon; }
    QRect geometry() const override { return _icon ? _icon->geometry() : QRect(); }
    void showMessage(const QString& title, const QString& message, QSystemTrayIcon::MessageIcon icon,
                     int msecs) override
    {
        if (_icon)
            _icon->showMessage(title, message, icon, msecs);
    }

private:
    QPointer<QSystemTrayIcon> _icon;
};
