#pragma once

// A host for the download engine without any window: the queue is a list,
// the queue writes are recorded, messages are caught. The session, the
// scheduler and the limit are a real TransferQueue; what it reports is
// recorded too, and a pass it asks for runs the engine from the event loop.

#include "downloadengine.h"
#include "downloadenginehost.h"
#include "transferqueue.h"

#include <QObject>
#include <QPair>

#include <functional>
#include <QStringList>

class DownloadEngineHostFake : public QObject, public DownloadEngineHost
{
public:
    DownloadEngineHostFake()
    {
        QObject::connect(&transfers, &TransferQueue::passRequested, this, [this] {
            ++passes;
            if (engine)
                engine->slotAvailable();
        });
        QObject::connect(&transfers, &TransferQueue::changing, this,
                         [this](const NetReqFile& item, TransferQueue::Change change) {
                             // The end of a session is the queue's, not a change the engine asked for.
                             if (change != TransferQueue::Change::Reset)
                                 actions
                                     << TransferQueue::nameOf(change) + QLatin1Char(':') + item.fileName();
                         });
        QObject::connect(&transfers, &TransferQueue::slotReleased, this, [this] { ++ended; });
        QObject::connect(&transfers, &TransferQueue::retryPassRequested, this,
                         [this](int ms) { retryPasses << ms; });
    }

    TransferQueue transfers{QStringLiteral("downloader")};
    DownloadEngine* engine = nullptr;
    NetReqFileList queue;
    // What the engine asked for, in order.
    QStringList actions;                   // "add:name", "start:name", ...
    QList<DownloadPartsList> partsWritten; // the ranges of every synced queue write
    int queueWrites = 0;
    int syncedWrites = 0;
    int backgroundWrites = 0;
    int ended = 0;
    int passes = 0;
    QList<int> retryPasses;
    NetReqFileList downloaded;
    QList<QPair<QString, QString>> messages;
    QStringList opened;

    void append(const NetReqFile& item, NetReqFile::State state = NetReqFile::Queued)
    {
        NetReqFile it = item;
        it.setState(state);
        queue.append(it);
        transfers.change(it, TransferQueue::Change::Add);
    }
    bool isActive(const NetReqFile& item) const { return transfers.isActive(item); }

    NetProtoKiv* netProto() const override { return nullptr; }
    bool isLoggedIn() const override { return true; }

    int queueRowCount() const override { return queue.size(); }
    int queueFirstWaitingRow() const override { return 0; }
    NetReqFile queueItem(int row) const override { return queue.value(row); }
    NetReqFile queueItemWithId(qint64 id) const override
    {
        for (const NetReqFile& item : queue)
            if (item.fileLinkId() == id)
                return item;
        return NetReqFile();
    }
    void setItemState(const NetReqFile& item, NetReqFile::State state) override
    {
        NetReqFile it = item;
        it.setState(state);
    }
    void itemChanged(const NetReqFile&) override {}
    void itemRemoved(const NetReqFile& item) override { queue.removeOne(item); }

    bool hasQueueFile() const override { return true; }
    void writeQueue() override
    {
        ++queueWrites;
        if (queueWritten)
            queueWritten();
    }
    void writeQueueNow(const NetReqFile& item) override
    {
        ++syncedWrites;
        if (!item.isNull() && item.hasUserData("parts"))
            partsWritten << item.userData("parts").value<DownloadPartsList>();
        if (queueWritten)
            queueWritten();
    }
    // The fake's writes are done at once.
    quint64 writeQueueInBackground() override
    {
        ++backgroundWrites;
        writeQueueNow(NetReqFile());
        return 0;
    }
    void waitForQueueWrite(quint64) override {}
    // Called at every write of the queue, as its file would be written then.
    std::function<void()> queueWritten;

    void transferProgress(NetFile*, qint64, qint64) override {}

    void notifyDownloaded(const NetReqFile& item) override { downloaded << item; }
    void showDesktopMessage(const QString& title, const QString& text) override
    {
        messages << qMakePair(title, text);
    }
    bool openLocal(const QString& path) override
    {
        opened << path;
        return true;
    }
};
