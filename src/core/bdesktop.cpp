#include "bdesktop.h"

#include "appinfo.h"
#include "inifile.h"
#include "platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

const char* const BDesktop::settingsGroup = "application";
const char* const BDesktop::autostartKey = "autostart";

namespace {

QScreen* screenAt(int screen)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    if (screen < 0)
        return QGuiApplication::primaryScreen();
    return QGuiApplication::screens().value(screen);
}

// What the login item starts: this very program, under the program's name.
Platform::LoginItemEntry loginEntry()
{
    Platform::LoginItemEntry e;
    e.id = AppInfo::appname.isEmpty() ? QCoreApplication::applicationName() : AppInfo::appname;
    e.id = e.id.toLower();
    e.name = AppInfo::apptitle.isEmpty() ? AppInfo::appname : AppInfo::apptitle;
    if (e.name.isEmpty())
        e.name = QCoreApplication::applicationName();
    e.program = QDir::cleanPath(QCoreApplication::applicationFilePath());
    return e;
}

// The one place where the autostart flag reaches the user settings.
void storeAutostartSetting(bool enabled);

} // namespace

int BDesktop::screenCount()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 0;
    return QGuiApplication::screens().size();
}

QRect BDesktop::screenGeometry(int screen)
{
    const QScreen* s = screenAt(screen);
    return s ? s->geometry() : QRect();
}

QRect BDesktop::availableGeometry(int screen)
{
    const QScreen* s = screenAt(screen);
    return s ? s->availableGeometry() : QRect();
}

QRect BDesktop::fitIntoArea(const QRect& rect, const QRect& area)
{
    if (!area.isValid())
        return rect;
    QRect r = rect;
    if (r.left() < area.left())
        r.setLeft(area.left());
    if (r.top() < area.top())
        r.setTop(area.top());
    if (r.right() > area.right())
        r.setRight(area.right());
    if (r.bottom() > area.bottom())
        r.setBottom(area.bottom());
    return r;
}

QRegion BDesktop::desktopRegion(bool full)
{
    QRegion region;
    for (int i = 0; i < screenCount(); ++i)
        region += full ? screenGeometry(i) : availableGeometry(i);
    return region;
}

QRect BDesktop::desktopRect(bool full)
{
    return desktopRegion(full).boundingRect();
}

int BDesktop::shutdownSystem()
{
    return Platform::power()->powerOff();
}

int BDesktop::suspendSystem()
{
    return Platform::power()->suspend();
}

bool BDesktop::isAutostartEnabled(bool)
{
    return Platform::loginItem()->isEnabled(loginEntry());
}

bool BDesktop::setAutostartEnabled(bool enabled)
{
    storeAutostartSetting(enabled);
    return Platform::loginItem()->setEnabled(loginEntry(), enabled);
}

bool BDesktop::showFileOnHardDrive(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return false;
    return Platform::fileManager()->showFile(QDir::cleanPath(info.absoluteFilePath()));
}

namespace {

void storeAutostartSetting(bool enabled)
{
    // Stored with the user settings when they are written next; without
    // user settings (the installer, early start-up) there is nothing to set.
    if (conf0)
        conf0->set(QLatin1String(BDesktop::settingsGroup), QLatin1String(BDesktop::autostartKey), enabled);
}

} // namespace
