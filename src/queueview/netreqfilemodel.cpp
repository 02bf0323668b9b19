/*
 * Presents the rows of a TransferList as a flat, one-column item model, with a proxy that filters
 * those rows by item state and orders them by source row. The model turns the list's insert,
 * remove, rearrange, reset and row-change signals into the matching model notifications, so
 * attached views follow the list. When it is given no list, or its list is destroyed, it falls
 * back to a list it owns. Rows are read through custom roles: a rich-text tooltip, the local file
 * name, the row number and a copy of the item. Drag and drop carries file link ids written with
 * QDataStream and asks the list to move them to the drop row.
 */
#include "netreqfilemodel.h"

#include "bdebug.h"
#include "netfile.h"
#include "numbers.h"
#include "settings.h"
#include "systools.h"
#include "thumbnailremoverinterface.h"
#include "transferqueue.h"

#include <QAbstractProxyModel>
#include <QDataStream>
#include <QMimeData>

#include <algorithm>

// The one format this model writes into its drag payload and accepts on a drop; drops whose data
// lacks this format are refused.
const char* const NetReqFileModel::mimeType = "application/vantorkiv.down.idx.list";

// Passes a null list on, which setList replaces with the model's own list.
NetReqFileModel::NetReqFileModel(QObject* parent) : NetReqFileModel(nullptr, parent) {}

NetReqFileModel::NetReqFileModel(TransferList* list, QObject* parent) : QAbstractItemModel(parent)
{
    // Called before setList, so the item type is set up before the first rows reach a view and
    // data() wraps them in a QVariant.
    NetReqFile::registerMetaType();
    // _list is still null here, so this always connects and resets, even when the own list is
    // chosen.
    setList(list);
}

// Dropping the connections here keeps the list's signals, destroyed among them, from running this
// model's lambdas once its destruction has begun.
NetReqFileModel::~NetReqFileModel()
{
    // The own list writes a pending change as it goes; another's stays.
    if (_list)
        disconnect(_list, nullptr, this, nullptr);
}

// --- shape

QModelIndex NetReqFileModel::index(int row, int column, const QModelIndex& parent) const
{
    // The model is flat: only top-level rows inside the list's size and column 0 get an index.
    if (parent.isValid() || row < 0 || row >= rows() || column < 0 || column >= columnCount())
        return QModelIndex();
    return createIndex(row, column);
}

// Every index is top-level, so none has a parent.
QModelIndex NetReqFileModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int NetReqFileModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent has no children; only the invisible root has rows.
    return parent.isValid() ? 0 : rows();
}

int NetReqFileModel::columnCount(const QModelIndex&) const
{
    return 1;
}

Qt::ItemFlags NetReqFileModel::flags(const QModelIndex& index) const
{
    // The area outside any row still accepts drops, so items can be dropped after the last row.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    // A missing list or a row past the list's end gives a null item and no flags.
    const NetReqFile* item = _list ? _list->stored(index.row()) : nullptr;
    if (!item)
        return Qt::NoItemFlags;
    switch (item->state()) {
    case NetReqFile::Queued:
    case NetReqFile::Paused:
    case NetReqFile::Transmited:
    case NetReqFile::Error:
    case NetReqFile::Suspended:
        // Resting states: the row can be selected and dragged to another place in the queue.
        return Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled;
    // Rows in these states cannot be selected or dragged; they only take drops.
    case NetReqFile::None:
    case NetReqFile::Request:
        return Qt::ItemIsDropEnabled;
    default:
        // A running transfer cannot be dragged.
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    }
}

