// How local files reach the upload queue: building the items, the reduced
// copy of a big JPEG, and queueing single files, lists and temporary files.

#include "uploaderwindow.h"

#include "bdebug.h"
#include "directoryscan.h"
#include "inifile.h"
#include "itools.h"
#include "kivfolder.h"
#include "netreqfilemodel.h"
#include "netreqfiletreeview.h"
#include "transfercore.h"

#include <QDir>
#include <QFileInfo>

namespace {

const IniFile::Ini& conf()
{
    return conf0 ? *conf0 : __noConf0;
}

QString lastPart(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

QString localFileName(const NetReqFile& item)
{
    const QString source = item.userData("sourceFilePath").toString();
    if (!source.isEmpty())
        return lastPart(source);
    return item.localFileName();
}

// --- building items

NetReqFile UploaderWindow::createUpFile(const QString& path, const KivFolderInfo* folder)
{
    if (!folder)
        return NetReqFile();
    const QString folderPath = _proto ? _proto->folderPath(folder->id) : QString();
    const NetReqFile request = createUpFileRequest(path, folder->id, folderPath);
    if (request.isNull())
        return request;
    return createUpFile(request);
}

NetReqFile UploaderWindow::createUpFile(const NetReqFile& request)
{
    if (request.isNull())
        return NetReqFile();
    // Items share one record: the caller's copy sees every change below.
    NetReqFile item = request;
    if (_proto) {
        item.setDrommelId(_proto->drommelId());
        item.setDrommelName(_proto->drommelName());
    }
    item.setFileLinkId(_nextUploadId.fetchAndAddOrdered(-1));

    const QString local = item.localPath();
    const QString suffix = local.mid(local.lastIndexOf(QLatin1Char('.')) + 1).toLower();
    QSize box;
    if (conf().getBool("uploader", "reduce-jpeg", true) && !item.hasUserData("sourceFilePath") &&
        (suffix == QLatin1String("jpeg") || suffix == QLatin1String("jpg")))
        box = conf().getSize("uploader", "reduce-jpeg-size", QSize(-1, -1));
    if (box.width() <= 0 || box.height() <= 0 || !isImage(local))
        return item;

    const int quality =
        conf().getInt("proto-kiv", "thumb-quality", conf().getInt("proto-kiv", "big-thumb-quality", 82));
    QByteArray md5;
    // Negative sides: a copy only when the image does not fit the box already.
    const QStringList paths = TransferCore::getThumbs(
        local, {QSize(-qAbs(box.width()), -qAbs(box.height()))}, quality, &md5);
    if (!md5.isEmpty() && item.fileExists(true))
        item.setUserData("MD5", md5);
    bDebug(9) << "UploaderWindow::createUpFile" << box << paths.size();

    const QString copy = QDir::fromNativeSeparators(paths.value(0));
    if (copy.isEmpty())
        return item;
    const QFileInfo copyInfo(copy);
    const qint64 sourceSize = item.size();
    item.setUserData("sourceFilePath", local);
    item.setLocalFolderName(copy.left(copy.lastIndexOf(QLatin1Char('/'))));
    item.setLocalFileName(lastPart(copy));
    item.setUserData("modificationDate", copyInfo.lastModified());
    item.setUserData("sourceFileSize", sourceSize);
    item.setSize(copyInfo.size());
    item.setVisibleSize(-1);
    bDebug(11) << "UploaderWindow::createUpFile" << box << sourceSize << copyInfo.size();
    // The file name on the service stays the chosen file's.
    return item;
}

// --- queueing

void UploaderWindow::enqueueIntake(const NetReqFile& item)
{
    uploadQueue->append(item, NetReqFile::None);
    updateTransmissionFile(item, QStringLiteral("add"), true);
    scheduleNextTransmission();
}

void UploaderWindow::enqueueIntake(const NetReqFileList& list)
{
    uploadQueue->_fileModel->append(list, NetReqFile::None);
    updateTransmissionFiles(list, QStringLiteral("add"), true);
    scheduleNextTransmission();
}

NetReqFile UploaderWindow::queueUpload(const QString& path, const KivFolderInfo* folder)
{
    const KivFolderInfo destination = uploadingFolder(folder);
    if (destination.id == -1)
        return NetReqFile();
    NetReqFile item = createUpFile(path, &destination);
    if (!item.isNull()) {
        enqueueIntake(item);
    }
    return item;
}

NetReqFile UploaderWindow::queueUpload(const QString& path, int folderId)
{
    if (folderId == -1)
        return queueUpload(path, static_cast<const KivFolderInfo*>(nullptr));
    // An id the tree does not know gives an empty record, so the default
    // folder (or the chooser) takes over.
    const KivFolderInfo folder = _proto ? _proto->folderInfo(folderId) : KivFolderInfo();
    return queueUpload(path, &folder);
}

NetReqFileList UploaderWindow::queueUpload(const QStringList& paths, const KivFolderInfo* folder)
{
    NetReqFileList list;
    const KivFolderInfo destination = uploadingFolder(folder);
    if (destination.id == -1)
        return list;
    for (const QString& path : paths) {
        const NetReqFile item = createUpFile(path, &destination);
        if (!item.isNull())
            list.append(item);
    }
    if (!list.isEmpty())
        enqueueIntake(list);
    return list;
}

NetReqFileList UploaderWindow::queueUpload(const QStringList& paths, int folderId)
{
    if (folderId == -1)
        return queueUpload(paths, static_cast<const KivFolderInfo*>(nullptr));
    const KivFolderInfo folder = _proto ? _proto->folderInfo(folderId) : KivFolderInfo();
    return queueUpload(paths, &folder);
}

void UploaderWindow::queueAppend(const QString& path)
{
    queueUpload(path, static_cast<const KivFolderInfo*>(nullptr));
}

NetReqFile UploaderWindow::queueUploadTemporary(const QString& path, const QString& uploadName,
                                                const KivFolderInfo* folder)
{
    const KivFolderInfo destination = uploadingFolder(folder);
    if (destination.id == -1)
        return NetReqFile();
    NetReqFile item = createUpFile(path, &destination);
    if (item.isNull())
        return item;
    item.setAction(NetRequester::TemporaryFile);
    if (uploadName.isEmpty())
        return item;
    item.setFileName(uploadName);
    enqueueIntake(item);
    return item;
}
