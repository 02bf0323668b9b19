// The upload runner: the scheduler pass, the start of one upload with its
// checks, the answers of the protocol object and the retry rules.
#include "uploadrunner.h"

#include "appinfo.h"
#include "bdebug.h"
#include "netfile.h"
#include "settings.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTime>
#include <QTimer>
#include <QUrl>

namespace {

// The last-modified time of a local file at the precision the queue file
// keeps (milliseconds, UTC), so that a stored time compares equal after a
// restart.
QDateTime modificationTime(const QString& path)
{
    const QDateTime t = QFileInfo(path).lastModified();
    return t.isValid() ? QDateTime::fromMSecsSinceEpoch(t.toMSecsSinceEpoch(), Qt::UTC) : QDateTime();
}

int slotCount()
{
    const int maxSlots = qMax(1, Settings::uploaderMaxAvailableSlots.get());
    return Settings::uploaderAvailableSlots.get(1, maxSlots);
}

// Addresses asked ahead beyond the slot count: the wait for an address is
// about six small files' posts on a fast link, and the requests run side by
// side (the access manager keeps six connections to one host).
const int kAddressesAheadOverSlots = 5;
// An address held longer is not used: the service may have let it go.
const qint64 kAddressAheadMaxAgeMs = 5 * 60 * 1000;

bool sameModificationTime(const QVariant& stored, const QDateTime& current)
{
    const QDateTime s = stored.toDateTime();
    if (!s.isValid() || !current.isValid())
        return s.isValid() == current.isValid();
    return s.toMSecsSinceEpoch() == current.toMSecsSinceEpoch();
}

} // namespace

UploadRunner::UploadRunner(TransferQueue* queue, UploadRunnerHost* host, QObject* parent)
    : QObject(parent), _queue(queue), _list(queue->list()), _host(host)
{
    _monotonic.start();
    connect(_queue, &TransferQueue::changing, this, [this](const NetReqFile& item, TransferQueue::Change c) {
        if (c == TransferQueue::Change::Remove || c == TransferQueue::Change::Error)
            forgetTransfer(item);
    });
    connect(_queue, &TransferQueue::limitShareChanged, this, [this](qint64 share) {
        for (const NetReqFile& item : _queue->session().activeFiles)
            if (NetFile* f = item.netFile())
                f->setUploadLimit(share, true);
    });
    _probeTimer = new QTimer(this);
    connect(_probeTimer, &QTimer::timeout, this, &UploadRunner::probeService);
}

UploadRunner::~UploadRunner() = default;

void UploadRunner::setNetProtoKiv(NetProtoKiv* proto)
{
    if (proto == _proto)
        return;
    dropAddressesAhead();
    if (_proto)
        disconnect(_proto, nullptr, this, nullptr);
    _proto = proto;
    if (!_proto)
        return;
    connect(_proto, &NetProtoKiv::uploadAddressAhead, this, &UploadRunner::addressAheadArrived);
    connect(_proto, &NetModule::serviceAnswered, this, &UploadRunner::serviceAnswered);
    connect(_proto, &NetProtoKiv::uploadResuming, this, &UploadRunner::uploadResuming);
    connect(_proto, &NetProtoKiv::fileUploaded, this, &UploadRunner::fileUploaded);
    connect(_proto, &NetProtoKiv::uploadError, this,
            [this](fileid_t uploadId, NetFile* netFile, QIODevice* device, NetProtoKiv::ErrorCode code,
                   const QString& message) {
                uploadError(uploadId, netFile, device, code, message);
                _queue->requestPass();
            });
}

void UploadRunner::startResumeDelay(int ms)
{
    _queue->restartRetryPass(ms);
}

void UploadRunner::stopResumeDelay()
{
    _queue->stopRetryPass();
}

NetReqFile UploadRunner::fileWithId(qint64 id) const
{
    const int row = _list->indexOf(id);
    return row < 0 ? NetReqFile() : _list->file(row);
}

NetReqFile UploadRunner::fileWithNetFile(const NetFile* netFile) const
{
    const int row = netFile ? _list->indexOf(netFile) : -1;
    return row < 0 ? NetReqFile() : _list->file(row);
}

