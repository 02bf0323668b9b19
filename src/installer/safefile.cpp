/*
 * Writes, links and removes entries inside a folder held open by descriptor, and opens source
 * files only when the file actually opened lies in an allowed folder. A Folder comes from
 * openParentOf, which checks the real path of the opened descriptor against a root; writeFile,
 * copyFile, writeLink and removeEntry then act relative to that descriptor, and only on plain
 * names. New content goes to a randomly named temporary file beside the destination and is hashed
 * as it is written. Only after the mode, fsync and digest checks succeed is it renamed over the
 * name; otherwise the temporary is unlinked. openSource and readSource refuse a final link and any
 * file whose descriptor path lies outside every given folder.
 */
#include "safefile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFile {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Undoes a temporary file that did not make it into place.
void discard(int dirFd, const QByteArray& name)
{
    ::unlinkat(dirFd, name.constData(), 0);
}

// The temporary name is a dot, the first 64 characters of the name, ".vkinst-" and eight hex
// digits of a random number; name "lib.so" with 0x1a2b gives ".lib.so.vkinst-00001a2b". O_EXCL
// with O_NOFOLLOW fails rather than open anything already there. Only a collision (EEXIST) draws a
// new name, up to 100 times; any other failure returns -1 at once with errno left for the caller.
int openTemporary(int dirFd, const QString& name, unsigned mode, QByteArray* tempName)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        *tempName =
            QFile::encodeName(QStringLiteral(".%1.vkinst-%2")
                                  .arg(name.left(64))
                                  .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        const int fd = ::openat(dirFd, tempName->constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Folders the installer makes are the installation's: open to read, for
// nobody but their owner to change, whatever the umask we were started with.
void makeFolders(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    // Recursion stops at an empty path, the root or anything that already exists.
    if (clean.isEmpty() || clean == QLatin1String("/") || QFileInfo(clean).exists())
        return;
    // Parents first, so each mkdir finds its folder in place.
    makeFolders(QFileInfo(clean).absolutePath());
    const QByteArray encoded = QFile::encodeName(clean);
    // A failed mkdir is left silent: openParentOf resolves and opens the folder afterwards and
    // reports it there.
    if (::mkdir(encoded.constData(), 0755) != 0)
        return;
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // mkdir's mode is reduced by the umask; fchmod sets 0755 exactly.
    if (fd >= 0) {
        ::fchmod(fd, 0755);
        ::close(fd);
    }
}

bool plainName(const QString& name)
{
    // One entry within the opened folder, so a name can never reach another folder through a slash
    // or "..".
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

} // namespace

bool isInside(const QString& realPath, const QString& folder)
{
    // Both paths get a trailing slash so "/opt/ab" is not inside "/opt/a": "/opt/ab/" does not
    // start with "/opt/a/". A path equal to the folder counts as inside.
    if (folder.isEmpty() || realPath.isEmpty())
        return false;
    QString f = folder;
    if (!f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    QString p = realPath;
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p.startsWith(f);
}

QString descriptorPath(int fd)
{
    const QString link = QStringLiteral("/proc/self/fd/%1").arg(fd);
    const QByteArray encoded = QFile::encodeName(link);
    // An answer that fills the 4096-byte buffer may be cut short, so it is refused along with a
    // failed read: the result is empty.
    QByteArray buffer(4096, '\0');
    const ssize_t n = ::readlink(encoded.constData(), buffer.data(), size_t(buffer.size()));
    if (n <= 0 || n >= buffer.size())
        return QString();
    return QFile::decodeName(buffer.left(int(n)));
}

Folder::~Folder()
{
    if (_fd >= 0)
        ::close(_fd);
}

bool Folder::openParentOf(const QString& path, const QString& root, bool create, QString* error,
                          bool* outside)
{
    if (outside)
        *outside = false;
    // A reused Folder holds at most one descriptor.
    if (_fd >= 0) {
        ::close(_fd);
        _fd = -1;
    }
    const QString parent = QFileInfo(path).absolutePath();
    if (create && !QFileInfo(parent).isDir()) {
        // Made where the real location of the nearest existing folder says;
        // the folder opened below is checked again either way.
        QString existing = parent;
        // Walks up to the nearest folder that exists, so its real location decides before anything
        // is made.
        while (!QFileInfo(existing).exists() && existing != QLatin1String("/"))
            existing = QFileInfo(existing).absolutePath();
        // Nothing is created when that folder lies outside the root; the caller gets its real path
        // as the error.
        if (!isInside(QFileInfo(existing).canonicalFilePath(), root)) {
            *error = QFileInfo(existing).canonicalFilePath();
            if (outside)
                *outside = true;
            return false;
        }
        makeFolders(parent);
    }
    const QString real = QFileInfo(parent).canonicalFilePath();
    if (real.isEmpty()) {
        *error = QStringLiteral("missing folder");
        return false;
    }
    // O_NOFOLLOW here guards only the last part; the rest is already the canonical path.
    const int fd =
        ::open(QFile::encodeName(real).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = errnoText(errno);
        return false;
    }
    // What was opened, not what the path said a moment ago.
    const QString opened = descriptorPath(fd);
    // The path could change between canonicalFilePath and open, so the decision rests on the
    // descriptor's own path.
    if (!isInside(opened, root)) {
        ::close(fd);
        *error = opened;
        if (outside)
            *outside = true;
        return false;
    }
    _fd = fd;
    _real = opened;
    return true;
}

int openRegular(const QString& path, int flags, QString* error)
{
    // Without waiting: opening a FIFO (or a device) to read would hold us
    // until someone opens its other end.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | flags);
    if (fd < 0) {
        *error = errnoText(errno);
        return -1;
    }
    struct stat st;
    // A FIFO, device or folder is refused here, after the non-blocking open returned without
    // waiting.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = QStringLiteral("not a regular file");
        // errno is set to EINVAL so that openSource does not take this for the ELOOP of a link.
        errno = EINVAL;
        return -1;
    }
    // Read as any file is, from here on.
    const int status = ::fcntl(fd, F_GETFL);
    // Clears O_NONBLOCK so later reads block as for any regular file.
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        *error = errnoText(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

int openSource(const QString& path, const QStringList& folders, QString* error, bool* outside)
{
    if (outside)
        *outside = false;
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // A link is never taken for the file it points at.
    const int fd = openRegular(clean, O_NOFOLLOW, error);
    if (fd < 0) {
        // ELOOP from O_NOFOLLOW means the last part is a symbolic link, which is reported as
        // outside.
        if (errno == ELOOP && outside)
            *outside = true;
        return -1;
    }
    const QString opened = descriptorPath(fd);
    // The first folder that holds the opened file accepts it; the descriptor then belongs to the
    // caller.
    for (const QString& folder : folders) {
        if (isInside(opened, folder))
            return fd;
    }
    ::close(fd);
    *error = opened;
    if (outside)
        *outside = true;
    return -1;
}

bool readSource(const QString& path, const QStringList& folders, qint64 limit, QByteArray* data,
                QString* error, bool* outside)
{
    const int fd = openSource(path, folders, error, outside);
    if (fd < 0)
        return false;
    QFile file;
    // QFile takes over the descriptor with AutoCloseHandle and closes it when it goes out of
    // scope.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = file.errorString();
        return false;
    }
    *data = file.read(limit + 1);
    if (data->size() > limit) {
        *error = QStringLiteral("too large");
        return false;
    }
    return true;
}

bool writeFile(const Folder& folder, const QString& name, const std::function<qint64(char*, qint64)>& read,
               unsigned mode, const Digests& wanted, QString* error, bool* digestMismatch)
{
    if (digestMismatch)
        *digestMismatch = false;
    if (!folder.isOpen() || !plainName(name)) {
        *error = QStringLiteral("bad destination");
        return false;
    }
    QByteArray temp;
    // The temporary starts at 0600, so no one else can use it until fchmod below gives it its
    // final mode.
    const int out = openTemporary(folder.fd(), name, 0600, &temp);
    if (out < 0) {
        *error = errnoText(errno);
        return false;
    }
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    QCryptographicHash sha256(QCryptographicHash::Sha256);
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    bool ok = true;
    for (;;) {
        // The callback returns the bytes it filled, 0 at the end and a negative count on failure.
        const qint64 n = read(buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0) {
            *error = QStringLiteral("read error");
            ok = false;
            break;
        }
        // The digests cover exactly the bytes read and written, so the check below judges what
        // will be renamed into place.
        sha1.addData(buffer.constData(), int(n));
        sha256.addData(buffer.constData(), int(n));
        qint64 done = 0;
        // Short writes continue from where they stopped and EINTR retries; a write of zero counts
        // as a failure.
        while (done < n) {
            const ssize_t w = ::write(out, buffer.constData() + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                *error = errnoText(errno);
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    // Set-id bits never come along (the source may be anyone's file), and
    // nobody but the owner may change what others and root run.
    if (ok && ::fchmod(out, mode & installedModeMask) != 0) {
        *error = errnoText(errno);
        ok = false;
    }
    // fsync before rename, so the name never points at content that has not reached the disk.
    if (ok && ::fsync(out) != 0) {
        *error = errnoText(errno);
        ok = false;
    }
    ::close(out);
    if (ok && !wanted.isEmpty()) {
        // Each digest is a set of accepted hex values; SHA-256 decides whenever the list gives
        // one, SHA-1 only otherwise.
        const bool match = wanted.sha256.isEmpty() ? wanted.sha1.contains(sha1.result().toHex())
                                                   : wanted.sha256.contains(sha256.result().toHex());
        if (!match) {
            *error = QStringLiteral("content does not match the package list");
            if (digestMismatch)
                *digestMismatch = true;
            ok = false;
        }
    }
    // renameat within one folder replaces the destination in a single step: readers see the old
    // file or the new one.
    if (ok &&
        ::renameat(folder.fd(), temp.constData(), folder.fd(), QFile::encodeName(name).constData()) != 0) {
        *error = errnoText(errno);
        ok = false;
    }
    // On every failure after the temporary exists it is removed, and the destination keeps its old
    // content.
    if (!ok)
        discard(folder.fd(), temp);
    return ok;
}

bool copyFile(const Folder& folder, const QString& name, int sourceFd, const Digests& wanted, QString* error,
              bool* digestMismatch)
{
    struct stat st;
    if (::fstat(sourceFd, &st) != 0) {
        *error = errnoText(errno);
        return false;
    }
    const auto read = [sourceFd](char* data, qint64 size) -> qint64 {
        for (;;) {
            const ssize_t n = ::read(sourceFd, data, size_t(size));
            if (n < 0 && errno == EINTR)
                continue;
            return n;
        }
    };
    // The source's st_mode is passed on; writeFile masks it with installedModeMask.
    return writeFile(folder, name, read, unsigned(st.st_mode), wanted, error, digestMismatch);
}

// The target is stored as given, neither resolved nor checked.
bool writeLink(const Folder& folder, const QString& name, const QString& target, QString* error)
{
    if (!folder.isOpen() || !plainName(name) || target.isEmpty()) {
        *error = QStringLiteral("bad destination");
        return false;
    }
    const QByteArray link = QFile::encodeName(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray temp =
            QFile::encodeName(QStringLiteral(".%1.vkinst-%2")
                                  .arg(name.left(64))
                                  .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        // A taken temporary name draws another; any other failure ends the attempt.
        if (::symlinkat(link.constData(), folder.fd(), temp.constData()) != 0) {
            if (errno == EEXIST)
                continue;
            *error = errnoText(errno);
            return false;
        }
        // rename replaces a file or link standing at the name; the temporary link is removed when
        // it fails.
        if (::renameat(folder.fd(), temp.constData(), folder.fd(), QFile::encodeName(name).constData()) !=
            0) {
            *error = errnoText(errno);
            discard(folder.fd(), temp);
            return false;
        }
        return true;
    }
    *error = errnoText(EEXIST);
    return false;
}

bool removeEntry(const Folder& folder, const QString& name, QString* error)
{
    if (!folder.isOpen() || !plainName(name)) {
        *error = QStringLiteral("bad destination");
        return false;
    }
    // With flags 0, unlinkat removes a file or the link itself, never its target, and fails on a
    // folder.
    if (::unlinkat(folder.fd(), QFile::encodeName(name).constData(), 0) != 0) {
        *error = errnoText(errno);
        return false;
    }
    return true;
}

} // namespace SafeFile
