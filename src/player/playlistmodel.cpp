/*
 * Presents a Playlist as a flat two-column item model: column 0 shows the item's text with an icon
 * and tooltip, column 1 its duration. Items arrive from playlist files, URL lists and drops, which
 * all end in insertItems, and leave through removeItems or clearPlaylist. Drags inside a view
 * carry row numbers and return as moveRows. Navigation picks the next or previous playable item
 * either in list order or from a shuffle pool, which nextShuffled drains one random item at a time
 * and previousShuffled refills from the history of picks.
 */
#include "playlistmodel.h"

#include "itools.h"
#include "playerservices.h"
#include "settings.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QPixmapCache>
#include <QSet>
#include <QUrl>

#include <algorithm>

// Suffix filters in file-dialog form; isPlaylistSuffix matches them by prefixing "*." to a
// lower-cased suffix. PLS can be read but is missing from the writable list.
QStringList PlaylistModel::_playlistExtensions = {QStringLiteral("*.vtpls"), QStringLiteral("*.m3u"),
                                                  QStringLiteral("*.m3u8"), QStringLiteral("*.pls")};
QStringList PlaylistModel::_playlistWritableExtensions = {QStringLiteral("*.vtpls"), QStringLiteral("*.m3u"),
                                                          QStringLiteral("*.m3u8")};
// Appended by savePlaylistToFile to any name whose suffix is not writable.
QString PlaylistModel::_defaultPlaylistFormat = QStringLiteral(".m3u8");
// Drag payload holding the dragged rows as a QDataStream of qint32 values.
const char* const PlaylistModel::idxListMimeType = "application/vantorkiv.player.idx.list";

