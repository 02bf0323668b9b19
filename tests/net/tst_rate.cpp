/*
 * Exercises the Rate meter and the RateEngine singleton that ticks it. chunk() feeds bytes to a
 * Rate, and each engine recount() moves every live Rate through its states (idle, starting,
 * running, stalled) and, while it is measuring, hands its counters the bytes since the last tick.
 * initTestCase stops the engine's one-second timer so that tick() alone drives time; the engine
 * stays shared by all slots. ProbeCounter records the calls a counter receives, and tau() exposes
 * a RateTauCounter's accumulator for exact arithmetic checks.
 */
#include "rate.h"

#include <QTimer>
#include <QtTest>

// Records every notification the engine gives a counter.
class ProbeCounter : public RateCounter
{
public:
    // One entry per recount, in order: the bytes passed and whether fast averaging was on.
    QList<qint64> recounted;
    QList<bool> fastFlags;
    QStringList events;
    int resets = 0;
    void reset() override { ++resets; }
    void recount(qint64 bytes, bool fast) override
    {
        recounted.append(bytes);
        fastFlags.append(fast);
    }
    // A fixed 7 makes the probe's answer recognisable next to the tau counter's readings.
    qint64 rate() const override { return 7; }
    void rateStateChanged(RateState n, RateState o) override
    {
        // Logged as "new<-old", using the RateState values passed in.
        events << QString("state %1<-%2").arg(n).arg(o);
    }
    void rateFastChanged(bool n, bool o) override { events << QString("fast %1<-%2").arg(n).arg(o); }
};

class TestRate : public QObject
{
    Q_OBJECT
private:
    // One call stands for one timer interval, which initTestCase confirms is 1000 ms.
    static void tick(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            RateEngine::instance()->recount();
    }
    static RateTauCounter* tau(Rate& r, int i)
    {
        // Reads the private counter list by index; the cast is valid only for counters added as
        // RateTauCounterType.
        return static_cast<RateTauCounter*>(r.d_func()->counters.at(i));
    }

private slots:
    void initTestCase();
    void factors_data();
    void factors();
    void firstTickIsFast();
    void steadyStreamSettles();
    void stateWalk();
    void stallRescalesAndResumes();
    void idleKeepsLastRate();
    void counterIndexes();
    void engineTracksLiveRates();
};

void TestRate::initTestCase()
{
    // The ticks are driven by hand; the real timer would interfere.
    QVERIFY(RateEngine::instance()->timer());
    QVERIFY(RateEngine::instance()->timer()->isActive());
    QCOMPARE(RateEngine::instance()->timer()->interval(), 1000);
    RateEngine::instance()->timer()->stop();
}

void TestRate::factors_data()
{
    QTest::addColumn<QVariant>("slow");
    QTest::addColumn<QVariant>("fast");
    QTest::addColumn<double>("wantSlow");
    QTest::addColumn<double>("wantFast");
    // The fast factor defaults to the slow one raised to the tenth power: 0.5^10 = 0.0009765625,
    // 0.9^10 = 0.3486784401, 0.99^10 ≈ 0.90438.
    QTest::newRow("defaults") << QVariant() << QVariant() << 0.5 << 0.0009765625;
    QTest::newRow("0.9") << QVariant(0.9) << QVariant() << 0.9 << 0.3486784401;
    QTest::newRow("0.99") << QVariant(0.99) << QVariant() << 0.99 << 0.9043820750;
    // Text that is not a number falls back to the 0.5 default, while numeric text is converted.
    QTest::newRow("text slow ignored") << QVariant("abc") << QVariant() << 0.5 << 0.0009765625;
    QTest::newRow("numeric text") << QVariant("0.9") << QVariant() << 0.9 << 0.3486784401;
    QTest::newRow("fast below slow") << QVariant(0.5) << QVariant(0.1) << 0.5 << 0.1;
    // A fast factor above the slow one is capped at the slow one.
    QTest::newRow("fast capped at slow") << QVariant(0.5) << QVariant(0.7) << 0.5 << 0.5;
}

