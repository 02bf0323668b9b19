#pragma once

#include "playercachedfileinfo.h"

#include <QList>
#include <QPair>
#include <QThread>

#include <atomic>
#include <functional>

// Moves the files of one cache folder into another on its own thread: each
// file by rename where the two folders share a volume, else by copy, and the
// index file last. On cancel or on a file that cannot be moved, everything
// moved so far goes back where it was. Deletes itself once finished when the
// caller connects finished() to deleteLater().
class PlayerCacheCopyThread : public QThread
{
    Q_OBJECT
public:
    PlayerCacheCopyThread(const QString& source, const QString& target, const qint64& total,
                          const PlayerCacheTable& entries);

    // Asks the worker to stop before its next file and roll back. Safe from
    // any thread.
    void abort() { _abort.store(true); }

    // Tests only: called on the worker after each file it moved, with the
    // number moved so far.
    static void setFileMovedHook(std::function<void(PlayerCacheCopyThread*, int)> hook);

signals:
    void progressPercent(int percent);
    void succFinished();
    void errFinished();

protected:
    void run() override;

private:
    using Pair = QPair<QString, QString>; // source, target
    // Renames, else copies; false when neither worked. A file already at
    // the target (the new folder's own cache file or index) is set aside, not
    // removed, until the move is through.
    bool moveOne(const QString& from, const QString& to, bool* renamed);
    void rollBack(const QList<Pair>& renamed, const QList<Pair>& copied);

    QList<Pair> _setAside; // where a replaced target waits, the target

    QString _source;
    QString _target;
    PlayerCacheTable _entries;
    qint64 _total;
    std::atomic<bool> _abort{false};
};
