// vk-test-labels: unit player net
// The cache file device against a scripted server on loopback, reached as
// the service's music host through the storage redirect.
#include "cachefixture.h"
#include "inifile.h"
#include "netfile.h"
#include "netprotokiv.h"
#include "playercachefile.h"
#include "playerservices.h"
#include "scriptedhttpserver.h"

#include <QFile>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <csignal>
#include <sys/resource.h>

using namespace CacheFixture;
using Reply = ScriptedHttpServer::Reply;
using Request = ScriptedHttpServer::Request;

namespace {

const int kWait = 30000;

QByteArray payload(int size, quint32 seed = 1)
{
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = seed;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = char(x >> 16);
    }
    return out;
}

QByteArray scrambled(QByteArray bytes, qint64 position = 0)
{
    PlayerCacheFile::scramble(bytes.data(), bytes.size(), position);
    return bytes;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readAllThrough(PlayerCacheFile* file)
{
    file->seek(0);
    QByteArray out;
    char buf[65536];
    for (;;) {
        const qint64 n = file->read(buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, int(n));
    }
    return out;
}

// A responder that answers a ranged request with the whole file from byte 0
// as a part, and a plain one with the whole file.
Reply wrongRange(const QByteArray& body, const Request& request)
{
    Reply r = ScriptedHttpServer::bytes(body);
    if (!request.header("Range").isEmpty()) {
        r.status = 206;
        r.withHeader("Content-Range", QByteArray("bytes 0-") + QByteArray::number(body.size() - 1) + "/" +
                                          QByteArray::number(body.size()));
    }
    return r;
}

} // namespace

class TestPlayerCacheFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void deviceWithoutFile();
    void scramblingByPosition();
    void download_data();
    void download();
    void downloadWithoutLength();
    void unsizedAnswerEndsAtTheCacheLimit();
    void resumeContinuesAfterBytesOnDisk();
    void resumeRefusedStartsOver_data();
    void resumeRefusedStartsOver();
    void statusErrors_data();
    void statusErrors();
    void dropThenResume_data();
    void dropThenResume();
    void stallTimesOut();
    void fullDiskIsWriteError();
    void tailServesReadsNearEnd();

private:
    PlayerCacheFile* device(const QString& ext, const QString& path);
    QString partialPath(const QString& ext) const { return _tmp->path() + "/" + name(5, ext) + ".vrtzpart"; }

    QTemporaryDir* _tmp = nullptr;
    IniFile::Ini* _conf = nullptr;
    ScriptedHttpServer* _server = nullptr;
    NetProtoKiv* _proto = nullptr;
    QList<PlayerCacheFile*> _devices;
};

void TestPlayerCacheFile::initTestCase()
{
    qRegisterMetaType<PlayerCacheFile::Error>("PlayerCacheFile::Error");
    NetFile::setMaxResumes(0);
}

void TestPlayerCacheFile::init()
{
    PlayerServices::setServiceDomain(QLatin1String(domain()));
    _tmp = new QTemporaryDir;
    QVERIFY(_tmp->isValid());
    _server = new ScriptedHttpServer;
    QVERIFY(_server->listen());
    _conf = new IniFile::Ini(_tmp->path() + "/user.ini");
    _conf->set("proto-wekiv", "webservice-redirect", true);
    _conf->set("proto-wekiv", "webservice-storage-host", QStringLiteral("music.") + domain());
    _conf->set("proto-wekiv", "webservice-storage", QStringLiteral("127.0.0.1:%1").arg(_server->port()));
    conf0 = _conf;
    _proto = new NetProtoKiv(QLatin1String(domain()));
    PlayerCacheFile::setProtocol(_proto);
}

void TestPlayerCacheFile::cleanup()
{
    qDeleteAll(_devices);
    _devices.clear();
    PlayerCacheFile::setProtocol(nullptr);
    delete _proto;
    delete _server;
    conf0 = nullptr;
    delete _conf;
    delete _tmp;
}

PlayerCacheFile* TestPlayerCacheFile::device(const QString& ext, const QString& path)
{
    auto* file = new PlayerCacheFile(musicItem(5, ext), path);
    _devices.append(file);
    return file;
}

