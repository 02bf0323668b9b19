#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

// Our layer in place of the desktop interfaces the client was designed
// around. Each service is an interface with a Linux backend and a fake that
// tests install (tests/support/platform/fakes.h); tests never reach the real one.
//
// Every service is reached through its accessor (Platform::elevation() and so
// on), which answers the installed implementation or, when none is installed,
// the built-in Linux backend. Installing does not pass ownership; installing
// nullptr puts the Linux backend back.
namespace Platform {

// Results of a program start, shared by both start services.
enum StartResult {
    Started = 0,
    NoAuthorization = -1, // no way to obtain the rights, or the rights were refused
    AuthorizationCancelled = -2,
    StartFailed = -3,
};

// Starts a program with administrator rights. The program runs on its own:
// nothing waits for its end. Arguments reach it as they are, never through a
// shell. Answers a StartResult.
class Elevation
{
public:
    virtual ~Elevation();
    virtual int runAsAdministrator(const QString& program, const QStringList& arguments) = 0;
};

// Starts a program as the user whose desktop session this is (when the caller
// runs with administrator rights on that user's behalf, the program runs as
// that user again). Arguments reach it as they are. Answers a StartResult.
class UserLauncher
{
public:
    virtual ~UserLauncher();
    virtual int runAsDesktopUser(const QString& program, const QStringList& arguments) = 0;
};

// Asks the system to power off or to sleep without waiting for it.
// Both answer 0 when the request went out, else a non-zero error code.
class Power
{
public:
    virtual ~Power();
    virtual int powerOff() = 0;
    virtual int suspend() = 0;
};

// What the login item starts: an identifier for the entry (used as its file
// name), the name shown to the user and the program with its full path.
struct LoginItemEntry
{
    QString id;
    QString name;
    QString program;
};

// Starts a program when the user logs in.
class LoginItem
{
public:
    virtual ~LoginItem();
    // True when an enabled entry for exactly this program exists.
    virtual bool isEnabled(const LoginItemEntry& entry) = 0;
    // Adds or removes the entry; answers whether the login item now matches.
    virtual bool setEnabled(const LoginItemEntry& entry, bool enabled) = 0;
};

// Shows a file selected in the desktop's file manager.
class FileManager
{
public:
    virtual ~FileManager();
    // The path is absolute and names an existing file or folder.
    virtual bool showFile(const QString& absolutePath) = 0;
};

// Makes an installed application the desktop's default for MIME types, the
// way the desktop itself records it. The answer comes later, on the caller's
// thread and only while `context` lives: whether the desktop took it, and
// else why not, in words for the user.
class DefaultApplications
{
public:
    virtual ~DefaultApplications();
    using Done = std::function<void(bool ok, const QString& error)>;
    // `desktopFileId` is the name of an installed desktop entry
    // ("vantorkiv.desktop").
    virtual void setDefault(const QString& desktopFileId, const QStringList& mimeTypes, QObject* context,
                            Done done) = 0;
};

struct KernelVersion
{
    int major = 0;
    int minor = 0;
    int patch = 0;
};

// Facts about the system.
class SystemInfo
{
public:
    virtual ~SystemInfo();
    virtual KernelVersion kernelVersion() = 0;
    // Free (available to this user) and total bytes of the volume holding the
    // path; false when the volume cannot be read. `total` may be null.
    virtual bool storageSpace(const QString& path, quint64* free, quint64* total) = 0;
    // The id of the system's current boot: 36 characters ("8-4-4-4-12"
    // lower-case hexadecimal digits), another one after every start of the
    // system; empty when the system cannot tell.
    virtual QByteArray bootId() = 0;
};

// What makes a file's bytes and a folder's names outlast a power loss. A
// write and a rename reach the system at once and survive the end of the
// program, but the disk holds them only once a sync covered them: a power
// cut (or a disk pulled out) loses the rest. Extended attributes go through
// here too, since a file system may commit them before the bytes they speak
// of; and so do the calls that make, name and move a file, since file
// systems differ in which of them they have (a folder mounted through FUSE
// may have neither a rename that never replaces nor hard links, nor files
// without a name, nor extended attributes) and a fake must be able to
// refuse each as such a file system does.
class Storage
{
public:
    virtual ~Storage();
    // --- making, naming and moving files. Each answers 0 or the errno of
    // the failure, as the system gives it; paths are absolute.
    // Makes a file without a name in the folder (O_TMPFILE), open for
    // reading and writing, into *fd. EOPNOTSUPP, EINVAL or EISDIR where the
    // file system cannot.
    virtual int makeUnnamedFile(const QString& folder, int* fd) = 0;
    // Gives the file made without a name (open as fd) a name, only where no
    // file nor link holds it: EEXIST then.
    virtual int nameUnnamedFile(int fd, const QString& path) = 0;
    // Makes a new empty file and opens it for reading and writing, into
    // *fd, only where no file nor link holds the name (O_CREAT | O_EXCL):
    // EEXIST then.
    virtual int createFile(const QString& path, int* fd) = 0;
    // Moves a file to another name of its folder only where no file nor
    // link holds that name: EEXIST then (renameat2 RENAME_NOREPLACE).
    // EINVAL (or ENOSYS) where the file system cannot promise that.
    virtual int renameNoReplace(const QString& from, const QString& to) = 0;
    // Gives the file a second name (a hard link), only where no file nor
    // link holds it: EEXIST then. EPERM where the file system has no hard
    // links.
    virtual int hardLink(const QString& from, const QString& to) = 0;
    // Moves a file to another name, replacing what holds that name.
    virtual int rename(const QString& from, const QString& to) = 0;
    // Removes the name (the file goes with its last one).
    virtual int removeName(const QString& path) = 0;
    // Reads an extended attribute of the file at path, not following a
    // link, into *value (at most 8 KiB). ENODATA where the file has none of
    // that name, ENOTSUP where the file system keeps none.
    virtual int readAttribute(const QString& path, const char* name, QByteArray* value) = 0;
    // The bytes and the size of the open file reach the disk (fdatasync).
    // 0, or the errno of the failure.
    virtual int syncData(int fd) = 0;
    // The names of the folder reach the disk: files made, renamed into it or
    // removed. 0, or the errno of the failure.
    virtual int syncFolder(const QString& folder) = 0;
    // Starts writing the file's changed bytes out, without waiting and
    // without any promise about them.
    virtual void startWriteback(int fd) = 0;
    // Sets or removes an extended attribute of the open file, or (fd -1) of
    // the file at path without following a link. 0, or the errno.
    virtual int setAttribute(int fd, const char* name, const QByteArray& value) = 0;
    virtual int removeAttribute(int fd, const QString& path, const char* name) = 0;
    // True where the folder lies in memory (no disk behind it): its syncs
    // return at once, so waiting for them needs no thread of its own.
    virtual bool isMemoryBacked(const QString& folder);
};

// Bytes written to a connected TCP socket that its peer has not yet
// acknowledged (still in the kernel's send queue); -1 when the system
// cannot tell.
qint64 unsentSocketBytes(qintptr socketDescriptor);

// The privileged installer program as installed: its absolute path, the one
// to hand to runAsAdministrator(). The authorization action installed with
// the program (its id below) names exactly this path and lets the display
// through to it; a copy of the program anywhere else is run without the
// display, if at all.
QString installedInstallerPath();
QString installerActionId();

// The browsers' plug-in folders that the browser plug-in may be installed
// into: a fixed list of the system's, and with a home folder given, the
// user's own ones under it. The installer accepts no other destination.
QStringList browserPluginFolders(const QString& home = QString());

Elevation* elevation();
void setElevation(Elevation* service);

UserLauncher* userLauncher();
void setUserLauncher(UserLauncher* service);

Power* power();
void setPower(Power* service);

LoginItem* loginItem();
void setLoginItem(LoginItem* service);

FileManager* fileManager();
void setFileManager(FileManager* service);

SystemInfo* systemInfo();
void setSystemInfo(SystemInfo* service);

Storage* storage();
void setStorage(Storage* service);
DefaultApplications* defaultApplications();
void setDefaultApplications(DefaultApplications* service);

} // namespace Platform
