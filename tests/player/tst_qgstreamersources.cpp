// vk-test-labels: player gstreamer
// vk-test-sources: mediafixture.cpp
#include "mediafixture.h"
#include "playertesthelpers.h"
#include "qgstreamer.h"
#include "qgstreamer_p.h"
#include "testfiles.h"

#include <QBuffer>
#include <QSlider>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <gst/gst.h>

using namespace PlayerTest;

// Plays sources other than plain local files: a broken file, an HTTP URL, QIODevice sources that
// grow, stall, fail or are deleted, and several wrappers created one after another.
class TestQGStreamerSources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void garbageIsAnErrorUntilStop();
    void webItem();
    void deviceSource_data();
    void deviceSource();
    void stopDuringNeedDataWait();
    void deviceDestroyedWhileWaiting();
    void wrappersInTurn();

private:
    QString media(const QString& file) const { return _tones.path(file); }
    MediaFixture::Tones _tones;
    QByteArray _wav;
};

void TestQGStreamerSources::initTestCase()
{
    QString message;
    QVERIFY2(_tones.make(false, &message), qPrintable(message));
    // The WAV bytes are kept for the HTTP server and the device sources.
    _wav = _tones.wav();
    QByteArray garbage;
    // Fills 20000 bytes from a fixed arithmetic pattern, so every run gets the same content, which
    // the test below expects the player to reject.
    for (int i = 0; i < 20000; ++i)
        garbage += char((i * 7919) % 251);
    QVERIFY(TestFiles::writeAll(media("garbage.mp3"), garbage));
}

void TestQGStreamerSources::init()
{
    // With sync=false the fake sink plays as fast as data arrives, which keeps these rows short.
    QGStreamer::setAudioSinkDescription(QStringLiteral("fakesink sync=false"));
}

void TestQGStreamerSources::garbageIsAnErrorUntilStop()
{
    QGStreamer g;
    Recorder r(g);
    QSignalSpy finished(&g, &QGStreamer::finished);
    g.setSource(QUrl::fromLocalFile(media("garbage.mp3")));
    g.play();
    QTRY_COMPARE_WITH_TIMEOUT(g.state(), QGStreamer::ErrorState, kLong);
    // Later reports of the pipeline do not leave the error.
    priv(g)->changeState(QGStreamer::PlayingState, GST_STATE_PLAYING);
    QCOMPARE(g.state(), QGStreamer::ErrorState);
    const QStringList before = r.states;
    g.stop();
    QCOMPARE(g.state(), QGStreamer::StoppedState);
    // Only stop leaves the error, with exactly one recorded transition and no finished signal.
    QCOMPARE(r.states, before + QStringList{"Stopped<-Error"});
    QCOMPARE(finished.count(), 0);
}

void TestQGStreamerSources::webItem()
{
    QGStreamer::setAudioSinkDescription(QStringLiteral("fakesink sync=false"));
    OneFileServer server(_wav);
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QGStreamer g;
    QSignalSpy finished(&g, &QGStreamer::finished);
    QSignalSpy states(&g, &QGStreamer::stateChanged);
    g.setSource(QUrl(QStringLiteral("http://127.0.0.1:%1/tone.wav").arg(server.serverPort())));
    g.play();
    QVERIFY(finished.wait(kLong));
    QVERIFY(server.requests >= 1);
    QVERIFY(g.state() != QGStreamer::ErrorState);
    bool played = false;
    // The HTTP source counts as played if any recorded state change reached PlayingState.
    for (const auto& s : states)
        played |= s.at(0).value<QGStreamer::State>() == QGStreamer::PlayingState;
    QVERIFY(played);
}

void TestQGStreamerSources::deviceSource_data()
{
    QTest::addColumn<bool>("sequential");
    QTest::addColumn<int>("firstPart");
    QTest::addColumn<int>("failFrom");
    QTest::newRow("seekable, whole") << false << -1 << -1;
    QTest::newRow("sequential, whole") << true << -1 << -1;
    QTest::newRow("seekable, growing in steps") << false << 4096 << -1;
    QTest::newRow("read error half way") << false << -1 << 16000;
}

