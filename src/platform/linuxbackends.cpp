/*
 * Linux implementations of the platform services: starting a program as administrator through
 * pkexec or as the desktop user behind a root session, power requests to logind, XDG autostart
 * entries, revealing files over the FileManager1 bus interface, default applications through
 * xdg-mime, system facts, and low-level file calls. Free functions such as pkexecArguments,
 * desktopExecValue and parseKernelRelease build the arguments, messages and texts that the classes
 * then send, run or write, so each can be checked on its own. The storage calls return 0 on
 * success and the errno value otherwise. LinuxSystemInfo keeps the boot id it read for later
 * calls.
 */
#include "linuxbackends.h"

#include "spawn.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <linux/magic.h>
#include <sys/utsname.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Platform {

// ---------------------------------------------------------------- elevation

namespace {

bool isExecutableFile(const QString& path)
{
    const QFileInfo fi(path);
    return fi.isFile() && fi.isExecutable();
}

// The words of a process's command line; empty for a zombie. `readable`
// tells whether /proc let us look at all (it may hide other users'
// processes).
QList<QByteArray> processCommandLine(pid_t pid, bool* readable)
{
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    *readable = f.open(QIODevice::ReadOnly);
    if (!*readable)
        return {};
    QByteArray data = f.readAll();
    // Every word ends in a NUL; dropping the last one keeps split from adding an empty word, e.g.
    // "pkexec\0/usr/bin/x\0" gives "pkexec" and "/usr/bin/x".
    if (data.endsWith('\0'))
        data.chop(1);
    return data.isEmpty() ? QList<QByteArray>() : data.split('\0');
}

} // namespace

PkexecElevation::PkexecElevation(const QString& pkexecPath) : m_pkexec(pkexecPath) {}

QStringList pkexecArguments(const QString& program, const QStringList& arguments)
{
    // An absolute, cleaned path, so what pkexec runs does not depend on the working directory;
    // e.g. "bin/../tool" run from /opt becomes "/opt/tool".
    return QStringList{QDir::cleanPath(QFileInfo(program).absoluteFilePath())} + arguments;
}

int pkexecExitToResult(int exitCode)
{
    switch (exitCode) {
    // 126 and 127 are pkexec's own exit codes for a dismissed dialog and a refused authorization;
    // any other code comes from the program after it ran, so it counts as started.
    case 126:
        return AuthorizationCancelled;
    case 127:
        return NoAuthorization;
    default:
        return Started;
    }
}

int PkexecElevation::runAsAdministrator(const QString& program, const QStringList& arguments)
{
    if (!isExecutableFile(program))
        return StartFailed;
    // An empty configured path means the "pkexec" found by lookup.
    const QString pkexec = Spawn::resolveProgram(m_pkexec.isEmpty() ? QStringLiteral("pkexec") : m_pkexec);
    if (pkexec.isEmpty() || !isExecutableFile(pkexec))
        return NoAuthorization;

    Spawn::Options options;
    options.program = pkexec;
    options.arguments = pkexecArguments(program, arguments);
    int error = 0;
    const pid_t pid = Spawn::startChild(options, &error);
    if (pid <= 0)
        return NoAuthorization;

    // pkexec asks for the password, then replaces itself with the program.
    // Wait for one of the two ends: pkexec's exit tells a refusal, a command
    // line without pkexec in it tells the program runs. The wait has no
    // time limit, as the user may take their time over the password.
    const QByteArray pkexecName = QFile::encodeName(pkexec);
    for (;;) {
        int status = 0;
        // WNOHANG lets the loop look at the command line between checks instead of blocking until
        // pkexec ends.
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status))
                return pkexecExitToResult(WEXITSTATUS(status));
            return StartFailed; // killed by a signal before telling anything
        }
        // A result of 0 means still running; a failure other than EINTR, such as ECHILD, means
        // another waiter already reaped the child.
        if (r < 0 && errno != EINTR)
            return Started; // reaped elsewhere: it ran
        bool readable = false;
        const QList<QByteArray> words = processCommandLine(pid, &readable);
        if (!readable) {
            // /proc hides the process from us: we cannot tell when the
            // authorization ends, so take the start as done.
            Spawn::reapInBackground(pid);
            return Started;
        }
        // While one of the first two words is still the pkexec path, pkexec is waiting for the
        // password; an empty list from a zombie keeps the loop going until waitpid reaps it.
        if (!words.isEmpty() && !words.mid(0, 2).contains(pkexecName)) {
            Spawn::reapInBackground(pid);
            return Started;
        }
        // Polls every 20 ms, blocking the calling thread for the whole password prompt.
        QThread::msleep(20);
    }
}

