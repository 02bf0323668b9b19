#pragma once

// The upload runner's host without a window: a session that counts what
// runs, a scheduler that runs the next pass from the event loop, the queue
// file written through the model, and the questions answered as a case
// sets them. It records what the runner reported.

#include "netreqfilemodel.h"
#include "uploadrunner.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>

class FakeRunnerHost : public UploadRunnerHost
{
public:
    FakeRunnerHost()
    {
        _scheduler.setSingleShot(true);
        _scheduler.setInterval(20);
        QObject::connect(&_scheduler, &QTimer::timeout, [this] {
            if (runner)
                runner->slotAvailable();
        });
    }

    UploadRunner* runner = nullptr;
    NetReqFileModel* model = nullptr;

    // What a case sets.
    bool mayStart = true;
    bool uploadModified = true;

    // What the runner reported.
    NetReqFileList active;
    int mostActive = 0;
    QStringList actions; // "<action> <name>", session changes in order
    NetReqFileList finished;
    int resends = 0;
    int questions = 0;
    int queueWritesNow = 0;
    int queueWritesInBackground = 0;
    QHash<qint64, qint64> shownBytes; // by upload id, the last shown
    qint64 mostShownOverSize = 0;     // the most any report went past the item's size
    qint64 movedBytes = 0;            // what counted as speed: the rises of the reports

    // Queues a file's upload as the intake does.
    NetReqFile queue(const NetReqFile& item, NetReqFile::State state = NetReqFile::Queued)
    {
        model->append(NetReqFileList({item}), state);
        return item;
    }

    bool mayStartUploads() const override { return mayStart; }
    bool isActive(const NetReqFile& item) const override { return active.contains(item); }
    int activeCount() const override { return active.size(); }
    void beginTransmission(const NetReqFile& item, bool) override
    {
        runner->updateTransmissionFile(item, QStringLiteral("start"), false);
    }
    void endTransmission(const NetReqFile& item, NetReqFile::State state, bool) override
    {
        const char* action = state == NetReqFile::Paused       ? "pause"
                             : state == NetReqFile::Transmited ? "done"
                             : state == NetReqFile::Error      ? "error"
                             : state == NetReqFile::Suspended  ? "suspend"
                                                               : nullptr;
        if (action)
            runner->updateTransmissionFile(item, QLatin1String(action), false);
    }
    void countTransmissionFile(const NetReqFile& item, const QString& action, bool) override
    {
        actions << action + QLatin1Char(' ') + item.fileName();
        if (action == QLatin1String("start")) {
            if (!active.contains(item))
                active.append(item);
            mostActive = qMax(mostActive, active.size());
        } else if (action != QLatin1String("suspend") && action != QLatin1String("add") &&
                   action != QLatin1String("update")) {
            active.removeOne(item);
        }
    }
    void rebaseTransmittedBytes(NetReqFile& item, qint64 bytes) override
    {
        item.setBytesTransmited(bytes);
        shownBytes.insert(item.fileLinkId(), bytes);
    }
    void showTransmittedBytes(NetReqFile& item, qint64 bytes) override
    {
        movedBytes += qMax<qint64>(0, bytes - item.bytesTransmited());
        item.setBytesTransmited(bytes);
        shownBytes.insert(item.fileLinkId(), bytes);
        mostShownOverSize = qMax(mostShownOverSize, bytes - item.size());
    }
    void scheduleNextTransmission() override
    {
        if (!_scheduler.isActive())
            _scheduler.start();
    }
    void queuePassEnded() override {}
    void recountTransmissionLimit() override {}
    void updateSpeedAndEtaView() override {}
    void writeQueue() override { model->writeList(false); }
    void writeQueueNow() override
    {
        ++queueWritesNow;
        model->writeList(true);
    }
    quint64 writeQueueInBackground() override
    {
        ++queueWritesInBackground;
        return model->list().writeInBackground();
    }
    bool isQueueWrittenThrough(quint64 ticket) const override
    {
        return NetReqFileList::isWrittenThrough(model->list().fileName(), ticket);
    }
    // The window asks for another folder when the old one is gone; here
    // the folder stays and the upload starts over.
    void resendUploads(const NetReqFileList& items) override
    {
        for (NetReqFile item : items) {
            ++resends;
            item.setBytesTransmited(0);
            item.setDirectUrl(QString());
            runner->resetRetryPause(item.fileLinkId());
            model->updateFileState(item, NetReqFile::Queued);
            model->updateFile(item);
            runner->startTransmission(item, true);
        }
    }
    void uploadFinished(const NetReqFile& item) override { finished << item; }
    bool askUploadModifiedFile(const NetReqFile&) override
    {
        ++questions;
        return uploadModified;
    }
    void modifiedFilesQuestionCoversMany() override {}

private:
    QTimer _scheduler;
};
