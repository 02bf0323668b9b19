// vk-test-labels: integration player net
// A song of the service through the media cache against the stand-in's music
// host: scrambled while partial, playable once ready, renamed and indexed
// when complete, continued after a stop, and the host's faults.
#include "cachefixture.h"
#include "inifile.h"
#include "localservicerunner.h"
#include "netprotokiv.h"
#include "playercache.h"
#include "playercachefile.h"
#include "playerservices.h"
#include "qgstreamer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace CacheFixture;

namespace {

const int kWait = 60000;
// The link id exceeds the 32-bit range; it keys the cache file name and the index entry.
const qint64 kLink = 5000000001LL;

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // An empty array for a missing file, so the size and hash comparisons fail rather than the
    // test crashing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray unscrambled(QByteArray bytes)
{
    // Scrambling from offset 0 over the whole buffer is used here as its own inverse, as the
    // comparisons with the served bytes expect.
    PlayerCacheFile::scramble(bytes.data(), bytes.size(), 0);
    return bytes;
}

// Hex digests keep a failing comparison readable instead of printing whole files.
QByteArray sha(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

class TestMusicCache : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void downloadsScrambledAndPlays();
    void stoppedHalfWayContinues();
    void killedHalfWayContinues();
    void faults_data();
    void faults();

private:
    QString musicUrl();
    QByteArray fileBytes();
    PlayerCacheFile* open();
    // Downloads until `bytes` are on disk (the host stalls there), then stops.
    void stopAt(qint64 bytes);
    QString cachePath(bool partial) const
    {
        // The name comes from CacheFixture's MD5 of the key line, with ".vrtzpart" added while the
        // download is partial.
        return _tmp->path() + "/cache/" + name(kLink, "wav") + (partial ? ".vrtzpart" : "");
    }
    // Only the host's "music" calls logged after the id given.
    QJsonArray musicCalls(qint64 since) { return _service.calls(QString(), "music", since); }
    qint64 lastCallId();

    LocalServiceRunner _service{QStringLiteral(VK_TEST_DATA "/musiccache-fixture.txt")};
    std::unique_ptr<QTemporaryDir> _tmp;
    IniFile::Ini* _conf = nullptr;
    NetProtoKiv* _proto = nullptr;
    // Every device open() returned, deleted in cleanup() unless a test deleted it first.
    QList<PlayerCacheFile*> _devices;
};

void TestMusicCache::initTestCase()
{
    // QSignalSpy can store the error signal's argument only once its type is registered.
    qRegisterMetaType<PlayerCacheFile::Error>("PlayerCacheFile::Error");
    _service.setExtraArguments({"--domain", domain()});
    QVERIFY2(_service.start(true), qPrintable(_service.errorString()));
    // fakesink without sync plays faster than real time and needs no audio device.
    QGStreamer::setAudioSinkDescription(QStringLiteral("fakesink sync=false"));
    PlayerServices::setServiceDomain(QLatin1String(domain()));
}

void TestMusicCache::init()
{
    _tmp.reset(new QTemporaryDir);
    QVERIFY(_tmp->isValid());
    // A new settings file in a new folder per case; conf0 is the global the cache and protocol
    // read.
    _conf = new IniFile::Ini(_tmp->path() + "/user.ini");
    _conf->set("proto-wekiv", "webservice-redirect", true);
    _conf->set("proto-wekiv", "webservice-storage-host", QStringLiteral("music.") + domain());
    _conf->set("proto-wekiv", "webservice-storage",
               QStringLiteral("127.0.0.1:%1").arg(_service.storagePort()));
    _conf->set("player", "cache-directory", _tmp->path() + "/cache/");
    conf0 = _conf;
    _proto = new NetProtoKiv(QLatin1String(domain()));
    PlayerCacheFile::setProtocol(_proto);
    // Faults added by an earlier case would otherwise still apply.
    _service.clearFaults();
}

void TestMusicCache::cleanup()
{
    // Devices go before the cache instance, the protocol is detached before it is deleted, and
    // conf0 is cleared before its file.
    qDeleteAll(_devices);
    _devices.clear();
    delete PlayerCache::instance();
    PlayerCacheFile::setProtocol(nullptr);
    delete _proto;
    conf0 = nullptr;
    delete _conf;
    _tmp.reset();
}

QString TestMusicCache::musicUrl()
{
    QUrlQuery q;
    q.addQueryItem("link", QString::number(kLink));
    q.addQueryItem("disposition", "player.audio");
    // The player disposition gives the URL the cache is opened with; the first test checks it
    // names the music host.
    return _service.control("url", q).object().value("url").toString();
}

QByteArray TestMusicCache::fileBytes()
{
    // The file as the storage serves it for a plain download.
    QUrlQuery q;
    q.addQueryItem("link", QString::number(kLink));
    const QUrl url(_service.control("url", q).object().value("url").toString());
    QNetworkAccessManager nam;
    nam.setProxy(QNetworkProxy::NoProxy);
    QNetworkReply* reply = nam.get(QNetworkRequest(url));
    QSignalSpy done(reply, &QNetworkReply::finished);
    // The reply may already have finished, so the wait is skipped then.
    if (!reply->isFinished())
        done.wait(kWait);
    const QByteArray bytes = reply->readAll();
    delete reply;
    return bytes;
}

qint64 TestMusicCache::lastCallId()
{
    const QJsonArray all = _service.calls();
    // 0 when nothing is logged yet; calls with a higher id belong to the step that follows.
    return all.isEmpty() ? 0 : qint64(all.last().toObject().value("id").toDouble());
}

PlayerCacheFile* TestMusicCache::open()
{
    PlaylistItem item;
    item.setUrl(QUrl(musicUrl()));
    // Null when the cache cannot open the item; callers verify it.
    PlayerCacheFile* file = PlayerCache::instance()->openCacheFile(item);
    if (file)
        _devices.append(file);
    return file;
}

void TestMusicCache::stopAt(qint64 bytes)
{
    // One request stalls after `bytes` bytes, so the partial file holds exactly that many.
    _service.addFault("get", "stall", QString::number(bytes), 1);
    PlayerCacheFile* file = open();
    QVERIFY(file);
    file->beginDownload();
    QTRY_VERIFY_WITH_TIMEOUT(file->downloadedSize() == bytes, kWait);
    _devices.removeOne(file);
    // Deleting the device ends the download; the partial file stays, as checked next.
    delete file;
    QCOMPARE(QFileInfo(cachePath(true)).size(), bytes);
}

void TestMusicCache::downloadsScrambledAndPlays()
{
    const QByteArray song = fileBytes();
    // The song must exceed 300000 bytes, well beyond the 150000-byte stops the other cases use.
    QVERIFY(song.size() > 300000);
    const QString url = musicUrl();
    QVERIFY2(url.startsWith(QStringLiteral("http://music.%1/MusicFile.aspx?").arg(domain())),
             qPrintable(url));
    const qint64 since = lastCallId();
    // Slow enough to see the partial file while it grows.
    _service.addFault("get", "throttle", "200000", 1);

    PlayerCacheFile* file = open();
    QVERIFY(file);
    QSignalSpy cached(file, &PlayerCacheFile::fileCached);
    QSignalSpy errors(file, &PlayerCacheFile::error);
    file->beginDownload();
    // If the download completes before the stream is ready, the partial-file checks are skipped,
    // the file having been renamed already.
    QTRY_VERIFY_WITH_TIMEOUT(file->streamIsReady() || cached.count() > 0, kWait);
    if (cached.isEmpty()) {
        const QByteArray partial = readFile(cachePath(true));
        QVERIFY(!partial.isEmpty());
        // The first 4 KB on disk differ from the served bytes, so the partial file is stored
        // scrambled.
        QVERIFY(!song.startsWith(partial.left(4096)));
        // Unscrambled, the partial file is an exact prefix of the song.
        QCOMPARE(unscrambled(partial), song.left(partial.size()));
    }

    QGStreamer player;
    QSignalSpy finished(&player, &QGStreamer::finished);
    player.setSource(file);
    player.play();
    // The signal may have come before the wait started, hence the count check too.
    QVERIFY(finished.wait(kWait) || finished.count() > 0);
    QVERIFY(player.state() != QGStreamer::ErrorState);

    QVERIFY(cached.count() == 1 || cached.wait(kWait));
    QCOMPARE(errors.count(), 0);
    // On completion the partial file is gone, renamed to the final name.
    QVERIFY(!QFile::exists(cachePath(true)));
    const QByteArray disk = readFile(cachePath(false));
    QCOMPARE(disk.size(), song.size());
    // The completed file is kept scrambled, same size, same hash once unscrambled.
    QVERIFY(disk != song);
    QCOMPARE(sha(unscrambled(disk)), sha(song));

    PlayerCacheTable index;
    // The index written beside the cache files records the final path and size under the link id.
    PlayerCacheIndex::readCacheFile(_tmp->path() + "/cache/cache.cfg", &index);
    QCOMPARE(index.value(kLink).path, cachePath(false));
    QCOMPARE(index.value(kLink).size, qint64(song.size()));

    // The host saw the music request, its token masked.
    const QJsonArray calls = musicCalls(since);
    QVERIFY(!calls.isEmpty());
    for (const QJsonValue& c : calls) {
        const QJsonObject args = c.toObject().value("args").toObject();
        QCOMPARE(args.value("token").toString(), QString("<redacted>"));
        QCOMPARE(args.value("host").toString(), QString("music.") + domain());
    }
}

void TestMusicCache::stoppedHalfWayContinues()
{
    const QByteArray song = fileBytes();
    // Leaves a 150000-byte partial file and no open device.
    stopAt(150000);
    const qint64 since = lastCallId();
    PlayerCacheFile* file = open();
    // A new device picks up the bytes already on disk.
    QCOMPARE(file->downloadedSize(), qint64(150000));
    QSignalSpy cached(file, &PlayerCacheFile::fileCached);
    file->beginDownload();
    QVERIFY(cached.wait(kWait) || cached.count() == 1);
    const QJsonArray calls = musicCalls(since);
    QVERIFY(!calls.isEmpty());
    // The continuation asks for the rest only, from the first missing byte.
    QCOMPARE(calls.first().toObject().value("args").toObject().value("range").toString(),
             QString("bytes=150000-"));
    QCOMPARE(sha(unscrambled(readFile(cachePath(false)))), sha(song));
}

void TestMusicCache::killedHalfWayContinues()
{
    // Another process downloads until the host stalls and is killed there.
    const QByteArray song = fileBytes();
    // The stall is what holds the child's partial file at 150000 bytes.
    _service.addFault("get", "stall", "150000", 1);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VK_MUSICCACHE_CHILD_URL", musicUrl());
    env.insert("VK_MUSICCACHE_CHILD_STORAGE", QStringLiteral("127.0.0.1:%1").arg(_service.storagePort()));
    env.insert("VK_MUSICCACHE_CHILD_CACHE", _tmp->path() + "/cache/");
    child.setProcessEnvironment(env);
    // The same binary is run again; main() sees the URL variable and runs childDownload() instead
    // of the tests.
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForStarted(kWait));
    // The child's partial file is watched on disk, there being no other channel to the child.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(cachePath(true)).size() == 150000, kWait);
    child.kill(); // SIGKILL: nothing of the child's own clean-up runs
    QVERIFY(child.waitForFinished(kWait));