void UploadRunner::followProgress(NetFile* netFile, bool follow)
{
    if (!netFile)
        return;
    if (follow) {
        connect(netFile, &NetFile::uploadTotalProgress, this, &UploadRunner::transmissionTotalProgress,
                Qt::UniqueConnection);
        connect(netFile, &NetFile::uploadWaitingChanged, this, &UploadRunner::postWaitingChanged,
                Qt::UniqueConnection);
    } else {
        disconnect(netFile, &NetFile::uploadTotalProgress, this, &UploadRunner::transmissionTotalProgress);
        disconnect(netFile, &NetFile::uploadWaitingChanged, this, &UploadRunner::postWaitingChanged);
    }
}

void UploadRunner::postWaitingChanged(bool waiting)
{
    uploadWaiting(qobject_cast<NetFile*>(sender()), waiting);
}

void UploadRunner::uploadWaiting(NetFile* netFile, bool waiting)
{
    NetReqFile item = fileWithNetFile(netFile);
    if (item.isNull() || item.state() != NetReqFile::Transmiting || !_queue->isActive(item))
        return;
    // The row stops saying it uploads, the speed line and the tray stop
    // showing a transfer; all of them show it again as soon as the service
    // takes bytes. The stall time-out ends the try as before.
    if (waiting)
        _queue->setConnecting(item, TransferQueue::waitingForService);
    else if (item.userData(TransferQueue::connectingKey).toString() ==
             QLatin1String(TransferQueue::waitingForService))
        _queue->setFlowing(item);
}

void UploadRunner::transmissionTotalProgress(qint64 bytesSent, qint64 bytesTotal)
{
    uploadProgress(qobject_cast<NetFile*>(sender()), bytesSent, bytesTotal);
}

void UploadRunner::uploadProgress(NetFile* netFile, qint64 bytesTransmitted, qint64 bytesTotal)
{
    NetReqFile item = fileWithNetFile(netFile);
    if (item.isNull())
        return;
    const qint64 bytes = itemBytes(item, bytesTransmitted, bytesTotal);
    // Bytes move again: the connection no longer stalls.
    if (bytes > item.bytesTransmited() && item.hasUserData(stalledKey))
        item.removeUserData(stalledKey);
    item.setVisibleSize(item.size());
    _queue->showTransmittedBytes(item, bytes, true, netFile->uploadPaced());
}

qint64 UploadRunner::itemBytes(const NetReqFile& item, qint64 bytesSent, qint64 bytesTotal)
{
    const qint64 size = item.size();
    if (bytesSent == bytesTotal)
        return size;
    if (bytesTotal == 0)
        return 0;
    const qint64 bytes = qint64(double(size) * double(bytesSent) / double(bytesTotal));
    if (bytes > size) {
        bDebug(1) << "bytesTransmitted > req.size() FIX IT!";
        return size - 1;
    }
    return bytes;
}

int UploadRunner::retryDelayMs()
{
    const int seconds = qMin(Settings::networkUploadRetryDelay.get(), 300);
    return seconds < 2 ? 1000 : seconds * 1000;
}

qint64 UploadRunner::retryPauseMs(int errors)
{
    const qint64 delay = retryDelayMs();
    qint64 pause = 1000;
    for (int i = 1; i < errors && pause < delay; ++i)
        pause *= 2;
    pause = qMin(pause, delay);
    if (errors >= Settings::networkSendRetryCount.get()) {
        // An hour at most, whatever the settings say.
        const qint64 breakPasses = qBound(0, Settings::networkSendRetryBreak.get(), 3600);
        pause = qMax(pause, qMin<qint64>(breakPasses * delay, 3600 * 1000));
    }
    return pause;
}

int UploadRunner::probePeriodMs()
{
    return Settings::networkUploadProbePeriod.get(0, 300) * 1000;
}

void UploadRunner::setClock(Clock clock)
{
    _clock = std::move(clock);
}

