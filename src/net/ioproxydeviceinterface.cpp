/*
 * Joins a list of sources, each a device or a byte array seen through a window of offset and
 * length, into one QIODevice that reads them in order and moves to the next source when one
 * reports its end or its window is used up. Reads may be held to a byte-per-second limit: a
 * schedule of due times decides pauses, and a single-shot timer sends readyRead when a pause ends.
 * Byte counts feed rate counters and progress signals, which a second timer may throttle. A mutex
 * guards the source list, the current index and position, the counters and the limit state, and
 * readData sends its signals and starts timers only after releasing it, queued to the owner's
 * thread when the read runs elsewhere. open() opens every source and forwards the first one's
 * signals; seek() and reset() put each source back at its own place.
 */
#include "ioproxydeviceinterface.h"
#include "settings.h"

#include <QDebug>
#include <QFile>
#include <QThread>
#include <QTimer>

// --- IOProxyDeviceSource ------------------------------------------------------

IOProxyDeviceSource::IOProxyDeviceSource(QIODevice* dev, qint64 off, qint64 len)
{
    setDevice(dev, off, len);
}

IOProxyDeviceSource::IOProxyDeviceSource(const QByteArray& bytes, qint64 off, qint64 len)
{
    setData(bytes, off, len);
}

// Held bytes are cleared, so this becomes a device-only source. A null device gives an empty
// window (0, 0). A negative len means up to the end: on a random-access device it becomes size
// minus off, never below zero (size 100, off 30 gives 70); on a sequential device it stays -1, an
// open length that lasts until the device reports its end.
void IOProxyDeviceSource::setDevice(QIODevice* dev, qint64 off, qint64 len)
{
    device = dev;
    data.clear();
    if (!dev) {
        offset = 0;
        length = 0;
        return;
    }
    offset = off;
    length = len;
    if (length < 0 && !dev->isSequential())
        length = qMax<qint64>(0, dev->size() - offset);
}

// Off is clamped into the array and the length is cut to what the array holds past it. A 10-byte
// array with off 4 and len 20 (or -1) gives length 6; off 15 becomes 10 with length 0. A byte
// source therefore always ends with a length of zero or more.
void IOProxyDeviceSource::setData(const QByteArray& bytes, qint64 off, qint64 len)
{
    device = nullptr;
    data = bytes;
    offset = qBound<qint64>(0, off, bytes.size());
    length = len;
    if (length < 0 || offset + length > data.size())
        length = data.size() - offset;
}

// A byte source needs no opening. Unbuffered is removed from the mode so the device keeps its own
// buffer; only the proxy itself runs Unbuffered.
bool IOProxyDeviceSource::open(QIODevice::OpenMode mode, QString* errorText)
{
    if (!device)
        return true;
    // A device that its owner opened already is taken as it stands: opening
    // it again would fail (files) or drop what it buffered (replies).
    if (!device->isOpen() && !device->open(mode & ~QIODevice::Unbuffered)) {
        if (errorText)
            *errorText = device->errorString();
        return false;
    }
    // A sequential device cannot be placed at its offset and is read from wherever it stands.
    if (offset != 0 && !device->isSequential())
        device->seek(offset);
    return true;
}

void IOProxyDeviceSource::close()
{
    if (device)
        device->close();
}

// Pos is relative to the window. A byte source, or a device that is absent or not open, succeeds
// without moving, because byte reads take an explicit position. A sequential device can only stand
// at its start, so only 0 succeeds for it.
bool IOProxyDeviceSource::seek(qint64 pos)
{
    if (!device || !device->isOpen())
        return true;
    if (device->isSequential())
        return pos == 0;
    return device->seek(offset + pos);
}

// Reads up to len bytes at window position pos, cut to what the window has left. A device ignores
// pos and reads from its own position, so seek must keep that position in step with the proxy's. A
// byte source returns -1 once nothing is left, and readData takes that as the cue to move on.
qint64 IOProxyDeviceSource::read(char* dst, qint64 len, qint64 pos)
{
    if (length >= 0)
        len = qMin(len, length - pos);
    if (device)
        return device->read(dst, len);
    // Also the end of a source whose device was destroyed: never read past
    // the bytes actually held.
    len = qMin(len, qint64(data.size()) - offset - pos);
    if (len <= 0)
        return -1;
    memcpy(dst, data.constData() + offset + pos, size_t(len));
    return len;
}

