/*
 * Keeps the session counts of one module's transfers, schedules its queue passes and shares its
 * speed limit, with the global pause kept in Settings under the module's name. Every public change
 * (change, start, stop, reset and endSession) goes through apply(). apply() announces the change,
 * updates the list of items waiting for a connection, clears the connecting phase of a stopping
 * item, adjusts the session counts and lists, and then recomputes the moving, connecting and
 * waiting flags in noteMoving(). The connecting phase lives in each item's user data under
 * connectingKey. Both timers are single-shot, and both end in runPass(), which only emits
 * passRequested.
 */
#include "transferqueue.h"

#include "bdebug.h"
#include "settings.h"

#include <QHash>
#include <QTimer>

namespace {

struct ChangeName
{
    TransferQueue::Change change;
    const char* name;
};

const ChangeName kChangeNames[] = {
    {TransferQueue::Change::Add, "add"},         {TransferQueue::Change::Start, "start"},
    {TransferQueue::Change::Update, "update"},   {TransferQueue::Change::Pause, "pause"},
    {TransferQueue::Change::Suspend, "suspend"}, {TransferQueue::Change::Error, "error"},
    {TransferQueue::Change::Done, "done"},       {TransferQueue::Change::Remove, "remove"},
    {TransferQueue::Change::Reset, "reset"},
};

} // namespace

// The match is exact and case-sensitive, and *change is left untouched when no name matches.
bool TransferQueue::changeNamed(const QString& name, Change* change)
{
    for (const ChangeName& c : kChangeNames) {
        if (name == QLatin1String(c.name)) {
            *change = c.change;
            return true;
        }
    }
    return false;
}

QString TransferQueue::nameOf(Change change)
{
    for (const ChangeName& c : kChangeNames)
        if (c.change == change)
            return QLatin1String(c.name);
    return QString();
}

TransferQueue::TransferQueue(const QString& moduleName, QObject* parent)
    : QObject(parent), _moduleName(moduleName)
{
    // Registering the type lets Change travel in queued signal connections as well as direct ones.
    qRegisterMetaType<TransferQueue::Change>();
    _list = new TransferList(this);
    _passTimer = new QTimer(this);
    _passTimer->setSingleShot(true);
    connect(_passTimer, &QTimer::timeout, this, &TransferQueue::runPass);
    _retryTimer = new QTimer(this);
    _retryTimer->setSingleShot(true);
    // A retry pass and an ordinary pass both end in runPass, so listeners of passRequested cannot
    // tell them apart.
    connect(_retryTimer, &QTimer::timeout, this, &TransferQueue::runPass);
}

TransferQueue::~TransferQueue() = default;

// --- the session

void TransferQueue::change(const NetReqFile& item, Change change, bool refresh)
{
    apply(item, change, refresh, true);
}

void TransferQueue::change(const NetReqFileList& items, Change change, bool refresh)
{
    // Only the last item carries `refresh`, so a batch emits progressChanged at most once: with
    // three items and refresh true, only i == 2 refreshes.
    for (int i = 0; i < items.size(); ++i)
        apply(items.at(i), change, refresh && i == items.size() - 1, true);
}

void TransferQueue::change(const NetReqFile& item, const QString& name, bool refresh)
{
    Change c = Change::Update;
    // An unknown name changes nothing in the session, but a requested refresh still emits
    // progressChanged.
    if (changeNamed(name, &c))
        apply(item, c, refresh, true);
    else if (refresh)
        emit progressChanged();
}

void TransferQueue::start(const NetReqFile& item)
{
    apply(item, Change::Start, false, true);
    // The share is recounted after apply() has put the item into activeFiles, so the limit is
    // divided by the new number of running items.
    recountLimit();
}

