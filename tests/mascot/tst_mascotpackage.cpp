// Mascot packages and their items: reading descriptions, weighing and
// choosing with a seeded random source and a set clock, item timing and the
// evenness of the frames on a stepped clock, the package state machine and
// the merge of frame pictures.
#include "animationitem.h"
#include "animationpackage.h"
#include "animationweight.h"
#include "bdebug.h"
#include "frametimeline.h"
#include "mascotcontext.h"
#include "mascottestpackages.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

class FakeMascot : public MascotContext
{
public:
    FakeMascot()
    {
        // The weights per event name that AnimationWeight::weigh multiplies or adds; in the
        // "several events" row mousePress (200) and file-drop (110) are active and give 310, while
        // screenshot is asked for but not active and adds nothing.
        _eventWeights = {{"mousePress", 200}, {"typing", 100},    {"idle", 50},       {"priority", 10},
                         {"probability", 5},  {"file-over", 100}, {"file-drop", 110}, {"screenshot", 70}};
        // Both lambdas read the fields at each call, so a test may change nextRandom or day after
        // construction, as dates does when it moves to the next day.
        setRandomSource([this] { return nextRandom; });
        setClock([this] { return day; });
    }
    // Records each frame's size and the package that showed it instead of drawing; tests count
    // these entries to see when and how often a frame reached the screen.
    void showAnim(const QPixmap& frame, AnimationPackage* package) override
    {
        shown << frame.size();
        shownBy << package;
    }
    // playWaitsWhileUnseen clears this to make items wait without showing or timing frames.
    bool isAnimating() const override { return animating; }
    bool animating = true;
    int nextRandom = 0;
    // The dates rows are written relative to this day: a bound one day later excludes today, and a
    // bound on this day keeps it.
    QDate day = QDate(2026, 3, 5);
    QList<QSize> shown;
    QList<AnimationPackage*> shownBy;
};

// Carries the members the tests drive objectMostWeight through: _params for the date bounds,
// _weight for the ranking and probability() for the draw among equal weights.
struct Candidate
{
    QHash<QString, QString> _params;
    int _weight = 0;
    // The default share in the tie-break draw; tieBreak raises one candidate's share to 300 to
    // make the split uneven.
    int prob = 100;
    int probability() const { return prob; }
};

using Params = QHash<QString, QString>;

// Counts the messages whose text holds a word, instead of showing them.
QString g_counted;
int g_count = 0;
// Takes every message while installed and forwards none; it only counts those whose text holds
// g_counted.
void countingHandler(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (text.contains(g_counted))
        ++g_count;
}

} // namespace

// Lets QTest::addColumn and QFETCH carry the parameter hash as a data column.
Q_DECLARE_METATYPE(Params)

class TestMascotPackage : public QObject
{
    Q_OBJECT

private:
    // One folder for the whole test object; each slot writes under names of its own, so their
    // files never meet.
    QTemporaryDir _dir;

