#pragma once

#include "playlist.h"

#include <QAbstractItemModel>
#include <QRandomGenerator>
#include <QStringList>

class QMimeData;

// The item model behind the player's playlist view: a flat list of playlist
// items in two columns, title and duration. Rows are reordered by dragging
// (the rows travel as big-endian int32 values under idxListMimeType) and
// grow by dropped files, folders, playlist files and web addresses. It also
// chooses the item to play next or before, in order or shuffled.
class PlaylistModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    // "*.vtpls", "*.m3u", "*.m3u8", "*.pls": names read as playlist files.
    static QStringList _playlistExtensions;
    // "*.vtpls", "*.m3u", "*.m3u8": suffixes a playlist may be saved under.
    static QStringList _playlistWritableExtensions;
    // ".m3u8": added to a save name without a writable suffix.
    static QString _defaultPlaylistFormat;
    static const char* const idxListMimeType;

    explicit PlaylistModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    const Playlist& playlist() const { return _playlist; }
    PlaylistItem playlistItem(const QModelIndex& index) const;
    // Column 0 of the first row holding that very item; invalid when absent.
    QModelIndex index(const PlaylistItem& item) const;
    int row(const PlaylistItem& item) const { return _playlist.indexOf(item); }

    void update(const QModelIndex& index);
    void update(const PlaylistItem& item);

    void append(const Playlist& list);
    // Adds addresses or paths given as text; playlist files are read.
    Playlist addUrls(const QStringList& strings);
    void removeItems(const Playlist& list);
    void clearPlaylist();
    // Service items with these file ids, in row order.
    Playlist itemsWithIds(const QList<qint64>& ids) const;

    // Results: the item count or a negative playlist error code, whose text
    // goes to `error` (the model's own playlist keeps its code).
    int addToPlaylistFromFile(const QString& path, QString* error = nullptr);
    // Replaces the list by the file's items, only when the whole file reads
    // and holds at least one (else EmptyError): a load that fails leaves the
    // list as it was.
    int loadPlaylistFromFile(const QString& path, QString* error = nullptr);
    int savePlaylistToFile(const QString& path);

    // Navigation. An empty item means there is nothing to play.
    void resetShuffle(bool enable);
    PlaylistItem nextItem(const PlaylistItem& current);
    PlaylistItem previousItem(const PlaylistItem& current);
    // The shuffle draws come from this generator, seeded once from the clock;
    // tests seed it themselves.
    void setRandomSeed(quint32 seed) { _random.seed(seed); }
    const Playlist& shufflePool() const { return _pool; }
    const Playlist& shuffleHistory() const { return _history; }

    // The files below a folder whose names carry one of the accepted music
    // (and playlist) extensions, without symbolic links, in name order.
    static QStringList musicFilesBelow(const QString& folder);
    // The skin picture of an item: origin and status composed once, then
    // served from the pixmap cache.
    static QPixmap itemIcon(const PlaylistItem& item);
    static QString itemToolTip(const PlaylistItem& item);
    static QString durationText(qint64 milliseconds);

signals:
    void itemsAdded(const Playlist& items);

private:
    void insertItems(int row, const Playlist& items);
    void moveRows(const QByteArray& encoded, int target);
    Playlist itemsFromDroppedUrls(const QList<QUrl>& urls) const;
    static bool isPlaylistSuffix(const QString& suffix);
    static bool isPlayable(const PlaylistItem& item);
    PlaylistItem firstPlayable(int from, int to) const;
    PlaylistItem nextInOrder(const PlaylistItem& current) const;
    PlaylistItem nextShuffled(const PlaylistItem& current);
    PlaylistItem previousInOrder(const PlaylistItem& current) const;
    PlaylistItem previousShuffled(const PlaylistItem& current);

    Playlist _playlist;
    Playlist _pool;
    Playlist _history;
    QRandomGenerator _random;
};

// Signals carry playlists; queued ones need the type registered too.
Q_DECLARE_METATYPE(Playlist)