void TestPlayerCacheFile::deviceWithoutFile()
{
    PlayerCacheFile* file = device("mp3", partialPath("mp3"));
    QVERIFY(file->isOpen());
    QVERIFY(file->isPartial());
    QVERIFY(file->isSupportedStream());
    QCOMPARE(file->downloadedSize(), qint64(0));
    QCOMPARE(file->size(), qint64(-1));
    QVERIFY(!file->seek(0));
    QVERIFY(!file->open(QIODevice::ReadWrite));
    QCOMPARE(file->write("x", 1), qint64(-1));
    char c;
    QCOMPARE(file->read(&c, 1), qint64(0));
    QVERIFY(!file->streamIsReady());
}

void TestPlayerCacheFile::scramblingByPosition()
{
    const QByteArray zeros(8, '\0');
    const QByteArray atZero = scrambled(zeros, 0);
    // Positions 4k..4k+3 use entries 0..3, whatever k.
    QCOMPARE(scrambled(zeros, 4), atZero);
    QCOMPARE(scrambled(zeros.left(3), 1), atZero.mid(1, 3));
    QVERIFY(atZero.left(4) != zeros.left(4));
    const QByteArray data = payload(1000);
    for (int start : {0, 1, 2, 3, 997})
        QCOMPARE(scrambled(scrambled(data, start), start), data);
}

void TestPlayerCacheFile::download_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QByteArray>("tailRange"); // empty: no tail request
    QTest::newRow("mp3 with a tail") << "mp3" << QByteArray("bytes=299872-");
    QTest::newRow("ogg with a tail") << "ogg" << QByteArray("bytes=291500-");
    QTest::newRow("wav without") << "wav" << QByteArray();
}

void TestPlayerCacheFile::download()
{
    QFETCH(QString, ext);
    QFETCH(QByteArray, tailRange);
    const QByteArray data = payload(300000);
    _server->route("/MusicFile.aspx", ScriptedHttpServer::bytes(data).withRanges());
    PlayerCacheFile* file = device(ext, partialPath(ext));
    QSignalSpy cached(file, &PlayerCacheFile::fileCached);
    QSignalSpy errors(file, &PlayerCacheFile::error);
    file->beginDownload();
    QVERIFY(file->isDownloading());
    QCOMPARE(file->playlistItem().state(), PlaylistItem::DownloadingState);
    QVERIFY(cached.wait(kWait) || cached.count() == 1);
    QCOMPARE(errors.count(), 0);

    const QString complete = _tmp->path() + "/" + name(5, ext);
    QVERIFY(!QFile::exists(partialPath(ext)));
    QCOMPARE(file->playlistItem().localPath(), complete);
    QVERIFY(!file->isPartial());
    // Nothing of the song lies in the clear on disk.
    const QByteArray disk = readFile(complete);
    QCOMPARE(disk.size(), data.size());
    QVERIFY(disk != data);
    QCOMPARE(scrambled(disk), data);
    QCOMPARE(readAllThrough(file), data);
    QVERIFY(file->atEnd());
    // The user's alone, under its final name too.
    QCOMPARE(QFile::permissions(complete) & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::Permissions());

    // The tail request may reach the server after the whole file came.
    QVERIFY(_server->waitForRequests(tailRange.isEmpty() ? 1 : 2, kWait));
    const QList<Request> requests = _server->requests();
    QVERIFY(requests.first().header("Range").isEmpty());
    QCOMPARE(requests.first().header("Host"), QByteArray("music.") + domain());
    QByteArrayList ranges;
    for (const Request& r : requests)
        if (!r.header("Range").isEmpty())
            ranges << r.header("Range");
    QCOMPARE(ranges, tailRange.isEmpty() ? QByteArrayList() : QByteArrayList{tailRange});
}

void TestPlayerCacheFile::downloadWithoutLength()
{
    // The size is known only once the whole file came from its start.
    const QByteArray data = payload(140000);
    _server->route("/MusicFile.aspx", ScriptedHttpServer::bytes(data).withoutContentLength());
    PlayerCacheFile* file = device("wav", partialPath("wav"));
    QSignalSpy cached(file, &PlayerCacheFile::fileCached);
    QSignalSpy errors(file, &PlayerCacheFile::error);
    file->beginDownload();
    QVERIFY(cached.wait(kWait) || cached.count() == 1);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(file->size(), qint64(data.size()));
    QCOMPARE(readAllThrough(file), data);
}