// Edits through the model API are refused; items change only through the list operations declared
// in the header.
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
    // A missing list or an out-of-range row gives an invalid variant for every role, the display
    // role included.
    const NetReqFile* stored = index.isValid() && _list ? _list->stored(index.row()) : nullptr;
    if (!stored)
        return QVariant();
    const NetReqFile& item = *stored;
    switch (role) {
    case Qt::ToolTipRole:
        return toolTip(item);
    case LocalFileNameRole:
        return item.localFileName();
    case RowRole:
        // Used by file(index): reading this role through a proxy index still yields the row in
        // this model's list.
        return index.row();
    case ItemRole:
        // The item is returned by value, so later changes in the list do not show in this variant.
        return QVariant::fromValue(item);
    default:
        return QVariant();
    }
}

// --- tooltip

namespace {

const QString& tooltipTemplate()
{
    // Built once; %1 takes the escaped file name. The table cell and div opened here are closed at
    // the end of toolTip.
    static const QString text =
        QStringLiteral("<html><head><style>") + QStringLiteral("</style></head><body>") +
        QStringLiteral("<table><tr><td align=\"center\">") + QStringLiteral("<div align=\"center\">") +
        QStringLiteral("<b style='white-space:pre'>%1</b>") + QStringLiteral("</div>");
    return text;
}

const QString& thumbTooltipTemplate()
{
    // A centred, framed thumbnail block; %1 is the image source.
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

    // Prefers the thumbnail for the configured size; otherwise the first thumbnail the item lists,
    // asked with (-1, -1) for both size arguments.
    QString thumb = item.getThumb(Settings::appearanceThumbSize.get());
    if (thumb.isEmpty()) {
        const QStringList thumbs = item.getAvailableThumbs(QSize(-1, -1), QSize(-1, -1));
        if (!thumbs.isEmpty())
            thumb = thumbs.first();
    }
    if (!thumb.isEmpty())
        text += thumbTooltipTemplate().arg(esc(thumb));

    // Guarded against a zero size; integer division truncates, so 999 of 1000 bytes shows 99%, and
    // 250 of 1000 shows 25%.
    const qint64 percent = item.size() == 0 ? 0 : item.bytesTransmited() * 100 / item.size();
    text += QStringLiteral("<div align=\"center\" style=\"margin-top:5px\">");

    const NetReqFile::State state = item.state();
    // A label configured for the state replaces the built-in word (see word below); a configured
    // comment is inserted as it is, while the item's own commentText is escaped.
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
        // Before its bytes move a transfer connects, or asks the service how
        // much of it the service holds; or its bytes stopped moving on the
        // way: no time to complete from a speed then.
        if (item.hasUserData(TransferQueue::connectingKey)) {
            // Any phase other than the two TransferQueue constants reads as "Connecting".
            const QString phase = item.userData(TransferQueue::connectingKey).toString();
            const QString doing =
                phase == QLatin1String(TransferQueue::checkingWithService) ? tr("Checking the upload")
                : phase == QLatin1String(TransferQueue::waitingForService) ? tr("Waiting for the service")
                                                                           : tr("Connecting");
            text += QStringLiteral(" (%1: %2%)").arg(doing).arg(percent, 0, 10);
            break;
        }
        text += QStringLiteral(" (%1: %2%)").arg(word("Transmiting")).arg(percent, 0, 10);
        if (const NetFile* f = item.netFile()) {
            // Bytes still to go: for 10 MB total, 4 MB sent in earlier sessions and 1 MB in this
            // one, 5 MB remain. These feed the completion time; the current rate follows it in
            // B/s.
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
        // The parenthesis opened here is closed after the optional error code.
        text += QStringLiteral(" (%1").arg(word("Error"));
        if (item.hasUserData("errorCode"))
            text += QStringLiteral(": %1").arg(esc(item.userData("errorCode").toString()));
        text += QLatin1Char(')');
        // isNull, not isEmpty: only a state with no comment at all gets the default text. A
        // configured empty comment stays empty and, by the isEmpty test below, adds no paragraph.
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
        // Any other state shows its numeric value.
        text += QStringLiteral(" state(%1)").arg(int(state), 0, 10);
        break;
    }
    if (!comment.isEmpty())
        text += QStringLiteral("<p style=\"margin:5px\">") + comment + QStringLiteral("</p>");
    text += QStringLiteral("</div>");
    // The folder path is escaped, as it comes from the service.
    text += QStringLiteral("<div style=\"margin-top:5px\">%1</div>").arg(esc(item.folderPath()));

    if (item.hasUserData("sourceFilePath") || item.hasUserData("sourceFileSize") ||
        item.hasUserData("reducedFileSize")) {
        QString reduced;
        qint64 reducedPercent = -1;
        // Here the percentage is reducedFileSize over the item size: 300 of 1000 gives 30%.
        if (item.hasUserData("reducedFileSize")) {
            reduced = tr("This file was reduced");
            if (item.size() > 0)
                reducedPercent = item.userData("reducedFileSize").toLongLong() * 100 / item.size();
        } else {
            reduced = tr("This file is reduced");
            // A missing value reads as 0, which the test below excludes; otherwise item size over
            // source size, so 400 of 1000 gives 40%.
            const qint64 source = item.userData("sourceFileSize").toLongLong();
            if (item.hasUserData("sourceFileSize") && source > 0)
                reducedPercent = item.size() * 100 / source;
        }
        text += QStringLiteral("<div style=\"margin-top:5px;color:#666\">%1").arg(reduced);
        // -1 means no percentage could be computed, so only the sentence is shown.
        if (reducedPercent != -1)
            text += QStringLiteral(" (%1%)").arg(reducedPercent, 0, 10);
        text += QStringLiteral("</div>");
    }
    // Closes the table and the document that tooltipTemplate opened.
    text += QStringLiteral("</td></tr></table>") + QStringLiteral("</body></html>");
    return text;
}

// --- the list

void NetReqFileModel::setList(TransferList* list)
{
    // A null list means the model's own list, created on first need.
    if (!list)
        list = ownList();
    // Choosing the list already shown does nothing, so views keep their rows and selections.
    if (list == _list)
        return;
    // The whole switch sits inside a reset, so views drop every row of the old list before the new
    // list's rows appear.
    beginResetModel();
    if (_list)
        disconnect(_list, nullptr, this, nullptr);
    _list = list;
    // Each begin call is made on the list's about-to signal and ended on its done signal, so the
    // list has to emit these in matched pairs for the model's begin/end calls to stay balanced.
    connect(list, &TransferList::rowsAboutToBeInserted, this,
            [this](int first, int last) { beginInsertRows(QModelIndex(), first, last); });
    connect(list, &TransferList::rowsInserted, this, [this] { endInsertRows(); });
    connect(list, &TransferList::rowsAboutToBeRemoved, this,
            [this](int first, int last) { beginRemoveRows(QModelIndex(), first, last); });
    connect(list, &TransferList::rowsRemoved, this, [this] { endRemoveRows(); });
    // Moves are reported as a layout change, so persistent indexes can be carried to their items'
    // new rows.
    connect(list, &TransferList::rowsAboutToBeRearranged, this, &NetReqFileModel::rearranging);
    connect(list, &TransferList::rowsRearranged, this, &NetReqFileModel::rearranged);
    connect(list, &TransferList::aboutToBeReset, this, [this] { beginResetModel(); });
    connect(list, &TransferList::wasReset, this, [this] { endResetModel(); });
    // Only column 0 exists, so one row's change is a single-cell dataChanged.
    connect(list, &TransferList::rowChanged, this, [this](int row) {
        const QModelIndex i = index(row, 0);
        emit dataChanged(i, i);
    });
    // A list that goes before its view leaves the view on an empty list
    // of its own.
    connect(list, &QObject::destroyed, this, [this] {
        // Cleared first, so that setList does not try to disconnect from the object being
        // destroyed.
        _list = nullptr;
        setList(ownList());
    });
    endResetModel();
}

TransferList* NetReqFileModel::ownList()
{
    // Parented to the model, so it is deleted together with it.
    if (!_ownList)
        _ownList = new TransferList(this);
    return _ownList;
}

const NetReqFileList& NetReqFileModel::list() const
{
    // With no list, a reference to a static empty list stays valid for callers.
    static const NetReqFileList none;
    return _list ? _list->items() : none;
}

// Rows move in the list: each persistent index follows its item.
void NetReqFileModel::rearranging()
{
    emit layoutAboutToBeChanged();
    // Taken before the list moves anything, while each persistent row still names its old item.
    // Only called from a connected list's signal, so _list is set.
    _moving = persistentIndexList();
    _movingIds.clear();
    _movingIds.reserve(_moving.size());
    for (const QModelIndex& i : qAsConst(_moving))
        _movingIds.append(_list->file(i.row()).fileLinkId());
}

// Each saved index is moved to the new row of the same link id; an item no longer found gets an
// invalid index. For example, link id 7 moving from row 2 to row 5 sends the persistent index at
// row 2 to row 5.
void NetReqFileModel::rearranged()
{
    if (!_moving.isEmpty()) {
        QModelIndexList now;
        now.reserve(_moving.size());
        for (const qint64 id : qAsConst(_movingIds)) {
            const int row = _list->indexOf(id);
            now.append(row >= 0 ? index(row, 0) : QModelIndex());
        }
        // The two lists line up by position, because the ids were appended in the order of
        // _moving.
        changePersistentIndexList(_moving, now);
        _moving.clear();
        _movingIds.clear();
    }
    emit layoutChanged();
}

// --- lookups

NetReqFile NetReqFileModel::file(const QModelIndex& index) const
{
    if (!index.isValid() || !_list)
        return NetReqFile();
    // Reads the row through the index's own model, so an index from a proxy yields the source row
    // that is then looked up in this model's list.
    const QVariant v = index.data(RowRole);
    return v.isValid() ? _list->file(v.toInt()) : NetReqFile();
}

const NetReqFile* NetReqFileModel::storedFile(const QModelIndex& index)
{
    QModelIndex i = index;
    // Walks down through proxies with mapToSource until it reaches a NetReqFileModel. Any other
    // model on the way ends the walk with null.
    while (i.isValid()) {
        if (const auto* own = qobject_cast<const NetReqFileModel*>(i.model()))
            return own->_list ? own->_list->stored(i.row()) : nullptr;
        const auto* proxy = qobject_cast<const QAbstractProxyModel*>(i.model());
        if (!proxy)
            return nullptr;
        i = proxy->mapToSource(i);
    }
    return nullptr;
}

void NetReqFileModel::remove(const QModelIndexList& indexes)
{
    QList<int> rows;
    rows.reserve(indexes.size());
    // Invalid indexes are passed on as -1, so the list receives one entry for each given index.
    for (const QModelIndex& i : indexes)
        rows.append(i.isValid() ? i.row() : -1);
    _list->removeRows(rows);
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
    // Rows without a stored item are left out. The payload is a sequence of qint64 link ids, 8
    // bytes each, so two rows give 16 bytes.
    for (const QModelIndex& i : indexes)
        if (const NetReqFile* item = _list ? _list->stored(i.row()) : nullptr)
            stream << qint64(item->fileLinkId());
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(mimeType), payload);
    return data;
}

