// vk-test-labels: unit player
// Replays the seed corpora of the playlist reader fuzzers (fuzz/corpus/m3u,
// vtpls, pls): every input reads without harm, what it yields is valid, and
// what can be written reads back.
#include "playerservices.h"
#include "playlist.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

class TestPlaylistCorpus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void replay_data();
    void replay();

private:
    QTemporaryDir _tmp;
};

void TestPlaylistCorpus::initTestCase()
{
    // If the temporary directory could not be made, every later path under it would be
    // meaningless, so the run stops here.
    QVERIFY(_tmp.isValid());
    PlayerServices::setServiceDomain(QStringLiteral("drommel.test"));
}

void TestPlaylistCorpus::replay_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("suffix");
    for (const char* suffix : {"m3u", "vtpls", "pls"}) {
        const QString dir = QStringLiteral(VK_SOURCE_DIR "/fuzz/corpus/") + suffix;
        const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files, QDir::Name);
        // At least three seeds per format are required, so a missing or emptied corpus folder
        // fails instead of passing with no rows.
        QVERIFY2(files.size() >= 3, qPrintable("too few seeds in " + dir));
        for (const QFileInfo& fi : files)
            QTest::addRow("%s/%s", suffix, qPrintable(fi.fileName())) << fi.absoluteFilePath() << suffix;
    }
}

void TestPlaylistCorpus::replay()
{
    QFETCH(QString, path);
    QFETCH(QString, suffix);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));

    // Only the suffix of this path reaches the reader; the bytes come from the buffer.
    Playlist list(_tmp.path() + "/in." + suffix);
    const int result = list.read(&buffer);
    // The reader must return either the number of items it holds or CorruptedError; any other
    // value fails the row.
    QVERIFY(result == list.count() || result == Playlist::CorruptedError);
    for (const PlaylistItem& item : list)
        QVERIFY(item.isValid());
    // PLS lists and empty lists end here, with no write round trip.
    if (list.format() == Playlist::PlsFormat || list.isEmpty())
        return;

    Playlist out(_tmp.path() + "/out." + suffix);
    out.append(list);
    QCOMPARE(out.write(), list.count());
    Playlist back(out.path());
    QVERIFY(back.read() >= 0);
    // Only VTPLS must read back the same count; the other formats need only a non-negative result
    // from read.
    if (list.format() == Playlist::VtplsFormat)
        QCOMPARE(back.count(), list.count());
}

QTEST_GUILESS_MAIN(TestPlaylistCorpus)
#include "tst_playlistcorpus.moc"
