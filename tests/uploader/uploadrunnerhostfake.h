#pragma once

// The upload runner's host without a window: the question about changed
// files held open until a case answers it. The queue, its file, the session
// and the scheduler are a real TransferQueue, whose passes run the runner
// from the event loop; a case binds the queue to its file and may show it
// through a model. It records what the runner reported.

#include "transferqueue.h"
#include "uploadrunner.h"

#include <QPointer>
#include <QStringList>

class FakeRunnerHost : public UploadRunnerHost
{
public:
    FakeRunnerHost()
    {
        QObject::connect(&transfers, &TransferQueue::passRequested, [this] {
            if (runner)
                runner->slotAvailable();
        });
        QObject::connect(&transfers, &TransferQueue::changing,
                         [this](const NetReqFile& item, TransferQueue::Change change) {
                             if (!recording || change == TransferQueue::Change::Reset)
                                 return;
                             actions << TransferQueue::nameOf(change) + QLatin1Char(' ') + item.fileName();
                             if (change == TransferQueue::Change::Start)
                                 mostActive =
                                     qMax(mostActive, transfers.activeCount() + (isActive(item) ? 0 : 1));
                         });
        QObject::connect(&transfers, &TransferQueue::bytesMoved,
                         [this](qint64 bytes) { movedBytes += qMax<qint64>(0, bytes); });
        QObject::connect(&transfers, &TransferQueue::transmittedBytesShown,
                         [this](const NetReqFile& item, bool movedNow) {
                             const qint64 bytes = item.bytesTransmited();
                             shownBytes.insert(item.fileLinkId(), bytes);
                             if (movedNow)
                                 mostShownOverSize = qMax(mostShownOverSize, bytes - item.size());
                         });
        QObject::connect(transfers.list(), &TransferList::writeIssued,
                         [this](TransferList::Write how, const NetReqFile&) {
                             if (how == TransferList::Write::Now)
                                 ++queueWritesNow;
                             else if (how == TransferList::Write::Background)
                                 ++queueWritesInBackground;
                         });
    }

    TransferQueue transfers{QStringLiteral("uploader")};

    UploadRunner* runner = nullptr;
    TransferList* model = transfers.list();

    // What a case sets.
    bool mayStart = true;

    // What the runner reported.
    int mostActive = 0;
    QStringList actions; // "<action> <name>", session changes in order
    NetReqFileList finished;
    int resends = 0;
    int questions = 0;        // questions opened
    int questionsDropped = 0; // closed unanswered
    bool questionOpen = false;
    QList<NetReqFile> askedFiles; // what the open question covers
    int queueWritesNow = 0;
    int queueWritesInBackground = 0;
    QHash<qint64, qint64> shownBytes; // by upload id, the last shown
    qint64 mostShownOverSize = 0;     // the most any report went past the item's size
    qint64 movedBytes = 0;            // what counted as speed: the rises of the reports

    // Queues a file's upload as the intake does: a row, and a file of the
    // session.
    NetReqFile queue(const NetReqFile& item, NetReqFile::State state = NetReqFile::Queued)
    {
        model->append(NetReqFileList({item}), state);
        quietly([&] { transfers.change(item, TransferQueue::Change::Add); });
        return item;
    }
    bool isActive(const NetReqFile& item) const { return transfers.isActive(item); }
    // Changes of the session that are the case's, not the runner's.
    template <typename F> void quietly(F f)
    {
        recording = false;
        f();
        recording = true;
    }

    bool mayStartUploads() const override { return mayStart; }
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
    // The question is held open, as a box the user has not answered yet;
    // a case answers through the runner when it likes.
    void askUploadModifiedFiles(const QList<NetReqFile>& files) override
    {
        if (!questionOpen)
            ++questions;
        questionOpen = true;
        askedFiles = files;
    }
    void dropModifiedFilesQuestion() override
    {
        questionOpen = false;
        ++questionsDropped;
    }
    // The user's answer to the open question.
    void answer(bool upload)
    {
        questionOpen = false;
        runner->answerModifiedFiles(upload);
    }

private:
    bool recording = true;
};
