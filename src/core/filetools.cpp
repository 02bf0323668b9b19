/*
 * Implements the file helpers: an atomic write through QSaveFile, a recursive folder removal done
 * with descriptor-relative POSIX calls, a free-name search, MD5 digests and name sanitising. Only
 * uniqueFileName's path form and MD5CheckSumFromFilePath build on their siblings. Failures come
 * back as false or as empty results.
 */
#include "filetools.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool writeToFile(const QString& path, const QByteArray& data, QFileDevice::Permissions permissions)
{
    // QSaveFile writes into a temporary file and renames it over the target only on a successful
    // commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Set on the temporary file, before any byte is in it.
    if (permissions && !file.setPermissions(permissions)) {
        // cancelWriting marks the write as failed, so the following commit discards the temporary
        // and leaves the existing file untouched.
        file.cancelWriting();
        file.commit();
        return false;
    }
    // A short write counts as a failure, just like an error.
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        file.commit();
        return false;
    }
    // False here when the final rename fails; the old content then stays.
    return file.commit();
}

namespace {

// Empties the folder open as `dirFd` (which this function closes). Works
// with descriptors relative to the folder and never follows a symbolic
// link, so a link swapped in while we work cannot lead us elsewhere.
bool removeFolderContent(int dirFd)
{
    // fdopendir takes over dirFd, so closedir below closes it. The descriptor must be closed by
    // hand only when fdopendir fails.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return false;
    }
    bool ok = true;
    while (ok) {
        // errno is reset so that a null from readdir can be told apart: the end of the listing
        // leaves it at 0, while a read error sets it.
        errno = 0;
        const struct dirent* entry = ::readdir(dir);
        if (!entry) {
            ok = errno == 0;
            break;
        }
        const char* name = entry->d_name;
        // ".", ".." and hidden entries are not listed, as before.
        if (name[0] == '.')
            continue;
        struct stat st;
        // AT_SYMLINK_NOFOLLOW classifies a link as a link, not by its target, so a link to a
        // folder takes the unlink branch.
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            break;
        }
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW makes the open fail if the entry was swapped for a link after fstatat.
            // The child descriptor is closed by the recursive call, and the subfolder is unlinked
            // only once it is empty. The recursion depth follows the nesting of the tree.
            const int child = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ok = child >= 0 && removeFolderContent(child) && ::unlinkat(dirFd, name, AT_REMOVEDIR) == 0;
        } else {
            // Files, and links of any kind: the link itself goes.
            ok = ::unlinkat(dirFd, name, 0) == 0;
        }
    }
    ::closedir(dir);
    // The loop stops at the first failure, so ok is false from then on, and earlier removals are
    // not undone.
    return ok;
}

} // namespace

bool removeDirectoryTree(const QString& path)
{
    if (path.isEmpty())
        return false;
    // Without a trailing "/" or "/." the last component is the link itself,
    // not the folder it points to.
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QFileInfo info(clean);
    // This check is on the cleaned absolute path; the O_NOFOLLOW open below checks again at the
    // moment of use.
    if (info.isSymLink() || !info.isDir())
        return false;
    const QByteArray native = QFile::encodeName(clean);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // removeFolderContent closes fd on every path, so nothing is left open here.
    if (!removeFolderContent(fd))
        return false;
    // rmdir fails while hidden entries, which were skipped above, remain.
    return ::rmdir(native.constData()) == 0;
}

QString uniqueFileName(const QDir& folder, const QString& name)
{
    if (!folder.exists(name))
        return name;
    // baseName stops at the first dot and completeSuffix keeps the rest, so "a.tar.gz" gives "a"
    // and ".tar.gz". A name starting with a dot, such as ".cfg", has an empty base and yields
    // "(1).cfg".
    const QFileInfo info(name);
    const QString base = info.baseName();
    QString suffix = info.completeSuffix();
    if (!suffix.isEmpty())
        suffix.prepend(QLatin1Char('.'));
    // The loop ends only at a free name. With "a.txt" taken, "a(1).txt" is tried first, then
    // "a(2).txt".
    for (quint64 n = 1;; ++n) {
        const QString candidate = base + QLatin1Char('(') + QString::number(n) + QLatin1Char(')') + suffix;
        if (!folder.exists(candidate))
            return candidate;
    }
}

QString uniqueFileName(const QString& path)
{
    const QFileInfo info(path);
    // absoluteDir resolves a bare file name against the current directory.
    return uniqueFileName(info.absoluteDir(), info.fileName());
}

QByteArray MD5CheckSumFromString(const QString& text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5);
}

QByteArray MD5CheckSumFromDevice(QIODevice* device)
{
    if (!device)
        return QByteArray();
    // A device that is already open is read in its current mode; a closed one is opened read-only.
    if (!device->isOpen() && !device->open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray chunk;
    // Reading in 4 KiB chunks keeps a large file from being held whole in memory. An empty read
    // stops the loop even if atEnd has not yet turned true.
    while (!device->atEnd()) {
        chunk = device->read(4096);
        if (chunk.isEmpty())
            break;
        hash.addData(chunk);
    }
    // The device is closed even when it was already open before the call.
    device->close();
    return hash.result();
}

QByteArray MD5CheckSumFromFilePath(const QString& path, bool withPath)
{
    if (path.isEmpty())
        return QByteArray();
    QFile file(path);
    // A file that cannot be opened gives an empty digest, which is still combined with the path
    // digest when withPath is set.
    const QByteArray content = MD5CheckSumFromDevice(&file);
    if (!withPath)
        return content;
    // The hashed input is 32 bytes: the 16-byte content digest followed by the 16-byte path
    // digest.
    return QCryptographicHash::hash(content + MD5CheckSumFromString(path), QCryptographicHash::Md5);
}

QString validateFilePath(const QString& path)
{
    QString out = path;
    out.remove(QLatin1Char('\t'));
    return out;
}

QString validateFileName(const QString& name)
{
    if (name.isEmpty())
        return name;
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        // QChar::Other_Control covers NUL, tab and the other C0 and C1 controls.
        if (c == QLatin1Char('/') || c.category() == QChar::Other_Control)
            continue;
        out += c;
    }
    // This is checked after filtering, so a name made only of removed characters, such as "/",
    // becomes "_".
    if (out.isEmpty())
        return QStringLiteral("_");
    if (out == QLatin1String("."))
        return QStringLiteral("_");
    if (out == QLatin1String(".."))
        return QStringLiteral("__");
    return out;
}
