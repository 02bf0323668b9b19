#include "directnetworkreply.h"

#include "directconnectionpool.h"
#include "platform.h"
#include "redact.h"
#include "settings.h"

#include <QDateTime>
#include <QDebug>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Measured with the upload benchmark: on Linux a fixed SO_SNDBUF switches the
// kernel's autotuning off and costs most of the throughput of a fast link.
DirectNetworkReply::SendBufferPolicy g_policy = DirectNetworkReply::KernelSendBuffer;

// A size setting in KiB: at most 64, under 5 gives 4096 bytes.
int kibSetting(const Settings::Key<int>& key)
{
    const int kib = qMin(64, key.get());
    return kib < 5 ? 4096 : kib * 1024;
}

} // namespace

QNetworkReply::NetworkError DirectNetworkReply::statusError(int status)
{
    switch (status) {
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 407:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 418:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        break;
    }
    if (status >= 500)
        return QNetworkReply::UnknownServerError;
    return QNetworkReply::UnknownContentError;
}

QNetworkReply::NetworkError DirectNetworkReply::networkError(QAbstractSocket::SocketError e)
{
    switch (e) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case QAbstractSocket::SslHandshakeFailedError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyConnectionRefusedError:
        return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyConnectionClosedError:
        return QNetworkReply::ProxyConnectionClosedError;
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return QNetworkReply::ProxyTimeoutError;
    case QAbstractSocket::ProxyNotFoundError:
        return QNetworkReply::ProxyNotFoundError;
    case QAbstractSocket::ProxyProtocolError:
        return QNetworkReply::UnknownProxyError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

DirectNetworkReply::DirectNetworkReply(const QNetworkRequest& request,
                                       QNetworkAccessManager::Operation operation, QObject* parent)
    : QIODevice(parent), _operation(operation), _request(request)
{
    // A GET starts here and takes a kept connection where there is one: a
    // socket made before would only be thrown away. Any other request gets
    // its socket now, as its owner may set it up before sending.
    if (operation != QNetworkAccessManager::GetOperation)
        attachSocket(new QTcpSocket(this));
    _maxSendBuffer = kibSetting(Settings::networkDirectnetworkreplySoSndbuf);
    // Open from the start, as Qt's replies are, so that a proxy device that
    // takes the reply as its source can open with it; nothing is readable
    // before the response body begins.
    QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    if (NetDiag::debugAbove(7))
        qDebug() << "DirectNetworkReply"
                 << "DirectNetworkReply" << operation;
    if (operation == QNetworkAccessManager::GetOperation)
        get();
}

DirectNetworkReply::~DirectNetworkReply()
{
    if (_receiver)
        _receiver->stop();
    if (_keptFd >= 0)
        ::close(_keptFd);
}

void DirectNetworkReply::attachSocket(QTcpSocket* socket)
{
    _socket = socket;
    _socket->setParent(this);
    connect(_socket, &QTcpSocket::disconnected, this, &DirectNetworkReply::socketDisconnected);
    connect(_socket, &QAbstractSocket::errorOccurred, this, &DirectNetworkReply::errorOccured);
    connect(_socket, &QTcpSocket::readyRead, this, &DirectNetworkReply::socketReadyRead);
    connect(_socket, &QTcpSocket::connected, this, &DirectNetworkReply::socketConnected);
    connect(_socket, &QTcpSocket::bytesWritten, this, &DirectNetworkReply::writeToSocket);
}

bool DirectNetworkReply::goesDirect() const
{
    const QNetworkProxy proxy = _socket ? _socket->proxy() : QNetworkProxy(QNetworkProxy::DefaultProxy);
    if (proxy.type() == QNetworkProxy::NoProxy)
        return true;
    if (proxy.type() != QNetworkProxy::DefaultProxy)
        return false;
    const QUrl u = _request.url();
    const QList<QNetworkProxy> used = QNetworkProxyFactory::proxyForQuery(
        QNetworkProxyQuery(u.host(), u.port(80), QString(), QNetworkProxyQuery::TcpSocket));
    return used.value(0).type() == QNetworkProxy::NoProxy;
}

// --- starting -------------------------------------------------------------------

void DirectNetworkReply::get()
{
    const QUrl u = _request.url();
    _keepAlive = u.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 && !u.host().isEmpty() &&
                 DirectConnectionPool::instance() && goesDirect();
    requestHeader("GET ", -1);
    _operation = QNetworkAccessManager::GetOperation;
    connectToServer();
}

void DirectNetworkReply::post(QIODevice* body)
{
    requestHeader("POST ", body ? body->size() : 0);
    _uploadDevice = body;
    _operation = QNetworkAccessManager::PostOperation;
    connectToServer();
}

void DirectNetworkReply::post(const QByteArray& body)
{
    requestHeader("POST ", body.size());
    _postData = body;
    _operation = QNetworkAccessManager::PostOperation;
    connectToServer();
}

void DirectNetworkReply::connectToServer()
{
    const QUrl u = _request.url();
    // This client speaks plain HTTP only: an https address would go out in
    // clear (and to port 80). Nothing is sent for any other scheme.
    if (u.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0) {
        if (!_socket)
            attachSocket(new QTcpSocket(this));
        setError(
            QNetworkReply::ProtocolUnknownError,
            tr("The direct connection speaks plain HTTP only; \"%1\" addresses are refused").arg(u.scheme()));
        _headerBytes.clear();
        _postData.clear();
        _uploadDevice = nullptr;
        _finished = true;
        // A GET starts inside the constructor: its owner connects afterwards.
        QTimer::singleShot(0, this, [this] {
            if (_finishedEmitted)
                return;
            emit error(_error);
            emitFinished();
        });
        return;
    }
    // A URL without a port means the scheme's port, 80 for plain HTTP.
    const quint16 port = quint16(u.port(80));
    DirectConnectionPool* pool = _keepAlive && !_retried ? DirectConnectionPool::instance() : nullptr;
    if (QTcpSocket* kept = pool ? pool->take(u.host(), port) : nullptr) {
        if (_socket) {
            _socket->disconnect(this);
            _socket->deleteLater();
        }
        attachSocket(kept);
        _reused = true;
        // Nothing reaches the owner from here: the request is only queued
        // on the socket, which sends it from the event loop.
        socketConnected();
        return;
    }
    if (!_socket)
        attachSocket(new QTcpSocket(this));
    _socket->connectToHost(u.host(), port, QIODevice::ReadWrite);
}

bool DirectNetworkReply::canRetry() const
{
    return _keepAlive && _reused && !_retried && !_answerStarted && !_finished &&
           _error == QNetworkReply::NoError && _receivedBytes < 0 &&
           !(_socket->isOpen() && _socket->bytesAvailable() > 0);
}

void DirectNetworkReply::retryOnFreshConnection()
{
    if (NetDiag::debugAbove(6))
        qDebug() << "DirectNetworkReply"
                 << "kept connection closed before the answer: sending again";
    _retried = true;
    _reused = false;
    _connected = false;
    // Called from a signal of the old socket: it goes once that returns.
    QTcpSocket* old = _socket;
    old->disconnect(this);
    old->abort();
    old->deleteLater();
    attachSocket(new QTcpSocket(this));
    requestHeader("GET ", -1);
    connectToServer();
}

QByteArray DirectNetworkReply::requestHeader(const char* method, qint64 length)
{
    const QUrl u = _request.url();
    const bool get = qstrcmp(method, "GET ") == 0;
    const QByteArray target = HttpFields::requestTarget(u, get);
    const bool keep = _keepAlive && get;
    QByteArray head = QByteArray(method) + target + (keep ? " HTTP/1.1\r\n" : " HTTP/1.0\r\n");

    if (!_request.hasRawHeader("Host"))
        _request.setRawHeader("Host", HttpFields::hostHeader(u, 80));
    const QVariant cl = _request.header(QNetworkRequest::ContentLengthHeader);
    if (cl.isValid()) {
        _sendLength = cl.toLongLong();
    } else if (length >= 0) {
        _sendLength = length;
        _request.setHeader(QNetworkRequest::ContentLengthHeader, length);
    }
    const QList<QByteArray> names = _request.rawHeaderList();
    for (const QByteArray& name : names) {
        if (keep && name.compare("Connection", Qt::CaseInsensitive) == 0)
            continue;
        head += name + ": " + _request.rawHeader(name) + "\r\n";
    }
    if (keep)
        head += "Connection: keep-alive\r\n";
    head += "\r\n";
    _headerBytes = head;
    _sentBytes = 0;
    if (NetDiag::debugAbove(7))
        qDebug() << "DirectNetworkReply"
                 << "requestHeader" << method << length << "data:" << Redact::bytes(head).constData();
    return head;
}

// --- connection and writing -----------------------------------------------------

void DirectNetworkReply::socketConnected()
{
    _connected = true;
    setSoSndBuf(16384);
    if (_writeBufferSize == 0)
        _writeBufferSize = kibSetting(Settings::networkDirectnetworkreplyWriteBuffer);
    if (_uploadDevice)
        connect(_uploadDevice.data(), &QIODevice::readyRead, this, &DirectNetworkReply::writeToSocket,
                Qt::UniqueConnection);
    connect(_socket, &QIODevice::aboutToClose, this, &QIODevice::aboutToClose, Qt::UniqueConnection);
    writeToSocket();
    if (NetDiag::debugAbove(7))
        qDebug() << "DirectNetworkReply"
                 << "socketConnected"
                 << "H:" << _headerBytes.size() << "Dt:" << _postData.size()
                 << "Dv:" << (_uploadDevice ? _uploadDevice->size() - _uploadDevice->pos() : qint64(0));
}

void DirectNetworkReply::setSoSndBuf(int size)
{
    const qintptr fd = _socket->socketDescriptor();
    if (fd < 0)
        return;
    if (_currentSendBuffer == 0) {
        int value = 0;
        socklen_t len = sizeof value;
        if (::getsockopt(int(fd), SOL_SOCKET, SO_SNDBUF, &value, &len) == 0)
            _currentSendBuffer = value;
    }
    const int wanted = qMax(4096, qMin(_maxSendBuffer, size));
    if (wanted == _currentSendBuffer)
        return;
    if (g_policy == KernelSendBuffer) {
        if (NetDiag::debugAbove(19))
            qDebug() << "DirectNetworkReply::setSoSndBuf" << wanted
                     << "left to the kernel:" << _currentSendBuffer;
        return;
    }
    if (::setsockopt(int(fd), SOL_SOCKET, SO_SNDBUF, &wanted, sizeof wanted) == 0) {
        if (NetDiag::debugAbove(19))
            qDebug() << "DirectNetworkReply::setSoSndBuf" << _currentSendBuffer << "->" << wanted;
        _currentSendBuffer = wanted;
    } else if (NetDiag::debugAbove(19)) {
        qDebug() << "DirectNetworkReply::setSoSndBuf"
                 << "failed" << wanted;
    }
}

qint64 DirectNetworkReply::bodyBytesTaken(qint64* inFlight) const
{
    if (inFlight)
        *inFlight = 0;
    if (!_uploadDevice || _sentBytes < 0)
        return 0;
    const qint64 unsent = Platform::unsentSocketBytes(_socket->socketDescriptor());
    // The header goes out first: while any of it waits, so does every body
    // byte written behind it.
    const qint64 queued = _socket->bytesToWrite() + qMax<qint64>(0, unsent);
    const qint64 taken = qBound<qint64>(0, _sentBytes - queued, _sentBytes);
    if (inFlight)
        *inFlight = _sentBytes - taken + _postData.size();
    return taken;
}

qint64 DirectNetworkReply::nextWriteStep(qint64 writeBufferSize, qint64 bytesRequested, qint64 elapsedMs,
                                         bool* growSendBuffer)
{
    if (growSendBuffer)
        *growSendBuffer = false;
    qint64 step = qBound<qint64>(4096, writeBufferSize, 131072);
    if (elapsedMs > 99 && bytesRequested > 0) {
        const qint64 halfSecond = bytesRequested * 1000 / (elapsedMs * 2);
        step = qBound<qint64>(1024, halfSecond, 131072);
        if (step > 65535 && growSendBuffer)
            *growSendBuffer = true;
    }
    return step;
}

void DirectNetworkReply::writeToSocket()
{
    if (!_connected)
        return;
    // Flushing the socket inside a step reports bytesWritten at once; the
    // step that runs goes on filling the queue, so such a call has nothing to
    // add (repeating the step for it would keep the event loop waiting for as
    // long as the kernel takes bytes).
    if (_writing)
        return;
    _writing = true;
    writeBody();
    _writing = false;
}

void DirectNetworkReply::writeBody()
{
    if (!_headerBytes.isEmpty()) {
        const qint64 n = _socket->write(_headerBytes);
        if (n > 0)
            _headerBytes.remove(0, int(n));
        if (!_headerBytes.isEmpty())
            return;
    }
    if (!_postData.isEmpty()) {
        const QByteArray data = _postData;
        const qint64 n = writeData(data.constData(), data.size());
        if (n > 0)
            _postData.remove(0, int(n));
    }
    if (!_postData.isEmpty() || !_uploadDevice)
        return;

    // The pace is measured over windows of at least 100 ms that span as many
    // steps as fit: timed step by step, a fast link never shows a step of
    // 100 ms and the step would stay at its configured size.
    if (_writeStep == 0)
        _writeStep = qBound<qint64>(4096, _writeBufferSize, 131072);
    if (_stepTimer.isValid()) {
        const qint64 elapsed = _stepTimer.elapsed();
        if (elapsed > 99 && _bytesRequested > 0) {
            bool grow = false;
            _writeStep = nextWriteStep(_writeBufferSize, _bytesRequested, elapsed, &grow);
            if (NetDiag::debugAbove(19))
                qDebug() << "DirectNetworkReply"
                         << "read size:" << _writeStep << "requested" << _bytesRequested << "in" << elapsed
                         << "ms";
            if (grow)
                setSoSndBuf(_currentSendBuffer * 2);
            _stepTimer.start();
            _bytesRequested = 0;
        }
    }
    const qint64 wbsize = _writeStep;
    const qint64 queued = _socket->bytesToWrite();
    if (queued >= wbsize) {
        if (NetDiag::debugAbove(14))
            qDebug() << "_socket->bytesToWrite() < wbsize" << queued << "<" << wbsize;
        return;
    }
    if (!_stepTimer.isValid()) {
        _stepTimer.start();
        _bytesRequested = 0;
    }
    // One step moves at most one write buffer's worth. The socket is flushed
    // as it goes, so while the kernel takes everything the queue would never
    // fill; the next step then comes from the event loop, not from here, and
    // timers and the user interface keep their turn during fast uploads.
    qint64 budget = wbsize;
    while (_connected && _uploadDevice && _socket->bytesToWrite() < wbsize && budget > 0) {
        qint64 chunk = wbsize - _socket->bytesToWrite();
        if (chunk <= 1024)
            chunk = 1024;
        _bytesRequested += chunk;
        if (_chunk.size() < chunk)
            _chunk.resize(int(chunk));
        const qint64 got = _uploadDevice->read(_chunk.data(), chunk);
        if (got <= 0)
            return; // nothing yet: the device's readyRead brings us back
        budget -= got;
        const qint64 w = writeData(_chunk.constData(), got);
        if (w == -1) {
            if (NetDiag::debugAbove(3))
                qDebug() << "DirectNetworkReply::"
                         << "writeToSocket" << _socket->errorString();
            return;
        }
        if (w < got) {
            _postData = QByteArray(_chunk.constData() + w, int(got - w));
            break;
        }
    }
    if (budget <= 0 && _socket->bytesToWrite() < wbsize && !_stepQueued) {
        _stepQueued = true;
        QTimer::singleShot(0, this, [this] {
            _stepQueued = false;
            writeToSocket();
        });
    }
}

qint64 DirectNetworkReply::writeData(const char* data, qint64 len)
{
    if (!_headerBytes.isEmpty())
        return 0; // no body byte goes before the header
    // Flushed only when nothing was waiting. Behind waiting bytes the kernel
    // has no room yet: a flush then hands it a few KiB per call (on loopback
    // 25 KiB per send on average, and twice the CPU time per GiB), while the
    // socket's write notice sends the queue in large pieces once there is
    // room.
    const bool waiting = _socket->bytesToWrite() > 0;
    const qint64 n = _socket->write(data, len);
    if (!waiting)
        _socket->flush();
    if (_sentBytes >= 0 && n > 0) {
        _sentBytes += n;
        _sendRate.chunk(n);
        emit bytesWritten(n);
        emit uploadProgress(_sentBytes, _sendLength);
    }
    return n;
}

// --- reading the response -------------------------------------------------------

void DirectNetworkReply::failProtocol(const QString& text)
{
    setError(QNetworkReply::ProtocolFailure, text);
}

void DirectNetworkReply::setError(QNetworkReply::NetworkError code, const QString& text)
{
    if (_error != QNetworkReply::NoError)
        return;
    _error = code;
    setErrorString(text);
}

void DirectNetworkReply::socketReadyRead()
{
    if (_socket->bytesAvailable() > 0)
        _answerStarted = true;
    if (_receivedBytes < 0) {
        while (_error == QNetworkReply::NoError) {
            if (!_socket->canReadLine()) {
                if (_head.checkPending(_socket->bytesAvailable()) == HttpResponseHead::Failed)
                    failProtocol(_head.errorText());
                break;
            }
            const QByteArray raw = _socket->readLine(MaxHeaderBytes + 1);
            if (NetDiag::debugAbove(7))
                qDebug() << "DirectNetworkReply"
                         << "socketReadyRead" << Redact::bytes(raw.trimmed());
            const HttpResponseHead::Result result = _head.addLine(raw);
            if (result == HttpResponseHead::Failed) {
                failProtocol(_head.errorText());
                break;
            }
            if (result == HttpResponseHead::Complete) {
                if (_keepAlive) {
                    // HTTP/1.1 frames the body by its length or in chunks;
                    // both at once, or a coding not understood, fail.
                    _bodyReader = HttpBodyReader(std::numeric_limits<qint64>::max());
                    if (_bodyReader.start(_head, "GET") == HttpBodyReader::Failed) {
                        failProtocol(_bodyReader.errorText());
                        break;
                    }
                    _chunked = _bodyReader.framing() == HttpBodyReader::Chunked;
                }
                // An answer to a request of HTTP/1.0 has no transfer coding:
                // its framing would be taken for the body.
                const QByteArray coding = _head.value("Transfer-Encoding").trimmed();
                if (!_keepAlive && _head.has("Transfer-Encoding") &&
                    coding.compare("identity", Qt::CaseInsensitive) != 0) {
                    failProtocol(tr("The server sent its answer in a transfer coding (%1), which a request "
                                    "of HTTP/1.0 does not allow")
                                     .arg(QString::fromLatin1(coding.left(100))));
                    break;
                }
                connect(_socket, &QIODevice::readChannelFinished, this, &QIODevice::readChannelFinished,
                        Qt::UniqueConnection);
                connect(_socket, &QIODevice::readyRead, this, &QIODevice::readyRead, Qt::UniqueConnection);
                // Without a usable Content-Length the body ends when the server closes.
                _contentLength = _head.contentLength();
                if (_keepAlive && _bodyReader.framing() == HttpBodyReader::NoBody)
                    _contentLength = 0; // a 204 or 304 says nothing after its head
                else if (_chunked)
                    _contentLength = -1;
                _receivedBytes = 0;
                if (_readBufferSize > 0)
                    _socket->setReadBufferSize(_readBufferSize);
                emit metaDataChanged();
                disconectIfReadAllContent();
                break;
            }
        }
        if (_error != QNetworkReply::NoError) {
            failAndEnd();
            return;
        }
    }
    if (_receivedBytes < 0 || _bodyDone || _receiver)
        return;
    // The body is taken from the socket as it comes: with the socket's own
    // buffer this holds twice the read buffer while the reader waits out its
    // read delay.
    const qint64 held = bufferedBody();
    if (_readBufferSize > 0 && held >= _readBufferSize)
        return; // the reader drains the buffer first
    qint64 room = _readBufferSize > 0 ? _readBufferSize - held : 65536;
    // What was read is dropped once it is at least as much as what is left,
    // so that each byte is moved at most once.
    if (_bodyRead > 0 && _bodyRead >= held) {
        _bodyBuffer.remove(0, _bodyRead);
        _bodyRead = 0;
    }
    if (_keepAlive && _chunked) {
        const qint64 got = decodeChunks(room);
        if (got < 0)
            return failAndEnd();
        if (held == 0 && got > 0)
            emit readyRead();
        checkBodyEnd();
        return;
    }
    // A kept connection carries nothing of this answer past its length.
    if (_keepAlive && wireLeft() >= 0)
        room = qMin(room, wireLeft());
    // Only what is there: a small answer gets a small buffer, not one of
    // the whole read-buffer size whose pages are faulted in and given back
    // for every file.
    room = qMin(room, qMax<qint64>(0, _socket->bytesAvailable()));
    const int old = _bodyBuffer.size();
    // Reserved, the buffer keeps its memory when it is emptied.
    if (_bodyBuffer.capacity() < old + int(room))
        _bodyBuffer.reserve(old + int(room));
    _bodyBuffer.resize(old + int(room));
    const qint64 got = qMax<qint64>(0, _socket->read(_bodyBuffer.data() + old, room));
    _bodyBuffer.resize(old + int(got));
    _bodyTaken += got;
    if (held == 0 && got > 0)
        emit readyRead();
    disconectIfReadAllContent();
}

void DirectNetworkReply::failAndEnd()
{
    _finished = true;
    emit error(_error);
    _socket->abort();
    emitFinished();
}

qint64 DirectNetworkReply::wireLeft() const
{
    return _contentLength >= 0 ? qMax<qint64>(0, _contentLength - _bodyTaken) : -1;
}

qint64 DirectNetworkReply::decodeChunks(qint64 room)
{
    if (room > 0 && _socket->bytesAvailable() > 0)
        _raw += _socket->read(room);
    const int before = _bodyBuffer.size();
    int offset = 0;
    _bodyReader.feed(_raw, &offset, &_bodyBuffer);
    _raw.remove(0, offset);
    const qint64 got = _bodyBuffer.size() - before;
    _bodyTaken += got;
    if (_bodyReader.state() == HttpBodyReader::Failed) {
        failProtocol(_bodyReader.errorText());
        return -1;
    }
    return got;
}

void DirectNetworkReply::checkBodyEnd()
{
    if (_bodyDone || _receiver || _finished || _error != QNetworkReply::NoError || _receivedBytes < 0)
        return;
    const bool whole = _chunked ? _bodyReader.state() == HttpBodyReader::Complete
                                : _contentLength >= 0 && _bodyTaken >= _contentLength;
    if (!whole)
        return;
    _bodyDone = true;
    QTcpSocket* socket = _socket;
    socket->disconnect(this);
    // The reply keeps a socket of its own that is not connected: it is over.
    attachSocket(new QTcpSocket(this));
    keepConnection(socket);
    if (NetDiag::debugAbove(7))
        qDebug() << "DirectNetworkReply"
                 << "answer complete" << _bodyTaken;
    _connected = false;
    _finished = true;
    if (!_inRead) {
        emit readChannelFinished();
        emitFinished();
        return;
    }
    // Not under a read of the owner: a reader that reads the rest on
    // finished() would take it ahead of what the outer read holds.
    QTimer::singleShot(0, this, [this] {
        emit readChannelFinished();
        emitFinished();
    });
}

bool DirectNetworkReply::connectionReusable(QTcpSocket* socket) const
{
    // Bytes past the answer's end belong to no request: such a server gets
    // no second one on this connection.
    return _head.version() == "HTTP/1.1" && !HttpFields::hasToken(_head.value("Connection"), "close") &&
           socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0 &&
           _raw.isEmpty();
}

void DirectNetworkReply::keepConnection(QTcpSocket* socket)
{
    DirectConnectionPool* pool = DirectConnectionPool::instance();
    if (pool && connectionReusable(socket)) {
        const QUrl u = _request.url();
        pool->put(u.host(), quint16(u.port(80)), socket);
        return;
    }
    socket->abort();
    socket->deleteLater();
}

void DirectNetworkReply::disconectIfReadAllContent()
{
    if (_keepAlive) {
        // The server keeps the connection: the body's end is its framing.
        checkBodyEnd();
        return;
    }
    if (_contentLength < 0 || _receivedBytes < 0)
        return;
    if (_receivedBytes + bufferedBody() + _socket->bytesAvailable() >= _contentLength &&
        _socket->state() == QAbstractSocket::ConnectedState)
        _socket->disconnectFromHost();
}

qint64 DirectNetworkReply::bufferedBody() const
{
    return _bodyBuffer.size() - _bodyRead;
}

qint64 DirectNetworkReply::readData(char* data, qint64 maxSize)
{
    _inRead = true;
    const qint64 n = readBody(data, maxSize);
    _inRead = false;
    return n;
}

qint64 DirectNetworkReply::readBody(char* data, qint64 maxSize)
{
    // The receiver takes every byte now; nothing is left to read here.
    if (_receiver)
        return _finished ? -1 : 0;
    // Chunks are decoded into the buffer only; more are decoded when it ran dry.
    if (_keepAlive && _chunked && _receivedBytes >= 0 && !_bodyDone && !_finished &&
        bufferedBody() < maxSize) {
        if (_bodyRead > 0) {
            _bodyBuffer.remove(0, _bodyRead);
            _bodyRead = 0;
        }
        if (decodeChunks(qMax<qint64>(maxSize, 65536)) < 0) {
            failAndEnd();
            return -1;
        }
    }
    // Read from an offset, and the buffer emptied once drained: taking the
    // bytes off the front would move the rest on every read.
    qint64 n = qMin<qint64>(maxSize, bufferedBody());
    if (n > 0) {
        memcpy(data, _bodyBuffer.constData() + _bodyRead, size_t(n));
        _bodyRead += int(n);
        if (_bodyRead == _bodyBuffer.size()) {
            _bodyBuffer.resize(0);
            _bodyRead = 0;
        }
    }
    if (_receivedBytes < 0)
        return n; // the header block is still being read
    if (n < maxSize) {
        qint64 r = 0;
        qint64 want = maxSize - n;
        if (_keepAlive && (_chunked || _bodyDone))
            want = 0; // the buffer holds all there is
        else if (_keepAlive && wireLeft() >= 0)
            want = qMin(want, wireLeft());
        if (want > 0 && _socket->bytesAvailable() > 0) {
            r = _socket->read(data + n, want);
            if (r > 0)
                _bodyTaken += r;
        } else if (_finished || _socket->state() != QAbstractSocket::ConnectedState) {
            r = -1; // the answer is over
        }
        if (n == 0 && r <= 0)
            return r;
        if (r > 0)
            n += r;
    }
    if (n > 0) {
        _receivedBytes += n;
        emit downloadProgress(_receivedBytes, _contentLength);
        disconectIfReadAllContent();
    }
    return n;
}

qint64 DirectNetworkReply::bytesAvailable() const
{
    if (_receiver)
        return QIODevice::bytesAvailable();
    qint64 n = bufferedBody() + QIODevice::bytesAvailable();
    if (_receivedBytes >= 0)
        n += _socket->bytesAvailable();
    return n;
}

bool DirectNetworkReply::isSequential() const
{
    return true;
}

// --- receiving into a file off this thread -------------------------------------------

bool DirectNetworkReply::receiveInto(int fileFd, qint64 fileOffset, qint64 maxBytes)
{
    if (_receiver || _operation != QNetworkAccessManager::GetOperation || _receivedBytes < 0 || _finished ||
        _error != QNetworkReply::NoError || fileFd < 0 || fileOffset < 0 || maxBytes == 0)
        return false;
    if (_socket->state() != QAbstractSocket::ConnectedState || _socket->socketDescriptor() < 0)
        return false;
    // Through a proxy the descriptor may not carry the answer as it is; a
    // chunked body must be decoded here.
    if (!goesDirect() || _chunked || _bodyDone)
        return false;
    // The receiver never takes more than the answer's body.
    qint64 bound = maxBytes;
    if (_contentLength >= 0) {
        const qint64 left = _contentLength - _receivedBytes;
        bound = bound < 0 ? left : qMin(bound, left);
    }
    if (bound == 0)
        return false;
    // Bytes taken off the socket but not yet read come first.
    QByteArray head = _bodyBuffer.mid(_bodyRead);
    qint64 fromSocket = _socket->bytesAvailable();
    if (_keepAlive && wireLeft() >= 0)
        fromSocket = qMin(fromSocket, wireLeft());
    if (fromSocket > 0)
        head += _socket->read(fromSocket);
    if (bound > 0 && head.size() > bound)
        head.truncate(int(bound));
    // The receiver stops at the body's end; the connection may then serve
    // the next request, so a descriptor of it is kept past the socket's.
    int kept = -1;
    if (_keepAlive && _contentLength >= 0 && _receivedBytes + head.size() <= _contentLength &&
        (bound < 0 || _receivedBytes + bound >= _contentLength))
        kept = ::fcntl(int(_socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    auto* receiver =
        new ConnectionReceiver(int(_socket->socketDescriptor()), fileFd, fileOffset, bound, head, this);
    if (!receiver->start()) {
        if (NetDiag::debugAbove(3))
            qDebug() << "DirectNetworkReply::receiveInto"
                     << "no receiver:" << receiver->error();
        // What was taken for it goes back to be read here.
        _bodyBuffer = head;
        _bodyRead = 0;
        _bodyTaken += fromSocket > 0 ? fromSocket : 0;
        delete receiver;
        if (kept >= 0)
            ::close(kept);
        return false;
    }
    _keptFd = kept;
    _receiver = receiver;
    _receivedBefore = _receivedBytes;
    _bodyBuffer = QByteArray();
    _bodyRead = 0;
    connect(_receiver, &ConnectionReceiver::progressed, this, &DirectNetworkReply::receiverProgressed);
    connect(_receiver, &ConnectionReceiver::finished, this, &DirectNetworkReply::receiverFinished);
    // The socket is the receiver's now: Qt's object lets go of its own
    // descriptor (the receiver holds a duplicate, so the connection stays),
    // and no signal of it reaches this reply any more.
    disconnect(_socket, nullptr, this, nullptr);
    _socket->abort();
    if (NetDiag::debugAbove(7))
        qDebug() << "DirectNetworkReply::receiveInto" << fileOffset << bound << "head" << head.size();
    return true;
}

qint64 DirectNetworkReply::storedBytes() const
{
    return _receiver ? _receiver->written() : 0;
}

void DirectNetworkReply::receiverProgressed()
{
    const qint64 now = _receivedBefore + _receiver->received();
    if (now != _receivedBytes) {
        _receivedBytes = now;
        emit downloadProgress(_receivedBytes, _contentLength);
    }
    emit bodyStored();
}

void DirectNetworkReply::receiverFinished()
{
    if (_finished)
        return;
    const ConnectionReceiver::End end = _receiver->end();
    _receivedBytes = _receivedBefore + _receiver->received();
    if (_keptFd >= 0) {
        const int fd = _keptFd;
        _keptFd = -1;
        // Read to its exact end: the connection serves the next request.
        auto* socket = new QTcpSocket;
        if (end == ConnectionReceiver::Complete && _receivedBytes == _contentLength &&
            socket->setSocketDescriptor(fd, QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
            keepConnection(socket);
        } else {
            delete socket;
            ::close(fd);
        }
    }
    if (end == ConnectionReceiver::FileFailed) {
        // The owner learns of the refused write from the receiver and ends
        // the reply; the answer itself did nothing wrong.
        emit bodyStored();
        return;
    }
    if (end == ConnectionReceiver::Complete && (_contentLength < 0 || _receivedBytes < _contentLength))
        return; // stopped at the bound it was given: the owner ends it
    _finished = true;
    if (end == ConnectionReceiver::SocketFailed) {
        setError(QNetworkReply::UnknownNetworkError,
                 QString::fromLocal8Bit(std::strerror(_receiver->error())));
        emit error(_error);
    } else if (end == ConnectionReceiver::PeerClosed && _contentLength >= 0 &&
               _receivedBytes < _contentLength) {
        setError(QNetworkReply::RemoteHostClosedError, tr("Connection closed before the end of the body"));
        emit error(_error);
    }
    emitFinished();
}

// --- ending -----------------------------------------------------------------------

void DirectNetworkReply::socketDisconnected()
{
    if (canRetry())
        return retryOnFreshConnection();
    QByteArray rest = _socket->isOpen() ? _socket->readAll() : QByteArray();
    if (_keepAlive && _receivedBytes >= 0 && !_bodyDone && _error == QNetworkReply::NoError) {
        // Only the answer's own bytes: never past its length or last chunk.
        if (_chunked) {
            _raw += rest;
            rest.clear();
            const int before = _bodyBuffer.size();
            // What the socket held is in the raw bytes now: decoded, nothing read.
            if (decodeChunks(0) >= 0 && _bodyReader.closed() != HttpBodyReader::Complete)
                setError(QNetworkReply::RemoteHostClosedError,
                         tr("Connection closed before the end of the body"));
            if (_error != QNetworkReply::NoError)
                emit error(_error);
            if (_bodyBuffer.size() > before)
                emit readyRead();
        } else if (wireLeft() >= 0) {
            rest.truncate(int(qMin<qint64>(rest.size(), wireLeft())));
        }
        _bodyTaken += rest.size();
    }
    if (NetDiag::debugAbove(7))
        qDebug() << "DirectNetworkReply::"
                 << "socketDisconnected" << rest.size() << Redact::bytes(rest.left(500));
    if (_receivedBytes >= 0)
        _bodyBuffer.append(rest);
    if (_uploadDevice)
        disconnect(_uploadDevice.data(), &QIODevice::readyRead, this, &DirectNetworkReply::writeToSocket);
    _connected = false;
    _finished = true;
    // A connection that ends before the answer is whole is no success.
    if (_error == QNetworkReply::NoError) {
        if (_receivedBytes < 0) {
            setError(QNetworkReply::RemoteHostClosedError,
                     tr("Connection closed before the response header"));
            emit error(_error);
        } else if (_contentLength >= 0 && _receivedBytes + bufferedBody() < _contentLength) {
            setError(QNetworkReply::RemoteHostClosedError,
                     tr("Connection closed before the end of the body"));
            emit error(_error);
        }
    }
    if (!rest.isEmpty() && _receivedBytes >= 0)
        emit readyRead();
    emitFinished();
}

void DirectNetworkReply::errorOccured(QAbstractSocket::SocketError socketError)
{
    if (_error != QNetworkReply::NoError)
        return;
    // A reset of a kept connection before any answer: its disconnect, or
    // this, sends the request again.
    if (canRetry() && socketError != QAbstractSocket::RemoteHostClosedError)
        return retryOnFreshConnection();
    if (socketError == QAbstractSocket::RemoteHostClosedError) {
        if (NetDiag::debugAbove(8))
            qDebug() << "DirectNetworkReply::errorOccured"
                     << "(RemoteHostClosedError)";
        return;
    }
    setError(networkError(socketError), _socket->errorString());
    if (NetDiag::debugAbove(6))
        qDebug() << "errorOccured" << socketError << _error;
    emit error(_error);
    const bool wasConnected = _connected;
    _finished = true;
    _socket->abort();
    if (!wasConnected)
        emitFinished();
}

void DirectNetworkReply::abort()
{
    // Whatever the state, the receiver writes nothing more once this returns.
    if (_receiver)
        _receiver->stop();
    // An answer cut short leaves its connection unfit for another.
    if (_keptFd >= 0) {
        ::close(_keptFd);
        _keptFd = -1;
    }
    if (_finished)
        return;
    setError(QNetworkReply::OperationCanceledError, tr("Operation canceled"));
    emit error(_error);
    _finished = true;
    _socket->abort();
    // Before the connection came up no disconnect follows: finish here.
    emitFinished();
}

void DirectNetworkReply::emitFinished()
{
    _finished = true;
    if (_finishedEmitted)
        return;
    _finishedEmitted = true;
    emit finished();
}

// --- accessors --------------------------------------------------------------------

QVariant DirectNetworkReply::header(QNetworkRequest::KnownHeaders h) const
{
    switch (h) {
    case QNetworkRequest::ContentTypeHeader:
        return rawHeader("Content-Type");
    case QNetworkRequest::ContentLengthHeader:
        return rawHeader("Content-Length").trimmed().toLongLong();
    case QNetworkRequest::LocationHeader:
        return QUrl::fromEncoded(rawHeader("Location"));
    case QNetworkRequest::LastModifiedHeader:
        return QDateTime::fromString(QString::fromLatin1(rawHeader("Last-Modified")), Qt::TextDate);
    case QNetworkRequest::CookieHeader:
        return rawHeader("Cookie");
    case QNetworkRequest::SetCookieHeader:
        return rawHeader("Set-Cookie");
    default:
        return QVariant();
    }
}

QByteArray DirectNetworkReply::rawHeader(const QByteArray& name) const
{
    return _head.value(name);
}

bool DirectNetworkReply::hasRawHeader(const QByteArray& name) const
{
    return _head.has(name);
}

QList<QByteArray> DirectNetworkReply::rawHeaderList() const
{
    return _head.names();
}

QVariant DirectNetworkReply::attribute(QNetworkRequest::Attribute code) const
{
    if (code == QNetworkRequest::HttpStatusCodeAttribute)
        return _head.statusCode();
    if (code == QNetworkRequest::HttpReasonPhraseAttribute)
        return QString::fromLatin1(_head.reasonPhrase());
    return QVariant();
}

QNetworkReply::NetworkError DirectNetworkReply::error() const
{
    return _error;
}

qint64 DirectNetworkReply::uploadRate(int index) const
{
    return _sendRate.rate(index);
}

QUrl DirectNetworkReply::url() const
{
    return _request.url();
}

QNetworkRequest DirectNetworkReply::request() const
{
    return _request;
}

void DirectNetworkReply::setRequest(const QNetworkRequest& request)
{
    _request = request;
}

QNetworkAccessManager::Operation DirectNetworkReply::operation() const
{
    return _operation;
}

bool DirectNetworkReply::isFinished() const
{
    return _finished;
}

bool DirectNetworkReply::isRunning() const
{
    if (_receiver)
        return !_finished;
    return _socket->state() != QAbstractSocket::UnconnectedState;
}

QTcpSocket* DirectNetworkReply::socket() const
{
    return _socket;
}

qint64 DirectNetworkReply::readBufferSize() const
{
    return _readBufferSize;
}

void DirectNetworkReply::setReadBufferSize(qint64 size)
{
    _readBufferSize = qMax<qint64>(0, size);
    if (_receivedBytes >= 0)
        _socket->setReadBufferSize(_readBufferSize);
}

qint64 DirectNetworkReply::writeBufferSize() const
{
    return _writeBufferSize;
}

qint64 DirectNetworkReply::writeStep() const
{
    return _writeStep;
}

int DirectNetworkReply::currentSendBuffer() const
{
    return _currentSendBuffer;
}

int DirectNetworkReply::maximumSendBuffer() const
{
    return _maxSendBuffer;
}

void DirectNetworkReply::setSendBufferPolicy(SendBufferPolicy policy)
{
    g_policy = policy;
}

DirectNetworkReply::SendBufferPolicy DirectNetworkReply::sendBufferPolicy()
{
    return g_policy;
}