    // A description in a folder of its own, with frame pairs for every
    // "file" text it names.
    QString writePackage(const QString& name, const QByteArray& xml, const QStringList& frames = {},
                         const QSize& size = QSize(8, 8))
    {
        // The folder is named after the package, and the description is written as pac<name>.xml
        // inside it, with each frame under jpeg/.
        const QString folder = _dir.filePath(name);
        for (const QString& f : frames)
            MascotTestPackages::writeFrame(folder + QStringLiteral("/jpeg/") + f, size);
        const QString path = folder + QStringLiteral("/pac") + name + QStringLiteral(".xml");
        MascotTestPackages::writeText(path, xml);
        return path;
    }

private slots:
    // Worked rows: priority 3 × 10 plus probability 2 × 5 gives 40; idle "2" counts 2 × 50 = 100
    // whether idle is active or not; priority -1 gives -10, plus the active idle's 50, for 40; an
    // unknown name, the text "abc" and "True" with a capital all add nothing.
    void weighing_data()
    {
        QTest::addColumn<Params>("params");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("weight");
        // clang-format off
        QTest::newRow("active event") << Params{{"idle", "true"}} << QStringList{"idle"} << 50;
        QTest::newRow("inactive event") << Params{{"idle", "true"}} << QStringList{} << 0;
        QTest::newRow("number counts always") << Params{{"idle", "2"}} << QStringList{} << 100;
        QTest::newRow("priority and probability") << Params{{"priority", "3"}, {"probability", "2"}} << QStringList{} << 40;
        QTest::newRow("negative") << Params{{"priority", "-1"}, {"idle", "true"}} << QStringList{"idle"} << 40;
        QTest::newRow("unknown name and text") << Params{{"other", "5"}, {"idle", "abc"}, {"mousePress", "True"}} << QStringList{"mousePress"} << 0;
        QTest::newRow("several events") << Params{{"mousePress", "true"}, {"file-drop", "true"}, {"screenshot", "true"}} << QStringList{"mousePress", "file-drop", "idle"} << 310;
        // clang-format on
    }
    void weighing()
    {
        QFETCH(Params, params);
        QFETCH(QStringList, events);
        QFETCH(int, weight);
        FakeMascot m;
        // The active events are set straight on the context, so no event has to happen.
        m._events = events;
        QCOMPARE(AnimationWeight::weigh(params, m), weight);
    }

    // a and b share the top weight 300 and c drops out; their shares 100 and 300 sum to 400, so
    // the random value taken modulo 400 picks a for 0 to 99 and b for 100 to 399, which is why 400
    // and 499 land on a again.
    void tieBreak_data()
    {
        QTest::addColumn<int>("random");
        QTest::addColumn<int>("chosen");
        QTest::newRow("r 0") << 0 << 0;
        QTest::newRow("r 99") << 99 << 0;
        QTest::newRow("r 100") << 100 << 1;
        QTest::newRow("r 399") << 399 << 1;
        QTest::newRow("r 400 wraps to 0") << 400 << 0;
        QTest::newRow("r 499 wraps to 99") << 499 << 0;
    }
    void tieBreak()
    {
        QFETCH(int, random);
        QFETCH(int, chosen);
        FakeMascot m;
        m.nextRandom = random;
        Candidate a, b, c;
        a._weight = 300;
        b._weight = 300;
        b.prob = 300;
        c._weight = 100;
        QList<Candidate*> list{&a, &b, &c};
        QCOMPARE(objectMostWeight(list, m), list.at(chosen));
    }

    // Rows where nothing can be chosen: every weight below -1, or shares that sum to zero or less.
    void noChoice_data()
    {
        QTest::addColumn<int>("weight");
        QTest::addColumn<int>("prob1");
        QTest::addColumn<int>("prob2");
        QTest::newRow("all below -1") << -5 << 100 << 100;
        QTest::newRow("probabilities add up to 0") << 10 << 0 << 0;
        QTest::newRow("negative probabilities") << 10 << -50 << -10;
    }
    void noChoice()
    {
        QFETCH(int, weight);
        QFETCH(int, prob1);
        QFETCH(int, prob2);
        FakeMascot m;
        m.nextRandom = 7;
        Candidate a, b;
        a._weight = b._weight = weight;
        a.prob = prob1;
        b.prob = prob2;
        // QTest fails the test if this warning is not given, so the row also checks that the empty
        // choice is reported.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("objectMostWeight.*count == 0"));
        // No candidate qualifies, so the call yields a null pointer rather than any member of the
        // list.
        QCOMPARE(objectMostWeight(QList<Candidate*>{&a, &b}, m), static_cast<Candidate*>(nullptr));
    }

    // Against the "all below -1" row: a weight of exactly -1 still makes a candidate eligible.
    void weightMinusOneStillCounts()
    {
        FakeMascot m;
        Candidate a;
        a._weight = -1;
        QCOMPARE(objectMostWeight(QList<Candidate*>{&a}, m), &a);
    }

