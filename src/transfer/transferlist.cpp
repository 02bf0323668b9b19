/*
 * Serves the transfer items as a list model over a NetReqFileList (_listFile) that also reads and
 * writes the queue file. _index maps each fileLinkId to its row, and lookups fall back to the
 * list's own search on a miss. Transmitted items are kept in a block at the top. _transmitedCount
 * is that block's size, and state changes move rows across its edge. Changes are wrapped in paired
 * signals for views and set _listChanged for writeList. Dropped items go to the registered
 * thumbnail remover.
 */
#include "transferlist.h"

#include "bdebug.h"
#include "thumbnailremoverinterface.h"

#include <algorithm>

TransferList::TransferList(QObject* parent) : QObject(parent)
{
    // The types are registered so they can travel in queued signals and QVariants.
    NetReqFile::registerMetaType();
    qRegisterMetaType<TransferList::Write>();
}

TransferList::~TransferList()
{
    // Flushes any delayed write before the list goes away.
    _listFile.flushDelayedWrite();
}

// --- lookups

int TransferList::indexOf(qint64 fileLinkId) const
{
    const auto it = _index.constFind(fileLinkId);
    // An id that is absent, or still marked -1, falls back to searching the list itself.
    if (it != _index.constEnd() && *it >= 0)
        return *it;
    return _listFile.indexOf(fileLinkId);
}

int TransferList::indexOf(const NetReqFile& item) const
{
    const auto it = _index.constFind(item.fileLinkId());
    if (it != _index.constEnd() && *it >= 0)
        return *it;
    return _listFile.indexOf(item);
}

int TransferList::indexOf(const NetFile* netFile) const
{
    return _listFile.indexOf(netFile);
}

NetReqFile TransferList::fileWithId(qint64 fileLinkId) const
{
    const int row = indexOf(fileLinkId);
    // A miss gives a null NetReqFile.
    return row < 0 ? NetReqFile() : _listFile.at(row);
}

NetReqFile TransferList::file(const NetFile* netFile) const
{
    const int row = indexOf(netFile);
    return row < 0 ? NetReqFile() : _listFile.at(row);
}

void TransferList::reindexFrom(int row)
{
    // Rows before row keep their entries; callers pass the first row whose position changed.
    for (int r = qMax(0, row); r < _listFile.size(); ++r)
        _index.insert(_listFile.at(r).fileLinkId(), r);
}

// --- appending

void TransferList::append(const NetReqFileList& list, NetReqFile::State state)
{
    if (list.isEmpty())
        return;
    _listChanged = true;

    QList<QPair<int, NetReqFile>> numbered;
    QList<NetReqFile> unnumbered;
    QList<NetReqFile> newRows;
    for (NetReqFile item : list) {
        const qint64 id = item.fileLinkId();
        // Duplicates, including repeats inside the same list, are skipped by id, so the first one
        // wins.
        if (_index.contains(id)) {
            bDebug(2) << "append"
                      << "duplicate:" << id;
            continue;
        }
        // State None keeps each item's own state.
        if (state != NetReqFile::None)
            item.setState(state);
        if (item.state() == NetReqFile::Transmited) {
            // completeIndex orders the finished items among themselves; finished items without one
            // follow them.
            if (item.hasUserData("completeIndex")) {
                numbered.append(qMakePair(item.userData("completeIndex").toInt(), item));
                item.removeUserData("completeIndex");
            } else {
                unnumbered.append(item);
            }
            // -1 reserves the id so later duplicates are skipped, until reindexFrom(0) below gives
            // the real row.
            _index.insert(id, -1);
        } else {
            // Unfinished items go after the existing rows, so their future row is already known
            // here.
            _index.insert(id, _listFile.size() + newRows.size());
            newRows.append(item);
        }
    }

    // With no finished items the rows only grow at the end, so an insert signal is enough and no
    // reset is needed.
    if (numbered.isEmpty() && unnumbered.isEmpty()) {
        if (newRows.isEmpty())
            return;
        const int n = _listFile.size();
        emit rowsAboutToBeInserted(n, n + newRows.size() - 1);
        _listFile.append(newRows);
        emit rowsInserted();
        return;
    }

    // Finished items arrive: rebuild the rows with them on top. The list
    // object stays, so its file name and its bound writer stay with it.
    std::stable_sort(
        numbered.begin(), numbered.end(),
        [](const QPair<int, NetReqFile>& a, const QPair<int, NetReqFile>& b) { return a.first < b.first; });
    // The final order is numbered finished items, unnumbered finished items, existing rows, then
    // new rows. For example, existing [A,B] with finished X(2), Y(1) and new C gives [Y,X,A,B,C].
    QList<NetReqFile> rows;
    rows.reserve(numbered.size() + unnumbered.size() + _listFile.size() + newRows.size());
    for (const auto& p : qAsConst(numbered))
        rows.append(p.second);
    rows.append(unnumbered);
    rows.append(_listFile);
    rows.append(newRows);

    emit aboutToBeReset();
    static_cast<QList<NetReqFile>&>(_listFile) = rows;
    // Only the finished items add to the count, which stays the size of the block at the top.
    _transmitedCount += numbered.size() + unnumbered.size();
    reindexFrom(0);
    emit wasReset();
}

