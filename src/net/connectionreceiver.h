#pragma once

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <thread>

// Receives the rest of one connection's body on a thread of its own and
// writes it into a file at its place: socket bytes go to the file by their
// offset (through a pipe with splice where the system has it, so they are
// copied once, else read into one buffer and written with pwrite), and the
// owner's thread only hears how far it got. It never takes more than its
// bound off the socket, so it writes nothing beyond it.
//
// The counts are exact: written() is what the file holds from the offset on
// (a write the system refused, or bytes still on their way when the
// receiver stopped, are not in it); received() what was taken off the
// socket. Both only grow, and a count read on the owner's thread is never
// ahead of the file.
class ConnectionReceiver : public QObject
{
    Q_OBJECT
public:
    enum End {
        Running,
        Complete,     // the bound was reached
        PeerClosed,   // the other side closed (or reset) the connection
        SocketFailed, // reading the socket failed: error() says why
        FileFailed,   // writing the file failed: error() says why
        Stopped       // stop() was called
    };
    // How bytes move from the socket to the file.
    enum Method { Splice, Copy };

    // The descriptors are duplicated: the caller keeps (and closes) its own.
    // head: body bytes already taken off the socket, written first (they
    // count against maxBytes). maxBytes: the most bytes written; -1 for no
    // bound (until the other side closes).
    ConnectionReceiver(int socketFd, int fileFd, qint64 fileOffset, qint64 maxBytes,
                       const QByteArray& head = QByteArray(), QObject* parent = nullptr);
    // Stops the worker and waits for it.
    ~ConnectionReceiver() override;

    // Starts the worker; false when a descriptor or the thread could not be
    // had (error() holds the errno), and nothing was read then.
    bool start();
    // Ends the worker and waits for it; the counts are final when it
    // returns, and no signal follows.
    void stop();

    // Bytes per second at most; 0 for no limit. Safe while running.
    void setRateLimit(qint64 bytesPerSecond);
    // Lowers the bound (never below what was already taken).
    void limitTo(qint64 maxBytes);

    qint64 received() const { return _received.load(); }
    qint64 written() const { return _written.load(); }
    qint64 fileOffset() const { return _offset; }
    qint64 bound() const { return _max.load(); }
    End end() const { return End(_end.load()); }
    // The errno of a failure (or of start()).
    int error() const { return _errno.load(); }
    Method method() const { return Method(_method.load()); }
    bool isRunning() const { return _thread.joinable() && end() == Running; }

    // The method new receivers start with (tests force the copy).
    static void setDefaultMethod(Method method);
    static Method defaultMethod();
    // The least time between two progress notices, in milliseconds.
    static constexpr int NoticeMs = 10;

signals:
    // New bytes are in the file. Coalesced: one notice may stand for many
    // writes, and the counts tell how many.
    void progressed();
    // The worker ended by itself (not by stop()); counts and end() are final.
    void finished();

private:
    void run();
    // Closes the descriptors and frees the buffer (the worker has ended).
    void release();
    bool moveBySplice(qint64 want, bool* switched);
    bool moveByCopy(qint64 want);
    bool writeAll(const char* data, qint64 size);
    void finish(End end, int err = 0);
    void finishBySocketError(int err);
    void countReceived(qint64 got);
    void notice(bool now);
    void deliverNotice();
    void deliverEnd();
    qint64 allowance(int* waitMs);

    int _socketArg;
    int _fileArg;
    int _sock = -1;
    int _file = -1;
    int _wake = -1;
    int _pipe[2] = {-1, -1};
    qint64 _pipeSize = 0;
    const qint64 _offset;
    QByteArray _head;
    char* _buffer = nullptr;

    std::thread _thread;
    std::atomic<qint64> _max;
    std::atomic<qint64> _received{0};
    std::atomic<qint64> _written{0};
    std::atomic<qint64> _rateLimit{0};
    std::atomic<int> _end{Running};
    std::atomic<int> _errno{0};
    std::atomic<int> _method;
    std::atomic<bool> _stopRequested{false};
    std::atomic<bool> _noticePending{false};
    // Worker only: pacing and notices.
    double _tokens = 0;
    qint64 _refilledNs = -1;
    qint64 _pacedLimit = 0;
    qint64 _noticedAt = 0;
    qint64 _noticed = 0;
    // Owner only: stop() ran, or the end was delivered.
    bool _joined = false;
};