bool NetReqFileModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                   const QModelIndex&)
{
    // Qt's convention: an ignored drop counts as handled and changes nothing.
    if (action == Qt::IgnoreAction)
        return true;
    if (!data || !data->hasFormat(QString::fromLatin1(mimeType)))
        return false;
    if (!_list)
        return false;

    const QByteArray payload = data->data(QString::fromLatin1(mimeType));
    QDataStream stream(payload);
    QList<qint64> ids;
    // Reads ids until the data ends. A short trailing piece, such as the last 4 bytes of a 12-byte
    // payload, leaves the stream's status not Ok and is dropped, so that payload yields one id.
    while (!stream.atEnd()) {
        qint64 id = 0;
        stream >> id;
        if (stream.status() != QDataStream::Ok)
            break;
        ids.append(id);
    }
    // Only the drop row is passed to the list; the column and parent are not used. The list
    // decides where the items go, and a refusal fails the drop.
    if (!_list->moveTo(ids, row))
        return false;
    bDebug(6) << "dropMimeData persistent indexes" << persistentIndexList();
    return true;
}

// --- proxy

NetReqFileSortFilterProxyModel::NetReqFileSortFilterProxyModel(QObject* parent)
    : BDisplaySortFilterProxyModel(parent)
{
    // The proxy's text filter matches against the local file name.
    setFilterRole(NetReqFileModel::LocalFileNameRole);
}