    // A start one day past today holds the candidate back until tomorrow; a stop on today keeps it
    // today only, so the stop day counts; the eight-digit form names today; unreadable or empty
    // bounds are ignored.
    void dates_data()
    {
        QTest::addColumn<Params>("params");
        QTest::addColumn<bool>("today");
        QTest::addColumn<bool>("tomorrow");
        QTest::newRow("no bounds") << Params{} << true << true;
        QTest::newRow("starts tomorrow") << Params{{"dateStart", "202636"}} << false << true;
        QTest::newRow("stops today") << Params{{"dateStop", "202635"}} << true << false;
        QTest::newRow("two-digit month and day") << Params{{"dateStart", "20260305"}} << true << true;
        QTest::newRow("unreadable start") << Params{{"dateStart", "soon"}} << true << true;
        QTest::newRow("empty stop") << Params{{"dateStop", ""}} << true << true;
        QTest::newRow("ended yesterday") << Params{{"dateStop", "202634"}} << false << false;
    }
    void dates()
    {
        QFETCH(Params, params);
        QFETCH(bool, today);
        QFETCH(bool, tomorrow);
        FakeMascot m;
        Candidate a;
        a._params = params;
        const QList<Candidate*> list{&a};
        // When nothing is chosen, objectMostWeight warns, and the warning is expected here.
        if (!today)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("count == 0"));
        QCOMPARE(objectMostWeight(list, m) != nullptr, today);
        // The same list is asked again after the clock moves, so the bounds are checked at each
        // call and not kept from the first.
        m.day = m.day.addDays(1);
        if (!tomorrow)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("count == 0"));
        QCOMPARE(objectMostWeight(list, m) != nullptr, tomorrow);
    }

    // A single frame gets no time line and plays for its duration, 1000 ms when unset or "0"; with
    // more frames the duration is per frame, 50 ms by default or when unreadable, so ten frames
    // play 500 ms and three frames of 120 play 360 ms.
    void itemTiming_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<QString>("duration");
        QTest::addColumn<bool>("timeLine");
        QTest::addColumn<int>("ms");
        QTest::newRow("one frame") << 1 << QString() << false << 1000;
        QTest::newRow("one frame 200") << 1 << "200" << false << 200;
        QTest::newRow("one frame 0") << 1 << "0" << false << 1000;
        QTest::newRow("two frames") << 2 << QString() << true << 100;
        QTest::newRow("ten frames 0") << 10 << "0" << true << 500;
        QTest::newRow("ten frames abc") << 10 << "abc" << true << 500;
        QTest::newRow("three frames 120") << 3 << "120" << true << 360;
    }
    void itemTiming()
    {
        QFETCH(int, frames);
        QFETCH(QString, duration);
        QFETCH(bool, timeLine);
        QFETCH(int, ms);
        FakeMascot m;
        // The description path does not exist; the package serves only as an owner for the item
        // built by hand below.
        AnimationPackage package(&m, _dir.filePath("none.xml"));
        Params params{{"name", "a"}};
        if (!duration.isNull())
            params.insert("duration", duration);
        QStringList files;
        for (int i = 0; i < frames; ++i)
            files << QString::number(i);
        AnimationItem item(&m, &package, files, params);
        // Only items with more than one frame run on a time line.
        QCOMPARE(item.timeLine() != nullptr, timeLine);
        QCOMPARE(item.playTime(), ms);
        if (timeLine) {
            QCOMPARE(item.timeLine()->startFrame(), 0);
            QCOMPARE(item.timeLine()->endFrame(), frames - 1);
            // The line spreads the play time evenly: 360 ms over three frames gives 120 ms each.
            QCOMPARE(item.timeLine()->frameTime(), ms / frames);
        }
    }

    // Each wake is moved off its time by the next jitter (ms, negative =
    // early, cycling; late by less than a frame). Whatever the timer does
    // within that, every frame is handed out once, in order, at its own
    // time, and the line wakes only when a frame changes (and once more to
    // end).
    void framesAreEven_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("frameTime");
        QTest::addColumn<QList<int>>("jitter");
        QTest::newRow("on time") << 12 << 140 << QList<int>{0};
        QTest::newRow("timer a ms early") << 12 << 140 << QList<int>{-1, -2, 0};
        QTest::newRow("late") << 12 << 140 << QList<int>{5, 30, 69, 137};
        QTest::newRow("coarse timer, 5 % either way") << 7 << 143 << QList<int>{7, -7, 3, -7};
        QTest::newRow("mixed") << 7 << 143 << QList<int>{-2, 40, 0, -1, 69};
        QTest::newRow("the default frame time") << 4 << 50 << QList<int>{-2, 24, 47};
        QTest::newRow("1 ms frames") << 3 << 1 << QList<int>{0};
    }
    void framesAreEven()
    {
        QFETCH(int, frames);
        QFETCH(int, frameTime);
        QFETCH(QList<int>, jitter);
        // How early a wake may come and still count as at its time.
        const int slack = qMin(2, frameTime / 4);
        // A clock that does not start at zero, so times are checked relative to each play's start.
        qint64 now = 5000;
        FrameTimeLine line(frames, frameTime);
        line.setClock([&now] { return now; });
        QCOMPARE(line.duration(), frames * frameTime);
        QList<int> shown;
        QList<qint64> shownAt;
        connect(&line, &FrameTimeLine::frameChanged, this, [&](int frame) {
            shown << frame;
            shownAt << now;
        });
        QSignalSpy finished(&line, &FrameTimeLine::finished);
        int next = 0;
        // Two plays in a row: a start after a finished play plays from frame 0 again, while the
        // jitter sequence carries on where it stopped.
        for (int play = 0; play < 2; ++play) {
            shown.clear();
            shownAt.clear();
            const qint64 playStart = now;
            line.start();
            int wakes = 0;
            int tooEarly = 0;
            // The wake limit ends the loop should the line never stop running.
            while (line.state() == FrameTimeLine::Running && wakes < 10 * frames) {
                const int off = jitter.at(next++ % jitter.size());
                tooEarly += off < -slack;
                // The clock moves on by the wait the line asks for, shifted by this wake's jitter.
                now += line.msToNextWake() + off;
                line.update();
                ++wakes;
            }
            QCOMPARE(finished.count(), play + 1);
            QList<int> expected;
            for (int i = 0; i < frames; ++i)
                expected << i;
            QCOMPARE(shown, expected);
            const int latest = *std::max_element(jitter.begin(), jitter.end());
            for (int i = 0; i < frames; ++i) {
                const qint64 at = shownAt.at(i) - playStart;
                // Frame i may come up to 2 ms early and no later than the worst jitter; for the
                // "late" row, frame 3 of 140 ms must show between 418 and 557 ms.
                QVERIFY2(at >= qint64(i) * frameTime - 2 && at <= qint64(i) * frameTime + qMax(0, latest),
                         qPrintable(QStringLiteral("frame %1 at %2 ms").arg(i).arg(at)));
            }
            // No tick between frames; an early wake beyond the slack sleeps
            // once more and changes nothing.
            QCOMPARE(wakes - tooEarly, frames);
            QCOMPARE(line.currentTime(), line.duration());
        }
    }

    // Five frames of 100 ms. At 230 ms frame 2 is due and frame 1 is skipped, and the next wake is
    // 300 - 230 = 70 ms away.
    void playResumesWhereItStopped()
    {
        qint64 now = 0;
        FrameTimeLine line(5, 100);
        line.setClock([&now] { return now; });
        QList<int> shown;
        connect(&line, &FrameTimeLine::frameChanged, this, [&](int frame) { shown << frame; });
        QSignalSpy finished(&line, &FrameTimeLine::finished);
        line.start();
        now = 230;
        line.update();
        QCOMPARE(shown, QList<int>({0, 2}));
        QCOMPARE(line.msToNextWake(), 70);
        now = 260;
        // Stopped 60 ms into frame 2, which leaves 40 ms of that frame to resume with.
        line.stop();
        QCOMPARE(line.state(), FrameTimeLine::NotRunning);
        QCOMPARE(line.msToNextWake(), -1);
        // Later, the frame on show comes back at once for the rest of its time.
        now = 10000;
        line.start();
        QCOMPARE(shown, QList<int>({0, 2, 2}));
        // The stopped time, not the wall clock, decides: frame 2 is shown again with its 40 ms
        // left, although the clock has moved far on.
        QCOMPARE(line.msToNextWake(), 40);
        // A wake long overdue shows the frame due then, not every frame missed.
        now += 200;
        // 200 ms later the play stands at 460 ms, so frame 4 is due and frame 3 is never shown.
        line.update();
        QCOMPARE(shown.last(), 4);
        // The remaining 40 ms run out and the play ends, giving one finished signal.
        now += line.msToNextWake();
        line.update();
        QCOMPARE(finished.count(), 1);
        // After a play to its end, a start plays from frame 0.
        line.start();
        QCOMPARE(shown.last(), 0);
        QCOMPARE(line.msToNextWake(), 100);
    }

    // Three frames of 10 ms, where the receiver stops and restarts the line from within the first
    // frameChanged for frame 2.
    void receiverMayStopAndRestart()
    {
        qint64 now = 0;
        FrameTimeLine line(3, 10);
        line.setClock([&now] { return now; });
        QSignalSpy finished(&line, &FrameTimeLine::finished);
        QList<int> shown;
        connect(&line, &FrameTimeLine::frameChanged, this, [&](int frame) {
            shown << frame;
            if (frame == 2 && shown.count(2) == 1) {
                line.stop();
                line.start();
            }
        });
        // The first wake at 20 ms shows frame 2; the restart from inside that signal must not be
        // run over by the update still unwinding.
        line.start();
        now = 20;
        line.update();
        // The restart's frame comes from the event loop (wake at once), and
        // the interrupted wake neither ended the play nor set its own wake.
        QCOMPARE(shown, QList<int>({0, 2}));
        QCOMPARE(finished.count(), 0);
        QCOMPARE(line.state(), FrameTimeLine::Running);
        QCOMPARE(line.msToNextWake(), 0);
        // The wake the restart asked for shows frame 2 again, with its full 10 ms ahead, so the
        // end falls at 30 ms.
        line.update();
        QCOMPARE(shown, QList<int>({0, 2, 2}));
        QCOMPARE(line.msToNextWake(), 10);
        now = 30;
        line.update();
        QCOMPARE(finished.count(), 1);
    }

    // An item that ends at its first frame and is chosen again at once: each
    // new play comes from the event loop, never from inside the last one.
    void itemEndingAtOnceLoopsThroughTheEventLoop()
    {
        // exitImmediately lets the item end at its first frame, and the package picks it again;
        // the loop below would recurse inside startAnimation if replays were not queued.
        FakeMascot m;
        const QString path = writePackage("Spin", R"(<opml version="1.0"><package name="s">
  <animation name="in"><conditions enter="true" exitImmediately="true" mousePress="true" duration="20"/>
   <file>a</file><file>a</file></animation>
</package></opml>)",
                                          {"a"});
        AnimationPackage p(&m, path);
        p.startAnimation();
        const int shownAtStart = m.shown.size();
        // Exactly one frame is shown during startAnimation itself; later ones only come once
        // events are processed.
        QCOMPARE(shownAtStart, 1);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QVERIFY(m.shown.size() > shownAtStart);
        // The replays pick the same item, named "in", each time.
        QCOMPARE(p.currentItem()->getParam("name"), QStringLiteral("in"));
    }

    // While the frames cannot be seen an item's play waits: no frame, no
    // timer; resumed, it plays on from where it stopped.
    void playWaitsWhileUnseen_data()
    {
        QTest::addColumn<int>("frames");
        QTest::newRow("frames on a time line") << 2;
        QTest::newRow("one frame for a while") << 1;
    }
    // Runs both with a time line and with a single frame timed on its own; each row uses its own
    // package name so the files differ.
    void playWaitsWhileUnseen()
    {
        QFETCH(int, frames);
        FakeMascot m;
        m.animating = false;
        QByteArray files;
        for (int i = 0; i < frames; ++i)
            files += "<file>a</file>";
        // The 60000 ms duration keeps the play from ending by itself while the test runs.
        const QString path = writePackage(QStringLiteral("Wait%1").arg(frames),
                                          R"(<opml version="1.0"><package name="w">
  <animation name="in"><conditions enter="true" duration="60000"/>)" +
                                              files + "</animation></package></opml>",
                                          {"a"});
        AnimationPackage p(&m, path);
        QSignalSpy finished(&p, &AnimationPackage::packageFinished);
        p.startAnimation();
        AnimationItem* in = p.currentItem();
        QVERIFY(in);
        QVERIFY(in->isWaiting());
        QVERIFY(m.shown.isEmpty());
        if (in->timeLine())
            QCOMPARE(in->timeLine()->state(), FrameTimeLine::NotRunning);

        m.animating = true;
        // Once frames can be seen, resume shows one frame at once and the item stops waiting.
        p.resume();
        QCOMPARE(m.shown.size(), 1);
        QVERIFY(!in->isWaiting());
        if (in->timeLine()) {
            QCOMPARE(in->timeLine()->state(), FrameTimeLine::Running);
            // Unseen again: the play stops where it is and waits.
            m.animating = false;
            p.pause();
            QVERIFY(in->isWaiting());
            QCOMPARE(in->timeLine()->state(), FrameTimeLine::NotRunning);
            // Asked to finish while it waits, it ends at once.
            p.forceFinish();
            QCOMPARE(finished.count(), 1);
            // A broken-off play does not come back.
            p.startAnimation();
            QVERIFY(in->isWaiting());
            // breakAnimation clears the waiting state, so the resume below shows nothing new and
            // the line stays stopped.
            p.breakAnimation();
            QVERIFY(!in->isWaiting());
            m.animating = true;
            p.resume();
            QCOMPARE(m.shown.size(), 1);
            QCOMPARE(in->timeLine()->state(), FrameTimeLine::NotRunning);
        }
    }

    // One frame more than maxFramesPerItem is asked for; the package keeps the first ones, warns,
    // and stays valid even though no frame files exist.
    void longAnimationPlaysItsFirstFrames()
    {
        FakeMascot m;
        QByteArray xml = R"(<opml version="1.0"><package name="long" idle="true">
  <animation name="in"><conditions enter="true"/>)";
        for (int i = 0; i <= AnimationPackage::maxFramesPerItem; ++i)
            xml += "<file>f" + QByteArray::number(i) + "</file>";
        xml += "</animation></package></opml>";
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("parse.*asks for 1001 frames, the first 1000 are played"));
        AnimationPackage p(&m, writePackage(QStringLiteral("Long"), xml));
        QVERIFY(p.isValid());
        QCOMPARE(p.getParam("name"), QStringLiteral("long"));
        QCOMPARE(p.items().size(), 1);
        const QStringList played = p.items().first()->files();
        QCOMPARE(played.size(), AnimationPackage::maxFramesPerItem);
        // File names in the description are resolved to paths under the package's jpeg folder, in
        // order.
        QVERIFY(played.first().endsWith(QStringLiteral("/jpeg/f0")));
        QVERIFY(played.last().endsWith(QStringLiteral("/jpeg/f999")));
    }

    // A 256 square pair merges without a word; the other sizes warn, yet still give a picture of
    // the colour frame's size.
    void mergeSizes_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("alphaSize");
        QTest::addColumn<bool>("warns");
        QTest::newRow("256 square") << QSize(256, 256) << QSize(256, 256) << false;
        QTest::newRow("250 square") << QSize(250, 250) << QSize(250, 250) << true;
        QTest::newRow("alpha smaller") << QSize(64, 64) << QSize(30, 20) << true;
    }
    void mergeSizes()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, alphaSize);
        QFETCH(bool, warns);
        // Each row writes under its data tag with the spaces taken out, so rows do not share
        // files.
        const QString path = _dir.filePath(QStringLiteral("merge/") +
                                           QString::fromLatin1(QTest::currentDataTag()).remove(' '));
        QVERIFY(MascotTestPackages::writeFrame(path, size, Qt::blue, alphaSize));
        if (warns) {
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("conversion2image.*Failed to create animation frame"));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("conversion2image.*image a: format:"));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("conversion2image.*image b: format:"));
        }
        // Merges the colour picture and its alpha picture into one ARGB32 image the size of the
        // colour picture.
        const QImage frame = AnimationItem::conversion2image(path);
        QCOMPARE(frame.size(), size);
        QCOMPARE(frame.format(), QImage::Format_ARGB32);
        // The alpha lines up on every row: left half clear, right half opaque.
        const int w = qMin(size.width(), alphaSize.width());
        const int h = qMin(size.height(), alphaSize.height());
        for (int y : {0, h / 2, h - 1}) {
            QVERIFY2(qAlpha(frame.pixel(2, y)) < 16, qPrintable(QString::number(y)));
            QVERIFY2(qAlpha(frame.pixel(w - 3, y)) > 240, qPrintable(QString::number(y)));
            QVERIFY(qBlue(frame.pixel(w - 3, y)) > 200);
        }
        // Outside the alpha picture nothing is read: clear.
        if (size.height() > alphaSize.height())
            QCOMPARE(qAlpha(frame.pixel(size.width() - 1, size.height() - 1)), 0);
    }

    // An 8-bit alpha picture whose colour table is shorter than its pixel
    // values reach: those values are clear, and nothing past the table is read.
    void alphaPastItsColourTable()
    {
        // A 16 × 16 alpha picture holds each index from 0 to 255 once, index i at (i % 16, i /
        // 16), while its table has two colours: white gives alpha 255 and mid grey gives 128.
        const QString path = _dir.filePath(QStringLiteral("palette/frame"));
        QVERIFY(MascotTestPackages::writeFrame(path, QSize(16, 16), Qt::blue));
        QByteArray pixels;
        for (int i = 0; i < 256; ++i)
            pixels += char(i);
        QVERIFY(MascotTestPackages::writeText(
            path + QStringLiteral(".a.jpg"),
            MascotTestPackages::indexedBmp(16, 16, {qRgb(255, 255, 255), qRgb(128, 128, 128)}, pixels)));
        const QImage frame = AnimationItem::conversion2image(path);
        QCOMPARE(frame.size(), QSize(16, 16));
        QCOMPARE(qAlpha(frame.pixel(0, 0)), 255);
        QCOMPARE(qAlpha(frame.pixel(1, 0)), 128);
        for (int i = 2; i < 256; ++i)
            QCOMPARE(qAlpha(frame.pixel(i % 16, i / 16)), 0);
    }

    void missingFrameIsSkipped()
    {
        FakeMascot m;
        // A missing frame gives a null image, as does one wider than maxFrameSide.
        QVERIFY(AnimationItem::conversion2image(_dir.filePath("nothing/here")).isNull());
        const QString path = _dir.filePath("huge/frame");
        QVERIFY(MascotTestPackages::writeFrame(path, QSize(AnimationItem::maxFrameSide + 1, 4)));
        QVERIFY(AnimationItem::conversion2image(path).isNull());
    }

    // Sixty frames go through one item; the cache sits on the mascot context, holds at most fifty,
    // and lets the oldest go first, so the first file is gone and the last one stays.
    void frameCacheKeepsFifty()
    {
        FakeMascot m;
        const QString folder = _dir.filePath("cache");
        QStringList files;
        for (int i = 0; i < 60; ++i) {
            files << folder + "/f" + QString::number(i);
            QVERIFY(MascotTestPackages::writeFrame(files.last(), QSize(4, 4)));
        }
        AnimationPackage package(&m, _dir.filePath("none.xml"));
        AnimationItem item(&m, &package, files, {{"name", "a"}});
        for (const QString& f : qAsConst(files))
            QVERIFY(!item.pixmapFromCache(f).isNull());
        QCOMPARE(m._frameCache.size(), 50);
        QVERIFY(!m._frameCache.contains(files.first()));
        QVERIFY(m._frameCache.contains(files.last()));
    }

    // A package whose frames cannot be made says so once, not at each frame
    // it plays: the mascot plays all day, and the log would grow with it.
    // Another package says it once of its own.
    void brokenFramesAreSaidOncePerPackage_data()
    {
        QTest::addColumn<bool>("decodable");
        QTest::addColumn<QString>("said");
        QTest::newRow("pictures that do not decode") << false << "Couldn't create image";
        QTest::newRow("pictures of different sizes") << true << "Failed to create animation frame";
    }
    // Two packages of three broken frames each, read over four rounds: 24 failed frames, yet the
    // count must be 2, one message per package.
    void brokenFramesAreSaidOncePerPackage()
    {
        QFETCH(bool, decodable);
        QFETCH(QString, said);
        FakeMascot m;
        QList<AnimationPackage*> packages;
        QList<AnimationItem*> items;
        for (const QString& name : {QStringLiteral("one"), QStringLiteral("two")}) {
            const QString folder = _dir.filePath(QStringLiteral("broken-%1-%2").arg(decodable).arg(name));
            QStringList files;
            for (int i = 0; i < 3; ++i) {
                files << folder + "/f" + QString::number(i);
                if (decodable) {
                    QVERIFY(
                        MascotTestPackages::writeFrame(files.last(), QSize(64, 64), Qt::blue, QSize(30, 20)));
                } else {
                    QVERIFY(MascotTestPackages::writeText(files.last() + ".a.jpg", "not a picture"));
                    QVERIFY(MascotTestPackages::writeText(files.last() + ".p.jpg", "not a picture"));
                }
            }
            // Each package names a description that does not exist; it serves only as the owner
            // that the once-only message is tied to.
            packages << new AnimationPackage(&m, folder + "/none.xml");
            items << new AnimationItem(&m, packages.last(), files, {{"name", "a"}});
        }
        const int level = BDebug::_bDebugLevel;
        // The debug level is set for the rounds and put back afterwards, together with the message
        // handler, so later tests see the old settings.
        BDebug::_bDebugLevel = 6;
        g_counted = said;
        g_count = 0;
        const QtMessageHandler previous = qInstallMessageHandler(countingHandler);
        // Round after round, as the frames come up again once the frame
        // cache let them go.
        for (int round = 0; round < 4; ++round) {
            // Emptying the cache makes each frame be made again, so every round runs the failing
            // path anew.
            m._frameCache.clear();
            for (AnimationItem* item : qAsConst(items)) {
                for (const QString& f : item->files())
                    QCOMPARE(item->pixmapFromCache(f).isNull(), !decodable);
            }
        }
        qInstallMessageHandler(previous);
        BDebug::_bDebugLevel = level;
        qDeleteAll(packages);
        QCOMPARE(g_count, 2);
    }
};

// Pixmaps and the event loop used above need a GUI application object, which this macro creates.
QTEST_MAIN(TestMascotPackage)
#include "tst_mascotpackage.moc"
