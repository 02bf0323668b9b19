#pragma once

#include "downloadpartslist.h"
#include "downloadvouch.h"
#include "netreqfile.h"
#include "netreqfilelist.h"
#include "transferqueue.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

class DownloadEngineHost;
class NetFile;
class NetProtoKiv;
class NetRequest;
class QFile;
class QTimer;
class QUrl;

typedef qint64 realid_t;

// The item's local path while it downloads: its folder + the temporary name
// when it has one, else its final local path.
QString localFilePath(const NetReqFile& item);
// "name (n).ext": the n-th other name of a file.
QString numberedFileName(const QString& name, int n);

// The download engine: turns queued items into ranged HTTP transfers,
// split over several connections, written at their offsets into temporary
// files that take their final name once every byte is on disk; resumes,
// judges how a transfer ended and retries. It owns the running transfers
// and their state; the queue and its file are its TransferQueue's, the
// user its host's.
class DownloadEngine : public QObject
{
    Q_OBJECT

public:
    // One running transfer, found by its NetFile.
    struct DownloadEntry
    {
        QFile* file = nullptr;
        QTimer* readTimer = nullptr;
        NetReqFile item;
        // Reading as the bytes come (see updateDrainMode), since when, and
        // the bytes read in the current period.
        bool drainAgain = false;
        qint64 drainSince = 0;
        qint64 drainBytes = 0;
        // The ranges as last recorded in the queue file, and when.
        DownloadPartsList recordedParts;
        qint64 recordedAt = 0;
        // The ranges as last noted on the temporary file itself, and
        // whether its file system keeps such notes (unknown until the
        // first one).
        DownloadPartsList notedParts;
        bool notesKept = false;
        bool notesRefused = false;
        // Tells the entry from later ones; a sync of the file runs.
        quint64 serial = 0;
        bool syncing = false;
        // The bytes read when the last sync (or writeback) of the file was
        // started.
        qint64 flushedBytes = 0;
        // The bytes this attempt wrote to the file.
        qint64 readBytes = 0;
        // Every read of the transfer lands here before it is written.
        QByteArray readBuffer;
        // Why the engine ended the attempt: a reason that fails the item at
        // once, or an answer that cannot be the file (a protocol violation).
        QString failReason;
        QString violation;
        // The bytes on disk cannot be the item's: start from byte 0.
        bool restart = false;
        // Because the file on the server is another one now (or cannot be
        // shown to be the one they came from).
        bool changed = false;
        // The server failed for now: tried again later, no violation.
        bool retryOnly = false;
        // The resume was answered "range not satisfiable": done when the
        // file is whole, else fetched again from byte 0.
        bool notSatisfiable = false;
        // Stopped for the program's end: the item keeps the state it was given.
        bool keepState = false;
        // This attempt made the file (it was not there before).
        bool created = false;
    };

    // The queue keeps the rows and their file, the session, the scheduler
    // and the limit; the host is what the user sees.
    DownloadEngine(TransferQueue* queue, DownloadEngineHost* host, QObject* parent = nullptr);
    ~DownloadEngine() override;

    // --- scheduling
    // One pass over the queue: starts what is due while slots are free.
    void slotAvailable();
    bool startTransmission(const NetReqFile& item, bool force);
    bool stopTransmission(const NetReqFile& item, NetReqFile::State state, bool flag);
    // A transfer's bytes on disk, as its connections report them: the item,
    // its row and the progress line follow.
    void showProgress(NetFile* netFile, qint64 bytesTransmitted);
    // Stops the item's transfer for the program's end: its item keeps the
    // state the caller gives it.
    void stopKeepingState(const NetReqFile& item);

