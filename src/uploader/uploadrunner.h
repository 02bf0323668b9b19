#pragma once

#include "netprotokiv.h"
#include "netreqfile.h"
#include "netreqfilelist.h"
#include "transferqueue.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QUrl>

#include <functional>

class NetFile;
class QIODevice;
class QTimer;

// What the upload runner asks of the window that shows its queue: whether
// it may start, and the questions and notices a user sees. The queue, its
// file, the session, the scheduler and the limit are the runner's
// TransferQueue, which the window observes. The window implements it; the
// runner's suites implement it with a fake.
class UploadRunnerHost
{
public:
    virtual ~UploadRunnerHost() = default;

    // Whether a queue pass may start anything: not paused as a whole, not
    // closing or removing rows, logged in to the service.
    virtual bool mayStartUploads() const = 0;
    // Starts uploads over from their first byte with a new address.
    virtual void resendUploads(const NetReqFileList& items) = 0;
    // An upload reached the service.
    virtual void uploadFinished(const NetReqFile& item) = 0;
    // Asks whether files changed since they were queued may go up all the
    // same, and returns at once: the answer comes later through
    // UploadRunner::answerModifiedFiles. While the question is open, files
    // that join it come here again with the others (one question for
    // them all).
    virtual void askUploadModifiedFiles(const QList<NetReqFile>& files) = 0;
    // Closes the open question unanswered; no answer is taken from it.
    virtual void dropModifiedFilesQuestion() = 0;
};

// The running uploads of one queue and their state: the queue pass, the
// start of one upload with its checks (source there and unchanged, the
// slot count, retry pauses), the answers of the protocol object, the retry
// rules of network errors and the progress of each post. No widgets: it
// changes its TransferQueue's rows, and the window shows them.
class UploadRunner : public QObject
{
    Q_OBJECT

public:
    UploadRunner(TransferQueue* queue, UploadRunnerHost* host, QObject* parent = nullptr);
    ~UploadRunner() override;

    void setNetProtoKiv(NetProtoKiv* proto);
    NetProtoKiv* netProtoKiv() const { return _proto; }

    // Retry delay in ms from [network] upload-retry-delay.
    static int retryDelayMs();
    // How long an upload waits before its next try after `errors` network
    // errors in a row without progress: 1 s, doubling with every error up
    // to the retry delay; from [network] send-retry-count errors on, the
    // break of [network] send-retry-break retry delays. An answer of the
    // service ends the wait sooner (at the earliest a second after the
    // error).
    static qint64 retryPauseMs(int errors);
    // The time between short probes of the service while an upload waits
    // longer than that for its next try ([network] upload-probe-period in
    // seconds; 0: no probes).
    static int probePeriodMs();

    // Item data set while an upload whose connection stalled (nothing moved
    // until the post's inactivity time-out) has not moved a byte again; its
    // row says so.
    static constexpr const char* stalledKey = "~stalled";

    // Milliseconds of a monotonic clock: the retry schedule runs on it.
    // Tests give their own.
    using Clock = std::function<qint64()>;
    void setClock(Clock clock);
    // The time of an upload's next try on that clock; -1 when it does not
    // wait for one.
    qint64 nextTryAt(qint64 uploadId) const;

    // One queue pass: starts what the free slots allow.
    void slotAvailable();
    // Starts one upload; false when the pass should stop here.
    bool startTransmission(const NetReqFile& item, bool force);
    bool stopTransmission(const NetReqFile& item, NetReqFile::State state, bool writeNow);
    // The session's change of an item by its name ("add", "remove", ...).
    void updateTransmissionFile(const NetReqFile& item, const QString& action, bool refresh);
    // Forgets what the runner keeps of an upload that left the session
    // (its retry pause, its address asked ahead).
    void forgetTransfer(const NetReqFile& item);
    // Keeps the list of finished uploads within its limit.
    void limitUploadedList();

    // A pass after the delay (retry pauses, a new session).
    void startResumeDelay(int ms);
    void stopResumeDelay();

    // A report of a post's progress: bytes sent of the post's total.
    void uploadProgress(NetFile* netFile, qint64 bytesSent, qint64 bytesTotal);
    // A post's bytes stopped moving on their way (the service takes none of
    // them), or move again (NetFile::uploadWaitingChanged).
    void uploadWaiting(NetFile* netFile, bool waiting);

    // Answers of the protocol object.
    void uploadResuming(fileid_t uploadId, NetFile* netFile, qint64 offset, const QUrl& uploadUrl);
    void fileUploaded(fileid_t uploadId, int folderId, fileid_t fileId, const QString& fileName);
    void uploadError(fileid_t uploadId, NetFile* netFile, QIODevice* device, NetProtoKiv::ErrorCode errorCode,
                     const QString& errorMessage);