// ------------------------------------------------------------ desktop user

bool resolveDesktopUser(const QProcessEnvironment& env, uid_t euid, DesktopUser* user)
{
    *user = DesktopUser();
    // Only a root process may need to drop to another user; any other user runs programs as
    // themselves, with drop left false.
    if (euid != 0)
        return true;
    // PKEXEC_UID is preferred over SUDO_UID when both are set.
    QString text = env.value(QStringLiteral("PKEXEC_UID"));
    if (text.isEmpty())
        text = env.value(QStringLiteral("SUDO_UID"));
    if (text.isEmpty())
        return true; // a session of root itself
    // Digits only, one to ten of them, so signs, spaces or hex are refused before conversion.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
    if (!digits.match(text).hasMatch())
        return false;
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    // 0xFFFFFFFF equals (uid_t)-1 and larger values do not fit, so both are refused.
    if (!ok || value > 0xFFFFFFFEull)
        return false;
    const uid_t uid = static_cast<uid_t>(value);
    // A root uid in the variable means root started root: nothing to drop.
    if (uid == 0)
        return true;

    struct passwd pw;
    struct passwd* found = nullptr;
    // 16 KiB holds the entry's strings; a longer entry makes getpwuid_r fail, and the whole lookup
    // returns false.
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    user->drop = true;
    user->uid = uid;
    user->gid = pw.pw_gid;
    user->name = QString::fromLocal8Bit(pw.pw_name);
    user->home = QFile::decodeName(pw.pw_dir);
    user->shell = QFile::decodeName(pw.pw_shell);
    int count = 64;
    std::vector<gid_t> groups(count);
    // getgrouplist returns -1 when 64 slots are too few and sets count to the number needed; one
    // retry uses that size, and a second failure leaves no groups.
    if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) {
        groups.resize(count);
        if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0)
            count = 0;
    }
    groups.resize(count);
    if (groups.empty())
        groups.push_back(pw.pw_gid);
    user->groups = groups;
    return true;
}

QStringList desktopUserEnvironment(const QProcessEnvironment& base, const DesktopUser& user,
                                   const QString& runtimeRoot)
{
    QProcessEnvironment env = base;
    // These name root's sudo or pkexec caller or point at root's runtime folder, bus and mail,
    // which the user's process must not inherit.
    for (const char* name : {"PKEXEC_UID", "SUDO_UID", "SUDO_GID", "SUDO_USER", "SUDO_COMMAND",
                             "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "MAIL"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("HOME"), user.home);
    env.insert(QStringLiteral("USER"), user.name);
    env.insert(QStringLiteral("LOGNAME"), user.name);
    if (!user.shell.isEmpty())
        env.insert(QStringLiteral("SHELL"), user.shell);
    // e.g. runtimeRoot "/run/user" and uid 1000 give "/run/user/1000".
    const QString runtime = runtimeRoot + QLatin1Char('/') + QString::number(user.uid);
    const QFileInfo runtimeInfo(runtime);
    // Only a folder owned by the user counts; otherwise XDG_RUNTIME_DIR and the bus address stay
    // unset.
    if (runtimeInfo.isDir() && runtimeInfo.ownerId() == user.uid) {
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        if (QFileInfo::exists(runtime + QStringLiteral("/bus")))
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + runtime + QStringLiteral("/bus"));
    }
    return env.toStringList();
}

int DirectUserLauncher::runAsDesktopUser(const QString& program, const QStringList& arguments)
{
    if (!isExecutableFile(program))
        return StartFailed;
    DesktopUser user;
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!resolveDesktopUser(env, ::geteuid(), &user))
        return StartFailed;

    Spawn::Options options;
    options.program = QDir::cleanPath(QFileInfo(program).absoluteFilePath());
    options.arguments = arguments;
    // Without drop, meaning not root or root's own session, the program inherits this process's
    // environment and credentials.
    if (user.drop) {
        options.inheritEnvironment = false;
        options.environment = desktopUserEnvironment(env, user);
        options.workingDirectory = user.home;
        options.credentials.change = true;
        options.credentials.uid = user.uid;
        options.credentials.gid = user.gid;
        options.credentials.groups = user.groups;
    }
    return Spawn::startDetached(options) == 0 ? Started : StartFailed;
}