    const qint64 since = lastCallId();
    PlayerCacheFile* file = open();
    // The partial file of a killed process is taken up as the file of a stopped download was.
    QCOMPARE(file->downloadedSize(), qint64(150000));
    QSignalSpy cached(file, &PlayerCacheFile::fileCached);
    file->beginDownload();
    QVERIFY(cached.wait(kWait) || cached.count() == 1);
    QCOMPARE(musicCalls(since).first().toObject().value("args").toObject().value("range").toString(),
             QString("bytes=150000-"));
    QCOMPARE(sha(unscrambled(readFile(cachePath(false)))), sha(song));
}

void TestMusicCache::faults_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("resume"); // a partial file of 150000 bytes first
    QTest::addColumn<int>("error");   // 0: none, the file completes (-1: none, nor complete)
    // clang-format off
    QTest::newRow("expired: 302 to /File.aspx") << "expire" << "" << false << 3;
    QTest::newRow("302 elsewhere") << "redirect" << "/Login.aspx" << false << 2;
    QTest::newRow("404") << "status" << "404" << false << 2;
    QTest::newRow("301: an error") << "status" << "301" << false << 2;
    QTest::newRow("stall: time-out") << "stall" << "100000" << false << 1;
    QTest::newRow("no Content-Length") << "nolength" << "" << false << 0;
    QTest::newRow("drop: error, then resumed") << "drop" << "100000" << false << 1;
    QTest::newRow("range ignored: from 0") << "ignorerange" << "" << true << 0;
    QTest::newRow("wrong range: from 0") << "wrongrange" << "" << true << 0;
    // Last: the stand-in keeps the new content.
    QTest::newRow("file replaced: from 0") << "replace" << "" << true << 0;
    // clang-format on
}

