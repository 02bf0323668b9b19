#pragma once

#include "bnotificationtray.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

class QMenu;

// What the application does with its tray icon. The real one drives the
// application's QSystemTrayIcon; tests give a fake and look at what reached
// it. Where the desktop has no tray the icon is never shown, but every
// decision about picture, tooltip and menu still runs through here.
class TrayIcon : public QObject, public BNotificationTray
{
    Q_OBJECT

public:
    explicit TrayIcon(QObject* parent = nullptr) : QObject(parent) {}

    virtual void setIcon(const QIcon& icon) = 0;
    virtual void setToolTip(const QString& text) = 0;
    virtual void setContextMenu(QMenu* menu) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual bool isSystemTrayAvailable() const = 0;

signals:
    void activated(QSystemTrayIcon::ActivationReason reason);
};

// The tray icon of the desktop.
class SystemTrayIcon : public TrayIcon
{
    Q_OBJECT

public:
    SystemTrayIcon(QSystemTrayIcon* icon, QObject* parent);

    QSystemTrayIcon* icon() const { return _icon; }

    void setIcon(const QIcon& icon) override;
    void setToolTip(const QString& text) override;
    void setContextMenu(QMenu* menu) override;
    void show() override;
    void hide() override;
    bool isSystemTrayAvailable() const override;
    QRect geometry() const override;
    void showMessage(const QString& title, const QString& message, QSystemTrayIcon::MessageIcon icon,
                     int msecs) override;

private:
    QPointer<QSystemTrayIcon> _icon;
};
