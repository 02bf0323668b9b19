/*
 * Presents the protocol object's folder tree as a one-column Qt item model whose only top-level
 * row is the root folder; each index carries its KivFolder as the internal pointer. Siblings are
 * kept in locale collation order: a rename moves one row, while merges and locale changes mark
 * parents as unsorted, and sortMarked reorders those parents in a single layout change. Edits, new
 * folders, removals and drops change the local tree first, flag the folder as pending or removing,
 * and send a request through the protocol. The answer slots then clear those flags or drop the
 * rows. messageBegin and messageEnd count the outstanding requests, so ioMessageBegin and
 * ioMessageEnd fire once per burst.
 */
#include "foldermodel.h"

#include "bdebug.h"
#include "bsoapvalue.h"
#include "itools.h"
#include "kivfolder.h"
#include "netprotokiv.h"
#include "numbers.h"

#include <QPainter>
#include <QPixmap>
#include <QSet>

#include <algorithm>
#include <utility>

namespace {

// Siblings' names are unique, so this order is total: folders whose names
// differ only in their capitals do not swap places from one sort to the next.
bool namedBefore(const QCollator& collator, const QString& left, const QString& right)
{
    const int order = collator.compare(left, right);
    // When the collator calls two names equal, such as "abc" and "ABC", QString's code-unit
    // comparison decides: 'A' (65) sorts before 'a' (97), so "ABC" comes first.
    return order != 0 ? order < 0 : left < right;
}

} // namespace

// --- drag data ----------------------------------------------------------------

QString FolderModelMimeData::format()
{
    // Spelled so: peers of the drag format know it under this name.
    return QStringLiteral("aplication/vantorkiv.folder.idx.list");
}

FolderModelMimeData::FolderModelMimeData(const QList<int>& folderIds) : ids(folderIds)
{
    // The byte payload is only the format name, so hasFormat answers true. The ids travel in the
    // object itself, and acceptedDrop reads them through qobject_cast.
    setData(format(), format().toLatin1());
}

// --- construction and the protocol object ----------------------------------------

FolderModel::FolderModel(QObject* parent) : QAbstractItemModel(parent) {}

FolderModel::~FolderModel() = default;

// Setting the same object does nothing. A null object empties the model. A new object disconnects
// the old one, clears the unsorted marks, sorts the whole tree and connects the answer signals,
// all inside one model reset.
void FolderModel::setProto(NetProtoKiv* proto)
{
    if (proto == _proto)
        return;
    if (!proto) {
        beginResetModel();
        if (_proto)
            disconnect(_proto, nullptr, this, nullptr);
        _proto = nullptr;
        endResetModel();
        return;
    }
    beginResetModel();
    if (_proto)
        disconnect(_proto, nullptr, this, nullptr);
    _proto = proto;
    _unsorted.clear();
    // A tree that already exists is sorted before the reset ends, so views see it in order from
    // the start.
    if (KivRootFolder* root = proto->rootFolder())
        sortTree(root);
    connect(proto, &QObject::destroyed, this, &FolderModel::protoDestroyed);
    connect(proto, &NetProtoKiv::folderOperationFinished, this, &FolderModel::messageEnd);
    connect(proto, &NetProtoKiv::folderRemoved, this, &FolderModel::folderRemoved);
    connect(proto, &NetProtoKiv::folderModified, this, &FolderModel::folderModified);
    connect(proto, &NetProtoKiv::folderMoved, this, &FolderModel::folderMoved);
    connect(proto, &NetProtoKiv::folderOperationFailed, this, &FolderModel::folderOperationFailed);
    endResetModel();
}

// Without this reset the model would keep a dangling pointer; once _proto is null, rowCount
// reports no rows.
void FolderModel::protoDestroyed()
{
    beginResetModel();
    _proto = nullptr;
    endResetModel();
}

KivRootFolder* FolderModel::rootFolder() const
{
    return _proto ? _proto->rootFolder() : nullptr;
}

// --- item model ---------------------------------------------------------------

