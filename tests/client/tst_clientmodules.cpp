// vk-test-labels: shell player gstreamer gui
// vk-test-sources: ../player/mediafixture.cpp
// The client with the program's own player window and mascot, made by the
// factories the program registers: the real player appears when its module
// is switched on and is deleted when it is switched off, windows made in
// turn both play, and the real mascot plays the build's packages, shows the
// player's status and hears "player-playing" while a song plays.
#include "animation.h"
#include "application.h"
#include "bmessagebox.h"
#include "mediafixture.h"
#include "modules.h"
#include "playerwindow.h"
#include "qgstreamer.h"
#include "shelltestapp.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const int kLong = 60000;

} // namespace

class TestClientModules : public QObject
{
    Q_OBJECT

    QTemporaryDir _media;

    QString tone() const { return _media.path() + "/tone.wav"; }

    static PlayerWindow* player() { return qobject_cast<PlayerWindow*>(app->moduleWindow("player")); }
    static bool playing(PlayerWindow* w)
    {
        return QTest::qWaitFor([w] { return w->engine()->state() == QGStreamer::PlayingState; }, kLong);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(app);
        const QByteArray wav = MediaFixture::wav(20000, QStringLiteral("Tone"), QStringLiteral("Suite"));
        QFile f(tone());
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(wav), qint64(wav.size()));
    }

    void playerComesAndGoesWithItsModule()
    {
        app->setModuleEnabled("player", false);
        QTRY_VERIFY(!app->moduleWindow("player"));

        for (int round = 0; round < 2; ++round) {
            app->setModuleEnabled("player", true);
            QPointer<PlayerWindow> w = player();
            QVERIFY2(w, "the shell made no player window of the program's own");
            w->addFile(QUrl::fromLocalFile(tone()).toString(), true);
            QVERIFY2(playing(w), qPrintable(QString::number(round)));
            QVERIFY(w->engine()->isInitialized());
            QVERIFY(w->isBusy());

            app->setModuleEnabled("player", false);
            QTRY_VERIFY(w.isNull());
            QVERIFY(!app->moduleWindow("player"));
        }
    }

    // The player's links name one song or a folder; the README's own
    // "vantor://file:1" names neither, and the user is told so.
    void linksThePlayerCannotUseAreNamed_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("usable");
        QTest::newRow("file id alone") << "vantor://file/1" << false;
        QTest::newRow("folder id alone") << "vantor://folder/7" << false;
        QTest::newRow("file id not a number") << "vantor://file/x;0;a.mp3" << false;
        QTest::newRow("song") << "vantor://file/12;0;a.mp3" << true;
        QTest::newRow("folder") << "vantor://folder/3;8;0" << true;
    }
    void linksThePlayerCannotUseAreNamed()
    {
        QFETCH(QString, link);
        QFETCH(bool, usable);
        app->setModuleEnabled("player", true);
        PlayerWindow* w = player();
        QVERIFY(w);
        QCOMPARE(w->canUseLink(QUrl(link)), usable);
        if (usable)
            return;
        app->addUrl(QUrl(link));
        QWidget* box = nullptr;
        QTRY_VERIFY((box = QApplication::activeModalWidget()) &&
                    box->objectName() == QLatin1String("unusableLinksBox"));
        QVERIFY(qobject_cast<BMessageBox*>(box)->text().contains(link));
        QPointer<QWidget> guard(box);
        box->close();
        QTRY_VERIFY(guard.isNull());
    }

    void realMascotHearsThePlayer()
    {
        app->setModuleEnabled("player", true);
        PlayerWindow* w = player();
        QVERIFY(w);
        app->animationEnable(false);
        app->animationEnable(true);
        auto* mascot = qobject_cast<Animation*>(app->animation());
        QVERIFY2(mascot, "the shell made no mascot of the program's own");
        // The packages the build draws, found where the program looks.
        QVERIFY(!mascot->packages().isEmpty());
        QTRY_VERIFY(mascot->currentPackage());
        // The module's weight reached the mascot, and its status label.
        QCOMPARE(mascot->eventWeights().value(QStringLiteral("player-playing")), 60);
        QVERIFY(mascot->statusLabel(QStringLiteral("player")));

        w->addFile(QUrl::fromLocalFile(tone()).toString(), true);
        QVERIFY(playing(w));
        QTRY_VERIFY_WITH_TIMEOUT(mascot->events().contains(QStringLiteral("player-playing")), kLong);
        w->stop();
        QTRY_VERIFY_WITH_TIMEOUT(!mascot->events().contains(QStringLiteral("player-playing")), kLong);
    }
};

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    // The engine plays into nothing; set before the first window makes one.
    QGStreamer::setAudioSinkDescription(QStringLiteral("fakesink sync=true"));
    ShellSuiteOptions options;
    options.settings = {{"panel", "panel-at-start", "show"},
                        {"repository", "updater", false},
                        {"animation", "enable", true},
                        // The welcome screen of a first start stays away.
                        {"application", "request-default-config", false},
                        {"proto-wekiv", "webservice-main", "127.0.0.1:1"},
                        {"proto-wekiv", "webservice-session", "127.0.0.1:1"},
                        {"proto-wekiv", "webservice-redirect", false}};
    options.registerModules = [] { registerApplicationModules(); };
    return runShellSuite<TestClientModules>("VkClientModulesTest", dir.path(), options, argc, argv);
}

#include "tst_clientmodules.moc"
