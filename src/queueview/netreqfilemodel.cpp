#include "netreqfilemodel.h"

#include "bdebug.h"
#include "netfile.h"
#include "numbers.h"
#include "settings.h"
#include "systools.h"
#include "thumbnailremoverinterface.h"

#include <QAbstractProxyModel>
#include <QDataStream>
#include <QMimeData>

#include <algorithm>

const char* const NetReqFileModel::mimeType = "application/vantorkiv.down.idx.list";

NetReqFileModel::NetReqFileModel(QObject* parent) : QAbstractItemModel(parent)
{
    NetReqFile::registerMetaType();
}

NetReqFileModel::~NetReqFileModel()
{
    _listFile.flushDelayedWrite();
}

// --- shape

QModelIndex NetReqFileModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= _listFile.size() || column < 0 || column >= columnCount())
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex NetReqFileModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int NetReqFileModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : _listFile.size();
}

int NetReqFileModel::columnCount(const QModelIndex&) const
{
    return 1;
}

Qt::ItemFlags NetReqFileModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    if (index.row() < 0 || index.row() >= _listFile.size())
        return Qt::NoItemFlags;
    switch (_listFile.at(index.row()).state()) {
    case NetReqFile::Queued:
    case NetReqFile::Paused:
    case NetReqFile::Transmited:
    case NetReqFile::Error:
    case NetReqFile::Suspended:
        return Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled;
    case NetReqFile::None:
    case NetReqFile::Request:
        return Qt::ItemIsDropEnabled;
    default:
        // A running transfer cannot be dragged.
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    }
}

bool NetReqFileModel::setItemData(const QModelIndex&, const QMap<int, QVariant>&)
{
    return false;
}

bool NetReqFileModel::setHeaderData(int, Qt::Orientation, const QVariant&, int)
{
    return false;
}

QVariant NetReqFileModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= _listFile.size())
        return QVariant();
    const NetReqFile& item = _listFile.at(index.row());
    switch (role) {
    case Qt::ToolTipRole:
        return toolTip(item);
    case LocalFileNameRole:
        return item.localFileName();
    case RowRole:
        return index.row();
    case ItemRole:
        return QVariant::fromValue(item);
    default:
        return QVariant();
    }
}

// --- tooltip

namespace {

const QString& tooltipTemplate()
{
    static const QString text =
        QStringLiteral("<html><head><style>") + QStringLiteral("</style></head><body>") +
        QStringLiteral("<table><tr><td align=\"center\">") + QStringLiteral("<div align=\"center\">") +
        QStringLiteral("<b style='white-space:pre'>%1</b>") + QStringLiteral("</div>");
    return text;
}

const QString& thumbTooltipTemplate()
{
    static const QString text =
        QStringLiteral("<div align=\"center\" style=\"margin-top:5px; \">") +
        QStringLiteral("<table align=\"center\" border=1 cellspacing=\"-1\" "
                       "style=\"border-color:#a19d87;border-style:solid\"><tr><td align=\"center\">") +
        QStringLiteral("<img src =\"%1\">") + QStringLiteral("</td></tr></table>") + QStringLiteral("</div>");
    return text;
}

// Item texts come from the service and from the user's disk: a name holding
// "<" or "&" must read as it is, never as markup or a link.
QString esc(const QString& text)
{
    return text.toHtmlEscaped();
}

} // namespace

