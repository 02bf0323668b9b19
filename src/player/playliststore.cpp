#include "playliststore.h"

#include <QDataStream>
#include <QSaveFile>

PlaylistStore::PlaylistStore(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<PlaylistStore::Result>("PlaylistStore::Result");
    _thread.setMaxThreadCount(1);
    // The thread stays while the list keeps changing, and goes when idle.
    _thread.setExpiryTimeout(2000);
}

PlaylistStore::~PlaylistStore()
{
    _thread.waitForDone();
}

void PlaylistStore::waitForDone()
{
    _thread.waitForDone();
}

void PlaylistStore::store(const PlaylistSnapshot& list, const QString& paylistPath)
{
    const quint64 number = ++_next;
    _newest->store(number);
    const std::shared_ptr<std::atomic<quint64>> newest = _newest;
    _thread.start([this, newest, number, list, paylistPath] {
        // A newer list waits behind this one: only it is written.
        if (newest->load() != number)
            return;
        // Emitted on this thread: the receivers live on the owner's, and the
        // owner's destructor waits for this write before anything goes.
        emit stored(write(list, paylistPath));
    });
}

PlaylistStore::Result PlaylistStore::storeNow(const PlaylistSnapshot& list, const QString& paylistPath)
{
    // Anything handed over before is older than this list.
    _newest->store(++_next);
    _thread.waitForDone();
    return write(list, paylistPath);
}

PlaylistStore::Result PlaylistStore::write(const PlaylistSnapshot& list, const QString& paylistPath)
{
    Result result;
    result.playlist = list.write();
    result.paylist = writePaylist(list, paylistPath);
    return result;
}

bool PlaylistStore::writePaylist(const PlaylistSnapshot& list, const QString& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    for (const PlaylistSnapshot::Entry& e : list.entries) {
        if (e.canPurchase)
            out << qint64(e.fileId);
    }
    return out.status() == QDataStream::Ok && file.commit();
}
