// vk-test-labels: player gstreamer gui
// vk-test-sources: mediafixture.cpp
// The player window on a machine whose sound system cannot play: GStreamer
// starts without any plug-in, so no playbin can be made. The window still
// shows, says why in words once that is known, answers nothing that would
// play, and keeps the user's playlist as it was.
#include "appinfo.h"
#include "inifile.h"
#include "mediafixture.h"
#include "playersettings.h"
#include "playerwindow.h"
#include "ui_playerwindow.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestPlayerNoSound : public QObject
{
    Q_OBJECT

    QTemporaryDir _plugins;
    QByteArray _wav;
    PlayerTestFolders _data;
    PlayerTestSettings _settings;

    QString data(const QString& f) const { return _data.path(f); }

private slots:
    void initTestCase()
    {
        // Process-wide and read once, at the first engine: an empty plug-in
        // folder and a registry of our own, so nothing of the machine's
        // plug-ins is found.
        QVERIFY(_plugins.isValid());
        const QByteArray empty = QFile::encodeName(_plugins.path());
        for (const char* name : {"GST_PLUGIN_SYSTEM_PATH_1_0", "GST_PLUGIN_SYSTEM_PATH",
                                 "GST_PLUGIN_PATH_1_0", "GST_PLUGIN_PATH"})
            qputenv(name, empty);
        qputenv("GST_REGISTRY_1_0", empty + "/registry.bin");
        qputenv("GST_REGISTRY", empty + "/registry.bin");
        _wav = MediaFixture::wav(500, QStringLiteral("Title"), QStringLiteral("Artist"));
    }
    void init()
    {
        _data.begin();
        _settings.begin();
    }
    void cleanup() { _settings.end(); }

    void windowSaysWhyAndPlaysNothing_data()
    {
        QTest::addColumn<bool>("shown");
        // The sound system is started when the window first shows, and its
        // failure told before anything is played ...
        QTest::newRow("shown") << true;
        // ... or, for a window never shown, at the first request to play.
        QTest::newRow("asked to play") << false;
    }
    void windowSaysWhyAndPlaysNothing()
    {
        QFETCH(bool, shown);
        QFile song(data("song.wav"));
        QVERIFY(song.open(QIODevice::WriteOnly));
        QCOMPARE(song.write(_wav), qint64(_wav.size()));
        song.close();
        const QByteArray list = "#EXTM3U\n\n#EXTINF:1,song\n" + QFile::encodeName(song.fileName()) + "\n";
        QFile stored(data("playlist.m3u8"));
        QVERIFY(stored.open(QIODevice::WriteOnly));
        QCOMPARE(stored.write(list), qint64(list.size()));
        stored.close();
        conf0->set("player", "last-played-idx", 0);

        {
            PlayerWindow w(QStringLiteral("player"), nullptr);
            w.init();
            // Nothing needed the sound system yet: nothing is known of it.
            QVERIFY(!w.engine()->hasFailed());
            QVERIFY(w.contentFrame()->isEnabled());
            QSignalSpy failed(w.engine(), &QGStreamer::startFailed);
            if (shown) {
                w.show();
                QVERIFY(failed.wait(60000));
            } else {
                w.indexDoubleClicked(w.form()->playlist->model()->index(0, 0));
                QCOMPARE(failed.count(), 1);
            }
            QVERIFY(w.engine()->hasFailed());
            QVERIFY(!w.engine()->isInitialized());
            QVERIFY(!w.contentFrame()->isEnabled());
            QCOMPARE(w.form()->status->text(), QStringLiteral("No sound"));
            QVERIFY(w.form()->fileName->text().contains(QStringLiteral("sound system did not start")));
            // The stored list is still shown, so the user sees it is kept.
            QCOMPARE(w.playlistModel()->rowCount(), 1);

            // Whatever asks for playback: nothing starts, nothing breaks.
            w.indexDoubleClicked(w.form()->playlist->model()->index(0, 0));
            w.play();
            w.playNextSong();
            QCoreApplication::processEvents();
            QCOMPARE(w.engine()->state(), QGStreamer::StoppedState);
            QVERIFY(!w.isBusy());
            QCOMPARE(w.form()->status->text(), QStringLiteral("No sound"));
            // Told once: the start is not tried again.
            QCOMPARE(failed.count(), 1);
        }
        // Going down writes the list it read, item for item (paths beside
        // the list are written relative to it).
        QVERIFY(stored.open(QIODevice::ReadOnly));
        const QByteArray after = stored.readAll();
        QVERIFY2(after.contains("\nsong.wav\n"), after.constData());
    }
};

QTEST_MAIN(TestPlayerNoSound)
#include "tst_playernosound.moc"
