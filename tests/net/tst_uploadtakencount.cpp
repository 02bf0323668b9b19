// vk-test-labels: unit
// What an upload counts as taken by the server, from what its kernel
// acknowledged, and the speed a window shows from that count across the
// files of a pass: driven by a scripted clock and scripted acknowledgements
// (a model of a server that reads slowly through its receive buffer, and
// one pass as it was seen on loopback).
#include "rate.h"
#include "uploadtakencount.h"

#include <QtTest>

#include <utility>
#include <vector>

namespace {

// The acknowledged count of a post's body as a poll saw it, `ms` after the
// post began.
struct Ack
{
    qint64 ms;
    qint64 bytes;
};

// One post of a pass: its body, what the polls saw acknowledged and when
// the server answered (all from the post's start).
struct Post
{
    qint64 body;
    QList<Ack> acks;
    qint64 answerMs;
};

// A pass of `files` posts of `body` bytes, each read by the server at
// `rate` B/s from the post's start through a receive buffer of `buffer`
// bytes that takes more only once it has room for `quantum` bytes (as a
// loopback peer that reads slowly does: it opens its window in large
// steps); the acknowledged count looked at every `pollMs`.
QList<Post> modelPass(int files, qint64 body, qint64 rate, qint64 buffer, qint64 quantum, qint64 pollMs)
{
    QList<Post> pass;
    for (int f = 0; f < files; ++f) {
        Post post{body, {}, 0};
        qint64 acked = 0;
        for (qint64 ms = 0;; ++ms) {
            const qint64 read = qMin(body, rate * ms / 1000);
            if (buffer - (acked - read) >= quantum)
                acked = qMin(body, read + buffer);
            if (ms % pollMs == 0)
                post.acks.append({ms, acked});
            if (read == body) {
                post.answerMs = ms;
                break;
            }
        }
        pass.append(post);
    }
    return pass;
}

} // namespace

Q_DECLARE_METATYPE(QList<Post>)
Q_DECLARE_METATYPE(QList<Ack>)

using Spans = QList<QPair<qint64, qint64>>;

class TestUploadTakenCount : public QObject
{
    Q_OBJECT

    qint64 _now = 0;

private slots:
    void init() { _now = 0; }

    // A rise of the acknowledged count tells what the server has read: what
    // was acknowledged before it, and that marks its pace. A post's opening
    // and the rise that hands over the rest of the body count what was
    // acknowledged but mark no pace; the answer counts the whole body and
    // marks it.
    void countsWhatTheServerRead()
    {
        UploadTakenCount taken;
        taken.setClock([this] { return _now; });
        const qint64 body = 500000;
        struct Look
        {
            qint64 ms;
            qint64 acknowledged;
            qint64 count;
            bool paced;
        };
        const QList<Look> looks{
            // The opening fills the server's buffer (and lets it grow).
            {0, 24000, 24000, false},
            {200, 88000, 88000, false},
            {400, 120000, 120000, false},
            // Each later rise: the server read what was there before it.
            {UploadTakenCount::kOpeningMs + 200, 230000, 120000, true},
            {UploadTakenCount::kOpeningMs + 1400, 340000, 230000, true},
            // The rest of the body: with the server, not read yet.
            {UploadTakenCount::kOpeningMs + 2600, body, body, false},
        };
        for (const Look& look : looks) {
            _now = look.ms;
            QVERIFY(taken.acknowledged(look.acknowledged, body));
            QCOMPARE(taken.count(), look.count);
            QCOMPARE(taken.paced(), look.paced);
        }
        // Nothing new acknowledged: nothing to report.
        QVERIFY(!taken.acknowledged(body, body));
        _now += 400;
        taken.answered(body);
        QCOMPARE(taken.count(), body);
        QVERIFY(taken.paced());
    }