void TestRate::factors()
{
    QFETCH(QVariant, slow);
    QFETCH(QVariant, fast);
    QFETCH(double, wantSlow);
    QFETCH(double, wantFast);
    RateTauCounter c(slow, fast);
    QVERIFY(qAbs(c.slowFactor() - wantSlow) < 1e-9);
    QVERIFY(qAbs(c.fastFactor() - wantFast) < 1e-9);
}

void TestRate::firstTickIsFast()
{
    Rate r;
    QCOMPARE(r.addCounter(RateTauCounterType, 0.5, QVariant()), 0);
    r.chunk(1000);
    QCOMPARE(r.state(), RateStarting);
    tick();
    QCOMPARE(r.rate(), qint64(1001)); // 999 from the formula, plus 2
}

void TestRate::steadyStreamSettles()
{
    Rate r;
    r.addCounter(RateTauCounterType, 0.5, QVariant());
    // Each tick halves the accumulator and adds 1000, so it approaches 2000 (the fixed point of a
    // = a*0.5 + 1000), and the rate settles near 1000 per tick.
    for (int i = 0; i < 30; ++i) {
        r.chunk(1000);
        tick();
    }
    QCOMPARE(r.state(), RateRunning);
    QVERIFY2(tau(r, 0)->accumulator() >= 1995 && tau(r, 0)->accumulator() <= 2000,
             QByteArray::number(tau(r, 0)->accumulator()));
    QVERIFY2(r.rate() >= 999 && r.rate() <= 1002, QByteArray::number(r.rate()));
}

void TestRate::stateWalk()
{
    Rate r;
    auto* probe = new ProbeCounter;
    QCOMPARE(r.d_func()->addCounter(probe), 0);
    QCOMPARE(r.state(), RateIdle);
    tick(3); // idle: counters are not updated
    QVERIFY(probe->recounted.isEmpty());

    // Five ticks of fast averaging, slow from the sixth.
    for (int i = 0; i < 6; ++i) {
        r.chunk(100);
        tick();
    }
    QCOMPARE(r.state(), RateRunning);
    QCOMPARE(probe->fastFlags, (QList<bool>{true, true, true, true, true, false}));
    // Each recount receives exactly the bytes chunked since the previous tick.
    QCOMPARE(probe->recounted, (QList<qint64>{100, 100, 100, 100, 100, 100}));
    QCOMPARE(probe->events, (QStringList{"state 2<-1", "fast 0<-1"}));

    // Bytes keep it running however long it lasts.
    for (int i = 0; i < 10; ++i) {
        r.chunk(1);
        tick();
    }
    QCOMPARE(r.state(), RateRunning);

    // The fifth tick without bytes stalls (fast again).
    probe->events.clear();
    tick(4);
    QCOMPARE(r.state(), RateRunning);
    tick();
    QCOMPARE(r.state(), RateStalled);
    QCOMPARE(probe->events, (QStringList{"state 3<-2", "fast 1<-0"}));

    // Two more silent ticks end the measurement.
    probe->events.clear();
    tick();
    QCOMPARE(r.state(), RateStalled);
    // Snapshots taken before the idle tick, to show that this tick resets the counter once and
    // recounts nothing.
    const int resets = probe->resets;
    const int recounts = probe->recounted.size();
    tick();
    QCOMPARE(r.state(), RateIdle);
    QCOMPARE(probe->resets, resets + 1);
    QCOMPARE(probe->events, (QStringList{"state 0<-3", "fast 0<-1"}));
    QCOMPARE(probe->recounted.size(), recounts); // idle: no recount
    // Even when idle, rate() still answers from the counter, here the probe's fixed 7.
    QCOMPARE(r.rate(), qint64(7));
}

