#pragma once

#include "platform.h"

#include <QDBusMessage>
#include <QProcessEnvironment>

#include <sys/types.h>
#include <vector>

// The Linux backends of the platform services, and the pieces they are made
// of that tests check without touching the system.
namespace Platform {

// Administrator rights through pkexec: the program and its arguments become
// pkexec's argument list. The call returns once pkexec has either executed
// the program (Started) or ended without doing so (dismissed: Cancelled; not
// authorised or no authentication agent: NoAuthorization).
class PkexecElevation : public Elevation
{
public:
    // An empty path means pkexec as found in PATH.
    explicit PkexecElevation(const QString& pkexecPath = QString());
    int runAsAdministrator(const QString& program, const QStringList& arguments) override;

private:
    QString m_pkexec;
};

// pkexec's argument list for a program: its absolute path, then its
// arguments unchanged (an absolute path can never be read as an option).
QStringList pkexecArguments(const QString& program, const QStringList& arguments);
// Maps pkexec's exit code to a start result: 126 (dialog dismissed) and 127
// (not authorised, no agent) are pkexec's own; any other code is the
// program's, which therefore was started.
int pkexecExitToResult(int exitCode);

// Who the desktop user is when a program is started for them.
struct DesktopUser
{
    bool drop = false; // true: change to the user below before the start
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    QString name;
    QString home;
    QString shell;
};

// Decides whom to start a program as. Not running as root: ourselves
// (drop false). As root: the user who invoked us through pkexec (PKEXEC_UID)
// or sudo (SUDO_UID); root itself when neither is set. False when the
// invoking user is named but malformed or unknown: then nothing is started.
bool resolveDesktopUser(const QProcessEnvironment& env, uid_t euid, DesktopUser* user);
// The environment for a program started as that user: ours without the
// traces of the elevation, with the user's home, name and, when their
// session folder exists below `runtimeRoot`, its runtime folder and bus.
QStringList desktopUserEnvironment(const QProcessEnvironment& env, const DesktopUser& user,
                                   const QString& runtimeRoot = QStringLiteral("/run/user"));

class DirectUserLauncher : public UserLauncher
{
public:
    int runAsDesktopUser(const QString& program, const QStringList& arguments) override;
};

// Power requests to logind over the system bus.
class LogindPower : public Power
{
public:
    int powerOff() override;
    int suspend() override;
};

// The logind call for "PowerOff" or "Suspend" (interactive: the user may be
// asked to authorise it).
QDBusMessage logindPowerMessage(const QString& method);

// The login item as an XDG autostart entry: a .desktop file named after the
// entry's id in $XDG_CONFIG_HOME/autostart.
class XdgAutostartLoginItem : public LoginItem
{
public:
    bool isEnabled(const LoginItemEntry& entry) override;
    bool setEnabled(const LoginItemEntry& entry, bool enabled) override;

    static QString autostartFolder();
    static QString entryFilePath(const LoginItemEntry& entry);
};

// The whole .desktop file for an entry.
QByteArray autostartDesktopFile(const LoginItemEntry& entry);
// The Exec value for a program with arguments, quoted by the desktop entry
// rules so that spaces, quotes, "$" or "%" in them stay literal.
QString desktopExecValue(const QString& program, const QStringList& arguments = QStringList());
// Escapes a text for a desktop entry string value.
QString desktopStringValue(const QString& text);

// Shows files through the FileManager1 D-Bus service, else opens the folder.
class FreedesktopFileManager : public FileManager
{
public:
    bool showFile(const QString& absolutePath) override;
};

QDBusMessage fileManagerShowItemsMessage(const QString& absolutePath);

// Default applications through the desktop's own tool: `xdg-mime default
// ENTRY TYPE...`, started with an argument list. An entry that is not
// installed, or a system without xdg-mime, is said so without starting it.
class XdgMimeDefaultApplications : public DefaultApplications
{
public:
    void setDefault(const QString& desktopFileId, const QStringList& mimeTypes, QObject* context,
                    Done done) override;
};

// xdg-mime's arguments for making the entry the default for the types.
QStringList xdgMimeDefaultArguments(const QString& desktopFileId, const QStringList& mimeTypes);

class LinuxSystemInfo : public SystemInfo
{
public:
    KernelVersion kernelVersion() override;
    bool storageSpace(const QString& path, quint64* free, quint64* total) override;
    QByteArray bootId() override;

private:
    // A boot lasts longer than the process: read once (downloads ask at
    // every step of progress).
    QByteArray _bootId;
    bool _bootIdRead = false;
};

// The system's own calls.
class LinuxStorage : public Storage
{
public:
    int syncData(int fd) override;
    int syncFolder(const QString& folder) override;
    void startWriteback(int fd) override;
    int setAttribute(int fd, const char* name, const QByteArray& value) override;
    int removeAttribute(int fd, const QString& path, const char* name) override;
    bool isMemoryBacked(const QString& folder) override;
    int makeUnnamedFile(const QString& folder, int* fd) override;
    int nameUnnamedFile(int fd, const QString& path) override;
    int createFile(const QString& path, int* fd) override;
    int renameNoReplace(const QString& from, const QString& to) override;
    int hardLink(const QString& from, const QString& to) override;
    int rename(const QString& from, const QString& to) override;
    int removeName(const QString& path) override;
    int readAttribute(const QString& path, const char* name, QByteArray* value) override;
};

// Reads "6.1.0-13-amd64" as 6, 1, 0; missing numbers are 0.
KernelVersion parseKernelRelease(const QByteArray& release);

} // namespace Platform
