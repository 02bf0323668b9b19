// vk-test-labels: unit
// The speed a person reads: bytes over a sliding window of real time, driven
// here by a scripted clock and byte stream.
#include "rate.h"

#include <QtTest>

namespace {

// One phase of a scripted stream: `bytesPerSecond` for `ms`, delivered in
// chunks every `chunkMs`.
struct Phase
{
    qint64 bytesPerSecond;
    qint64 ms;
    qint64 chunkMs;
};

// One report of a stream reported in steps: `ms` after the one before,
// `bytes` counted at once.
struct Step
{
    qint64 ms;
    qint64 bytes;
};

// The steps repeated `times` times, after `before`.
QList<Step> repeat(const QList<Step>& steps, int times, const QList<Step>& before = {})
{
    QList<Step> out = before;
    for (int i = 0; i < times; ++i)
        out += steps;
    return out;
}

} // namespace

Q_DECLARE_METATYPE(QList<Phase>)
Q_DECLARE_METATYPE(QList<Step>)

class TestSlidingRate : public QObject
{
    Q_OBJECT

    qint64 _now = 0;

    void play(SlidingRate& rate, const QList<Phase>& phases)
    {
        for (const Phase& p : phases) {
            const qint64 end = _now + p.ms;
            qint64 owed = 0;
            while (_now < end) {
                const qint64 step = qMin(p.chunkMs, end - _now);
                _now += step;
                owed += p.bytesPerSecond * step;
                rate.add(owed / 1000);
                owed %= 1000;
            }
        }
    }

    // A meter on the scripted clock, measuring from now.
    void startOnScript(SlidingRate& rate)
    {
        rate.setClock([this] { return _now; });
        rate.restart();
    }
    // Within 2 %: the slots of the window's edge.
    static bool near(qint64 got, qint64 expected) { return qAbs(got - expected) <= expected / 50 + 1; }
    static QByteArray readAs(qint64 got, qint64 expected)
    {
        return QStringLiteral("%1 for %2").arg(got).arg(expected).toLatin1();
    }

private slots:
    void init() { _now = 0; }

    void followsTheStream_data()
    {
        QTest::addColumn<QList<Phase>>("phases");
        QTest::addColumn<qint64>("expected");
        // Fine and coarse deliveries of a steady stream read the same.
        // clang-format off
        QTest::newRow("300,000 B/s for 1 s, small chunks") << QList<Phase>{{300000, 1000, 20}} << qint64(300000);
        QTest::newRow("300,000 B/s for 10 s, small chunks") << QList<Phase>{{300000, 10000, 20}} << qint64(300000);
        QTest::newRow("100,000 B/s, one chunk a second") << QList<Phase>{{100000, 8000, 1000}} << qint64(100000);
        QTest::newRow("odd chunks") << QList<Phase>{{123457, 7300, 333}} << qint64(123457);
        // A change of speed shows fully once a window (and the slot of its
        // edge) has passed.
        QTest::newRow("slow, then fast") << QList<Phase>{{100000, 6000, 50}, {300000, 5300, 50}} << qint64(300000);
        QTest::newRow("fast, then slow") << QList<Phase>{{3000000, 6000, 50}, {50000, 5300, 50}} << qint64(50000);
        // Halfway through the change, both speeds count by their time.
        QTest::newRow("slow, then fast, half a window") << QList<Phase>{{100000, 6000, 50}, {300000, 2500, 50}} << qint64(200000);
        // A stream that stopped reads 0 once the window has passed.
        QTest::newRow("stopped") << QList<Phase>{{300000, 3000, 50}, {0, 5100, 100}} << qint64(0);
        // clang-format on
    }
    void followsTheStream()
    {
        QFETCH(QList<Phase>, phases);
        QFETCH(qint64, expected);
        SlidingRate rate(5000);
        startOnScript(rate);
        play(rate, phases);
        const qint64 got = rate.rate();
        QVERIFY2(near(got, expected), readAs(got, expected).constData());
    }