KivFolder* FolderModel::kivFolder(const QModelIndex& index) const
{
    // An invalid index, or an index from another model, yields null rather than a pointer that
    // belongs to something else.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    KivFolder* folder = static_cast<KivFolder*>(index.internalPointer());
    if (!folder) {
        bDebug(9) << "FolderModel::kivFolder()"
                  << "no folder" << index.internalPointer();
    }
    return folder;
}

int FolderModel::kivFolderId(const QModelIndex& index) const
{
    const KivFolder* folder = kivFolder(index);
    return folder ? folder->id() : -1;
}

// --- row order ----------------------------------------------------------------

const QCollator& FolderModel::collator() const
{
    // Opening a collator is costly: one is kept while the locale stays.
    const QLocale locale;
    // The first call builds the collator, and later calls rebuild it only when the default QLocale
    // has changed.
    if (!_collatorReady || _collatorLocale != locale) {
        _collator = QCollator(locale);
        _collator.setCaseSensitivity(Qt::CaseInsensitive);
        _collatorLocale = locale;
        _collatorReady = true;
    }
    return _collator;
}

// Requires the parent's children to be sorted already. It returns the first row whose name does
// not come before name: for children "a" and "c", the name "b" gets row 1.
int FolderModel::sortedRow(const KivFolder* parent, const QString& name) const
{
    const QCollator& order = collator();
    const QList<KivFolder*>& rows = parent->childList;
    const auto before = [&order](const KivFolder* f, const QString& n) {
        return namedBefore(order, f->name(), n);
    };
    return int(std::lower_bound(rows.cbegin(), rows.cend(), name, before) - rows.cbegin());
}

// Moves one renamed row to its place among siblings that are otherwise in order. A folder without
// a parent (the root) stays put.
void FolderModel::placeRow(KivFolder* folder)
{
    KivFolder* parent = folder->parent;
    if (!parent)
        return;
    const QCollator& order = collator();
    const QList<KivFolder*>& rows = parent->childList;
    const auto before = [&order](const KivFolder* f, const QString& n) {
        return namedBefore(order, f->name(), n);
    };
    const QString& name = folder->name();
    // The other rows are in order: the renamed one goes up or down among them.
    const int from = rows.indexOf(folder);
    int to = from;
    // For rows "a", "c", "e" with "c" renamed to "f": from is 1, "f" is not before "a", "e" is
    // before "f", so the search in rows 2 to 3 gives to = 3.
    if (from > 0 && namedBefore(order, name, rows.at(from - 1)->name()))
        to = int(std::lower_bound(rows.cbegin(), rows.cbegin() + from, name, before) - rows.cbegin());
    else if (from + 1 < rows.size() && namedBefore(order, rows.at(from + 1)->name(), name))
        to = int(std::lower_bound(rows.cbegin() + from + 1, rows.cend(), name, before) - rows.cbegin());
    if (to == from)
        return;
    const QModelIndex at = index(parent);
    // Qt counts the destination row before the removal, but QList::move counts it after. Moving
    // down therefore uses to - 1: in the example above, the list moves row 1 to row 2.
    beginMoveRows(at, from, from, at, to);
    parent->childList.move(from, to > from ? to - 1 : to);
    endMoveRows();
}

// Only a parent with two or more children can be out of order. Marks are ids, looked up again by
// sortMarked.
void FolderModel::markUnsorted(const KivFolder* parent)
{
    if (parent && parent->id() != -1 && parent->childList.size() > 1)
        _unsorted.insert(parent->id());
}