// --- moving rows

void TransferList::moveRow(int from, int to, const NetReqFile& item)
{
    // At the same position only the stored item changes, and no rearrange signal is sent.
    if (from == to) {
        _listFile[from] = item;
        return;
    }
    emit rowsAboutToBeRearranged();
    _listFile.removeAt(from);
    _listFile.insert(to, item);
    // Only rows between from and to change position, so only they are reindexed.
    for (int r = qMin(from, to); r <= qMax(from, to); ++r)
        _index.insert(_listFile.at(r).fileLinkId(), r);
    emit rowsRearranged();
}

bool TransferList::updateFileState(const NetReqFile& item, NetReqFile::State state)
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

    // Becoming Transmitted moves the row to the end of the finished block: with 3 finished rows it
    // goes to row 3 and the count becomes 4. Leaving moves the row to the first position past the
    // shrunk block.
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

bool TransferList::updateFile(const NetReqFile& item)
{
    const int row = indexOf(item);
    if (row < 0)
        return false;
    _listChanged = true;
    replace(row, item);
    return true;
}

bool TransferList::updateFile(int row)
{
    if (row < 0 || row >= _listFile.size())
        return false;
    _listChanged = true;
    emit rowChanged(row);
    return true;
}

bool TransferList::updateFileWithId(qint64 fileLinkId)
{
    return updateFile(indexOf(fileLinkId));
}

void TransferList::replace(int row, const NetReqFile& item)
{
    NetReqFile stored = _listFile.at(row);
    if (!(stored == item) && stored.state() != item.state()) {
        // Two records: move the row as the new item's state asks, and leave
        // the stored record in its own state.
        const NetReqFile::State previous = stored.state();
        updateFileState(stored, item.state());
        // updateFileState may have moved the row, so its current row is read back from the index.
        row = _index.value(stored.fileLinkId(), row);
        stored.setState(previous);
    }
    // The old id is dropped first, since the new item may carry a different fileLinkId.
    _index.remove(stored.fileLinkId());
    _index.insert(item.fileLinkId(), row);
    // The row's own handle of the same record keeps its file-exists check:
    // progress stores the item many times a second, and every store of a
    // fresh copy would have the painter ask the disk again.
    if (!_listFile.at(row).isSameRecord(item))
        _listFile[row] = item;
    emit rowChanged(row);
}

bool TransferList::updateFileId(const NetReqFile& item, qint64 newId)
{
    const qint64 oldId = item.fileLinkId();
    const auto it = _index.constFind(oldId);
    // Only an id that already has a row can be renamed.
    if (it == _index.constEnd() || *it < 0)
        return false;
    const int row = *it;
    _index.remove(oldId);
    _index.insert(newId, row);
    _listFile[row].setFileLinkId(newId);
    return true;
}

// --- removing

void TransferList::handToRemover(const NetReqFile& item) const
{
    if (ThumbnailRemoverInterface* remover = ThumbnailRemoverInterface::instance())
        remover->add(item);
}

