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

} // namespace

Q_DECLARE_METATYPE(QList<Phase>)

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

private slots:
    void init() { _now = 0; }

    void followsTheStream_data()
    {
        QTest::addColumn<QList<Phase>>("phases");
        QTest::addColumn<qint64>("expected");
        // Fine and coarse deliveries of a steady stream read the same.
        QTest::newRow("300,000 B/s for 1 s, small chunks")
            << QList<Phase>{{300000, 1000, 20}} << qint64(300000);
        QTest::newRow("300,000 B/s for 10 s, small chunks")
            << QList<Phase>{{300000, 10000, 20}} << qint64(300000);
        QTest::newRow("100,000 B/s, one chunk a second")
            << QList<Phase>{{100000, 8000, 1000}} << qint64(100000);
        QTest::newRow("odd chunks") << QList<Phase>{{123457, 7300, 333}} << qint64(123457);
        // A change of speed shows fully once a window (and the slot of its
        // edge) has passed.
        QTest::newRow("slow, then fast")
            << QList<Phase>{{100000, 6000, 50}, {300000, 5300, 50}} << qint64(300000);
        QTest::newRow("fast, then slow")
            << QList<Phase>{{3000000, 6000, 50}, {50000, 5300, 50}} << qint64(50000);
        // Halfway through the change, both speeds count by their time.
        QTest::newRow("slow, then fast, half a window")
            << QList<Phase>{{100000, 6000, 50}, {300000, 2500, 50}} << qint64(200000);
        // A stream that stopped reads 0 once the window has passed.
        QTest::newRow("stopped") << QList<Phase>{{300000, 3000, 50}, {0, 5100, 100}} << qint64(0);
    }
    void followsTheStream()
    {
        QFETCH(QList<Phase>, phases);
        QFETCH(qint64, expected);
        SlidingRate rate(5000);
        rate.setClock([this] { return _now; });
        rate.restart();
        play(rate, phases);
        const qint64 got = rate.rate();
        // Within 2 %: the slots of the window's edge.
        QVERIFY2(qAbs(got - expected) <= expected / 50 + 1,
                 qPrintable(QStringLiteral("%1 for %2").arg(got).arg(expected)));
    }

    // Too little time measured tells nothing; from then on the bytes over
    // the time measured, not a value climbing up from zero.
    void startsAtOnce()
    {
        SlidingRate rate(5000);
        rate.setClock([this] { return _now; });
        rate.restart();
        QCOMPARE(rate.rate(), qint64(-1));
        play(rate, {{200000, SlidingRate::kMinimumMs - 100, 50}});
        QCOMPARE(rate.rate(), qint64(-1));
        play(rate, {{200000, 100, 50}});
        QVERIFY2(qAbs(rate.rate() - 200000) <= 4000, qPrintable(QString::number(rate.rate())));
        QCOMPARE(rate.measuredMs(), SlidingRate::kMinimumMs);
    }

    // A restart forgets what came before.
    void restartForgets()
    {
        SlidingRate rate(5000);
        rate.setClock([this] { return _now; });
        rate.restart();
        play(rate, {{1000000, 3000, 50}});
        rate.restart();
        play(rate, {{10000, 2000, 50}});
        QVERIFY2(qAbs(rate.rate() - 10000) <= 200, qPrintable(QString::number(rate.rate())));
    }
};

QTEST_GUILESS_MAIN(TestSlidingRate)
#include "tst_slidingrate.moc"