// -------------------------------------------------------------------- power

QDBusMessage logindPowerMessage(const QString& method)
{
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                                    QStringLiteral("/org/freedesktop/login1"),
                                                    QStringLiteral("org.freedesktop.login1.Manager"), method);
    // logind's boolean interactive argument.
    m << true; // interactive: polkit may ask the user
    return m;
}

namespace {

int sendToLogind(const QString& method)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return 1;
    // 1 means no system bus, 2 that the message could not be sent; send does not wait for logind's
    // reply, so a refusal is not seen here.
    return bus.send(logindPowerMessage(method)) ? 0 : 2;
}

} // namespace

int LogindPower::powerOff()
{
    return sendToLogind(QStringLiteral("PowerOff"));
}

int LogindPower::suspend()
{
    return sendToLogind(QStringLiteral("Suspend"));
}

// --------------------------------------------------------------- login item

QString desktopStringValue(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Escapes per the Desktop Entry string type; e.g. a tab becomes the two characters "\t" and
    // one backslash becomes two.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString desktopExecValue(const QString& program, const QStringList& arguments)
{
    // Reserved characters make an argument quoted; inside the quotes the
    // characters ", `, $ and \ take a backslash. "%" starts a field code
    // everywhere and is doubled. The string escaping of the value comes on
    // top of the quoting.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QStringList words;
    for (const QString& arg : QStringList{program} + arguments) {
        QString w = arg;
        // Doubled before quoting, e.g. "50%" becomes "50%%".
        w.replace(QLatin1Char('%'), QLatin1String("%%"));
        // An empty argument is quoted so it survives as "" instead of vanishing.
        bool quote = w.isEmpty();
        for (const QChar c : w)
            quote = quote || reserved.contains(c);
        if (quote) {
            QString q;
            for (const QChar c : w) {
                // e.g. "/opt/My App/run" with argument "$HOME" gives "/opt/My App/run" "\$HOME"
                // (both quoted), and the string escaping then doubles the backslash.
                if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                    c == QLatin1Char('\\'))
                    q += QLatin1Char('\\');
                q += c;
            }
            w = QLatin1Char('"') + q + QLatin1Char('"');
        }
        words << w;
    }
    return desktopStringValue(words.join(QLatin1Char(' ')));
}