// A byte source grows to hold bytes written at offset plus pos; a device source writes at the
// device's own position.
qint64 IOProxyDeviceSource::write(const char* src, qint64 len, qint64 pos)
{
    if (device)
        return device->write(src, len);
    if (data.size() < offset + pos + len)
        data.resize(int(offset + pos + len));
    memcpy(data.data() + offset + pos, src, size_t(len));
    return len;
}

// The window length. Only a sequential device opened with no length falls through to the device's
// size; setData always leaves a byte source with a length.
qint64 IOProxyDeviceSource::size() const
{
    if (length >= 0)
        return length;
    if (device)
        return device->size();
    return 0;
}

// The whole device or array, whatever the window is; sourceOriginalSize reports this value.
qint64 IOProxyDeviceSource::totalSize() const
{
    return device ? device->size() : data.size();
}

qint64 IOProxyDeviceSource::bytesAvailable(qint64 pos) const
{
    if (device)
        return device->bytesAvailable();
    return length - pos;
}

bool IOProxyDeviceSource::canReadLine(qint64 pos) const
{
    if (device)
        return device->canReadLine();
    return data.indexOf('\n', int(offset + pos)) >= 0;
}

qint64 IOProxyDeviceSource::bytesToWrite() const
{
    return device ? device->bytesToWrite() : 0;
}

// --- IOProxyDeviceInterface ---------------------------------------------------

namespace {
// How far a reader that fell behind the limit's schedule (a network slower
// than the limit for a while) may catch up at once.
const qint64 kLimitCatchUpUs = 250000;
// Shorter pauses are not served at once but carried until they add up, so
// that many small reads cannot escape the limit.
const qint64 kLimitShortestPauseUs = 5000;
} // namespace

IOProxyDeviceInterface::IOProxyDeviceInterface(QObject* parent) : QIODevice(parent)
{
    _limitMonotonic.start();
    // Each channel gets two counters, and rate() picks one of them by its second flag.
    for (Rate& r : _rate) {
        r.addCounter(RateTauCounterType, 0.99, QVariant());
        r.addCounter(RateTauCounterType, 0.9, QVariant());
    }
}

IOProxyDeviceInterface::~IOProxyDeviceInterface() = default;

// Clearing the due time makes the next paid read start the schedule from the new clock's present,
// because times taken from the old clock cannot be compared with it.
void IOProxyDeviceInterface::setLimitClock(Clock clock)
{
    QMutexLocker lock(&_mutex);
    _limitClock = std::move(clock);
    _limitDueUs = -1;
}

qint64 IOProxyDeviceInterface::limitNowUs() const
{
    // Microseconds, from the injected clock or else from the monotonic timer started in the
    // constructor.
    return _limitClock ? _limitClock() : _limitMonotonic.nsecsElapsed() / 1000;
}

bool IOProxyDeviceInterface::onOwnerThread() const
{
    return QThread::currentThread() == thread();
}

// The proxy is sequential as soon as any device source is; byte sources never make it so.
// bytesAvailable and seeking choose their path by this.
bool IOProxyDeviceInterface::isSequential() const
{
    for (const IOProxyDeviceSource& s : _sources) {
        if (s.device && s.device->isSequential())
            return true;
    }
    return false;
}

// Sources are opened in order. If one fails, those before it are closed again and the proxy stays
// closed, carrying that source's error text. On success reading starts at source 0, position 0,
// and the proxy opens Unbuffered so that every read reaches readData and its limit.
bool IOProxyDeviceInterface::open(OpenMode mode)
{
    for (int i = 0; i < _sources.size(); ++i) {
        QString err;
        if (!_sources[i].open(mode, &err)) {
            setErrorString(err);
            for (int j = 0; j < i; ++j)
                _sources[j].close();
            return false;
        }
    }
    {
        QMutexLocker lock(&_mutex);
        _current = 0;
        _position = 0;
    }
    QIODevice::open(mode | QIODevice::Unbuffered);
    // Only the first source is wired here; readData attaches each next device as it moves on to
    // it.
    if (!_sources.isEmpty() && _sources.first().device)
        attach(_sources.first().device);
    return true;
}

