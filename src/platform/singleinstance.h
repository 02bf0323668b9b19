#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;
class QTimer;

// The single-instance peer: the first process of an id holds a lock and
// listens on a local socket; a later process finds the lock taken and hands
// its message to the first one instead.
//
// Both files live in a folder only this user can enter: XDG_RUNTIME_DIR when
// it is ours and private, else a 0700 folder of our own in the user's cache
// folder (checked for owner and mode, never followed through a link). The
// listener also checks the peer's user id on every connection, since the
// socket carries commands. The lock is an advisory file lock: the system
// drops it when the process ends, so a crashed instance leaves no lock, and
// the left-over socket file is removed only by the process that then holds
// the lock.
//
// Wire format: a 32-bit big-endian byte count and that many bytes of UTF-8
// text; the listener answers "ack" once it has the whole message. One
// message is set apart: the reopen notice of a start without arguments.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // Results of the start gate.
    enum GateResult {
        NotRunning = 0,    // no other instance: this process now holds the lock
        Running = 1,       // another instance runs and took the message (or there was none)
        DeliveryFailed = 2 // another instance runs but did not acknowledge in time
    };

    explicit SingleInstance(const QString& applicationId, QObject* parent = nullptr);
    ~SingleInstance() override;

    QString applicationId() const { return _id; }

    // True when another process holds this id. Otherwise this object claims
    // the lock (once) and starts listening.
    bool isClient();
    bool isListening() const;

    // Sends one message to the instance that holds the lock; false when this
    // object holds it itself, nobody listens or no answer came in time.
    bool sendMessage(const QString& message, int timeoutMs = 5000);

    // The start gate of the program entry, usable before any application
    // object exists: when no other instance holds the id, the lock is
    // claimed for this process (a SingleInstance made later for the same id
    // takes it over) and NotRunning is answered. Otherwise the message is
    // sent with the time-out; an empty message (a start without arguments)
    // sends the reopen notice instead.
    static GateResult gate(const QString& applicationId, const QString& message, int timeoutMs = 1000);

    // What a start without arguments sends: the running instance is to come
    // forward, and nothing is to be run. It begins with a NUL character,
    // which no argument of a command line can hold, so it never reads as an
    // argument list; the listener answers it with reopenRequested() instead
    // of messageReceived().
    static QString reopenNotice();

    // The private per-user folder for the lock and the socket ("" when no
    // safe folder can be had), with "/" at the end.
    static QString runtimeFolder();
    static QString socketPath(const QString& applicationId);
    static QString lockPath(const QString& applicationId);

    // Client side of the wire format without Qt's event machinery.
    static bool deliver(const QString& socketPath, const QByteArray& utf8, int timeoutMs);

    // Largest message accepted by the listener.
    static constexpr quint32 maxMessageSize = 16 * 1024 * 1024;

    // The listener's reading of the wire format: what one connection has
    // sent so far is a whole message (then in *message), not yet one, or
    // refused (a byte count above the largest message).
    enum Frame { FrameIncomplete, FrameComplete, FrameRefused };
    static Frame readFrame(const QByteArray& data, QString* message);

signals:
    void messageReceived(const QString& message);
    void reopenRequested();

private slots:
    void acceptConnections();
    void readConnection();

private:
    struct Pending
    {
        QByteArray data;
        QTimer* timer = nullptr;
    };
    bool claimLock();
    bool startListening();
    void dropConnection(QLocalSocket* socket);

    QString _id;
    int _lockFd = -1;
    bool _checked = false;
    bool _client = false;
    QLocalServer* _server = nullptr;
    QHash<QLocalSocket*, Pending> _pending;
};