qint64 UploadRunner::now() const
{
    return _clock ? _clock() : _monotonic.elapsed();
}

qint64 UploadRunner::nextTryAt(qint64 uploadId) const
{
    const auto it = _retryPauses.constFind(uploadId);
    return it == _retryPauses.constEnd() || it->failedAt < 0 ? -1 : it->notBefore;
}

// --- scheduler

void UploadRunner::slotAvailable()
{
    if (_list->size() == 0 || !_host->mayStartUploads() || !_proto || !_proto->isQueuingPossible())
        return;
    TransferList* list = _list;
    int count = list->size();
    for (int row = 0; row < count; ++row) {
        const NetReqFile item = list->file(row);
        if (item.isNull())
            continue;
        if (item.state() == NetReqFile::Transmiting && !_queue->isActive(item) && !item.netFile()) {
            bDebug(1) << "slotAvailable"
                      << "Invasitage!" << item.fileName() << item.fileLinkId();
            continue;
        }
        if (item.state() != NetReqFile::Queued && item.state() != NetReqFile::Suspended)
            continue;
        // A changed file waits for the user's answer, not for a slot.
        if (waitsForAnswer(item))
            continue;
        const bool goOn = startTransmission(item, false);
        if (!goOn)
            break;
        const int now = list->size();
        if (now != count) {
            count = now;
            --row;
        }
    }
    askAddressesAhead();
    _queue->endPass();
}

// --- addresses asked ahead

int UploadRunner::addressesAheadLimit()
{
    return slotCount() + kAddressesAheadOverSlots;
}

QList<qint64> UploadRunner::addressesAsked() const
{
    return _ahead.keys();
}

QList<qint64> UploadRunner::addressesReady() const
{
    QList<qint64> ready;
    for (auto it = _ahead.cbegin(); it != _ahead.cend(); ++it)
        if (it->address.isValid())
            ready << it.key();
    return ready;
}

QSize UploadRunner::imageSizeFor(const NetReqFile& item)
{
    const QString suffix = QFileInfo(item.localPath()).suffix().toLower();
    if (Settings::uploaderReduceJpeg.get() &&
        (suffix == QLatin1String("jpeg") || suffix == QLatin1String("jpg")))
        return Settings::uploaderReduceJpegSize.get();
    return QSize(-1, -1);
}

bool UploadRunner::waitsForAddress(const NetReqFile& item) const
{
    return !item.isNull() && item.fileLinkId() < 0 && item.state() == NetReqFile::Queued && !item.netFile() &&
           item.directUrl().isEmpty() && !_queue->isActive(item) &&
           !_retryPauses.contains(item.fileLinkId()) && !waitsForAnswer(item);
}

// An address is used only for the file, folder, name, image size and
// account it was asked for, and only while it is fresh.
bool UploadRunner::addressFits(const AddressAhead& ahead, const NetReqFile& item) const
{
    if (!_proto || !waitsForAddress(item) || ahead.drommelId != _proto->drommelId() ||
        ahead.folderId != item.folderId() || ahead.fileName != NetProtoKiv::uploadName(item) ||
        ahead.imageSize != imageSizeFor(item) || !_proto->rootFolder()->folder(item.folderId()))
        return false;
    if (ahead.address.isValid())
        return now() - ahead.askedAt <= kAddressAheadMaxAgeMs;
    // A request the service failed, or that a new login dropped, is over.
    return _proto->isUploadAddressAsked(item.fileLinkId(), ahead.request);
}