void TestRate::stallRescalesAndResumes()
{
    Rate r;
    r.addCounter(RateTauCounterType, 0.5, QVariant());
    for (int i = 0; i < 8; ++i) {
        r.chunk(1000);
        tick();
    }
    QCOMPARE(r.state(), RateRunning);
    tick(4);
    const qint64 beforeStall = tau(r, 0)->accumulator();
    tick(); // stalls: the accumulator is rescaled to the fast factor, then recounted
    QCOMPARE(r.state(), RateStalled);
    const double slow = 0.5, fast = 0.0009765625;
    // The rescale keeps acc*(1-factor) the same across the switch: before*(1-0.5) equals
    // rescaled*(1-0.0009765625). The silent recount then multiplies by the fast factor.
    const qint64 rescaled = qint64(double(beforeStall) * (1 - slow) / (1 - fast));
    QCOMPARE(tau(r, 0)->accumulator(), qint64(double(rescaled) * fast));

    // New bytes switch straight back to running, without a rescale.
    const qint64 acc = tau(r, 0)->accumulator();
    r.chunk(10);
    // A chunk while stalled changes state at once, leaving the accumulator for the next tick.
    QCOMPARE(r.state(), RateRunning);
    QCOMPARE(tau(r, 0)->accumulator(), acc);
    tick();
    // That tick uses the slow factor again: acc*0.5 + 10.
    QCOMPARE(tau(r, 0)->accumulator(), qint64(double(acc) * slow) + 10);
}

void TestRate::idleKeepsLastRate()
{
    Rate r;
    r.addCounter(RateTauCounterType, 0.5, QVariant());
    r.chunk(5000);
    tick();
    tick(5 + 5 + 1); // starting, running, stalled
    QCOMPARE(r.state(), RateStalled);
    const qint64 last = r.rate();
    tick();
    QCOMPARE(r.state(), RateIdle);
    tick(5);
    QCOMPARE(r.rate(), last);
    // Going idle clears the accumulator, yet rate() keeps returning the last reading over the
    // following idle ticks.
    QCOMPARE(tau(r, 0)->accumulator(), qint64(0));
    // Zero and negative chunks are counted but do not wake the meter.
    r.chunk(0);
    r.chunk(-5);
    QCOMPARE(r.state(), RateIdle);
}

void TestRate::counterIndexes()
{
    Rate r;
    QCOMPARE(r.rate(0), qint64(0));
    // Types 0 and 2 are rejected with -1 and add nothing.
    QCOMPARE(r.addCounter(RateCounterType(0)), -1);
    QCOMPARE(r.addCounter(RateCounterType(2)), -1);
    QCOMPARE(r.counterCount(), 0);
    QCOMPARE(r.addCounter(RateTauCounterType, 0.5), 0);
    auto* probe = new ProbeCounter;
    QCOMPARE(r.d_func()->addCounter(probe), 1);
    r.chunk(1000);
    tick();
    QCOMPARE(r.rate(1), qint64(7));
    // Indexes outside the list fall back to the first counter, whose reading after one 1000-byte
    // chunk is 1001, as in firstTickIsFast.
    QCOMPARE(r.rate(-1), qint64(1001));
    QCOMPARE(r.rate(2), qint64(1001));
    QVERIFY(!r.removeCounter(2));
    QVERIFY(!r.removeCounter(-1));
    QVERIFY(r.removeCounter(0));
    QCOMPARE(r.counterCount(), 1);
    QCOMPARE(r.rate(0), qint64(7)); // the later counter moved down
}

void TestRate::engineTracksLiveRates()
{
    auto* r = new Rate;
    r->addCounter(RateTauCounterType);
    // After chunk() the meter is no longer idle, as firstTickIsFast shows, so it is deleted while
    // measuring.
    r->chunk(10);
    delete r;
    tick(); // a destroyed rate is no longer ticked
    Rate other;
    QCOMPARE(other.state(), RateIdle);
}

QTEST_GUILESS_MAIN(TestRate)
#include "tst_rate.moc"
