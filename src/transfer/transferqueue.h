#pragma once

#include "netreqfile.h"
#include "netreqfilelist.h"
#include "transferlist.h"

#include <QObject>
#include <QString>

class QTimer;

// The transfers of one module (downloads or uploads) as a session, without
// any widget: the queue itself (its rows and its file, a TransferList),
// what one burst of work counts (bytes and files, total and
// done), which items take part and which run now, the scheduler that asks
// for queue passes, the retry timer, the speed limit shared among the
// running transfers, the items that wait for a connection and the global
// pause. The engine that moves the bytes drives it; the window shows what
// its signals say.
class TransferQueue : public QObject
{
    Q_OBJECT

public:
    // What happens to an item in the session.
    enum class Change {
        Add,     // joins the session, waiting
        Start,   // runs (joins first where it did not)
        Update,  // its size or bytes changed (the old values in its user data)
        Pause,   // stops running, stays in the session
        Suspend, // waits for a connection, stays running
        Error,   // leaves the session unfinished
        Done,    // finished
        Remove,  // left the queue
        Reset    // the session starts over empty
    };
    // The names some callers still pass ("add", "start", ...): false for a
    // name that says no change.
    static bool changeNamed(const QString& name, Change* change);
    static QString nameOf(Change change);

    struct Session
    {
        qint64 bytesTotal = 0;
        qint64 bytesTransmitted = 0;
        qint64 filesTotal = 0;
        qint64 filesDone = 0;
        NetReqFileList sessionFiles;
        NetReqFileList activeFiles;
    };

    // The module's name says where its global pause is kept.
    explicit TransferQueue(const QString& moduleName, QObject* parent = nullptr);
    ~TransferQueue() override;

    QString moduleName() const { return _moduleName; }

    // --- the queue: its rows, finished items first, and its file
    TransferList* list() const { return _list; }

    // --- the session
    const Session& session() const { return _session; }
    // Tests set the counts to draw the progress line.
    Session& sessionForTest() { return _session; }
    bool isActive(const NetReqFile& item) const { return _session.activeFiles.contains(item); }
    bool isInSession(const NetReqFile& item) const { return _session.sessionFiles.contains(item); }
    int activeCount() const { return _session.activeFiles.size(); }
    bool isBusy() const { return !_session.activeFiles.isEmpty(); }
    // Every file of the session is done (or there is none).
    bool isIdle() const { return _session.filesDone == _session.filesTotal; }

    // An item's part in the session changed; `refresh`: the progress line
    // follows now.
    void change(const NetReqFile& item, Change change, bool refresh = false);
    void change(const NetReqFileList& items, Change change, bool refresh = false);
    // The same by name, for the callers that pass names.
    void change(const NetReqFile& item, const QString& name, bool refresh = false);
    void reset(bool refresh = true) { change(NetReqFile(), Change::Reset, refresh); }
    // The item runs: the limit is shared again.
    void start(const NetReqFile& item);
    // The item stopped in the given state (Paused, Transmited, Error,
    // Suspended): the session counts it, the limit is shared again.
    void stop(const NetReqFile& item, NetReqFile::State state);
    // Nothing runs any more, the session's counts stay (the module closes).
    void forgetActive();
    // The item's count of bytes moved: the session's count follows it, and
    // the speed when they moved now (not when a transfer goes on from bytes
    // that moved before). `paced`: the count marks the pace of the stream
    // (not an upload's first bytes filling the buffers on the way; see
    // SlidingRate).
    void setTransmittedBytes(NetReqFile& item, qint64 bytes, bool movedNow = true, bool paced = true);
    // The same where the item's row and the progress line follow
    // (transmittedBytesShown).
    void showTransmittedBytes(NetReqFile& item, qint64 bytes, bool movedNow = true, bool paced = true);
    // A transfer ended and its item has its new state: a slot is free (a
    // pass follows).
    void releaseSlot();
    // The progress line follows now.
    void refreshProgress() { emit progressChanged(); }
    // A transfer stopped or waits: the speed and the remaining time follow.
    void refreshSpeed() { emit speedChanged(); }
    // A queue pass ended: the view and the progress line catch up.
    void endPass() { emit passEnded(); }

    // --- scheduling
    // A freed slot or new work: one queue pass soon, however often asked.
    void requestPass();
    // A pass in at most `ms` milliseconds; an earlier one already due stays.
    void requestPassWithin(int ms);
    // A retry pass in at most `ms` milliseconds (an earlier one stays).
    void requestRetryPass(int ms);
    // A retry pass in `ms` milliseconds, whatever was due (a new login).
    void restartRetryPass(int ms);
    void stopPasses();
    void stopRetryPass();
    bool isPassDue() const;
    // Tests look at the timers.
    QTimer* passTimer() const { return _passTimer; }
    QTimer* retryTimer() const { return _retryTimer; }

