// vk-test-labels: player gstreamer gui
// The current playlist is written after every change; a player killed at
// any moment (kill -9: no handler, no flush) leaves the list as it was
// before a change or as it is after it, never a torn file. A child process
// of this suite plays the player: it adds songs one by one to a long list
// until it is killed at a random moment, four times over.
#include "appinfo.h"
#include "inifile.h"
#include "playerservices.h"
#include "playerwindow.h"
#include "playlist.h"
#include "playlistmodel.h"
#include "qgstreamer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

const char* const kWriterArgument = "--add-songs-until-killed";
const int kLong = 60000;
// Long enough that a write takes a while, so kills land inside writes.
const int kBaseSongs = 1500;

QString songPath(const QString& run, int n)
{
    return QStringLiteral("/music/%1/song-%2.mp3").arg(run).arg(n, 5, 10, QLatin1Char('0'));
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList localPaths(const Playlist& list)
{
    QStringList paths;
    for (const PlaylistItem& item : list)
        paths << item.url().toLocalFile();
    return paths;
}

// The child: the player window over the data folder, adding one song after
// another to its list (each addition writes the list, in the background)
// and saying how many it added once that write ended, until it is killed.
int addSongsUntilKilled(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 4)
        return 2;
    const QString data = QString::fromLocal8Bit(argv[2]);
    const QString run = QString::fromLocal8Bit(argv[3]);
    AppInfo::datalocation = data + QLatin1Char('/');
    AppInfo::cachelocation = data + QStringLiteral("/cache/");
    IniFile::Ini conf;
    conf0 = &conf;
    PlayerServices::reset();
    QGStreamer::setAudioSinkDescription(QStringLiteral("fakesink"));
    PlayerWindow w(QStringLiteral("player"), nullptr);
    w.init();
    for (int n = 1;; ++n) {
        PlaylistItem item;
        item.setUrl(QUrl::fromLocalFile(songPath(run, n)));
        item.setDisplay(QStringLiteral("Song %1 of %2").arg(n).arg(run));
        Playlist one;
        one << item;
        bool written = false;
        const QMetaObject::Connection c =
            QObject::connect(w.playlistStore(), &PlaylistStore::stored, &w, [&written] { written = true; });
        w.playlistModel()->append(one);
        while (!written)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QObject::disconnect(c);
        std::printf("%d\n", n);
        std::fflush(stdout);
    }
}

} // namespace

class TestPlaylistKill : public QObject
{
    Q_OBJECT

private slots:
    // Killed after a random number of additions and a random part of a
    // write: the list on disk is the list before the kill, with the songs
    // of that run added in order up to some count, written whole.
    void killedWriterLeavesAWholeList()
    {
        QTemporaryDir data;
        QVERIFY(data.isValid());
        const QString path = data.filePath(QStringLiteral("playlist.m3u8"));
        {
            Playlist base;
            for (int n = 1; n <= kBaseSongs; ++n) {
                PlaylistItem item;
                item.setUrl(QUrl::fromLocalFile(songPath(QStringLiteral("base"), n)));
                item.setDisplay(QStringLiteral("Base song %1").arg(n));
                base << item;
            }
            base.setPath(path);
            QCOMPARE(base.write(), kBaseSongs);
        }
        QStringList before;
        {
            Playlist stored(path);
            QCOMPARE(stored.read(), kBaseSongs);
            before = localPaths(stored);
        }
        QRandomGenerator random(QRandomGenerator::global()->generate());
        int grew = 0;
        for (int round = 0; round < 4; ++round) {
            const QString run = QStringLiteral("run%1").arg(round);
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(),
                        {QLatin1String(kWriterArgument), data.path(), run});
            QVERIFY2(child.waitForStarted(kLong), qPrintable(child.errorString()));
            // Kill after some additions, then somewhere inside a write.
            const int additions = 1 + random.bounded(25);
            int added = 0;
            QByteArray out;
            while (added < additions) {
                QVERIFY2(child.state() == QProcess::Running, "the writer ended on its own");
                if (!child.waitForReadyRead(kLong))
                    QFAIL("the writer said nothing");
                out += child.readAllStandardOutput();
                const QList<QByteArray> lines = out.split('\n');
                if (lines.size() > 1)
                    added = lines.at(lines.size() - 2).toInt();
            }
            QThread::usleep(random.bounded(20000));
            child.kill();
            QVERIFY(child.waitForFinished(kLong));
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);

            // The list as it was, with this run's songs 1..k in order.
            Playlist stored(path);
            const int count = stored.read();
            QVERIFY2(count >= before.size(), qPrintable(stored.errorString()));
            const QStringList now = localPaths(stored);
            QCOMPARE(now.mid(0, before.size()), before);
            for (int i = before.size(); i < now.size(); ++i)
                QCOMPARE(now.at(i), songPath(run, i - before.size() + 1));
            QVERIFY(now.size() - before.size() >= added);
            // Whole, not cut at a line: the same list written anew gives the
            // same bytes.
            Playlist again = stored;
            again.setPath(data.filePath(QStringLiteral("again.m3u8")));
            QCOMPARE(again.write(), count);
            QCOMPARE(readFile(path), readFile(again.path()));
            grew += now.size() - before.size();
            before = now;
        }
        QVERIFY(grew > 0);
    }
};

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], kWriterArgument) == 0)
        return addSongsUntilKilled(argc, argv);
    QApplication app(argc, argv);
    TestPlaylistKill suite;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&suite, argc, argv);
}

#include "tst_playlistkill.moc"
