#include "stallingrelay.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/socket.h>

#include <utility>

namespace {

// What a client connection holds unread, in the kernel and in the socket's
// own buffer: small, so that a stall comes soon after the relay stops
// taking, and at the same point each time.
const int kReceiveBuffer = 32768;
const qint64 kReadBuffer = 16384;

} // namespace

StallingRelay::StallingRelay(quint16 targetPort, QObject* parent)
    : QObject(parent), _listener(new QTcpServer(this)), _targetPort(targetPort)
{
    if (!_listener->listen(QHostAddress::LocalHost, 0))
        return;
    // Accepted connections take the listener's buffer size, before any
    // window is announced.
    const int size = kReceiveBuffer;
    ::setsockopt(int(_listener->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    connect(_listener, &QTcpServer::newConnection, this, &StallingRelay::accept);
}

StallingRelay::~StallingRelay()
{
    // Out of the list first: the signals of the sockets' ends find nothing.
    const QList<Link*> links = std::exchange(_links, {});
    for (Link* link : links) {
        link->client->abort();
        link->server->abort();
        delete link;
    }
}

bool StallingRelay::isListening() const
{
    return _listener->isListening();
}

quint16 StallingRelay::port() const
{
    return _listener->serverPort();
}

QString StallingRelay::address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

void StallingRelay::stopAfter(qint64 bytes)
{
    _allowance = qMax<qint64>(0, bytes);
    if (_allowance == 0)
        emit stopped();
}

void StallingRelay::resume()
{
    _allowance = -1;
    const QList<Link*> links = _links;
    for (Link* link : links)
        pass(link);
}

bool StallingRelay::isHolding() const
{
    if (_allowance != 0)
        return false;
    for (const Link* link : _links)
        if (link->client->bytesAvailable() > 0)
            return true;
    return false;
}

void StallingRelay::accept()
{
    while (QTcpSocket* client = _listener->nextPendingConnection()) {
        auto* link = new Link;
        link->client = client;
        // Unread bytes stay in the kernel once this much waits here: the
        // client's acknowledgements stop.
        client->setReadBufferSize(kReadBuffer);
        link->server = new QTcpSocket(this);
        _links << link;
        connect(client, &QTcpSocket::readyRead, this, [this, link] { pass(link); });
        connect(link->server, &QTcpSocket::readyRead, this, [this, link] { answer(link); });
        // The server's own pace holds the client back: no more is taken than
        // a little ahead of what the server read.
        connect(link->server, &QTcpSocket::bytesWritten, this, [this, link] { pass(link); });
        // Either side ends: the other ends after what was on its way; the
        // link goes once both have.
        connect(link->server, &QTcpSocket::disconnected, this, [this, link] {
            if (!_links.contains(link))
                return;
            answer(link);
            link->client->disconnectFromHost();
            drop(link);
        });
        connect(client, &QTcpSocket::disconnected, this, [this, link] {
            if (!_links.contains(link))
                return;
            link->server->disconnectFromHost();
            drop(link);
        });
        // Written while it connects: the socket keeps it until then.
        link->server->connectToHost(QHostAddress::LocalHost, _targetPort);
        pass(link);
    }
}

void StallingRelay::pass(Link* link)
{
    if (!_links.contains(link) || link->server->bytesToWrite() >= kReadBuffer)
        return;
    qint64 n = qMin(link->client->bytesAvailable(), kReadBuffer);
    if (_allowance >= 0)
        n = qMin(n, _allowance);
    if (n <= 0)
        return;
    const QByteArray data = link->client->read(n);
    link->server->write(data);
    _passed += data.size();
    if (_allowance >= 0) {
        _allowance -= data.size();
        if (_allowance == 0)
            emit stopped();
    }
}

void StallingRelay::answer(Link* link)
{
    if (!_links.contains(link))
        return;
    const QByteArray data = link->server->readAll();
    if (link->client->state() == QAbstractSocket::ConnectedState)
        link->client->write(data);
}

void StallingRelay::drop(Link* link)
{
    // One end's close may end the other at once, which dropped the link.
    if (!_links.contains(link))
        return;
    const bool ended = link->client->state() == QAbstractSocket::UnconnectedState &&
                       link->server->state() == QAbstractSocket::UnconnectedState;
    if (!ended)
        return;
    _links.removeOne(link);
    link->client->deleteLater();
    link->server->deleteLater();
    delete link;
}