// QIODevice::close comes first, so aboutToClose is sent while the sources are still open, and any
// held-back progress is flushed next. Setting _current to -1 makes atEnd true and readData fail
// until the proxy is opened again.
void IOProxyDeviceInterface::close()
{
    QIODevice::close(); // announces aboutToClose()
    doEmitProgress();
    QMutexLocker lock(&_mutex);
    if (_current >= 0 && _current < _sources.size() && _sources[_current].device)
        detach(_sources[_current].device);
    for (IOProxyDeviceSource& s : _sources)
        s.close();
    _current = -1;
}

qint64 IOProxyDeviceInterface::size() const
{
    qint64 n = 0;
    for (const IOProxyDeviceSource& s : _sources)
        n += s.size();
    return n;
}

// True only once reading has passed the last source or the proxy is closed; whether the current
// source still holds bytes is not considered.
bool IOProxyDeviceInterface::atEnd() const
{
    return _current < 0 || _current >= _sources.size();
}

qint64 IOProxyDeviceInterface::bytesAvailable() const
{
    // A random-access proxy knows exactly what is left; a stream knows what
    // its current source holds.
    if (!isSequential())
        return QIODevice::bytesAvailable();
    if (_current < 0 || _current >= _sources.size())
        return QIODevice::bytesAvailable();
    return _sources[_current].bytesAvailable(_position) + QIODevice::bytesAvailable();
}

qint64 IOProxyDeviceInterface::bytesToWrite() const
{
    qint64 n = 0;
    for (int i = 0; i < _current && i < _sources.size(); ++i)
        n += _sources[i].bytesToWrite();
    return n;
}

bool IOProxyDeviceInterface::canReadLine() const
{
    if (_current < 0 || _current >= _sources.size())
        return false;
    return _sources[_current].canReadLine(_position);
}

// Never blocks; a caller must wait for the readyRead signal instead.
bool IOProxyDeviceInterface::waitForReadyRead(int)
{
    return false;
}

bool IOProxyDeviceInterface::waitForBytesWritten(int)
{
    return false;
}

// --- sources ------------------------------------------------------------------

void IOProxyDeviceInterface::addSource(QIODevice* dev, qint64 offset, qint64 length)
{
    IOProxyDeviceSource s(dev, offset, length);
    insertSource(_sources.size(), s);
}

void IOProxyDeviceInterface::addSource(const QByteArray& bytes, qint64 offset, qint64 length)
{
    IOProxyDeviceSource s(bytes, offset, length);
    insertSource(_sources.size(), s);
}

void IOProxyDeviceInterface::insertSource(int index, IOProxyDeviceSource& source)
{
    // A negative index is ignored, and an index at or past the end appends. The mutex is taken
    // only for the change to the list itself.
    if (index < 0)
        return;
    QIODevice* dev = source.device;
    if (dev) {
        if (isOpen() && _current >= _sources.size()) {
            // The reader waits past the end: the new source continues the stream.
            if (!dev->isOpen() && !dev->open(openMode() & ~QIODevice::Unbuffered))
                return;
            attach(dev);
        } else if (!isOpen() && _sources.isEmpty() && dev->isOpen()) {
            // A closed proxy with no sources that is given an already open device takes it as its
            // first source and opens itself in that device's mode, so an open reply can be wrapped
            // without calling open().
            _position = 0;
            attach(dev);
            QIODevice::open(dev->openMode() | QIODevice::Unbuffered);
        }
    }
    QMutexLocker lock(&_mutex);
    if (index >= _sources.size())
        _sources.append(source);
    else
        _sources.insert(index, source);
}

void IOProxyDeviceInterface::setSource(int index, const QByteArray& bytes, qint64 offset, qint64 length)
{
    if (index < 0 || index >= _sources.size())
        return;
    QMutexLocker lock(&_mutex);
    _sources[index].setData(bytes, offset, length);
}

void IOProxyDeviceInterface::setSource(int index, QIODevice* dev, qint64 offset, qint64 length)
{
    if (index < 0 || index >= _sources.size())
        return;
    // The old device's readyRead link is always cut, since setSource may have connected it while
    // it was not current. Its other forwarded signals are cut only when it is the source being
    // read and differs from the new device.
    QIODevice* old = _sources[index].device;
    // A device replacing the one being read takes over all its connections.
    const bool current = isOpen() && index == _current;
    if (old) {
        disconnect(old, &QIODevice::readyRead, this, &QIODevice::readyRead);
        if (current && old != dev)
            detach(old);
    }
    {
        QMutexLocker lock(&_mutex);
        _sources[index].setDevice(dev, offset, length);
    }
    // The new device's readyRead is forwarded even when it is not the current source; attach adds
    // its other signals only when it replaces the current one.
    if (dev)
        connect(dev, &QIODevice::readyRead, this, &QIODevice::readyRead, Qt::UniqueConnection);
    if (current && dev)
        attach(dev);
}

