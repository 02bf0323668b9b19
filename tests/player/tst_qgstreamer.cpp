// vk-test-labels: player gstreamer
// vk-test-sources: mediafixture.cpp
#include "mediafixture.h"
#include "playertesthelpers.h"
#include "qgstreamer.h"
#include "qgstreamer_p.h"

#include <QBuffer>
#include <QSlider>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <gst/gst.h>

using namespace PlayerTest;

// Each slot drives a real GStreamer pipeline over generated tone files played to a fake sink, and
// checks the state changes, ticks, durations, slider updates and tags that the wrapper reports.
class TestQGStreamer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void stateSequences_data();
    void stateSequences();
    void stopWhenStoppedEmitsNothing();
    void playWithoutSourceDoesNothing();
    void tagMessageWithTitleAlone();

private:
    // Maps a fixture file name to its path in the tone folder that initTestCase fills.
    QString media(const QString& file) const { return _tones.path(file); }
    MediaFixture::Tones _tones;
};

void TestQGStreamer::initTestCase()
{
    QString message;
    // Every row needs the tone files, so the suite stops here if they cannot be made, and the
    // fixture's message becomes the failure text.
    QVERIFY2(_tones.make(true, &message), qPrintable(message));
}

void TestQGStreamer::init()
{
    // Runs before each row. With sync=true the fake sink follows the pipeline clock, so a
    // two-second tone takes about two seconds to play, which leaves time to pause, seek and
    // collect ticks.
    QGStreamer::setAudioSinkDescription(QStringLiteral("fakesink sync=true"));
}

void TestQGStreamer::stateSequences_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("sequence");

    // Recorder writes each transition as "new<-old", and every row starts by going Stopped to
    // Paused to Playing.
    const QStringList start = {"Paused<-Stopped", "Playing<-Paused"};
    const struct
    {
        const char* file;
        const char* title;
    } files[] = {{"tone.wav", "WavTitle"}, {"tone.ogg", "OggTitle"}, {"tone.mp3", "Mp3Title"}};
    // Each file gets four rows, twelve in all. Pause and seek add a Playing, Paused, Playing round
    // trip, stop adds Playing to Stopped, and play adds nothing because reaching the end keeps
    // PlayingState.
    for (const auto& f : files) {
        QTest::addRow("%s play", f.file) << f.file << "play" << f.title << start;
        QTest::addRow("%s pause", f.file)
            << f.file << "pause" << f.title << (start + QStringList{"Paused<-Playing", "Playing<-Paused"});
        QTest::addRow("%s stop", f.file)
            << f.file << "stop" << f.title << (start + QStringList{"Stopped<-Playing"});
        QTest::addRow("%s seek", f.file)
            << f.file << "seek" << f.title << (start + QStringList{"Paused<-Playing", "Playing<-Paused"});
    }
}

void TestQGStreamer::stateSequences()
{
    QFETCH(QString, file);
    QFETCH(QString, action);
    QFETCH(QString, title);
    QFETCH(QStringList, sequence);

    QGStreamer g;
    QVERIFY(g.start());
    QSlider slider;
    g.setSeekSlider(&slider);
    // The recorder is attached before setSource so that it sees the very first transition.
    Recorder r(g);
    QSignalSpy ticks(&g, &QGStreamer::tick);
    g.setSource(QUrl::fromLocalFile(media(file)));
    g.play();
    QTRY_COMPARE_WITH_TIMEOUT(g.state(), QGStreamer::PlayingState, kLong);
    QVERIFY(slider.isEnabled());

    if (action == "pause" || action == "seek") {
        // Some parsers know the duration only after a few frames.
        if (action == "seek")
            QTRY_VERIFY_WITH_TIMEOUT(slider.maximum() >= 1, kLong);
        g.pause();
        QTRY_COMPARE_WITH_TIMEOUT(g.state(), QGStreamer::PausedState, kLong);
        // The tick timer must stay stopped for as long as playback is paused.
        QVERIFY(!priv(g)->tickTimer->isActive());
        g.pause(); // paused already: nothing
        if (action == "seek") {
            // The seek slider counts whole seconds, so the value 1 asks for the 1000 ms position.
            // The next two checks accept a position from 1000 up to, but not including, 1500 ms.
            slider.setValue(1); // seconds
            // The tick timer is stopped while paused, so the comma operator calls handleTimeTick
            // by hand to refresh currentTime before each retry of the condition.
            QTRY_VERIFY_WITH_TIMEOUT((priv(g)->handleTimeTick(), g.currentTime() >= 1000), kLong);
            QVERIFY(g.currentTime() < 1500);
        }
        const int ticksWhilePaused = ticks.count();
        g.play();
        QTRY_COMPARE_WITH_TIMEOUT(g.state(), QGStreamer::PlayingState, kLong);
        QVERIFY(ticks.count() >= ticksWhilePaused);
    }
    if (action == "stop") {
        g.stop();
        // Stop reports StoppedState at once, without waiting for the bus.
        QCOMPARE(g.state(), QGStreamer::StoppedState);
        QCOMPARE(r.states, sequence);
        QVERIFY(!slider.isEnabled());
        QCOMPARE(slider.maximum(), 0);
        QCOMPARE(g.duration(), qint64(0));
        // Nothing of the old source comes in afterwards.
        QTest::qWait(300);
        QCOMPARE(r.states, sequence);
        QCOMPARE(r.finished, 0);
        return;
    }

    QTRY_COMPARE_WITH_TIMEOUT(r.finished, 1, kLong);
    QCOMPARE(g.state(), QGStreamer::PlayingState); // the end changes no state
    QCOMPARE(r.states, sequence);
    QCOMPARE(r.tickMismatches, 0);
    // A WAV file states its length; compressed streams may refine an
    // estimate, but a known duration is never announced twice in a row.
    if (file.endsWith(".wav"))
        QCOMPARE(r.durations.size(), 1);
    QVERIFY(!r.durations.isEmpty());
    for (int i = 1; i < r.durations.size(); ++i)
        QVERIFY(r.durations.at(i) != r.durations.at(i - 1));
    // The tone is expected to last about 2000 ms: a last duration of 1850 passes and 2350 fails.
    QVERIFY2(qAbs(r.durations.last() - 2000) < 300, qPrintable(QString::number(r.durations.last())));
    QCOMPARE(g.duration(), r.durations.last());
    QVERIFY(!ticks.isEmpty());
    // The expected title comes from the data row and differs for each format.
    QTRY_VERIFY_WITH_TIMEOUT(g.metaData().values(QGStreamer::TitleTag).contains(title), kLong);
}