namespace {

bool shuffleOn()
{
    // Both settings are read on every call, so switching them takes effect at the next navigation
    // step.
    return Settings::playerShuffle.get();
}

bool repeatOn()
{
    return Settings::playerRepeat.get();
}

QString twoDigits(qint64 n)
{
    // Zero-padded to at least two digits; larger numbers are kept whole, e.g. 125 gives "125".
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

PlaylistModel::PlaylistModel(QObject* parent)
    : QAbstractItemModel(parent), _random(quint32(QDateTime::currentSecsSinceEpoch()))
{
}

int PlaylistModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : _playlist.size();
}

int PlaylistModel::columnCount(const QModelIndex&) const
{
    // Column 0 holds the text, icon and tooltip; column 1 the duration.
    return 2;
}

QModelIndex PlaylistModel::index(int row, int column, const QModelIndex& parent) const
{
    // Rows have no children; anything outside the list or the two columns gets an invalid index.
    if (parent.isValid() || row < 0 || column < 0 || column > 1 || row >= _playlist.size())
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex PlaylistModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

Qt::ItemFlags PlaylistModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled;
}

Qt::DropActions PlaylistModel::supportedDropActions() const
{
    // Reordering within a view also arrives as a copy drop carrying the row list, and dropMimeData
    // hands it to moveRows.
    return Qt::CopyAction;
}

QString PlaylistModel::durationText(qint64 ms)
{
    // Minutes are not wrapped into hours: 125000 ms gives "02:05" and 3725000 ms gives "62:05".
    return twoDigits(ms / 60000) + QLatin1Char(':') + twoDigits((ms / 1000) % 60);
}

QPixmap PlaylistModel::itemIcon(const PlaylistItem& item)
{
    // The icon name joins an origin part and a status part with '_', e.g.
    // "origin.local_status.playing".
    QString name;
    switch (item.type()) {
    case PlaylistItem::LocalType:
        name = QStringLiteral("origin.local");
        break;
    case PlaylistItem::DrommelType:
        name = QStringLiteral("origin.drommel");
        break;
    case PlaylistItem::WebType:
        name = QStringLiteral("origin.web");
        break;
    default:
        break;
    }
    switch (item.state()) {
    case PlaylistItem::InvalidMediaState:
    case PlaylistItem::UnavailableState:
        name += QStringLiteral("_status.error");
        break;
    case PlaylistItem::NoConnectionState:
        name += QStringLiteral("_status.noconnection");
        break;
    case PlaylistItem::DownloadingState:
        name += QStringLiteral("_status.downloading");
        break;
    case PlaylistItem::OkState:
        switch (item.playerState()) {
        case PlaylistItem::PlayerPlaying:
            name += QStringLiteral("_status.playing");
            break;
        case PlaylistItem::PlayerPaused:
            name += QStringLiteral("_status.paused");
            break;
        case PlaylistItem::PlayerStopped:
            name += QStringLiteral("_status.stopped");
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
    const auto keyOf = [](const QString& n) {
        return QStringLiteral(":/skin/player/item.") + n + QStringLiteral(".png");
    };
    const QString key = keyOf(name);
    // A name already composed, or one with a single part, comes straight from cachedPixmap.
    if (isPixmapCached(key) || !name.contains(QLatin1Char('_')))
        return cachedPixmap(key);
    // Otherwise the first part is the base image and each later part is painted over it at the
    // top-left corner. The result is stored under the combined key so the next call finds it. An
    // item of no known type with an error status splits into the status part alone, which then
    // serves as the base.
    const QStringList parts = name.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    QPixmap base = parts.isEmpty() ? QPixmap() : cachedPixmap(keyOf(parts.first()));
    // Without a base image there is no icon, and data() then returns an empty variant.
    if (base.isNull())
        return QPixmap();
    QPainter p(&base);
    for (int i = 1; i < parts.size(); ++i) {
        const QPixmap over = cachedPixmap(keyOf(parts.at(i)));
        if (!over.isNull())
            p.drawPixmap(0, 0, over);
    }
    p.end();
    QPixmapCache::insert(key, base);
    return cachedPixmap(key);
}

QString PlaylistModel::itemToolTip(const PlaylistItem& item)
{
    QString text;
    switch (item.type()) {
    case PlaylistItem::LocalType:
        text = tr("Local file", "list item tooltip: file on local hard disk");
        break;
    case PlaylistItem::DrommelType:
        text = tr("File from %1", "list item tooltip: file from web service (ex. %1 = vantor.local)")
                   .arg(PlayerServices::serviceDomain());
        break;
    case PlaylistItem::WebType:
        text = tr("Web file", "list item tooltip: file from Internet (not from our service)");
        break;
    default:
        // An item of no known type gets only this text, whatever its state.
        return tr("Invalid file", "list item tooltip: error");
    }
    switch (item.state()) {
    // UnknownState reads as invalid media here, although isPlayable still lets such an item play.
    case PlaylistItem::UnknownState:
    case PlaylistItem::InvalidMediaState:
        return text + QStringLiteral(" - ") + tr("invalid media file");
    case PlaylistItem::OkState:
        switch (item.playerState()) {
        case PlaylistItem::PlayerPlaying:
            return text + QStringLiteral(" - ") + tr("playing");
        case PlaylistItem::PlayerPaused:
            return text + QStringLiteral(" - ") + tr("paused");
        case PlaylistItem::PlayerStopped:
            return text + QStringLiteral(" - ") + tr("stopped");
        default:
            return text;
        }
    case PlaylistItem::NoConnectionState:
        return text + QStringLiteral(" - ") + tr("no network connection");
    case PlaylistItem::DownloadingState:
        return text + QStringLiteral(" - ") + tr("downloading");
    case PlaylistItem::UnavailableState:
        return text + QStringLiteral(" - ") + tr("file is no longer available");
    }
    return text;
}

QVariant PlaylistModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= _playlist.size() || index.column() < 0 ||
        index.column() > 1)
        return QVariant();
    const PlaylistItem& item = _playlist.at(index.row());
    const bool first = index.column() == 0;
    switch (role) {
    case Qt::DisplayRole:
        if (first) {
            const QString progress = item.data(PlaylistItem::ProgressTextRole).toString();
            // Any progress text goes in front of the formatted name, separated by one space.
            return progress.isEmpty() ? item.formatDisplay()
                                      : progress + QLatin1Char(' ') + item.formatDisplay();
        }
        // The duration cell stays blank for a purchasable service item and for a length of zero or
        // less; lengths are taken as milliseconds.
        if ((item.type() == PlaylistItem::DrommelType && item.canPurchase()) || item.length() <= 0)
            return QVariant();
        return durationText(item.length());
    case Qt::DecorationRole: {
        if (!first)
            return QVariant();
        const QPixmap icon = itemIcon(item);
        return icon.isNull() ? QVariant() : QVariant(icon);
    }
    case Qt::ToolTipRole: {
        // An item that failed carries its reason; the state words otherwise.
        const QVariant own = item.data(Qt::ToolTipRole);
        return own.isValid() ? own : QVariant(itemToolTip(item));
    }
    case Qt::TextAlignmentRole:
        return first ? QVariant() : QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
    case PlaylistItem::PlaylistItemRole:
        // The item itself, a handle to the same record, so changes made through it show in the
        // list.
        return QVariant::fromValue(item);
    case PlaylistItem::CanPurchaseRole:
        return item.canPurchase();
    default:
        // Any other role, ExtensionRole among them, comes from the item's own data.
        return item.data(role);
    }
}

QStringList PlaylistModel::mimeTypes() const
{
    return {QLatin1String(idxListMimeType), QStringLiteral("text/uri-list")};
}

QMimeData* PlaylistModel::mimeData(const QModelIndexList& indexes) const
{
    QByteArray encoded;
    QDataStream out(&encoded, QIODevice::WriteOnly);
    for (const QModelIndex& i : indexes) {
        // Only column 0 indexes are written, so a row selected in both columns is encoded once;
        // moveRows also drops repeats.
        if (i.column() == 0)
            out << qint32(i.row());
    }
    auto* data = new QMimeData;
    data->setData(QLatin1String(idxListMimeType), encoded);
    return data;
}

bool PlaylistModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                 const QModelIndex&)
{
    if (action == Qt::IgnoreAction)
        return true;
    if (!data)
        return false;
    const bool rows = data->hasFormat(QLatin1String(idxListMimeType));
    if (!rows && !data->hasUrls() && !data->hasFormat(QStringLiteral("text/uri-list")))
        return false;
    // A row of -1 means a drop on the root or the empty area: append at the end.
    const int target = row < 0 ? _playlist.size() : row;
    if (rows) {
        moveRows(data->data(QLatin1String(idxListMimeType)), target);
        return true;
    }
    const QList<QUrl> urls = data->urls();
    // A uri-list payload without any parseable URL is accepted and adds nothing.
    if (urls.isEmpty())
        return true;
    const Playlist items = itemsFromDroppedUrls(urls);
    if (items.isEmpty())
        return false;
    // The target is clamped again, since a given row may lie past the end.
    insertItems(qMin(target, _playlist.size()), items);
    emit itemsAdded(items);
    return true;
}