void FolderModel::sortMarked()
{
    // The exchange empties the marks first, so even an early return consumes them, and any later
    // marks start a new set.
    const QSet<int> marked = std::exchange(_unsorted, QSet<int>());
    KivRootFolder* root = rootFolder();
    if (marked.isEmpty() || !root)
        return;
    const QCollator& order = collator();
    const auto less = [&order](const KivFolder* a, const KivFolder* b) {
        return namedBefore(order, a->name(), b->name());
    };
    QList<KivFolder*> levels;
    for (int id : marked) {
        KivFolder* folder = root->folder(id);
        // Ids whose folders are gone, and levels that are already in order, are dropped here, so
        // an ordered tree causes no layout signals.
        if (folder && !std::is_sorted(folder->childList.cbegin(), folder->childList.cend(), less))
            levels.append(folder);
    }
    if (levels.isEmpty())
        return;
    QList<QPersistentModelIndex> parents;
    QSet<const KivFolder*> reordered;
    for (const KivFolder* folder : qAsConst(levels)) {
        parents.append(index(folder));
        reordered.insert(folder);
    }
    // Only the listed parents are announced, so views can keep the state of the other rows.
    emit layoutAboutToBeChanged(parents, QAbstractItemModel::VerticalSortHint);
    // Only rows below the reordered folders move; their subtrees go along.
    QModelIndexList from;
    QList<const KivFolder*> moved;
    // The persistent indexes of the direct children are recorded before sorting. After the sort,
    // index(folder) reads their new rows. Deeper indexes keep both their row and their pointer.
    for (const QModelIndex& i : persistentIndexList()) {
        const KivFolder* folder = kivFolder(i);
        if (folder && reordered.contains(folder->parent)) {
            from.append(i);
            moved.append(folder);
        }
    }
    for (KivFolder* folder : qAsConst(levels))
        std::sort(folder->childList.begin(), folder->childList.end(), less);
    QModelIndexList to;
    for (const KivFolder* folder : qAsConst(moved))
        to.append(index(folder));
    changePersistentIndexList(from, to);
    emit layoutChanged(parents, QAbstractItemModel::VerticalSortHint);
}

// Sorts recursively and emits nothing; it is called from within setProto's model reset.
void FolderModel::sortTree(KivFolder* folder)
{
    const QCollator& order = collator();
    const auto less = [&order](const KivFolder* a, const KivFolder* b) {
        return namedBefore(order, a->name(), b->name());
    };
    if (!std::is_sorted(folder->childList.cbegin(), folder->childList.cend(), less))
        std::sort(folder->childList.begin(), folder->childList.end(), less);
    for (KivFolder* child : qAsConst(folder->childList))
        sortTree(child);
}

void FolderModel::followLocale()
{
    // Computed before collator() rebuilds for the new locale. The first call only builds the
    // collator and sorts nothing.
    const bool changed = _collatorReady && _collatorLocale != QLocale();
    collator();
    KivRootFolder* root = rootFolder();
    if (!changed || !root)
        return;
    // Walks the tree depth-first with an explicit stack, marking every folder that has children;
    // leaves are not pushed, since they have nothing to order.
    QList<const KivFolder*> pending{root};
    while (!pending.isEmpty()) {
        const KivFolder* folder = pending.takeLast();
        markUnsorted(folder);
        for (const KivFolder* child : folder->childList)
            if (!child->childList.isEmpty())
                pending.append(child);
    }
    sortMarked();
}

// The root is always row 0. A folder from another tree, or a parentless folder that is not the
// root, gets an invalid index.
QModelIndex FolderModel::index(const KivFolder* folder) const
{
    KivRootFolder* root = rootFolder();
    if (!root || !folder || folder->root() != root)
        return QModelIndex();
    if (folder == root)
        return createIndex(0, 0, root);
    if (!folder->parent)
        return QModelIndex();
    return createIndex(folder->row(), 0, const_cast<KivFolder*>(folder));
}

QModelIndex FolderModel::index(int id) const
{
    KivRootFolder* root = rootFolder();
    if (!root || id == -1)
        return QModelIndex();
    return index(root->folder(id));
}

QModelIndex FolderModel::index(int row, int column, const QModelIndex& parent) const
{
    KivRootFolder* root = rootFolder();
    if (!root || column != 0 || row < 0)
        return QModelIndex();
    if (!parent.isValid())
        return row == 0 ? createIndex(0, 0, root) : QModelIndex();
    const KivFolder* folder = kivFolder(parent);
    if (!folder || row >= folder->childList.size())
        return QModelIndex();
    return createIndex(row, 0, folder->childList.at(row));
}

QModelIndex FolderModel::parent(const QModelIndex& index) const
{
    const KivFolder* folder = kivFolder(index);
    if (!folder || !folder->parent)
        return QModelIndex();
    return this->index(folder->parent);
}