    // Too little time measured tells nothing; from then on the bytes over
    // the time measured, not a value climbing up from zero.
    void startsAtOnce()
    {
        SlidingRate rate(5000);
        startOnScript(rate);
        QCOMPARE(rate.rate(), qint64(-1));
        play(rate, {{200000, SlidingRate::kMinimumMs - 100, 50}});
        QCOMPARE(rate.rate(), qint64(-1));
        play(rate, {{200000, 100, 50}});
        QVERIFY2(qAbs(rate.rate() - 200000) <= 4000, qPrintable(QString::number(rate.rate())));
        QCOMPARE(rate.measuredMs(), SlidingRate::kMinimumMs);
    }

    // The rate settles once a whole window is measured and its two halves
    // read about the same: the buffers on the way that take a post's first
    // bytes fast, and a stream still slowing down or speeding up, give no
    // number; a steady stream gives its speed.
    void settles_data()
    {
        QTest::addColumn<QList<Phase>>("phases");
        QTest::addColumn<qint64>("expected"); // -1: not settled
        // clang-format off
        QTest::newRow("steady, less than a window") << QList<Phase>{{300000, 4000, 50}} << qint64(-1);
        QTest::newRow("steady, a window") << QList<Phase>{{300000, 5100, 50}} << qint64(300000);
        QTest::newRow("steady in coarse chunks") << QList<Phase>{{300000, 8000, 250}} << qint64(300000);
        // A post read by the access manager reports a few times a minute.
        QTest::newRow("reports four seconds apart") << QList<Phase>{{384000, 20000, 4300}} << qint64(384000);
        // A post's first bytes fill the buffers on the way at once.
        QTest::newRow("buffers filled, then the service's pace") << QList<Phase>{{2000000, 1000, 50}, {384000, 4500, 50}} << qint64(-1);
        QTest::newRow("buffers filled, then the pace for a window") << QList<Phase>{{2000000, 1000, 50}, {384000, 6000, 50}} << qint64(384000);
        QTest::newRow("a stream halving its speed") << QList<Phase>{{600000, 6000, 50}, {300000, 2500, 50}} << qint64(-1);
        QTest::newRow("a stall reads as nothing") << QList<Phase>{{300000, 6000, 50}, {0, 5100, 100}} << qint64(0);
        // clang-format on
    }
    void settles()
    {
        QFETCH(QList<Phase>, phases);
        QFETCH(qint64, expected);
        SlidingRate rate(5000);
        startOnScript(rate);
        // Asked as the window asks: at every report.
        for (const Phase& p : phases) {
            play(rate, {p});
            rate.settledRate();
        }
        const qint64 got = rate.settledRate();
        if (expected < 0)
            QCOMPARE(got, qint64(-1));
        else
            QVERIFY2(near(got, expected), readAs(got, expected).constData());
    }