// An answer that names no size is bounded by the cache's size limit, not by
// the disk: past it the download ends with error 2.
void TestPlayerCacheFile::unsizedAnswerEndsAtTheCacheLimit()
{
    _conf->set("player", "max-cache-size", 100000);
    _server->route("/MusicFile.aspx", ScriptedHttpServer::bytes(payload(400000)).withoutContentLength());
    PlayerCacheFile* file = device("wav", partialPath("wav"));
    QSignalSpy cached(file, &PlayerCacheFile::fileCached);
    QSignalSpy errors(file, &PlayerCacheFile::error);
    file->beginDownload();
    QVERIFY(errors.wait(kWait) || errors.count() == 1);
    QCOMPARE(errors.first().first().value<PlayerCacheFile::Error>(), PlayerCacheFile::HttpError);
    QTRY_VERIFY_WITH_TIMEOUT(!file->isDownloading(), kWait);
    QCoreApplication::processEvents();
    QCOMPARE(errors.count(), 1);
    QCOMPARE(cached.count(), 0);
    QVERIFY(file->isPartial());
    QCOMPARE(file->downloadedSize(), qint64(100000));
    QCOMPARE(QFileInfo(partialPath("wav")).size(), qint64(100000));
}

void TestPlayerCacheFile::resumeContinuesAfterBytesOnDisk()
{
    const QByteArray data = payload(300000);
    writeFile(partialPath("mp3"), scrambled(data.left(100000)));
    _server->route("/MusicFile.aspx", ScriptedHttpServer::bytes(data).withRanges());
    PlayerCacheFile* file = device("mp3", partialPath("mp3"));
    QCOMPARE(file->downloadedSize(), qint64(100000));
    QSignalSpy cached(file, &PlayerCacheFile::fileCached);
    file->beginDownload();
    QVERIFY(cached.wait(kWait) || cached.count() == 1);
    QCOMPARE(_server->requests().first().header("Range"), QByteArray("bytes=100000-"));
    QCOMPARE(file->size(), qint64(300000));
    QCOMPARE(readAllThrough(file), data);
}

void TestPlayerCacheFile::resumeRefusedStartsOver_data()
{
    QTest::addColumn<int>("fault");
    QTest::newRow("range ignored: 200") << 0;
    QTest::newRow("part from another offset") << 1;
    QTest::newRow("file now shorter than the part on disk") << 2;
}

void TestPlayerCacheFile::resumeRefusedStartsOver()
{
    QFETCH(int, fault);
    const QByteArray data = payload(300000, 7);
    const QByteArray old = payload(fault == 2 ? 310000 : 5000, 3);
    writeFile(partialPath("wav"), scrambled(old));
    if (fault == 0)
        _server->route("/MusicFile.aspx", ScriptedHttpServer::bytes(data));
    else if (fault == 1)
        _server->respond("/MusicFile.aspx", [data](const Request& r) { return wrongRange(data, r); });
    else
        _server->route("/MusicFile.aspx", ScriptedHttpServer::bytes(data).withRanges());
    PlayerCacheFile* file = device("wav", partialPath("wav"));
    QSignalSpy cached(file, &PlayerCacheFile::fileCached);
    QSignalSpy errors(file, &PlayerCacheFile::error);
    file->beginDownload();
    QVERIFY(cached.wait(kWait) || cached.count() == 1);
    QCOMPARE(errors.count(), 0);
    const QList<Request> requests = _server->requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).header("Range"), QByteArray("bytes=") + QByteArray::number(old.size()) + "-");
    QVERIFY(requests.at(1).header("Range").isEmpty());
    // Never appended to the old bytes.
    QCOMPARE(scrambled(readFile(_tmp->path() + "/" + name(5, "wav"))), data);
}

