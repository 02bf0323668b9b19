#include "rate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <utility>

namespace {

bool isFast(int state)
{
    return state == RateStarting || state == RateStalled;
}

bool toDouble(const QVariant& v, double* out)
{
    if (!v.isValid())
        return false;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (ok)
        *out = d;
    return ok;
}

} // namespace

// --- counters ---------------------------------------------------------------

void RateCounter::rateStateChanged(RateState, RateState) {}
void RateCounter::rateFastChanged(bool, bool) {}
RateCounter::~RateCounter() = default;

RateTauCounter::RateTauCounter(const QVariant& slow, const QVariant& fast)
{
    toDouble(slow, &_slow);
    double f = 0;
    if (toDouble(fast, &f))
        _fast = qMin(f, _slow);
    else
        _fast = std::pow(_slow, 10);
}

void RateTauCounter::reset()
{
    _accumulator = 0;
}

void RateTauCounter::recount(qint64 bytes, bool fast)
{
    const double f = fast ? _fast : _slow;
    _accumulator = qint64(double(_accumulator) * f) + bytes;
    _rate = qint64((1.0 - f) * double(_accumulator) * 1000.0 / 1000.0) + 2;
}

qint64 RateTauCounter::rate() const
{
    return _rate;
}

void RateTauCounter::rateFastChanged(bool newFast, bool oldFast)
{
    // Keep the reported rate continuous across the change of factor.
    if (newFast && !oldFast)
        _accumulator = qint64(double(_accumulator) * (1.0 - _slow) / (1.0 - _fast));
    else if (!newFast && oldFast)
        _accumulator = qint64(double(_accumulator) * (1.0 - _fast) / (1.0 - _slow));
}

namespace {
QAtomicPointer<RateEngine> g_engine;
QMutex g_engineMutex;
} // namespace

// --- RatePrivate --------------------------------------------------------------

RatePrivate::RatePrivate()
{
    RateEngine::instance()->add(this);
}

RatePrivate::~RatePrivate()
{
    // After the application object took the engine with it, there is
    // nothing to leave.
    if (RateEngine* engine = g_engine.loadAcquire())
        engine->remove(this);
    qDeleteAll(counters);
}

int RatePrivate::addCounter(RateCounter* counter)
{
    counters.append(counter);
    return counters.size() - 1;
}

void RatePrivate::changeState(RateState s)
{
    const RateState old = RateState(state.loadAcquire());
    if (s == old)
        return;
    state.storeRelease(s);
    ticks.storeRelaxed(0);
    if (s == RateIdle) {
        for (RateCounter* c : qAsConst(counters))
            c->reset();
    }
    const bool fastNew = isFast(s);
    const bool fastOld = isFast(old);
    for (RateCounter* c : qAsConst(counters)) {
        c->rateStateChanged(s, old);
        if (fastNew != fastOld)
            c->rateFastChanged(fastNew, fastOld);
    }
}

void RatePrivate::tick()
{
    const int s = state.loadAcquire();
    const int t = ticks.loadRelaxed();
    if (s == RateStarting && t > 4)
        changeState(RateRunning);
    else if (s == RateRunning && t > 4)
        changeState(RateStalled);
    else if (s == RateStalled && t >= 2)
        changeState(RateIdle);

    const qint64 b = bytes.fetchAndStoreOrdered(0);
    const int now = state.loadAcquire();
    if (now != RateIdle) {
        for (RateCounter* c : qAsConst(counters))
            c->recount(b, isFast(now));
    }
    ticks.fetchAndAddRelaxed(1);
}

// --- Rate ---------------------------------------------------------------------

Rate::Rate() : d(new RatePrivate) {}

Rate::~Rate()
{
    delete d;
}

void Rate::chunk(qint64 bytes)
{
    if (bytes > 0) {
        const int s = d->state.loadAcquire();
        if (s != RateStarting)
            d->ticks.storeRelaxed(0);
        // Straight moves, without the counters' notifications.
        if (s == RateIdle)
            d->state.testAndSetOrdered(RateIdle, RateStarting);
        else if (s == RateStalled)
            d->state.testAndSetOrdered(RateStalled, RateRunning);
    }
    d->bytes.fetchAndAddOrdered(bytes);
}

qint64 Rate::rate(int index) const
{
    if (d->counters.isEmpty())
        return 0;
    if (index < 0 || index >= d->counters.size())
        index = 0;
    return d->counters.at(index)->rate();
}

int Rate::addCounter(RateCounterType type, const QVariant& slow, const QVariant& fast)
{
    if (type != RateTauCounterType)
        return -1;
    return d->addCounter(new RateTauCounter(slow, fast));
}

bool Rate::removeCounter(int index)
{
    if (index < 0 || index >= d->counters.size())
        return false;
    delete d->counters.takeAt(index);
    return true;
}

RateState Rate::state() const
{
    return RateState(d->state.loadAcquire());
}

int Rate::counterCount() const
{
    return d->counters.size();
}

// --- RateEngine ---------------------------------------------------------------

RateEngine* RateEngine::instance()
{
    RateEngine* e = g_engine.loadAcquire();
    if (e)
        return e;
    QMutexLocker lock(&g_engineMutex);
    e = g_engine.loadAcquire();
    if (!e) {
        e = new RateEngine;
        g_engine.storeRelease(e);
    }
    return e;
}

RateEngine::RateEngine()
{
    QCoreApplication* app = QCoreApplication::instance();
    // The engine lives with the application object on the main thread, even
    // when the first rate is made on another thread.
    if (app && thread() != app->thread())
        moveToThread(app->thread());
    _timer = new QTimer(this);
    _timer->setInterval(1000);
    connect(_timer, &QTimer::timeout, this, &RateEngine::recount);
    if (app) {
        if (QThread::currentThread() == app->thread()) {
            setParent(app);
            _timer->start();
        } else {
            // Made on another thread: the parent is set and the timer started
            // on the application's thread, which owns them.
            QMetaObject::invokeMethod(
                this,
                [this, app] {
                    setParent(app);
                    _timer->start();
                },
                Qt::QueuedConnection);
        }
    }
}

