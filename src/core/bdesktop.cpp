#include "bdesktop.h"

#include "appinfo.h"
#include "platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

namespace {

bool s_hasLayout = false;
QList<BDesktop::Screen> s_layout;

// Screen numbers count the desktop's screens in Qt's order; -1 is the
// primary one.
bool screenAt(int screen, BDesktop::Screen* out)
{
    if (s_hasLayout) {
        if (screen >= s_layout.size() || s_layout.isEmpty())
            return false;
        *out = s_layout.at(qMax(0, screen));
        return true;
    }
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const QScreen* s =
        screen < 0 ? QGuiApplication::primaryScreen() : QGuiApplication::screens().value(screen);
    if (!s)
        return false;
    *out = BDesktop::Screen{s->geometry(), s->availableGeometry()};
    return true;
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

} // namespace

void BDesktop::setScreenLayout(const QList<Screen>& screens)
{
    s_layout = screens;
    s_hasLayout = true;
}

void BDesktop::clearScreenLayout()
{
    s_layout.clear();
    s_hasLayout = false;
}

bool BDesktop::hasScreenLayout()
{
    return s_hasLayout;
}

int BDesktop::screenCount()
{
    if (s_hasLayout)
        return s_layout.size();
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 0;
    return QGuiApplication::screens().size();
}

QRect BDesktop::screenGeometry(int screen)
{
    Screen s;
    return screenAt(screen, &s) ? s.geometry : QRect();
}

// Not the full screen with only its left edge moved in: panels sit on any
// edge here (a top bar and a bottom task bar are common, often at once), and
// a window or pop-up fitted to the full height would go under them.
QRect BDesktop::availableGeometry(int screen)
{
    Screen s;
    return screenAt(screen, &s) ? s.available : QRect();
}

int BDesktop::screenNumber(const QPoint& globalPoint)
{
    if (s_hasLayout) {
        for (int i = 0; i < s_layout.size(); ++i) {
            if (s_layout.at(i).geometry.contains(globalPoint))
                return i;
        }
        return s_layout.isEmpty() ? -1 : 0;
    }
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return -1;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i) {
        if (screens.at(i)->geometry().contains(globalPoint))
            return i;
    }
    return screens.indexOf(QGuiApplication::primaryScreen());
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
    return Platform::loginItem()->setEnabled(loginEntry(), enabled);
}

bool BDesktop::showFileOnHardDrive(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return false;
    return Platform::fileManager()->showFile(QDir::cleanPath(info.absoluteFilePath()));
}