    // --- the speed limit, bytes per second (0: none)
    qint64 limit() const { return _limit; }
    // Sets the limit (a negative value keeps it) and shares it again.
    void setLimit(qint64 bytesPerSecond);
    // Shares the limit among the running transfers again.
    void recountLimit() { setLimit(-1); }
    // Each running transfer's share (0: no limit).
    qint64 limitShare() const;

    // --- connections
    bool isWaitingForConnection() const { return !_waitingForConnection.isEmpty(); }
    // Item data set while a running transfer moves no bytes: it connects
    // (connectingToService) or first asks the service how much of it the
    // service holds (checkingWithService), or its bytes stopped moving on
    // the way: the service takes none of them (waitingForService). Its row
    // says which.
    static constexpr const char* connectingKey = "~connecting";
    static constexpr const char* connectingToService = "connect";
    static constexpr const char* checkingWithService = "check";
    static constexpr const char* waitingForService = "wait";
    // The item's transfer runs but moves no bytes: it connects, asks the
    // service first or waits for the service to take its bytes, as `phase`
    // says (connectingKey), and its row says so. Its bytes moving now
    // (setTransmittedBytes, setFlowing) or its stop ends that. A transfer
    // that waited for the connection and tries again waits for it until its
    // bytes move.
    void setConnecting(NetReqFile& item, const char* phase);
    static bool isConnecting(const NetReqFile& item) { return item.hasUserData(connectingKey); }
    // The item's bytes move (again), also where its count has not grown
    // yet: its row and the speed show it as moving.
    void setFlowing(NetReqFile& item);
    // Some running transfer connects (or asks the service first).
    bool isConnecting() const { return _connecting; }
    // Some running transfer waits for the service to take its bytes.
    bool isWaitingForService() const { return _waitingForService; }
    // Some running transfer moves bytes: it neither connects, waits for the
    // service to take them, nor waits for the connection.
    bool isMoving() const { return _moving; }

    // --- the user's global pause
    bool isPaused() const;
    // Stored at once.
    void setPaused(bool paused);

signals:
    // An item's part is about to change (before the session counts it).
    void changing(const NetReqFile& item, TransferQueue::Change change);
    // The first transfer of a burst runs.
    void workStarted();
    // Every file of the session is done or gone: the session started over.
    void sessionEnded();
    // The counts changed where the progress line should follow now.
    void progressChanged();
    // Bytes moved now (for the speed); `paced` as setTransmittedBytes has it.
    void bytesMoved(qint64 bytes, bool paced);
    // The item's count of bytes changed (showTransmittedBytes): its row and
    // the progress line follow; `movedNow` as given there.
    void transmittedBytesShown(const NetReqFile& item, bool movedNow);
    // A transfer stopped, waits, connects or moves bytes again: the speed
    // and the remaining time follow.
    void speedChanged();
    void passEnded();
    // Time for a queue pass.
    void passRequested();
    // A retry pass is due in at most `ms` milliseconds.
    void retryPassRequested(int ms);
    // A transfer ended, its slot is free.
    void slotReleased();
    // The share of the limit each running transfer gets changed.
    void limitShareChanged(qint64 share);
    void waitingForConnectionChanged(bool waiting);
    // isMoving() changed (speedChanged() comes first).
    void movingChanged(bool moving);

private:
    // What many requests for a pass wait to make one, where waiting is due.
    static constexpr int kPassDelayMs = 250;
    void apply(const NetReqFile& item, Change change, bool refresh, bool announce);
    void runPass();
    void endSession(const NetReqFile& item, const char* from);
    void noteConnectionWait(const NetReqFile& item, Change change);
    void dropConnectionWait(const NetReqFile& item);
    // Bytes of the item move: no phase without movement holds any more.
    bool endConnecting(NetReqFile& item);
    void noteMoving();

    QString _moduleName;
    TransferList* _list = nullptr;
    Session _session;
    NetReqFileList _waitingForConnection;
    bool _moving = false;
    bool _connecting = false;
    bool _waitingForService = false;
    qint64 _limit = 0;
    QTimer* _passTimer = nullptr;
    QTimer* _retryTimer = nullptr;
    bool _inPass = false;
};

Q_DECLARE_METATYPE(TransferQueue::Change)