    // The user's answer to the question about changed files: true uploads
    // them as they are now (from their first byte), false removes them
    // from the queue. Files that left the queue meanwhile stay gone.
    void answerModifiedFiles(bool upload);
    // Takes the open question back unanswered (a logout, the window
    // closing): its files stay queued as they were and are asked about
    // again at their next turn.
    void withdrawModifiedFilesQuestion();
    // Whether an item waits for that answer: passes leave it alone.
    bool waitsForAnswer(const NetReqFile& item) const { return _modifiedFiles.contains(item); }

    // Forgets an upload's network errors and retry pause.
    void resetRetryPause(qint64 uploadId);

    // Upload addresses asked before their files' turn: a small file's post
    // takes less time than asking the service for its address, so a pass
    // asks for the next waiting files' addresses (a few at once) while
    // the slots are busy, and a file whose turn comes posts at once. At
    // most the slot count plus a few are held or on their way.
    static int addressesAheadLimit();
    // The files with an address held or asked, and those with one held.
    QList<qint64> addressesAsked() const;
    QList<qint64> addressesReady() const;
    // Forgets them all (a logout, another account), dropping the requests
    // still on their way.
    void dropAddressesAhead();

private slots:
    void transmissionTotalProgress(qint64 bytesSent, qint64 bytesTotal);
    void postWaitingChanged(bool waiting);
    // The service answered something: uploads that wait after network
    // errors try again now.
    void serviceAnswered();
    void probeService();

private:
    // What keeps an upload from being retried at once after network errors
    // that made no progress: the offset of its last started post and a
    // not-before time that doubles with every error.
    struct RetryPause
    {
        qint64 lastOffset = -1;
        qint64 failedAt = -1; // on the clock; -1 before the first error
        qint64 notBefore = 0; // on the clock
    };

    bool modifiedFileQuestion(const NetReqFile& item);
    // A changed file the user lets go up: its new time and size, and no
    // resume of a post of its old bytes.
    void renewChangedFile(NetReqFile& item);
    // The item's bytes for a post's count of body bytes sent of its total.
    static qint64 itemBytes(const NetReqFile& item, qint64 bytesSent, qint64 bytesTotal);
    // A queue pass from the event loop, once however often asked.
    void passSoon();
    bool waitsForRetryPause(const NetReqFile& item);
    qint64 now() const;
    // Sets when the upload's next try comes and says so on its row.
    void setNextTry(NetReqFile& item, RetryPause& pause, qint64 at);
    // Runs a pass when the soonest wait ends, and probes while one is long.
    void armRetryTimers();
    NetReqFile fileWithId(qint64 id) const;
    // The item that carries the post's device; null when none does.
    NetReqFile fileWithNetFile(const NetFile* netFile) const;
    // An address asked ahead: the request while it waits, then the answer,
    // with what it was asked for.
    struct AddressAhead
    {
        NetReplyData request;
        QUrl address;
        int folderId = -1;
        QString fileName;
        QSize imageSize;
        int drommelId = -1;
        qint64 askedAt = 0; // on _clock
        // The background write of the queue file that holds the address
        // (0 while none was asked).
        quint64 written = 0;
    };
    static QSize imageSizeFor(const NetReqFile& item);
    // Whether an item waits for its turn as a fresh upload (no address yet).
    bool waitsForAddress(const NetReqFile& item) const;
    bool addressFits(const AddressAhead& ahead, const NetReqFile& item) const;
    void askAddressesAhead();
    void dropAddressAhead(qint64 uploadId);
    void addressAheadArrived(fileid_t uploadId, const QUrl& address);
    void writeAddressesAhead();
    void followProgress(NetFile* netFile, bool follow);

    TransferQueue* _queue = nullptr;
    TransferList* _list = nullptr;
    UploadRunnerHost* _host = nullptr;
    QPointer<NetProtoKiv> _proto;
    // Network errors in a row of each upload.
    QHash<qint64, int> _delayed;
    QHash<qint64, RetryPause> _retryPauses;
    QElapsedTimer _monotonic;
    Clock _clock;
    QTimer* _probeTimer = nullptr;
    // Files waiting for the answer to the question about changed files
    // (asked when this is not empty).
    QList<NetReqFile> _modifiedFiles;
    bool _passQueued = false;
    QHash<qint64, AddressAhead> _ahead;
    // Files whose address asked ahead did not come: asked at their start.
    QSet<qint64> _aheadFailed;
    // Addresses that came since the last background write of the queue.
    QSet<qint64> _aheadUnwritten;
    bool _aheadWriteQueued = false;
    // The upload that starts with an address asked ahead, and the write
    // that holds that address, while its post is made.
    qint64 _startingId = 0;
    quint64 _startingWritten = 0;
};
