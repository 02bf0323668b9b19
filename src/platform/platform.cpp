/*
 * Implements the platform helpers and the registry that hands out each service. Every accessor
 * asks its slot, which answers the installed implementation when one is set and otherwise a
 * backend object built on the first such call and kept until exit. Setters store a pointer without
 * taking ownership, and storing nullptr makes the accessor fall back to that backend. While a fake
 * is installed, the backend is never constructed.
 */
#include "platform.h"

#include "linuxbackends.h"

#include <QDir>

#include <atomic>

#include <linux/sockios.h>
#include <sys/ioctl.h>

namespace Platform {

qint64 unsentSocketBytes(qintptr socketDescriptor)
{
    // A negative descriptor answers -1 without a system call. On Linux, SIOCOUTQ reports the
    // send-queue bytes that are not yet acknowledged, and a failing ioctl (say, on something that
    // is not a socket) also gives -1.
    if (socketDescriptor < 0)
        return -1;
    int unsent = 0;
    if (::ioctl(int(socketDescriptor), SIOCOUTQ, &unsent) != 0)
        return -1;
    return unsent;
}

QString installedInstallerPath()
{
    return QStringLiteral(VK_INSTALLER_INSTALLED_PATH);
}

QString installerActionId()
{
    return QStringLiteral(VK_INSTALLER_ACTION_ID);
}

QStringList browserPluginFolders(const QString& home)
{
    QStringList folders = {
        QStringLiteral("/usr/lib/mozilla/plugins"),
        QStringLiteral("/usr/lib64/mozilla/plugins"),
        QStringLiteral("/usr/lib/firefox/browser/plugins"),
        QStringLiteral("/usr/lib/firefox-esr/browser/plugins"),
        QStringLiteral("/usr/lib/browser-plugins"),
        QStringLiteral("/usr/lib/chromium/plugins"),
        QStringLiteral("/opt/google/chrome/plugins"),
        QStringLiteral("/usr/lib/opera/plugins"),
    };
    // An empty home adds nothing. With home "/home/a/", the joined "/home/a//.mozilla/plugins" is
    // cleaned to "/home/a/.mozilla/plugins".
    if (!home.isEmpty())
        folders << QDir::cleanPath(home + QStringLiteral("/.mozilla/plugins"));
    return folders;
}

Elevation::~Elevation() = default;
UserLauncher::~UserLauncher() = default;
Power::~Power() = default;
LoginItem::~LoginItem() = default;
FileManager::~FileManager() = default;
SystemInfo::~SystemInfo() = default;
Storage::~Storage() = default;
DefaultApplications::~DefaultApplications() = default;

// The default answers false, so callers treat syncs as possibly slow unless a backend overrides
// it.
bool Storage::isMemoryBacked(const QString&)
{
    return false;
}

namespace {

// One slot per service: the installed implementation, or null for the
// built-in backend, which is created on first use and lives until exit.
template <class Service, class Backend> struct Slot
{
    std::atomic<Service*> installed{nullptr};

    Service* get()
    {
        // The pointer is read once per call, so a concurrent set changes only later calls.
        if (Service* s = installed.load())
            return s;
        // There is one static per Slot instantiation, that is per Service/Backend pair, and the
        // language initialises it once even with concurrent callers.
        static Backend backend;
        return &backend;
    }
};

Slot<Elevation, PkexecElevation> elevationSlot;
Slot<UserLauncher, DirectUserLauncher> userLauncherSlot;
Slot<Power, LogindPower> powerSlot;
Slot<LoginItem, XdgAutostartLoginItem> loginItemSlot;
Slot<FileManager, FreedesktopFileManager> fileManagerSlot;
Slot<SystemInfo, LinuxSystemInfo> systemInfoSlot;
Slot<Storage, LinuxStorage> storageSlot;
Slot<DefaultApplications, XdgMimeDefaultApplications> defaultApplicationsSlot;

} // namespace

Elevation* elevation()
{
    return elevationSlot.get();
}
void setElevation(Elevation* service)
{
    // The caller keeps ownership, so the object must outlive its installation; installing nullptr
    // restores the backend.
    elevationSlot.installed = service;
}

UserLauncher* userLauncher()
{
    return userLauncherSlot.get();
}
void setUserLauncher(UserLauncher* service)
{
    userLauncherSlot.installed = service;
}

Power* power()
{
    return powerSlot.get();
}
void setPower(Power* service)
{
    powerSlot.installed = service;
}

LoginItem* loginItem()
{
    return loginItemSlot.get();
}
void setLoginItem(LoginItem* service)
{
    loginItemSlot.installed = service;
}

FileManager* fileManager()
{
    return fileManagerSlot.get();
}
void setFileManager(FileManager* service)
{
    fileManagerSlot.installed = service;
}

SystemInfo* systemInfo()
{
    return systemInfoSlot.get();
}
void setSystemInfo(SystemInfo* service)
{
    systemInfoSlot.installed = service;
}

Storage* storage()
{
    return storageSlot.get();
}
void setStorage(Storage* service)
{
    storageSlot.installed = service;
}

DefaultApplications* defaultApplications()
{
    return defaultApplicationsSlot.get();
}
void setDefaultApplications(DefaultApplications* service)
{
    defaultApplicationsSlot.installed = service;
}

} // namespace Platform