void NetReqFileSortFilterProxyModel::defineFilterSet(int index, const QList<NetReqFile::State>& states)
{
    // An empty state list removes the set, and a missing set shows every state.
    if (states.isEmpty())
        _filterSets.remove(index);
    else
        _filterSets.insert(index, states);
    // If this set is the one shown now, the states read by the filter follow its new definition.
    if (index == _filterSetIndex)
        _shownStates = states;
}

void NetReqFileSortFilterProxyModel::setFilterSet(int index)
{
    // Choosing the current set again does nothing; an index that was never defined gives an empty
    // list, that is, every state.
    if (index == _filterSetIndex)
        return;
    _filterSetIndex = index;
    _shownStates = _filterSets.value(index);
    invalidateFilter();
    // Each set keeps its own direction, which is applied when the set is chosen.
    setReverseOrder(isReverseOrder(index));
}

void NetReqFileSortFilterProxyModel::setReverseOrder(int index, bool reverse)
{
    // The direction is stored per set index and applied at once only when that set is shown.
    if (_reverseOrders.value(index, false) == reverse)
        return;
    _reverseOrders.insert(index, reverse);
    if (index == _filterSetIndex)
        setReverseOrder(reverse);
}

void NetReqFileSortFilterProxyModel::setReverseOrder(bool reverse)
{
    const Qt::SortOrder wanted = reverse ? Qt::DescendingOrder : Qt::AscendingOrder;
    // Sorting runs on column 0 and only when the direction really changes, since each sort
    // reorders all rows.
    if (sortOrder() == wanted)
        return;
    sort(0, wanted);
}