    // --- transfers
    NetFile* createNetFile(const NetReqFile& item, const QString& url = QString(), QFile* file = nullptr);
    void removeNetFile(const NetReqFile& item, bool closeFile);
    QTimer* netFileTimer(NetFile* netFile, DownloadEntry* entry = nullptr);
    const QHash<NetFile*, DownloadEntry*>& entries() const { return _entries; }
    // What the engine makes of the head of one answer, on any connection of
    // a transfer: the one table of what counts as the item's bytes.
    struct Verdict
    {
        enum Kind {
            Take,           // the item's bytes as asked (a range may be shorter)
            Bodyless,       // an answer without a body: the same range is asked again
            Refused,        // not the answer to what was asked: a failed attempt
            WholeAgain,     // the whole item to a range request: fetched again from byte 0
            Expired,        // the address expired: a fresh one is asked for
            Fail,           // the item fails with the reason
            Retry,          // the server fails for now: tried again later
            NotSatisfiable, // the resume is beyond what the server has
            Changed,        // not the file whose bytes are on disk: fetched again from byte 0
        };
        Kind kind = Take;
        QString reason;
        // Take: a range [first, last] of a file of `size` bytes, or the whole
        // file (`size`: the length it announced, -1 for none). Changed: the
        // size the file has now, -1 when the answer does not say.
        bool ranged = false;
        qint64 first = 0;
        qint64 last = -1;
        qint64 size = -1;
    };
    Verdict judgeAnswer(const NetFile* connection, const NetReqFile& item) const;

    // A connection of the transfer has bytes; an answer's head arrived on
    // one (judged, and the attempt ended where it is not the item's); the
    // head of the transfer's first answer that was taken (sizes, splitting);
    // the transfer ended.
    void netFileDataAvailable(NetFile* connection);
    void answerArrived(NetFile* connection);
    void metaDataChanged(NetFile* netFile);
    bool readNetFileData(NetFile* netFile);
    void netFileDataFinished(NetFile* netFile);
    bool netFileLocalError(NetFile* netFile, const QString& errMessage);
    void fileTokenExpired(NetFile* netFile);
    void refreshFileUrl(qint64 fileId, realid_t fileRealId, const QString& url,
                        const QString& expire = QString());

    // --- a new start
    // A finished item whose final name the disk may not have kept (its
    // folder could not be synced): a temporary file that holds every byte
    // takes the name again; without one the item goes back to the queue
    // (Queued; true then), since the file it stands for is not there.
    bool checkFinished(const NetReqFile& item);

    // --- the small files that start before the others
    NetReqFileList forcedList() const { return _forced; }
    // Follows the session's changes of an item (added, done, removed,
    // failed, reset).
    void updateForcedList(const NetReqFile& item, TransferQueue::Change change);

    // --- retries
    // Milliseconds until the item may be tried again (0: now).
    qint64 retryWaitMs(const NetReqFile& item) const;
    // The wait before the next try after `failures` failed tries in a row.
    static int retryDelayMs(int failures);
    // The length of a second in those waits (1000 ms, the most): suites
    // whose cases count the tries but do not time them shorten it.
    static void setRetryDelayUnit(int ms);
    // The user asked for the item: it is tried at once, and with every
    // connection again when `connections`.
    void forgetFailures(qint64 fileLinkId, bool connections = false);

    // The program ends: the temporary names given ahead to items whose
    // files were never made are taken back, so that the queue file names
    // only files that may exist. True when any was.
    bool releaseNamesAhead();
    // Whether the file under the item's temporary name is one this engine
    // (or a run before it) made, as it can show: false for a name only
    // given, and for a file someone else put there.
    bool madeTempFile(const NetReqFile& item) const;
    // The item forgets its temporary name, what it knew of that file and
    // its bytes.
    static void forgetTempName(NetReqFile& item);

    // Tests run through the shared access manager instead of the direct client.
    static void setDirectClientAllowed(bool allowed);
    // Called, when set, at "started" (a transfer was opened), "made" (the
    // temporary file the engine made appeared under its name, before a byte
    // went in), "split" (the ranges are stored, the file not yet sized),
    // "written" (bytes are on disk, the item's ranges updated), "complete"
    // (every byte on disk, before the final name), "claimed" (an empty file
    // claims the final name, the finished file does not replace it yet; on
    // the thread that gives names, the item only with its id, name and
    // folder) and "done" (the final name is on disk, the queue file does
    // not say so yet); null by default.
    using CheckpointHook = void (*)(const char* point, const NetReqFile& item);
    static void setCheckpointHook(CheckpointHook hook);
    // Tests: every extended attribute call fails with this errno, as on a
    // file system without user attributes; 0 (the default) for the real
    // calls.
    static void setRangeNotesRefused(int err);
    // Tests: every write of a download's bytes fails with this errno, as on
    // a full disk; 0 (the default) for the real writes.
    static void setWritesRefused(int err);
    // The extended attribute of a temporary file that notes its ranges.
    static const char* rangeNoteName();
    // The reason an item gives up with when every answer breaks off the file
    // and names nothing to resume it under; `best`: the most of the file a
    // try brought, of `size` bytes (0: unknown).
    static QString gaveUpReason(qint64 best, qint64 size);
    // The ranges a running transfer still has to fetch, as it goes. The
    // queue file records them only once their bytes are synced ("parts");
    // these never reach it.
    static constexpr const char* kLiveParts = "~parts";
    // Forgets both.
    static void forgetParts(NetReqFile& item);

signals:
    // A download completed: every byte on disk under its final name.
    void fileDownloaded(const NetReqFile& item);

private:
    // Gives a read's buffer back: to the spare when it is free, else to
    // the transfer, if it is still there.
    void keepReadBuffer(NetFile* netFile, QByteArray* buffer);
    enum StartResult { Started, NoSlot, NotStarted };
    // How a transfer ended, judged from the answer and the bytes on disk.
    enum Outcome { Complete, Incomplete, Aborted, Failed, Restart };

