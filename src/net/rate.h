#pragma once

#include "bdebug.h"

#include <QAtomicInteger>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QVariant>

#include <deque>
#include <functional>

class QTimer;

// Diagnostics and settings of the network foundation in one place.
namespace NetDiag {
// True when debug lines written "at a debug level above n" are wanted.
inline bool debugAbove(int n)
{
    return BDebug::_bDebugLevel > n;
}
} // namespace NetDiag

// Activity of one byte stream, as the rate engine sees it once a second.
enum RateState {
    RateIdle = 0,     // no bytes for a while; counters reset and not updated
    RateStarting = 1, // bytes started to flow within the last five ticks (fast averaging)
    RateRunning = 2,  // bytes flow steadily (slow averaging)
    RateStalled = 3   // no bytes for more than five ticks while running (fast averaging)
};

enum RateCounterType { RateTauCounterType = 1 };

class RateCounter
{
public:
    virtual void reset() = 0;
    virtual void recount(qint64 bytes, bool fast) = 0;
    virtual qint64 rate() const = 0;
    virtual void rateStateChanged(RateState newState, RateState oldState);
    virtual void rateFastChanged(bool newFast, bool oldFast);
    virtual ~RateCounter();
};

// Exponential smoothing: each tick the accumulator decays by a factor and
// takes the bytes of the last second; the rate is the accumulator scaled so
// that a steady stream reads as its bytes per second.
class RateTauCounter : public RateCounter
{
public:
    RateTauCounter(const QVariant& slow, const QVariant& fast);

    void reset() override;
    void recount(qint64 bytes, bool fast) override;
    qint64 rate() const override;
    void rateFastChanged(bool newFast, bool oldFast) override;

    double slowFactor() const { return _slow; }
    double fastFactor() const { return _fast; }
    qint64 accumulator() const { return _accumulator; }

private:
    double _slow = 0.5;
    double _fast = 0.0;
    qint64 _accumulator = 0;
    qint64 _rate = 0;
};

class RatePrivate
{
public:
    RatePrivate();
    ~RatePrivate();

    int addCounter(RateCounter* counter);
    void changeState(RateState state);
    // One tick of the engine.
    void tick();

    QList<RateCounter*> counters;
    // Reported by the thread that moves the bytes, taken by the engine's tick.
    QAtomicInteger<qint64> bytes{0};
    QAtomicInt state{RateIdle};
    QAtomicInt ticks{0};
};

// Throughput of one byte stream. The mover reports each chunk; once a second
// the engine turns the bytes of the past second into one smoothed rate per
// counter. chunk() is cheap and safe to call from the reading thread.
class Rate
{
public:
    Rate();
    ~Rate();
    Rate(const Rate&) = delete;
    Rate& operator=(const Rate&) = delete;

    void chunk(qint64 bytes);
    // Bytes per second of the counter at index (counter 0 when out of range;
    // 0 without counters).
    qint64 rate(int index = 0) const;
    int addCounter(RateCounterType type, const QVariant& slow = QVariant(),
                   const QVariant& fast = QVariant());
    bool removeCounter(int index);

    RateState state() const;
    int counterCount() const;
    RatePrivate* d_func() { return d; }

private:
    RatePrivate* d;
};

// Milliseconds of the monotonic clock that the meters read unless a test
// gives them its own.
qint64 monotonicMs();

// Bytes per second over the last few seconds of real time: what a person
// reads as the speed of a transfer. Every report is kept with the time it
// came (gathered in slots of a twentieth of the window) and the rate is the
// bytes reported after the window's start over the time since the last
// report before it, so that it follows a change of speed within one window,
// reads a coarse stream as well as a fine one and, from the start, reads the
// bytes over the time measured so far instead of climbing up from nothing.
//
// A report may tell bytes that moved without marking the stream's pace:
// those an upload's new connection put into the buffers on the way, faster
// than the server reads them, or the rest of a body handed over at its end
// (UploadTakenCount). Measured up to such a report, the speed would read
// those buffers, not the stream; so its bytes count with the next report
// that marks the pace (one without bytes of its own too), and the rate is
// measured between such reports. Meanwhile it shows that the stream still
// flows.
class SlidingRate
{
public:
    // Milliseconds of a monotonic clock.
    using Clock = std::function<qint64()>;

    explicit SlidingRate(qint64 windowMs = 5000);
    // Tests give their own clock; the default is the monotonic clock.
    void setClock(Clock clock);

    // Starts measuring afresh: nothing reported, the time counted from now.
    void restart();
    // `paced`: the report marks the stream's pace (see above).
    void add(qint64 bytes, bool paced = true);
    // Bytes per second; -1 until enough time was measured to tell.
    qint64 rate() const;
    // The rate once it has settled, else -1: a whole window measured since
    // the restart, and the two halves of the window at about the same
    // speed (a stream that still slows down or speeds up tells no speed
    // worth an estimate). Once settled it stays so until the halves differ
    // clearly (or a restart).
    qint64 settledRate() const;
    // The time measured since the last restart, at most one window.
    qint64 measuredMs() const;
    qint64 windowMs() const { return _windowMs; }

    // A rate needs this much measured time before it is told.
    static constexpr qint64 kMinimumMs = 500;
    // How far apart the rates of the window's halves may be, as a share of
    // the faster one, for the rate to settle, and to stay settled.
    static constexpr double kSettleSpread = 0.2;
    static constexpr double kUnsettleSpread = 0.4;

private:
    qint64 now() const;
    void drop(qint64 now) const;

    qint64 _windowMs;
    qint64 _slotMs;
    Clock _clock;
    qint64 _start = -1;
    // Where the counted bytes begin: the restart, or the last report
    // before the window.
    mutable qint64 _base = -1;
    // The reports of one slot of time: the slot's number since the
    // restart, the time of its last report and the bytes.
    struct Slot
    {
        qint64 index;
        qint64 time;
        qint64 bytes;
    };
    mutable std::deque<Slot> _slots;
    mutable bool _settled = false;
    // Bytes reported since the last report that marked the pace, and the
    // time of the last report of any kind.
    qint64 _unpaced = 0;
    qint64 _flowAt = -1;
};

// Ticks every live rate once a second on the main thread.
class RateEngine : public QObject
{
    Q_OBJECT
public:
    static RateEngine* instance();

    void add(RatePrivate* p);
    void remove(RatePrivate* p);

    // Tests drive the ticks by hand: they stop the timer and call recount().
    QTimer* timer() const { return _timer; }

public slots:
    void recount();

private:
    RateEngine();
    ~RateEngine() override;

    QMutex _mutex;
    QHash<RatePrivate*, bool> _rates;
    QTimer* _timer = nullptr;
};