void TestMusicCache::faults()
{
    QFETCH(QString, mode);
    QFETCH(QString, value);
    QFETCH(bool, resume);
    QFETCH(int, error);
    if (resume)
        stopAt(150000);
    const bool replace = mode == "replace";
    const QByteArray song = replace ? QByteArray() : fileBytes();
    if (replace) {
        QUrlQuery q;
        q.addQueryItem("op", "replace");
        q.addQueryItem("id", QString::number(kLink));
        q.addQueryItem("size", "140000");
        // The reply carries realId only when the replacement took place.
        QVERIFY(_service.control("file", q).object().contains("realId"));
    } else {
        _service.addFault("get", mode, value, 1);
    }
    const qint64 since = lastCallId();
    PlayerCacheFile* file = open();
    QSignalSpy cached(file, &PlayerCacheFile::fileCached);
    QSignalSpy errors(file, &PlayerCacheFile::error);
    file->beginDownload();
    // Error rows expect exactly one error signal with the row's code, and the partial file left on
    // disk.
    if (error > 0) {
        QVERIFY(errors.wait(kWait) || errors.count() == 1);
        QCOMPARE(int(errors.first().first().value<PlayerCacheFile::Error>()), error);
        QVERIFY(QFile::exists(cachePath(true)));
        if (mode == "drop") {
            // Begun again, the download goes on after the bytes on disk.
            QTRY_VERIFY_WITH_TIMEOUT(!file->isDownloading(), kWait);
            const qint64 kept = file->downloadedSize();
            // Some bytes were kept, but not the whole song.
            QVERIFY(kept > 0 && kept < song.size());
            const QString rest = QStringLiteral("bytes=%1-").arg(kept);
            // Every request the cache sends from here on, as its access
            // manager ends it (the watch goes before the list).
            QStringList asked;
            QObject watch;
            // Records the Range header of each reply the cache's access manager ends; exactly one
            // is expected, asking for the rest.
            connect(_proto, &QNetworkAccessManager::finished, &watch, [&asked](QNetworkReply* reply) {
                asked << QString::fromLatin1(reply->request().rawHeader("Range"));
            });
            const qint64 before = lastCallId();
            file->beginDownload();
            QVERIFY(cached.wait(kWait) || cached.count() == 1);
            QCOMPARE(asked, QStringList{rest});
            // The host's calls after the mark that ask for a range are the
            // cache's. A copy of the dropped request may be logged among
            // them, before or after the mark: the access manager sends a
            // request again on a new connection when the host closes the old
            // one, and drops the copy once the reply has failed. It asks for
            // the whole file, as the dropped request did.
            QJsonArray ranged;
            for (const QJsonValue& c : musicCalls(before)) {
                if (!c.toObject().value("args").toObject().value("range").toString().isEmpty())
                    ranged.append(c);
            }
            QVERIFY(!ranged.isEmpty());
            QCOMPARE(ranged.first().toObject().value("args").toObject().value("range").toString(), rest);
            // 206: the host served the range rather than the whole file.
            QCOMPARE(ranged.first().toObject().value("http").toInt(), 206);
            QCOMPARE(sha(unscrambled(readFile(cachePath(false)))), sha(song));
        }
        return;
    }
    if (error < 0) {
        QTRY_VERIFY_WITH_TIMEOUT(!file->isDownloading(), kWait);
        // Lets queued signals arrive before the counts are checked.
        QCoreApplication::processEvents();
        QCOMPARE(errors.count(), 0);
        QCOMPARE(cached.count(), 0);
        return;
    }
    QVERIFY(cached.wait(kWait) || cached.count() == 1);
    QCOMPARE(errors.count(), 0);
    // After a replacement the expected bytes are the new 140000-byte file.
    const QByteArray now = replace ? fileBytes() : song;
    if (replace)
        QCOMPARE(now.size(), 140000);
    QCOMPARE(sha(unscrambled(readFile(cachePath(false)))), sha(now));
    // When resumed, the first call asked to continue at 150000 and the second fetched the whole
    // file without a range.
    if (resume) {
        // The part on disk was asked to go on, then the file came from 0.
        const QJsonArray calls = musicCalls(since);
        QVERIFY(calls.size() >= 2);
        QCOMPARE(calls.at(0).toObject().value("args").toObject().value("range").toString(),
                 QString("bytes=150000-"));
        QCOMPARE(calls.at(1).toObject().value("args").toObject().value("range").toString(), QString());
    }
}

