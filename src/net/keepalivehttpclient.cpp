#include "keepalivehttpclient.h"

#include "directnetworkreply.h"
#include "httpfields.h"
#include "platform.h"
#include "redact.h"

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

#include <cstring>
#include <zlib.h>

namespace {

// A gzip or zlib body unpacked, at most `max` bytes; false when it is
// broken or would be larger.
bool inflateBody(const QByteArray& packed, qint64 max, QByteArray* out)
{
    z_stream strm = {};
    // 15 + 32: either wrapper, told by its header.
    if (inflateInit2(&strm, 15 + 32) != Z_OK)
        return false;
    strm.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    strm.avail_in = uInt(packed.size());
    char buffer[16384];
    int rc = Z_OK;
    out->clear();
    while (rc == Z_OK) {
        strm.next_out = reinterpret_cast<Bytef*>(buffer);
        strm.avail_out = sizeof buffer;
        rc = inflate(&strm, Z_NO_FLUSH);
        const int produced = int(sizeof buffer - strm.avail_out);
        if (out->size() + qint64(produced) > max) {
            rc = Z_MEM_ERROR;
            break;
        }
        out->append(buffer, produced);
        if (rc == Z_BUF_ERROR && strm.avail_in == 0)
            break; // the input ended inside the stream
    }
    inflateEnd(&strm);
    return rc == Z_STREAM_END && strm.avail_in == 0;
}

QString clientText(const char* text)
{
    return QCoreApplication::translate("KeepAliveHttpClient", text);
}

} // namespace

// One kept-alive connection to a host: it serves one request at a time and
// reads its answer as the head says it is framed.
class KeepAliveConnection : public QObject
{
public:
    KeepAliveConnection(KeepAliveHttpClient* client, const QString& key, const QUrl& url)
        : QObject(client), key(key), _client(client), _url(url), _socket(new QTcpSocket(this))
    {
        // Its owner asked the proxy settings before it chose this client:
        // no proxy serves this address.
        _socket->setProxy(QNetworkProxy::NoProxy);
        connect(_socket, &QTcpSocket::connected, this, [this] { sendRequest(); });
        connect(_socket, &QTcpSocket::readyRead, this, [this] { readAnswer(); });
        connect(_socket, &QTcpSocket::disconnected, this,
                [this] { lost(QNetworkReply::RemoteHostClosedError, QString()); });
        connect(_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
            // A close is told by disconnected() too, after the last bytes.
            if (e == QAbstractSocket::RemoteHostClosedError &&
                _socket->state() == QAbstractSocket::ConnectedState)
                return;
            lost(e == QAbstractSocket::RemoteHostClosedError ? QNetworkReply::RemoteHostClosedError
                                                             : DirectNetworkReply::networkError(e),
                 _socket->errorString());
        });
    }

    ~KeepAliveConnection() override { _socket->disconnect(this); }

    bool isIdle() const { return !_busy && !_gone; }

    void serve(KeepAliveHttpReply* reply)
    {
        _busy = true;
        _reply = reply;
        _head = HttpResponseHead();
        _body = HttpBodyReader();
        _buffer.clear();
        _bodyBytes.clear();
        _sent = false;
        _answerStarted = false;
        _headDone = false;
        if (_socket->state() == QAbstractSocket::ConnectedState)
            sendRequest();
        else if (_socket->state() == QAbstractSocket::UnconnectedState)
            _socket->connectToHost(_url.host(), quint16(_url.port(80)));
    }

    // The reply no longer wants its answer.
    void drop(KeepAliveHttpReply* reply)
    {
        if (_reply != reply)
            return;
        _reply = nullptr;
        // Once the request went out the answer is on its way: the
        // connection can carry nothing else.
        if (_sent) {
            close();
            return;
        }
        _busy = false;
        if (_socket->state() == QAbstractSocket::ConnectedState)
            _client->connectionFree(this);
    }

    void close()
    {
        if (_gone)
            return;
        _gone = true;
        _socket->disconnect(this);
        _socket->abort();
        _client->connectionGone(this);
        deleteLater();
    }

    const QString key;