void UploadRunner::askAddressesAhead()
{
    for (const qint64 id : _ahead.keys()) {
        const AddressAhead& ahead = _ahead[id];
        if (!ahead.address.isValid() && _proto && !_proto->isUploadAddressAsked(id, ahead.request))
            _aheadFailed.insert(id);
        if (!addressFits(ahead, fileWithId(id)))
            dropAddressAhead(id);
    }
    if (!_proto)
        return;
    const int limit = addressesAheadLimit();
    const int rows = _list->size();
    for (int row = 0; row < rows && _ahead.size() < limit; ++row) {
        const NetReqFile item = _list->file(row);
        const qint64 id = item.fileLinkId();
        if (!waitsForAddress(item) || _ahead.contains(id) || _aheadFailed.contains(id))
            continue;
        AddressAhead ahead;
        ahead.imageSize = imageSizeFor(item);
        ahead.request = _proto->askUploadAddress(item, ahead.imageSize);
        if (ahead.request.isNull()) {
            // No folder for it: its start says so.
            _aheadFailed.insert(id);
            continue;
        }
        ahead.folderId = item.folderId();
        ahead.fileName = NetProtoKiv::uploadName(item);
        ahead.drommelId = _proto->drommelId();
        ahead.askedAt = now();
        _ahead.insert(id, ahead);
    }
}

void UploadRunner::addressAheadArrived(fileid_t uploadId, const QUrl& address)
{
    const auto it = _ahead.find(uploadId);
    if (it == _ahead.end() || it->address.isValid())
        return;
    it->address = address;
    it->request = NetReplyData();
    it->askedAt = now();
    // The address goes to the queue file as the file's resume address while
    // the slots are busy, so that its start need not wait for a write.
    NetReqFile item = fileWithId(uploadId);
    if (item.isNull())
        return;
    item.setUserData(NetReqFile::addressAheadKey, QString::fromLatin1(address.toEncoded()));
    _list->updateFile(item);
    _aheadUnwritten.insert(uploadId);
    if (_aheadWriteQueued)
        return;
    // Addresses that come together go to disk in one write.
    _aheadWriteQueued = true;
    QTimer::singleShot(0, this, &UploadRunner::writeAddressesAhead);
}

void UploadRunner::writeAddressesAhead()
{
    _aheadWriteQueued = false;
    if (_aheadUnwritten.isEmpty())
        return;
    const quint64 ticket = _list->writeInBackground();
    for (const qint64 id : qAsConst(_aheadUnwritten)) {
        const auto it = _ahead.find(id);
        if (it != _ahead.end())
            it->written = ticket;
    }
    _aheadUnwritten.clear();
}

void UploadRunner::dropAddressAhead(qint64 uploadId)
{
    const auto it = _ahead.find(uploadId);
    if (it != _ahead.end()) {
        if (_proto && !it->address.isValid())
            _proto->dropUploadAddress(uploadId, it->request);
        _ahead.erase(it);
    }
    _aheadUnwritten.remove(uploadId);
    // The queue file forgets the address with the next write, also when its
    // post was made but failed before it began.
    NetReqFile item = fileWithId(uploadId);
    if (!item.isNull() && item.hasUserData(NetReqFile::addressAheadKey)) {
        item.removeUserData(NetReqFile::addressAheadKey);
        _list->updateFile(item);
        _list->writeList();
    }
}

void UploadRunner::dropAddressesAhead()
{
    for (const qint64 id : _ahead.keys())
        dropAddressAhead(id);
    _aheadFailed.clear();
}

// --- start

