#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

typedef qint64 fileid_t;

// One entry of the media cache index.
struct PlayerCachedFileInfo
{
    QString path;         // absolute; ends in ".vrtzpart" while incomplete
    QDateTime lastAccess; // the last time the entry was opened
    qint64 size = 0;      // recorded size in bytes, never more than the file holds
    fileid_t fileId = -1;
    // The size a complete file must have: what the index recorded for it,
    // kept (and written back) even when the file on disk differs, so that a
    // damaged file is known as such when it is played (-1: none recorded).
    qint64 expectedSize = -1;

    // The size the index records for the entry.
    qint64 recordedSize() const { return expectedSize >= 0 ? expectedSize : size; }

    // Entries order by last access, earlier first.
    bool operator<(const PlayerCachedFileInfo& other) const { return lastAccess < other.lastAccess; }
};

typedef QHash<fileid_t, PlayerCachedFileInfo> PlayerCacheTable;

// The index file "cache.cfg" and the names of cache files. Kept apart from
// the cache object so that the reader can be exercised on its own.
namespace PlayerCacheIndex {

// Suffix of a cache file whose download is not complete.
extern const char* const partialSuffix;
// Name of the index file in the cache folder.
extern const char* const indexFileName;

// The service's music host for the current service domain.
QString musicHost();
// The line that identifies a song of the service: it depends only on the
// file id and the extension (the account fields stay literal placeholders).
QString keyLine(fileid_t id, const QString& extension);
// Lower-case hexadecimal MD5 of the key line's Latin-1 bytes.
QString keyHash(const QString& keyLine);
// A cache file name takes an extension of 1 to 8 ASCII letters or digits:
// anything else could step out of the cache folder or hide a suffix.
bool isCacheExtension(const QString& extension);
// The extension a cache file is named with: the item's own when it is a
// cache extension, else none (the song is cached and keyed without one).
QString cacheExtension(const QString& extension);
// "<md5>.<ext>", or "<md5>" alone when the extension cannot name a file.
QString cacheFileName(fileid_t id, const QString& extension);
// The extension of a cache file path (a final partial suffix removed).
QString extensionOfPath(const QString& path);

// Reads an index file into the table. The total grows by the recorded size
// of every entry taken (an id that occurs twice counts once, with its later
// size); when an order is given, the ids of the whole table are appended to
// it, least recently used first.
void readCacheFile(const QString& path, PlayerCacheTable* table, qint64* total = nullptr,
                   QList<fileid_t>* order = nullptr);
// True when the file reads as an index of ours (its first line a number),
// or is empty.
bool isIndexFile(const QString& path);
// Serialises the table as an index file's content.
QByteArray indexContent(const PlayerCacheTable& table);
// Writes the table to an index file, atomically; false when it cannot.
bool saveCacheFile(const QString& path, const PlayerCacheTable& table);

// True when the path names an entry directly inside the folder (symbolic
// links of the folder's own path resolved), so that removing it cannot touch
// anything outside the cache.
bool liesDirectlyIn(const QString& path, const QString& folder);

} // namespace PlayerCacheIndex
