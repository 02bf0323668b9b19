#pragma once

#include "playercachedfileinfo.h"

#include <QHash>
#include <QList>
#include <QObject>

class PlayerCacheFile;
class PlaylistItem;

// The media cache's index: for every music file of the service that the
// player has played, its cache file, when it was last used and its size.
// Keeps the whole cache under the size limit by removing the least recently
// used files. One per process, made by instance(); the player window deletes
// it with itself, and a later instance() makes a new one.
class PlayerCache : public QObject
{
    Q_OBJECT
public:
    static PlayerCache* instance();
    ~PlayerCache() override;

    // A new device over the item's cache file, owned by the caller; null
    // unless the item is a music file of the service with an extension that
    // can name a cache file.
    PlayerCacheFile* openCacheFile(const PlaylistItem& item);

    // Reloads the index of the current cache folder, then trims.
    void read();
    // Writes the index to the cache folder's index file.
    void save();

    QString playerCachePath() const;
    // The default cache folder applies again; the caller re-reads the index.
    static void resetCachePath();

    // Drops the entry of a file id and deletes the file the index itself
    // names for it (never a path from elsewhere). False for an unknown id.
    bool removeFile(fileid_t id);

    // The index file's reader and writer and the trim.
    void readCacheFile(const QString& path, PlayerCacheTable* table = nullptr, qint64* total = nullptr,
                       QList<fileid_t>* order = nullptr);
    static void saveCacheFile(const QString& path, const PlayerCacheTable& table);
    void checkCacheSize();

    // Read access for the settings window and tests.
    qint64 totalCacheSize() const { return _totalCacheSize; }
    PlayerCacheTable cachedFiles() const { return _cachedFiles; }
    QList<fileid_t> accessOrder() const { return _accessOrder; }

signals:
    void copyStarted();

public slots:
    void fileCached();
    void updateFileSize(fileid_t id, qint64 size);
    void init();

private:
    PlayerCache();
    void setEntrySize(PlayerCachedFileInfo& entry, qint64 size);
    bool deleteCacheFile(const QString& path) const;
    QString indexPath() const;

    bool _loaded = false;
    qint64 _totalCacheSize = 0;
    PlayerCacheTable _cachedFiles;
    QList<fileid_t> _accessOrder;

    static PlayerCache* _instance;
};
