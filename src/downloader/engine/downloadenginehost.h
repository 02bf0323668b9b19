#pragma once

#include "netreqfile.h"

#include <QString>

class NetFile;
class NetProtoKiv;

// What the download engine needs of whoever shows and stores its queue: the
// queue's items and their rows, the transfer session that counts a burst of
// work, the queue file, the scheduler's timers and the messages to the user.
// The download window implements it; tests give the engine a fake.
class DownloadEngineHost
{
public:
    virtual ~DownloadEngineHost() = default;

    // --- the service
    // The protocol object, null without one (external links still load).
    virtual NetProtoKiv* netProto() const = 0;
    virtual bool isLoggedIn() const = 0;
    // The user paused every download.
    virtual bool isPaused() const = 0;

    // --- the queue, in its display order: finished items first
    virtual int queueRowCount() const = 0;
    // The first row that may wait for a transfer (the rows before it are done).
    virtual int queueFirstWaitingRow() const = 0;
    virtual NetReqFile queueItem(int row) const = 0;
    // Null when no item has the link id.
    virtual NetReqFile queueItemWithId(qint64 fileLinkId) const = 0;
    virtual void setItemState(const NetReqFile& item, NetReqFile::State state) = 0;
    // The item's fields changed: its row shows them, the queue file gets them.
    virtual void itemChanged(const NetReqFile& item) = 0;
    virtual void itemRemoved(const NetReqFile& item) = 0;

    // --- the queue file
    // Whether the queue has its file (an account is logged in).
    virtual bool hasQueueFile() const = 0;
    // Written after the queue writer's delay, coalesced.
    virtual void writeQueue() = 0;
    // Written and synced now, with the item's row (a null item: all rows).
    virtual void writeQueueNow(const NetReqFile& item) = 0;
    // The queue as it is now, written and synced on the writer's thread;
    // answers the write's ticket (0: nothing to wait for).
    virtual quint64 writeQueueInBackground() = 0;
    // Returns once the write of the ticket (or a newer one) has ended.
    virtual void waitForQueueWrite(quint64 ticket) = 0;

    // --- the transfer session
    virtual bool isActive(const NetReqFile& item) const = 0;
    virtual int activeCount() const = 0;
    // The item joins or leaves the running transfers.
    virtual bool sessionStart(const NetReqFile& item, bool forced) = 0;
    virtual bool sessionStop(const NetReqFile& item, NetReqFile::State state, bool flag) = 0;
    // An item's part in the session changed: "add", "start", "update",
    // "pause", "suspend", "error", "done", "remove".
    virtual void transferUpdated(const NetReqFile& item, const QString& action, bool refresh) = 0;
    // Bytes of the transfer's whole file on disk, as its connections report them.
    virtual void transferProgress(NetFile* netFile, qint64 bytesTransmitted, qint64 bytesTotal) = 0;
    // A transfer's end changed the share of the speed limit each one gets.
    virtual void transferLimitShareChanged() = 0;
    // A transfer ended and its item has its new state: a slot is free.
    virtual void transferEnded() = 0;
    virtual void progressChanged() = 0;

    // --- scheduling
    // The next scheduling pass, soon (coalesced).
    virtual void scheduleNextPass() = 0;
    // A pass in at most `ms` milliseconds (an earlier one already due stays).
    virtual void scheduleRetryPass(int ms) = 0;

    // --- the user
    virtual void notifyDownloaded(const NetReqFile& item) = 0;
    virtual void showDesktopMessage(const QString& title, const QString& text) = 0;
    virtual bool openLocal(const QString& path) = 0;
};
