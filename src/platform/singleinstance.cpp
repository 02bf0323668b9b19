/*
 * Keeps one process per application id: the first process takes an exclusive flock on a lock file
 * and listens on a local socket beside it, while a later process finds the lock taken and sends
 * its text over that socket instead. Both paths are runtimeFolder() plus a cleaned stem of the id.
 * The static gate() may take the lock before any SingleInstance exists and parks the descriptor in
 * s_heldLocks, from where claimLock() of a later object for the same id takes it over. On the
 * listening side acceptConnections() checks the peer's user id, readConnection() buffers bytes per
 * socket until readFrame() sees a whole length-prefixed message, then answers "ack" and emits a
 * signal; deliver() is the blocking sender.
 */
#include "singleinstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutex>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Locks claimed by the start gate, by lock path, waiting for the peer object
// of the same id to take them over.
QMutex s_heldMutex;
// Lock path to the open descriptor holding its flock; guarded by s_heldMutex, filled by gate() and
// emptied by claimLock().
QHash<QString, int> s_heldLocks;

// A folder that is a real folder (not a link), owned by us and closed to
// everybody else.
bool isPrivateFolder(const QByteArray& path, bool repairMode)
{
    struct stat st;
    // lstat rather than stat, so a symbolic link to a folder fails S_ISDIR and is refused instead
    // of followed.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // Any group or other permission bit is set: only in repair mode is the folder narrowed to
    // 0700, so runtimeFolder() never changes XDG_RUNTIME_DIR.
    if ((st.st_mode & 077) != 0) {
        if (!repairMode || ::chmod(path.constData(), 0700) != 0)
            return false;
    }
    return true;
}

