/*
 * Serves scripted HTTP/1.1 answers on localhost for tests: a fixed Reply per path, a sequence of
 * replies used one per request, or a responder function called once the whole body has arrived.
 * Each accepted socket gets a Connection that moves through a state machine. onReadyRead feeds
 * bytes to process, which parses the head and then a Content-Length or chunked body. startReply
 * records the Request and emits requestReceived; sendReply builds the status line and headers, and
 * sendMore pushes the body out as the trickle, stall, drop and endless settings allow. endAnswer
 * either closes the connection or, when kept alive, resets it for the next request on it.
 */
#include "scriptedhttpserver.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <zlib.h>

// Per-socket reading and sending state. It is kept in _connections and freed in the destructor,
// not when its socket closes, so lambdas and timers that hold a raw pointer to it stay valid.
struct ScriptedHttpServer::Connection
{
    // QPointer turns null if the socket is deleted, which is why every use checks it first.
    QPointer<QTcpSocket> socket;
    // Bytes received but not yet consumed by process(); pipelined bytes of a following request
    // wait here.
    QByteArray buffer;
    // Head, then Body or ChunkSize/ChunkData/ChunkTrailer, then Answering, then Done or back to
    // Head when the reply keeps the connection alive.
    enum State { Head, Body, ChunkSize, ChunkData, ChunkTrailer, Answering, Done } state = Head;
    Request request;
    // Chosen when the head is parsed (see parseHead), so its keepBody already decides how the body
    // is read.
    Reply reply;
    // Body bytes still expected; in chunked mode, the size of the current chunk.
    qint64 bodyLeft = 0;
    // Answer body still to send, and how much of it went out.
    QByteArray out;
    qint64 sent = 0;
    // Created on the first trickle, parented to the server, and re-armed for each later piece.
    QTimer* timer = nullptr;
    // 1-based accept order, copied into Request::connection so tests can tell which requests
    // shared a connection.
    int serial = 0;
};

// --- Request and Reply ----------------------------------------------------------