void IOProxyDeviceInterface::setSource(int index, const QString& fileName, qint64 offset, qint64 length)
{
    if (index < 0 || index >= _sources.size())
        return;
    if (QIODevice* old = _sources[index].device)
        disconnect(old, &QIODevice::readyRead, this, &QIODevice::readyRead);
    // The QFile is owned by this proxy and is neither opened nor connected here; open() opens each
    // source.
    auto* file = new QFile(fileName, this);
    QMutexLocker lock(&_mutex);
    _sources[index].setDevice(file, offset, length);
}

int IOProxyDeviceInterface::sourceCount() const
{
    return _sources.size();
}

qint64 IOProxyDeviceInterface::sourceOriginalSize(int index) const
{
    if (index < 0 || index >= _sources.size())
        return 0;
    return _sources[index].totalSize();
}

QByteArray IOProxyDeviceInterface::data(int index) const
{
    if (index < 0 || index >= _sources.size())
        return QByteArray();
    return _sources[index].data;
}

QIODevice* IOProxyDeviceInterface::device(int index) const
{
    if (index < 0 || index >= _sources.size())
        return nullptr;
    return _sources[index].device;
}

qint64 IOProxyDeviceInterface::totalSize() const
{
    qint64 n = 0;
    for (const IOProxyDeviceSource& s : _sources)
        n += s.totalSize();
    return n;
}

void IOProxyDeviceInterface::attach(QIODevice* dev)
{
    if (!dev)
        return;
    // UniqueConnection makes a repeated attach harmless. A device that already holds bytes gets an
    // immediate readyRead, since those bytes may have come in before the link existed.
    connect(dev, &QIODevice::readyRead, this, &QIODevice::readyRead, Qt::UniqueConnection);
    connect(dev, &QIODevice::bytesWritten, this, &IOProxyDeviceInterface::sourceBytesWritten,
            Qt::UniqueConnection);
    connect(dev, &QIODevice::bytesWritten, this, &QIODevice::bytesWritten, Qt::UniqueConnection);
    connect(dev, &QIODevice::readChannelFinished, this, &QIODevice::readChannelFinished,
            Qt::UniqueConnection);
    if (dev->isOpen() && dev->bytesAvailable() > 0)
        emit readyRead();
}

void IOProxyDeviceInterface::detach(QIODevice* dev)
{
    if (!dev)
        return;
    disconnect(dev, &QIODevice::readyRead, this, &QIODevice::readyRead);
    disconnect(dev, &QIODevice::bytesWritten, this, &IOProxyDeviceInterface::sourceBytesWritten);
    disconnect(dev, &QIODevice::bytesWritten, this, &QIODevice::bytesWritten);
    disconnect(dev, &QIODevice::readChannelFinished, this, &QIODevice::readChannelFinished);
}

void IOProxyDeviceInterface::attachQuietly(QIODevice* dev)
{
    // This proxy's own signals are blocked around attach, so its immediate readyRead is
    // suppressed. readData and seekLocked call this while holding the mutex, and a slot reading
    // back at that moment would find the mutex taken.
    const bool was = blockSignals(true);
    attach(dev);
    blockSignals(was);
}

// --- state --------------------------------------------------------------------

qint64 IOProxyDeviceInterface::rate(ChannelType channel, bool second) const
{
    // Slot 1 is writing and slot 0 is anything else; second picks the second counter.
    return _rate[channel == Writing ? 1 : 0].rate(second ? 1 : 0);
}

qint64 IOProxyDeviceInterface::readLimit() const
{
    return _readLimit;
}

bool IOProxyDeviceInterface::isAborted() const
{
    // Atomic and read without the mutex, so another thread can set or check it while a read holds
    // the lock. Once set, readData returns -1.
    return _aborted.loadAcquire() != 0;
}

int IOProxyDeviceInterface::currentSource() const
{
    return _current;
}

qint64 IOProxyDeviceInterface::bytesRead() const
{
    QMutexLocker lock(&_mutex);
    return _bytesRead;
}

void IOProxyDeviceInterface::abort()
{
    _aborted.storeRelease(1);
}

void IOProxyDeviceInterface::readLimitChanged() {}

