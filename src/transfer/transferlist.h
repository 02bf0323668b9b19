#pragma once

#include "netreqfilelist.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class NetFile;

// One transfer queue without any widget: a flat list of shared items bound
// to its queue file. The finished (Transmited) rows are kept together as a
// block at the top, rows are found by file link id through an index, and
// the queue file is written only when the list changed. Whoever shows the
// rows follows its signals; the engines change it directly.
class TransferList : public QObject
{
    Q_OBJECT

public:
    // How a write of the queue file was asked for.
    enum class Write {
        Delayed,   // after the writer's delay, coalesced
        Now,       // written and synced before the call returns
        Background // on the writers' thread, with a ticket
    };

    explicit TransferList(QObject* parent = nullptr);
    // Writes a pending delayed change of the queue file first.
    ~TransferList() override;

    // --- the rows, finished items first
    const NetReqFileList& items() const { return _listFile; }
    int size() const { return _listFile.size(); }
    bool isEmpty() const { return _listFile.isEmpty(); }
    NetReqFile file(int row) const { return _listFile.value(row); }
    // The list's own handle of a row (its file-exists check stays cached);
    // null for a row that is not there.
    const NetReqFile* stored(int row) const
    {
        return row >= 0 && row < _listFile.size() ? &_listFile.at(row) : nullptr;
    }
    // The finished block's size: the first row that may wait for a transfer.
    int transmitedCount() const { return _transmitedCount; }
    int indexOf(qint64 fileLinkId) const;
    int indexOf(const NetReqFile& item) const;
    int indexOf(const NetFile* netFile) const;
    // Null when no item has the link id.
    NetReqFile fileWithId(qint64 fileLinkId) const;
    NetReqFile file(const NetFile* netFile) const;

    // --- changes
    // Adds the items not yet in the list; a state other than None is set
    // on each added item first. Newly finished items go on top of the block.
    void append(const NetReqFileList& list, NetReqFile::State state = NetReqFile::None);
    // Moves the row into or out of the finished block; no rowChanged, no
    // changed flag: callers follow with updateFile().
    bool updateFileState(const NetReqFile& item, NetReqFile::State state);
    // The item's fields changed: its row shows them, the queue file gets them.
    bool updateFile(const NetReqFile& item);
    bool updateFile(int row);
    bool updateFileWithId(qint64 fileLinkId);
    void replace(int row, const NetReqFile& item);
    bool updateFileId(const NetReqFile& item, qint64 newId);
    // Moves the items with these link ids to the row, in that order; false
    // when none of them is there.
    bool moveTo(const QList<qint64>& fileLinkIds, int row);

    bool remove(const NetReqFile& item);
    bool remove(int row);
    // Removes the rows (each once; rows that are not there are skipped).
    void removeRows(const QList<int>& rows);
    // Returns the listed items that were not in the list.
    NetReqFileList remove(const NetReqFileList& list);
    void clear();

    // --- the queue file
    void resetList(const QString& fileName);
    bool readList();
    QString fileName() const { return _listFile.fileName(); }
    // Whether the list has its file (an account is logged in): without one
    // nothing is written.
    bool hasFile() const { return !_listFile.fileName().isEmpty(); }
    bool isListChanged() const { return _listChanged; }
    // Writes a change of the list after the writer's delay, or at once
    // (synced) with `now`.
    void writeList(bool now = false) const;
    // Stores the item's row (a null item: the first row) and writes and
    // syncs the file now.
    void writeNow(const NetReqFile& item);
    // The list as it is now, written and synced on the writers' thread;
    // answers the write's ticket (0: nothing to wait for).
    quint64 writeInBackground() const;
    // Whether the file on disk holds the content of that ticket's write or
    // of a later one.
    bool isWrittenThrough(quint64 ticket) const;
    // Returns once the write of the ticket (or a newer one) has ended.
    void waitForWrite(quint64 ticket) const;
    void setDelayedWrite(int writeDelay, int forceWriteDelay = 0);

signals:
    void rowsAboutToBeInserted(int first, int last);
    void rowsInserted();
    void rowsAboutToBeRemoved(int first, int last);
    void rowsRemoved();
    // Rows move; every item stays itself (only its row changes).
    void rowsAboutToBeRearranged();
    void rowsRearranged();
    void aboutToBeReset();
    void wasReset();
    // A row's fields changed.
    void rowChanged(int row);
    // A write of the queue file was made (Now), scheduled (Delayed) or
    // handed to the writers' thread (Background); `item` is the one whose
    // row a write now stored, if any.
    void writeIssued(TransferList::Write how, const NetReqFile& item) const;
    // The queue file holds the list as it was when a write of this thread
    // began (one made at once or after the writer's delay; the writers'
    // thread does not tell).
    void fileWritten() const;

private:
    void reindexFrom(int row);
    void takeRow(int row);
    void handToRemover(const NetReqFile& item) const;
    // Moves one row under rearrange signals.
    void moveRow(int from, int to, const NetReqFile& item);

    NetReqFileList _listFile;
    QHash<qint64, int> _index;
    int _transmitedCount = 0;
    mutable bool _listChanged = false;
};

Q_DECLARE_METATYPE(TransferList::Write)
