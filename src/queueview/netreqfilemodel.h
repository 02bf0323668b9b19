#pragma once

#include "bdisplaysortfilterproxymodel.h"
#include "netreqfilelist.h"
#include "transferlist.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QString>

class NetFile;

// A transfer queue's rows as an item model: a view over a TransferList
// (its own, or the one of a TransferQueue) that follows the list's signals.
// The item operations below are the list's; the model adds the roles, the
// tooltips and drag and drop.
//
// Roles: 3 a rich-text tooltip, 32 the local file name (the proxy's filter
// role), 33 the row, 34 the item itself. There is no display role: the row
// painter draws everything from role 34.
class NetReqFileModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Roles { LocalFileNameRole = 32, RowRole = 33, ItemRole = 34 };

    // Over a list of its own.
    explicit NetReqFileModel(QObject* parent = nullptr);
    // Over the given list (null: a list of its own).
    explicit NetReqFileModel(TransferList* list, QObject* parent = nullptr);
    ~NetReqFileModel() override;

    // Shows another list (null: the model's own); the rows start over.
    void setList(TransferList* list);
    TransferList* transferList() const { return _list; }

    static const char* const mimeType;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setItemData(const QModelIndex& index, const QMap<int, QVariant>& roles) override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // --- the list's operations (see TransferList)
    void append(const NetReqFileList& list, NetReqFile::State state = NetReqFile::None)
    {
        _list->append(list, state);
    }
    bool updateFileState(const NetReqFile& item, NetReqFile::State state)
    {
        return _list->updateFileState(item, state);
    }
    bool updateFile(const NetReqFile& item) { return _list->updateFile(item); }
    bool updateFile(int row) { return _list->updateFile(row); }
    bool updateFileWithId(qint64 fileLinkId) { return _list->updateFileWithId(fileLinkId); }
    void replace(int row, const NetReqFile& item) { _list->replace(row, item); }
    void replace(const QModelIndex& index, const NetReqFile& item)
    {
        if (index.isValid())
            _list->replace(index.row(), item);
    }
    bool updateFileId(const NetReqFile& item, qint64 newId) { return _list->updateFileId(item, newId); }

    int indexOf(qint64 fileLinkId) const { return _list ? _list->indexOf(fileLinkId) : -1; }
    int indexOf(const NetReqFile& item) const { return _list ? _list->indexOf(item) : -1; }
    int indexOf(const NetFile* netFile) const { return _list ? _list->indexOf(netFile) : -1; }
    NetReqFile file(int row) const { return _list ? _list->file(row) : NetReqFile(); }
    // The item of an index of this model or of a proxy over it (the row
    // comes from the index's own model, role 33).
    NetReqFile file(const QModelIndex& index) const;
    // The handle the list keeps for an index of a model of this class or of
    // a chain of proxies over one; null when there is none. Its file-exists
    // check stays cached between calls, where a copy read through the item
    // role asks the disk again.
    static const NetReqFile* storedFile(const QModelIndex& index);

    bool remove(const NetReqFile& item) { return _list->remove(item); }
    bool remove(int row, const QModelIndex& = QModelIndex()) { return _list->remove(row); }
    void remove(const QModelIndexList& indexes);
    // Returns the listed items that were not in the model.
    NetReqFileList remove(const NetReqFileList& list) { return _list->remove(list); }
    void clear() { _list->clear(); }
    void resetList(const QString& fileName) { _list->resetList(fileName); }
    bool readList() { return _list->readList(); }
    void writeList(bool force = false) const { _list->writeList(force); }
    void setDelayedWrite(int writeDelay, int forceWriteDelay = 0)
    {
        _list->setDelayedWrite(writeDelay, forceWriteDelay);
    }

    int transmitedCount() const { return _list ? _list->transmitedCount() : 0; }
    bool isListChanged() const { return _list && _list->isListChanged(); }
    const NetReqFileList& list() const;

    QHash<NetReqFile::State, QString> _stateLabels;
    QHash<NetReqFile::State, QString> _stateComments;

private:
    QString toolTip(const NetReqFile& item) const;
    int rows() const { return _list ? _list->size() : 0; }
    TransferList* ownList();
    void rearranging();
    void rearranged();

    TransferList* _list = nullptr;
    TransferList* _ownList = nullptr;
    // While rows move: the persistent indexes and their items' link ids.
    QModelIndexList _moving;
    QList<qint64> _movingIds;
};

// The rows of one tab: the states the tab shows, in queue order or in
// reverse, narrowed by the view's text filter on the local file name.
class NetReqFileSortFilterProxyModel : public BDisplaySortFilterProxyModel
{
    Q_OBJECT
public:
    explicit NetReqFileSortFilterProxyModel(QObject* parent = nullptr);

    void defineFilterSet(int index, const QList<NetReqFile::State>& states);
    void setReverseOrder(int index, bool reverse);
    void setReverseOrder(bool reverse);
    bool isReverseOrder(int index) const { return _reverseOrders.value(index, false); }
    int filterSet() const { return _filterSetIndex; }

public slots:
    void setFilterSet(int index);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    int _filterSetIndex = -1;
    QHash<int, QList<NetReqFile::State>> _filterSets;
    // The states of the set shown now (empty: every state), read for each
    // row the filter asks.
    QList<NetReqFile::State> _shownStates;
    QHash<int, bool> _reverseOrders;
};