bool UploadRunner::startTransmission(const NetReqFile& constItem, bool force)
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
    if (!forced) {
        const int slotsAllowed = slotCount();
        const int allowed = slotsAllowed + (_queue->isActive(item) ? 1 : 0);
        if (_queue->activeCount() >= allowed) {
            bDebug(9) << "startTransmission"
                      << "slots taken:" << _queue->activeCount() << "of" << slotsAllowed;
            return false;
        }
    }

    // The source must still be there.
    if (!QFileInfo::exists(item.localPath())) {
        _list->updateFileState(item, NetReqFile::Error);
        _list->updateFile(item);
        if (_queue->isActive(item)) {
            uploadError(item.fileLinkId(), item.netFile(), nullptr, NetProtoKiv::LocalFileMissing,
                        tr("File \"%1\" doesn't exist", "startTransmission: error: no source file")
                            .arg(item.localPath()));
        } else {
            _queue->change(item, TransferQueue::Change::Remove, true);
        }
        _queue->requestPass();
        return false;
    }

    if (!sameModificationTime(item.userData("modificationDate"), modificationTime(item.localPath())))
        return modifiedFileQuestion(item);

    // An upload that waits after network errors is not tried before its
    // time; the user's own starts (forced) go at once.
    if (!forced && waitsForRetryPause(item))
        return true;
    {
        const auto pause = _retryPauses.find(item.fileLinkId());
        if (pause != _retryPauses.end())
            pause->notBefore = 0;
        item.removeUserData(NetReqFile::nextTryKey);
    }

    const QSize imageSize = imageSizeFor(item);
    // An address asked ahead: the post starts now. It counts as started
    // first, so that a file that cannot be read fails as after a token.
    const auto ahead = _ahead.constFind(item.fileLinkId());
    if (ahead != _ahead.constEnd() && _proto && addressFits(*ahead, item)) {
        const QUrl address = ahead->address;
        const quint64 written = ahead->written;
        _ahead.erase(ahead);
        _aheadUnwritten.remove(item.fileLinkId());
        if (address.isValid()) {
            _list->updateFileState(item, NetReqFile::Transmiting);
            // Its post connects until bytes move.
            _queue->setConnecting(item, TransferQueue::connectingToService);
            _list->updateFile(item);
            _queue->start(item);
            _startingId = item.fileLinkId();
            _startingWritten = written;
            _proto->uploadFileTo(item, address, imageSize);
            _startingId = 0;
            _startingWritten = 0;
            return true;
        }
        // Still on its way: uploadFile() takes the request over.
    } else {
        dropAddressAhead(item.fileLinkId());
    }
    _aheadFailed.remove(item.fileLinkId());

    // An upload with an address asks that server first how much of the
    // file it holds; a fresh one asks the service for an address. Nothing
    // moves until the post that follows sends its first bytes.
    const bool check = !item.directUrl().isEmpty();
    const NetReplyData reply = _proto ? _proto->uploadFile(item, QString(), imageSize) : NetReplyData();
    if (!reply.isNull()) {
        _list->updateFileState(item, NetReqFile::Transmiting);
        _queue->setConnecting(item, check ? TransferQueue::checkingWithService
                                          : TransferQueue::connectingToService);
        _list->updateFile(item);
        _queue->start(item);
        return true;
    }
    _list->updateFileState(item, NetReqFile::Error);
    item.setUserData("errorCode", tr("Destination folder not found"));
    _list->updateFile(item);
    _queue->change(item, TransferQueue::Change::Remove, true);
    _queue->requestPass();
    return false;
}

bool UploadRunner::waitsForRetryPause(const NetReqFile& item)
{
    const auto it = _retryPauses.constFind(item.fileLinkId());
    if (it == _retryPauses.constEnd() || it->notBefore <= now())
        return false;
    // A pass comes when the pause is over.
    armRetryTimers();
    return true;
}

void UploadRunner::setNextTry(NetReqFile& item, RetryPause& pause, qint64 at)
{
    pause.notBefore = at;
    const qint64 wait = at - now();
    // The row says the time of day of the next try; a try that comes at
    // once needs no time.
    if (wait >= 1000)
        item.setUserData(NetReqFile::nextTryKey,
                         QTime::currentTime().addMSecs(int(wait)).toString(QStringLiteral("HH:mm:ss")));
    else
        item.removeUserData(NetReqFile::nextTryKey);
    _list->updateFile(item);
}

void UploadRunner::armRetryTimers()
{
    const qint64 t = now();
    qint64 soonest = -1;
    bool longWait = false;
    const int probe = probePeriodMs();
    for (auto it = _retryPauses.cbegin(); it != _retryPauses.cend(); ++it) {
        const qint64 left = it->notBefore - t;
        if (it->failedAt < 0 || left <= 0)
            continue;
        if (soonest < 0 || left < soonest)
            soonest = left;
        longWait = longWait || (probe > 0 && left > probe);
    }
    if (soonest >= 0) {
        const int ms = int(qMin<qint64>(soonest + 1, 3600 * 1000));
        _queue->requestRetryPass(ms);
    }
    if (longWait && !_probeTimer->isActive())
        _probeTimer->start(probe);
    else if (!longWait)
        _probeTimer->stop();
}