    StartResult tryStart(const NetReqFile& item, bool force);
    int slotCount(const NetReqFile& item) const;
    bool walkStart(const NetReqFile& item, bool* stop);
    // The item's own temporary name in its folder: one no file and no
    // other item has, given with a new token for its file's note.
    bool prepareTempFile(NetReqFile& item, QString* error);
    // Writes the queue file when new temporary names wait for it.
    void flushTempNames();
    // Names the temporary files of the next waiting items along with a
    // write that names one anyway: their starts then find their names in
    // the queue file and need no write of their own before their bytes.
    void nameAhead();
    // Before a start: a file under the item's temporary name that the
    // engine cannot show it made is left as it is, and the item drops the
    // name (it takes another); a name whose file is gone starts from
    // nothing.
    void claimTempFile(NetReqFile& item);
    // The program ended after the final name was given, before the queue
    // file said so: the finished file carries the item's note that names it
    // whole. The item then drops its temporary name.
    bool finishedBefore(NetReqFile& item);
    // The paths (temporary and final) the queue's items hold: the item that
    // holds each (-2: several). Learnt once for a scheduling pass.
    void learnHeldPaths();
    bool isPathHeld(const QString& path, qint64 id);
    void holdPath(const QString& path, qint64 id);
    // Another item holds the item's temporary name too.
    bool isTempNameShared(const NetReqFile& item);
    // Opens the transfer's file: a file the engine made, or a new one made
    // only where no file is.
    bool openEntryFile(DownloadEntry* entry);
    enum class FileMade { Made, Taken, Failed };
    // Makes and opens the file under the item's temporary name, only where
    // no file (nor link) is, and marks it as the item's before it can be
    // found under that name. Taken: a file lies under the name.
    FileMade makeEntryFile(DownloadEntry* entry, NetReqFile& item);
    // A GET of the item's bytes from offset on; a ranged one only while the
    // file is the one of the validator, when given.
    NetRequest downloadRequest(const QUrl& url, qint64 offset, const QByteArray& validator) const;
    NetFile* openTransfer(const QUrl& url, qint64 offset, const QByteArray& validator);
    // Connects the engine to one connection's bytes.
    void watchConnection(NetFile* connection);
    bool splitTransfer(NetFile* netFile, NetReqFile& item);
    // Keeps what the transfer's first answer vouches with (DownloadVouch)
    // when the item has nothing yet: a validator, under which its later
    // ranged requests ask, or the mark of a weak date.
    void keepValidator(NetFile* netFile, NetReqFile& item);
    // A file an earlier attempt made, taken again for a whole answer: its
    // note becomes the mark a new file gets, with what vouches for it now.
    void markReused(DownloadEntry* entry, NetReqFile& item);
    DownloadPartsList partsOf(NetFile* netFile) const;
    // The live ranges of a running transfer, and with `recorded` the queue
    // file's record too (only for ranges whose bytes are known on disk).
    void storeParts(NetReqFile& item, const DownloadPartsList& parts, bool recorded = false);
    // read batching: whether the transfer's next bytes skip the read delay
    void updateDrainMode(DownloadEntry* entry, NetFile* netFile, bool fullBuffer, qint64 written);
    Outcome judgeFinish(const DownloadEntry& entry, NetFile* netFile, const NetReqFile& item, bool aborted,
                        bool timedOut, QString* reason);
    bool isOnDisk(const NetReqFile& item, NetFile* netFile) const;
    // Every byte of the file at path on the disk, then its note set to
    // mark (when given; *marked tells whether it took) or removed; false
    // with the reason.
    static bool syncFileData(const QString& path, QString* error, const QByteArray& mark, bool* marked);
    // Gives the item's file its final name, with its bytes and the name
    // synced to the disk, off the engine's thread (the syncs wait for the
    // disk); the item is done when that comes back.
    void completeItem(NetReqFile& item, NetFile* netFile);
    struct FinishJob
    {
        qint64 id = -1;
        quint64 serial = 0;
        QString from;         // the file as written
        QString folder;       // the folder of the final name
        QString wanted;       // the final name
        bool renamed = false; // from a temporary name to the final one
        bool replace = false; // a file that holds the final name is replaced
        qint64 size = 0;      // the item's size; 0 for none
        qint64 sizeless = -1; // without a size: the bytes that came
        QByteArray mark;      // the note that names the file whole; empty for none
        QByteArray token;     // the item's token in it
        // The name a placeholder claims, recorded in the queue file (the
        // file is whole and synced then), and its number among the names
        // tried (0: the wanted one).
        QString claim;
        int claimIndex = 0;
        bool marked = false; // the file carries the mark (from the look before the claim)
    };
    struct FinishResult
    {
        QString error;   // empty when the file has its name
        QString comment; // the hint shown with the error (null: the folder's permission)
        QString name;    // the name it took
        bool folderSynced = true;
        bool marked = false; // the file carries the mark
        // A free name to claim by a placeholder once the queue file records
        // it (the file system can neither rename without replacing nor
        // hard-link); the job runs again with it.
        QString claim;
        int claimIndex = 0;
    };
    // A finished file's note, which goes once the queue file says done.
    struct FinishedMark
    {
        qint64 id = -1;
        QString path;
        QByteArray token;
    };
    QList<FinishedMark> _finishedMarks;
    // The queue file was written: the finished files it says are done lose
    // their notes.
    void dropFinishedMarks();
    static FinishResult finishOnDisk(const FinishJob& job);
    // Runs the job off this thread (inline for a small file in a folder that
    // lies in memory); finishedOnDisk takes its result on this thread.
    void runFinish(const FinishJob& job);
    // The program ended while a placeholder claimed the item's final name:
    // an empty file of one name there is that placeholder, and goes.
    void dropFinalClaim(NetReqFile& item);
    void finishedOnDisk(const FinishJob& job, const FinishResult& result);
    void failItem(NetReqFile& item, const QString& errorCode, const QString& comment);
    // The item fetches its file again from byte 0; with oneConnection over
    // one connection only (the server did not serve ranges).
    void restartFromZero(NetReqFile& item, bool oneConnection = true);
    // Ends the transfer because its answer cannot be the item's file; the
    // item is tried again, and fails after a few such answers in a row.
    void refuseAnswer(NetFile* netFile, const QString& reason);
    // The reason when the attempt ended in a protocol violation, else empty.
    QString violationOf(const DownloadEntry& entry, NetFile* netFile, Outcome outcome, bool timedOut) const;
    bool localWriteFailure(NetFile* netFile, const QString& errMessage, const QString& comment);
    // Removes the temporary file of a failed item when it holds nothing.
    void dropEmptyTempFile(NetReqFile& item);
    // Records the ranges of a split transfer in the queue file once the
    // bytes they rely on are synced: every few seconds and when a range
    // ends where the file keeps a note of its ranges (the sync then runs off
    // this thread, and a note follows each small step), else after a small
    // step of progress per connection.
    void recordParts(DownloadEntry* entry, NetReqFile& item, const DownloadPartsList& parts, bool now);
    // What a sync off the engine's thread is for: only to start writing the
    // bytes out, or to note the ranges it covered on the file, or to note
    // them and record them in the queue file.
    enum SyncKind { SyncWriteback, SyncNote, SyncRecord };
    // Syncs the transfer's file off this thread, then notes (and records)
    // the ranges. False when it cannot (one runs already, or no descriptor).
    bool syncInBackground(DownloadEntry* entry, const DownloadPartsList& parts, SyncKind kind);
    // A sync of the transfer's file ended: its note (and record) follows.
    void partsSynced(quint64 serial, const DownloadPartsList& parts, SyncKind kind, int err);
    // Writes the queue file with the ranges the last sync covered.
    void writeRecord(DownloadEntry* entry, NetReqFile& item, const DownloadPartsList& parts);
    // Notes the ranges still to fetch on the temporary file itself, once a
    // completed sync covered every byte outside them: it outlives the
    // process and is trusted only on the same boot of the system. A note
    // that ran ahead of the synced bytes could outlive them on a disk that
    // loses its power (or is pulled out) without a new boot.
    void noteRanges(DownloadEntry* entry, NetReqFile& item, const DownloadPartsList& parts);
    // On a resume: narrows the recorded ranges by the file's own note when
    // that can be trusted.
    void adoptNotedRanges(NetReqFile& item);
    // Before a start: a file of the item's size that carries the item's
    // mark is whole only when its note names no missing range; else the
    // note's ranges (all of the file, where they cannot be trusted) are
    // what is fetched.
    void adoptMissingOfWhole(NetReqFile& item);
    // Before a start: where the record names nothing that vouches for the
    // bytes on disk (the program ended before the queue file got it), the
    // file's own note of this boot may.
    void adoptNotedVouch(NetReqFile& item);
    // A new tie between the item and its file's notes: older notes no
    // longer count.
    void renewNoteToken(DownloadEntry* entry, NetReqFile& item);
    void noteFailure(const NetReqFile& item);
    void noteProgress(const NetReqFile& item);
    void scheduleRetryPass();