QString NetReqFileModel::toolTip(const NetReqFile& item) const
{
    QString text = tooltipTemplate().arg(esc(item.fileName()));

    QString thumb = item.getThumb(Settings::appearanceThumbSize.get());
    if (thumb.isEmpty()) {
        const QStringList thumbs = item.getAvailableThumbs(QSize(-1, -1), QSize(-1, -1));
        if (!thumbs.isEmpty())
            thumb = thumbs.first();
    }
    if (!thumb.isEmpty())
        text += thumbTooltipTemplate().arg(esc(thumb));

    const qint64 percent = item.size() == 0 ? 0 : item.bytesTransmited() * 100 / item.size();
    text += QStringLiteral("<div align=\"center\" style=\"margin-top:5px\">");

    const NetReqFile::State state = item.state();
    const QString label = _stateLabels.value(state);
    QString comment = _stateComments.value(state);
    if (item.hasUserData("commentText"))
        comment = esc(item.userData("commentText").toString());
    auto word = [&label](const char* source) { return label.isEmpty() ? tr(source) : label; };

    switch (state) {
    case NetReqFile::Queued:
        text += QStringLiteral(" (%1)").arg(word("Waiting for free slots"));
        break;
    case NetReqFile::Transmiting:
        text += QStringLiteral(" (%1: %2%)").arg(word("Transmiting")).arg(percent, 0, 10);
        if (const NetFile* f = item.netFile()) {
            const qint64 left = f->totalSize() - f->totalBytesPreviouslyTransfered() - f->bytesTransfered();
            text +=
                QStringLiteral("<br/>") + tr("Time to complete: %1").arg(etaString(f->rate(false), left, 50));
            text += QStringLiteral(" (%1)").arg(
                humanReadableNumber(f->rate(true), QStringLiteral("B/s"), QStringLiteral(" "), 0));
        }
        break;
    case NetReqFile::Paused:
        text += QStringLiteral(" (%1: %2%)").arg(word("Paused")).arg(percent, 0, 10);
        break;
    case NetReqFile::Transmited:
        text += QStringLiteral(" (%1)").arg(word("Transmited"));
        break;
    case NetReqFile::Error:
        text += QStringLiteral(" (%1").arg(word("Error"));
        if (item.hasUserData("errorCode"))
            text += QStringLiteral(": %1").arg(esc(item.userData("errorCode").toString()));
        text += QLatin1Char(')');
        if (comment.isNull())
            comment = tr("See web page");
        break;
    case NetReqFile::Suspended:
        text += QStringLiteral(" (%1)").arg(word("Connection problem"));
        if (item.hasUserData(NetReqFile::nextTryKey))
            text += QStringLiteral("<br/>") +
                    tr("Next try at %1").arg(esc(item.userData(NetReqFile::nextTryKey).toString()));
        break;
    default:
        text += QStringLiteral(" state(%1)").arg(int(state), 0, 10);
        break;
    }
    if (!comment.isEmpty())
        text += QStringLiteral("<p style=\"margin:5px\">") + comment + QStringLiteral("</p>");
    text += QStringLiteral("</div>");
    text += QStringLiteral("<div style=\"margin-top:5px\">%1</div>").arg(esc(item.folderPath()));

    if (item.hasUserData("sourceFilePath") || item.hasUserData("sourceFileSize") ||
        item.hasUserData("reducedFileSize")) {
        QString reduced;
        qint64 reducedPercent = -1;
        if (item.hasUserData("reducedFileSize")) {
            reduced = tr("This file was reduced");
            if (item.size() > 0)
                reducedPercent = item.userData("reducedFileSize").toLongLong() * 100 / item.size();
        } else {
            reduced = tr("This file is reduced");
            const qint64 source = item.userData("sourceFileSize").toLongLong();
            if (item.hasUserData("sourceFileSize") && source > 0)
                reducedPercent = item.size() * 100 / source;
        }
        text += QStringLiteral("<div style=\"margin-top:5px;color:#666\">%1").arg(reduced);
        if (reducedPercent != -1)
            text += QStringLiteral(" (%1%)").arg(reducedPercent, 0, 10);
        text += QStringLiteral("</div>");
    }
    text += QStringLiteral("</td></tr></table>") + QStringLiteral("</body></html>");
    return text;
}

// --- lookups

int NetReqFileModel::indexOf(qint64 fileLinkId) const
{
    const auto it = _index.constFind(fileLinkId);
    if (it != _index.constEnd() && *it >= 0)
        return *it;
    return _listFile.indexOf(fileLinkId);
}

int NetReqFileModel::indexOf(const NetReqFile& item) const
{
    const auto it = _index.constFind(item.fileLinkId());
    if (it != _index.constEnd() && *it >= 0)
        return *it;
    return _listFile.indexOf(item);
}

int NetReqFileModel::indexOf(const NetFile* netFile) const
{
    return _listFile.indexOf(netFile);
}

NetReqFile NetReqFileModel::file(int row) const
{
    return _listFile.value(row);
}

