#pragma once

#include "bdisplaysortfilterproxymodel.h"
#include "netreqfilelist.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QString>

class NetFile;

// One transfer queue as a flat list of shared items bound to a queue file.
// The finished (Transmited) rows are kept together as a block at the top,
// rows are found by file link id through an index, and the queue file is
// written only when the list changed.
//
// Roles: 3 a rich-text tooltip, 32 the local file name (the proxy's filter
// role), 33 the row, 34 the item itself. There is no display role: the row
// painter draws everything from role 34.
class NetReqFileModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Roles { LocalFileNameRole = 32, RowRole = 33, ItemRole = 34 };

    explicit NetReqFileModel(QObject* parent = nullptr);
    // Writes a pending delayed change of the queue file first.
    ~NetReqFileModel() override;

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

    // Adds the items not yet in the model; a state other than None is set
    // on each added item first. Newly finished items go on top of the block.
    void append(const NetReqFileList& list, NetReqFile::State state = NetReqFile::None);
    // Moves the row into or out of the finished block; no dataChanged, no
    // changed flag: callers follow with updateFile().
    bool updateFileState(const NetReqFile& item, NetReqFile::State state);
    bool updateFile(const NetReqFile& item);
    bool updateFile(int row);
    bool updateFileWithId(qint64 fileLinkId);
    void replace(int row, const NetReqFile& item);
    void replace(const QModelIndex& index, const NetReqFile& item);
    bool updateFileId(const NetReqFile& item, qint64 newId);

    int indexOf(qint64 fileLinkId) const;
    int indexOf(const NetReqFile& item) const;
    int indexOf(const NetFile* netFile) const;
    NetReqFile file(int row) const;
    // The item of an index of this model or of a proxy over it (the row
    // comes from the index's own model, role 33).
    NetReqFile file(const QModelIndex& index) const;
    // The handle the model keeps for an index of a model of this class or of
    // a chain of proxies over one; null when there is none. Its file-exists
    // check stays cached between calls, where a copy read through the item
    // role asks the disk again.
    static const NetReqFile* storedFile(const QModelIndex& index);

    bool remove(const NetReqFile& item);
    bool remove(int row, const QModelIndex& parent = QModelIndex());
    void remove(const QModelIndexList& indexes);
    // Returns the listed items that were not in the model.
    NetReqFileList remove(const NetReqFileList& list);
    void clear();
    void resetList(const QString& fileName);
    bool readList();
    void writeList(bool force = false) const;
    void setDelayedWrite(int writeDelay, int forceWriteDelay = 0);

    int transmitedCount() const { return _transmitedCount; }
    bool isListChanged() const { return _listChanged; }
    const NetReqFileList& list() const { return _listFile; }

    QHash<NetReqFile::State, QString> _stateLabels;
    QHash<NetReqFile::State, QString> _stateComments;

private:
    QString toolTip(const NetReqFile& item) const;
    void reindexFrom(int row);
    void takeRow(int row);
    void handToRemover(const NetReqFile& item) const;
    // Moves one row under layout signals, carrying persistent indexes along.
    void moveRow(int from, int to, const NetReqFile& item);
    void restorePersistent(const QModelIndexList& old, const QList<NetReqFile>& items);

    NetReqFileList _listFile;
    QHash<qint64, int> _index;
    int _transmitedCount = 0;
    mutable bool _listChanged = false;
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
    QHash<int, bool> _reverseOrders;
};