int FolderModel::rowCount(const QModelIndex& parent) const
{
    if (!rootFolder())
        return 0;
    // The top level has the single root row, and a column other than 0 has no children.
    if (!parent.isValid())
        return 1;
    if (parent.column() != 0)
        return 0;
    const KivFolder* folder = kivFolder(parent);
    return folder ? folder->childList.size() : 0;
}

int FolderModel::columnCount(const QModelIndex&) const
{
    return 1;
}

Qt::ItemFlags FolderModel::flags(const QModelIndex& index) const
{
    const KivFolder* folder = kivFolder(index);
    // A folder whose request is on its way shows disabled.
    if (!folder || folder->removing || folder->pending)
        return Qt::NoItemFlags;
    // The root accepts drops but cannot be renamed or dragged.
    if (!folder->parent)
        return Qt::ItemIsSelectable | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled |
           Qt::ItemIsEnabled;
}

QVariant FolderModel::data(const QModelIndex& index, int role) const
{
    const KivFolder* folder = kivFolder(index);
    if (!folder)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return folder->name();
    case Qt::DecorationRole:
        return icon(folder);
    case Qt::ToolTipRole:
        return toolTip(folder);
    case FolderIdRole:
        return folder->id();
    case FolderPointerRole:
        // Hands out the folder's raw pointer, which stays usable only while the tree keeps that
        // folder.
        return QVariant::fromValue(static_cast<void*>(const_cast<KivFolder*>(folder)));
    default:
        return QVariant();
    }
}

QVariant FolderModel::icon(const KivFolder* folder) const
{
    // Protection overlays are painted at 0,0 over a copy of the base folder pixmap; if the base
    // does not load, the null pixmap is returned as it is.
    QPixmap pixmap = load_pixmap(folder->info.hidden ? QStringLiteral("folders/folder.hidden")
                                                     : QStringLiteral("folders/folder"),
                                 QString(), false);
    if (pixmap.isNull())
        return pixmap;
    // Protection with an unknown password shows like any other: the icon
    // flags hold it, no made-up password is needed.
    if (folder->isPasswordIconVisible() || folder->isAdultOnlydIconVisible()) {
        QPainter painter(&pixmap);
        if (folder->isPasswordIconVisible()) {
            const QPixmap lock = load_pixmap(QStringLiteral("folders/password"), QString(), false);
            if (!lock.isNull())
                painter.drawPixmap(0, 0, lock);
        }
        if (folder->isAdultOnlydIconVisible()) {
            const QPixmap adult = load_pixmap(QStringLiteral("folders/adultonly"), QString(), false);
            if (!adult.isNull())
                painter.drawPixmap(0, 0, adult);
        }
    }
    return pixmap;
}

QString FolderModel::toolTip(const KivFolder* folder) const
{
    QString text = tr("Folder `%1'.").arg(folder->name());
    if (folder->info.freeTransfer > 0)
        text +=
            QLatin1Char('\n') +
            tr("This folder has %1 of free transfer.").arg(humanReadableNumber(folder->info.freeTransfer));
    if (folder->hasPassword())
        text += QLatin1Char('\n') + tr("This folder has password set.");
    if (folder->info.hidden)
        text += QLatin1Char('\n') + tr("This folder is hidden.");
    if (folder->info.adult)
        text += QLatin1Char('\n') + tr("This folder has adult only content.");
    return text;
}