void TestQGStreamerSources::deviceSource()
{
    QFETCH(bool, sequential);
    QFETCH(int, firstPart);
    QFETCH(int, failFrom);
    QGStreamer::setAudioSinkDescription(QStringLiteral("fakesink sync=false"));

    // A firstPart of -1 makes the whole file readable at once; 4096 starts with only that many
    // bytes readable.
    SteppedDevice device(_wav, firstPart < 0 ? _wav.size() : firstPart, sequential);
    // The read-error row makes reads fail from byte 16000 on; the other rows pass -1.
    device.failFrom(failFrom);
    // The download goes on whenever the player has read all there is.
    connect(&device, &SteppedDevice::starved, &device, [&device] { device.grow(3000); });
    QGStreamer g;
    QSignalSpy finished(&g, &QGStreamer::finished);
    g.setSource(&device);
    QCOMPARE(g.device(), &device);
    QVERIFY(g.url().isEmpty());
    g.play();
    QVERIFY(finished.wait(kLong));
    QVERIFY(g.state() != QGStreamer::ErrorState);
    if (failFrom >= 0) {
        // The stream ends where the device failed; nothing past it is read.
        QCOMPARE(device.highest(), qint64(failFrom));
        return;
    }
    QCOMPARE(device.highest(), qint64(_wav.size()));
    QVERIFY(device.delivered() >= _wav.size());
    QTRY_VERIFY_WITH_TIMEOUT(g.metaData().values(QGStreamer::TitleTag).contains("WavTitle"), kLong);
}

void TestQGStreamerSources::stopDuringNeedDataWait()
{
    // The download stalls: the source waits for data that never comes.
    const int slice = AppSrcContext::waitSliceMs;
    // With a one-hour wait slice, stop can only return quickly if it breaks into the source's wait
    // instead of waiting the slice out.
    AppSrcContext::waitSliceMs = 3600 * 1000;
    SteppedDevice device(_wav, 2048);
    QSignalSpy starved(&device, &SteppedDevice::starved);
    QGStreamer g;
    g.setSource(&device);
    g.play();
    QVERIFY(starved.wait(kLong));
    g.stop(); // returns although the wait would last an hour
    QCOMPARE(g.state(), QGStreamer::StoppedState);
    // Stop also lets go of the device.
    QVERIFY(g.device() == nullptr);
    // The slice is static, so it is put back for the slots that follow.
    AppSrcContext::waitSliceMs = slice;
}

void TestQGStreamerSources::deviceDestroyedWhileWaiting()
{
    auto* device = new SteppedDevice(_wav, 2048);
    QSignalSpy starved(device, &SteppedDevice::starved);
    QGStreamer g;
    g.setSource(device);
    g.play();
    QVERIFY(starved.wait(kLong));
    delete device; // the source ends instead of reading a device that is gone
    // Deleting the device clears the wrapper's pointer to it.
    QVERIFY(g.device() == nullptr);
    g.stop();
    QCOMPARE(g.state(), QGStreamer::StoppedState);
}

void TestQGStreamerSources::wrappersInTurn()
{
    QGStreamer::setAudioSinkDescription(QStringLiteral("fakesink sync=false"));
    // Three wrappers are created and deleted in turn, the middle one playing Ogg, and each must
    // reach finished after the previous one is gone.
    for (int i = 0; i < 3; ++i) {
        auto* g = new QGStreamer;
        QVERIFY(g->start());
        QSignalSpy finished(g, &QGStreamer::finished);
        g->setSource(QUrl::fromLocalFile(media(i == 1 ? "tone.ogg" : "tone.wav")));
        g->play();
        QVERIFY2(finished.wait(kLong), qPrintable(QStringLiteral("wrapper %1").arg(i)));
        delete g;
    }
}

QTEST_MAIN(TestQGStreamerSources)
#include "tst_qgstreamersources.moc"
