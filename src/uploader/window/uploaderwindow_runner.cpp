// The upload runner: the scheduler pass, the start of one upload with its
// checks, the answers of the protocol object and the retry rules.
#include "uploaderwindow.h"

#include "appinfo.h"
#include "bdebug.h"
#include "bmessagebox.h"
#include "bnotification.h"
#include "inifile.h"
#include "netfile.h"
#include "netreqfilemodel.h"
#include "netreqfiletreeview.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

namespace {

const IniFile::Ini& conf()
{
    return conf0 ? *conf0 : __noConf0;
}

// The last-modified time of a local file at the precision the queue file
// keeps (milliseconds, UTC), so that a stored time compares equal after a
// restart.
QDateTime modificationTime(const QString& path)
{
    const QDateTime t = QFileInfo(path).lastModified();
    return t.isValid() ? QDateTime::fromMSecsSinceEpoch(t.toMSecsSinceEpoch(), Qt::UTC) : QDateTime();
}

bool sameModificationTime(const QVariant& stored, const QDateTime& current)
{
    const QDateTime s = stored.toDateTime();
    if (!s.isValid() || !current.isValid())
        return s.isValid() == current.isValid();
    return s.toMSecsSinceEpoch() == current.toMSecsSinceEpoch();
}

} // namespace

int UploaderWindow::retryDelayMs()
{
    const int seconds = qMin(conf().getInt("network", "upload-retry-delay", 0), 300);
    return seconds < 2 ? 1000 : seconds * 1000;
}

// --- scheduler

void UploaderWindow::slotAvailable()
{
    if (uploadQueue->fileCount() == 0 || isGloballyPaused() || _closing || _removing ||
        !isApplicationLogged() || !_proto || !_proto->isQueuingPossible())
        return;
    NetReqFileModel* model = uploadQueue->_fileModel;
    int count = model->rowCount();
    for (int row = 0; row < count; ++row) {
        const NetReqFile item = model->file(row);
        if (item.isNull())
            continue;
        if (item.state() == NetReqFile::Transmiting && !isActive(item) && !item.netFile()) {
            bDebug(1) << "slotAvailable"
                      << "Invasitage!" << item.fileName() << item.fileLinkId();
            continue;
        }
        if (item.state() != NetReqFile::Queued && item.state() != NetReqFile::Suspended)
            continue;
        const bool goOn = startTransmission(item, false);
        if (!goOn)
            break;
        const int now = model->rowCount();
        if (now != count) {
            count = now;
            --row;
        }
    }
    currentTabChanged(Ui_uploaderWindow::tabBar->currentIndex());
    writeQueue();
    updateProgressUI();
}

// --- start

bool UploaderWindow::startTransmission(const NetReqFile& constItem, bool force)
{
    NetReqFile item = constItem;
    if (item.isNull())
        return false;
    if (item.fileLinkId() >= 0) {
        bDebug(1) << "startTransmission"
                  << "upload UPLOADED file!" << item.fileLinkId();
        return false;
    }
    const bool forced = force || item.action() == NetRequester::TransmitNow;
    const int maxSlots = qMax(1, conf().getInt("uploader", "max-available-slots", 20));
    const int slotCount = conf().getIntInBound("uploader", "available-slots", 1, 1, maxSlots);
    if (!forced) {
        const int allowed = slotCount + (isActive(item) ? 1 : 0);
        if (_session.activeFiles.size() >= allowed) {
            bDebug(9) << "startTransmission"
                      << "slots taken:" << _session.activeFiles.size() << "of" << slotCount;
            return false;
        }
    }

    // The source must still be there.
    if (!QFileInfo::exists(item.localPath())) {
        uploadQueue->updateFileState(item, NetReqFile::Error);
        uploadQueue->update(item);
        if (isActive(item)) {
            uploadError(item.fileLinkId(), item.netFile(), nullptr, NetProtoKiv::LocalFileMissing,
                        tr("File \"%1\" doesn't exists", "startTransmission: error: no source file")
                            .arg(item.localPath()));
        } else {
            updateTransmissionFile(item, QStringLiteral("remove"), true);
        }
        scheduleNextTransmission();
        return false;
    }

    if (!sameModificationTime(item.userData("modificationDate"), modificationTime(item.localPath())))
        return modifiedFileQuestion(item);

    // A retry pause after repeated network errors: this pass leaves it.
    const int skip = item.userData("send-retry-skip").toInt();
    if (item.hasUserData("send-retry-skip") && skip > 0) {
        item.setUserData("send-retry-skip", skip - 1);
        if (!_resumeDelay->isActive())
            _resumeDelay->start(retryDelayMs());
        return true;
    }
    item.removeUserData("send-retry-skip");
    // A failed post that made no progress is not retried before its time;
    // the user's own starts (forced) go at once.
    if (!forced && waitsForRetryPause(item))
        return true;

    QSize imageSize(-1, -1);
    const QString suffix = QFileInfo(item.localPath()).suffix().toLower();
    if (conf().getBool("uploader", "reduce-jpeg", true) &&
        (suffix == QLatin1String("jpeg") || suffix == QLatin1String("jpg")))
        imageSize = conf().getSize("uploader", "reduce-jpeg-size", QSize(-1, -1));

    const NetReplyData reply = _proto ? _proto->uploadFile(item, QString(), imageSize) : NetReplyData();
    if (!reply.isNull()) {
        uploadQueue->updateFileState(item, NetReqFile::Transmiting);
        uploadQueue->update(item);
        return TransmissionWindow::startTransmission(item, forced);
    }
    uploadQueue->updateFileState(item, NetReqFile::Error);
    item.setUserData("errorCode", tr("Destination folder not found"));
    uploadQueue->update(item);
    updateTransmissionFile(item, QStringLiteral("remove"), true);
    scheduleNextTransmission();
    return false;
}

