#include "connectionreceiver.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::atomic<int> g_method{ConnectionReceiver::Splice};

// Bytes one read of the copy path takes at most.
constexpr qint64 CopyStep = 128 * 1024;
// The pipe of the splice path: larger means fewer calls per MiB; the
// system caps what an unprivileged process gets.
constexpr int PipeWanted = 1024 * 1024;

qint64 monotonicNs()
{
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

ConnectionReceiver::ConnectionReceiver(int socketFd, int fileFd, qint64 fileOffset, qint64 maxBytes,
                                       const QByteArray& head, QObject* parent)
    : QObject(parent), _socketArg(socketFd), _fileArg(fileFd), _offset(fileOffset), _head(head),
      _max(maxBytes < 0 ? -1 : maxBytes), _method(g_method.load())
{
    if (maxBytes >= 0 && _head.size() > maxBytes)
        _head.truncate(int(maxBytes));
}

ConnectionReceiver::~ConnectionReceiver()
{
    stop();
}

void ConnectionReceiver::release()
{
    closeFd(_sock);
    closeFd(_file);
    closeFd(_wake);
    closeFd(_pipe[0]);
    closeFd(_pipe[1]);
    std::free(_buffer);
    _buffer = nullptr;
}

void ConnectionReceiver::setDefaultMethod(Method method)
{
    g_method = method;
}

ConnectionReceiver::Method ConnectionReceiver::defaultMethod()
{
    return Method(g_method.load());
}

bool ConnectionReceiver::start()
{
    if (_thread.joinable() || _joined)
        return false;
    _sock = ::fcntl(_socketArg, F_DUPFD_CLOEXEC, 0);
    _file = _sock >= 0 ? ::fcntl(_fileArg, F_DUPFD_CLOEXEC, 0) : -1;
    _wake = _file >= 0 ? ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
    if (_wake < 0) {
        _errno = errno;
        closeFd(_sock);
        closeFd(_file);
        return false;
    }
    // The worker waits in poll(), so the socket reads must not block.
    const int flags = ::fcntl(_sock, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK))
        ::fcntl(_sock, F_SETFL, flags | O_NONBLOCK);
    if (_method == Splice) {
        if (::pipe2(_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
            ::fcntl(_pipe[1], F_SETPIPE_SZ, PipeWanted);
            _pipeSize = ::fcntl(_pipe[1], F_GETPIPE_SZ);
            if (_pipeSize <= 0)
                _pipeSize = 65536;
        } else {
            _method = Copy;
        }
    }
    _noticedAt = monotonicNs();
    _thread = std::thread([this] { run(); });
    return true;
}

void ConnectionReceiver::stop()
{
    if (_joined)
        return;
    _joined = true;
    if (_thread.joinable()) {
        _stopRequested = true;
        const quint64 one = 1;
        if (::write(_wake, &one, sizeof one) < 0) {
            // The counter cannot overflow at one write: nothing to do.
        }
        _thread.join();
    }
    release();
    // Notices the worker posted before it ended do not reach the owner.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

void ConnectionReceiver::setRateLimit(qint64 bytesPerSecond)
{
    _rateLimit = qMax<qint64>(0, bytesPerSecond);
    if (_wake >= 0) {
        const quint64 one = 1;
        if (::write(_wake, &one, sizeof one) < 0) {
            // A full counter has woken the worker already.
        }
    }
}

void ConnectionReceiver::limitTo(qint64 maxBytes)
{
    if (maxBytes < 0)
        return;
    qint64 now = _max.load();
    while (now < 0 || maxBytes < now) {
        // The worker only takes what the bound allows at the time: it may
        // have taken more than the new bound already, never more than the old.
        if (_max.compare_exchange_weak(now, qMax(maxBytes, _received.load())))
            break;
    }
}

// --- the worker -------------------------------------------------------------------

void ConnectionReceiver::run()
{
    if (!_head.isEmpty()) {
        _received = _head.size();
        const bool ok = writeAll(_head.constData(), _head.size());
        _head = QByteArray();
        if (!ok) {
            finish(FileFailed, errno);
            return;
        }
    }
    for (;;) {
        if (_stopRequested) {
            finish(Stopped);
            return;
        }
        const qint64 bound = _max.load();
        qint64 want = bound < 0 ? CopyStep * 8 : bound - _received.load();
        if (want <= 0) {
            finish(Complete);
            return;
        }
        int waitMs = -1;
        const qint64 allowed = allowance(&waitMs);
        bool socketReady = allowed > 0;
        if (allowed == 0) {
            // Paced: wait for the time the next bytes are worth.
        } else {
            want = qMin(want, allowed);
            bool switched = false;
            const bool moved = _method == Splice ? moveBySplice(want, &switched) : moveByCopy(want);
            if (_end != Running)
                return;
            if (moved || switched) {
                notice(false);
                continue;
            }
        }
        // Nothing to read now: hand over what is written before waiting.
        if (_written.load() != _noticed) {
            const qint64 due = (_noticedAt + qint64(NoticeMs) * 1000000 - monotonicNs()) / 1000000;
            if (due <= 0)
                notice(true);
            else if (waitMs < 0 || due < waitMs)
                waitMs = int(due) + 1;
        }
        pollfd fds[2] = {{_wake, POLLIN, 0}, {_sock, short(socketReady ? POLLIN : 0), 0}};
        const int n = ::poll(fds, socketReady ? 2 : 1, waitMs);
        if (n < 0 && errno != EINTR) {
            finish(SocketFailed, errno);
            return;
        }
        if (n > 0 && (fds[0].revents & POLLIN)) {
            quint64 count = 0;
            if (::read(_wake, &count, sizeof count) < 0) {
                // Already drained by an earlier wake-up.
            }
        }
    }
}

// The bytes that may be taken now under the rate limit; 0 with the time to
// wait for more, or a large number without a limit.
qint64 ConnectionReceiver::allowance(int* waitMs)
{
    const qint64 limit = _rateLimit.load();
    if (limit <= 0) {
        _pacedLimit = 0;
        return CopyStep * 8;
    }
    const qint64 now = monotonicNs();
    // Up to a tenth of a second's worth may come at once: small enough for
    // the limit to hold within a second, large enough for few wake-ups.
    const double burst = qMax<double>(4096.0, double(limit) / 10.0);
    if (_pacedLimit != limit || _refilledNs < 0) {
        _pacedLimit = limit;
        _tokens = qMin(_tokens, burst);
        _refilledNs = now;
    }
    _tokens = qMin(burst, _tokens + double(now - _refilledNs) * double(limit) / 1e9);
    _refilledNs = now;
    const double least = qMin(burst, 1024.0);
    if (_tokens >= least)
        return qint64(_tokens);
    *waitMs = qMax(1, int((least - _tokens) * 1000.0 / double(limit)) + 1);
    return 0;
}

bool ConnectionReceiver::moveByCopy(qint64 want)
{
    if (!_buffer) {
        _buffer = static_cast<char*>(std::malloc(size_t(CopyStep)));
        if (!_buffer) {
            finish(SocketFailed, ENOMEM);
            return false;
        }
    }
    const ssize_t got = ::recv(_sock, _buffer, size_t(qMin(want, CopyStep)), MSG_DONTWAIT);
    if (got > 0) {
        countReceived(got);
        if (!writeAll(_buffer, got))
            finish(FileFailed, errno);
        return true;
    }
    if (got == 0) {
        finish(PeerClosed);
        return false;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return false;
    finishBySocketError(errno);
    return false;
}

void ConnectionReceiver::finishBySocketError(int err)
{
    // A reset is how many servers end an answer they consider done: the
    // owner judges by the counts whether the body was whole.
    finish(err == ECONNRESET ? PeerClosed : SocketFailed, err);
}

void ConnectionReceiver::countReceived(qint64 got)
{
    _received += got;
    if (_rateLimit.load() > 0)
        _tokens -= double(got);
}

bool ConnectionReceiver::moveBySplice(qint64 want, bool* switched)
{
    const ssize_t got = ::splice(_sock, nullptr, _pipe[1], nullptr, size_t(qMin(want, _pipeSize)),
                                 SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    if (got < 0) {
        if (errno == EAGAIN || errno == EINTR)
            return false;
        if (errno == EINVAL || errno == ENOSYS) {
            // The socket cannot splice: the copy takes over (the pipe is empty).
            _method = Copy;
            *switched = true;
            return false;
        }
        finishBySocketError(errno);
        return false;
    }
    if (got == 0) {
        finish(PeerClosed);
        return false;
    }
    countReceived(got);
    qint64 left = got;
    while (left > 0) {
        loff_t at = _offset + _written.load();
        const ssize_t put = ::splice(_pipe[0], nullptr, _file, &at, size_t(left), SPLICE_F_MOVE);
        if (put > 0) {
            left -= put;
            _written += put;
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && (errno == EINVAL || errno == ENOSYS)) {
            // The file system cannot take a splice: the bytes in the pipe
            // are read out and written, and the copy takes over.
            if (!_buffer)
                _buffer = static_cast<char*>(std::malloc(size_t(CopyStep)));
            while (left > 0 && _buffer) {
                const ssize_t r = ::read(_pipe[0], _buffer, size_t(qMin(left, CopyStep)));
                if (r < 0 && errno == EINTR)
                    continue;
                if (r <= 0)
                    break;
                left -= r;
                if (!writeAll(_buffer, r)) {
                    finish(FileFailed, errno);
                    return true;
                }
            }
            if (left > 0) {
                finish(FileFailed, _buffer ? EIO : ENOMEM);
                return true;
            }
            _method = Copy;
            return true;
        }
        finish(FileFailed, put < 0 ? errno : EIO);
        return true;
    }
    return true;
}

bool ConnectionReceiver::writeAll(const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(_file, data, size_t(size), off_t(_offset + _written.load()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= n;
        _written += n;
    }
    return true;
}

void ConnectionReceiver::finish(End end, int err)
{
    if (_end != Running)
        return;
    _errno = err;
    _end = end;
    if (end == Stopped)
        return; // the owner waits for the thread and wants no signal
    // The end is delivered on the owner's thread, where the thread is
    // joined; a queued call is the one way to reach it from here.
    QMetaObject::invokeMethod(this, &ConnectionReceiver::deliverEnd, Qt::QueuedConnection);
}

void ConnectionReceiver::notice(bool now)
{
    const qint64 written = _written.load();
    if (written == _noticed)
        return;
    const qint64 t = monotonicNs();
    if (!now && t - _noticedAt < qint64(NoticeMs) * 1000000)
        return;
    _noticed = written;
    _noticedAt = t;
    // One notice at a time: one still waiting reads the counts when it is
    // delivered, after these bytes. Queued to the owner's thread, the one
    // way to reach it from here.
    if (!_noticePending.exchange(true))
        QMetaObject::invokeMethod(this, &ConnectionReceiver::deliverNotice, Qt::QueuedConnection);
}

// --- on the owner's thread ----------------------------------------------------------

void ConnectionReceiver::deliverNotice()
{
    _noticePending = false;
    emit progressed();
}

void ConnectionReceiver::deliverEnd()
{
    if (_joined)
        return;
    _joined = true;
    if (_thread.joinable())
        _thread.join();
    // The connection and the file are let go at once, not with this object.
    release();
    emit progressed();
    emit finished();
}
