#pragma once

// A host for the download engine without any window: messages are caught.
// The queue, its file, the session, the scheduler and the limit are a real
// TransferQueue over a temporary queue file; what it reports is recorded,
// and a pass it asks for runs the engine from the event loop.

#include "downloadengine.h"
#include "downloadenginehost.h"
#include "transferqueue.h"

#include <QObject>
#include <QPair>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

class DownloadEngineHostFake : public QObject, public DownloadEngineHost
{
public:
    DownloadEngineHostFake()
    {
        transfers.list()->resetList(queueDir.filePath(QStringLiteral("queue-download-1.ini")));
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
        QObject::connect(transfers.list(), &TransferList::writeIssued, this,
                         [this](TransferList::Write how, const NetReqFile& item) {
                             if (how == TransferList::Write::Background)
                                 ++backgroundWrites;
                             else if (how == TransferList::Write::Now && !item.isNull() &&
                                      item.hasUserData("parts"))
                                 partsWritten << item.userData("parts").value<DownloadPartsList>();
                             if (queueWritten)
                                 queueWritten();
                         });
    }

    QTemporaryDir queueDir;
    TransferQueue transfers{QStringLiteral("downloader")};
    DownloadEngine* engine = nullptr;
    // What the engine asked for, in order.
    QStringList actions;                   // "add:name", "start:name", ...
    QList<DownloadPartsList> partsWritten; // the ranges of every synced queue write
    int backgroundWrites = 0;
    int ended = 0;
    int passes = 0;
    QList<int> retryPasses;
    NetReqFileList downloaded;
    QList<QPair<QString, QString>> messages;
    QStringList opened;
    // Called at every write of the queue.
    std::function<void()> queueWritten;

    TransferList* queue() { return transfers.list(); }
    void append(const NetReqFile& item, NetReqFile::State state = NetReqFile::Queued)
    {
        queue()->append(NetReqFileList({item}), state);
        transfers.change(item, TransferQueue::Change::Add);
    }
    bool isActive(const NetReqFile& item) const { return transfers.isActive(item); }

    NetProtoKiv* netProto() const override { return nullptr; }
    bool isLoggedIn() const override { return true; }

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