bool FolderModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    KivFolder* folder = kivFolder(index);
    if (!folder || !_proto)
        return false;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        KivFolder* parent = folder->parent;
        if (!parent)
            return false; // the account's root is not renamed
        // The edit ends here, whatever comes of it: while the flag stands,
        // every tree reply is dropped.
        _editPending = false;
        QString name = value.toString();
        // A "/" (or another forbidden character) would break the folder's
        // path, by which uploads find their folder.
        if (!name.isEmpty() && KivFolder::isForbiddenName(name))
            return false;
        const QString oldName = folder->name();
        const bool changed = name != oldName;
        if (changed) {
            name = parent->defaultFolderName(name);
            // followLocale runs before setName and placeRow, so the row moves by the current
            // collation.
            followLocale();
            if (!folder->setName(name))
                return false;
            placeRow(folder);
            folder->pending = true;
            announceChanged(folder);
        }
        // The row may have moved to its new name's place.
        const QModelIndex edited = this->index(folder);
        // Ids below -1 are pseudo ids of folders not yet created on the service. The edit that
        // names such a folder sends the add request, even when the name is unchanged.
        if (folder->id() < -1 && !folder->removing) {
            messageBegin();
            folder->pending = true;
            announceChanged(folder);
            _proto->sendFolderAdd(parent->id(), folder->name(), folder->id());
            emit folderEdited(edited);
        } else if (changed) {
            messageBegin();
            // A refusal names the folder as the user knew it.
            NetReplyData record = _proto->sendFolderRename(folder->id(), folder->name());
            // The old name rides on the request record, so the refusal can show it.
            if (!record.isNull())
                record.set("kiv:oldFolderName", oldName);
            emit folderEdited(edited);
        }
        return true;
    }
    case AdultRole:
    case PublicUploadRole:
    case HiddenRole: {
        // The modify request starts from the folder's current info, with the one flag changed; the
        // folder stays pending until folderModified.
        KivFolderModifyInfo info(folder);
        if (role == AdultRole)
            info.adult = value.toBool();
        else if (role == PublicUploadRole)
            info.publicUpload = value.toBool();
        else
            info.hidden = value.toBool();
        folder->pending = true;
        announceChanged(folder);
        _proto->sendModifyFolder(folder->id(), info);
        return true;
    }
    default:
        return false;
    }
}

// Sends a prepared set of changes for the folder with this id; false when no such folder is found.
bool FolderModel::setData(int id, const KivFolderModifyInfo& info)
{
    KivRootFolder* root = rootFolder();
    KivFolder* folder = root && id != -1 ? root->folder(id) : nullptr;
    if (!folder)
        return false;
    folder->pending = true;
    announceChanged(folder);
    _proto->sendModifyFolder(id, info);
    return true;
}

// --- merging --------------------------------------------------------------------

void FolderModel::beginInsertFolder(KivFolder* parent, int row)
{
    beginInsertRows(index(parent), row, row);
}

// The merge may insert at any row, so the parent is only marked here, and sortMarked orders it
// afterwards.
void FolderModel::endInsertFolder(KivFolder* folder)
{
    endInsertRows();
    if (folder)
        markUnsorted(folder->parent);
}

void FolderModel::beginRemoveFolder(KivFolder* folder)
{
    const int row = folder->row();
    beginRemoveRows(index(folder->parent), row, row);
}

void FolderModel::endRemoveFolder()
{
    endRemoveRows();
}

void FolderModel::folderChanged(KivFolder* folder)
{
    announceChanged(folder);
    // Its name may be new.
    if (folder)
        markUnsorted(folder->parent);
}

void FolderModel::announceChanged(KivFolder* folder)
{
    const QModelIndex i = index(folder);
    if (i.isValid())
        emit dataChanged(i, i);
}

// Empties the root inside a reset, and drops the edit hold and the marks, which would refer to
// folders that are gone.
void FolderModel::clearFolders()
{
    KivRootFolder* root = rootFolder();
    beginResetModel();
    if (root)
        root->clear();
    _editPending = false;
    _unsorted.clear();
    endResetModel();
}

bool FolderModel::newFolderTree(const BSoapValue& value, int depth)
{
    if (!_proto)
        return false;
    // The locale is checked first, so the merge's marks and the final sortMarked use the current
    // collation.
    followLocale();
    KivFolderMerge merge(rootFolder(), this);
    const bool changed = merge.mergeTree(value, depth, _proto->drommelId(), _proto->drommelName());
    sortMarked();
    return changed;
}

bool FolderModel::updateFolderInfo(int id, const BSoapValue& value)
{
    KivRootFolder* root = rootFolder();
    if (!root || id == -1)
        return false;
    followLocale();
    KivFolderMerge merge(root, this);
    const bool changed = merge.updateFolderInfo(root->folder(id), value);
    sortMarked();
    return changed;
}

