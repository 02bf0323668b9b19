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
    // unless the item is a music file of the service. An extension that
    // cannot name a file is left out of the name (and of the key line).
    PlayerCacheFile* openCacheFile(const PlaylistItem& item);

    // Reloads the index of the current cache folder, then trims.
    void read();
    // Writes the index to the cache folder's index file.
    void save();

    QString playerCachePath() const;
    // The default cache folder applies again; the caller re-reads the index.
    static void resetCachePath();

    // Whether the cache may live in the folder: one that does not exist yet
    // (it is made for the user alone), or a folder of the user's own that no
    // one else can write. A folder others can write lets them plant files
    // and links under the names the cache is about to use. When not, `why`
    // says so in a sentence for the user.
    static bool isFitFolder(const QString& folder, QString* why = nullptr);
    // Makes the folder and any missing folders above it for the user alone
    // (0700); true when the folder exists. When not, `why` says so in a
    // sentence for the user.
    static bool makeFolder(const QString& folder, QString* why = nullptr);
    // Why the last openCacheFile() gave a device that could not open;
    // empty when nothing is known beyond the device's failure.
    QString folderProblem() const { return _folderProblem; }

    // Moves the cache of oldDir into newDir and merges the two indexes into
    // newDir's; true when the cache may be taken as living in newDir (also
    // when oldDir held nothing). On false both indexes stay as they were.
    bool mergeCache(const QString& oldDir, const QString& newDir);
    // Moves oldDir's cache files and index into newDir with a progress
    // window; true when they moved (or there was nothing to move).
    bool moveCache(const QString& oldDir, const QString& newDir);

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
    bool deleteCacheFile(const QString& path, const QString& folder) const;
    // A complete file that is not what the index recorded (another size,
    // empty, or no regular file at all): it would be played as it is and
    // never fetched again.
    bool isDamaged(const PlayerCachedFileInfo& entry) const;
    // Removes least recently used files of folder until the total fits the
    // limit; true when it removed any.
    bool trim(const QString& folder);
    QString indexPath() const;

    bool _loaded = false;
    QString _folderProblem;
    qint64 _totalCacheSize = 0;
    PlayerCacheTable _cachedFiles;
    QList<fileid_t> _accessOrder;

    static PlayerCache* _instance;
};
