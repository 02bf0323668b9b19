#pragma once

#include "thumbnailremoverinterface.h"

#include <QAtomicInt>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

class QTimer;

// Deletes the cached thumbnails of transfer items that left a queue, on a
// thread of its own and in batches: the first removal of a batch starts a
// single-shot timer, and when it fires the thread walks "<cache>/thumbs/"
// once and deletes every file whose name begins with the key ("MD5" user
// data) of a removed item. Deleting the object works off what is still queued
// before the thread ends.
class ThumbnailRemover : public QThread, public ThumbnailRemoverInterface
{
    Q_OBJECT
public:
    explicit ThumbnailRemover(QObject* parent = nullptr);
    ~ThumbnailRemover() override;

    void add(const NetReqFileList& items) override;
    void add(const NetReqFile& item) override;

    // How long a batch collects removals (10 s); tests shorten it.
    void setBatchInterval(int msec);
    int batchInterval() const;
    // Milliseconds until the current batch is handled, -1 when none waits.
    int batchTimeLeft() const;
    // Folder walks done so far (one per handled batch that carried a key).
    int folderWalks() const { return _walks.loadAcquire(); }

    // The file name prefix an item's thumbnails carry; empty when it has none.
    static QString thumbnailKey(const NetReqFile& item);

protected:
    void run() override;

private:
    void beginWork();
    void removeThumbnails(const QString& folder, const QStringList& keys);

    QTimer* _wakeTimer = nullptr;
    // "<cache>/thumbs", fixed at construction; empty when there is no cache.
    QString _folder;
    bool _stop = false;
    // The batch timer fired: the thread takes what is pending. Removals
    // queued while it sleeps or works wait for their own batch.
    bool _due = false;
    QWaitCondition _wake;
    QMutex _mutex;
    // Keys of removed items not yet taken by the thread. The items themselves
    // are shared handles the main thread may still write to, so only their
    // keys cross over.
    QStringList _pending;
    QStringList _working;
    QAtomicInt _walks;
};