bool NetReqFileSortFilterProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // Order is the source row, so ascending is queue order and descending reverses it.
    return left.row() < right.row();
}

bool NetReqFileSortFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QAbstractItemModel* model = sourceModel();
    if (!model)
        return false;
    // Every row is asked again whenever a finished item moves to the
    // finished ones: the item is read in place from the queue's own list,
    // and the cheap test of its state goes before the text filter.
    const bool anyState = _shownStates.isEmpty();
    // The fast path applies when this model sits directly over the queue model.
    const auto* queue = qobject_cast<const NetReqFileModel*>(model);
    if (queue && !sourceParent.isValid()) {
        const NetReqFileList& items = queue->list();
        // A row past the list's end is rejected rather than read.
        if (sourceRow < 0 || sourceRow >= items.size())
            return false;
        const NetReqFile& item = items.at(sourceRow);
        if (item.isNull() || (!anyState && !_shownStates.contains(item.state())))
            return false;
        // The queue's rows have no children: only the text filter is left.
        return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
    }
    // Any other source, such as another proxy in between, is read through the item role, which
    // copies the item for each row.
    const NetReqFile item =
        model->index(sourceRow, 0, sourceParent).data(NetReqFileModel::ItemRole).value<NetReqFile>();
    if (item.isNull() || (!anyState && !_shownStates.contains(item.state())))
        return false;
    return BDisplaySortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}