NetReqFile NetReqFileModel::file(const QModelIndex& index) const
{
    if (!index.isValid())
        return NetReqFile();
    const QVariant v = index.data(RowRole);
    return v.isValid() ? _listFile.value(v.toInt()) : NetReqFile();
}

const NetReqFile* NetReqFileModel::storedFile(const QModelIndex& index)
{
    QModelIndex i = index;
    while (i.isValid()) {
        if (const auto* own = qobject_cast<const NetReqFileModel*>(i.model()))
            return i.row() < own->_listFile.size() ? &own->_listFile.at(i.row()) : nullptr;
        const auto* proxy = qobject_cast<const QAbstractProxyModel*>(i.model());
        if (!proxy)
            return nullptr;
        i = proxy->mapToSource(i);
    }
    return nullptr;
}

void NetReqFileModel::reindexFrom(int row)
{
    for (int r = qMax(0, row); r < _listFile.size(); ++r)
        _index.insert(_listFile.at(r).fileLinkId(), r);
}

// --- appending

void NetReqFileModel::append(const NetReqFileList& list, NetReqFile::State state)
{
    if (list.isEmpty())
        return;
    _listChanged = true;

    QList<QPair<int, NetReqFile>> numbered;
    QList<NetReqFile> unnumbered;
    QList<NetReqFile> newRows;
    for (NetReqFile item : list) {
        const qint64 id = item.fileLinkId();
        if (_index.contains(id)) {
            bDebug(2) << "append"
                      << "duplicate:" << id;
            continue;
        }
        if (state != NetReqFile::None)
            item.setState(state);
        if (item.state() == NetReqFile::Transmited) {
            if (item.hasUserData("completeIndex")) {
                numbered.append(qMakePair(item.userData("completeIndex").toInt(), item));
                item.removeUserData("completeIndex");
            } else {
                unnumbered.append(item);
            }
            _index.insert(id, -1);
        } else {
            _index.insert(id, _listFile.size() + newRows.size());
            newRows.append(item);
        }
    }

    if (numbered.isEmpty() && unnumbered.isEmpty()) {
        if (newRows.isEmpty())
            return;
        const int n = _listFile.size();
        beginInsertRows(QModelIndex(), n, n + newRows.size() - 1);
        _listFile.append(newRows);
        endInsertRows();
        return;
    }

    // Finished items arrive: rebuild the rows with them on top. The list
    // object stays, so its file name and its bound writer stay with it.
    std::stable_sort(
        numbered.begin(), numbered.end(),
        [](const QPair<int, NetReqFile>& a, const QPair<int, NetReqFile>& b) { return a.first < b.first; });
    QList<NetReqFile> rows;
    rows.reserve(numbered.size() + unnumbered.size() + _listFile.size() + newRows.size());
    for (const auto& p : qAsConst(numbered))
        rows.append(p.second);
    rows.append(unnumbered);
    rows.append(_listFile);
    rows.append(newRows);

    beginResetModel();
    static_cast<QList<NetReqFile>&>(_listFile) = rows;
    _transmitedCount += numbered.size() + unnumbered.size();
    reindexFrom(0);
    endResetModel();
}

// --- moving rows

void NetReqFileModel::restorePersistent(const QModelIndexList& old, const QList<NetReqFile>& items)
{
    if (old.isEmpty())
        return;
    QModelIndexList now;
    now.reserve(old.size());
    for (const NetReqFile& item : items) {
        const int row = _index.value(item.fileLinkId(), -1);
        now.append(row >= 0 ? index(row, 0) : QModelIndex());
    }
    changePersistentIndexList(old, now);
}

void NetReqFileModel::moveRow(int from, int to, const NetReqFile& item)
{
    if (from == to) {
        _listFile[from] = item;
        return;
    }
    emit layoutAboutToBeChanged();
    const QModelIndexList old = persistentIndexList();
    QList<NetReqFile> items;
    items.reserve(old.size());
    for (const QModelIndex& i : old)
        items.append(_listFile.value(i.row()));

    _listFile.removeAt(from);
    _listFile.insert(to, item);
    for (int r = qMin(from, to); r <= qMax(from, to); ++r)
        _index.insert(_listFile.at(r).fileLinkId(), r);

    restorePersistent(old, items);
    emit layoutChanged();
}