// --- reading ------------------------------------------------------------------

qint64 IOProxyDeviceInterface::readData(char* buffer, qint64 maxSize)
{
    QMutexLocker lock(&_mutex);
    if (_aborted.loadAcquire() || _current < 0 || _current >= _sources.size())
        return -1;
    // With a limit, each read takes at most a quarter of the per-second limit and never less than
    // 1 byte, so the bytes spread over several reads: at 40000 bytes/s a read yields at most
    // 10000. While paused the read returns 0, meaning nothing yet, until readLimitTimeout lifts
    // the pause.
    if (_readLimit > 0) {
        if (_limitPaused)
            return 0;
        const qint64 cap = qMax<qint64>(1, _readLimit / 4);
        if (NetDiag::debugAbove(14))
            qDebug() << "IOProxyDevicePrivate:"
                     << "read(" << cap << "/" << maxSize << "), timer inactive";
        maxSize = qMin(maxSize, cap);
    }

    qint64 got = 0;
    bool ended = false;
    // Walks the sources from the current one until the buffer is full, a source has nothing for
    // now, or every source is used.
    while (maxSize > 0 && _current < _sources.size()) {
        IOProxyDeviceSource& src = _sources[_current];
        bool next = false;
        if (src.length >= 0 && _position >= src.length) {
            next = true;
        } else {
            qint64 want = maxSize;
            if (src.length >= 0)
                want = qMin(want, src.length - _position);
            const qint64 r = src.read(buffer, want, _position);
            // A stream with nothing available yet ends this read, which then waits for readyRead;
            // the next source is not started early.
            if (r == 0)
                break;
            if (r < -1) {
                qWarning() << "IOProxyDevicePrivate::readData"
                           << "src" << _current << "result" << r;
                if (got > 0)
                    break; // deliver what came; the next read reports the failure
                return -1;
            }
            // -1 is this source's end (a byte source past its bytes, or a device at its end): its
            // signals are detached and the next source is taken.
            if (r == -1) {
                if (src.device)
                    detach(src.device);
                next = true;
            } else {
                buffer += r;
                maxSize -= r;
                _position += r;
                got += r;
                // A window filled exactly moves on at once, so the following read starts at the
                // next source.
                if (src.length >= 0 && _position >= src.length)
                    next = true;
            }
        }
        // Moving on resets the position to the start of the window; the next device is attached
        // quietly because the mutex is held. Passing the last source marks the end, and progress
        // is then flushed below.
        if (next) {
            ++_current;
            _position = 0;
            if (_current < _sources.size()) {
                if (_sources[_current].device)
                    attachQuietly(_sources[_current].device);
            } else {
                ended = true;
            }
        }
    }

    int waitMs = 0;
    if (_readLimit > 0 && got > 0) {
        // The bytes are paid for at the limit from where the schedule
        // stands; the reader pauses until then.
        const qint64 now = limitNowUs();
        // Example: limit 100000 bytes/s, no schedule, 10000 bytes at time 0 give a due time of
        // 100000 µs and a 100 ms pause. Another 10000 at 50 ms give 200000, a 150 ms pause. After
        // a stall, a read at 2 s starts from 1.75 s, due 1.85 s, so no pause follows.
        const qint64 from = _limitDueUs < 0 ? now : qMax(_limitDueUs, now - kLimitCatchUpUs);
        _limitDueUs = from + qint64(double(got) * 1e6 / double(_readLimit));
        const qint64 waitUs = _limitDueUs - now;
        // Shorter waits are not taken, but the due time keeps them, so they add up into a real
        // pause later.
        if (waitUs >= kLimitShortestPauseUs) {
            // Rounded up to whole milliseconds and capped so the int cannot overflow.
            waitMs = int(qMin<qint64>((waitUs + 999) / 1000, 1000000000));
            _limitPaused = true;
            if (NetDiag::debugAbove(14))
                qDebug() << "IOProxyDevicePrivate:"
                         << "wait for" << waitMs << "ms"
                         << "read:" << got << "limit:" << _readLimit;
        }
    }
    _rate[Reading].chunk(got);
    _bytesRead += got;
    // The timer pointer is copied under the lock, because setReadLimit may delete it and clear the
    // field.
    QTimer* limitTimer = _limitTimer;
    lock.unlock();

    // Signals and timers after unlocking: a slot that reads this device must
    // not find the mutex taken.
    const bool owner = onOwnerThread();
    if (waitMs > 0 && limitTimer) {
        if (owner)
            limitTimer->start(waitMs);
        else // a timer starts only on its own thread: queued to it
            QMetaObject::invokeMethod(
                limitTimer, [limitTimer, waitMs] { limitTimer->start(waitMs); }, Qt::QueuedConnection);
    }
    if (owner) {
        // At the end of the stream the throttle timer is stopped and progress is sent at once, so
        // the final count is never held back; otherwise emitProgress may defer the report.
        if (ended) {
            if (_progressTimer)
                _progressTimer->stop();
            doEmitProgress();
        } else {
            emitProgress();
        }
    } else {
        // Read on another thread: the signals leave from the owner's.
        QMetaObject::invokeMethod(
            this,
            [this, ended] {
                if (ended)
                    doEmitProgress();
                else
                    emitProgress();
            },
            Qt::QueuedConnection);
    }
    return got;
}