    // The pace of an upload as it is reported: the server reads in chunks
    // and the count follows what it took, in steps at uneven times. Between
    // two steps, and across the files of a pass (the gap while the server
    // reads what the buffers held, made up by the next file's first bytes
    // filling them), the figure settles once and then stays within a few
    // per cent of the pace, as a window asks it every tenth of a second.
    void followsReportedSteps_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<qint64>("expected");
        // About 400 kB/s read in chunks of 111,605 bytes, reported by a
        // count asked every 200 ms.
        const QList<Step> slow{{200, 111605}, {400, 111605}};
        // About 1 MB/s.
        const QList<Step> fast{{200, 223219}, {200, 223219}, {200, 111610}};
        // A file ends and the next begins: 650 ms without a report, then
        // the buffers on the way take what the server read meanwhile.
        const QList<Step> nextFile{{650, 241800}};
        // clang-format off
        QTest::newRow("400 kB/s in chunks") << repeat(slow, 40) << qint64(372016);
        QTest::newRow("1 MB/s in chunks") << repeat(fast, 40) << qint64(930080);
        QTest::newRow("steps a second apart") << repeat({{1000, 100000}}, 20) << qint64(100000);
        QTest::newRow("400 kB/s, three files of a pass") << repeat(slow, 20, repeat(nextFile + repeat(slow, 20), 2, repeat(slow, 20))) << qint64(372016);
        // clang-format on
    }
    void followsReportedSteps()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(qint64, expected);
        SlidingRate rate(5000);
        startOnScript(rate);
        qint64 settledAt = -1;
        QStringList misses;
        // Asked every 100 ms, between the steps as well as at them.
        for (const Step& step : steps) {
            for (qint64 waited = 0; waited < step.ms;) {
                const qint64 tick = qMin<qint64>(100, step.ms - waited);
                _now += tick;
                waited += tick;
                if (waited == step.ms)
                    rate.add(step.bytes);
                const qint64 got = rate.settledRate();
                if (got >= 0 && settledAt < 0)
                    settledAt = _now;
                if (settledAt >= 0 && (got < 0 || qAbs(got - expected) > expected * 3 / 100))
                    misses << QStringLiteral("%1 at %2 ms").arg(got).arg(_now);
            }
        }
        QVERIFY2(settledAt >= 0 && settledAt <= 6000, qPrintable(QString::number(settledAt)));
        QVERIFY2(misses.isEmpty(), qPrintable(misses.mid(0, 5).join(QStringLiteral(", "))));
    }

    // Once settled, a stream that wobbles keeps its estimate; one that
    // changes its pace clearly loses it until it is steady again; a
    // restart (a new session) starts unsettled.
    void staysSettled()
    {
        SlidingRate rate(5000);
        startOnScript(rate);
        play(rate, {{300000, 5100, 50}});
        QVERIFY(rate.settledRate() > 0);
        // A quarter faster for half a window.
        play(rate, {{375000, 2500, 50}});
        QVERIFY(rate.settledRate() > 0);
        // A new post fills the buffers on the way: three times as fast.
        play(rate, {{1000000, 2500, 50}});
        QCOMPARE(rate.settledRate(), qint64(-1));
        play(rate, {{300000, 6000, 50}});
        QVERIFY2(qAbs(rate.settledRate() - 300000) <= 6000, qPrintable(QString::number(rate.settledRate())));
        rate.restart();
        play(rate, {{300000, 1000, 50}});
        QCOMPARE(rate.settledRate(), qint64(-1));
    }

    // Bytes reported without marking the pace (an upload's buffers on the
    // way filling) count from the next report that marks it, one without
    // bytes of its own too: until then the speed reads as up to the last
    // report that did, however fast they came and however long they go on
    // (they tell that the stream flows: no stop).
    void unpacedBytesWaitForThePace()
    {
        SlidingRate rate(5000);
        startOnScript(rate);
        play(rate, {{100000, 6000, 100}});
        const qint64 before = rate.rate();
        QVERIFY2(qAbs(before - 100000) <= 2000, qPrintable(QString::number(before)));
        // Three times the pace, for longer than twice the reports' spacing.
        for (int i = 0; i < 15; ++i) {
            _now += 100;
            rate.add(30000, false);
            QVERIFY2(near(rate.rate(), before), readAs(rate.rate(), before).constData());
        }
        // The pace is marked: the window's bytes count over its time (3.5 s
        // at the pace and 1.5 s at three times it).
        rate.add(0, true);
        const qint64 expected = (350000 + 450000) / 5;
        QVERIFY2(near(rate.rate(), expected), readAs(rate.rate(), expected).constData());
    }

    // A restart forgets what came before.
    void restartForgets()
    {
        SlidingRate rate(5000);
        startOnScript(rate);
        play(rate, {{1000000, 3000, 50}});
        rate.restart();
        play(rate, {{10000, 2000, 50}});
        QVERIFY2(qAbs(rate.rate() - 10000) <= 200, qPrintable(QString::number(rate.rate())));
    }
};

QTEST_GUILESS_MAIN(TestSlidingRate)
#include "tst_slidingrate.moc"