void TestQGStreamer::stopWhenStoppedEmitsNothing()
{
    QGStreamer g;
    QSignalSpy states(&g, &QGStreamer::stateChanged);
    QSignalSpy video(&g, &QGStreamer::videoAvailable);
    g.stop();
    g.stop();
    QCOMPARE(states.count(), 0);
    // Stop emits videoAvailable(false) on every call, even when nothing plays, while stateChanged
    // stays silent.
    QCOMPARE(video.count(), 2);
    QCOMPARE(video.at(0).at(0).toBool(), false);
}

void TestQGStreamer::playWithoutSourceDoesNothing()
{
    QGStreamer g;
    QSignalSpy states(&g, &QGStreamer::stateChanged);
    g.play();
    g.pause();
    // A relative file path cannot become a file URI: the previous file must
    // not play instead.
    g.setSource(QUrl::fromLocalFile(media("tone.wav")));
    // This URL has no absolute path, so the source is cleared and url() becomes empty instead of
    // keeping the earlier file.
    g.setSource(QUrl(QStringLiteral("file:relative/tone.wav")));
    QVERIFY(g.url().isEmpty());
    g.play();
    QTest::qWait(300);
    QCOMPARE(states.count(), 0);
    QCOMPARE(g.state(), QGStreamer::StoppedState);
}

void TestQGStreamer::tagMessageWithTitleAlone()
{
    QGStreamer g;
    QVERIFY(g.start());
    QSignalSpy changed(&g, &QGStreamer::metaDataChanged);
    GstElement* pipeline = priv(g)->pipeline;
    // Posts a tag message on the pipeline's bus the way an element would; the message takes
    // ownership of the tag list.
    const auto post = [pipeline](GstTagList* tags) {
        gst_element_post_message(pipeline, gst_message_new_tag(GST_OBJECT(pipeline), tags));
    };
    post(gst_tag_list_new(GST_TAG_TITLE, "First", GST_TAG_ARTIST, "Someone", GST_TAG_ALBUM, "Disc", nullptr));
    QVERIFY(changed.wait(kLong));
    QCOMPARE(g.metaData().value(QGStreamer::ArtistTag), QStringLiteral("Someone"));
    QCOMPARE(g.metaData().value(QGStreamer::AlbumTag), QStringLiteral("Disc"));

    // Tags that name none of the three leave the map alone.
    post(gst_tag_list_new(GST_TAG_AUDIO_CODEC, "Tone", nullptr));
    // The codec-only message changes nothing. The title-only message emits the second
    // metaDataChanged and replaces the whole map, so the artist and album are dropped.
    post(gst_tag_list_new(GST_TAG_TITLE, "Second", nullptr));
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, kLong);
    QMultiMap<QGStreamer::TagType, QString> expected;
    expected.insert(QGStreamer::TitleTag, QStringLiteral("Second"));
    QCOMPARE(g.metaData(), expected);
}

QTEST_MAIN(TestQGStreamer)
#include "tst_qgstreamer.moc"