void PlaylistModel::moveRows(const QByteArray& encoded, int target)
{
    // E.g. rows 1 and 3 of five items with target 4: sorted to [3,1], taking row 3 lowers the
    // position to 3, taking row 1 lowers it to 2, and inserting item 3 and then item 1 at row 2
    // gives the order 0,2,1,3,4.
    QDataStream in(encoded);
    QList<int> rows;
    QSet<int> seen;
    while (!in.atEnd()) {
        qint32 r = -1;
        in >> r;
        // A short or malformed stream stops the reading; the rows decoded so far are still moved.
        if (in.status() != QDataStream::Ok)
            break;
        // Rows out of range or already seen are skipped, so takeAt below never gets a bad row or
        // one already removed.
        if (r < 0 || r >= _playlist.size() || seen.contains(r))
            continue;
        seen.insert(r);
        rows << r;
    }
    if (rows.isEmpty())
        return;
    // Descending order keeps the lower rows where they are while the higher ones are taken out.
    std::sort(rows.begin(), rows.end(), std::greater<int>());

    emit layoutAboutToBeChanged();
    // Persistent indexes are remembered by item, not by row, because rows shift; identity
    // comparison finds each item again after the move.
    const QModelIndexList persistent = persistentIndexList();
    QList<QPair<PlaylistItem, int>> remembered;
    remembered.reserve(persistent.size());
    for (const QModelIndex& i : persistent)
        remembered << qMakePair(_playlist.value(i.row()), i.column());

    int position = qMin(target, _playlist.size());
    Playlist taken;
    for (int r : qAsConst(rows)) {
        taken << _playlist.takeAt(r);
        // Each removed row above the target moves the insertion point up by one.
        if (r < position)
            --position;
    }
    // Taken highest row first: inserting each in front of the one before
    // restores their former order.
    for (const PlaylistItem& item : qAsConst(taken))
        _playlist.insert(position, item);

    QModelIndexList to;
    to.reserve(remembered.size());
    for (const auto& r : qAsConst(remembered)) {
        const int at = _playlist.indexOf(r.first);
        // An index whose item can no longer be found becomes invalid.
        to << (at < 0 ? QModelIndex() : createIndex(at, r.second));
    }
    changePersistentIndexList(persistent, to);
    emit layoutChanged();
}