// Gives a pseudo id (below -1) the id that the service assigned, which must be positive, and ends
// the folder's pending state.
bool FolderModel::replacePseudoId(int pseudoId, int newId)
{
    if (!_proto || pseudoId >= -1 || newId <= 0) {
        qWarning() << "FolderModel::replacePseudoId() failed." << pseudoId << "->" << newId;
        return false;
    }
    KivFolder* folder = rootFolder()->folder(pseudoId);
    if (!folder) {
        bDebug(6) << "Could not find folder psid:" << pseudoId;
        return false;
    }
    if (!folder->setId(newId))
        return false;
    folder->pending = false;
    announceChanged(folder);
    return true;
}

// --- local folders ------------------------------------------------------------

int FolderModel::addLocalFolder(const QModelIndex& index, const QString& name, int pseudoId, bool markPending,
                                bool testName)
{
    KivFolder* parent = kivFolder(index);
    KivRootFolder* root = rootFolder();
    if (!parent || !root || parent->root() != root)
        return -1;
    if (testName && !parent->canAddFolder(name))
        return -1;
    // A pseudoId of -1 asks the root for a fresh pseudo id.
    const int id = pseudoId == -1 ? root->takePseudoId() : pseudoId;
    // Tested before the row is announced: an announced row is always added.
    if (!parent->canAdd(id, name, id < -1))
        return -1;
    followLocale();
    const int row = sortedRow(parent, name);
    beginInsertRows(index, row, row);
    KivFolder* child = parent->add(id, name, id < -1);
    if (child) {
        // The new child is taken from the end of the list and put at the row that beginInsertRows
        // announced.
        parent->childList.move(parent->childList.size() - 1, row);
        if (markPending)
            child->pending = true;
    }
    endInsertRows();
    return child ? id : -1;
}

// The add request carries the pseudo id that the answer is matched by; the caller gets that id, or
// -1 when nothing was added.
int FolderModel::newFolder(const QModelIndex& index, const QString& name)
{
    const int id = addLocalFolder(index, name, -1, true, true);
    if (id == -1)
        return -1;
    messageBegin();
    _proto->sendFolderAdd(kivFolderId(index), name, id);
    return id;
}

int FolderModel::newDefaultFolder(const QModelIndex& index, const QString& base)
{
    const KivFolder* parent = kivFolder(index);
    return parent ? newFolder(index, parent->defaultFolderName(base)) : -1;
}

// The folder exists only locally until a name edit sends it. Only when a fresh id was taken does
// the edit hold start.
int FolderModel::newPseudoFolder(const QModelIndex& index, const QString& name, int pseudoId)
{
    const int id = addLocalFolder(index, name, pseudoId, false, true);
    if (id != -1 && pseudoId == -1)
        _editPending = true;
    return id;
}

int FolderModel::newDefaultPseudoFolder(const QModelIndex& index, const QString& base, int pseudoId)
{
    const KivFolder* parent = kivFolder(index);
    return parent ? newPseudoFolder(index, parent->defaultFolderName(base), pseudoId) : -1;
}

int FolderModel::addDefaultPseudoFolder(const QModelIndex& index, const QString& base, int pseudoId)
{
    const KivFolder* parent = kivFolder(index);
    if (!parent)
        return -1;
    // A folder of a tree is created at once, it never waits for a name:
    // the edit-pending state, which holds back every tree reply until a
    // name edit ends it, is not entered here.
    return addLocalFolder(index, parent->defaultFolderName(base), pseudoId, true, pseudoId == -1);
}

// Only a folder with a pseudo id and a parent is sent; it stays pending until replacePseudoId.
bool FolderModel::applyFolder(const QModelIndex& index)
{
    KivFolder* folder = kivFolder(index);
    if (!_proto || !folder || folder->id() >= -1 || !folder->parent)
        return false;
    messageBegin();
    folder->pending = true;
    announceChanged(folder);
    _proto->sendFolderAdd(folder->parent->id(), folder->name(), folder->id());
    return true;
}

