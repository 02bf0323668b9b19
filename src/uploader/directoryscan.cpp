#include "directoryscan.h"

#include "bdebug.h"
#include "kivfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQueue>
#include <QSet>
#include <QTextCodec>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString lastPart(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// A canonical path inside the canonical folder (not the folder itself).
bool liesInside(const QString& canonical, const QString& folder)
{
    return !canonical.isEmpty() && canonical.startsWith(folder) && canonical.size() > folder.size() &&
           canonical.at(folder.size()) == QLatin1Char('/');
}

// True when a name surely passes both the file and the folder name pattern:
// it neither starts with '.' or ' ' (so it is not hidden and not made of dots
// and spaces alone) nor holds a control character or one of the characters
// the service refuses. Nearly every name is such a name, and this look is
// far cheaper than the patterns; any other name is left to them.
bool isPlainName(const QString& name)
{
    if (name.isEmpty() || name.at(0) == QLatin1Char('.') || name.at(0) == QLatin1Char(' '))
        return false;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        if (u >= 0x80)
            continue;
        if (u < 0x20)
            return false;
        switch (u) {
        case '"':
        case '*':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '\\':
        case '|':
            return false;
        default:
            break;
        }
    }
    return true;
}

bool isForbiddenFileName(const QString& name)
{
    return !isPlainName(name) && NetProtoKiv::_forbiddenFileName.match(name).hasMatch();
}

bool isForbiddenFolderName(const QString& name)
{
    return !isPlainName(name) && KivFolder::_forbiddenFolderName.match(name).hasMatch();
}

// What every checked request carries besides its local path. The texts are
// taken as they are: a scan hands the same folder texts to all the files of
// a folder, and they stay shared instead of being copied per file.
void fillRequest(NetReqFile* item, qint64 size, const QDateTime& modified, int folderId,
                 const QString& folderPath, const QString& folderName)
{
    item->setState(NetReqFile::Queued);
    item->setAction(NetRequester::Queue);
    item->setFolderName(folderName);
    item->setFolderId(folderId);
    item->setFolderPath(folderPath);
    item->setSize(size);
    item->setUserData(QStringLiteral("modificationDate"), modified);
}

} // namespace

ScanDrirectoryArgs::ScanDrirectoryArgs(const QString& path, int folderId, QString folderPath, bool filesOnly,
                                       bool keepFlat)
    : path(path), folderId(folderId), folderPath(std::move(folderPath)), filesOnly(filesOnly),
      keepFlat(keepFlat)
{
}

ScanCancelFlag makeScanCancelFlag()
{
    return std::make_shared<std::atomic_bool>(false);
}

NetReqFile createUpFileRequest(const QString& path, int folderId, const QString& folderPath)
{
    return createUpFileRequest(QFileInfo(QDir::fromNativeSeparators(path)), path, folderId, folderPath);
}

NetReqFile createUpFileRequest(const QFileInfo& info, const QString& path, int folderId,
                               const QString& folderPath)
{
    if (folderId == -1)
        return NetReqFile();
    const QString local = QDir::fromNativeSeparators(path);
    if (isForbiddenFileName(lastPart(local))) {
        bDebug(1) << "createUpFileRequest"
                  << "forbiden file name" << quoted(path);
        return NetReqFile();
    }
    if (local.endsWith(QLatin1Char('/')) || info.isDir())
        return NetReqFile();
    const QDateTime modified = info.lastModified();
    return checkedUpFileRequest(local, info.size(),
                                modified.isValid()
                                    ? QDateTime::fromMSecsSinceEpoch(modified.toMSecsSinceEpoch(), Qt::UTC)
                                    : QDateTime(),
                                folderId, folderPath);
}

NetReqFile checkedUpFileRequest(const QString& path, qint64 size, const QDateTime& modified, int folderId,
                                const QString& folderPath)
{
    NetReqFile item = NetReqFile::upReqFile(path);
    fillRequest(&item, size, modified, folderId, folderPath, lastPart(folderPath));
    return item;
}

namespace {

// What the scan needs of an entry, from one lstat (and a stat of a link's
// target): no path is looked up twice, no time goes through the local zone.
struct EntryStat
{
    bool isDir = false;
    bool isFile = false;
    bool isLink = false;
    dev_t dev = 0;
    ino_t ino = 0;
    qint64 size = 0;
    qint64 mtimeMs = 0;
};

bool statEntry(int dirFd, const char* name, EntryStat* e)
{
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (S_ISLNK(st.st_mode)) {
        e->isLink = true;
        // A link counts as what it points at; a broken one as nothing.
        if (::fstatat(dirFd, name, &st, 0) != 0)
            return false;
    }
    e->isDir = S_ISDIR(st.st_mode);
    e->isFile = S_ISREG(st.st_mode);
    e->dev = st.st_dev;
    e->ino = st.st_ino;
    e->size = qint64(st.st_size);
    e->mtimeMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return true;
}

using FolderKey = QPair<quint64, quint64>;

// Names as the listing gives them, decoded as QFile::decodeName decodes
// them. In a UTF-8 locale a name of ASCII bytes alone (nearly every name)
// reads the same as Latin-1, which is a plain widening instead of a trip
// through the locale's codec.
class NameDecoder
{
public:
    NameDecoder() : _utf8(QTextCodec::codecForLocale()->mibEnum() == kUtf8Mib) {}

    QString operator()(const char* name) const
    {
        if (_utf8) {
            const char* end = name;
            while (*end && uchar(*end) < 0x80)
                ++end;
            if (!*end)
                return QString::fromLatin1(name, int(end - name));
        }
        return QFile::decodeName(name);
    }

private:
    static constexpr int kUtf8Mib = 106;
    const bool _utf8;
};

} // namespace

