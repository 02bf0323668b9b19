#pragma once

#include "netreqfile.h"

#include <QString>

class NetFile;
class NetProtoKiv;

// What the download engine needs of whoever shows and stores its queue: the
// queue's items and their rows, the queue file and the messages to the
// user. The session, the scheduler and the limit are the engine's
// TransferQueue. The download window implements it; tests give the engine
// a fake.
class DownloadEngineHost
{
public:
    virtual ~DownloadEngineHost() = default;

    // --- the service
    // The protocol object, null without one (external links still load).
    virtual NetProtoKiv* netProto() const = 0;
    virtual bool isLoggedIn() const = 0;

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

    // Bytes of the transfer's whole file on disk, as its connections report them.
    virtual void transferProgress(NetFile* netFile, qint64 bytesTransmitted, qint64 bytesTotal) = 0;

    // --- the user
    virtual void notifyDownloaded(const NetReqFile& item) = 0;
    virtual void showDesktopMessage(const QString& title, const QString& text) = 0;
    virtual bool openLocal(const QString& path) = 0;
};