void FolderModel::applyFolders()
{
    KivRootFolder* root = rootFolder();
    if (!root)
        return;
    for (KivFolder* folder : root->virtualFolders())
        applyFolder(index(folder));
}

// --- removal ------------------------------------------------------------------

bool FolderModel::removeFolder(KivFolder* folder, bool send)
{
    if (!_proto || !folder)
        return false;
    _editPending = false;
    const bool local = folder->id() < 0;
    if (send && !local) {
        messageBegin();
        _proto->sendFolderRemove(folder->id(), false);
    }
    folder->removing = true;
    announceChanged(folder);
    if (!folder->parent)
        return false;
    if (local) {
        // Never created on the service: gone at once.
        beginRemoveFolder(folder);
        folder->remove();
        endRemoveFolder();
    }
    return true;
}

bool FolderModel::removeFolder(const QModelIndex& index)
{
    KivFolder* folder = kivFolder(index);
    if (!folder || !folder->parent)
        return false;
    return removeFolder(folder, true);
}

bool FolderModel::removeFolders(const QModelIndexList& indexes)
{
    KivRootFolder* root = rootFolder();
    if (!root)
        return false;
    // Every index is checked before anything is removed: a single invalid index or the root
    // refuses the whole list. Duplicate ids are sent once.
    QList<int> ids;
    for (const QModelIndex& i : indexes) {
        const KivFolder* folder = kivFolder(i);
        if (!folder || !folder->parent)
            return false;
        if (!ids.contains(folder->id()))
            ids.append(folder->id());
    }
    for (int id : ids) {
        // Each folder is looked up by id again, so one that an earlier removal already took away
        // is skipped.
        if (KivFolder* folder = root->folder(id))
            removeFolder(folder, true);
    }
    return true;
}

// --- answers --------------------------------------------------------------------

void FolderModel::folderRemoved(int id)
{
    KivRootFolder* root = rootFolder();
    KivFolder* folder = root && id != -1 ? root->folder(id) : nullptr;
    if (!folder || !folder->parent)
        return;
    beginRemoveFolder(folder);
    folder->remove();
    endRemoveFolder();
}

void FolderModel::folderModified(int id)
{
    KivRootFolder* root = rootFolder();
    KivFolder* folder = root && id != -1 ? root->folder(id) : nullptr;
    if (!folder)
        return;
    folder->pending = false;
    announceChanged(folder);
}

void FolderModel::folderMoved(int id)
{
    folderModified(id);
}

// A refused removal shows the folder again, and folderModified ends its pending state.
void FolderModel::folderOperationFailed(const QString&, int id)
{
    KivRootFolder* root = rootFolder();
    if (KivFolder* folder = root && id != -1 ? root->folder(id) : nullptr)
        folder->removing = false;
    folderModified(id);
}

void FolderModel::messageBegin()
{
    // The first outstanding request emits ioMessageBegin. With two requests the count goes 0, 1,
    // 2, and only the second messageEnd, taking it back to 0, emits ioMessageEnd.
    if (_messageCount++ == 0)
        emit ioMessageBegin();
}

void FolderModel::messageEnd()
{
    // Finished operations that the model did not send end here too; the
    // count never goes below nothing.
    if (_messageCount <= 0)
        return;
    if (--_messageCount == 0)
        emit ioMessageEnd();
}

// --- layout ---------------------------------------------------------------------

FolderModel::LayoutState FolderModel::beginLayoutChange()
{
    // Records each persistent index with its folder id. endLayoutChange must follow; it maps each
    // id to where the folder is then, and a folder that is gone maps to an invalid index.
    emit layoutAboutToBeChanged();
    LayoutState state;
    state.first = persistentIndexList();
    for (const QModelIndex& i : state.first)
        state.second.append(kivFolderId(i));
    return state;
}

void FolderModel::endLayoutChange(const LayoutState& state)
{
    QModelIndexList to;
    for (int id : state.second)
        to.append(index(id));
    changePersistentIndexList(state.first, to);
    emit layoutChanged();
}

// --- drag and drop ----------------------------------------------------------------