QByteArray ScriptedHttpServer::Request::header(const QByteArray& name) const
{
    // Names match case-insensitively and the first match wins. An absent header and an empty one
    // both give an empty value; hasHeader tells them apart.
    for (const Header& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

bool ScriptedHttpServer::Request::hasHeader(const QByteArray& name) const
{
    for (const Header& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Appends, so duplicate names are all sent, in order, before the headers that sendReply adds. Each
// builder below returns *this for chaining.
ScriptedHttpServer::Reply& ScriptedHttpServer::Reply::withHeader(const QByteArray& name,
                                                                 const QByteArray& value)
{
    headers.append(Header(name, value));
    return *this;
}

ScriptedHttpServer::Reply& ScriptedHttpServer::Reply::keepingAlive()
{
    keepAlive = true;
    return *this;
}

ScriptedHttpServer::Reply& ScriptedHttpServer::Reply::withRanges(bool on)
{
    ranges = on;
    return *this;
}

ScriptedHttpServer::Reply& ScriptedHttpServer::Reply::withoutContentLength()
{
    contentLength = false;
    return *this;
}

ScriptedHttpServer::Reply& ScriptedHttpServer::Reply::withLowercaseHeaders()
{
    lowercaseHeaders = true;
    return *this;
}

ScriptedHttpServer::Reply& ScriptedHttpServer::Reply::withoutReason()
{
    noReason = true;
    return *this;
}

ScriptedHttpServer::Reply& ScriptedHttpServer::Reply::endlessly()
{
    endless = true;
    return *this;
}

// Sends at most bytes of body per timer tick, every intervalMs.
ScriptedHttpServer::Reply& ScriptedHttpServer::Reply::trickle(int bytes, int intervalMs)
{
    trickleBytes = bytes;
    trickleIntervalMs = intervalMs;
    return *this;
}

// Counts body bytes, not head bytes; a negative value means no stall.
ScriptedHttpServer::Reply& ScriptedHttpServer::Reply::stallingAfter(qint64 bytes)
{
    stallAfter = bytes;
    return *this;
}

// The answer ends after this many body bytes, so a client sees a body shorter than its
// Content-Length.
ScriptedHttpServer::Reply& ScriptedHttpServer::Reply::droppingAfter(qint64 bytes)
{
    dropAfter = bytes;
    return *this;
}

ScriptedHttpServer::Reply& ScriptedHttpServer::Reply::delayed(int ms)
{
    delayMs = ms;
    return *this;
}

// Uploads are only counted, which lets onReadyRead read them through its fast path.
ScriptedHttpServer::Reply& ScriptedHttpServer::Reply::discardingBodies()
{
    keepBody = false;
    return *this;
}

// Content-Type is added only when one is given.
ScriptedHttpServer::Reply ScriptedHttpServer::bytes(const QByteArray& body, const QByteArray& contentType)
{
    Reply r;
    r.body = body;
    if (!contentType.isEmpty())
        r.headers.append(Header("Content-Type", contentType));
    return r;
}

ScriptedHttpServer::Reply ScriptedHttpServer::status(int code, const QByteArray& body)
{
    Reply r;
    r.status = code;
    r.body = body;
    return r;
}

ScriptedHttpServer::Reply ScriptedHttpServer::redirect(const QByteArray& location, int code)
{
    Reply r;
    r.status = code;
    r.headers.append(Header("Location", location));
    return r;
}

// The request is recorded and signalled, but nothing is sent and the connection stays open.
ScriptedHttpServer::Reply ScriptedHttpServer::never()
{
    Reply r;
    r.neverAnswer = true;
    return r;
}

// The request is read and recorded, then the connection is closed without an answer.
ScriptedHttpServer::Reply ScriptedHttpServer::hangUp()
{
    Reply r;
    r.hangUp = true;
    return r;
}

// Sent verbatim, with no headers added, but still through sendMore, so the stall, drop and trickle
// settings apply.
ScriptedHttpServer::Reply ScriptedHttpServer::rawReply(const QByteArray& raw)
{
    Reply r;
    r.raw = raw;
    return r;
}

// Codes missing from the table get the generic phrase.
QByteArray ScriptedHttpServer::reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 413:
        return "Payload Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// A windowBits of 15+16 makes zlib write a gzip wrapper. The output buffer gets deflateBound plus
// 32 bytes, so one Z_FINISH call can finish the stream; anything short of Z_STREAM_END gives an
// empty result.
QByteArray ScriptedHttpServer::gzip(const QByteArray& data)
{
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    QByteArray out(int(deflateBound(&zs, uLong(data.size()))) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    out.resize(int(zs.total_out));
    deflateEnd(&zs);
    return rc == Z_STREAM_END ? out : QByteArray();
}

// A windowBits of 15+32 lets zlib detect a zlib or gzip header. Output grows in 16 KiB pieces
// until inflate stops returning Z_OK. ok is true only on Z_STREAM_END; a truncated or corrupt
// stream still returns whatever was inflated before it stopped.
QByteArray ScriptedHttpServer::gunzip(const QByteArray& data, bool* ok)
{
    z_stream zs{};
    if (ok)
        *ok = false;
    if (inflateInit2(&zs, 15 + 32) != Z_OK)
        return QByteArray();
    QByteArray out;
    char buf[16384];
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buf, int(sizeof buf - zs.avail_out));
        if (rc == Z_BUF_ERROR && zs.avail_in == 0)
            break;
    }
    inflateEnd(&zs);
    if (ok)
        *ok = rc == Z_STREAM_END;
    return out;
}

// --- server -----------------------------------------------------------------------

ScriptedHttpServer::ScriptedHttpServer(QObject* parent) : QObject(parent), _server(new QTcpServer(this))
{
    // The type is registered so requestReceived can be queued or caught by QSignalSpy.
    qRegisterMetaType<ScriptedHttpServer::Request>();
    connect(_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::onNewConnection);
}

// Each socket is disconnected from the server before abort(), so signals raised by the abort
// cannot call into a Connection that is about to be deleted.
ScriptedHttpServer::~ScriptedHttpServer()
{
    for (Connection* c : qAsConst(_connections)) {
        if (c->socket) {
            c->socket->disconnect(this);
            c->socket->abort();
        }
        delete c;
    }
}

bool ScriptedHttpServer::listen(quint16 port)
{
    // Listens on the loopback address only; a port of 0 lets the system pick a free one (read it
    // back with port()).
    return _server->listen(QHostAddress::LocalHost, port);
}

quint16 ScriptedHttpServer::port() const
{
    return _server->serverPort();
}

QUrl ScriptedHttpServer::url(const QString& pathAndQuery) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(pathAndQuery));
}

void ScriptedHttpServer::route(const QString& path, const Reply& reply)
{
    // Replaces any earlier reply or sequence for the path.
    _routes.insert(path, {reply});
}

void ScriptedHttpServer::routeSequence(const QString& path, const QList<Reply>& replies)
{
    // Each request takes the first reply until one is left, which then answers every later request
    // (see replyFor).
    _routes.insert(path, replies);
}

// A responder for a path wins over any route for it, and its reply replaces the scripted one once
// the body is in.
void ScriptedHttpServer::respond(const QString& path, const Responder& responder)
{
    _responders.insert(path, responder);
}

void ScriptedHttpServer::clearRoutes()
{
    _routes.clear();
    _responders.clear();
}

QList<ScriptedHttpServer::Request> ScriptedHttpServer::requests() const
{
    return _requests;
}

ScriptedHttpServer::Request ScriptedHttpServer::lastRequest() const
{
    return _requests.isEmpty() ? Request() : _requests.last();
}

int ScriptedHttpServer::requestCount() const
{
    return _requests.size();
}

void ScriptedHttpServer::clearRequests()
{
    _requests.clear();
}

// Runs a local event loop in 50 ms slices, leaving early on requestReceived, so the server works
// on the test's own thread. The count includes every request since the last clearRequests().
bool ScriptedHttpServer::waitForRequests(int count, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (_requests.size() < count && clock.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        connect(this, &ScriptedHttpServer::requestReceived, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return _requests.size() >= count;
}

qint64 ScriptedHttpServer::bodyBytesReceived() const
{
    return _bodyBytes;
}

// Counts only sockets that are still connected; finished connections remain in the list.
int ScriptedHttpServer::openConnections() const
{
    int n = 0;
    for (Connection* c : _connections)
        n += (c->socket && c->socket->state() == QAbstractSocket::ConnectedState) ? 1 : 0;
    return n;
}

// abort() discards unsent data at once, unlike the graceful close of finishConnection.
void ScriptedHttpServer::dropAllConnections()
{
    for (Connection* c : qAsConst(_connections)) {
        if (c->socket)
            c->socket->abort();
        c->state = Connection::Done;
    }
}

// Only connections still answering (stalled, trickling, never answered or delayed) can match.
// Their trickle timer is stopped so it cannot resume writing after the close.
int ScriptedHttpServer::closeConnections(const std::function<bool(const Request&)>& match)
{
    int n = 0;
    for (Connection* c : qAsConst(_connections)) {
        if (!c->socket || c->state != Connection::Answering || !match(c->request))
            continue;
        if (c->timer)
            c->timer->stop();
        finishConnection(c);
        ++n;
    }
    return n;
}

// Clears the stall so the rest of the body goes out and the answer ends as usual.
int ScriptedHttpServer::releaseStalled(const std::function<bool(const Request&)>& match)
{
    int n = 0;
    for (Connection* c : qAsConst(_connections)) {
        if (!c->socket || c->state != Connection::Answering || c->reply.stallAfter < 0 || !match(c->request))
            continue;
        c->reply.stallAfter = -1;
        // A trickle on its way goes on by its timer.
        if (!c->timer || !c->timer->isActive())
            sendMore(c);
        ++n;
    }
    return n;
}

// The path is percent-decoded before lookup, and "*" catches any path without its own route. With
// no route the answer is 404 "no route". For the sequence [A, B], requests get A, B, B, B.
ScriptedHttpServer::Reply ScriptedHttpServer::replyFor(const QByteArray& path)
{
    const QString key = QString::fromLatin1(QByteArray::fromPercentEncoding(path));
    auto it = _routes.find(key);
    if (it == _routes.end())
        it = _routes.find(QStringLiteral("*"));
    if (it == _routes.end() || it->isEmpty())
        return status(404, "no route\n");
    if (it->size() > 1)
        return it->takeFirst();
    return it->first();
}

void ScriptedHttpServer::onNewConnection()
{
    // Drains every pending connection, since one signal may stand for several.
    while (QTcpSocket* s = _server->nextPendingConnection()) {
        auto* c = new Connection;
        c->socket = s;
        c->serial = ++_connectionCount;
        // Parenting to the server frees the sockets with it; the QPointer covers a socket deleted
        // earlier.
        s->setParent(this);
        _connections.append(c);
        connect(s, &QTcpSocket::readyRead, this, [this, c] { onReadyRead(c); });
        // Refills only while answering, with no trickle timer, once the socket has written
        // everything queued; this is what keeps an endless body flowing.
        connect(s, &QTcpSocket::bytesWritten, this, [this, c] {
            if (c->state == Connection::Answering && !c->timer && c->socket && c->socket->bytesToWrite() == 0)
                sendMore(c);
        });
        // Bytes that arrived before the readyRead connection would otherwise wait for the next
        // readyRead.
        if (s->bytesAvailable() > 0)
            onReadyRead(c);
    }
}

void ScriptedHttpServer::onReadyRead(Connection* c)
{
    QTcpSocket* s = c->socket;
    if (!s)
        return;
    // Used only while reading a discarded body with nothing buffered. Each read is capped at
    // bodyLeft, so bytes of a following request stay in the socket.
    if (c->state == Connection::Body && !c->reply.keepBody && c->buffer.isEmpty()) {
        // Fast path for large uploads that are only counted.
        static char sink[1 << 16];
        while (c->bodyLeft > 0) {
            const qint64 n = s->read(sink, qMin<qint64>(sizeof sink, c->bodyLeft));
            if (n <= 0)
                break;
            c->bodyLeft -= n;
            c->request.bodySize += n;
            _bodyBytes += n;
        }
        ++c->request.reads;
        if (c->bodyLeft > 0)
            return;
        c->request.complete = true;
        startReply(c);
        return;
    }
    const QByteArray data = s->readAll();
    if (data.isEmpty())
        return;
    // reads counts read events while the request is still arriving.
    if (c->state != Connection::Answering && c->state != Connection::Done)
        ++c->request.reads;
    c->buffer.append(data);
    process(c);
}

// Loops while each state can make progress and returns when one needs more bytes, so one call may
// handle several pipelined requests.
void ScriptedHttpServer::process(Connection* c)
{
    for (;;) {
        switch (c->state) {
        case Connection::Head:
            if (!parseHead(c))
                return;
            break;
        case Connection::Body: {
            // Takes no more than the body, leaving bytes of a following request in the buffer.
            const int n = int(qMin<qint64>(c->bodyLeft, c->buffer.size()));
            if (c->reply.keepBody)
                c->request.body.append(c->buffer.constData(), n);
            c->buffer.remove(0, n);
            c->bodyLeft -= n;
            c->request.bodySize += n;
            _bodyBytes += n;
            if (c->bodyLeft > 0)
                return;
            c->request.complete = true;
            startReply(c);
            break;
        }
        case Connection::ChunkSize: {
            // The chunk size is hex, and extensions after ';' are ignored: "1a;x=y" gives 26. An
            // unreadable size closes the connection.
            const int eol = c->buffer.indexOf("\r\n");
            if (eol < 0)
                return;
            bool ok = false;
            const qint64 size = c->buffer.left(eol).split(';').first().trimmed().toLongLong(&ok, 16);
            c->buffer.remove(0, eol + 2);
            if (!ok) {
                finishConnection(c);
                return;
            }
            c->bodyLeft = size;
            c->state = size == 0 ? Connection::ChunkTrailer : Connection::ChunkData;
            break;
        }
        case Connection::ChunkData: {
            // Waits for the chunk plus its trailing CRLF; the two bytes are skipped without being
            // checked.
            if (c->buffer.size() < c->bodyLeft + 2)
                return;
            if (c->reply.keepBody)
                c->request.body.append(c->buffer.constData(), int(c->bodyLeft));
            c->request.bodySize += c->bodyLeft;
            _bodyBytes += c->bodyLeft;
            c->buffer.remove(0, int(c->bodyLeft) + 2);
            c->state = Connection::ChunkSize;
            break;
        }
        case Connection::ChunkTrailer: {
            // Trailer lines are dropped until the empty line that ends the body.
            const int eol = c->buffer.indexOf("\r\n");
            if (eol < 0)
                return;
            c->buffer.remove(0, eol + 2);
            if (eol == 0) {
                c->request.complete = true;
                startReply(c);
            }
            break;
        }
        case Connection::Answering:
            // A kept-alive connection keeps what comes for the next request.
            if (!c->reply.keepAlive)
                c->buffer.clear();
            return;
        case Connection::Done:
            c->buffer.clear(); // nothing more is read from a client once it is answered
            return;
        }
    }
}

// Nothing is parsed until the blank line arrives. head keeps the last header line's CRLF, and the
// buffer loses everything through the blank line. "GET /a?b=1 HTTP/1.1" gives method GET, target
// /a?b=1, path /a and query b=1. Lines are split on '\n' and trimmed, which drops the '\r'; lines
// without a colon after a name are ignored.
bool ScriptedHttpServer::parseHead(Connection* c)
{
    const int end = c->buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const QByteArray head = c->buffer.left(end + 2);
    c->buffer.remove(0, end + 4);
    Request& r = c->request;
    r.head = head;
    r.connection = c->serial;
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    r.method = first.value(0);
    r.target = first.value(1);
    r.version = first.value(2);
    const int q = r.target.indexOf('?');
    r.path = q < 0 ? r.target : r.target.left(q);
    r.query = q < 0 ? QByteArray() : r.target.mid(q + 1);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            r.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // A responder answers after the body; until then the default keeps it.
    if (_responders.contains(QString::fromLatin1(QByteArray::fromPercentEncoding(r.path))))
        c->reply = Reply();
    else
        c->reply = replyFor(r.path);
    // Chunked encoding wins over Content-Length. A missing, unreadable or negative length counts
    // as 0, so the reply starts at once.
    if (r.header("Transfer-Encoding").toLower().contains("chunked")) {
        c->state = Connection::ChunkSize;
    } else {
        c->bodyLeft = qMax<qint64>(0, r.header("Content-Length").toLongLong());
        c->state = Connection::Body;
        if (c->bodyLeft == 0) {
            r.complete = true;
            startReply(c);
        }
    }
    return true;
}

// decodedBody holds the gunzipped body when Content-Encoding names gzip and decoding succeeds, and
// the raw body otherwise. The request is stored before the responder runs and before the signal,
// so requestCount() already includes it inside a slot.
void ScriptedHttpServer::startReply(Connection* c)
{
    c->state = Connection::Answering;
    Request& r = c->request;
    r.decodedBody = r.body;
    if (r.header("Content-Encoding").toLower().contains("gzip")) {
        bool ok = false;
        const QByteArray plain = gunzip(r.body, &ok);
        if (ok)
            r.decodedBody = plain;
    }
    _requests.append(r);
    const auto responder =
        _responders.constFind(QString::fromLatin1(QByteArray::fromPercentEncoding(r.path)));
    // An empty std::function stands for no responder and leaves the default reply.
    if (responder != _responders.constEnd() && *responder)
        c->reply = (*responder)(r);
    emit requestReceived(r);
    if (c->reply.neverAnswer)
        return;
    if (c->reply.hangUp) {
        finishConnection(c);
        return;
    }
    if (c->reply.delayMs > 0)
        QTimer::singleShot(c->reply.delayMs, this, [this, c] { sendReply(c); });
    else
        sendReply(c);
}

// A raw reply skips status, headers and range handling.
void ScriptedHttpServer::sendReply(Connection* c)
{
    if (!c->socket)
        return;
    const Reply& rep = c->reply;
    if (!rep.raw.isEmpty()) {
        c->out = rep.raw;
        c->sent = 0;
        sendMore(c);
        return;
    }
    int status = rep.status;
    QByteArray body = rep.body;
    QList<Header> headers;
    if (rep.ranges) {
        const QByteArray range = c->request.header("Range").trimmed();
        const qint64 size = body.size();
        if (range.startsWith("bytes=")) {
            const QByteArray spec = range.mid(6);
            const int dash = spec.indexOf('-');
            qint64 from = 0, to = size - 1;
            bool valid = dash >= 0;
            if (valid && dash == 0) { // suffix: the last n bytes
                const qint64 n = spec.mid(1).toLongLong(&valid);
                from = qMax<qint64>(0, size - n);
            } else if (valid) {
                from = spec.left(dash).toLongLong(&valid);
                if (valid && dash + 1 < spec.size())
                    to = qMin(to, spec.mid(dash + 1).toLongLong(&valid));
            }
            if (!valid || from >= size || from > to) {
                status = 416;
                body.clear();
                headers.append(Header("Content-Range", "bytes */" + QByteArray::number(size)));
            } else {
                status = 206;
                body = body.mid(int(from), int(to - from + 1));
                headers.append(Header("Content-Range", "bytes " + QByteArray::number(from) + "-" +
                                                           QByteArray::number(to) + "/" +
                                                           QByteArray::number(size)));
            }
        }
    }
    // The scripted reason is used only while the status is the scripted one; a 206 or 416 from
    // range handling takes the table's phrase.
    QByteArray head = rep.httpVersion + " " + QByteArray::number(status);
    if (!rep.noReason)
        head += " " + (rep.reason.isEmpty() || status != rep.status ? reasonPhrase(status) : rep.reason);
    head += "\r\n";
    // Scripted headers first, then Content-Range, Content-Length and Connection: close.
    headers = rep.headers + headers;
    if (rep.contentLength)
        headers.append(Header("Content-Length", QByteArray::number(body.size())));
    if (!rep.keepAlive)
        headers.append(Header("Connection", "close"));
    for (const Header& h : qAsConst(headers))
        head += (rep.lowercaseHeaders ? h.first.toLower() : h.first) + ": " + h.second + "\r\n";
    head += "\r\n";
    c->socket->write(head);
    c->out = body;
    c->sent = 0;
    sendMore(c);
}

// The limit is the smallest of body size, stallAfter and dropAfter. Without trickle, everything up
// to it is written in one call. With 10 bytes and trickle(4, 100), 4 bytes go now, 4 at 100 ms and
// 2 at 200 ms, then the answer ends.
void ScriptedHttpServer::sendMore(Connection* c)
{
    if (!c->socket || c->state != Connection::Answering)
        return;
    const Reply& rep = c->reply;
    qint64 limit = c->out.size();
    if (rep.stallAfter >= 0)
        limit = qMin(limit, rep.stallAfter);
    if (rep.dropAfter >= 0)
        limit = qMin(limit, rep.dropAfter);
    if (c->sent < limit) {
        qint64 n = limit - c->sent;
        if (rep.trickleBytes > 0)
            n = qMin<qint64>(n, rep.trickleBytes);
        c->socket->write(c->out.constData() + c->sent, n);
        c->sent += n;
        if (rep.trickleBytes > 0 && c->sent < limit) {
            if (!c->timer) {
                c->timer = new QTimer(this);
                c->timer->setSingleShot(true);
                connect(c->timer, &QTimer::timeout, this, [this, c] { sendMore(c); });
            }
            c->timer->start(rep.trickleIntervalMs);
            return;
        }
        if (c->sent < limit)
            return; // the rest goes out as the socket drains
    }
    // When dropAfter is set as well, reaching the limit ends the answer instead of stalling.
    if (rep.stallAfter >= 0 && c->sent >= rep.stallAfter && rep.dropAfter < 0)
        return; // stalled: the connection stays open, silent
    if (rep.endless && c->sent >= c->out.size()) {
        // A body that never ends: more as the socket drains.
        if (c->socket->bytesToWrite() < 256 * 1024) {
            // Filler is written only while less than 256 KiB is queued, which bounds memory as the
            // client reads.
            static const QByteArray filler(64 * 1024, 'z');
            c->socket->write(filler);
        }
        return;
    }
    // Reached when the body, or its drop point, has gone out.
    endAnswer(c);
}

// A kept-alive connection drops its per-request state; bytes of a pipelined request already in the
// buffer are processed now, since no new readyRead would come for them.
void ScriptedHttpServer::endAnswer(Connection* c)
{
    if (!c->reply.keepAlive) {
        finishConnection(c);
        return;
    }
    // Ready for the next request on the same connection.
    c->state = Connection::Head;
    c->request = Request();
    c->reply = Reply();
    c->out.clear();
    c->sent = 0;
    c->bodyLeft = 0;
    if (!c->buffer.isEmpty()) {
        ++c->request.reads;
        process(c);
    }
}

// Done makes later incoming data discarded and sendMore do nothing; the Connection itself stays
// until the destructor.
void ScriptedHttpServer::finishConnection(Connection* c)
{
    c->state = Connection::Done;
    if (c->socket)
        c->socket->disconnectFromHost(); // after what was written has gone out
}
