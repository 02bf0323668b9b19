#include "directconnectionpool.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <sys/socket.h>

namespace {

int g_idleTimeoutMs = 15000;

} // namespace

DirectConnectionPool* DirectConnectionPool::instance()
{
    static QPointer<DirectConnectionPool> pool;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return nullptr;
    if (!pool)
        pool = new DirectConnectionPool(app);
    return pool;
}

DirectConnectionPool::DirectConnectionPool(QObject* parent) : QObject(parent), _timer(new QTimer(this))
{
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, &DirectConnectionPool::expire);
}

int DirectConnectionPool::idleTimeout()
{
    return g_idleTimeoutMs;
}

void DirectConnectionPool::setIdleTimeout(int ms)
{
    g_idleTimeoutMs = qMax(1, ms);
    // The connections already idle go by the new time-out too.
    if (DirectConnectionPool* pool = instance())
        pool->armTimer();
}

QString DirectConnectionPool::key(const QString& host, quint16 port)
{
    return host.toLower() + QLatin1Char(':') + QString::number(port);
}

bool DirectConnectionPool::quiet(QTcpSocket* socket)
{
    if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesAvailable() > 0 ||
        socket->bytesToWrite() > 0)
        return false;
    // The close or stray bytes of the server may not have reached the event
    // loop yet: one look at the socket itself costs far less than a request
    // sent into a closed connection.
    char c;
    const ssize_t n = ::recv(int(socket->socketDescriptor()), &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

QTcpSocket* DirectConnectionPool::take(const QString& host, quint16 port)
{
    auto it = _idle.find(key(host, port));
    if (it == _idle.end())
        return nullptr;
    QTcpSocket* found = nullptr;
    // The most recently used first: the least likely to have been closed.
    while (!found && !it->isEmpty()) {
        QTcpSocket* socket = it->takeLast().socket;
        --_count;
        socket->disconnect(this);
        if (quiet(socket)) {
            socket->setParent(nullptr);
            found = socket;
        } else {
            close(socket);
        }
    }
    if (it->isEmpty())
        _idle.erase(it);
    armTimer();
    return found;
}

void DirectConnectionPool::put(const QString& host, quint16 port, QTcpSocket* socket)
{
    socket->setParent(this);
    QList<Idle>& list = _idle[key(host, port)];
    if (list.size() >= MaxIdlePerHost || _count >= MaxIdle || !quiet(socket)) {
        close(socket);
        if (list.isEmpty())
            _idle.remove(key(host, port));
        return;
    }
    // Anything the server says to an idle connection is its end: a close,
    // or bytes that no request asked for.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { drop(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket] { drop(socket); });
    Idle idle{socket, QElapsedTimer()};
    idle.since.start();
    list.append(idle);
    ++_count;
    armTimer();
}

void DirectConnectionPool::drop(QTcpSocket* socket)
{
    for (auto it = _idle.begin(); it != _idle.end(); ++it) {
        for (int i = 0; i < it->size(); ++i) {
            if (it->at(i).socket != socket)
                continue;
            it->removeAt(i);
            --_count;
            if (it->isEmpty())
                _idle.erase(it);
            socket->disconnect(this);
            close(socket);
            armTimer();
            return;
        }
    }
}

void DirectConnectionPool::close(QTcpSocket* socket)
{
    socket->abort();
    // It may be the sender of the signal being handled.
    socket->deleteLater();
}

void DirectConnectionPool::clear()
{
    for (auto it = _idle.begin(); it != _idle.end(); ++it) {
        for (const Idle& idle : qAsConst(*it)) {
            idle.socket->disconnect(this);
            close(idle.socket);
        }
    }
    _idle.clear();
    _count = 0;
    _timer->stop();
}

void DirectConnectionPool::expire()
{
    const qint64 limit = g_idleTimeoutMs;
    for (auto it = _idle.begin(); it != _idle.end();) {
        QList<Idle>& list = *it;
        // Oldest first: the list grows at its end.
        while (!list.isEmpty() && list.first().since.elapsed() >= limit) {
            QTcpSocket* socket = list.takeFirst().socket;
            --_count;
            socket->disconnect(this);
            close(socket);
        }
        it = list.isEmpty() ? _idle.erase(it) : std::next(it);
    }
    armTimer();
}

void DirectConnectionPool::armTimer()
{
    if (_count == 0) {
        _timer->stop();
        return;
    }
    qint64 next = -1;
    for (auto it = _idle.cbegin(); it != _idle.cend(); ++it) {
        if (it->isEmpty())
            continue;
        const qint64 left = qMax<qint64>(0, g_idleTimeoutMs - it->first().since.elapsed());
        next = next < 0 ? left : qMin(next, left);
    }
    if (next < 0) {
        _timer->stop();
        return;
    }
    // Re-armed only when the earliest end moved: puts and takes in a burst
    // leave a running timer alone.
    const int ms = int(next) + 1;
    if (!_timer->isActive() || _timer->remainingTime() > ms)
        _timer->start(ms);
}

int DirectConnectionPool::idleCount() const
{
    return _count;
}

int DirectConnectionPool::idleCount(const QString& host, quint16 port) const
{
    return _idle.value(key(host, port)).size();
}