void TransferQueue::stop(const NetReqFile& item, NetReqFile::State state)
{
    if (item.isNull())
        return;
    // The states a transfer stops in and what the session counts for each.
    static const QHash<int, Change> kStops{{NetReqFile::Paused, Change::Pause},
                                           {NetReqFile::Transmited, Change::Done},
                                           {NetReqFile::Error, Change::Error},
                                           {NetReqFile::Suspended, Change::Suspend}};
    // A state missing from kStops, such as None, leaves the session as it was, but the limit is
    // still shared again.
    const auto it = kStops.constFind(int(state));
    if (it != kStops.constEnd())
        apply(item, *it, false, true);
    recountLimit();
}

void TransferQueue::apply(const NetReqFile& item, Change change, bool refresh, bool announce)
{
    bDebug(6) << _moduleName
              << (change == Change::Reset    ? "RESET"
                  : change == Change::Start  ? "STARTING"
                  : change == Change::Remove ? "REMOVING"
                                             : "")
              << nameOf(change) << item.fileName() << item.fileLinkId();
    if (announce)
        emit changing(item, change);
    // This runs before the connecting phase is removed below, because the Start branch of
    // noteConnectionWait reads isConnecting(item).
    noteConnectionWait(item, change);
    // A transfer that stops connects no more.
    if (change != Change::Add && change != Change::Start && change != Change::Update && !item.isNull()) {
        // The phase is removed through a non-const handle, since `item` is const.
        NetReqFile it = item;
        it.removeUserData(connectingKey);
    }

    switch (change) {
    case Change::Reset:
        for (NetReqFile it : qAsConst(_session.activeFiles))
            it.removeUserData(connectingKey);
        // The phases of the active items are cleared before the session is replaced, which zeroes
        // every count and empties both lists.
        _session = Session();
        break;
    case Change::Add:
        // Add has no duplicate check, so adding an item twice counts it twice; Start guards
        // against this with contains().
        _session.bytesTransmitted += item.bytesTransmited();
        _session.bytesTotal += item.size();
        _session.filesTotal += 1;
        _session.sessionFiles.append(item);
        break;
    case Change::Start:
        if (!_session.sessionFiles.contains(item))
            apply(item, Change::Add, false, true);
        // This is checked before the append, so workStarted fires only for the first running item
        // of a burst.
        if (_session.activeFiles.isEmpty())
            emit workStarted();
        // The append is not deduplicated; a second Start lists the item twice, and each Pause or
        // Done removes only one entry.
        _session.activeFiles.append(item);
        break;
    case Change::Pause:
        _session.activeFiles.removeOne(item);
        break;
    case Change::Suspend:
        // A suspended item will be retried: it stays active.
        break;
    case Change::Done:
        _session.filesDone += 1;
        _session.activeFiles.removeOne(item);
        // isIdle compares filesDone with filesTotal: with three files in total, the third Done
        // gives 3 == 3 and the session ends and resets.
        if (isIdle())
            endSession(item, "DONE");
        break;
    case Change::Error:
        // This undoes the item's share of the session, with its current byte count. For example,
        // an item added with 100 bytes that later moved to 400 through setTransmittedBytes (+300)
        // takes off 400, which leaves a net 0.
        _session.filesTotal -= 1;
        _session.bytesTransmitted -= item.bytesTransmited();
        _session.bytesTotal -= item.size();
        _session.sessionFiles.removeOne(item);
        _session.activeFiles.removeOne(item);
        // With two files in total and one done, an error on the other drops filesTotal to 1, so 1
        // == 1 and the session ends.
        if (isIdle())
            endSession(item, "ERROR");
        break;
    case Change::Remove:
        // A finished item first leaves filesDone, then is treated as an unannounced Error. The
        // early return is there because the nested call has already run noteMoving and the
        // refresh.
        if (_session.sessionFiles.contains(item)) {
            if (item.state() == NetReqFile::Transmited)
                _session.filesDone -= 1;
            apply(item, Change::Error, refresh, false);
            return;
        }
        break;
    case Change::Update: {
        NetReqFile it = item;
        if (it.hasUserData("updateFileSize")) {
            // The user data holds the old value and only the difference is added: an old size of
            // 1000 with a new size of 1500 adds 500 to bytesTotal. Each key is dropped once its
            // difference is counted.
            _session.bytesTotal += it.size() - it.userData("updateFileSize").toLongLong();
            it.removeUserData("updateFileSize");
        }
        if (it.hasUserData("updateBytesTransmitted")) {
            _session.bytesTransmitted +=
                it.bytesTransmited() - it.userData("updateBytesTransmitted").toLongLong();
            it.removeUserData("updateBytesTransmitted");
        }
        break;
    }
    }
    noteMoving();
    if (refresh)
        emit progressChanged();
}

