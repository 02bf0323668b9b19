// How local files reach the upload queue: building the items, the reduced
// copy of a big JPEG, queueing single files, lists and temporary files, the
// file and folder dialogs, file addresses from the shell and drops.

#include "uploaderwindow.h"

#include "bdebug.h"
#include "directoryscan.h"
#include "elidinglabel.h"
#include "filedialogprovider.h"
#include "itools.h"
#include "kivfolder.h"
#include "netreqfilemodel.h"
#include "netreqfiletreeview.h"
#include "settings.h"
#include "transfercore.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QUrlQuery>

namespace {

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
    if (Settings::uploaderReduceJpeg.get() && !item.hasUserData("sourceFilePath") &&
        (suffix == QLatin1String("jpeg") || suffix == QLatin1String("jpg")))
        box = Settings::uploaderReduceJpegSize.get();
    if (box.width() <= 0 || box.height() <= 0 || !isImage(local))
        return item;

    const int quality = Settings::protoKivThumbQuality.get(Settings::protoKivBigThumbQuality.get());
    QByteArray md5;
    // Negative sides: a copy only when the image does not fit the box already.
    const QStringList paths =
        TransferCore::getThumbs(local, {QSize(-qAbs(box.width()), -qAbs(box.height()))}, quality, &md5);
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

// --- dialogs

void UploaderWindow::addFilesDialog()
{
    if (isHidden())
        show();
    if (_fileDialogOpen) {
        activateWindow();
        return;
    }
    _fileDialogOpen = true;
    QPointer<UploaderWindow> self(this);
    const QStringList chosen = FileDialogProvider::instance()->getOpenFileNames(
        this, tr("Choose files from disk"), Settings::uploaderLastSourceFolder.get());
    // The dialog's event loop may have closed the module.
    if (!self)
        return;
    _fileDialogOpen = false;
    if (chosen.isEmpty())
        return;

    const QString first = QDir::fromNativeSeparators(chosen.first());
    Settings::uploaderLastSourceFolder.set(first.left(first.lastIndexOf(QLatin1Char('/'))));
    Settings::save();
    const KivFolderInfo destination = uploadingFolder(nullptr);
    if (!self || destination.id == -1)
        return;
    // The last chosen file is queued first.
    NetReqFileList list;
    for (int i = chosen.size() - 1; i >= 0; --i) {
        const NetReqFile item = createUpFile(QDir::fromNativeSeparators(chosen.at(i)), &destination);
        if (!item.isNull())
            list.append(item);
    }
    if (!list.isEmpty())
        enqueueIntake(list);
    else
        scheduleNextTransmission();
}

void UploaderWindow::addDirectoryDialog()
{
    addDirectoryDialog(true);
}

void UploaderWindow::addDirectoryDialog(bool showDirsOnly)
{
    if (_fileDialogOpen) {
        activateWindow();
        return;
    }
    _fileDialogOpen = true;
    QPointer<UploaderWindow> self(this);
    const QString chosen = FileDialogProvider::instance()->getExistingDirectory(
        this, showDirsOnly ? tr("Choose a folder to upload") : tr("Choose a folder to upload with its files"),
        QString(), showDirsOnly ? QFileDialog::ShowDirsOnly : QFileDialog::Options());
    if (!self)
        return;
    _fileDialogOpen = false;
    if (!chosen.isEmpty())
        addSubdirectoryFiles(QDir::fromNativeSeparators(chosen), nullptr);
}

void UploaderWindow::uploadHdd(UploaderWindow::HddMode mode)
{
    QPointer<UploaderWindow> self(this);
    if (mode <= HddFiles)
        addFilesDialog();
    else
        addDirectoryDialog(mode == HddFolders);
    if (self)
        uploadQueueStatus->setText(QString());
}

// --- file addresses

void UploaderWindow::addUrl(const QUrl& url, bool temporary)
{
    QUrl target = url;
    const QFileInfo info(url.toLocalFile());
    if (!url.toLocalFile().isEmpty() && info.isDir()) {
        // A folder goes by its absolute path; its query ("folderId" above
        // all) stays. Built as a file address so that names with '#', '%'
        // or '?' survive.
        target = QUrl::fromLocalFile(info.absoluteFilePath());
        target.setQuery(url.query(QUrl::FullyEncoded), QUrl::StrictMode);
    }
    addUrls({target}, temporary);
}

void UploaderWindow::addUrls(const QList<QUrl>& urls, bool temporary)
{
    const QString temporaryText = temporary ? QStringLiteral("true") : QStringLiteral("false");
    for (QUrl url : urls) {
        QUrlQuery query(url);
        query.removeAllQueryItems(QStringLiteral("temporaryFiles"));
        query.addQueryItem(QStringLiteral("temporaryFiles"), temporaryText);
        url.setQuery(query);
        _pendingUrls.append(url);
    }
    // A running call (waiting in the folder chooser or a question) takes the
    // new ones in its next pass; a closing module keeps them for later.
    if (_addingUrls || _closing)
        return;

    _addingUrls = true;
    QPointer<UploaderWindow> self(this);
    // The folder an address names itself (a second start's "-f"), or none.
    const auto ownFolder = [this](const QUrl& url) {
        const QString text = QUrlQuery(url).queryItemValue(QStringLiteral("folderId"));
        bool ok = false;
        const int id = text.toInt(&ok);
        const KivFolder* folder = ok && id != -1 ? treeFolder(id) : nullptr;
        return folder ? KivFolderInfo(folder) : KivFolderInfo();
    };
    const auto isFile = [](const QUrl& url) { return url.scheme() == QLatin1String("file"); };
    while (self && !_pendingUrls.isEmpty()) {
        // Addresses that name their folder go there without a question. The
        // others take the default folder or the one the user picks, asked
        // once for them all; the answer also serves those that come in while
        // the question is open. Cancelled, it calls off only the addresses
        // it was asked for: later ones are asked about in their own turn.
        int count = _pendingUrls.size();
        bool ask = false;
        for (const QUrl& url : qAsConst(_pendingUrls))
            ask = ask || (isFile(url) && ownFolder(url).id == -1);
        KivFolderInfo chosen;
        if (ask) {
            chosen = uploadingFolder(nullptr);
            if (!self)
                return;
            if (chosen.id != -1)
                count = _pendingUrls.size();
        } else {
            showForIntake();
        }
        const QList<QUrl> batch = _pendingUrls.mid(0, count);
        NetReqFileList list;
        QStringList calledOff;
        for (int i = batch.size() - 1; i >= 0 && self; --i) {
            const QUrl& url = batch.at(i);
            if (!isFile(url))
                continue;
            const QString path = url.toLocalFile();
            KivFolderInfo destination = ownFolder(url);
            if (destination.id == -1)
                destination = chosen;
            if (destination.id == -1) {
                calledOff << path;
                continue;
            }
            if (QFileInfo(path).isDir()) {
                // Its files are queued by the scan as ordinary items.
                addSubdirectoryFiles(path, &destination);
                continue;
            }
            NetReqFile item = createUpFile(path, &destination);
            if (item.isNull())
                continue;
            if (QUrlQuery(url).queryItemValue(QStringLiteral("temporaryFiles")) == QLatin1String("true"))
                item.setAction(NetRequester::TemporaryFile);
            list.append(item);
        }
        if (!self)
            return;
        if (!calledOff.isEmpty()) {
            bDebug(1).noquote() << "addUrls: no destination folder chosen, not uploaded:"
                                << calledOff.join(QStringLiteral(", "));
        }
        if (!list.isEmpty()) {
            enqueueIntake(list);
            updateProgressUI();
        }
        // Those that came in meanwhile and were not answered for stay for
        // the next pass.
        _pendingUrls.erase(_pendingUrls.begin(), _pendingUrls.begin() + qMin(count, _pendingUrls.size()));
    }
    if (self)
        _addingUrls = false;
}

// --- drops

void UploaderWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Nothing can be queued before the account's folder tree has arrived.
    if (isQueuingPossibleNow())
        event->accept();
}

void UploaderWindow::dragMoveEvent(QDragMoveEvent* event)
{
    event->accept();
    const QList<QUrl> urls = event->mimeData()->urls();
    bool local = event->mimeData()->hasUrls();
    for (const QUrl& url : urls)
        local = local && url.scheme() == QLatin1String("file");
    event->setDropAction(local ? Qt::CopyAction : Qt::IgnoreAction);
}

void UploaderWindow::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
}

void UploaderWindow::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasUrls())
        return;
    event->accept();
    addUrls(event->mimeData()->urls(), false);
}