private:
    void sendRequest()
    {
        if (_sent)
            return;
        if (!_busy || !_reply) {
            // Its request went away while it connected: it serves the next.
            _busy = false;
            _client->connectionFree(this);
            return;
        }
        _sent = true;
        _reply->_kept = _reused;
        // Head and body in one write: a request split in two small writes
        // waits for the peer to acknowledge the first before the second goes.
        _socket->write(_reply->_wire);
        _socket->flush();
    }

    void readAnswer()
    {
        if (_gone)
            return;
        if (!_busy || !_sent || !_reply) {
            // Bytes nobody asked for, or an answer nobody waits for: the
            // connection cannot be trusted with another request.
            close();
            return;
        }
        const QByteArray data = _socket->readAll();
        if (data.isEmpty())
            return;
        _answerStarted = true;
        _buffer += data;
        parse();
    }

    void parse()
    {
        int offset = 0;
        while (!_headDone) {
            const int nl = _buffer.indexOf('\n', offset);
            if (nl < 0) {
                if (_head.checkPending(_buffer.size() - offset) == HttpResponseHead::Failed)
                    return failAnswer(QNetworkReply::ProtocolFailure, _head.errorText());
                break;
            }
            const HttpResponseHead::Result r = _head.addLine(_buffer.mid(offset, nl + 1 - offset));
            offset = nl + 1;
            if (r == HttpResponseHead::Failed)
                return failAnswer(QNetworkReply::ProtocolFailure, _head.errorText());
            if (r == HttpResponseHead::Complete) {
                _headDone = true;
                if (_body.start(_head, "POST") == HttpBodyReader::Failed)
                    return failAnswer(QNetworkReply::ProtocolFailure, _body.errorText());
            }
        }
        if (_headDone && _body.state() == HttpBodyReader::NeedMore)
            _body.feed(_buffer, &offset, &_bodyBytes);
        _buffer.remove(0, offset);
        if (_body.state() == HttpBodyReader::Failed)
            return failAnswer(QNetworkReply::ProtocolFailure, _body.errorText());
        if (_headDone && _body.state() == HttpBodyReader::Complete)
            finishAnswer();
    }

    void finishAnswer()
    {
        // Bytes past the answer's end belong to no request: such a server
        // gets no second one on this connection.
        const bool keep =
            _head.version() == "HTTP/1.1" && !HttpFields::hasToken(_head.value("Connection"), "close") &&
            _body.framing() != HttpBodyReader::ByClose && _buffer.isEmpty() &&
            _socket->bytesAvailable() == 0 && _socket->state() == QAbstractSocket::ConnectedState;
        QByteArray body = _bodyBytes;
        const QByteArray coding = _head.value("Content-Encoding").trimmed().toLower();
        if (coding == "gzip" || coding == "x-gzip" || coding == "deflate") {
            if (!inflateBody(_bodyBytes, HttpBodyReader::DefaultMaxBytes, &body))
                return failAnswer(QNetworkReply::ProtocolFailure,
                                  clientText("The answer's %1 body is broken or too large")
                                      .arg(QString::fromLatin1(coding)));
        }
        QList<QPair<QByteArray, QByteArray>> headers;
        for (const QByteArray& name : _head.names())
            headers.append({name, _head.value(name)});
        KeepAliveHttpReply* reply = _reply;
        _reply = nullptr;
        _busy = false;
        _bodyBytes.clear();
        reply->complete(_head.statusCode(), _head.reasonPhrase(), headers, body);
        if (keep) {
            _reused = true;
            _client->connectionFree(this);
        } else {
            close();
        }
    }

    void failAnswer(QNetworkReply::NetworkError code, const QString& text)
    {
        KeepAliveHttpReply* reply = _reply;
        _reply = nullptr;
        close();
        if (reply)
            reply->fail(code, text);
    }

    void lost(QNetworkReply::NetworkError code, const QString& text)
    {
        if (_gone)
            return;
        if (!_busy || !_reply) {
            close();
            return;
        }
        // The last bytes before the close may end an answer framed by it.
        if (_socket->isOpen() && _socket->bytesAvailable() > 0) {
            _answerStarted = true;
            _buffer += _socket->readAll();
            parse();
            if (_gone || !_busy)
                return;
        }
        KeepAliveHttpReply* reply = _reply;
        if (!_answerStarted && _reused && !reply->_retried && code == QNetworkReply::RemoteHostClosedError) {
            // The server closed the idle connection as the request went
            // out; it saw nothing of it. Once more, on a fresh connection.
            reply->_retried = true;
            _reply = nullptr;
            close();
            _client->dispatch(reply, true);
            return;
        }
        if (_headDone && _body.closed() == HttpBodyReader::Complete) {
            finishAnswer();
            return;
        }
        QString why = text;
        if (code == QNetworkReply::RemoteHostClosedError)
            why = !_headDone ? clientText("Connection closed before the response header") : _body.errorText();
        failAnswer(code, why);
    }

    KeepAliveHttpClient* _client;
    const QUrl _url;
    QTcpSocket* _socket;
    QPointer<KeepAliveHttpReply> _reply;
    bool _busy = false;
    bool _sent = false;
    bool _gone = false;
    // It answered a request before: a close before any byte is then the
    // server's end of an idle connection.
    bool _reused = false;
    bool _answerStarted = false;
    bool _headDone = false;
    HttpResponseHead _head;
    HttpBodyReader _body;
    // Bytes of the answer not yet taken by the head or the body.
    QByteArray _buffer;
    QByteArray _bodyBytes;
};