void TestPlayerCacheFile::statusErrors_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<int>("error"); // 0: none
    QTest::newRow("302 to /File.aspx") << ScriptedHttpServer::redirect("/File.aspx?id=5") << 3;
    QTest::newRow("302 elsewhere") << ScriptedHttpServer::redirect("/Login.aspx") << 2;
    QTest::newRow("404") << ScriptedHttpServer::status(404, "gone") << 2;
    QTest::newRow("500") << ScriptedHttpServer::status(500) << 2;
    // Any redirect but the service's 302 to "/File.aspx" is an error: never a
    // download that ends as if it succeeded.
    QTest::newRow("301") << ScriptedHttpServer::redirect("/File.aspx", 301) << 2;
    QTest::newRow("303") << ScriptedHttpServer::redirect("/File.aspx", 303) << 2;
    QTest::newRow("307") << ScriptedHttpServer::redirect("/File.aspx", 307) << 2;
    QTest::newRow("empty file") << ScriptedHttpServer::bytes(QByteArray()) << 1;
}

void TestPlayerCacheFile::statusErrors()
{
    QFETCH(Reply, reply);
    QFETCH(int, error);
    _server->route("/MusicFile.aspx", reply);
    PlayerCacheFile* file = device("wav", partialPath("wav"));
    QSignalSpy errors(file, &PlayerCacheFile::error);
    file->beginDownload();
    QTRY_VERIFY_WITH_TIMEOUT(!file->isDownloading(), kWait);
    QCoreApplication::processEvents();
    QCOMPARE(errors.count(), error ? 1 : 0);
    if (error)
        QCOMPARE(int(errors.first().first().value<PlayerCacheFile::Error>()), error);
    QVERIFY(file->isPartial());
}

void TestPlayerCacheFile::dropThenResume_data()
{
    // When a copy of the dropped request reaches the server, if at all: the
    // access manager may send a request again on a new connection when the
    // server closes the old one, and drop the copy once the reply has
    // failed. A row that names one sends it itself, at its point; the
    // manager's own may come besides, at any point.
    QTest::addColumn<QString>("copy");
    QTest::newRow("no copy") << "none";
    QTest::newRow("copy before the resume") << "before";
    QTest::newRow("copy after the resume") << "after";
}

void TestPlayerCacheFile::dropThenResume()
{
    QFETCH(QString, copy);
    const QByteArray data = payload(300000);
    _server->routeSequence("/MusicFile.aspx", {ScriptedHttpServer::bytes(data).droppingAfter(120000),
                                               ScriptedHttpServer::bytes(data).withRanges()});
    PlayerCacheFile* file = device("wav", partialPath("wav"));
    QSignalSpy errors(file, &PlayerCacheFile::error);
    QSignalSpy cached(file, &PlayerCacheFile::fileCached);
    file->beginDownload();
    QVERIFY(errors.wait(kWait) || errors.count() == 1);
    QCOMPARE(errors.first().first().value<PlayerCacheFile::Error>(), PlayerCacheFile::NoDataError);
    QTRY_VERIFY_WITH_TIMEOUT(!file->isDownloading(), kWait);
    const qint64 kept = file->downloadedSize();
    QVERIFY(kept > 0 && kept < data.size());
    const QByteArray rest = "bytes=" + QByteArray::number(kept) + "-";

    // The dropped request as it came, sent again on a connection of its
    // own; `copies` counts those the server logged since.
    const QByteArray dropped = _server->requests().first().head;
    std::unique_ptr<QTcpSocket> copier;
    int copies = 0;
    QObject watch;
    connect(_server, &ScriptedHttpServer::requestReceived, &watch, [&](const Request& r) {
        if (copier && r.head == dropped)
            ++copies;
    });
    const auto sendCopy = [&] {
        copier.reset(new QTcpSocket);
        copier->connectToHost(QHostAddress::LocalHost, _server->port());
        copier->write(dropped + "\r\n");
    };
    if (copy == QLatin1String("before")) {
        sendCopy();
        QTRY_VERIFY_WITH_TIMEOUT(copies > 0, kWait);
    }
    // Every request the cache sends from here on, as its access manager
    // ends it (the watch goes before the list).
    QByteArrayList asked;
    connect(_proto, &QNetworkAccessManager::finished, &watch,
            [&asked](QNetworkReply* reply) { asked << reply->request().rawHeader("Range"); });
    if (copy == QLatin1String("after")) {
        // Once the server has the resume's request for a range, or where
        // the cache asks for none, once its request has ended.
        connect(_server, &ScriptedHttpServer::requestReceived, &watch, [&](const Request& r) {
            if (!copier && !r.header("Range").isEmpty())
                sendCopy();
        });
        connect(_proto, &QNetworkAccessManager::finished, &watch, [&] {
            if (!copier)
                sendCopy();
        });
    }

    file->beginDownload();
    QVERIFY(cached.wait(kWait) || cached.count() == 1);
    if (copy != QLatin1String("none"))
        QTRY_VERIFY_WITH_TIMEOUT(copies > 0, kWait);
    QCOMPARE(asked, QByteArrayList{rest});
    // The server's calls that ask for a range are the cache's: the first
    // asks for the rest. A copy of the dropped request, logged before or
    // after them, asks for the whole file, as the dropped request did.
    QByteArrayList ranged;
    for (const Request& r : _server->requests()) {
        if (!r.header("Range").isEmpty())
            ranged << r.header("Range");
    }
    QVERIFY(!ranged.isEmpty());
    QCOMPARE(ranged.first(), rest);
    QCOMPARE(readAllThrough(file), data);
}