void TransferList::takeRow(int row)
{
    const NetReqFile item = _listFile.takeAt(row);
    // The entry is removed only if it still points at this row, so another row holding the same id
    // keeps its entry.
    if (_index.value(item.fileLinkId(), -1) == row)
        _index.remove(item.fileLinkId());
    // The guard keeps the count from going below zero.
    if (item.state() == NetReqFile::Transmited && _transmitedCount > 0)
        --_transmitedCount;
}

bool TransferList::remove(int row)
{
    if (row < 0 || row >= _listFile.size())
        return false;
    const NetReqFile item = _listFile.at(row);
    _listChanged = true;
    emit rowsAboutToBeRemoved(row, row);
    takeRow(row);
    // Rows after the removed one each moved up by one, so they are reindexed.
    reindexFrom(row);
    emit rowsRemoved();
    handToRemover(item);
    return true;
}

bool TransferList::remove(const NetReqFile& item)
{
    const auto it = _index.constFind(item.fileLinkId());
    if (it == _index.constEnd() || *it < 0)
        return false;
    return remove(*it);
}

void TransferList::removeRows(const QList<int>& given)
{
    if (given.isEmpty())
        return;
    _listChanged = true;
    // A list as long as the model is taken as every row: one signal pair and one hand-over of the
    // whole list.
    if (given.size() == _listFile.size()) {
        emit rowsAboutToBeRemoved(0, _listFile.size() - 1);
        _index.clear();
        if (ThumbnailRemoverInterface* remover = ThumbnailRemoverInterface::instance())
            remover->add(NetReqFileList(_listFile));
        static_cast<QList<NetReqFile>&>(_listFile).clear();
        _transmitedCount = 0;
        emit rowsRemoved();
        return;
    }
    QList<int> rows;
    // Out-of-range and repeated rows are dropped.
    for (int row : given)
        if (row >= 0 && row < _listFile.size() && !rows.contains(row))
            rows.append(row);
    if (rows.isEmpty())
        return;
    // Removing from the highest row down keeps the lower row numbers still valid.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : qAsConst(rows)) {
        const NetReqFile item = _listFile.at(row);
        emit rowsAboutToBeRemoved(row, row);
        takeRow(row);
        emit rowsRemoved();
        handToRemover(item);
    }
    // rows.last() is the lowest removed row, and every row from there on is reindexed once at the
    // end.
    reindexFrom(rows.last());
}

NetReqFileList TransferList::remove(const NetReqFileList& list)
{
    if (list.isEmpty())
        return NetReqFileList();
    // A single item goes through remove(item) with row signals; if it was not found it comes back
    // in the returned list.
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
        // Ids without a row, and a second item that resolves to a row already taken, are returned
        // as absent.
        if (row < 0 || rows.contains(row))
            absent.append(item);
        else
            rows.append(row);
    }
    if (rows.isEmpty())
        return absent;
    // Many rows are removed under one reset instead of one signal pair per row.
    emit aboutToBeReset();
    _listChanged = true;
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : qAsConst(rows)) {
        handToRemover(_listFile.at(row));
        takeRow(row);
    }
    reindexFrom(rows.last());
    emit wasReset();
    return absent;
}

void TransferList::clear()
{
    if (!_listFile.isEmpty()) {
        emit rowsAboutToBeRemoved(0, _listFile.size() - 1);
        static_cast<QList<NetReqFile>&>(_listFile).clear();
        _index.clear();
        _transmitedCount = 0;
        // After clearing there is nothing left to write, so the changed flag is reset.
        _listChanged = false;
        emit rowsRemoved();
        return;
    }
    _index.clear();
    _transmitedCount = 0;
    _listChanged = false;
}

void TransferList::resetList(const QString& fileName)
{
    if (!_listFile.isEmpty()) {
        emit rowsAboutToBeRemoved(0, _listFile.size() - 1);
        _listFile.reset(fileName);
        _index.clear();
        _transmitedCount = 0;
        _listChanged = false;
        emit rowsRemoved();
        return;
    }
    _listFile.reset(fileName);
    _index.clear();
    _transmitedCount = 0;
    _listChanged = false;
}