qint64 IOProxyDeviceInterface::writeData(const char* data, qint64 len)
{
    QMutexLocker lock(&_mutex);
    if (_sources.isEmpty())
        return -1;
    // Writes always go to the first source at the current position, whichever source is current,
    // and fail when there are no sources.
    return _sources[0].write(data, len, _position);
}

void IOProxyDeviceInterface::readLimitTimeout()
{
    {
        QMutexLocker lock(&_mutex);
        if (_limitTimer)
            _limitTimer->stop();
        _limitPaused = false;
    }
    // The pause is over, so readyRead prompts the reader to call read again.
    emit readyRead();
}

void IOProxyDeviceInterface::setReadLimit(qint64 limit)
{
    // A negative limit counts as 0, which means no limit.
    limit = qMax<qint64>(0, limit);
    {
        QMutexLocker lock(&_mutex);
        if (limit == _readLimit)
            return;
        // Going from no limit to a limit creates the pause timer; going back to none deletes it
        // and lifts any pause. Any change clears the schedule so the new rate counts from now.
        if (_readLimit == 0) {
            _limitTimer = new QTimer(this);
            _limitTimer->setSingleShot(true);
            connect(_limitTimer, &QTimer::timeout, this, &IOProxyDeviceInterface::readLimitTimeout);
        } else if (limit == 0) {
            delete _limitTimer;
            _limitTimer = nullptr;
            _limitPaused = false;
        }
        _readLimit = limit;
        _limitDueUs = -1;
    }
    // A reader that was paused or held back under the old limit may be able to read now.
    emit readyRead();
    readLimitChanged();
}

void IOProxyDeviceInterface::setReadLimitK(int limitK)
{
    // Widened before the multiply so a large value cannot overflow int: 100 gives 102400 bytes/s.
    setReadLimit(qint64(limitK) * 1024);
}

// --- progress -----------------------------------------------------------------

void IOProxyDeviceInterface::doEmitProgress()
{
    // Each signal fires only when its count changed since the last report, so repeated calls send
    // nothing new. Counts are copied under the lock and sent after it, with -1 as the total.
    bool reportRead = false, reportWritten = false;
    qint64 readNow = 0, writtenNow = 0;
    {
        QMutexLocker lock(&_mutex);
        if (_bytesRead != _lastReportedRead) {
            _lastReportedRead = _bytesRead;
            readNow = _bytesRead;
            reportRead = true;
        }
        if (_bytesWritten != _lastReportedWritten) {
            _lastReportedWritten = _bytesWritten;
            writtenNow = _bytesWritten;
            reportWritten = true;
        }
    }
    if (reportRead)
        emit readProgress(readNow, -1, rate(Reading));
    if (reportWritten)
        emit writeProgress(writtenNow, -1, rate(Writing));
}

void IOProxyDeviceInterface::emitProgress()
{
    // With slow progress on, at most one report goes out per interval. A call while the timer runs
    // is dropped, and the timer's timeout calls this again, which reports whatever built up
    // meanwhile.
    if (_progressTimer && _progressTimer->isActive())
        return;
    doEmitProgress();
    if (_progressTimer)
        _progressTimer->start();
}