// --- the reply ---------------------------------------------------------------------

KeepAliveHttpReply::KeepAliveHttpReply(KeepAliveHttpClient* client, const QNetworkRequest& request,
                                       const QByteArray& wire)
    : QNetworkReply(client), _client(client), _wire(wire)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(QNetworkAccessManager::PostOperation);
    // Open from the start, as the access manager's replies are.
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

KeepAliveHttpReply::~KeepAliveHttpReply()
{
    if (_client)
        _client->forget(this);
}

qint64 KeepAliveHttpReply::bytesAvailable() const
{
    return _body.size() - _read + QNetworkReply::bytesAvailable();
}

qint64 KeepAliveHttpReply::readData(char* data, qint64 maxSize)
{
    const qint64 n = qMin<qint64>(maxSize, _body.size() - _read);
    if (n <= 0)
        return isFinished() ? -1 : 0;
    memcpy(data, _body.constData() + _read, size_t(n));
    _read += int(n);
    return n;
}

void KeepAliveHttpReply::abort()
{
    if (isFinished())
        return;
    if (_client)
        _client->forget(this);
    // As the access manager does: the error and the end at once.
    setError(OperationCanceledError, tr("Operation canceled"));
    setFinished(true);
    emit errorOccurred(OperationCanceledError);
    emit finished();
}

void KeepAliveHttpReply::complete(int status, const QByteArray& reason,
                                  const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& body)
{
    for (const auto& header : headers)
        setRawHeader(header.first, header.second);
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QString::fromLatin1(reason));
    _body = body;
    _read = 0;
    // Named as the access manager names them, so that callers see the same
    // codes either way.
    const NetworkError code = status >= 400 ? DirectNetworkReply::statusError(status) : NoError;
    if (code != NoError)
        setError(code, tr("Error transferring %1 - server replied: %2")
                           .arg(url().toString(), QString::fromLatin1(reason)));
    // The signals come from the event loop: a receiver may delete the
    // client, which must not happen under the connection that answered.
    QTimer::singleShot(0, this, [this, code] {
        if (isFinished())
            return;
        setFinished(true);
        emit metaDataChanged();
        emit downloadProgress(_body.size(), _body.size());
        if (!_body.isEmpty())
            emit readyRead();
        if (code != NoError)
            emit errorOccurred(code);
        emit finished();
    });
}

void KeepAliveHttpReply::fail(QNetworkReply::NetworkError code, const QString& text)
{
    if (NetDiag::debugAbove(6))
        qDebug() << "KeepAliveHttpReply" << url().toString() << code << text;
    setError(code, text);
    QTimer::singleShot(0, this, [this, code] {
        if (isFinished())
            return;
        setFinished(true);
        emit errorOccurred(code);
        emit finished();
    });
}

// --- the client --------------------------------------------------------------------

KeepAliveHttpClient::KeepAliveHttpClient(QObject* parent) : QObject(parent) {}

// Its replies and connections are its children and go with it.
KeepAliveHttpClient::~KeepAliveHttpClient() = default;

QString KeepAliveHttpClient::hostKey(const QUrl& url)
{
    return url.host().toLower() + QLatin1Char(':') + QString::number(url.port(80));
}