bool TransferList::readList()
{
    // The list is emptied under a reset and then refilled through append. That puts finished items
    // on top again and rebuilds the index and the count.
    emit aboutToBeReset();
    _listFile.reset(_listFile.fileName());
    _index.clear();
    _transmitedCount = 0;
    emit wasReset();
    NetReqFileList fresh;
    const bool ok = fresh.read(_listFile.fileName());
    if (!fresh.isEmpty())
        append(fresh, NetReqFile::None);
    _listChanged = false;
    return ok;
}

void TransferList::writeList(bool now) const
{
    if (!hasFile())
        return;
    // It writes only after a change. A failed write leaves _listChanged set, so a later call tries
    // again.
    if (_listChanged && _listFile.write(QString(), now)) {
        _listChanged = false;
        // A writer tells of its own writes, at once or delayed.
        if (!_listFile.writer())
            emit fileWritten();
    }
    // writeIssued is sent even when nothing was written.
    emit writeIssued(now ? Write::Now : Write::Delayed, NetReqFile());
}

void TransferList::writeNow(const NetReqFile& item)
{
    if (!hasFile())
        return;
    // Without an item, row 0 is marked changed, which sets _listChanged so the write below happens
    // whenever the list has rows.
    if (!item.isNull())
        updateFile(item);
    else
        updateFile(0);
    if (_listChanged && _listFile.write(QString(), true)) {
        _listChanged = false;
        if (!_listFile.writer())
            emit fileWritten();
    }
    emit writeIssued(Write::Now, item);
}

quint64 TransferList::writeInBackground() const
{
    if (!hasFile())
        return 0;
    // The ticket goes to isWrittenThrough or waitForWrite, which look the write up by the list's
    // file name.
    const quint64 ticket = _listFile.writeInBackground();
    emit writeIssued(Write::Background, NetReqFile());
    return ticket;
}

bool TransferList::isWrittenThrough(quint64 ticket) const
{
    return NetReqFileList::isWrittenThrough(_listFile.fileName(), ticket);
}

void TransferList::waitForWrite(quint64 ticket) const
{
    NetReqFileList::waitForWrite(_listFile.fileName(), ticket);
}

void TransferList::setDelayedWrite(int writeDelay, int forceWriteDelay)
{
    NetReqFileListWriter* writer = _listFile.writer();
    // The writer is made once, with this object as its parent; later calls only change its delays.
    if (!writer) {
        writer = new NetReqFileListWriter(&_listFile, this);
        connect(writer, &NetReqFileListWriter::written, this, &TransferList::fileWritten);
    }
    writer->setDelayedWrite(writeDelay, forceWriteDelay);
}

// --- moving rows by hand

bool TransferList::moveTo(const QList<qint64>& fileLinkIds, int row)
{
    // A negative row means after the last row.
    if (row < 0)
        row = _listFile.size();
    QList<int> rows;
    for (const qint64 id : fileLinkIds) {
        const int r = _index.value(id, -1);
        if (r >= 0 && r < _listFile.size() && !rows.contains(r))
            rows.append(r);
    }
    if (rows.isEmpty())
        return false;
    std::sort(rows.begin(), rows.end(), std::greater<int>());

    emit rowsAboutToBeRearranged();
    // A drop position counts between rows: only rows above it shift it up,
    // so dropping a row right above itself leaves it where it was.
    QList<NetReqFile> moved;
    // For example, moving rows 1 and 3 to drop position 4: taking row 3 lowers the position to 3,
    // taking row 1 lowers it to 2, and both go in at 2 in their old order.
    for (int r : qAsConst(rows)) {
        if (row > r)
            --row;
        moved.append(_listFile.takeAt(r));
    }
    const int at = qMax(0, row);
    for (const NetReqFile& item : qAsConst(moved))
        _listFile.insert(at, item);
    // Reindexing starts at the lowest row touched, either the first removed row or the insert
    // point.
    reindexFrom(qMin(rows.last(), at));
    emit rowsRearranged();
    return true;
}