void TestPlayerCacheFile::stallTimesOut()
{
    _server->route("/MusicFile.aspx", ScriptedHttpServer::bytes(payload(300000)).stallingAfter(1000));
    PlayerCacheFile* file = device("wav", partialPath("wav"));
    QSignalSpy errors(file, &PlayerCacheFile::error);
    file->beginDownload();
    QVERIFY(errors.wait(kWait) || errors.count() == 1);
    QCOMPARE(errors.first().first().value<PlayerCacheFile::Error>(), PlayerCacheFile::NoDataError);
    QCOMPARE(file->downloadedSize(), qint64(1000));
    QVERIFY(file->isPartial());
}

// The disk fills up: this process may write no file past 100,000 bytes
// while the song downloads (a link to /dev/full would be refused: the
// device opens no link).
void TestPlayerCacheFile::fullDiskIsWriteError()
{
    _server->route("/MusicFile.aspx", ScriptedHttpServer::bytes(payload(300000)));
    PlayerCacheFile* file = device("wav", partialPath("wav"));
    QVERIFY(file->isOpen());
    QSignalSpy errors(file, &PlayerCacheFile::error);
    struct rlimit old;
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 100000;
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    file->beginDownload();
    const bool failed = errors.wait(kWait) || errors.count() == 1;
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    QVERIFY(failed);
    QCOMPARE(errors.first().first().value<PlayerCacheFile::Error>(), PlayerCacheFile::DiskWriteError);
    QTRY_VERIFY_WITH_TIMEOUT(!file->isDownloading(), kWait);
    QCOMPARE(errors.count(), 1);
    QVERIFY(file->downloadedSize() <= 100000);
}

void TestPlayerCacheFile::tailServesReadsNearEnd()
{
    const QByteArray data = payload(1000000);
    _server->route("/MusicFile.aspx", ScriptedHttpServer::bytes(data).withRanges().stallingAfter(400000));
    PlayerCacheFile* file = device("mp3", partialPath("mp3"));
    file->beginDownload();
    QTRY_VERIFY_WITH_TIMEOUT(file->downloadedSize() == 400000 && file->streamIsReady(), kWait);
    QCOMPARE(file->size(), qint64(1000000));
    QVERIFY(std::any_of(_server->requests().cbegin(), _server->requests().cend(),
                        [](const Request& r) { return r.header("Range") == "bytes=999872-"; }));
    QCOMPARE(file->bytesAvailable(), qint64(400000));

    QVERIFY(file->seek(999900));
    char buf[1000];
    QCOMPARE(file->read(buf, sizeof buf), qint64(100));
    QCOMPARE(QByteArray(buf, 100), data.mid(999900));
    QVERIFY(file->atEnd());
    // Between the downloaded part and the tail: nothing yet, no waiting.
    QVERIFY(file->seek(500000));
    QCOMPARE(file->read(buf, sizeof buf), qint64(0));
    QVERIFY(file->seek(399990));
    QCOMPARE(file->read(buf, sizeof buf), qint64(10));
    QCOMPARE(QByteArray(buf, 10), data.mid(399990, 10));
    file->close();
    QVERIFY(!file->isDownloading());
}

QTEST_GUILESS_MAIN(TestPlayerCacheFile)
#include "tst_playercachefile.moc"