int KeepAliveHttpClient::connectionCount() const
{
    int n = 0;
    for (auto it = _connections.cbegin(); it != _connections.cend(); ++it)
        n += it.value().size();
    return n;
}

KeepAliveHttpReply* KeepAliveHttpClient::post(const QNetworkRequest& request, const QByteArray& body)
{
    const QUrl url = request.url();
    QByteArray wire = "POST " + HttpFields::requestTarget(url, true) + " HTTP/1.1\r\n";
    if (!request.hasRawHeader("Host"))
        wire += "Host: " + HttpFields::hostHeader(url, 80) + "\r\n";
    bool unsafe = false;
    const QList<QByteArray> names = request.rawHeaderList();
    for (const QByteArray& name : names) {
        const QByteArray value = request.rawHeader(name);
        unsafe = unsafe || HttpFields::breaksHeaderLine(name) || HttpFields::breaksHeaderLine(value);
        if (name.compare("Content-Length", Qt::CaseInsensitive) != 0 &&
            name.compare("Connection", Qt::CaseInsensitive) != 0)
            wire += name + ": " + value + "\r\n";
    }
    wire += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // What the access manager says of itself; the answer may come packed.
    if (!request.hasRawHeader("Accept-Encoding"))
        wire += "Accept-Encoding: gzip, deflate\r\n";
    if (!request.hasRawHeader("User-Agent"))
        wire += "User-Agent: Mozilla/5.0\r\n";
    wire += "Connection: Keep-Alive\r\n\r\n";
    if (NetDiag::debugAbove(7))
        qDebug() << "KeepAliveHttpClient::post" << Redact::bytes(wire).constData();
    wire += body;

    auto* reply = new KeepAliveHttpReply(this, request, wire);
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0 || url.host().isEmpty()) {
        reply->fail(QNetworkReply::ProtocolUnknownError,
                    tr("This connection speaks plain HTTP only; \"%1\" is refused").arg(url.toString()));
    } else if (unsafe) {
        // A line break in a header would let it add lines of its own.
        reply->fail(QNetworkReply::ProtocolInvalidOperationError,
                    tr("A header of the request holds a line break; nothing was sent"));
    } else {
        dispatch(reply, false);
    }
    return reply;
}

void KeepAliveHttpClient::dispatch(KeepAliveHttpReply* reply, bool fresh)
{
    const QString key = hostKey(reply->url());
    QList<KeepAliveConnection*>& open = _connections[key];
    if (!fresh) {
        for (KeepAliveConnection* c : qAsConst(open)) {
            if (c->isIdle()) {
                c->serve(reply);
                return;
            }
        }
    }
    if (open.size() < MaxConnectionsPerHost) {
        auto* c = new KeepAliveConnection(this, key, reply->url());
        open.append(c);
        c->serve(reply);
        return;
    }
    if (fresh)
        _waiting[key].prepend(reply);
    else
        _waiting[key].append(reply);
}

void KeepAliveHttpClient::connectionFree(KeepAliveConnection* connection)
{
    QList<QPointer<KeepAliveHttpReply>>& queue = _waiting[connection->key];
    while (!queue.isEmpty()) {
        const QPointer<KeepAliveHttpReply> next = queue.takeFirst();
        if (next && !next->isFinished()) {
            connection->serve(next);
            return;
        }
    }
}

void KeepAliveHttpClient::connectionGone(KeepAliveConnection* connection)
{
    const QString key = connection->key;
    _connections[key].removeAll(connection);
    // A request that waited for a free connection gets a new one.
    QList<QPointer<KeepAliveHttpReply>>& queue = _waiting[key];
    while (!queue.isEmpty() && _connections[key].size() < MaxConnectionsPerHost) {
        const QPointer<KeepAliveHttpReply> next = queue.takeFirst();
        if (next && !next->isFinished())
            dispatch(next, true);
    }
}

void KeepAliveHttpClient::forget(KeepAliveHttpReply* reply)
{
    const QString key = hostKey(reply->url());
    _waiting[key].removeAll(QPointer<KeepAliveHttpReply>(reply));
    const QList<KeepAliveConnection*> open = _connections.value(key);
    for (KeepAliveConnection* c : open)
        c->drop(reply);
}
