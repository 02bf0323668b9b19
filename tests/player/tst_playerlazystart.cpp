// vk-test-labels: player gstreamer gui
// vk-test-sources: mediafixture.cpp
// The sound system is started only when the player needs it: a window made
// with its stored playlist, settings and controls carries no GStreamer, a
// shown window starts it ahead on a thread of its own without making a
// pipeline, and the first play plays with what was set meanwhile. GStreamer
// starts once per process, so this is a suite of its own and its first case
// runs before anything else of GStreamer.
#include "appinfo.h"
#include "inifile.h"
#include "mediafixture.h"
#include "playersettings.h"
#include "playerwindow.h"
#include "qgstreamer_p.h"
#include "ui_playerwindow.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <gst/gst.h>

#include <memory>

namespace {

const int kLong = 60000;

QGStreamerPrivate* priv(QGStreamer* g)
{
    return g->findChild<QGStreamerPrivate*>();
}

int pipelineVolume(QGStreamer* g)
{
    gdouble volume = -1;
    g_object_get(priv(g)->pipeline, "volume", &volume, nullptr);
    return qRound(volume * 100);
}

} // namespace

class TestPlayerLazyStart : public QObject
{
    Q_OBJECT

    // Written byte by byte: making tones through GStreamer would start it.
    QTemporaryDir _media;
    PlayerTestFolders _data;
    PlayerTestSettings _settings;

    QString media(const QString& f) const { return _media.path() + "/" + f; }
    QString data(const QString& f) const { return _data.path(f); }

private slots:
    void initTestCase()
    {
        QVERIFY(!gst_is_initialized());
        QVERIFY(_media.isValid());
        for (const QString& name : {QStringLiteral("one"), QStringLiteral("two")}) {
            QFile f(media(name + ".wav"));
            const QByteArray wav = MediaFixture::wav(1000, name, QStringLiteral("Tester"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(wav), qint64(wav.size()));
        }
        QGStreamer::setAudioSinkDescription(QStringLiteral("fakesink sync=true"));
    }
    void init()
    {
        _data.begin();
        _settings.begin();
    }
    void cleanup() { _settings.end(); }

    void windowWorksWithoutTheEngineUntilPlay()
    {
        const QByteArray list = "#EXTM3U\n\n#EXTINF:2,one\n" + QFile::encodeName(media("one.wav")) +
                                "\n\n#EXTINF:2,two\n" + QFile::encodeName(media("two.wav")) + "\n";
        QFile stored(data("playlist.m3u8"));
        QVERIFY(stored.open(QIODevice::WriteOnly));
        QCOMPARE(stored.write(list), qint64(list.size()));
        stored.close();
        conf0->set("player", "last-played-idx", 1);
        conf0->set("player", "volume", 0.37);
        conf0->set("player", "shuffle", true);

        std::unique_ptr<PlayerWindow> w(new PlayerWindow(QStringLiteral("player"), nullptr));
        w->init();
        QGStreamer* engine = w->engine();

        // Restored as always: the list, the last item, the settings, the
        // controls, the mascot weights.
        QCOMPARE(w->playlistModel()->rowCount(), 2);
        QCOMPARE(w->playlistModel()->row(w->currentItem()), 1);
        QCOMPARE(int(w->currentItem().playerState()), int(PlaylistItem::PlayerStopped));
        QCOMPARE(w->form()->volume->value(), 37);
        QVERIFY(w->form()->shuffle->isChecked());
        QVERIFY(!w->form()->repeat->isChecked());
        QCOMPARE(w->form()->status->text(), QStringLiteral("Stopped"));
        QVERIFY(w->form()->fileName->text().contains(QStringLiteral("two")));
        QCOMPARE(w->animationEvents().value("player-playing"), 60);
        QVERIFY(w->contentFrame()->isEnabled());
        QVERIFY(!w->isBusy());

        // What needs no sound makes none: stop, pause, the volume.
        w->stop();
        w->pause();
        w->form()->volume->setValue(42);
        QCOMPARE(conf0->getQReal("player", "volume", -1), 0.42);
        QCoreApplication::processEvents();
        QVERIFY(!gst_is_initialized());
        QVERIFY(!engine->isInitialized());
        QVERIFY(!priv(engine)->pipeline);
        QVERIFY(!engine->hasFailed());

        // Shown: GStreamer starts on its own thread, still no pipeline.
        w->show();
        QTRY_VERIFY_WITH_TIMEOUT(gst_is_initialized(), kLong);
        QCoreApplication::processEvents();
        QVERIFY(!priv(engine)->pipeline);
        QVERIFY(!engine->hasFailed());

        // The first play plays, with the volume set before the engine existed.
        QSignalSpy added(w.get(), &ModuleWindow::addAnimationEvent);
        emit w->form()->playlist->doubleClicked(w->form()->playlist->model()->index(0, 0));
        QTRY_COMPARE_WITH_TIMEOUT(engine->state(), QGStreamer::PlayingState, kLong);
        QVERIFY(engine->isInitialized());
        QVERIFY(w->isBusy());
        QCOMPARE(pipelineVolume(engine), 42);
        // Once the volume read-out of the change above has gone.
        QTRY_COMPARE_WITH_TIMEOUT(w->form()->status->text(), QStringLiteral("Playing"), kLong);
        QTRY_VERIFY_WITH_TIMEOUT(!added.isEmpty(), kLong);
        QCOMPARE(added.first().at(0).toString(), QStringLiteral("player-playing"));
        QCOMPARE(added.first().at(1).toBool(), true);
    }

    // The wrapper alone: a source and a volume given before the pipeline
    // exists reach it at the first play.
    void setBeforeThePipelineHolds_data()
    {
        QTest::addColumn<bool>("device");
        QTest::newRow("file address") << false;
        QTest::newRow("device") << true;
    }
    void setBeforeThePipelineHolds()
    {
        QFETCH(bool, device);
        QFile file(media("one.wav"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QGStreamer g;
        QSlider volume;
        g.setVolumeSlider(&volume);
        QCOMPARE(volume.value(), 100);
        volume.setValue(25);
        QSlider seek;
        g.setSeekSlider(&seek);
        if (device)
            g.setSource(&file);
        else
            g.setSource(QUrl::fromLocalFile(file.fileName()));
        QVERIFY(!priv(&g)->pipeline);
        QCOMPARE(g.device(), device ? &file : nullptr);
        QCOMPARE(g.url().isEmpty(), device);

        QSignalSpy finished(&g, &QGStreamer::finished);
        g.play();
        QVERIFY(g.isInitialized());
        QCOMPARE(pipelineVolume(&g), 25);
        QTRY_COMPARE_WITH_TIMEOUT(g.state(), QGStreamer::PlayingState, kLong);
        QVERIFY(seek.isEnabled());
        QVERIFY(finished.wait(kLong));
    }
};

QTEST_MAIN(TestPlayerLazyStart)
#include "tst_playerlazystart.moc"