void UploadRunner::serviceAnswered()
{
    const qint64 t = now();
    bool woken = false;
    for (auto it = _retryPauses.begin(); it != _retryPauses.end(); ++it) {
        if (it->failedAt < 0 || it->notBefore <= t)
            continue;
        // The service is there again: the next try comes now, but never
        // sooner than a second after the error, so that a service that
        // answers everything else cannot drive an upload that fails at
        // once into a loop.
        const qint64 at = qMax(t, it->failedAt + 1000);
        if (at >= it->notBefore)
            continue;
        NetReqFile item = fileWithId(it.key());
        if (item.isNull())
            continue;
        setNextTry(item, *it, at);
        woken = true;
    }
    if (!woken)
        return;
    bDebug(6) << "uploads: the service answered; waiting uploads try again";
    armRetryTimers();
    passSoon();
}

void UploadRunner::probeService()
{
    const qint64 t = now();
    const int probe = probePeriodMs();
    QSet<QString> asked;
    for (auto it = _retryPauses.cbegin(); it != _retryPauses.cend(); ++it) {
        if (it->failedAt < 0 || probe <= 0 || it->notBefore - t <= probe)
            continue;
        const NetReqFile item = fileWithId(it.key());
        if (item.isNull() || item.state() != NetReqFile::Suspended || !_proto)
            continue;
        // Where its next try goes first: its storage server, or the
        // service that gives it an address.
        const QUrl address(item.directUrl());
        const QString target = address.isValid() ? address.authority() : QString();
        if (asked.contains(target))
            continue;
        asked.insert(target);
        _proto->probeService(address);
    }
    armRetryTimers();
}

void UploadRunner::resetRetryPause(qint64 uploadId)
{
    _delayed.remove(uploadId);
    _retryPauses.remove(uploadId);
    NetReqFile item = fileWithId(uploadId);
    if (!item.isNull() && item.hasUserData(NetReqFile::nextTryKey)) {
        item.removeUserData(NetReqFile::nextTryKey);
        _list->updateFile(item);
    }
    armRetryTimers();
}

bool UploadRunner::modifiedFileQuestion(const NetReqFile& item)
{
    // The item waits for the answer without a slot; the pass goes on.
    if (_modifiedFiles.contains(item))
        return true;
    _modifiedFiles.append(item);
    _host->askUploadModifiedFiles(_modifiedFiles);
    return true;
}

void UploadRunner::renewChangedFile(NetReqFile& item)
{
    item.setUserData("modificationDate", modificationTime(item.localPath()));
    // A post that went on where an earlier one of the old bytes stopped
    // would store the old head before the new tail: the upload starts over.
    item.setDirectUrl(QString());
    resetRetryPause(item.fileLinkId());
    const qint64 size = QFileInfo(item.localPath()).size();
    if (size == item.size() && item.bytesTransmited() == 0)
        return;
    const bool counted = _queue->session().sessionFiles.contains(item);
    if (counted) {
        item.setUserData("updateFileSize", item.size());
        item.setUserData("updateBytesTransmitted", item.bytesTransmited());
    }
    item.setSize(size);
    item.setBytesTransmited(0);
    if (counted)
        _queue->change(item, TransferQueue::Change::Update, true);
}

void UploadRunner::answerModifiedFiles(bool upload)
{
    if (_modifiedFiles.isEmpty())
        return;
    const QList<NetReqFile> asked = _modifiedFiles;
    _modifiedFiles.clear();
    for (const NetReqFile& f : asked) {
        // Only what is still in the queue: a file the user removed while
        // the question was open is not brought back or sent.
        NetReqFile item = fileWithId(f.fileLinkId());
        if (item.isNull() || !item.isSameRecord(f))
            continue;
        if (!upload) {
            _queue->change(item, TransferQueue::Change::Remove, true);
            _list->remove(item);
            continue;
        }
        renewChangedFile(item);
        _list->updateFile(item);
        // One the user paused meanwhile waits for the user.
        if (item.state() == NetReqFile::Queued || item.state() == NetReqFile::Suspended)
            startTransmission(item, true);
    }
    _list->writeList();
    _queue->requestPass();
}