QByteArray autostartDesktopFile(const LoginItemEntry& entry)
{
    QString text;
    text += QLatin1String("[Desktop Entry]\n");
    text += QLatin1String("Type=Application\n");
    text += QLatin1String("Name=") + desktopStringValue(entry.name) + QLatin1Char('\n');
    // Exec holds the cleaned program without arguments; entryBelongsTo builds the same value to
    // recognise the entry as this program's.
    text += QLatin1String("Exec=") + desktopExecValue(QDir::cleanPath(entry.program)) + QLatin1Char('\n');
    text += QLatin1String("Terminal=false\n");
    text += QLatin1String("X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

namespace {

// The keys of the [Desktop Entry] group, values as written (still escaped).
QHash<QString, QString> readDesktopEntry(const QString& path)
{
    QHash<QString, QString> keys;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return keys;
    bool inEntry = false;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Only keys of the [Desktop Entry] group count; other groups, such as actions, are
            // skipped.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // The first occurrence of a key wins; localized keys such as Name[de] are stored under
        // their own names.
        if (inEntry && eq > 0 && !keys.contains(line.left(eq).trimmed()))
            keys.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return keys;
}

bool entryBelongsTo(const QHash<QString, QString>& keys, const LoginItemEntry& entry)
{
    // Ownership rests only on Exec matching what autostartDesktopFile writes; an Exec edited by
    // hand or naming another program makes the entry someone else's.
    return keys.value(QStringLiteral("Exec")) == desktopExecValue(QDir::cleanPath(entry.program));
}

bool entryIsActive(const QHash<QString, QString>& keys)
{
    // Missing keys count as active; only Hidden=true or X-GNOME-Autostart-enabled=false turn the
    // entry off.
    return keys.value(QStringLiteral("Hidden")) != QLatin1String("true") &&
           keys.value(QStringLiteral("X-GNOME-Autostart-enabled")) != QLatin1String("false");
}

} // namespace

QString XdgAutostartLoginItem::autostartFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart");
}

QString XdgAutostartLoginItem::entryFilePath(const LoginItemEntry& entry)
{
    // The id becomes a file name: keep it to one plain segment.
    QString id;
    // e.g. id "../my app!" keeps "..myapp", and the leading dots are removed below, giving
    // "myapp".
    for (const QChar c : entry.id)
        if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.'))
            id += c;
    while (id.startsWith(QLatin1Char('.')))
        id.remove(0, 1);
    // An id with nothing left still yields a file name.
    if (id.isEmpty())
        id = QStringLiteral("autostart-entry");
    return autostartFolder() + QLatin1Char('/') + id + QStringLiteral(".desktop");
}

bool XdgAutostartLoginItem::isEnabled(const LoginItemEntry& entry)
{
    const QHash<QString, QString> keys = readDesktopEntry(entryFilePath(entry));
    return entryBelongsTo(keys, entry) && entryIsActive(keys);
}

bool XdgAutostartLoginItem::setEnabled(const LoginItemEntry& entry, bool enabled)
{
    const QString path = entryFilePath(entry);
    const QHash<QString, QString> keys = readDesktopEntry(path);
    const bool ours = entryBelongsTo(keys, entry);
    if (!enabled) {
        // Only our own entry goes; one of another installation stays.
        if (!ours)
            return true;
        // Also succeeds when the file was already gone.
        return QFile::remove(path) || !QFileInfo::exists(path);
    }
    // Our own active entry is left alone; an inactive one of ours, a foreign one or none at all is
    // replaced by a fresh entry.
    if (ours && entryIsActive(keys))
        return true;
    if (!QDir().mkpath(autostartFolder()))
        return false;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old entry in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(autostartDesktopFile(entry));
    return file.commit();
}

// ------------------------------------------------------------- file manager

QDBusMessage fileManagerShowItemsMessage(const QString& absolutePath)
{
    QDBusMessage m = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id; the empty string gives none.
    m << QStringList{QUrl::fromLocalFile(absolutePath).toString(QUrl::FullyEncoded)} << QString();
    return m;
}

bool FreedesktopFileManager::showFile(const QString& absolutePath)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // Blocks up to 5 seconds; an error reply or a timeout falls through to xdg-open.
        const QDBusMessage reply = bus.call(fileManagerShowItemsMessage(absolutePath), QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
    }
    // No file manager answers on the bus: open the folder that holds it.
    Spawn::Options options;
    options.program = QStringLiteral("xdg-open");
    // The containing folder is opened, not the file itself, so nothing gets run.
    options.arguments = QStringList{QFileInfo(absolutePath).absolutePath()};
    return Spawn::startDetached(options) == 0;
}

// ----------------------------------------------------- default applications

QStringList xdgMimeDefaultArguments(const QString& desktopFileId, const QStringList& mimeTypes)
{
    return QStringList{QStringLiteral("default"), desktopFileId} + mimeTypes;
}