// The child of killedHalfWayContinues: downloads one song into the cache
// until it is killed.
static int childDownload()
{
    // The child's settings file sits one folder above the cache folder, beside the parent's.
    IniFile::Ini conf(qEnvironmentVariable("VK_MUSICCACHE_CHILD_CACHE") + "../child.ini");
    conf.set("proto-wekiv", "webservice-redirect", true);
    conf.set("proto-wekiv", "webservice-storage-host", QStringLiteral("music.") + domain());
    conf.set("proto-wekiv", "webservice-storage", qEnvironmentVariable("VK_MUSICCACHE_CHILD_STORAGE"));
    conf.set("player", "cache-directory", qEnvironmentVariable("VK_MUSICCACHE_CHILD_CACHE"));
    conf0 = &conf;
    PlayerServices::setServiceDomain(QLatin1String(domain()));
    NetProtoKiv proto{QLatin1String(domain())};
    PlayerCacheFile::setProtocol(&proto);
    PlaylistItem item;
    item.setUrl(QUrl(qEnvironmentVariable("VK_MUSICCACHE_CHILD_URL")));
    PlayerCacheFile* file = PlayerCache::instance()->openCacheFile(item);
    if (!file)
        return 1;
    file->beginDownload();
    return QCoreApplication::exec();
}

int main(int argc, char** argv)
{
    // Child mode, chosen by the environment variable, needs no GUI application.
    if (qEnvironmentVariableIsSet("VK_MUSICCACHE_CHILD_URL")) {
        QCoreApplication app(argc, argv);
        return childDownload();
    }
    QApplication app(argc, argv);
    // A fixed 96 DPI keeps any sizes the same on every machine.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestMusicCache tc;
    // Sets the source path that QFINDTESTDATA resolves against.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_musiccache.moc"
