#pragma once

// A host for the download engine without any window: the queue is a list,
// the session a list of active items kept as the transmission window keeps
// it, the scheduler's passes and the queue writes are recorded, messages
// are caught. A scheduled pass runs from the event loop, as the window's
// timers would run it.

#include "downloadengine.h"
#include "downloadenginehost.h"

#include <QObject>
#include <QPair>

#include <functional>
#include <QStringList>
#include <QTimer>

class DownloadEngineHostFake : public QObject, public DownloadEngineHost
{
public:
    DownloadEngineHostFake()
    {
        _pass.setSingleShot(true);
        QObject::connect(&_pass, &QTimer::timeout, this, [this] {
            ++passes;
            if (engine)
                engine->slotAvailable();
        });
    }

    DownloadEngine* engine = nullptr;
    NetReqFileList queue;
    NetReqFileList active;
    bool paused = false;
    // What the engine asked for, in order.
    QStringList actions;                   // "add:name", "start:name", ...
    QList<DownloadPartsList> partsWritten; // the ranges of every synced queue write
    int queueWrites = 0;
    int syncedWrites = 0;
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
        transferUpdated(it, QStringLiteral("add"), false);
    }

    NetProtoKiv* netProto() const override { return nullptr; }
    bool isLoggedIn() const override { return true; }
    bool isPaused() const override { return paused; }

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
        writeQueueNow(NetReqFile());
        return 0;
    }
    void waitForQueueWrite(quint64) override {}
    // Called at every write of the queue, as its file would be written then.
    std::function<void()> queueWritten;

    bool isActive(const NetReqFile& item) const override { return active.contains(item); }
    int activeCount() const override { return active.size(); }
    bool sessionStart(const NetReqFile& item, bool) override
    {
        transferUpdated(item, QStringLiteral("start"), false);
        return true;
    }
    bool sessionStop(const NetReqFile& item, NetReqFile::State state, bool) override
    {
        switch (state) {
        case NetReqFile::Paused:
            transferUpdated(item, QStringLiteral("pause"), false);
            break;
        case NetReqFile::Error:
            transferUpdated(item, QStringLiteral("error"), false);
            break;
        case NetReqFile::Suspended:
            transferUpdated(item, QStringLiteral("suspend"), false);
            break;
        default:
            break;
        }
        return true;
    }
    void transferUpdated(const NetReqFile& item, const QString& action, bool) override
    {
        actions << action + QLatin1Char(':') + item.fileName();
        if (engine)
            engine->updateForcedList(item, action);
        if (action == QLatin1String("start"))
            active.append(item);
        else if (action == QLatin1String("pause") || action == QLatin1String("done") ||
                 action == QLatin1String("error") || action == QLatin1String("remove"))
            active.removeOne(item);
    }
    void transferProgress(NetFile*, qint64, qint64) override {}
    void transferLimitShareChanged() override {}
    void transferEnded() override
    {
        ++ended;
        scheduleNextPass();
    }
    void progressChanged() override {}

    void scheduleNextPass() override
    {
        if (!_pass.isActive())
            _pass.start(0);
    }
    void scheduleRetryPass(int ms) override
    {
        retryPasses << ms;
        if (!_pass.isActive() || _pass.remainingTime() > ms)
            _pass.start(ms);
    }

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

private:
    QTimer _pass;
};