    // Whether the stream stands still, as the client's poll asks it every
    // tenth of a second while bytes wait on their way: from kStillMs after
    // its last rise, or twice its recent steps where a slow server takes
    // bytes in steps; never before anything was taken (the post connects),
    // and over at the next rise. `still`: the spans [from, to) of the looks
    // that find it standing still.
    void standsStillAfterAFewSeconds_data()
    {
        QTest::addColumn<QList<Ack>>("acks");
        QTest::addColumn<qint64>("endMs");
        QTest::addColumn<Spans>("still");
        const qint64 n = UploadTakenCount::kStillMs;
        // A rise every 200 ms from `from` up to `to`.
        auto flow = [](qint64 from, qint64 to, QList<Ack>* acks) {
            for (qint64 ms = from; ms <= to; ms += 200)
                acks->append({ms, (acks->isEmpty() ? 0 : acks->last().bytes) + 10000});
        };
        QList<Ack> flowsStopsFlows;
        flow(0, 4000, &flowsStopsFlows);
        flow(9000, 10000, &flowsStopsFlows);
        QList<Ack> opening{{0, 24000}, {100, 56000}, {200, 88000}, {300, 104000}, {400, 120000}};
        // A server that reads 20 kB/s through a large buffer: its window
        // reopens every five seconds.
        QList<Ack> steps = opening;
        for (qint64 ms = 5400; ms <= 20400; ms += 5000)
            steps.append({ms, steps.last().bytes + 100000});
        // A stall that ended is no step of the stream: the next one is
        // told as soon.
        QList<Ack> twoStalls;
        flow(0, 4000, &twoStalls);
        flow(12000, 14000, &twoStalls);
        // clang-format off
        QTest::newRow("nothing taken yet") << QList<Ack>{} << qint64(10000) << Spans{};
        QTest::newRow("flows, stops, flows again") << flowsStopsFlows << qint64(10000) << Spans{{4000 + n, 9000}};
        QTest::newRow("stops after its opening") << opening << qint64(8000) << Spans{{400 + n, 8001}};
        QTest::newRow("slow server in steps") << steps << qint64(35000) << Spans{{400 + n, 5400}, {20400 + 10000, 35001}};
        QTest::newRow("two stalls") << twoStalls << qint64(20000) << Spans{{4000 + n, 12000}, {14000 + n, 20001}};
        // clang-format on
    }
    void standsStillAfterAFewSeconds()
    {
        QFETCH(QList<Ack>, acks);
        QFETCH(qint64, endMs);
        QFETCH(Spans, still);
        QVERIFY(UploadTakenCount::kStillMs >= 2000 && UploadTakenCount::kStillMs <= 5000);
        UploadTakenCount taken;
        taken.setClock([this] { return _now; });
        QStringList wrong;
        int next = 0;
        for (qint64 look = 0; look <= endMs; look += 100) {
            _now = look;
            for (; next < acks.size() && acks.at(next).ms <= look; ++next)
                taken.acknowledged(acks.at(next).bytes, 0);
            bool expected = false;
            for (const auto& span : still)
                expected = expected || (look >= span.first && look < span.second);
            if (taken.standsStill() != expected)
                wrong << QStringLiteral("%1 ms: %2").arg(look).arg(taken.standsStill() ? "still" : "flows");
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 8).join(QStringLiteral(", "))));
    }

    // The speed shown once it has settled, asked every tenth of a second,
    // stays within -3 % .. +5 % of the server's pace: also across the files
    // of a pass, where the buffer on the way empties at the end of one post
    // and fills at the start of the next.
    void followsTheServerAcrossAPass_data()
    {
        QTest::addColumn<QList<Post>>("pass");
        QTest::addColumn<qint64>("pace");
        // A loopback server's buffer of about 115 kB that takes more in steps
        // of 111,616 bytes, looked at as the client does (every 100 ms).
        const qint64 buffer = 115000, quantum = 111616;
        QTest::newRow("100 kB/s, one file")
            << modelPass(1, 1200000, 100000, buffer, quantum, 100) << qint64(100000);
        QTest::newRow("100 kB/s, three files of a pass")
            << modelPass(3, 400000, 100000, buffer, quantum, 100) << qint64(100000);
        QTest::newRow("1 MB/s, three files of a pass")
            << modelPass(3, 4000000, 1000000, buffer, quantum, 100) << qint64(1000000);
        // Three files of 400,000 bytes (with the head of the upload's body)
        // through the stand-in's throttle of 100 kB/s on loopback, looked at
        // every 200 ms: the server's buffer grew in three looks, then took
        // 111,616 bytes at a time, and the rest of the body 56,046 bytes
        // before the server had read the rest; 11 ms from an answer to the
        // next post.
        const Post seen{
            400466,
            {{0, 24420}, {210, 88420}, {421, 121188}, {1236, 232804}, {2437, 344420}, {3636, 400466}},
            4008};
        QTest::newRow("100 kB/s, three files as seen on loopback")
            << QList<Post>{seen, seen, seen} << qint64(100000);
    }
    void followsTheServerAcrossAPass()
    {
        QFETCH(QList<Post>, pass);
        QFETCH(qint64, pace);
        const qint64 gapMs = 11;
        SlidingRate rate(5000);
        rate.setClock([this] { return _now; });
        rate.restart();
        // The acknowledgements and answers of the whole pass in time order,
        // each post counted on its own as the client's device for it does.
        struct Event
        {
            qint64 at;
            int post;
            qint64 acknowledged; // -1: the answer
        };
        QList<Event> events;
        qint64 start = 0;
        for (int i = 0; i < pass.size(); ++i) {
            for (const Ack& ack : pass.at(i).acks)
                events.append({start + ack.ms, i, ack.bytes});
            events.append({start + pass.at(i).answerMs, i, -1});
            start += pass.at(i).answerMs + gapMs;
        }
        std::vector<UploadTakenCount> counts(size_t(pass.size()));
        for (UploadTakenCount& c : counts)
            c.setClock([this] { return _now; });
        std::vector<qint64> reported(size_t(pass.size()), 0);

        qint64 settledAt = -1;
        QStringList misses;
        int next = 0;
        for (qint64 look = 100; look <= events.last().at; look += 100) {
            for (; next < events.size() && events.at(next).at <= look; ++next) {
                const Event& e = events.at(next);
                _now = e.at;
                UploadTakenCount& c = counts[size_t(e.post)];
                if (e.acknowledged >= 0) {
                    if (!c.acknowledged(e.acknowledged, pass.at(e.post).body))
                        continue;
                } else {
                    c.answered(pass.at(e.post).body);
                }
                // As the window hears it: what the count moved, and whether
                // that marks the pace.
                rate.add(c.count() - std::exchange(reported[size_t(e.post)], c.count()), c.paced());
            }
            _now = look;
            const qint64 shown = rate.settledRate();
            if (shown >= 0 && settledAt < 0)
                settledAt = look;
            if (settledAt >= 0 && (shown < pace * 97 / 100 || shown > pace * 105 / 100))
                misses << QStringLiteral("%1 at %2 ms").arg(shown).arg(look);
        }
        QVERIFY2(settledAt >= 0 && settledAt <= 6000, qPrintable(QString::number(settledAt)));
        QVERIFY2(misses.isEmpty(), qPrintable(misses.mid(0, 8).join(QStringLiteral(", "))));
    }
};

QTEST_GUILESS_MAIN(TestUploadTakenCount)
#include "tst_uploadtakencount.moc"
