#include "fakes.h"

#include <QTimer>

namespace Platform {

int FakeElevation::runAsAdministrator(const QString& program, const QStringList& arguments)
{
    calls.append({program, arguments});
    return result;
}

int FakeUserLauncher::runAsDesktopUser(const QString& program, const QStringList& arguments)
{
    calls.append({program, arguments});
    return result;
}

int FakePower::powerOff()
{
    calls << QStringLiteral("PowerOff");
    return result;
}

int FakePower::suspend()
{
    calls << QStringLiteral("Suspend");
    return result;
}

bool FakeLoginItem::isEnabled(const LoginItemEntry& entry)
{
    for (const LoginItemEntry& e : entries)
        if (e.id == entry.id && e.program == entry.program)
            return true;
    return false;
}

bool FakeLoginItem::setEnabled(const LoginItemEntry& entry, bool enabled)
{
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).id == entry.id && entries.at(i).program == entry.program) {
            if (!enabled) {
                entries.removeAt(i);
                ++writes;
            }
            return true;
        }
    }
    if (enabled) {
        entries.append(entry);
        ++writes;
    }
    return true;
}

bool FakeFileManager::showFile(const QString& absolutePath)
{
    shown << absolutePath;
    return result;
}

bool FakeSystemInfo::storageSpace(const QString& path, quint64* free, quint64* total)
{
    storagePaths << path;
    if (!free || !storageReadable)
        return false;
    *free = freeBytes;
    if (total)
        *total = totalBytes;
    return true;
}

void FakeDefaultApplications::setDefault(const QString& desktopFileId, const QStringList& mimeTypes,
                                         QObject* context, Done done)
{
    calls.append({desktopFileId, mimeTypes});
    const bool answer = ok;
    const QString why = ok ? QString() : error;
    QTimer::singleShot(0, context, [done, answer, why] { done(answer, why); });
}

FakePlatform::FakePlatform()
{
    setElevation(&elevation);
    setUserLauncher(&userLauncher);
    setPower(&power);
    setLoginItem(&loginItem);
    setFileManager(&fileManager);
    setSystemInfo(&systemInfo);
    setDefaultApplications(&defaultApplications);
}

FakePlatform::~FakePlatform()
{
    setElevation(nullptr);
    setUserLauncher(nullptr);
    setPower(nullptr);
    setLoginItem(nullptr);
    setFileManager(nullptr);
    setSystemInfo(nullptr);
    setDefaultApplications(nullptr);
}

} // namespace Platform
