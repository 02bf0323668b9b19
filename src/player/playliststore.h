#pragma once

#include "playlist.h"

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <memory>

// Keeps the player's current playlist and its purchasable ids on disk. The
// files are written on a thread of their own, one write at a time and in
// order; a write that a newer one replaces before it began is skipped, so a
// burst of changes costs one write. A long list is thus stored without
// holding up the window, and no older list ever lands over a newer one.
class PlaylistStore : public QObject
{
    Q_OBJECT
public:
    struct Result
    {
        int playlist = 0;     // the entries written, or a negative error code of Playlist
        bool paylist = false; // the purchasable ids were written
    };

    explicit PlaylistStore(QObject* parent = nullptr);
    // Waits for the write under way: what was handed over is on disk.
    ~PlaylistStore() override;

    // Hands the list over to be written; stored() tells how it went.
    void store(const PlaylistSnapshot& list, const QString& paylistPath);
    // Writes the list now, on this thread, once the writes handed over
    // before have ended.
    Result storeNow(const PlaylistSnapshot& list, const QString& paylistPath);
    void waitForDone();

    // The file ids of the purchasable entries, in list order, as a Qt data
    // stream of 64-bit integers, written atomically; false when it cannot.
    static bool writePaylist(const PlaylistSnapshot& list, const QString& path);

signals:
    // A write handed over ended (skipped ones say nothing).
    void stored(PlaylistStore::Result result);

private:
    static Result write(const PlaylistSnapshot& list, const QString& paylistPath);

    std::shared_ptr<std::atomic<quint64>> _newest = std::make_shared<std::atomic<quint64>>(0);
    quint64 _next = 0;
    // Last: destroyed first, so its thread has ended before the rest goes.
    QThreadPool _thread;
};

Q_DECLARE_METATYPE(PlaylistStore::Result)