void UploadRunner::withdrawModifiedFilesQuestion()
{
    if (_modifiedFiles.isEmpty())
        return;
    _modifiedFiles.clear();
    _host->dropModifiedFilesQuestion();
}

// --- answers of the protocol object

void UploadRunner::uploadResuming(fileid_t uploadId, NetFile* netFile, qint64 offset, const QUrl& uploadUrl)
{
    NetReqFile item = fileWithId(uploadId);
    if (item.isNull())
        return;
    item.setNetFile(netFile);
    _list->updateFileState(item, NetReqFile::Transmiting);
    // The post connects: the row says "Uploading" once its bytes move.
    _queue->setConnecting(item, TransferQueue::connectingToService);
    const QString address = QString::fromLatin1(uploadUrl.toEncoded());
    const bool newAddress = item.directUrl() != address;
    // An address asked ahead may be in the queue file already, written
    // while the slots were busy.
    const bool onDisk = uploadId == _startingId &&
                        item.userData(NetReqFile::addressAheadKey).toString() == address &&
                        _list->isWrittenThrough(_startingWritten);
    item.removeUserData(NetReqFile::addressAheadKey);
    item.setDirectUrl(address);
    _list->updateFile(item);
    // A new resume address goes to disk before the post sends its first
    // byte: a client ended before the delayed writer ran would otherwise
    // start over with a new token, and what the service kept would be lost.
    if (newAddress && !onDisk)
        _list->writeList(true);
    else
        _list->writeList();
    followProgress(netFile, true);
    // The post goes on from what the service kept: those bytes moved
    // before (in an earlier post, maybe an earlier run) and are no speed of
    // this one, whatever the row counted of them.
    if (netFile && netFile->totalSize() > 0) {
        item.setVisibleSize(item.size());
        _queue->showTransmittedBytes(item, itemBytes(item, offset, netFile->totalSize()), false);
    }
    _queue->recountLimit();
    // Only a post that starts further on than the last one counts as
    // progress: a server that takes every post and drops it before anything
    // is kept must not be retried at once forever.
    const auto it = _retryPauses.constFind(uploadId);
    if (it != _retryPauses.constEnd() && offset > it->lastOffset)
        resetRetryPause(uploadId);
    RetryPause& pause = _retryPauses[uploadId];
    pause.lastOffset = qMax(pause.lastOffset, offset);
}

void UploadRunner::fileUploaded(fileid_t uploadId, int folderId, fileid_t fileId, const QString& fileName)
{
    NetReqFile item = fileWithId(uploadId);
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
            _queue->change(item, TransferQueue::Change::Update, true);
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
        _list->updateFileId(item, fileId);
        _list->updateFile(item);
        _list->writeList();
    }
    _queue->recountLimit();
    // A slot is free: the next file starts at once. The scheduler's delay
    // coalesces bursts of requests, but between files of a queue it was
    // most of each small file's time.
    passSoon();
}

void UploadRunner::passSoon()
{
    if (_passQueued)
        return;
    _passQueued = true;
    QTimer::singleShot(0, this, [this] {
        _passQueued = false;
        slotAvailable();
    });
}

