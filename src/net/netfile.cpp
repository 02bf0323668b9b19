#include "netfile.h"

#include "directnetworkreply.h"
#include "httpfields.h"
#include "netrequest.h"
#include "rate.h"
#include "redact.h"
#include "settings.h"

#include <QDebug>
#include <QTimer>

#include <cerrno>

namespace {

int g_maxResumes = 3;
int g_resumeDelayMs = 1000;

// An XML answer of a storage server is small; more is no answer of ours.
constexpr qint64 MaxXmlPeek = 4 * 1024 * 1024;

} // namespace

// --- construction ---------------------------------------------------------------

NetFile::NetFile(QObject* parent) : IOProxyDeviceInterface(parent)
{
    _connections << this;
}

NetFile::NetFile(QNetworkReply* reply, QObject* parent) : IOProxyDeviceInterface(parent)
{
    _connections << this;
    initConnection(reply, nullptr);
}

NetFile::NetFile(DirectNetworkReply* reply, QObject* parent) : IOProxyDeviceInterface(parent)
{
    _connections << this;
    initConnection(nullptr, reply);
}

NetFile::NetFile(NetFile* owner) : IOProxyDeviceInterface(owner)
{
    _autoDelete = false;
    _followRedirects = owner->_followRedirects;
    _request = owner->_request;
    _manager = owner->_manager;
    _operation = owner->_operation;
    _isDirect = owner->_isDirect;
}

NetFile::~NetFile()
{
    QObject* r = currentReply();
    if (_localDevice && _localDevice->parent() == this && r) {
        // The reply may still be reading the body: it goes when the reply goes.
        _localDevice->setParent(nullptr);
        connect(r, &QObject::destroyed, _localDevice.data(), &QObject::deleteLater);
    }
    if (r) {
        disconnect(r, nullptr, this, nullptr);
        r->deleteLater();
    }
}

// --- reply access ---------------------------------------------------------------

QObject* NetFile::currentReply() const
{
    if (_reply)
        return _reply;
    return _direct;
}

QUrl NetFile::url() const
{
    if (_reply)
        return _reply->url();
    if (_direct)
        return _direct->url();
    return _request.url();
}

QNetworkRequest NetFile::request() const
{
    if (_reply)
        return _reply->request();
    if (_direct)
        return _direct->request();
    return _request;
}

QVariant NetFile::header(QNetworkRequest::KnownHeaders h) const
{
    if (_reply)
        return _reply->header(h);
    if (_direct)
        return _direct->header(h);
    return _lastKnownHeaders.value(int(h));
}

