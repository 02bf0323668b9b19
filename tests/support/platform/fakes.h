#pragma once

#include "platform.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QWaitCondition>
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

// The disk under some folders as a power cut leaves it: only what a sync
// covered. The real calls run as well, so the files behave as usual until
// cutPower(). A file's bytes and size count from the sync of its data, the
// names of a watched folder from the sync of that folder (and from watch()).
// An extended attribute counts at once: a file system may commit it at any
// time, before the bytes it speaks of.
//
// cutPower() takes the disk as it is at that moment: a sync counts only when
// it ended before, and later syncs and attribute calls change nothing (the
// power is off; they answer success).
// restore() then puts the watched folders back to it: names no sync of the
// folder covered are undone (a rename goes back, a new file goes), and each
// file holds the bytes of its last sync (none without one). Safe on any
// thread.
//
// The calls that make, name and move files run as the system's, unless the
// test refuses one (refuse(), or all a folder without links lacks at once):
// it then answers the errno given, as a file system without it does.
class FakeStorage : public Storage
{
public:
    // Everything in the folder now, names and bytes, is on the disk.
    void watch(const QString& folder);
    int syncData(int fd) override;
    int syncFolder(const QString& folder) override;
    void startWriteback(int fd) override;
    int setAttribute(int fd, const char* name, const QByteArray& value) override;
    int removeAttribute(int fd, const QString& path, const char* name) override;
    int makeUnnamedFile(const QString& folder, int* fd) override;
    int nameUnnamedFile(int fd, const QString& path) override;
    int createFile(const QString& path, int* fd) override;
    int renameNoReplace(const QString& from, const QString& to) override;
    int hardLink(const QString& from, const QString& to) override;
    int rename(const QString& from, const QString& to) override;
    int removeName(const QString& path) override;
    int readAttribute(const QString& path, const char* name, QByteArray* value) override;

    // The calls a file system may lack; Attributes stands for reading,
    // setting and removing extended attributes.
    enum Call { UnnamedFiles, NamingUnnamed, CreateFile, RenameNoReplace, HardLinks, Rename, Attributes };
    // The call answers err from now on without running (0: it runs again).
    void refuse(Call call, int err);
    // A download folder mounted through FUSE without hard links (as an exFAT
    // image through exfat-fuse answers): no file without a name
    // (EOPNOTSUPP), no rename that never replaces (EINVAL), no hard link
    // (EPERM), no extended attribute (ENOTSUP); a plain rename and a create
    // that fails on an existing name work.
    void actAsFolderWithoutLinks();
    // The calls that made, named, moved or removed a file, in order, each
    // "call NAME [NAME]" with the file names only, and their answer when it
    // was not 0 (" -> errno").
    QStringList fileCalls() const;

    void cutPower();
    bool isPowerCut() const;
    // After cutPower(): the watched folders as the disk holds them; the
    // power is on again, with that disk.
    bool restore();

    // The bytes of the file at path as the disk holds them (empty when no
    // sync covered any).
    QByteArray syncedBytes(const QString& path) const;
    // Answered instead of the folder sync, when not 0 (the real one then
    // does not run).
    void setFolderSyncError(int err);
    // While held, a sync of a file's data waits (as for a slow disk); only
    // for syncs off the test's thread.
    void holdDataSyncs(bool hold);
    // Syncs of a file's data waiting now.
    int heldDataSyncs() const;
    // Whether every folder is said to lie in memory (no by default).
    void setMemoryBacked(bool memory);
    bool isMemoryBacked(const QString& folder) override;

private:
    using FileId = QPair<quint64, quint64>; // device, inode
    void snapshotNames(const QString& folder);
    static bool readFile(int fd, FileId* id, QByteArray* bytes);

    mutable QMutex _mutex;
    bool _cut = false;
    int _folderSyncError = 0;
    bool _hold = false;
    bool _memory = false;
    int _waiting = 0;
    QWaitCondition _released;
    // By watched folder: its names on the disk and the files they name.
    QHash<QString, QHash<QString, FileId>> _names;
    QHash<FileId, QByteArray> _bytes;
    // When each file's kept bytes were read (in the order of the reads).
    QHash<FileId, quint64> _taken;
    quint64 _snapshots = 0;
    QHash<int, int> _refused;
    QStringList _fileCalls;
    // The answer for the call: the refusal set, else -1 (run it).
    int refusal(Call call) const;
    int logged(const QString& call, const QString& a, const QString& b, int err);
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
    FakeStorage storage;
    FakeDefaultApplications defaultApplications;
};

} // namespace Platform