bool NetReqFileModel::updateFileState(const NetReqFile& item, NetReqFile::State state)
{
    const auto it = _index.constFind(item.fileLinkId());
    if (it == _index.constEnd() || *it < 0 || *it >= _listFile.size())
        return false;
    const int row = *it;
    const NetReqFile stored = _listFile.at(row);
    NetReqFile given = item;
    if (given.state() != stored.state())
        given.setState(stored.state());
    const NetReqFile::State current = stored.state();
    if (state == current)
        return true;

    if (state == NetReqFile::Transmited) {
        moveRow(row, _transmitedCount, given);
        ++_transmitedCount;
    } else if (current == NetReqFile::Transmited) {
        --_transmitedCount;
        moveRow(row, _transmitedCount, given);
    } else {
        _listFile[row] = given;
    }
    given.setState(state);
    return true;
}

// --- storing items

bool NetReqFileModel::updateFile(const NetReqFile& item)
{
    const int row = indexOf(item);
    if (row < 0)
        return false;
    _listChanged = true;
    replace(row, item);
    return true;
}

bool NetReqFileModel::updateFile(int row)
{
    if (row < 0 || row >= _listFile.size())
        return false;
    _listChanged = true;
    const QModelIndex i = index(row, 0);
    emit dataChanged(i, i);
    return true;
}

bool NetReqFileModel::updateFileWithId(qint64 fileLinkId)
{
    return updateFile(indexOf(fileLinkId));
}

void NetReqFileModel::replace(const QModelIndex& index, const NetReqFile& item)
{
    if (index.isValid())
        replace(index.row(), item);
}

void NetReqFileModel::replace(int row, const NetReqFile& item)
{
    NetReqFile stored = _listFile.at(row);
    if (!(stored == item) && stored.state() != item.state()) {
        // Two records: move the row as the new item's state asks, and leave
        // the stored record in its own state.
        const NetReqFile::State previous = stored.state();
        updateFileState(stored, item.state());
        row = _index.value(stored.fileLinkId(), row);
        stored.setState(previous);
    }
    _index.remove(stored.fileLinkId());
    _index.insert(item.fileLinkId(), row);
    // The row's own handle of the same record keeps its file-exists check:
    // progress stores the item many times a second, and every store of a
    // fresh copy would have the painter ask the disk again.
    if (!_listFile.at(row).isSameRecord(item))
        _listFile[row] = item;
    const QModelIndex i = index(row, 0);
    emit dataChanged(i, i);
}

bool NetReqFileModel::updateFileId(const NetReqFile& item, qint64 newId)
{
    const qint64 oldId = item.fileLinkId();
    const auto it = _index.constFind(oldId);
    if (it == _index.constEnd() || *it < 0)
        return false;
    const int row = *it;
    _index.remove(oldId);
    _index.insert(newId, row);
    _listFile[row].setFileLinkId(newId);
    return true;
}

// --- removing

void NetReqFileModel::handToRemover(const NetReqFile& item) const
{
    if (ThumbnailRemoverInterface* remover = ThumbnailRemoverInterface::instance())
        remover->add(item);
}

void NetReqFileModel::takeRow(int row)
{
    const NetReqFile item = _listFile.takeAt(row);
    if (_index.value(item.fileLinkId(), -1) == row)
        _index.remove(item.fileLinkId());
    if (item.state() == NetReqFile::Transmited && _transmitedCount > 0)
        --_transmitedCount;
}

bool NetReqFileModel::remove(int row, const QModelIndex&)
{
    if (row < 0 || row >= _listFile.size())
        return false;
    const NetReqFile item = _listFile.at(row);
    _listChanged = true;
    beginRemoveRows(QModelIndex(), row, row);
    takeRow(row);
    reindexFrom(row);
    endRemoveRows();
    handToRemover(item);
    return true;
}

bool NetReqFileModel::remove(const NetReqFile& item)
{
    const auto it = _index.constFind(item.fileLinkId());
    if (it == _index.constEnd() || *it < 0)
        return false;
    return remove(*it);
}