void TransferQueue::forgetActive()
{
    for (NetReqFile it : qAsConst(_session.activeFiles))
        it.removeUserData(connectingKey);
    _session.activeFiles.clear();
    noteMoving();
}

void TransferQueue::endSession(const NetReqFile& item, const char* from)
{
    bDebug(6) << _moduleName << "resetting from" << from << item.fileName();
    // A mismatch is only logged; the session resets either way.
    if (_session.bytesTransmitted != _session.bytesTotal) {
        bDebug(6) << _moduleName
                  << "Transmission byte count mismatch! Transmitted:" << _session.bytesTransmitted
                  << " was suppose to transmit:" << _session.bytesTotal;
    }
    // The reset refreshes and is announced before sessionEnded, so listeners of sessionEnded see
    // an empty session.
    apply(NetReqFile(), Change::Reset, true, true);
    emit sessionEnded();
}

void TransferQueue::noteConnectionWait(const NetReqFile& item, Change change)
{
    const bool was = isWaitingForConnection();
    // waitingForConnectionChanged fires only when the list goes from empty to non-empty or back.
    if (change == Change::Reset)
        _waitingForConnection.clear();
    else if (change == Change::Suspend && item.state() == NetReqFile::Suspended) {
        if (!_waitingForConnection.contains(item))
            _waitingForConnection.append(item);
    } else if (change == Change::Start && isConnecting(item)) {
        // It tries again, but nothing moves yet: what waited for the
        // connection still does.
    } else if (change != Change::Add && change != Change::Update && change != Change::Suspend)
        _waitingForConnection.removeOne(item);
    if (isWaitingForConnection() != was)
        emit waitingForConnectionChanged(!was);
}

void TransferQueue::dropConnectionWait(const NetReqFile& item)
{
    // The signal fires only when this removal empties the list.
    if (_waitingForConnection.removeOne(item) && !isWaitingForConnection())
        emit waitingForConnectionChanged(false);
}

void TransferQueue::setConnecting(NetReqFile& item, const char* phase)
{
    if (item.isNull())
        return;
    const QString p = QLatin1String(phase);
    // The row is updated only when the phase really changes, which avoids redundant rowChanged
    // signals; the flags are recomputed either way.
    if (item.userData(connectingKey).toString() != p) {
        item.setUserData(connectingKey, p);
        // Its row says it.
        _list->updateFile(item);
    }
    noteMoving();
}

bool TransferQueue::endConnecting(NetReqFile& item)
{
    // Returning false lets setFlowing skip the row update for an item that had no phase.
    if (!isConnecting(item))
        return false;
    item.removeUserData(connectingKey);
    dropConnectionWait(item);
    noteMoving();
    return true;
}

void TransferQueue::setFlowing(NetReqFile& item)
{
    // Its row says it moves.
    if (!item.isNull() && endConnecting(item))
        _list->updateFile(item);
}

void TransferQueue::noteMoving()
{
    bool moving = false, connecting = false, waiting = false;
    // Suspended items count for nothing. One active item without a phase makes moving true, and
    // flags from different items combine: one moving and one connecting set both.
    for (const NetReqFile& item : _session.activeFiles) {
        if (item.state() == NetReqFile::Suspended)
            continue;
        if (!isConnecting(item))
            moving = true;
        else if (item.userData(connectingKey).toString() == QLatin1String(waitingForService))
            waiting = true;
        else
            connecting = true;
    }
    // speedChanged fires on any flag change, while movingChanged fires only when moving flips.
    if (moving == _moving && connecting == _connecting && waiting == _waitingForService)
        return;
    const bool movingNow = moving != _moving;
    _moving = moving;
    _connecting = connecting;
    _waitingForService = waiting;
    // The speed line says whether bytes move, or the transfers connect or
    // wait for the service.
    emit speedChanged();
    if (movingNow)
        emit movingChanged(moving);
}