QStringList PlaylistModel::musicFilesBelow(const QString& folder)
{
    QStringList filters;
    for (const QString& ext : PlayerServices::supportedMusicFiles())
        filters << QStringLiteral("*.") + ext;
    QStringList found;
    // Walks the folder and every subfolder for files with a supported music extension, without
    // following symbolic links; the absolute paths are then sorted as plain strings.
    QDirIterator it(folder, filters, QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QFileInfo(it.next()).absoluteFilePath();
    std::sort(found.begin(), found.end());
    return found;
}

bool PlaylistModel::isPlaylistSuffix(const QString& suffix)
{
    // Case-insensitive; an empty suffix never matches.
    return !suffix.isEmpty() && _playlistExtensions.contains(QStringLiteral("*.") + suffix.toLower());
}

Playlist PlaylistModel::itemsFromDroppedUrls(const QList<QUrl>& urls) const
{
    QList<QUrl> expanded;
    for (const QUrl& url : urls) {
        // A dropped folder becomes the music files below it, recursively; the folder itself is
        // never read as a playlist.
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir()) {
            for (const QString& path : musicFilesBelow(url.toLocalFile()))
                expanded << QUrl::fromLocalFile(path);
        } else {
            expanded << url;
        }
    }
    Playlist items;
    for (const QUrl& url : qAsConst(expanded)) {
        const QFileInfo local(url.toLocalFile());
        // The complete suffix: "mix.old.m3u" is no playlist here.
        if (url.isLocalFile() && isPlaylistSuffix(local.completeSuffix())) {
            Playlist list(local.absoluteFilePath());
            // Whatever valid items the read appended are taken; its return value is not checked.
            list.read();
            for (const PlaylistItem& item : qAsConst(list)) {
                if (item.isValid())
                    items << item;
            }
            continue;
        }
        PlaylistItem item;
        item.setUrl(url);
        if (!item.isValid())
            continue;
        // Local files are named after the file name; any other address gets an empty display, so
        // formatDisplay falls back to the URL text.
        item.setDisplay(url.isLocalFile() ? local.fileName() : QString());
        items << item;
    }
    return items;
}

PlaylistItem PlaylistModel::playlistItem(const QModelIndex& index) const
{
    // A row out of range gives an item without a record, which is invalid.
    if (!index.isValid() || index.row() < 0 || index.row() >= _playlist.size())
        return PlaylistItem();
    return _playlist.at(index.row());
}

QModelIndex PlaylistModel::index(const PlaylistItem& item) const
{
    // Matches by record identity, so only a handle to an item in the list finds it; the first
    // occurrence wins.
    const int at = _playlist.indexOf(item);
    return at < 0 ? QModelIndex() : createIndex(at, 0);
}

void PlaylistModel::update(const QModelIndex& i)
{
    if (!i.isValid() || i.row() < 0 || i.row() >= _playlist.size())
        return;
    // Both columns change together, since the duration cell reads the same record.
    emit dataChanged(createIndex(i.row(), 0), createIndex(i.row(), 1));
}

void PlaylistModel::update(const PlaylistItem& item)
{
    update(index(item));
}

void PlaylistModel::insertItems(int row, const Playlist& items)
{
    if (items.isEmpty())
        return;
    // row is clamped to the list, so any value inserts somewhere; the items keep their given
    // order.
    row = qBound(0, row, _playlist.size());
    beginInsertRows(QModelIndex(), row, row + items.size() - 1);
    for (int i = 0; i < items.size(); ++i)
        _playlist.insert(row + i, items.at(i));
    endInsertRows();
}

void PlaylistModel::append(const Playlist& list)
{
    Playlist valid;
    // Invalid items are dropped; nothing is inserted or signalled when none remain, and the
    // shuffle pool is not extended.
    for (const PlaylistItem& item : list) {
        if (item.isValid())
            valid << item;
    }
    if (valid.isEmpty())
        return;
    insertItems(_playlist.size(), valid);
    emit itemsAdded(valid);
}

