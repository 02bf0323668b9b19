// vk-test-labels: player gstreamer
// vk-test-sources: mediafixture.cpp
// The sound system started on a thread of its own while the program builds
// its windows: the wrappers made afterwards wait for it and play as usual.
// GStreamer starts once per process, so this is a suite of its own.
#include "mediafixture.h"
#include "playertesthelpers.h"
#include "qgstreamer.h"

#include <QtTest>

#include <gst/gst.h>

using namespace PlayerTest;

class TestQGStreamerBackground : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(!gst_is_initialized());
        QGStreamer::prepareInBackground();
        // A second call starts nothing more.
        QGStreamer::prepareInBackground();
        QString message;
        QVERIFY2(_tones.make(true, &message), qPrintable(message));
        QGStreamer::setAudioSinkDescription(QStringLiteral("fakesink sync=true"));
    }

    void wrappersPlayAfterTheBackgroundStart()
    {
        // Twice: the first wrapper waits for the start, the second finds it done.
        for (int round = 0; round < 2; ++round) {
            QGStreamer g;
            QVERIFY(g.start());
            QVERIFY(gst_is_initialized());
            Recorder r(g);
            g.setSource(QUrl::fromLocalFile(_tones.path(QStringLiteral("tone.wav"))));
            g.play();
            QTRY_COMPARE_WITH_TIMEOUT(g.state(), QGStreamer::PlayingState, kLong);
            QTRY_COMPARE_WITH_TIMEOUT(r.finished, 1, kLong);
        }
    }

private:
    MediaFixture::Tones _tones;
};

QTEST_MAIN(TestQGStreamerBackground)
#include "tst_qgstreamerbackground.moc"