void UploadRunner::uploadError(fileid_t uploadId, NetFile* netFile, QIODevice*,
                               NetProtoKiv::ErrorCode errorCode, const QString& errorMessage)
{
    NetReqFile item = fileWithId(uploadId);
    if (item.isNull()) {
        _queue->recountLimit();
        return;
    }
    if (item.state() == NetReqFile::Paused || (item.state() == NetReqFile::Error && !item.netFile())) {
        _queue->recountLimit();
        return;
    }
    const int retryCount = Settings::networkSendRetryCount.get();
    if (errorCode == NetProtoKiv::NetworkError)
        _delayed[uploadId] += 1;
    // The message is the service's text; the upload address is not in it.
    bDebug(3) << "uploadError" << int(errorCode) << uploadId << _delayed.value(uploadId) << retryCount
              << errorMessage;

    if (errorCode == NetProtoKiv::NetworkError) {
        // A post that moved nothing until its inactivity time-out: the
        // connection stalled (packets lost on the way, a server that stopped
        // reading). The row says so until bytes move again.
        const bool stalled = netFile && netFile->isTimeouted() && netFile == item.netFile();
        _list->updateFileState(item, NetReqFile::Suspended);
        followProgress(item.netFile(), false);
        item.setNetFile(nullptr);
        stopTransmission(item, NetReqFile::Paused, true);
        if (stalled)
            item.setUserData(stalledKey, true);
        stopTransmission(item, NetReqFile::Suspended, true);
        const int n = _delayed.value(uploadId);
        if (n >= Settings::networkSendRetryMax.get()) {
            _host->resendUploads(NetReqFileList({item}));
            return;
        }
        RetryPause& pause = _retryPauses[uploadId];
        pause.failedAt = now();
        // A stalled connection is not tried again at once, where its next
        // post would hang as long again while the row said it uploads: it
        // waits as for an outage, and goes when the service answers (the
        // probes ask it), at the latest after the retry delay.
        qint64 wait = retryPauseMs(n);
        if (item.hasUserData(stalledKey))
            wait = qMax<qint64>(wait, retryDelayMs());
        setNextTry(item, pause, pause.failedAt + wait);
        bDebug(6) << "uploadError" << uploadId << "next try in" << pause.notBefore - pause.failedAt << "ms";
        armRetryTimers();
        _queue->refreshSpeed();
    } else {
        stopTransmission(item, NetReqFile::Error, true);
        if (errorMessage.isEmpty())
            item.setUserData("errorCode", int(errorCode));
        else
            item.setUserData("errorCode", QStringLiteral("%1: %2").arg(int(errorCode)).arg(errorMessage));
        _list->updateFile(item);
        _list->writeList();
    }
    _queue->recountLimit();
}

// --- stop

bool UploadRunner::stopTransmission(const NetReqFile& constItem, NetReqFile::State state, bool writeNow)
{
    NetReqFile item = constItem;
    if (item.isNull())
        return false;
    dropAddressAhead(item.fileLinkId());
    // Only a suspended upload waits for its next try; one the user paused
    // goes when the user says.
    if (state != NetReqFile::Suspended) {
        const auto pause = _retryPauses.find(item.fileLinkId());
        if (pause != _retryPauses.end())
            pause->notBefore = 0;
        item.removeUserData(NetReqFile::nextTryKey);
        item.removeUserData(stalledKey);
    }
    _list->updateFileState(item, state);
    followProgress(item.netFile(), false);
    item.setNetFile(nullptr);
    if (_list->indexOf(item.fileLinkId()) < 0) {
        bDebug(1) << "stopTransmission"
                  << "file not in queue!!!" << item.fileLinkId();
    } else if (writeNow) {
        _list->updateFile(item);
        _list->writeList();
    }
    if (state == NetReqFile::Transmited) {
        limitUploadedList();
        _host->uploadFinished(item);
    }
    _queue->stop(item, state);
    _queue->refreshSpeed();
    if (_proto)
        _proto->abortFile(item.fileLinkId());
    return true;
}

void UploadRunner::updateTransmissionFile(const NetReqFile& item, const QString& action, bool refresh)
{
    _queue->change(item, action, refresh);
}

void UploadRunner::forgetTransfer(const NetReqFile& item)
{
    if (item.isNull())
        return;
    resetRetryPause(item.fileLinkId());
    dropAddressAhead(item.fileLinkId());
    _aheadFailed.remove(item.fileLinkId());
}

void UploadRunner::limitUploadedList()
{
    const int limit = Settings::uploaderUploadedListLimit.get(3, 1000);
    const int excess = _list->transmitedCount() - limit;
    if (excess <= 0)
        return;
    NetReqFileList finished;
    for (int row = 0; row < excess; ++row)
        finished << _list->file(row);
    _list->remove(finished);
}