    TransferQueue* _queue;
    DownloadEngineHost* _host;
    QHash<NetFile*, DownloadEntry*> _entries;
    // The read buffer no transfer holds now.
    QByteArray _spareReadBuffer;
    NetReqFileList _forced;

    // What the engine keeps of one item across its attempts, by file link
    // id; a record that keeps nothing any more is dropped.
    struct ItemRecord
    {
        // A try failed: when the next one is due, and how many failed in a
        // row since the last progress.
        bool retrying = false;
        qint64 notBefore = 0; // ms on _clock
        int failures = 0;
        // Attempts in a row that ended in a protocol violation.
        int violations = 0;
        // The queue write that records the item's new temporary name (0:
        // none to wait for): its file is made only once that is on disk.
        quint64 nameWrite = 0;
        // The most of the file any attempt had on disk.
        qint64 reached = 0;
        // The serial of the job that gives the file its name (0: none).
        quint64 finishing = 0;
        // Attempts in a row that found the file changed on the server.
        int changes = 0;
        // Starts over of a file whose answers name nothing to resume under.
        DownloadVouch::StartsOver startsOver;
        bool isEmpty() const
        {
            return !retrying && violations == 0 && nameWrite == 0 && reached == 0 && finishing == 0 &&
                   changes == 0 && startsOver.isEmpty();
        }
    };
    QHash<qint64, ItemRecord> _records;
    // The item's record, or an empty one where it has none.
    ItemRecord recordOf(qint64 id) const { return _records.value(id); }
    // Changes the item's record, dropping it when it keeps nothing then.
    template <typename F> void changeRecord(qint64 id, F change)
    {
        auto it = _records.find(id);
        if (it == _records.end())
            it = _records.insert(id, ItemRecord());
        change(*it);
        if (it->isEmpty())
            _records.erase(it);
    }
    void clearRetry(qint64 id)
    {
        if (_records.contains(id))
            changeRecord(id, [](ItemRecord& r) {
                r.retrying = false;
                r.notBefore = 0;
                r.failures = 0;
            });
    }
    // Inside a scheduling pass; temporary names not yet in the queue file.
    bool _inPass = false;
    bool _tempNamesPending = false;
    // Items whose new temporary names wait for the next queue write.
    QSet<qint64> _namedInPass;
    QSet<qint64> _startedOnce;
    // Items that restart as one connection (the server refused ranges or
    // the file changed under a resume).
    QSet<qint64> _singleConnection;
    // A file system refused a note once (said once in the log).
    bool _noteFailureLogged = false;
    quint64 _nextSerial = 0;
    QElapsedTimer _clock;
    // Items whose temporary name was given ahead of their start and whose
    // file this run has not made yet.
    QSet<qint64> _namedAhead;
    QHash<QString, qint64> _pathsHeld;
    bool _pathsKnown = false;
    // The syncs of files for records that a note covers meanwhile.
    QThreadPool _syncs;
};