bool UploaderWindow::waitsForRetryPause(const NetReqFile& item)
{
    const auto it = _retryPauses.constFind(item.fileLinkId());
    if (it == _retryPauses.constEnd())
        return false;
    const qint64 left = it->notBefore - _clock.elapsed();
    if (left <= 0)
        return false;
    // A pass comes when the pause is over.
    if (!_resumeDelay->isActive() || _resumeDelay->remainingTime() > left)
        _resumeDelay->start(int(left) + 1);
    return true;
}

void UploaderWindow::resetRetryPause(qint64 uploadId)
{
    _delayed.remove(uploadId);
    _retryPauses.remove(uploadId);
}

bool UploaderWindow::modifiedFileQuestion(const NetReqFile& item)
{
    if (_modifiedFiles.contains(item))
        return true;
    _modifiedFiles.append(item);
    if (_modifiedQuestion) {
        _modifiedQuestion->setTitle(tr("Files modified", "message box title while uploading files which have "
                                                         "been modified since added to queue"));
        _modifiedQuestion->setText(
            tr("Multiple files were modified since you added them into queue. Do you still want to upload "
               "them?<br/>If you choose \"No\" files will be removed from queue."));
        return true;
    }
    // The name and the folder are outside text: the name is escaped and
    // the folder goes into the link as an encoded file address.
    const QFileInfo info(item.localPath());
    const QString folderUrl =
        QUrl::fromLocalFile(QDir::fromNativeSeparators(info.absolutePath())).toString(QUrl::FullyEncoded);
    const QString text =
        tr("File %1 (<a href=\"file://%2\">open containing folder</a>) was modified since you added it to "
           "queue. Do you still want to upload it?<br/>If you choose \"No\" file will be removed from queue.")
            .arg(info.fileName().toHtmlEscaped(), folderUrl.mid(int(qstrlen("file://"))).toHtmlEscaped());
    auto* box = new BMessageBox(QMessageBox::Warning,
                                tr("File modified", "message box title while uploading the file which has "
                                                    "been modified since added to queue"),
                                text, QMessageBox::Yes | QMessageBox::No, this,
                                Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box->setDefaultButton(QMessageBox::Yes);
    _modifiedQuestion = box;
    const int answer = box->exec();
    delete box;
    _modifiedQuestion = nullptr;

    const QList<NetReqFile> files = _modifiedFiles;
    _modifiedFiles.clear();
    if (answer == QMessageBox::No) {
        for (const NetReqFile& f : files) {
            updateTransmissionFile(f, QStringLiteral("remove"), true);
            uploadQueue->remove(f);
        }
    } else {
        for (NetReqFile f : files) {
            f.setUserData("modificationDate", modificationTime(f.localPath()));
            startTransmission(f, true);
        }
    }
    writeQueue();
    scheduleNextTransmission();
    return false;
}

// --- answers of the protocol object

void UploaderWindow::uploadResuming(fileid_t uploadId, NetFile* netFile, qint64 offset, const QUrl& uploadUrl)
{
    NetReqFile item = uploadQueue->fileWithId(uploadId);
    if (item.isNull())
        return;
    item.setNetFile(netFile);
    uploadQueue->updateFileState(item, NetReqFile::Transmiting);
    const QString address = QString::fromLatin1(uploadUrl.toEncoded());
    const bool newAddress = item.directUrl() != address;
    item.setDirectUrl(address);
    uploadQueue->update(item);
    // A new resume address goes to disk before the post sends its first
    // byte: a client ended before the delayed writer ran would otherwise
    // start over with a new token, and what the service kept would be lost.
    if (newAddress && _queueAccountId != -1)
        uploadQueue->_fileModel->writeList(true);
    else
        writeQueue();
    if (netFile)
        connect(netFile, &NetFile::uploadTotalProgress, this, &UploaderWindow::transmissionTotalProgress,
                Qt::UniqueConnection);
    recountTransmissionLimit();
    // Only a post that starts further on than the last one counts as
    // progress: a server that takes every post and drops it before anything
    // is kept must not be retried at once forever.
    const auto it = _retryPauses.constFind(uploadId);
    if (it != _retryPauses.constEnd() && offset > it->lastOffset)
        resetRetryPause(uploadId);
    RetryPause& pause = _retryPauses[uploadId];
    pause.lastOffset = qMax(pause.lastOffset, offset);
}

void UploaderWindow::fileUploaded(fileid_t uploadId, int folderId, fileid_t fileId, const QString& fileName)
{
    NetReqFile item = uploadQueue->fileWithId(uploadId);
    resetRetryPause(uploadId);
    if (!item.isNull()) {
        item.setFileName(fileName);
        if (item.action() == NetRequester::TemporaryFile) {
            item.removeLocalTemp(AppInfo::cachelocation);
            item.setAction(NetRequester::Queue);
        }
        if (item.hasUserData("sourceFilePath")) {
            const QString source = item.userData("sourceFilePath").toString();
            const int slash = source.lastIndexOf(QLatin1Char('/'));
            item.setLocalFolderName(source.left(slash));
            item.setLocalFileName(source.mid(slash + 1));
            item.removeUserData("sourceFilePath");
            item.setUserData("reducedFileSize", item.size());
            item.setUserData("updateFileSize", item.size());
            item.setSize(item.userData("sourceFileSize").toLongLong());
            item.setUserData("updateBytesTransmitted", item.bytesTransmited());
            item.setBytesTransmited(item.size());
            updateTransmissionFile(item, QStringLiteral("update"), true);
        }
        if (folderId != item.folderId()) {
            bDebug(1) << "folder changed after upload in file" << item.fileName() << item.folderId()
                      << folderId;
            item.setFolderId(folderId);
        }
        if (_proto) {
            item.setFolderName(_proto->folderName(folderId));
            item.setFolderPath(_proto->folderPath(folderId));
        }
        stopTransmission(item, NetReqFile::Transmited, false);
        item.setDirectUrl(QString());
        uploadQueue->updateFileId(item, fileId);
        uploadQueue->update(item);
        writeQueue();
    }
    recountTransmissionLimit();
    scheduleNextTransmission();
}

void UploaderWindow::uploadError(fileid_t uploadId, NetFile* netFile, QIODevice*,
                                 NetProtoKiv::ErrorCode errorCode, const QString& errorMessage)
{
    Q_UNUSED(netFile);
    NetReqFile item = uploadQueue->fileWithId(uploadId);
    if (item.isNull()) {
        recountTransmissionLimit();
        return;
    }
    if (item.state() == NetReqFile::Paused || (item.state() == NetReqFile::Error && !item.netFile())) {
        recountTransmissionLimit();
        return;
    }
    const int retryCount = conf().getInt("network", "send-retry-count", 0);
    if (errorCode == NetProtoKiv::NetworkError)
        _delayed[uploadId] += 1;
    // The message is the service's text; the upload address is not in it.
    bDebug(3) << "uploadError" << int(errorCode) << uploadId << _delayed.value(uploadId) << retryCount
              << errorMessage;

    if (errorCode == NetProtoKiv::NetworkError) {
        uploadQueue->updateFileState(item, NetReqFile::Suspended);
        if (NetFile* f = item.netFile())
            disconnect(f, &NetFile::uploadTotalProgress, this, &UploaderWindow::transmissionTotalProgress);
        item.setNetFile(nullptr);
        stopTransmission(item, NetReqFile::Paused, true);
        stopTransmission(item, NetReqFile::Suspended, true);
        const int n = _delayed.value(uploadId);
        if (n >= conf().getInt("network", "send-retry-max", 17)) {
            doQueueAction(QStringLiteral("resend"), NetReqFileList({item}));
            return;
        }
        if (n >= retryCount && !item.hasUserData("send-retry-skip"))
            item.setUserData("send-retry-skip", conf().getInt("network", "send-retry-break", 0));
        // The next attempt waits 1 s, then twice as long after every further
        // error without progress, up to the retry delay.
        RetryPause& pause = _retryPauses[uploadId];
        const qint64 cap = qMin<qint64>(retryDelayMs(), 300000);
        pause.backoffMs = pause.backoffMs <= 0 ? 1000 : qMin(pause.backoffMs * 2, cap);
        pause.notBefore = _clock.elapsed() + pause.backoffMs;
        uploadQueue->update(item);
        if (!_resumeDelay->isActive())
            _resumeDelay->start(retryDelayMs());
        updateSpeedAndEtaView();
    } else {
        stopTransmission(item, NetReqFile::Error, true);
        if (errorMessage.isEmpty())
            item.setUserData("errorCode", int(errorCode));
        else
            item.setUserData("errorCode", QStringLiteral("%1: %2").arg(int(errorCode)).arg(errorMessage));
        uploadQueue->update(item);
        writeQueue();
    }
    recountTransmissionLimit();
}

// --- stop

bool UploaderWindow::stopTransmission(const NetReqFile& constItem, NetReqFile::State state, bool writeNow)
{
    NetReqFile item = constItem;
    if (item.isNull())
        return false;
    uploadQueue->updateFileState(item, state);
    if (NetFile* f = item.netFile())
        disconnect(f, &NetFile::uploadTotalProgress, this, &UploaderWindow::transmissionTotalProgress);
    item.setNetFile(nullptr);
    if (uploadQueue->_fileModel->indexOf(item.fileLinkId()) < 0) {
        bDebug(1) << "stopTransmission"
                  << "file not in queue!!!" << item.fileLinkId();
    } else if (writeNow) {
        uploadQueue->update(item);
        writeQueue();
    }
    if (state == NetReqFile::Transmited) {
        limitUploadedList();
        const QString shown = item.hasUserData("sourceFilePath")
                                  ? item.userData("sourceFilePath").toString().section(QLatin1Char('/'), -1)
                                  : item.localFileName();
        BNotification n(QStringLiteral("file-uploaded"), item.fileIcon().pixmap(48, 48), this);
        n.group = true;
        n.setTitle("Uploaded");
        n.setGroupedTitle("Uploaded %n files");
        n.setGroupedText("Recently uploaded: %1", {shown}, {0});
        n.setText("%1", {shown}, {0});
        postNotification(n);
    }
    const bool result = TransmissionWindow::stopTransmission(item, state, writeNow);
    updateSpeedAndEtaView();
    if (_proto)
        _proto->abortFile(item.fileLinkId());
    return result;
}

void UploaderWindow::updateTransmissionFile(const NetReqFile& constItem, const QString& action, bool refresh)
{
    if (action == QLatin1String("remove") || action == QLatin1String("error")) {
        NetReqFile item = constItem;
        if (!item.isNull()) {
            item.removeUserData("send-retry-skip");
            resetRetryPause(item.fileLinkId());
        }
    }
    TransmissionWindow::updateTransmissionFile(constItem, action, refresh);
}

void UploaderWindow::limitUploadedList()
{
    const int limit = conf().getIntInBound("uploader", "uploaded-list-limit", 3, 100, 1000);
    NetReqFileModel* model = uploadQueue->_fileModel;
    const int excess = model->transmitedCount() - limit;
    if (excess <= 0)
        return;
    NetReqFileList list;
    for (int row = 0; row < excess; ++row)
        list << model->file(row);
    uploadQueue->remove(list);
}