Playlist PlaylistModel::addUrls(const QStringList& strings)
{
    Playlist taken;
    for (const QString& s : strings) {
        const QUrl url(s);
        const QFileInfo local(url.toLocalFile());
        // The last suffix here: "mix.old.m3u" is read as a playlist.
        if (url.isLocalFile() && isPlaylistSuffix(local.suffix())) {
            // The path is handed to Playlist with native separators.
            Playlist list(QDir::toNativeSeparators(local.absoluteFilePath()));
            list.read();
            for (const PlaylistItem& item : qAsConst(list)) {
                if (item.isValid())
                    taken << item;
            }
            continue;
        }
        PlaylistItem item;
        item.setUrl(url);
        if (!item.isValid())
            continue;
        // The display is the text after the last '/', e.g. "a/b/song.mp3" gives "song.mp3"; a
        // string without '/' is used whole.
        item.setDisplay(s.mid(s.lastIndexOf(QLatin1Char('/')) + 1));
        taken << item;
    }
    if (taken.isEmpty())
        return taken;
    insertItems(_playlist.size(), taken);
    // New items join a running shuffle pool, so they can come up before the pool is refilled.
    if (shuffleOn())
        _pool << taken;
    emit itemsAdded(taken);
    return taken;
}

void PlaylistModel::removeItems(const Playlist& list)
{
    if (list.isEmpty())
        return;
    // One item is removed as a single row; several reset the whole model, and any listed item not
    // in the list is skipped.
    if (list.size() == 1) {
        const int at = _playlist.indexOf(list.first());
        if (at < 0)
            return;
        beginRemoveRows(QModelIndex(), at, at);
        _playlist.removeAt(at);
        endRemoveRows();
    } else {
        // Each listed item once; a list as long as the playlist clears only
        // the items it names.
        beginResetModel();
        for (const PlaylistItem& item : list) {
            const int at = _playlist.indexOf(item);
            if (at >= 0)
                _playlist.removeAt(at);
        }
        endResetModel();
    }
    // Emptying the list also forgets its file path.
    if (_playlist.isEmpty())
        clearPlaylist();
}

void PlaylistModel::clearPlaylist()
{
    // The path is cleared even when there are no rows to remove.
    _playlist.setPath(QString());
    if (_playlist.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, _playlist.size() - 1);
    _playlist.clear();
    endRemoveRows();
}

Playlist PlaylistModel::itemsWithIds(const QList<qint64>& ids) const
{
    Playlist found;
    for (const PlaylistItem& item : _playlist) {
        // Only service items with a positive file id can match; the result keeps the playlist's
        // order.
        if (item.type() == PlaylistItem::DrommelType && item.fileId() > 0 && ids.contains(item.fileId()))
            found << item;
    }
    return found;
}

int PlaylistModel::addToPlaylistFromFile(const QString& path, QString* error)
{
    Playlist list(path);
    const int result = list.read();
    // The error text is filled even on success, from the list's own error state.
    if (error)
        *error = list.errorString();
    // An error or zero items adds nothing and leaves the shuffle pool alone.
    if (result <= 0)
        return result;
    Playlist valid;
    for (const PlaylistItem& item : qAsConst(list)) {
        if (item.isValid())
            valid << item;
    }
    // Invalid entries are left out, but the returned count is the one from the read, which
    // includes them.
    insertItems(_playlist.size(), valid);
    // With shuffle on, the pool is rebuilt from the whole playlist, so items already drawn this
    // round can come up again.
    resetShuffle(shuffleOn());
    emit itemsAdded(valid);
    return result;
}

int PlaylistModel::loadPlaylistFromFile(const QString& path, QString* error)
{
    Playlist list(path);
    int result = list.read();
    // A file that yields nothing is no list to open, and one that fails
    // half-way is not the list the user chose: the current one stays.
    if (result == 0)
        result = Playlist::EmptyError;
    if (error)
        *error = Playlist::errorString(result, path);
    if (result < 0)
        return result;
    // The old list is dropped only now; result is positive here, so the inserted range is not
    // empty.
    clearPlaylist();
    beginInsertRows(QModelIndex(), 0, list.size() - 1);
    // The model takes over the read list with its path and format; unlike addToPlaylistFromFile,
    // invalid entries are kept.
    _playlist = list;
    endInsertRows();
    resetShuffle(shuffleOn());
    emit itemsAdded(list);
    return result;
}

int PlaylistModel::savePlaylistToFile(const QString& path)
{
    QString target = path;
    const QString suffix = QFileInfo(path).suffix();
    // The suffix check is case-sensitive: "list.M3U" becomes "list.M3U.m3u8" and "list" becomes
    // "list.m3u8".
    if (suffix.isEmpty() || !_playlistWritableExtensions.contains(QStringLiteral("*.") + suffix))
        target += _defaultPlaylistFormat;
    _playlist.setPath(target);
    // Returns the item count, or a negative Playlist error code, as Playlist::write() reports it.
    return _playlist.write();
}