void NetReqFileModel::remove(const QModelIndexList& indexes)
{
    if (indexes.isEmpty())
        return;
    _listChanged = true;
    if (indexes.size() == _listFile.size()) {
        beginRemoveRows(QModelIndex(), 0, _listFile.size() - 1);
        _index.clear();
        if (ThumbnailRemoverInterface* remover = ThumbnailRemoverInterface::instance())
            remover->add(NetReqFileList(_listFile));
        static_cast<QList<NetReqFile>&>(_listFile).clear();
        _transmitedCount = 0;
        endRemoveRows();
        return;
    }
    QList<int> rows;
    for (const QModelIndex& i : indexes)
        if (i.isValid() && i.row() < _listFile.size() && !rows.contains(i.row()))
            rows.append(i.row());
    if (rows.isEmpty())
        return;
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : qAsConst(rows)) {
        const NetReqFile item = _listFile.at(row);
        beginRemoveRows(QModelIndex(), row, row);
        takeRow(row);
        endRemoveRows();
        handToRemover(item);
    }
    reindexFrom(rows.last());
}

NetReqFileList NetReqFileModel::remove(const NetReqFileList& list)
{
    if (list.isEmpty())
        return NetReqFileList();
    if (list.size() == 1) {
        const NetReqFile& item = list.first();
        if (BDebug::enabled(3) && _index.size() != _listFile.size())
            qDebug() << "remove"
                     << "contains:" << _index.contains(item.fileLinkId()) << "equals"
                     << (_index.value(item.fileLinkId(), -1) >= 0 &&
                         _listFile.value(_index.value(item.fileLinkId())) == item)
                     << "hash size:" << _index.size() << "_listFile.size()" << _listFile.size();
        if (!remove(item))
            return list;
        return NetReqFileList();
    }

    NetReqFileList absent;
    QList<int> rows;
    for (const NetReqFile& item : list) {
        const int row = _index.value(item.fileLinkId(), -1);
        if (row < 0 || rows.contains(row))
            absent.append(item);
        else
            rows.append(row);
    }
    if (rows.isEmpty())
        return absent;
    beginResetModel();
    _listChanged = true;
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : qAsConst(rows)) {
        handToRemover(_listFile.at(row));
        takeRow(row);
    }
    reindexFrom(rows.last());
    endResetModel();
    return absent;
}

void NetReqFileModel::clear()
{
    if (!_listFile.isEmpty()) {
        beginRemoveRows(QModelIndex(), 0, _listFile.size() - 1);
        static_cast<QList<NetReqFile>&>(_listFile).clear();
        _index.clear();
        _transmitedCount = 0;
        _listChanged = false;
        endRemoveRows();
        return;
    }
    _index.clear();
    _transmitedCount = 0;
    _listChanged = false;
}

void NetReqFileModel::resetList(const QString& fileName)
{
    if (!_listFile.isEmpty()) {
        beginRemoveRows(QModelIndex(), 0, _listFile.size() - 1);
        _listFile.reset(fileName);
        _index.clear();
        _transmitedCount = 0;
        _listChanged = false;
        endRemoveRows();
        return;
    }
    _listFile.reset(fileName);
    _index.clear();
    _transmitedCount = 0;
    _listChanged = false;
}

bool NetReqFileModel::readList()
{
    beginResetModel();
    _listFile.reset(_listFile.fileName());
    _index.clear();
    _transmitedCount = 0;
    endResetModel();
    NetReqFileList fresh;
    const bool ok = fresh.read(_listFile.fileName());
    if (!fresh.isEmpty())
        append(fresh, NetReqFile::None);
    _listChanged = false;
    return ok;
}

void NetReqFileModel::writeList(bool force) const
{
    if (_listChanged && _listFile.write(QString(), force))
        _listChanged = false;
}

void NetReqFileModel::setDelayedWrite(int writeDelay, int forceWriteDelay)
{
    NetReqFileListWriter* writer = _listFile.writer();
    if (!writer)
        writer = new NetReqFileListWriter(&_listFile, this);
    writer->setDelayedWrite(writeDelay, forceWriteDelay);
}

// --- drag and drop

Qt::DropActions NetReqFileModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

QStringList NetReqFileModel::mimeTypes() const
{
    return QStringList(QString::fromLatin1(mimeType));
}