QByteArray NetFile::rawHeader(const QByteArray& name) const
{
    if (_reply)
        return _reply->rawHeader(name);
    if (_direct)
        return _direct->rawHeader(name);
    for (const auto& h : _lastHeaders) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

QList<QByteArray> NetFile::rawHeaderList() const
{
    if (_reply)
        return _reply->rawHeaderList();
    if (_direct)
        return _direct->rawHeaderList();
    QList<QByteArray> names;
    for (const auto& h : _lastHeaders)
        names.append(h.first);
    return names;
}

bool NetFile::hasRawHeader(const QByteArray& name) const
{
    if (_reply)
        return _reply->hasRawHeader(name);
    if (_direct)
        return _direct->hasRawHeader(name);
    for (const auto& h : _lastHeaders) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QVariant NetFile::attribute(QNetworkRequest::Attribute code) const
{
    if (_reply)
        return _reply->attribute(code);
    if (_direct)
        return _direct->attribute(code);
    if (code == QNetworkRequest::HttpStatusCodeAttribute && _lastStatus != 0)
        return _lastStatus;
    if (code == QNetworkRequest::HttpReasonPhraseAttribute && _lastStatus != 0)
        return _lastReason;
    return QVariant();
}

int NetFile::httpStatus() const
{
    return attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

bool NetFile::isRunning() const
{
    if (_reply)
        return _reply->isRunning();
    if (_direct)
        return _direct->isRunning();
    return false;
}

QNetworkReply::NetworkError NetFile::error() const
{
    const QNetworkReply::NetworkError own = connectionError();
    if (own != QNetworkReply::NoError)
        return own;
    return QNetworkReply::NetworkError(_transferError);
}

QString NetFile::errorString() const
{
    if (connectionError() == QNetworkReply::NoError && _transferError != 0)
        return _transferErrorText;
    if (_error != 0)
        return _errorText;
    if (_reply)
        return _reply->errorString();
    if (_direct)
        return _direct->errorString();
    return QIODevice::errorString();
}

QNetworkReply::NetworkError NetFile::connectionError() const
{
    if (_error != 0)
        return QNetworkReply::NetworkError(_error);
    if (_reply)
        return _reply->error();
    if (_direct)
        return _direct->error();
    return QNetworkReply::NoError;
}

bool NetFile::isPart() const
{
    return owner() != this;
}

NetFile* NetFile::owner() const
{
    auto* p = qobject_cast<NetFile*>(parent());
    if (p && p->_connections.contains(const_cast<NetFile*>(this)))
        return p;
    // A part that left its owner's list still belongs to it.
    if (p && _connections.isEmpty())
        return p;
    return const_cast<NetFile*>(this);
}

bool NetFile::isAborted() const
{
    return property("aborted").toBool() && !property("timeouted").toBool();
}

bool NetFile::isTimeouted() const
{
    return property("timeouted").toBool();
}

int NetFile::maxResumes()
{
    return g_maxResumes;
}

void NetFile::setMaxResumes(int count)
{
    g_maxResumes = qMax(0, count);
}

int NetFile::resumeDelay()
{
    return g_resumeDelayMs;
}

void NetFile::setResumeDelay(int ms)
{
    g_resumeDelayMs = qMax(0, ms);
}

// --- connections ----------------------------------------------------------------

int NetFile::progressDelay()
{
    // Without a delay progress is reported at each read: a zero-interval
    // progress timer would only re-arm itself on every turn of the loop.
    return qMax(0, Settings::deviceDeviceProgressDelay.get());
}

void NetFile::initConnection(QNetworkReply* reply, DirectNetworkReply* direct)
{
    _bytesTransfered = 0;
    _rangeStart = _rangeEnd = _rangePosition = 0;
    if (!openConnectionFrom(reply, direct))
        return;
}

bool NetFile::openConnectionFrom(QNetworkReply* reply, DirectNetworkReply* direct)
{
    _reply = reply;
    _direct = direct;
    _working = false;
    _finished = false;
    _rejected = false;
    QIODevice* dev = reply ? static_cast<QIODevice*>(reply) : static_cast<QIODevice*>(direct);
    if (!dev)
        return false;
    if (reply) {
        _request = reply->request();
        _manager = reply->manager();
        _operation = reply->operation();
        _isDirect = false;
    } else {
        _request = direct->request();
        _operation = direct->operation();
        _isDirect = true;
    }
    // A ranged answer is checked before any of its bytes reach the reader.
    _bodyAllowed = !requestsRange();
    _attemptBytes = deliveredBytes();
    _streamStart = 0;
    _pulled = 0;
    _stored = 0;
    _answerChecked = false;
    _answered = false;
    _answerEnd = -1;
    _stopping = false;
    _stoppedAtEnd = false;

    if (sourceCount() == 0) {
        addSource(dev, 0, -1);
    } else {
        setSource(0, dev, 0, -1);
        // The stream goes on from the new reply.
        IOProxyDeviceInterface::open(dev->openMode() & ~QIODevice::Unbuffered);
    }

    connect(dev, &QObject::destroyed, this, &NetFile::replyDestroyed);
    if (reply) {
        connect(reply, &QNetworkReply::finished, this, &NetFile::connectionFinished);
        connect(reply, &QNetworkReply::downloadProgress, this, &NetFile::downloadProgress);
        connect(reply, &QNetworkReply::downloadProgress, this, &NetFile::downloadProgressUpdate);
        connect(reply, &QNetworkReply::errorOccurred, this,
                QOverload<QNetworkReply::NetworkError>::of(&NetFile::error));
        connect(reply, &QNetworkReply::sslErrors, this, &NetFile::sslErrors);
        connect(reply, &QNetworkReply::uploadProgress, this, &NetFile::uploadProgress);
        connect(reply, &QNetworkReply::uploadProgress, this, &NetFile::uploadProgressUpdate);
        connect(reply, &QNetworkReply::metaDataChanged, this, &NetFile::updateMetaData);
    } else {
        connect(direct, &DirectNetworkReply::finished, this, &NetFile::connectionFinished);
        connect(direct, &DirectNetworkReply::downloadProgress, this, &NetFile::downloadProgress);
        connect(direct, &DirectNetworkReply::downloadProgress, this, &NetFile::downloadProgressUpdate);
        connect(direct, QOverload<QNetworkReply::NetworkError>::of(&DirectNetworkReply::error), this,
                QOverload<QNetworkReply::NetworkError>::of(&NetFile::error));
        connect(direct, &DirectNetworkReply::uploadProgress, this, &NetFile::uploadProgress);
        connect(direct, &DirectNetworkReply::uploadProgress, this, &NetFile::uploadProgressUpdate);
        connect(direct, &DirectNetworkReply::metaDataChanged, this, &NetFile::updateMetaData);
    }
    const int delay = progressDelay();
    if (delay > 0)
        setSlowProgress(true, delay);
    applyReadBuffer();
    connect(this, &IOProxyDeviceInterface::readProgress, this, &NetFile::readProgressUpdate,
            Qt::UniqueConnection);
    if (NetDiag::debugAbove(11))
        qDebug() << "initConnection" << Redact::address(url().toString());
    return true;
}

void NetFile::dropConnection()
{
    QObject* r = currentReply();
    if (!r)
        return;
    // Cut every link first: Qt finishes an aborted reply synchronously, and
    // that finish belongs to no one now.
    disconnect(r, nullptr, this, nullptr);
    detach(
        static_cast<QIODevice*>(_reply ? static_cast<QIODevice*>(_reply) : static_cast<QIODevice*>(_direct)));
    // A reply that already failed (an HTTP error status) is only let go:
    // Qt warns when an error is raised twice.
    if (_reply && _reply->error() == QNetworkReply::NoError && httpStatus() < 400)
        _reply->abort();
    else if (_direct)
        _direct->abort();
    // The receiver has stopped: what it wrote is counted, nothing more comes.
    countStored();
    r->deleteLater();
    _reply = nullptr;
    _direct = nullptr;
}

bool NetFile::requestsRange() const
{
    return !_request.rawHeader("Range").isEmpty();
}

bool NetFile::createConnection(const QUrl& url, qint64 offset, qint64 length)
{
    return newConnection(url, offset, length, false);
}

bool NetFile::newConnection(const QUrl& target, qint64 offset, qint64 length, bool redirect)
{
    NetFile* own = owner();
    QNetworkRequest req = _request;
    if (!redirect) {
        if (offset > 0 && length > 0)
            req.setRawHeader("Range",
                             QStringLiteral("bytes=%1-%2").arg(offset).arg(offset + length - 1).toLatin1());
        else if (offset > 0)
            req.setRawHeader("Range", QStringLiteral("bytes=%1-").arg(offset).toLatin1());
        else if (offset < 0)
            req.setRawHeader("Range", QStringLiteral("bytes=%1").arg(offset).toLatin1());
        else
            req.setRawHeader("Range", QByteArray());
    }
    // A condition on a range means nothing without one, and HTTP forbids
    // it there.
    if (req.rawHeader("Range").isEmpty())
        req.setRawHeader("If-Range", QByteArray());
    const QUrl from = req.url();
    // The Host override names the server that was meant; another server must
    // be asked for its own name.
    if (from.host().compare(target.host(), Qt::CaseInsensitive) != 0 || from.port(-1) != target.port(-1))
        req.setRawHeader("Host", QByteArray());
    req.setUrl(target);
    NetRequest::prepare(req);

    if (own->_operation != QNetworkAccessManager::GetOperation)
        return false;
    QNetworkReply* reply = nullptr;
    DirectNetworkReply* direct = nullptr;
    if (own->_isDirect) {
        dropConnection();
        direct = new DirectNetworkReply(req, QNetworkAccessManager::GetOperation);
    } else {
        QNetworkAccessManager* manager = own->_manager ? own->_manager.data() : _manager.data();
        if (!manager)
            return false;
        dropConnection();
        reply = manager->get(req);
    }
    const qint64 start = _rangeStart, end = _rangeEnd, pos = _rangePosition;
    _bytesTransfered = 0;
    openConnectionFrom(reply, direct);
    if (redirect) {
        // Only the place changed: the reader keeps its range.
        _rangeStart = start;
        _rangeEnd = end;
        _rangePosition = pos;
        return true;
    }
    _rangeStart = _rangeEnd = _rangePosition = 0;
    if (offset > 0) {
        _rangeStart = _rangePosition = offset;
        if (length > 0)
            _rangeEnd = offset + length - 1;
    }
    return true;
}

void NetFile::setFollowUpHeader(const QByteArray& name, const QByteArray& value)
{
    _request.setRawHeader(name, value);
}

bool NetFile::createPart(qint64 offset, qint64 length)
{
    // Qt opens at most six connections per host and manager; a seventh would
    // wait unseen while its inactivity timer runs.
    if (!_isDirect && _connections.size() >= 6)
        return false;
    auto* part = new NetFile(this);
    part->_partStart = offset;
    if (!part->createConnection(url(), offset, length)) {
        delete part;
        return false;
    }
    _connections.append(part);
    if (_timeoutMs > 0)
        part->applyTimeout(_timeoutMs);
    shareLimit();
    return true;
}

void NetFile::addPart(NetFile* part)
{
    if (!part || _connections.contains(part))
        return;
    _connections.append(part);
    shareLimit();
}

bool NetFile::removePart(NetFile* part)
{
    if (!part || part == this)
        return false;
    if (part->_resumeTimer) {
        part->_resumeTimer->stop();
        part->_resumePending = false;
    }
    if (part->currentReply() && !part->_finished) {
        part->dropConnection();
        part->_working = false;
        part->_finished = true;
        part->stopTimer();
    }
    const bool was = _connections.removeAll(part) > 0;
    if (was) {
        shareLimit();
        // The owner may have been waiting only for this part.
        QTimer::singleShot(0, this, [this] { replyFinishedAll(); });
    }
    return was;
}

int NetFile::workingCount() const
{
    int n = 0;
    for (NetFile* c : _connections) {
        if (c->_working)
            ++n;
    }
    return n;
}

// --- time-out -------------------------------------------------------------------

void NetFile::setTimeout(int ms)
{
    if (_connections.isEmpty()) {
        applyTimeout(ms);
        return;
    }
    const QList<NetFile*> list = _connections;
    for (NetFile* c : list)
        c->applyTimeout(ms);
}

void NetFile::applyTimeout(int ms)
{
    _timeoutMs = ms;
    if (ms != 0) {
        if (!_timer) {
            _timer = new QTimer(this);
            connect(_timer, &QTimer::timeout, this, &NetFile::timeouted);
        }
        _timer->setInterval(ms);
        _timer->start();
    } else {
        stopTimer();
    }
}

void NetFile::stopTimer()
{
    // Stopped, not deleted: the next time-out set starts it again, and a
    // deleteLater per transfer would cost the event loop a posted event.
    if (_timer)
        _timer->stop();
}

void NetFile::restartTimer()
{
    if (_timer && _timer->isActive())
        _timer->start();
}

void NetFile::timeouted()
{
    setProperty("timeouted", true);
    if (isPart()) {
        // A stalled part costs only itself; resumption may pick it up.
        _error = QNetworkReply::TimeoutError;
        _errorText = tr("Connection timed out");
        emit error(QNetworkReply::TimeoutError);
        abort(true, false);
        return;
    }
    _error = QNetworkReply::TimeoutError;
    _errorText = tr("Connection timed out");
    QPointer<NetFile> self(this);
    emit error(QNetworkReply::TimeoutError);
    if (!self)
        return;
    const QList<NetFile*> list = _connections;
    for (NetFile* c : list) {
        if (!self)
            return;
        c->abort(true, false);
    }
}

// --- transfer control -----------------------------------------------------------

void NetFile::abort()
{
    const QList<NetFile*> list = _connections.isEmpty() ? QList<NetFile*>{this} : _connections;
    QPointer<NetFile> self(this);
    for (NetFile* c : list) {
        if (!self)
            return;
        c->abort(false, false);
    }
}

void NetFile::timeoutAbort()
{
    const QList<NetFile*> list = _connections.isEmpty() ? QList<NetFile*>{this} : _connections;
    for (NetFile* c : list)
        c->abort(true, false);
}

void NetFile::abort(bool timeout, bool silent)
{
    if (_resumePending) {
        if (!silent) {
            setProperty("aborted", true);
            if (timeout)
                setProperty("timeouted", true);
        }
        _resumeTimer->stop();
        _resumePending = false;
        finishEnd();
        return;
    }
    if (_finished || property("aborted").toBool()) {
        if (BDebug::_bDebugLevel >= 9)
            qDebug() << "abort"
                     << "abort aborted, fin:" << _finished << "abort" << property("aborted").toBool()
                     << "timeout" << property("timeouted").toBool();
        return;
    }
    if (!silent) {
        setProperty("aborted", true);
        if (timeout)
            setProperty("timeouted", true);
    }
    stopTimer();
    if (_reply)
        _reply->abort();
    else if (_direct)
        _direct->abort();
    else if (NetDiag::debugAbove(3))
        qDebug() << "abort deleted NetFile";
}

void NetFile::emitError(QNetworkReply::NetworkError code)
{
    emit error(code);
}

void NetFile::emitError()
{
    emit error(QNetworkReply::ProtocolFailure);
}

void NetFile::emitPartConnectionClose(NetFile* part)
{
    emit partConnectionClose(part);
}

// --- limits ---------------------------------------------------------------------

qint64 NetFile::readBufferFor(qint64 limit)
{
    const qint64 limitKB = limit > 0 ? limit / 1024 : 999999999;
    const qint64 bufferKB = qMin<qint64>(limitKB, 256);
    return bufferKB <= 2 ? 2048 : bufferKB * 1024;
}

void NetFile::applyReadBuffer()
{
    if (_direct && _direct->receiver())
        _direct->receiver()->setRateLimit(readLimit());
    const qint64 size = readBufferFor(readLimit());
    if (_reply)
        _reply->setReadBufferSize(size);
    else if (_direct)
        _direct->setReadBufferSize(size);
    if (NetDiag::debugAbove(8))
        qDebug() << "readLimitChanged"
                 << "readlimit (kb)" << (readLimit() > 0 ? readLimit() / 1024 : 999999999) << "set"
                 << qMax<qint64>(2, size / 1024) << "KB";
}

void NetFile::readLimitChanged()
{
    if (!_sharing && !_connections.isEmpty() && _connections.first() == this) {
        // A limit set on the owner is the limit of the whole transfer.
        _sharedLimit = readLimit();
        shareLimit();
        return;
    }
    applyReadBuffer();
}

void NetFile::setDownloadLimit(qint64 limit)
{
    _sharedLimit = qMax<qint64>(0, limit);
    shareLimit();
}

void NetFile::shareLimit()
{
    if (_connections.isEmpty())
        return;
    int active = 0;
    for (NetFile* c : qAsConst(_connections)) {
        if ((c->currentReply() && !c->_finished) || c->_resumePending)
            ++active;
    }
    const qint64 share = _sharedLimit > 0 ? qMax<qint64>(1, _sharedLimit / qMax(1, active)) : 0;
    for (NetFile* c : qAsConst(_connections)) {
        const bool running = (c->currentReply() && !c->_finished) || c->_resumePending;
        c->_sharing = true;
        c->IOProxyDeviceInterface::setReadLimit(running ? share : 0);
        c->_sharing = false;
        c->applyReadBuffer();
    }
}

void NetFile::setUploadLimit(qint64 limit, bool force)
{
    if (!force && _uploadBytes < 0)
        return;
    if (auto* proxy = qobject_cast<IOProxyDeviceInterface*>(_localDevice.data()))
        proxy->setReadLimit(limit);
}

void NetFile::setLocalDevice(QIODevice* device)
{
    if (device == _localDevice)
        return;
    if (auto* old = qobject_cast<IOProxyDeviceInterface*>(_localDevice.data()))
        disconnect(old, &IOProxyDeviceInterface::readProgress, this, &NetFile::writeProgressUpdate);
    _localDevice = device;
    if (auto* proxy = qobject_cast<IOProxyDeviceInterface*>(device)) {
        connect(proxy, &IOProxyDeviceInterface::readProgress, this, &NetFile::writeProgressUpdate);
        const int delay = progressDelay();
        if (currentReply() && delay > 0)
            proxy->setSlowProgress(true, delay);
    }
}

qint64 NetFile::rate(bool second) const
{
    if (_uploadBytes >= 0) {
        if (auto* proxy = qobject_cast<IOProxyDeviceInterface*>(_localDevice.data()))
            return proxy->rate(Reading, second);
        return IOProxyDeviceInterface::rate(Writing, second);
    }
    const auto one = [second](const NetFile* c) {
        qint64 r = c->IOProxyDeviceInterface::rate(Reading, second);
        if (c->_storeRate)
            r += c->_storeRate->rate(second ? 1 : 0);
        return r;
    };
    if (_connections.isEmpty())
        return one(this);
    qint64 sum = 0;
    for (NetFile* c : _connections)
        sum += one(c);
    return sum;
}

// --- reading --------------------------------------------------------------------

qint64 NetFile::readData(char* data, qint64 maxSize)
{
    if (!_bodyAllowed)
        return _rejected ? -1 : 0;
    // An aborted reply is closed: its stream is over.
    QIODevice* source = device(0);
    if (source && !source->isOpen())
        return -1;
    // The reply was let go and is gone: nothing more comes.
    if (!source && sourceCount() > 0 && IOProxyDeviceInterface::data(0).isEmpty())
        return -1;
    // The direct client may announce new bytes or its end from inside a
    // read; a reader that comes back then finds nothing new (the proxy's lock
    // is taken) and is called again when the read is over.
    if (_inRead)
        return 0;
    // Bytes beyond the range end belong to other connections.
    const qint64 room = rangeRoom();
    if (room == 0) {
        stopAtRangeEnd();
        return 0;
    }
    if (room > 0)
        maxSize = qMin(maxSize, room);
    _inRead = true;
    const qint64 n = IOProxyDeviceInterface::readData(data, maxSize);
    _inRead = false;
    if (n > 0)
        _pulled += n;
    if (room > 0 && n >= room)
        stopAtRangeEnd();
    return n;
}

qint64 NetFile::bytesAvailable() const
{
    if (!_bodyAllowed)
        return 0;
    const qint64 n = IOProxyDeviceInterface::bytesAvailable();
    const qint64 room = rangeRoom();
    return room >= 0 ? qMin(n, room) : n;
}

// --- receiving into a file ----------------------------------------------------------

bool NetFile::receiveInto(int fileFd)
{
    if (!_direct || _direct->receiver() || _finished || _stopping || _rejected || !_bodyAllowed ||
        !_answerChecked || _operation != QNetworkAccessManager::GetOperation || _uploadBytes >= 0)
        return false;
    // Bytes already in this device would land after the receiver's, and the
    // reader's place must be the stream's.
    if (QIODevice::bytesAvailable() > 0 || _rangePosition != streamPosition())
        return false;
    const qint64 room = rangeRoom();
    if (room == 0 || !_direct->receiveInto(fileFd, _rangePosition, room))
        return false;
    if (!_storeRate) {
        _storeRate.reset(new Rate);
        _storeRate->addCounter(RateTauCounterType, 0.99, QVariant());
        _storeRate->addCounter(RateTauCounterType, 0.9, QVariant());
    }
    connect(_direct, &DirectNetworkReply::bodyStored, this, &NetFile::receiverStored);
    _direct->receiver()->setRateLimit(readLimit());
    if (NetDiag::debugAbove(11))
        qDebug() << "NetFile"
                 << "receiving at" << _rangePosition << "room" << room;
    return true;
}

bool NetFile::isReceiving() const
{
    return _direct && _direct->receiver() && _direct->isRunning();
}

qint64 NetFile::takeStored(int* error)
{
    countStored();
    const qint64 n = _storedPending;
    _storedPending = 0;
    if (error)
        *error = _storeError;
    return n;
}

void NetFile::setRangeEnd(qint64 end)
{
    _rangeEnd = end;
    // A receiver that runs keeps within the new end too.
    if (end > 0 && _direct && _direct->receiver())
        _direct->receiver()->limitTo(qMax<qint64>(0, end + 1 - _direct->receiver()->fileOffset()));
}

void NetFile::countStored()
{
    ConnectionReceiver* r = _direct ? _direct->receiver() : nullptr;
    if (!r)
        return;
    const qint64 delta = r->written() - _stored;
    if (delta > 0) {
        _stored += delta;
        _storedTotal += delta;
        _storedPending += delta;
        if (_storeRate)
            _storeRate->chunk(delta);
    }
    if (r->end() == ConnectionReceiver::FileFailed && _storeError == 0)
        _storeError = r->error() != 0 ? r->error() : EIO;
}

qint64 NetFile::deliveredBytes() const
{
    return bytesRead() + _storedTotal;
}

void NetFile::receiverStored()
{
    const qint64 before = _storedTotal;
    const int failedBefore = _storeError;
    countStored();
    QPointer<NetFile> self(this);
    // The reader may have counted these bytes already, draining every
    // connection when another one had news: they are news to the progress
    // all the same, or the last bytes before a stall would never be shown.
    if (_storedTotal > _storedReported) {
        _storedReported = _storedTotal;
        readProgressUpdate(deliveredBytes(), -1, 0);
    }
    if (self && (_storedTotal > before || _storeError != failedBefore))
        emit readyRead();
    if (self && !_finished && rangeRoom() == 0)
        stopAtRangeEnd();
}

// --- progress -------------------------------------------------------------------

void NetFile::readProgressUpdate(qint64 bytesReceived, qint64 bytesTotal, qint64 rate)
{
    restartTimer();
    NetFile* own = owner();
    if (own != this && own->_finished)
        own->restartTimer();
    if (_uploadBytes >= 0) {
        emit downloadTotalProgress(bytesReceived + _totalBytesPreviouslyTransfered, _totalSize);
        return;
    }
    if (own != this) {
        // A part's bytes are the transfer's progress too, also while the
        // first connection waits (it may stall, or have nothing left); its
        // time-out is its own affair.
        if (own->_finished)
            own->readProgressUpdate(bytesReceived, bytesTotal, rate);
        else
            own->reportTotalProgress();
        return;
    }
    reportTotalProgress();
}

void NetFile::reportTotalProgress()
{
    bool ranged = false;
    qint64 remaining = 0;
    for (NetFile* c : qAsConst(_connections)) {
        if (c->_rangeEnd > 0) {
            ranged = true;
            // Bytes a receiver stored count before the reader takes them.
            remaining += qMax<qint64>(0, c->_rangeEnd + 1 - c->_rangePosition - c->_storedPending);
        }
    }
    const qint64 done = ranged ? _totalSize - remaining : _totalBytesPreviouslyTransfered + deliveredBytes();
    _bytesTransfered = done - _totalBytesPreviouslyTransfered;
    if (NetDiag::debugAbove(24))
        qDebug() << "readProgressUpdate"
                 << "progress" << _bytesTransfered << "/" << _totalSize;
    emit downloadTotalProgress(done, _totalSize);
}

void NetFile::downloadProgressUpdate(qint64 bytesReceived, qint64 bytesTotal)
{
    Q_UNUSED(bytesTotal)
    if (_uploadBytes < 0) {
        _connectionBytes = bytesReceived;
        NetFile* own = owner();
        if (own->_connections.size() > 1) {
            qint64 sum = 0;
            for (NetFile* c : qAsConst(own->_connections))
                sum += c->_connectionBytes;
            own->_bytesTransfered = sum;
        } else if (own == this) {
            _bytesTransfered = bytesReceived;
        }
    }
    restartTimer();
    _downloadBytes = bytesReceived;
}

void NetFile::uploadProgressUpdate(qint64 bytesSent, qint64 bytesTotal)
{
    // Qt may report an empty upload for a GET; only a body makes an upload.
    if (_operation == QNetworkAccessManager::GetOperation ||
        _operation == QNetworkAccessManager::HeadOperation)
        return;
    if (bytesTotal != -1 && bytesSent > bytesTotal) {
        if (NetDiag::debugAbove(5))
            qDebug() << "NetFile::uploadProgressUpdate" << bytesSent << ">" << bytesTotal;
        timeouted();
        return;
    }
    _bytesTransfered = bytesSent;
    _uploadBytes = bytesSent;
    restartTimer();
}

void NetFile::writeProgressUpdate(qint64 bytesSent, qint64 bytesTotal, qint64 rate)
{
    Q_UNUSED(bytesTotal)
    Q_UNUSED(rate)
    restartTimer();
    _uploadRead = bytesSent;
    reportUploadTaken();
}

void NetFile::reportUploadTaken()
{
    // What was read from the body is what the kernel accepted; the bytes
    // still in the buffers on the way are not the server's yet. The
    // progress (and the speed shown from it) counts only what the server
    // has read, as far as its acknowledgements show (UploadTakenCount), so
    // that it follows the server's reading and does not reach the end while
    // the server still reads. What it took never shrinks: a count that
    // went back and forth would show more speed than moved.
    qint64 inFlight = 0;
    qint64 taken = _uploadRead;
    bool paced = true;
    // The peer took more: also without a new count, a report that marks the
    // pace is due.
    bool rose = false;
    if (_direct && !_finished) {
        rose = _takenCount.acknowledged(_direct->bodyBytesTaken(&inFlight), _direct->sendLength());
        taken = _takenCount.count();
        paced = _takenCount.paced();
    }
    taken = qMax(taken, _uploadTaken);
    if (inFlight > 0) {
        if (!_uploadTakenPoll) {
            // A rise is seen within a poll: what the server read in that
            // time is what the count misses at a rise (two per cent of the
            // speed's window at a poll of 100 ms).
            _uploadTakenPoll = new QTimer(this);
            _uploadTakenPoll->setInterval(100);
            connect(_uploadTakenPoll, &QTimer::timeout, this, &NetFile::reportUploadTaken);
        }
        if (!_uploadTakenPoll->isActive())
            _uploadTakenPoll->start();
    } else if (_uploadTakenPoll) {
        _uploadTakenPoll->stop();
    }
    // Bytes on their way that the server does not take: told on the poll
    // that runs while they are there, and over as soon as it takes some.
    // With nothing on the way there is nothing to take (a body read at its
    // limit, the whole body with the server).
    if (_direct && !_finished) {
        const bool waiting = inFlight > 0 && _takenCount.standsStill();
        if (waiting != _uploadWaiting) {
            _uploadWaiting = waiting;
            emit uploadWaitingChanged(waiting);
        }
    }
    // The peer taking bytes is progress for the time-out too.
    if (rose || (_uploadTaken >= 0 && taken > _uploadTaken))
        restartTimer();
    if (taken == _uploadTaken && !rose)
        return;
    _uploadTaken = taken;
    _uploadPaced = paced;
    emit uploadTotalProgress(taken + _totalBytesPreviouslyTransfered, _totalSize);
}

// --- answers --------------------------------------------------------------------

void NetFile::updateMetaData()
{
    if (!currentReply())
        return;
    _working = true;
    _answered = true;
    keepAnswer();
    const int status = httpStatus();

    if (_followRedirects && status >= 300 && status < 400 && hasRawHeader("Location")) {
        if (redirectTo(rawHeader("Location")))
            return;
    }

    // The reader judges every answer of every connection before the device
    // does, and may end the connection (or the transfer) there.
    QPointer<NetFile> self(this);
    emit answered();
    if (!self || _finished || !currentReply() || property("aborted").toBool())
        return;

    if (!checkAnswer())
        return;
    _answerChecked = true;

    if (_uploadBytes < 0 && !_metaDataReported) {
        bool ok = false;
        const qint64 length = header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && length != 0) {
            _totalSize = length + _totalBytesPreviouslyTransfered;
            emit downloadTotalProgress(_totalBytesPreviouslyTransfered, _totalSize);
        }
    }
    if (!_metaDataReported) {
        _metaDataReported = true;
        emit metaDataChanged();
    }
    // Bytes that came with the head may be read now.
    if (_bodyAllowed && IOProxyDeviceInterface::bytesAvailable() > 0)
        emit readyRead();
}

bool NetFile::redirectTo(const QByteArray& location)
{
    const QUrl from = url();
    QString refusal;
    const QUrl target = HttpFields::redirectTarget(from, location, &refusal);
    if (NetDiag::debugAbove(9))
        qDebug() << "updateMetaData"
                 << " auto redirect (" << httpStatus() << ") " << Redact::address(from.toString()) << " -> "
                 << Redact::address(target.toString()) << " (" << _rangeStart << "/" << _rangePosition
                 << " - " << _rangeEnd << ")";
    if (++_redirects > maxRedirects()) {
        failConnection(QNetworkReply::TooManyRedirectsError, tr("Too many redirects"));
        return true;
    }
    if (target.isEmpty()) {
        failConnection(QNetworkReply::ProtocolUnknownError, refusal);
        return true;
    }
    return newConnection(target, _rangeStart, _rangeEnd > 0 ? _rangeEnd - _rangeStart + 1 : -1, true);
}

bool NetFile::checkAnswer()
{
    if (_operation != QNetworkAccessManager::GetOperation) {
        _bodyAllowed = true;
        return true;
    }
    const int status = httpStatus();
    if (status < 100 || status > 599) {
        // Whatever it is, it is not an answer to the request.
        failConnection(QNetworkReply::ProtocolFailure,
                       tr("The server's answer has no valid HTTP status (%1)").arg(status));
        return false;
    }
    if (status < 200) {
        // An interim answer is no answer to the request: the body that
        // follows it would hold the real answer's head.
        failConnection(QNetworkReply::ProtocolFailure,
                       tr("The server gave an interim answer (%1) for the answer itself").arg(status));
        return false;
    }
    if (status >= 400) {
        // An error page is no part of the file.
        failConnection(DirectNetworkReply::statusError(status),
                       tr("Server replied: %1")
                           .arg(HttpFields::statusText(
                               status, attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())));
        return false;
    }
    if (status >= 300 && status < 400) {
        // A redirect that is not followed carries no part of the file, and
        // the caller judges it by its status and Location (an expired
        // address, say) whatever range was asked.
        _bodyAllowed = false;
        return true;
    }
    const QByteArray rangeHeader = _request.rawHeader("Range");
    HttpFields::RangeRequest asked;
    const bool ranged = HttpFields::parseRangeRequest(rangeHeader, &asked);
    const QByteArray answered = rawHeader("Content-Range");
    QString refusal;
    if (status == 206) {
        HttpFields::ContentRange got;
        if (!ranged) {
            // Bytes from somewhere in the file, taken for its start.
            refusal = tr("The server answered a request for the whole file with a part (%1)")
                          .arg(QString::fromLatin1(answered));
        } else if (!HttpFields::parseContentRange(answered, &got)) {
            refusal = tr("The server answered the range request %1 with an unreadable range (%2)")
                          .arg(QString::fromLatin1(rangeHeader), QString::fromLatin1(answered));
        } else if (asked.suffix > 0) {
            // The tail must end at the file's end and be as long as asked
            // (or the whole file, when that is shorter).
            if (got.total < 0 || got.last != got.total - 1 ||
                got.last - got.first + 1 != qMin(asked.suffix, got.total))
                refusal = tr("The server answered the request for the last %1 bytes with another range (%2)")
                              .arg(asked.suffix)
                              .arg(QString::fromLatin1(answered));
        } else if (got.first != asked.first) {
            refusal = tr("The server answered the range request from byte %1 with another range (%2)")
                          .arg(asked.first)
                          .arg(QString::fromLatin1(answered));
        }
        // A part of a transfer whose size is known: a range of a file of
        // another size is a range of another file.
        const qint64 expectedTotal = isPart() ? owner()->totalSize() : 0;
        if (refusal.isEmpty() && expectedTotal > 0 && got.total >= 0 && got.total != expectedTotal)
            refusal = tr("The server answered with a range of a file of %1 bytes, not %2 (%3)")
                          .arg(got.total)
                          .arg(expectedTotal)
                          .arg(QString::fromLatin1(answered));
        if (refusal.isEmpty()) {
            _streamStart = got.first;
            _answerEnd = got.last + 1;
        }
    } else if (ranged && asked.suffix > 0) {
        // A whole answer is the tail only when the file is no longer than it.
        bool ok = false;
        const qint64 length = header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (!ok || !hasRawHeader("Content-Length") || length < 0 || length > asked.suffix)
            refusal = tr("The server did not answer the request for the last %1 bytes (status %2)")
                          .arg(asked.suffix)
                          .arg(status);
    } else if (ranged && asked.first > 0) {
        refusal = tr("The server did not answer the range request from byte %1 (status %2)")
                      .arg(asked.first)
                      .arg(status);
    } else if (status == 200) {
        // Qt may finish a body whose connection closed early without an
        // error, when the close is seen before the last bytes are read: the
        // length the head named is the only sign of a cut-off file. A coded
        // body's length counts other bytes than the reader gets.
        const QByteArray coding = rawHeader("Content-Encoding").trimmed().toLower();
        bool ok = false;
        const qint64 length = rawHeader("Content-Length").trimmed().toLongLong(&ok);
        if (ok && length >= 0 && (coding.isEmpty() || coding == "identity"))
            _answerEnd = length;
    }
    if (!refusal.isEmpty()) {
        failConnection(QNetworkReply::ProtocolFailure, refusal);
        return false;
    }
    _bodyAllowed = true;
    return true;
}

void NetFile::keepAnswer()
{
    _lastStatus = attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    _lastReason = attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    _lastHeaders.clear();
    const QList<QByteArray> names = rawHeaderList();
    for (const QByteArray& name : names)
        _lastHeaders.append(qMakePair(name, rawHeader(name)));
    _lastKnownHeaders.clear();
    static const QNetworkRequest::KnownHeaders known[] = {QNetworkRequest::ContentTypeHeader,
                                                          QNetworkRequest::ContentLengthHeader,
                                                          QNetworkRequest::LocationHeader,
                                                          QNetworkRequest::LastModifiedHeader,
                                                          QNetworkRequest::CookieHeader,
                                                          QNetworkRequest::SetCookieHeader,
                                                          QNetworkRequest::ContentDispositionHeader,
                                                          QNetworkRequest::ServerHeader,
                                                          QNetworkRequest::ETagHeader};
    for (const QNetworkRequest::KnownHeaders h : known) {
        const QVariant v = header(h);
        if (v.isValid())
            _lastKnownHeaders.insert(int(h), v);
    }
}

qint64 NetFile::streamPosition() const
{
    return _streamStart + _pulled + _stored;
}

qint64 NetFile::rangeRoom() const
{
    if (_rangeEnd <= 0 || _operation != QNetworkAccessManager::GetOperation || !_bodyAllowed)
        return -1;
    // Nor beyond what the answer itself names: a range answered shorter than
    // asked, without a length to frame it, ends where its Content-Range does.
    qint64 end = _rangeEnd + 1;
    if (_answerEnd > 0)
        end = qMin(end, _answerEnd);
    return qMax<qint64>(0, end - streamPosition());
}

void NetFile::stopAtRangeEnd()
{
    if (_stopping || _finished)
        return;
    _stopping = true;
    // Inside a read the proxy's lock is held: the connection closes after it.
    QTimer::singleShot(0, this, [this] {
        if (_finished || !currentReply() || rangeRoom() != 0) {
            _stopping = false;
            return;
        }
        if (NetDiag::debugAbove(14))
            qDebug() << "NetFile"
                     << "range end reached" << _rangeStart << _rangePosition << _rangeEnd;
        // The rest of the answer belongs to other connections.
        _stoppedAtEnd = true;
        dropConnection();
        connectionFinished();
    });
}

bool NetFile::endedShort()
{
    if (_uploadBytes >= 0 || _operation != QNetworkAccessManager::GetOperation || _rejected ||
        _stoppedAtEnd || connectionError() != QNetworkReply::NoError || !_bodyAllowed)
        return false;
    // What the reader needs, else what the answer promised.
    const qint64 expected = _rangeEnd > 0 ? _rangeEnd + 1 : _answerEnd;
    if (expected <= 0)
        return false;
    // Bytes still in the reply count; those already pulled into this
    // device's buffer are in streamPosition().
    const qint64 reached =
        streamPosition() + IOProxyDeviceInterface::bytesAvailable() - QIODevice::bytesAvailable();
    if (reached >= expected)
        return false;
    _error = QNetworkReply::RemoteHostClosedError;
    _errorText = tr("The connection ended at byte %1, before the end of its range at byte %2")
                     .arg(reached)
                     .arg(expected);
    if (NetDiag::debugAbove(4))
        qDebug() << "NetFile" << _errorText;
    return true;
}

void NetFile::failConnection(QNetworkReply::NetworkError code, const QString& text)
{
    if (NetDiag::debugAbove(4))
        qDebug() << "NetFile"
                 << "connection refused:" << code << text;
    _error = code;
    _errorText = text;
    _rejected = true;
    _bodyAllowed = false;
    dropConnection();
    QPointer<NetFile> self(this);
    emit error(code);
    if (self)
        connectionFinished();
}

void NetFile::replyDestroyed(QObject* object)
{
    if (object == _reply || object == _direct) {
        _reply = nullptr;
        _direct = nullptr;
    }
}

void NetFile::connectionFinished()
{
    if (_inRead) {
        QTimer::singleShot(0, this, &NetFile::connectionFinished);
        return;
    }
    if (_finished) {
        qWarning() << "connectionFinished"
                   << "duplicate finish - ignoring";
        return;
    }
    countStored();
    // The reply goes soon; how it ended must stay readable (a garbled
    // answer is a protocol failure, not the absence of an error).
    if (_error == 0 && connectionError() != QNetworkReply::NoError) {
        _errorText = _reply ? _reply->errorString() : _direct ? _direct->errorString() : QString();
        _error = connectionError();
    }
    _working = false;
    _finished = true;
    stopTimer();
    _sharing = true;
    IOProxyDeviceInterface::setReadLimit(0);
    _sharing = false;
    applyReadBuffer();
    if (auto* proxy = qobject_cast<IOProxyDeviceInterface*>(_localDevice.data()))
        disconnect(proxy, &IOProxyDeviceInterface::readProgress, this, &NetFile::writeProgressUpdate);
    replyFinished();
}

bool NetFile::canResume(bool* empty) const
{
    NetFile* own = owner();
    *empty = false;
    if (_rangeEnd <= 0 || _rangePosition > _rangeEnd || _rejected)
        return false;
    if (own->_operation != QNetworkAccessManager::GetOperation)
        return false;
    if (own->isAborted() || (own != this && own->isTimeouted()) || (own == this && isTimeouted()))
        return false;
    // Another connection still on its way counts, answered or not: the
    // first connection may drop while the parts wait for their answers.
    bool others = false;
    for (NetFile* c : qAsConst(own->_connections)) {
        if (c != this && ((c->currentReply() && !c->_finished) || c->_resumePending))
            others = true;
    }
    if (!others)
        return false;
    // An attempt that advanced earns another one, a few times.
    if (deliveredBytes() > _attemptBytes)
        return _resumes < g_maxResumes;
    // So does one that ended before any answer with nothing delivered: the
    // server closed it at once, or Qt's access manager failed the request
    // while it waited for the connection that closed. An answer that came
    // and was no good, or silence until the time-out, is not tried again.
    *empty = true;
    return !_answered && httpStatus() == 0 && !isTimeouted() && _emptyRetries < g_maxResumes;
}

void NetFile::replyFinished()
{
    QPointer<NetFile> self(this);
    NetFile* own = owner();
    QPointer<NetFile> ownGuard(own);

    const bool cutShort = endedShort();
    if (_uploadBytes < 0) {
        bool ok = false;
        const qint64 length = header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if ((!ok || length <= 0) && connectionError() == QNetworkReply::NoError && !_stoppedAtEnd) {
            const qint64 total = deliveredBytes() + _totalBytesPreviouslyTransfered + bytesAvailable();
            if (total > 0) {
                if (NetDiag::debugAbove(14))
                    qDebug() << "replyFinished"
                             << "resetting _totalSize" << _totalSize << "->" << total;
                _totalSize = total;
            }
        }
    } else {
        auto* proxy = qobject_cast<IOProxyDeviceInterface*>(_localDevice.data());
        const qint64 body = proxy ? proxy->bytesRead() : 0;
        _takenCount.answered(body);
        _uploadPaced = true;
        emit uploadTotalProgress(_totalBytesPreviouslyTransfered + body,
                                 proxy ? _totalSize : IOProxyDeviceInterface::bytesRead());
    }

    emit own->partConnectionClose(this);
    if (!self || !ownGuard)
        return;

    bool empty = false;
    if (canResume(&empty)) {
        if (empty)
            ++_emptyRetries;
        else
            ++_resumes;
        _resumePending = true;
        if (!_resumeTimer) {
            _resumeTimer = new QTimer(this);
            _resumeTimer->setSingleShot(true);
            connect(_resumeTimer, &QTimer::timeout, this, &NetFile::resumeNow);
        }
        if (NetDiag::debugAbove(14))
            qDebug() << "replyFinished"
                     << " Resume chunk "
                     << "(" << _rangeStart << "/" << _rangePosition << " - " << _rangeEnd << ")"
                     << " "
                     << "status: " << httpStatus() << " error: " << error() << errorString();
        _resumeTimer->start(g_resumeDelayMs);
        return;
    }
    if (_rangeEnd > 0 && _rangePosition <= _rangeEnd && NetDiag::debugAbove(4))
        qDebug() << "replyFinished"
                 << "Can't resume chunk" << _rangeStart << _rangePosition << _rangeEnd;
    if (cutShort) {
        emit error(QNetworkReply::NetworkError(_error));
        if (!self)
            return;
    }
    finishEnd();
}

void NetFile::resumeNow()
{
    _resumePending = false;
    NetFile* own = owner();
    if (own->isAborted() || own->isTimeouted() || (own != this && own->_connections.indexOf(this) < 0)) {
        finishEnd();
        return;
    }
    // A new connection: the marks of the last one do not hold for it.
    const QVariant aborted = property("aborted"), timedOut = property("timeouted");
    const int error = _error;
    const QString text = _errorText;
    setProperty("aborted", QVariant());
    setProperty("timeouted", QVariant());
    _error = 0;
    _errorText.clear();
    if (!createConnection(url(), _rangePosition, _rangeEnd - _rangePosition + 1)) {
        // Nothing came of it: the connection ends as the last one did.
        setProperty("aborted", aborted);
        setProperty("timeouted", timedOut);
        _error = error != 0 ? error : int(QNetworkReply::UnknownNetworkError);
        _errorText =
            error != 0 ? text
                       : tr("The rest of the range from byte %1 could not be asked for").arg(_rangePosition);
        finishEnd();
        return;
    }
    if (_timeoutMs > 0)
        applyTimeout(_timeoutMs);
    own->shareLimit();
}

void NetFile::finishEnd()
{
    NetFile* own = owner();
    if (own != this) {
        // A part given up before the end of its range fails the transfer,
        // whatever the owner's own connection does next: the file would
        // miss its bytes.
        const bool unfinished = _rangeEnd <= 0 || _rangePosition <= _rangeEnd;
        if (own->_transferError == 0 && unfinished && !own->isAborted()) {
            if (connectionError() != QNetworkReply::NoError) {
                own->_transferError = connectionError();
                own->_transferErrorText = errorString();
            } else if (_rangeEnd > 0) {
                own->_transferError = QNetworkReply::RemoteHostClosedError;
                own->_transferErrorText = tr("The range from byte %1 to byte %2 could not be fetched")
                                              .arg(_rangePosition)
                                              .arg(_rangeEnd);
            }
        }
        if (own->_connections.removeAll(this) > 0) {
            own->_totalBytesPreviouslyTransfered +=
                _rangePosition - (_partStart >= 0 ? _partStart : _rangeStart);
            own->shareLimit();
        }
        own->replyFinishedAll();
        return;
    }
    shareLimit();
    replyFinishedAll();
}

void NetFile::replyFinishedAll()
{
    if (_connections.size() > 1 || !_finished || _resumePending || _completed)
        return;
    if (!_connections.isEmpty() && _connections.first() != this)
        return;
    _completed = true;
    QPointer<NetFile> self(this);
    emit downloadTotalProgress(_bytesTransfered + _totalBytesPreviouslyTransfered + bytesAvailable(),
                               _totalSize);
    if (!self)
        return;
    replyResponse();
    emit replyAvailable();
    if (!self)
        return;
    emit finished();
    if (self && _autoDelete)
        deleteLater();
}

void NetFile::replyResponse()
{
    if (error() != QNetworkReply::NoError)
        return;
    const QString type = header(QNetworkRequest::ContentTypeHeader).toString();
    if (type.contains(QLatin1String("/xml")) || type.contains(QLatin1String("+xml")))
        parseXml(nullptr);
}

bool NetFile::parseXml(QByteArray* copy)
{
    QIODevice* dev = _reply ? static_cast<QIODevice*>(_reply) : static_cast<QIODevice*>(_direct);
    bool ok = false;
    if (dev) {
        if (copy) {
            *copy = dev->readAll();
            ok = _document.setContent(*copy);
        } else {
            // Parse a copy: the reader still gets every byte (a downloaded
            // .xml or .svg file keeps its content).
            const qint64 available = dev->bytesAvailable();
            if (available > 0 && available <= MaxXmlPeek)
                ok = _document.setContent(dev->peek(available));
        }
    }
    if (ok) {
        const QDomElement root = _document.documentElement();
        if (root.tagName() == QLatin1String("response"))
            _status = root.attribute(QStringLiteral("status"));
    } else {
        _document.clear();
    }
    if (NetDiag::debugAbove(7) && Settings::debugNetworkDebug.get()) {
        const QVariant action = property("action");
        if (action.isValid())
            qDebug() << "Received:   action =" << action.toString();
        else
            qDebug() << "Received:";
        qDebug().noquote() << Redact::text(_document.toString(1));
        qDebug().noquote() << QString(50, QLatin1Char('*'));
    }
    return ok;
}