// --- navigation ---------------------------------------------------------------------

bool PlaylistModel::isPlayable(const PlaylistItem& item)
{
    // States up to DownloadingState count as playable: unknown, ok, no connection and downloading;
    // invalid media and unavailable items are skipped.
    return item.isValid() && item.state() <= PlaylistItem::DownloadingState;
}

PlaylistItem PlaylistModel::firstPlayable(int from, int to) const
{
    // Searches the half-open range [from, to), clamped to the list.
    for (int r = qMax(0, from); r < qMin(to, _playlist.size()); ++r) {
        if (isPlayable(_playlist.at(r)))
            return _playlist.at(r);
    }
    return PlaylistItem();
}

void PlaylistModel::resetShuffle(bool enable)
{
    // Disabling leaves the pool as it is; enabling refills it with every item, playable or not,
    // since nextShuffled checks each item as it draws it.
    if (!enable)
        return;
    _pool = Playlist();
    _pool << _playlist;
}

PlaylistItem PlaylistModel::nextItem(const PlaylistItem& current)
{
    return shuffleOn() ? nextShuffled(current) : nextInOrder(current);
}

PlaylistItem PlaylistModel::previousItem(const PlaylistItem& current)
{
    return shuffleOn() ? previousShuffled(current) : previousInOrder(current);
}

PlaylistItem PlaylistModel::nextInOrder(const PlaylistItem& current) const
{
    // An item not in the list gives -1, so the search starts at row 0.
    const int start = _playlist.indexOf(current) + 1;
    const PlaylistItem found = firstPlayable(start, _playlist.size());
    if (found.isValid() || !repeatOn())
        return found;
    // With repeat the search wraps to [0, start), whose last row is the current item, so a lone
    // playable item repeats.
    return firstPlayable(0, start);
}

PlaylistItem PlaylistModel::previousInOrder(const PlaylistItem& current) const
{
    if (!current.isValid())
        return PlaylistItem();
    int start = _playlist.indexOf(current);
    if (start < 0)
        return PlaylistItem();
    // At row 0 with repeat the scan starts from the end and reaches row 0 last, so the current
    // item comes back only when nothing else is playable; without repeat, row 0 has no previous
    // item.
    if (start == 0 && repeatOn())
        start = _playlist.size();
    for (int r = start - 1; r >= 0; --r) {
        if (isPlayable(_playlist.at(r)))
            return _playlist.at(r);
    }
    return PlaylistItem();
}

PlaylistItem PlaylistModel::nextShuffled(const PlaylistItem& current)
{
    const bool repeat = repeatOn();
    // An empty pool is refilled only with repeat on; without repeat the round is over and an
    // invalid item is returned.
    if (_pool.isEmpty() && repeat)
        resetShuffle(true);
    // Every turn takes one item out of the pool for good, so this ends.
    while (!_pool.isEmpty()) {
        PlaylistItem candidate = _pool.takeAt(int(_random.bounded(quint32(_pool.size()))));
        // If the current item is drawn while others remain, a second draw replaces it and the
        // current item goes back into the pool. It can be returned only as the last item left, and
        // only with repeat on.
        if (candidate == current && !_pool.isEmpty()) {
            candidate = _pool.takeAt(int(_random.bounded(quint32(_pool.size()))));
            _pool << current;
        }
        if (!isPlayable(candidate))
            continue;
        if (candidate == current && !repeat)
            continue;
        // Every pick is recorded, so previousShuffled can step back through the picks.
        _history << candidate;
        return candidate;
    }
    return PlaylistItem();
}

PlaylistItem PlaylistModel::previousShuffled(const PlaylistItem& current)
{
    const int i = current.isValid() ? _history.indexOf(current) : -1;
    // When current is not in the history, or is its first entry, a fresh random pick is made and
    // the history starts over.
    if (i < 1) {
        const PlaylistItem next = nextShuffled(current);
        _history.clear();
        return next;
    }
    // E.g. history A,B,C with current C (i = 2): B is returned, C goes back into the pool and the
    // history becomes A,B, so B is again its last entry.
    const PlaylistItem result = _history.at(i - 1);
    _pool << _history.mid(i);
    while (_history.size() > i)
        _history.removeLast();
    return result;
}