QMimeData* NetReqFileModel::mimeData(const QModelIndexList& indexes) const
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    for (const QModelIndex& i : indexes)
        if (i.row() >= 0 && i.row() < _listFile.size())
            stream << qint64(_listFile.at(i.row()).fileLinkId());
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(mimeType), payload);
    return data;
}

bool NetReqFileModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                   const QModelIndex&)
{
    if (action == Qt::IgnoreAction)
        return true;
    if (!data || !data->hasFormat(QString::fromLatin1(mimeType)))
        return false;
    if (row < 0)
        row = _listFile.size();

    const QByteArray payload = data->data(QString::fromLatin1(mimeType));
    QDataStream stream(payload);
    QList<int> rows;
    while (!stream.atEnd()) {
        qint64 id = 0;
        stream >> id;
        if (stream.status() != QDataStream::Ok)
            break;
        const int r = _index.value(id, -1);
        if (r >= 0 && r < _listFile.size() && !rows.contains(r))
            rows.append(r);
    }
    if (rows.isEmpty())
        return false;
    std::sort(rows.begin(), rows.end(), std::greater<int>());

    emit layoutAboutToBeChanged();
    const QModelIndexList old = persistentIndexList();
    QList<NetReqFile> items;
    items.reserve(old.size());
    for (const QModelIndex& i : old)
        items.append(_listFile.value(i.row()));

    // A drop position counts between rows: only rows above it shift it up,
    // so dropping a row right above itself leaves it where it was.
    QList<NetReqFile> moved;
    for (int r : qAsConst(rows)) {
        if (row > r)
            --row;
        moved.append(_listFile.takeAt(r));
    }
    const int at = qMax(0, row);
    for (const NetReqFile& item : qAsConst(moved))
        _listFile.insert(at, item);
    reindexFrom(qMin(rows.last(), at));

    if (!old.isEmpty()) {
        restorePersistent(old, items);
        bDebug(6) << "dropMimeData persistent indexes" << old << persistentIndexList();
    }
    emit layoutChanged();
    return true;
}

// --- proxy

NetReqFileSortFilterProxyModel::NetReqFileSortFilterProxyModel(QObject* parent)
    : BDisplaySortFilterProxyModel(parent)
{
    setFilterRole(NetReqFileModel::LocalFileNameRole);
}

void NetReqFileSortFilterProxyModel::defineFilterSet(int index, const QList<NetReqFile::State>& states)
{
    if (states.isEmpty())
        _filterSets.remove(index);
    else
        _filterSets.insert(index, states);
}

void NetReqFileSortFilterProxyModel::setFilterSet(int index)
{
    if (index == _filterSetIndex)
        return;
    _filterSetIndex = index;
    invalidateFilter();
    setReverseOrder(isReverseOrder(index));
}

void NetReqFileSortFilterProxyModel::setReverseOrder(int index, bool reverse)
{
    if (_reverseOrders.value(index, false) == reverse)
        return;
    _reverseOrders.insert(index, reverse);
    if (index == _filterSetIndex)
        setReverseOrder(reverse);
}

void NetReqFileSortFilterProxyModel::setReverseOrder(bool reverse)
{
    const Qt::SortOrder wanted = reverse ? Qt::DescendingOrder : Qt::AscendingOrder;
    if (sortOrder() == wanted)
        return;
    sort(0, wanted);
}

bool NetReqFileSortFilterProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    return left.row() < right.row();
}

bool NetReqFileSortFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QAbstractItemModel* model = sourceModel();
    if (!model)
        return false;
    // Every row is asked again whenever a finished item moves to the
    // finished ones: the item straight from the queue's own model, and the
    // cheap test of its state before the text filter.
    const auto* queue = qobject_cast<const NetReqFileModel*>(model);
    const NetReqFile item =
        queue && !sourceParent.isValid()
            ? queue->file(sourceRow)
            : model->index(sourceRow, 0, sourceParent).data(NetReqFileModel::ItemRole).value<NetReqFile>();
    if (item.isNull())
        return false;
    const auto it = _filterSets.constFind(_filterSetIndex);
    if (it != _filterSets.constEnd() && !it->contains(item.state()))
        return false;
    return BDisplaySortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}