void XdgMimeDefaultApplications::setDefault(const QString& desktopFileId, const QStringList& mimeTypes,
                                            QObject* context, Done done)
{
    // Answered later in every case, as the tool's end is.
    auto answer = [context, done](bool ok, const QString& error) {
        // Delivered through a zero timer on context, so done never runs before setDefault returns,
        // and not at all once context is destroyed.
        QTimer::singleShot(0, context, [done, ok, error] { done(ok, error); });
    };
    // An entry the desktop cannot find would be recorded as the default and
    // open nothing.
    const bool plainName = !desktopFileId.isEmpty() && !desktopFileId.contains(QLatin1Char('/')) &&
                           desktopFileId.endsWith(QLatin1String(".desktop"));
    // Refuses ids with a path or without the .desktop ending, and ids not found in any
    // applications folder.
    if (!plainName || QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopFileId).isEmpty()) {
        answer(false, QCoreApplication::translate("Platform", "the program's desktop entry \"%1\" is not "
                                                              "installed")
                          .arg(desktopFileId));
        return;
    }
    const QString tool = Spawn::resolveProgram(QStringLiteral("xdg-mime"));
    if (tool.isEmpty()) {
        answer(false,
               QCoreApplication::translate("Platform", "the desktop's tool xdg-mime is not installed"));
        return;
    }
    // Owned by context, so it goes away with context even if never answered.
    auto* process = new QProcess(context);
    process->setProgram(tool);
    process->setArguments(xdgMimeDefaultArguments(desktopFileId, mimeTypes));
    process->setProcessChannelMode(QProcess::MergedChannels);
    auto finish = [process, done](bool ok, const QString& error) {
        // The "answered" property makes done run at most once per process, whichever of the two
        // connections reports first.
        if (process->property("answered").toBool())
            return;
        process->setProperty("answered", true);
        process->deleteLater();
        done(ok, error);
    };
    QObject::connect(
        process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), context,
        [process, finish](int code, QProcess::ExitStatus status) {
            if (status == QProcess::NormalExit && code == 0) {
                finish(true, QString());
                return;
            }
            // The tool's own first line says why.
            const QString said = QString::fromLocal8Bit(process->readAll())
                                     .section(QLatin1Char('\n'), 0, 0)
                                     .trimmed()
                                     .left(200);
            finish(false, said.isEmpty()
                              ? QCoreApplication::translate("Platform", "xdg-mime ended with %1").arg(code)
                              : said);
        });
    QObject::connect(process, &QProcess::errorOccurred, context, [process, finish](QProcess::ProcessError e) {
        // Other errors, such as a crash or the kill below, are followed by finished, which gives
        // the answer.
        if (e == QProcess::FailedToStart)
            finish(false, process->errorString());
    });
    // A tool that hangs gets no say for ever.
    QTimer::singleShot(30000, process, [process] { process->kill(); });
    process->start();
}

// ------------------------------------------------------------------ system

KernelVersion parseKernelRelease(const QByteArray& release)
{
    KernelVersion v;
    int* parts[] = {&v.major, &v.minor, &v.patch};
    int index = 0;
    int i = 0;
    // Reads up to three dot-separated numbers from the start, e.g. "6.8.0-45-generic" gives 6, 8
    // and 0; a release not starting with a digit leaves v as constructed.
    while (index < 3 && i < release.size() && release.at(i) >= '0' && release.at(i) <= '9') {
        long value = 0;
        while (i < release.size() && release.at(i) >= '0' && release.at(i) <= '9') {
            // Digits past 100000000 are consumed but no longer added, so a long run cannot
            // overflow.
            if (value < 100000000)
                value = value * 10 + (release.at(i) - '0');
            ++i;
        }
        *parts[index++] = int(value);
        // Anything but a dot ends the parsing, e.g. "5.15-rc1" sets major 5 and minor 15 and
        // leaves patch as constructed.
        if (i < release.size() && release.at(i) == '.')
            ++i;
        else
            break;
    }
    return v;
}

KernelVersion LinuxSystemInfo::kernelVersion()
{
    struct utsname u;
    if (::uname(&u) != 0)
        return KernelVersion();
    return parseKernelRelease(QByteArray(u.release));
}

bool LinuxSystemInfo::storageSpace(const QString& path, quint64* free, quint64* total)
{
    // free is required, total optional.
    if (!free)
        return false;
    const QStorageInfo info(path);
    // Negative sizes mean the values are unknown.
    if (!info.isValid() || !info.isReady() || info.bytesAvailable() < 0 || info.bytesTotal() < 0)
        return false;
    *free = quint64(info.bytesAvailable());
    if (total)
        *total = quint64(info.bytesTotal());
    return true;
}