void TransferQueue::setTransmittedBytes(NetReqFile& item, qint64 bytes, bool movedNow, bool paced)
{
    // The change in bytes can be negative: a restart at 0 after 500 bytes subtracts 500 from the
    // session count.
    const qint64 moved = bytes - item.bytesTransmited();
    _session.bytesTransmitted += moved;
    item.setBytesTransmited(bytes);
    // A restart from byte 0 moves nothing.
    if (movedNow)
        emit bytesMoved(moved, paced);
    // Bytes move: the transfer is through, and no longer waits for the
    // connection or the service.
    if (movedNow && moved > 0)
        endConnecting(item);
}

void TransferQueue::showTransmittedBytes(NetReqFile& item, qint64 bytes, bool movedNow, bool paced)
{
    // The count is set before the signal, so receivers read the new value.
    setTransmittedBytes(item, bytes, movedNow, paced);
    emit transmittedBytesShown(item, movedNow);
}

void TransferQueue::releaseSlot()
{
    // The pass is requested before slotReleased, so a pass is already due when listeners react.
    requestPass();
    emit slotReleased();
}

// --- scheduling

void TransferQueue::requestPass()
{
    // The next pass runs as soon as the event loop is back, one pass for
    // every request made until then. A request made by a pass itself (an
    // item that failed on its way) waits the coalescing delay: a pass that
    // starts nothing and asks for the next one would otherwise spin.
    requestPassWithin(_inPass ? kPassDelayMs : 0);
}

void TransferQueue::requestPassWithin(int ms)
{
    // A pass already due sooner is kept. With 200 ms left, a request within 0 restarts the timer
    // at 0, while a request within 250 keeps the 200 ms.
    if (!_passTimer->isActive() || _passTimer->remainingTime() > ms)
        _passTimer->start(ms);
}

void TransferQueue::requestRetryPass(int ms)
{
    // The signal is emitted on every call, even when the timer keeps an earlier due time.
    emit retryPassRequested(ms);
    if (!_retryTimer->isActive() || _retryTimer->remainingTime() > ms)
        _retryTimer->start(ms);
}

void TransferQueue::restartRetryPass(int ms)
{
    // This replaces any due time, even an earlier one.
    _retryTimer->start(ms);
}

void TransferQueue::stopPasses()
{
    // The retry timer keeps running; stopRetryPass stops it.
    _passTimer->stop();
}

void TransferQueue::stopRetryPass()
{
    _retryTimer->stop();
}

bool TransferQueue::isPassDue() const
{
    return _passTimer->isActive();
}

void TransferQueue::runPass()
{
    // Receivers connected directly run inside the emit, so a requestPass made there sees _inPass
    // and waits kPassDelayMs.
    _inPass = true;
    emit passRequested();
    _inPass = false;
}

// --- limit

void TransferQueue::setLimit(qint64 bytesPerSecond)
{
    // A negative value keeps the limit. While nothing runs, no share is announced.
    if (bytesPerSecond >= 0)
        _limit = bytesPerSecond;
    if (!isBusy())
        return;
    emit limitShareChanged(limitShare());
}

qint64 TransferQueue::limitShare() const
{
    const qint64 n = _session.activeFiles.size();
    // This is ceiling division, so the shares together never fall below the limit: a limit of 1000
    // over 3 transfers gives (1000 + 2) / 3 = 334.
    return _limit == 0 || n == 0 ? 0 : (_limit + n - 1) / n;
}

// --- pause

bool TransferQueue::isPaused() const
{
    return Settings::globalPause(_moduleName).get();
}

void TransferQueue::setPaused(bool paused)
{
    Settings::globalPause(_moduleName).set(paused);
    // The setting is saved at once, so the pause outlasts the program even if it ends abruptly.
    Settings::saveNow();
}