void IOProxyDeviceInterface::setSlowProgress(bool flag, int delay)
{
    // A delay of -1 takes the interval from the settings. Enabling while a timer already exists
    // keeps the old interval.
    if (flag && !_progressTimer) {
        _progressTimer = new QTimer(this);
        _progressTimer->setSingleShot(true);
        _progressTimer->setInterval(delay == -1 ? Settings::deviceDeviceProgressDelay.get() : delay);
        connect(_progressTimer, &QTimer::timeout, this, &IOProxyDeviceInterface::emitProgress);
    } else if (!flag && _progressTimer) {
        // Switching off first flushes a report that the running timer was holding back.
        if (_progressTimer->isActive()) {
            _progressTimer->stop();
            doEmitProgress();
        }
        delete _progressTimer;
        _progressTimer = nullptr;
    }
}

void IOProxyDeviceInterface::setSlowProgress(bool flag)
{
    setSlowProgress(flag, -1);
}

void IOProxyDeviceInterface::setSlowProgress()
{
    setSlowProgress(true, -1);
}

void IOProxyDeviceInterface::updateRate(ChannelType channel, qint64 bytes)
{
    _rate[channel == Writing ? 1 : 0].chunk(bytes);
}

void IOProxyDeviceInterface::sourceBytesWritten(qint64 bytes)
{
    // Bytes the wired device reports written go to the write rate and, through the count, to
    // writeProgress.
    _rate[Writing].chunk(bytes);
    {
        QMutexLocker lock(&_mutex);
        _bytesWritten += bytes;
    }
    emitProgress();
}

// --- seeking ------------------------------------------------------------------

bool IOProxyDeviceInterface::seek(qint64 pos)
{
    QMutexLocker lock(&_mutex);
    // The lock is taken here so that reset can share the body in seekLocked.
    return seekLocked(pos);
}

bool IOProxyDeviceInterface::seekLocked(qint64 pos)
{
    if (pos < 0)
        return false;
    if (!isSequential())
        QIODevice::seek(pos);

    // Window sizes are subtracted to find the source holding pos: windows of 10, 20 and 5 with pos
    // 25 give source 1 at 15. A position on a boundary belongs to the later source, so pos 10 is
    // source 1 at 0.
    qint64 rest = pos;
    int index = 0;
    while (index < _sources.size() && rest >= _sources[index].size()) {
        rest -= _sources[index].size();
        ++index;
    }
    QIODevice* oldDevice =
        (_current >= 0 && _current < _sources.size()) ? _sources[_current].device.data() : nullptr;

    bool ok = true;
    qint64 counters = pos;
    if (index < _sources.size()) {
        // Every source takes its own place: this one at the remainder, the
        // later ones at their start (their devices at their offsets), so a
        // resent or resumed body carries exactly the bytes it names.
        ok = _sources[index].seek(rest);
        for (int j = index + 1; j < _sources.size(); ++j)
            ok = _sources[j].seek(0) && ok;
        _current = index;
        _position = rest;
    } else if (rest == 0) {
        counters = size();
        _current = _sources.size();
        _position = 0;
    } else {
        return false;
    }
    QIODevice* newDevice = (_current < _sources.size()) ? _sources[_current].device.data() : nullptr;
    // Forwarded signals move to the new current device, quietly, because the mutex is held.
    if (oldDevice != newDevice) {
        detach(oldDevice);
        attachQuietly(newDevice);
    }
    // Both counters and their last reports become the position, so progress counts on from there
    // and no report fires for the jump; the limit schedule restarts as well.
    _bytesRead = _lastReportedRead = _bytesWritten = _lastReportedWritten = counters;
    _limitDueUs = -1;
    if (NetDiag::debugAbove(14))
        qDebug() << "IOProxyDeviceInterface"
                 << "seek"
                 << "(" << pos << ")"
                 << "pos" << _position << "part" << _current << "bytesRead" << _bytesRead << "bytesWritten"
                 << _bytesWritten;
    // False when any source could not take its place, such as a sequential device asked for a
    // non-zero position, though the position has moved regardless.
    return ok;
}

bool IOProxyDeviceInterface::reset()
{
    // The start of the stream, with every source at its own offset: the
    // network stack resets an upload body when it sends it again.
    QMutexLocker lock(&_mutex);
    // Position 0 always finds a source, or the end of an empty list, so this fails only when a
    // source cannot seek.
    const bool ok = seekLocked(0);
    if (NetDiag::debugAbove(14))
        qDebug() << "IOProxyDeviceInterface"
                 << "reset"
                 << "(" << 0 << ")"
                 << "pos" << _position << "part" << _current << "bytesRead" << _bytesRead << "bytesWritten"
                 << _bytesWritten;
    return ok;
}