QStringList FolderModel::mimeTypes() const
{
    return QStringList(FolderModelMimeData::format());
}

QMimeData* FolderModel::mimeData(const QModelIndexList& indexes) const
{
    QList<int> ids;
    for (const QModelIndex& i : indexes)
        ids.append(kivFolderId(i));
    // The caller takes ownership of the returned object.
    return new FolderModelMimeData(ids);
}

Qt::DropActions FolderModel::supportedDropActions() const
{
    return Qt::CopyAction;
}

QList<int> FolderModel::acceptedDrop(const QMimeData* data, Qt::DropAction action, int row,
                                     KivFolder* target) const
{
    // Accepts only a copy onto an item (row -1) of this tree, carrying this model's data. One bad
    // folder rejects the whole drop: the root, a folder already in the target, the target itself
    // or one of its ancestors, or a name that clashes with the target's children or with another
    // dragged folder.
    KivRootFolder* root = rootFolder();
    const auto* folderData = qobject_cast<const FolderModelMimeData*>(data);
    if (action != Qt::CopyAction || row != -1 || !root || !folderData ||
        !data->hasFormat(FolderModelMimeData::format()) || !target || target->root() != root)
        return QList<int>();
    QSet<QString> names;
    for (int id : folderData->ids) {
        const KivFolder* folder = id == -1 ? nullptr : root->folder(id);
        if (!folder || !folder->parent || folder->parent == target)
            return QList<int>();
        if (folder == target || folder->isAncestorOf(target))
            return QList<int>();
        if (target->children.contains(folder->name()) || names.contains(folder->name()))
            return QList<int>();
        names.insert(folder->name());
    }
    return folderData->ids;
}

bool FolderModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                  const QModelIndex& parent) const
{
    // Qt asks with IgnoreAction to cancel a drop, which is always allowed.
    if (action == Qt::IgnoreAction)
        return true;
    return !acceptedDrop(data, action, row, kivFolder(parent)).isEmpty();
}

bool FolderModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                               const QModelIndex& parent)
{
    if (action == Qt::IgnoreAction)
        return true;
    KivFolder* target = kivFolder(parent);
    const QList<int> ids = acceptedDrop(data, action, row, target);
    if (ids.isEmpty())
        return false;
    KivRootFolder* root = rootFolder();
    followLocale();
    for (int id : ids) {
        KivFolder* folder = root->folder(id);
        if (!folder) {
            qWarning() << "FolderModel::dropMimeData"
                       << "folder" << id << "doesn't exist";
            continue;
        }
        // It keeps the protection that it had where it was.
        if (!folder->hasPassword()) {
            // Before leaving its place, a folder that has no password of its own copies the
            // password of its nearest protected ancestor.
            for (const KivFolder* up = folder->parent; up; up = up->parent) {
                if (up->hasPassword()) {
                    folder->setPassword(up->info.password, up->info.passwordUnknown);
                    break;
                }
            }
        }
        const int from = folder->row();
        const int to = sortedRow(target, folder->name());
        // acceptedDrop ensures the target is not the old parent, so the destination row needs no
        // adjustment, unlike in placeRow.
        beginMoveRows(index(folder->parent), from, from, index(target), to);
        if (target->move(folder))
            target->childList.move(target->childList.size() - 1, to);
        endMoveRows();
        messageBegin();
        folder->pending = true;
        announceChanged(folder);
        _proto->sendFolderMove(id, target->id());
    }
    // Runs after all the moves, so each folder sees its final ancestors.
    for (int id : ids) {
        KivFolder* folder = root->folder(id);
        if (folder && folder->hasPassword()) {
            for (const KivFolder* up = folder->parent; up; up = up->parent) {
                if (up->hasPassword()) {
                    // Protected by its new place: it inherits the password.
                    folder->setPassword(QString(), false);
                    announceChanged(folder);
                    break;
                }
            }
        }
        emit folderMove(id, target->id());
    }
    emit folderMovedInto(index(target));
    // Asks the service for the target's folders again, so the merge can bring its subtree up to
    // date.
    _proto->sendGetFolders(target->id(), 2);
    return true;
}