QByteArray LinuxSystemInfo::bootId()
{
    if (_bootIdRead)
        return _bootId;
    // The kernel makes it at every boot; the file holds it and a line end.
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // Set only once the file opened, so malformed content is cached as empty and not read again,
    // while a failed open is retried on the next call.
    _bootIdRead = true;
    // 64 bytes hold the 36-character id and its line end.
    const QByteArray id = file.read(64).trimmed();
    static const QRegularExpression shape(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    _bootId = shape.match(QString::fromLatin1(id)).hasMatch() ? id : QByteArray();
    return _bootId;
}

// ---------------------------------------------------------------- storage

int LinuxStorage::syncData(int fd)
{
    // Retried on EINTR; fdatasync flushes the file's data and only the metadata needed to read it
    // back.
    while (::fdatasync(fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

int LinuxStorage::syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int err = 0;
    // fsync on the folder makes names created, renamed or removed in it durable.
    while (::fsync(fd) != 0) {
        if (errno != EINTR) {
            err = errno;
            break;
        }
    }
    ::close(fd);
    return err;
}

// Offset 0 and length 0 cover the whole file; writing of dirty pages starts without waiting, and
// the result is ignored.
void LinuxStorage::startWriteback(int fd)
{
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

int LinuxStorage::setAttribute(int fd, const char* name, const QByteArray& value)
{
    return ::fsetxattr(fd, name, value.constData(), size_t(value.size()), 0) == 0 ? 0 : errno;
}

int LinuxStorage::removeAttribute(int fd, const QString& path, const char* name)
{
    // A negative fd means use the path; lremovexattr acts on a symbolic link itself rather than
    // its target.
    const int rc =
        fd >= 0 ? ::fremovexattr(fd, name) : ::lremovexattr(QFile::encodeName(path).constData(), name);
    return rc == 0 ? 0 : errno;
}

// O_TMPFILE makes a file with no name in folder that disappears on close unless nameUnnamedFile
// links it; the mode is reduced by the umask.
int LinuxStorage::makeUnnamedFile(const QString& folder, int* fd)
{
    *fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    return *fd >= 0 ? 0 : errno;
}

int LinuxStorage::nameUnnamedFile(int fd, const QString& path)
{
    // Through the descriptor's own entry: linkat with AT_EMPTY_PATH needs a
    // privilege the program does not have.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    // linkat with AT_SYMLINK_FOLLOW on /proc/self/fd/N links the file the descriptor refers to; it
    // fails with EEXIST if path already exists.
    return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, QFile::encodeName(path).constData(),
                    AT_SYMLINK_FOLLOW) == 0
               ? 0
               : errno;
}

int LinuxStorage::createFile(const QString& path, int* fd)
{
    // O_EXCL fails with EEXIST when the path exists, so an existing file is never opened; EINTR
    // retries.
    do {
        *fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (*fd < 0 && errno == EINTR);
    return *fd >= 0 ? 0 : errno;
}

int LinuxStorage::renameNoReplace(const QString& from, const QString& to)
{
#ifdef RENAME_NOREPLACE
    // RENAME_NOREPLACE fails with EEXIST instead of replacing the target.
    return ::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                       QFile::encodeName(to).constData(), RENAME_NOREPLACE) == 0
               ? 0
               : errno;
#else
    // Without the flag the call reports ENOSYS, as the kernel does where renameat2 is missing.
    Q_UNUSED(from)
    Q_UNUSED(to)
    return ENOSYS;
#endif
}

int LinuxStorage::hardLink(const QString& from, const QString& to)
{
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0 ? 0 : errno;
}

int LinuxStorage::rename(const QString& from, const QString& to)
{
    // Replaces an existing target in one step.
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0 ? 0 : errno;
}

int LinuxStorage::removeName(const QString& path)
{
    return ::unlink(QFile::encodeName(path).constData()) == 0 ? 0 : errno;
}

int LinuxStorage::readAttribute(const QString& path, const char* name, QByteArray* value)
{
    char buffer[8192];
    // Values over 8192 bytes fail with ERANGE; a symbolic link's own attributes are read, not its
    // target's.
    const ssize_t n = ::lgetxattr(QFile::encodeName(path).constData(), name, buffer, sizeof buffer);
    if (n < 0)
        return errno;
    *value = QByteArray(buffer, int(n));
    return 0;
}

bool LinuxStorage::isMemoryBacked(const QString& folder)
{
    struct statfs fs = {};
    if (::statfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return false;
    // tmpfs and ramfs keep their contents in memory only; a failed statfs counts as not
    // memory-backed.
    return fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC;
}

} // namespace Platform