// Keeps at most the first 40 characters and replaces each one outside letters, digits, '-', '_'
// and '.' with '_', so "my app/1" becomes "my_app_1"; a '-' and the first 8 hex digits of the
// SHA-1 of the full id follow, so ids that differ only after 40 characters also get their own
// files.
QString fileStem(const QString& id)
{
    QString safe;
    for (const QChar c : id.left(40)) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                        (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                        (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
                        c == QLatin1Char('_') || c == QLatin1Char('.');
        safe += ok ? c : QLatin1Char('_');
    }
    // Two ids that clean to the same text still get their own files.
    const QByteArray hash = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
    return safe + QLatin1Char('-') + QString::fromLatin1(hash);
}

int openLockFile(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    // O_NOFOLLOW makes the open fail when the lock path is a symbolic link; O_CLOEXEC keeps the
    // lock descriptor out of programs this process executes.
    return ::open(p.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Takes the lock without waiting; -1 when somebody else holds it.
int tryLock(const QString& path)
{
    const int fd = openLockFile(path);
    if (fd < 0)
        return -1;
    // LOCK_NB makes flock fail at once instead of blocking; the lock lasts as long as fd stays
    // open.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Bounds each blocking send() or recv() in deliver() by the time left on its deadline; for example
// 2500 ms becomes 2 s and 500000 us. Returns false once no time is left, which ends the exchange.
bool setTimeouts(int fd, qint64 remainingMs)
{
    if (remainingMs <= 0)
        return false;
    struct timeval tv;
    tv.tv_sec = remainingMs / 1000;
    tv.tv_usec = (remainingMs % 1000) * 1000;
    return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0 &&
           ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

} // namespace

SingleInstance::SingleInstance(const QString& applicationId, QObject* parent)
    : QObject(parent), _id(applicationId)
{
}

// The socket file is removed only while this object holds the lock, so an object without it never
// deletes the listener's file; closing the descriptor last releases the flock.
SingleInstance::~SingleInstance()
{
    if (_server) {
        const QString path = _server->fullServerName();
        _server->close();
        delete _server;
        _server = nullptr;
        // Still ours while the lock is held.
        if (_lockFd >= 0)
            QFile::remove(path);
    }
    if (_lockFd >= 0)
        ::close(_lockFd);
}

// Prefers XDG_RUNTIME_DIR when it is an absolute path to a private folder of ours, else a
// subfolder of the generic cache location; an empty result makes gate() answer NotRunning and
// isClient() answer false without listening.
QString SingleInstance::runtimeFolder()
{
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && xdg.startsWith('/') && isPrivateFolder(xdg, false)) {
        QString folder = QFile::decodeName(xdg);
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        return folder;
    }
    // A folder of our own in the user's own cache. Not in the shared
    // temporary folder: anybody can make a folder of the expected name there
    // first, and without a folder of ours every start would run as a second
    // full instance on the same settings and queues. A folder of that name
    // made by somebody else, or a link, is refused rather than used.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache) || !QDir().mkpath(cache))
        return QString();
    const QString folder = QDir::cleanPath(cache) + QStringLiteral("/vantorkiv-run");
    const QByteArray p = QFile::encodeName(folder);
    // EEXIST is accepted since the folder normally remains from an earlier run; isPrivateFolder()
    // then checks its owner, type and mode.
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    if (!isPrivateFolder(p, true))
        return QString();
    return folder + QLatin1Char('/');
}

QString SingleInstance::socketPath(const QString& applicationId)
{
    const QString folder = runtimeFolder();
    // runtimeFolder() is evaluated again on each call; the socket and the lock of one id share a
    // stem and differ only in their suffix.
    return folder.isEmpty() ? QString() : folder + fileStem(applicationId) + QStringLiteral(".sock");
}

QString SingleInstance::lockPath(const QString& applicationId)
{
    const QString folder = runtimeFolder();
    return folder.isEmpty() ? QString() : folder + fileStem(applicationId) + QStringLiteral(".lock");
}

SingleInstance::GateResult SingleInstance::gate(const QString& applicationId, const QString& message,
                                                int timeoutMs)
{
    // With no private folder there is no lock to take, so the caller runs as a full instance.
    const QString lock = lockPath(applicationId);
    if (lock.isEmpty())
        return NotRunning;
    {
        QMutexLocker locker(&s_heldMutex);
        // A lock this process already parked counts as NotRunning, and doing the check and the
        // tryLock() under the mutex keeps gate() and claimLock() from opening the same lock twice.
        if (s_heldLocks.contains(lock))
            return NotRunning;
        const int fd = tryLock(lock);
        if (fd >= 0) {
            s_heldLocks.insert(lock, fd);
            return NotRunning;
        }
    }
    // Any failure of tryLock() is taken as a lock held elsewhere, so the text is delivered and
    // only an "ack" gives Running.
    const QString text = message.isEmpty() ? reopenNotice() : message;
    return deliver(socketPath(applicationId), text.toUtf8(), timeoutMs) ? Running : DeliveryFailed;
}

QString SingleInstance::reopenNotice()
{
    // The leading QChar(0) is what sets this notice apart in readConnection().
    return QChar(0) + QStringLiteral("reopen");
}

// Repeat calls keep a held descriptor. take() moves a descriptor parked by gate() out of the
// table, so from then on only this object closes it.
bool SingleInstance::claimLock()
{
    if (_lockFd >= 0)
        return true;
    const QString lock = lockPath(_id);
    if (lock.isEmpty())
        return false;
    QMutexLocker locker(&s_heldMutex);
    if (s_heldLocks.contains(lock)) {
        _lockFd = s_heldLocks.take(lock);
        return true;
    }
    _lockFd = tryLock(lock);
    return _lockFd >= 0;
}

// startListening() runs only on the call that first claims the lock, since later calls return at
// the _lockFd test; _checked keeps the missing-folder warning to one per object.
bool SingleInstance::isClient()
{
    if (_lockFd >= 0)
        return false;
    if (runtimeFolder().isEmpty()) {
        if (!_checked)
            qWarning("SingleInstance: no private folder for the single-instance socket; not listening");
        _checked = true;
        return false;
    }
    _checked = true;
    if (!claimLock()) {
        _client = true;
        return true;
    }
    _client = false;
    startListening();
    return false;
}

bool SingleInstance::isListening() const
{
    return _server && _server->isListening();
}

bool SingleInstance::startListening()
{
    const QString path = socketPath(_id);
    // Only the holder of the lock may take away a socket file left behind.
    QLocalServer::removeServer(path);
    _server = new QLocalServer(this);
    // UserAccessOption limits the socket to the owner; the chmod below sets 0600 on the file as
    // well.
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!_server->listen(path)) {
        qWarning("SingleInstance: cannot listen on %s: %s", qPrintable(path),
                 qPrintable(_server->errorString()));
        delete _server;
        _server = nullptr;
        return false;
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
    connect(_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::acceptConnections()
{
    while (_server && _server->hasPendingConnections()) {
        QLocalSocket* socket = _server->nextPendingConnection();
        if (!socket)
            break;
        struct ucred cred;
        socklen_t len = sizeof cred;
        const int fd = int(socket->socketDescriptor());
        // SO_PEERCRED gives the uid of the connecting process, so a connection of another user is
        // aborted before any byte is read.
        if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
            cred.uid != ::geteuid()) {
            qWarning("SingleInstance: connection of another user refused");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        Pending p;
        // A peer that stalls is dropped rather than kept open.
        p.timer = new QTimer(socket);
        p.timer->setSingleShot(true);
        p.timer->start(30000);
        connect(p.timer, &QTimer::timeout, this, [this, socket] { dropConnection(socket); });
        // An entry in _pending holds the bytes so far and marks the connection as still open for
        // readConnection() and dropConnection().
        _pending.insert(socket, p);
        connect(socket, &QLocalSocket::readyRead, this, &SingleInstance::readConnection);
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { dropConnection(socket); });
        // Bytes that came with the connection raise no readyRead: read them
        // from the event loop, once the connection is set up.
        if (socket->bytesAvailable() > 0)
            QTimer::singleShot(0, this, &SingleInstance::readConnection);
    }
}

// Appends new bytes to the socket's buffer and asks readFrame(): a refused frame drops the
// connection, an incomplete one waits for the next readyRead, and bytes after a complete message
// are never looked at.
void SingleInstance::readConnection()
{
    // Also called queued without a sender: look at every open connection.
    QList<QLocalSocket*> sockets;
    if (auto* s = qobject_cast<QLocalSocket*>(sender()))
        sockets << s;
    else
        sockets = _pending.keys();
    for (QLocalSocket* socket : qAsConst(sockets)) {
        auto it = _pending.find(socket);
        if (it == _pending.end())
            continue;
        it->data += socket->readAll();
        QString message;
        const Frame frame = readFrame(it->data, &message);
        if (frame == FrameRefused) {
            dropConnection(socket);
            continue;
        }
        if (frame == FrameIncomplete)
            continue;
        _pending.erase(it);
        // Cutting all of this object's connections first keeps the coming disconnected signal from
        // reaching dropConnection(); the socket then deletes itself once disconnected, or at once
        // below when it already is.
        disconnect(socket, nullptr, this, nullptr);
        socket->write("ack", 3);
        socket->flush();
        socket->disconnectFromServer();
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->state() == QLocalSocket::UnconnectedState)
            socket->deleteLater();
        // Emitted after the "ack" is written, so the sender is not kept waiting on the handler.
        if (message == reopenNotice())
            emit reopenRequested();
        else
            emit messageReceived(message);
    }
}

// For example, data of 00 00 00 05 followed by "hello" gives size 5 and FrameComplete, and only 3
// of those 5 bytes give FrameIncomplete. The size is checked first, so an oversized count is
// refused as soon as its 4 bytes arrive instead of after buffering.
SingleInstance::Frame SingleInstance::readFrame(const QByteArray& data, QString* message)
{
    if (data.size() < 4)
        return FrameIncomplete;
    const quint32 size = qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(data.constData()));
    if (size > maxMessageSize) {
        qWarning("SingleInstance: message of %u bytes refused", size);
        return FrameRefused;
    }
    // The subtraction cannot wrap, since at least 4 bytes were checked above.
    if (quint32(data.size()) - 4 < size)
        return FrameIncomplete;
    *message = QString::fromUtf8(data.constData() + 4, int(size));
    return FrameComplete;
}

void SingleInstance::dropConnection(QLocalSocket* socket)
{
    // Only the first of the stall timer, the disconnected signal and a refused frame finds the
    // entry, so the socket is aborted and deleted once.
    if (_pending.remove(socket) == 0)
        return;
    disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->deleteLater();
}

bool SingleInstance::sendMessage(const QString& message, int timeoutMs)
{
    // isClient() claims the lock and starts listening when nobody holds it, so on the first
    // instance this returns false.
    if (!isClient())
        return false;
    return deliver(socketPath(_id), message.toUtf8(), timeoutMs);
}

bool SingleInstance::deliver(const QString& path, const QByteArray& utf8, int timeoutMs)
{
    const QByteArray p = QFile::encodeName(path);
    struct sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The path and its terminating NUL must fit in sun_path, and a text larger than the listener
    // accepts is not sent.
    if (p.isEmpty() || size_t(p.size()) >= sizeof addr.sun_path || quint64(utf8.size()) > maxMessageSize)
        return false;
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));

    // One deadline covers connecting, sending and the answer; a negative time-out counts as 0.
    QDeadlineTimer deadline(qMax(0, timeoutMs));
    int fd = -1;
    // The other instance may hold the lock but not listen yet: try again
    // until the time is up.
    for (;;) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
            break;
        const int err = errno;
        ::close(fd);
        fd = -1;
        // ENOENT and ECONNREFUSED mean no socket file or nobody accepting yet, so those retry; any
        // other error ends at once. Pauses are at most 50 ms and never past the deadline, so a 0
        // time-out makes one attempt.
        if ((err != ENOENT && err != ECONNREFUSED && err != EAGAIN && err != EINTR) || deadline.hasExpired())
            return false;
        QThread::msleep(quint64(qMin<qint64>(50, qMax<qint64>(1, deadline.remainingTime()))));
    }

    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(quint32(utf8.size()), reinterpret_cast<uchar*>(frame.data()));
    frame += utf8;
    bool ok = true;
    qint64 sent = 0;
    while (ok && sent < frame.size()) {
        if (!setTimeouts(fd, deadline.remainingTime())) {
            ok = false;
            break;
        }
        // MSG_NOSIGNAL turns a listener that closed early into an error instead of SIGPIPE; a send
        // of 0 bytes or a time-out ends the attempt.
        const ssize_t n = ::send(fd, frame.constData() + sent, size_t(frame.size() - sent), MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            ok = false;
    }
    QByteArray answer;
    while (ok && answer.size() < 3) {
        if (!setTimeouts(fd, deadline.remainingTime())) {
            ok = false;
            break;
        }
        char buf[8];
        // Reads no more than the bytes still missing from "ack"; a connection closed before three
        // bytes counts as failure.
        const ssize_t n = ::recv(fd, buf, size_t(3 - answer.size()), 0);
        if (n > 0)
            answer.append(buf, int(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            ok = false;
    }
    ::close(fd);
    return ok && answer == "ack";
}