ScanDirectoryResult scanDirectoryTree(ScanDrirectoryArgs args)
{
    ScanDirectoryResult result;
    if (args.path.isEmpty())
        return result;
    // A trailing '/' would leave the scanned folder without a name of its own.
    const QString path = QDir::cleanPath(QDir::fromNativeSeparators(args.path));
    if (isForbiddenFolderName(lastPart(path))) {
        bDebug(1) << "scanDirectoryTree"
                  << "forbiden folder path " << quoted(args.path);
        return result;
    }
    const QFileInfo rootInfo(path);
    const QString rootCanonical = rootInfo.canonicalFilePath();
    const QString rootAbsolute = QDir::fromNativeSeparators(rootInfo.absoluteFilePath());
    const QString rootPrefix = rootAbsolute.left(rootAbsolute.lastIndexOf(QLatin1Char('/')) + 1);
    // The file system's own root has no name to give the remote folder.
    if (!args.rootFolder || !rootInfo.isDir() || rootCanonical.isEmpty() ||
        rootPrefix.size() == rootAbsolute.size())
        return result;
    struct stat rootStat;
    if (::stat(QFile::encodeName(path).constData(), &rootStat) != 0)
        return result;

    const QString flatFolderName = lastPart(args.folderPath);
    const NameDecoder decodeName;
    QQueue<QString> queue;
    queue.enqueue(rootAbsolute);
    // The folders queued so far, by device and inode: a folder reached a
    // second way (a bind mount, say) is not scanned again.
    QSet<FolderKey> seen{FolderKey(quint64(rootStat.st_dev), quint64(rootStat.st_ino))};
    while (!queue.isEmpty() && !args.isCancelled()) {
        const QString folder = queue.dequeue();
        const int pseudoId = args.rootFolder->takePseudoId();
        const QString relative = folder.mid(rootPrefix.size());
        const QString folderName = lastPart(folder);
        result.folders.append(NetProtoKiv::CreateFolderElem(args.folderId, relative, pseudoId));
        bDebug(6) << "scanDirectoryTree"
                  << "uploader: adding dir" << quoted(folder);
        if (args.status)
            args.status(folder);

        DIR* dir = ::opendir(QFile::encodeName(folder).constData());
        if (!dir)
            continue;
        const int dirFd = ::dirfd(dir);
        while (!args.isCancelled()) {
            const dirent* d = ::readdir(dir);
            if (!d)
                break;
            // Hidden entries ("." and ".." among them) are left out, as a
            // listing without hidden files leaves them.
            if (d->d_name[0] == '.')
                continue;
            EntryStat st;
            if (!statEntry(dirFd, d->d_name, &st))
                continue;
            if (st.isDir) {
                if (args.filesOnly)
                    continue;
                const QString name = decodeName(d->d_name);
                if (isForbiddenFolderName(name)) {
                    bDebug(1) << "scanDirectoryTree"
                              << "forbiden folder name in" << args.path << folder << name;
                    continue;
                }
                const QString entry = folder + QLatin1Char('/') + name;
                // A link to a folder may lead back to an ancestor (no end)
                // or out of the chosen tree: it is never entered.
                if (st.isLink) {
                    bDebug(5) << "scanDirectoryTree"
                              << "link to a folder not entered" << quoted(entry);
                    continue;
                }
                const FolderKey key(quint64(st.dev), quint64(st.ino));
                if (seen.contains(key))
                    continue;
                seen.insert(key);
                queue.enqueue(entry);
                continue;
            }
            if (!st.isFile)
                continue; // sockets, pipes, devices
            const QString name = decodeName(d->d_name);
            if (isForbiddenFileName(name)) {
                bDebug(1) << "scanDirectoryTree"
                          << "forbiden file name in" << args.path << folder << name;
                continue;
            }
            // A linked file counts only when what it points at belongs to the
            // chosen tree.
            if (st.isLink) {
                const QString entry = folder + QLatin1Char('/') + name;
                if (!liesInside(QFileInfo(entry).canonicalFilePath(), rootCanonical)) {
                    bDebug(5) << "scanDirectoryTree"
                              << "link out of the tree skipped" << quoted(entry);
                    continue;
                }
            }
            if (args.createRequest) {
                NetReqFile request =
                    args.createRequest(folder + QLatin1Char('/') + name, args.folderId, args.folderPath);
                if (request.isNull())
                    continue;
                if (!args.keepFlat) {
                    request.setFolderId(pseudoId);
                    request.setFolderPath(relative);
                    request.setFolderName(folderName);
                }
                result.files.append(request);
                continue;
            }
            if (args.folderId == -1)
                continue;
            // The listing's own look at the file serves the request; the
            // folder's texts are shared by all its files, the name by the
            // local and the remote file name.
            NetReqFile request;
            request.setLocalFolderName(folder);
            request.setLocalFileName(name);
            request.setFileName(name);
            const QDateTime modified = QDateTime::fromMSecsSinceEpoch(st.mtimeMs, Qt::UTC);
            if (args.keepFlat)
                fillRequest(&request, st.size, modified, args.folderId, args.folderPath, flatFolderName);
            else
                fillRequest(&request, st.size, modified, pseudoId, relative, folderName);
            result.files.append(request);
        }
        ::closedir(dir);
    }
    bDebug(10) << "scanDirectoryTree"
               << "appended dirs:" << queue;
    if (args.status)
        args.status(args.path);
    return result;
}
