#pragma once

#include "platform.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// Stand-ins for the platform services. They record every call and answer
// what the test set; none of them touches the system. Install one with
// Platform::setXxx(&fake) and put the backend back with Platform::setXxx(nullptr)
// (FakePlatform does both for all of them).
namespace Platform {

struct ProgramStart
{
    QString program;
    QStringList arguments;
    bool operator==(const ProgramStart& o) const { return program == o.program && arguments == o.arguments; }
};

class FakeElevation : public Elevation
{
public:
    int runAsAdministrator(const QString& program, const QStringList& arguments) override;
    QList<ProgramStart> calls;
    int result = Started;
};

class FakeUserLauncher : public UserLauncher
{
public:
    int runAsDesktopUser(const QString& program, const QStringList& arguments) override;
    QList<ProgramStart> calls;
    int result = Started;
};

class FakePower : public Power
{
public:
    int powerOff() override;
    int suspend() override;
    QStringList calls; // "PowerOff", "Suspend"
    int result = 0;
};

// Keeps login items in memory, keyed by id, like the XDG backend by file.
class FakeLoginItem : public LoginItem
{
public:
    bool isEnabled(const LoginItemEntry& entry) override;
    bool setEnabled(const LoginItemEntry& entry, bool enabled) override;
    QList<LoginItemEntry> entries;
    int writes = 0; // how often the stored items changed
};

class FakeFileManager : public FileManager
{
public:
    bool showFile(const QString& absolutePath) override;
    QStringList shown;
    bool result = true;
};

class FakeSystemInfo : public SystemInfo
{
public:
    KernelVersion kernelVersion() override { return kernel; }
    bool storageSpace(const QString& path, quint64* free, quint64* total) override;
    QByteArray bootId() override { return boot; }
    KernelVersion kernel;
    // What the system answers: 36 characters; a test may set another boot.
    QByteArray boot = "3f0c7d2a-5b1e-4c8f-9a6d-0e2b4f6a8c1d";
    bool storageReadable = true;
    quint64 freeBytes = 0;
    quint64 totalBytes = 0;
    QStringList storagePaths;
};

// Answers as the desktop would, later on the caller's thread: ok, or the
// error set.
class FakeDefaultApplications : public DefaultApplications
{
public:
    void setDefault(const QString& desktopFileId, const QStringList& mimeTypes, QObject* context,
                    Done done) override;
    struct Call
    {
        QString desktopFileId;
        QStringList mimeTypes;
    };
    QList<Call> calls;
    bool ok = true;
    QString error;
};

// Every fake at once, installed for the object's lifetime.
class FakePlatform
{
public:
    FakePlatform();
    ~FakePlatform();
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    FakeElevation elevation;
    FakeUserLauncher userLauncher;
    FakePower power;
    FakeLoginItem loginItem;
    FakeFileManager fileManager;
    FakeSystemInfo systemInfo;
    FakeDefaultApplications defaultApplications;
};

} // namespace Platform
