#include "directoryscan.h"

#include "bdebug.h"
#include "kivfolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QQueue>
#include <QSet>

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
    if (NetProtoKiv::_forbiddenFileName.match(lastPart(local)).hasMatch()) {
        bDebug(1) << "createUpFileRequest"
                  << "forbiden file name" << quoted(path);
        return NetReqFile();
    }
    if (local.endsWith(QLatin1Char('/')) || info.isDir())
        return NetReqFile();
    NetReqFile item = NetReqFile::upReqFile(local);
    item.setState(NetReqFile::Queued);
    item.setAction(NetRequester::Queue);
    item.setFolderName(lastPart(folderPath));
    item.setFolderId(folderId);
    item.setFolderPath(folderPath);
    item.setSize(info.size());
    item.setUserData("modificationDate", info.lastModified());
    return item;
}

ScanDirectoryResult scanDirectoryTree(ScanDrirectoryArgs args)
{
    ScanDirectoryResult result;
    if (args.path.isEmpty())
        return result;
    // A trailing '/' would leave the scanned folder without a name of its own.
    const QString path = QDir::cleanPath(QDir::fromNativeSeparators(args.path));
    if (KivFolder::_forbiddenFolderName.match(lastPart(path)).hasMatch()) {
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
    const QDir::Filters filters =
        args.filesOnly ? QDir::Filters(QDir::Files) : (QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot);

    QQueue<QString> queue;
    queue.enqueue(rootAbsolute);
    // Canonical paths of the folders queued so far: a folder reached a second
    // way (a bind mount, say) is not scanned again.
    QSet<QString> seen{rootCanonical};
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

        QDirIterator it(folder, filters);
        while (it.hasNext() && !args.isCancelled()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            const QString name = info.fileName();
            const QString entry = folder + QLatin1Char('/') + name;
            if (info.isDir()) {
                if (args.filesOnly)
                    continue;
                if (KivFolder::_forbiddenFolderName.match(name).hasMatch()) {
                    bDebug(1) << "scanDirectoryTree"
                              << "forbiden folder name in" << args.path << folder << name;
                    continue;
                }
                // A link to a folder may lead back to an ancestor (no end)
                // or out of the chosen tree: it is never entered.
                if (info.isSymLink()) {
                    bDebug(5) << "scanDirectoryTree"
                              << "link to a folder not entered" << quoted(entry);
                    continue;
                }
                const QString canonical = info.canonicalFilePath();
                if (canonical.isEmpty() || seen.contains(canonical))
                    continue;
                seen.insert(canonical);
                queue.enqueue(entry);
                continue;
            }
            if (NetProtoKiv::_forbiddenFileName.match(name).hasMatch()) {
                bDebug(1) << "scanDirectoryTree"
                          << "forbiden file name in" << args.path << folder << name;
                continue;
            }
            // A linked file counts only when what it points at belongs to the
            // chosen tree.
            if (info.isSymLink() && !liesInside(info.canonicalFilePath(), rootCanonical)) {
                bDebug(5) << "scanDirectoryTree"
                          << "link out of the tree skipped" << quoted(entry);
                continue;
            }
            // The listing's own look at the file serves the request too.
            NetReqFile request = args.createRequest
                                     ? args.createRequest(entry, args.folderId, args.folderPath)
                                     : createUpFileRequest(info, entry, args.folderId, args.folderPath);
            if (request.isNull())
                continue;
            if (!args.keepFlat) {
                request.setFolderId(pseudoId);
                request.setFolderPath(relative);
                request.setFolderName(folderName);
            }
            result.files.append(request);
        }
    }
    bDebug(10) << "scanDirectoryTree"
               << "appended dirs:" << queue;
    if (args.status)
        args.status(args.path);
    return result;
}