RateEngine::~RateEngine()
{
    g_engine.testAndSetOrdered(this, nullptr);
}

void RateEngine::add(RatePrivate* p)
{
    QMutexLocker lock(&_mutex);
    _rates.insert(p, true);
}

void RateEngine::remove(RatePrivate* p)
{
    QMutexLocker lock(&_mutex);
    _rates.remove(p);
}

void RateEngine::recount()
{
    QMutexLocker lock(&_mutex);
    for (auto it = _rates.constBegin(); it != _rates.constEnd(); ++it)
        it.key()->tick();
}

// --- SlidingRate ------------------------------------------------------------------

SlidingRate::SlidingRate(qint64 windowMs)
    : _windowMs(qMax<qint64>(windowMs, 100)), _slotMs(qMax<qint64>(_windowMs / 20, 1))
{
}

void SlidingRate::setClock(Clock clock)
{
    _clock = std::move(clock);
    _start = -1;
    _base = -1;
    _slots.clear();
    _settled = false;
    _unpaced = 0;
    _flowAt = -1;
}

qint64 monotonicMs()
{
    static QElapsedTimer monotonic;
    if (!monotonic.isValid())
        monotonic.start();
    return monotonic.elapsed();
}

qint64 SlidingRate::now() const
{
    return _clock ? _clock() : monotonicMs();
}

void SlidingRate::restart()
{
    _start = now();
    _base = _start;
    _slots.clear();
    _settled = false;
    _unpaced = 0;
    _flowAt = -1;
}

void SlidingRate::drop(qint64 t) const
{
    // The bytes of a report arrived before it: the last report at or before
    // the window's start is where the window's bytes begin to count.
    while (!_slots.empty() && _slots.front().time <= t - _windowMs) {
        _base = _slots.front().time;
        _slots.pop_front();
    }
}

void SlidingRate::add(qint64 bytes, bool paced)
{
    // A report without bytes of its own that marks the pace marks it for
    // those reported before it.
    bytes = qMax<qint64>(bytes, 0);
    if (bytes == 0 && (!paced || _unpaced == 0))
        return;
    const qint64 t = now();
    if (_start < 0) {
        _start = t;
        _base = t;
    }
    _flowAt = t;
    if (!paced) {
        _unpaced += bytes;
        return;
    }
    bytes += std::exchange(_unpaced, 0);
    const qint64 index = (t - _start) / _slotMs;
    if (!_slots.empty() && _slots.back().index == index) {
        _slots.back().time = t;
        _slots.back().bytes += bytes;
    } else {
        _slots.push_back({index, t, bytes});
    }
    drop(t);
}

qint64 SlidingRate::measuredMs() const
{
    if (_start < 0)
        return 0;
    return qMin(now() - _start, _windowMs);
}

qint64 SlidingRate::rate() const
{
    if (_start < 0)
        return -1;
    const qint64 t = now();
    if (t - _start < kMinimumMs)
        return -1;
    drop(t);
    // Bytes flow, but nothing in the window marks their pace yet.
    if (_slots.empty() && _unpaced > 0)
        return -1;
    qint64 bytes = 0;
    for (const Slot& s : _slots)
        bytes += s.bytes;
    // The bytes are known up to the last report: over the time up to it, a
    // stream reported in steps reads its speed between two reports as well
    // as at them (counted up to now, it read up to a step's time in a
    // window low). Once no report came for twice as long as they came
    // apart, the time since counts as well, so that a stream that slows
    // down or stops reads so; reports that do not mark the pace tell that
    // it still flows.
    qint64 end = t;
    if (!_slots.empty()) {
        const qint64 last = _slots.back().time;
        const qint64 apart = (last - _base) / qint64(_slots.size());
        end = last + qMax<qint64>(0, t - 2 * apart - qMax(last, _flowAt));
    }
    const qint64 covered = qMax<qint64>(end - _base, 1);
    return qint64(double(bytes) * 1000.0 / double(covered));
}

qint64 SlidingRate::settledRate() const
{
    const qint64 r = rate(); // drops what left the window
    if (r < 0 || measuredMs() < _windowMs) {
        _settled = false;
        return -1;
    }
    // The speed of each half of the window, between the reports that end
    // them: a stream reported in coarse steps reads right too.
    const qint64 t = now();
    const qint64 mid = t - _windowMs / 2;
    qint64 older = 0, newer = 0;
    qint64 olderEnd = _base, newerEnd = _base;
    for (const Slot& s : _slots) {
        if (s.time > mid) {
            newer += s.bytes;
            newerEnd = s.time;
        } else {
            older += s.bytes;
            olderEnd = s.time;
        }
    }
    if (newer == 0 && older > 0 && t - olderEnd < _windowMs)
        return _settled ? r : -1; // no report since: nothing new to tell
    const double olderRate =
        older > 0 ? double(older) * 1000.0 / double(qMax<qint64>(olderEnd - _base, 1)) : 0.0;
    const double newerRate =
        newer > 0 ? double(newer) * 1000.0 / double(qMax<qint64>(newerEnd - olderEnd, 1)) : 0.0;
    const double faster = qMax(olderRate, newerRate);
    const double spread = faster > 0 ? qAbs(olderRate - newerRate) / faster : 0.0;
    _settled = spread <= (_settled ? kUnsettleSpread : kSettleSpread);
    return _settled ? r : -1;
}
