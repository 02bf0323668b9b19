// vk-test-labels: integration
#include "connectionreceiver.h"
#include "directconnectionpool.h"
#include "directnetworkreply.h"
#include "rate.h"
#include "scriptedhttpserver.h"

#include <QNetworkProxy>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

using Reply = ScriptedHttpServer::Reply;

namespace {

// What one GET delivered.
struct Got
{
    QByteArray body;
    QList<int> errors;
    int finished = 0;
    bool kept = false;
    bool retried = false;
};

// One GET read to its end; with a file descriptor its body goes into the
// file by a receiver once the head is read.
Got fetch(const QUrl& url, int fileFd = -1)
{
    Got got;
    auto* reply = new DirectNetworkReply(QNetworkRequest(url), QNetworkAccessManager::GetOperation);
    QObject::connect(reply, &QIODevice::readyRead, reply, [reply, &got] { got.body += reply->readAll(); });
    QObject::connect(reply, QOverload<QNetworkReply::NetworkError>::of(&DirectNetworkReply::error), reply,
                     [&got](QNetworkReply::NetworkError e) { got.errors << int(e); });
    QObject::connect(reply, &DirectNetworkReply::metaDataChanged, reply, [reply, fileFd] {
        if (fileFd >= 0)
            reply->receiveInto(fileFd, 0, -1);
    });
    QObject::connect(reply, &DirectNetworkReply::finished, reply, [reply, &got] {
        ++got.finished;
        got.body += reply->readAll();
    });
    QElapsedTimer clock;
    clock.start();
    while (got.finished == 0 && clock.elapsed() < 20000)
        QTest::qWait(2);
    got.kept = reply->cameOnKeptConnection();
    got.retried = reply->wasRetried();
    delete reply;
    return got;
}

// Numbers in a row: a piece out of its place shows.
QByteArray pattern(int n)
{
    QByteArray b;
    for (int i = 0; b.size() < n; ++i)
        b += QByteArray::number(i) + ",";
    b.truncate(n);
    return b;
}

} // namespace

class TestDirectKeepAlive : public QObject
{
    Q_OBJECT
private:
    ScriptedHttpServer* _server = nullptr;
    QTemporaryDir _dir;

    // The server's connection number of each request, in order.
    QList<int> connections() const
    {
        QList<int> out;
        for (const ScriptedHttpServer::Request& r : _server->requests())
            out << r.connection;
        return out;
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void twoGetsShareOneConnection_data();
    void twoGetsShareOneConnection();
    void closedKeptConnectionGoesFresh_data();
    void closedKeptConnectionGoesFresh();
    void unfitConnectionIsNotReused_data();
    void unfitConnectionIsNotReused();
    void abortedAnswerClosesItsConnection();
    void idleConnectionsEnd();
    void proxiedGetClosesAsBefore();
};

void TestDirectKeepAlive::initTestCase()
{
    QVERIFY(_dir.isValid());
    RateEngine::instance()->timer()->stop();
}

void TestDirectKeepAlive::init()
{
    _server = new ScriptedHttpServer(this);
    QVERIFY(_server->listen());
}

void TestDirectKeepAlive::cleanup()
{
    DirectConnectionPool::instance()->clear();
    DirectConnectionPool::setIdleTimeout(15000);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::DefaultProxy);
    delete _server;
    _server = nullptr;
}

// The first GET's connection carries the second: the answer's end is found
// by its length, its last chunk, or its status, never by a close.
void TestDirectKeepAlive::twoGetsShareOneConnection_data()
{
    QTest::addColumn<Reply>("script");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("intoFile");
    const QByteArray big = pattern(300000);
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                               "5\r\nhello\r\n7;ext=1\r\n, world\r\n0\r\nX-Trailer: t\r\n\r\n";
    // clang-format off
    QTest::newRow("length") << ScriptedHttpServer::bytes("hello").keepingAlive() << QByteArray("hello") << false;
    QTest::newRow("length, large, trickled") << ScriptedHttpServer::bytes(big).trickle(65536, 1).keepingAlive() << big << false;
    QTest::newRow("length, into a file") << ScriptedHttpServer::bytes(big).keepingAlive() << big << true;
    QTest::newRow("length 0") << ScriptedHttpServer::bytes(QByteArray()).keepingAlive() << QByteArray() << false;
    QTest::newRow("chunked") << ScriptedHttpServer::rawReply(chunked).keepingAlive() << QByteArray("hello, world") << false;
    QTest::newRow("chunked, one byte at a time") << ScriptedHttpServer::rawReply(chunked).trickle(1, 1).keepingAlive() << QByteArray("hello, world") << false;
    // No body follows these heads, whatever length they name.
    QTest::newRow("304 naming a length") << ScriptedHttpServer::rawReply("HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\n").keepingAlive() << QByteArray() << false;
    QTest::newRow("204") << ScriptedHttpServer::rawReply("HTTP/1.1 204 No Content\r\n\r\n").keepingAlive() << QByteArray() << false;
    // clang-format on
}

void TestDirectKeepAlive::twoGetsShareOneConnection()
{
    QFETCH(Reply, script);
    QFETCH(QByteArray, body);
    QFETCH(bool, intoFile);
    _server->route("/a", script);
    int fd = -1;
    if (intoFile) {
        fd = ::open(QFile::encodeName(_dir.filePath(QStringLiteral("f"))).constData(),
                    O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
    }
    for (int i = 0; i < 2; ++i) {
        if (fd >= 0)
            QCOMPARE(::ftruncate(fd, 0), 0);
        const Got got = fetch(_server->url("/a"), fd);
        QCOMPARE(got.finished, 1);
        QCOMPARE(got.errors, QList<int>());
        if (fd >= 0) {
            QByteArray stored(body.size() + 1, '\0');
            QCOMPARE(::pread(fd, stored.data(), size_t(stored.size()), 0), ssize_t(body.size()));
            stored.chop(1);
            QCOMPARE(stored, body);
        } else {
            QCOMPARE(got.body, body);
        }
        QCOMPARE(got.kept, i == 1);
    }
    if (fd >= 0)
        ::close(fd);
    QCOMPARE(_server->requestCount(), 2);
    QCOMPARE(connections(), QList<int>({1, 1}));
    const ScriptedHttpServer::Request r = _server->lastRequest();
    QCOMPARE(r.version, QByteArray("HTTP/1.1"));
    QCOMPARE(r.header("Connection").toLower(), QByteArray("keep-alive"));
}

// A server that closed a kept connection, while idle or as the request came,
// costs a fresh connection and no error.
void TestDirectKeepAlive::closedKeptConnectionGoesFresh_data()
{
    QTest::addColumn<bool>("whileIdle");
    QTest::newRow("closed while idle") << true;
    QTest::newRow("closed as the request came") << false;
}

void TestDirectKeepAlive::closedKeptConnectionGoesFresh()
{
    QFETCH(bool, whileIdle);
    const Reply ok = ScriptedHttpServer::bytes("again").keepingAlive();
    if (whileIdle)
        _server->route("/a", ok);
    else
        _server->routeSequence("/a", {ok, ScriptedHttpServer::hangUp(), ok});
    QCOMPARE(fetch(_server->url("/a")).body, QByteArray("again"));
    if (whileIdle)
        _server->dropAllConnections();
    const Got got = fetch(_server->url("/a"));
    QCOMPARE(got.errors, QList<int>());
    QCOMPARE(got.body, QByteArray("again"));
    QCOMPARE(got.retried, !whileIdle);
    QCOMPARE(connections(), whileIdle ? QList<int>({1, 2}) : QList<int>({1, 1, 2}));
}

// Only an answer read to its exact end leaves its connection for another
// request: a short body fails, and bytes past the end or a close announced
// by the server end the connection.
void TestDirectKeepAlive::unfitConnectionIsNotReused_data()
{
    QTest::addColumn<Reply>("second");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("error");
    const QByteArray big = pattern(200000);
    const int closed = int(QNetworkReply::RemoteHostClosedError);
    // clang-format off
    // The server closes after these bytes, without a word of it in the head.
    QTest::newRow("length, cut short") << ScriptedHttpServer::rawReply("HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n" + big.left(1000)) << big.left(1000) << closed;
    QTest::newRow("chunked, cut short") << ScriptedHttpServer::rawReply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n9\r\nwor") << QByteArray("hellowor") << closed;
    QTest::newRow("bytes past the length") << ScriptedHttpServer::rawReply("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbodyEXTRA").keepingAlive() << QByteArray("body") << 0;
    QTest::newRow("server says close") << ScriptedHttpServer::bytes("bye").withHeader("Connection", "close").keepingAlive() << QByteArray("bye") << 0;
    QTest::newRow("answer of HTTP/1.0") << ScriptedHttpServer::rawReply("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nold").keepingAlive() << QByteArray("old") << 0;
    // clang-format on
}

void TestDirectKeepAlive::unfitConnectionIsNotReused()
{
    QFETCH(Reply, second);
    QFETCH(QByteArray, body);
    QFETCH(int, error);
    const Reply ok = ScriptedHttpServer::bytes("ok").keepingAlive();
    _server->routeSequence("/a", {ok, second, ok});
    QCOMPARE(fetch(_server->url("/a")).errors, QList<int>());
    const Got got = fetch(_server->url("/a"));
    QVERIFY(got.kept);
    QCOMPARE(got.body, body);
    QCOMPARE(got.errors, error ? QList<int>{error} : QList<int>());
    const Got third = fetch(_server->url("/a"));
    QCOMPARE(third.errors, QList<int>());
    QCOMPARE(third.body, QByteArray("ok"));
    QVERIFY(!third.kept);
    QCOMPARE(connections(), QList<int>({1, 1, 2}));
}

// A reader that stops in the middle leaves the rest of the answer on the
// connection: it is closed, never handed to the next request.
void TestDirectKeepAlive::abortedAnswerClosesItsConnection()
{
    const QByteArray big = pattern(100000);
    _server->routeSequence("/a", {ScriptedHttpServer::bytes(big).stallingAfter(500).keepingAlive(),
                                  ScriptedHttpServer::bytes("ok").keepingAlive()});
    auto* reply =
        new DirectNetworkReply(QNetworkRequest(_server->url("/a")), QNetworkAccessManager::GetOperation);
    QSignalSpy meta(reply, &DirectNetworkReply::metaDataChanged);
    QTRY_VERIFY_WITH_TIMEOUT(meta.count() == 1 && reply->bytesAvailable() > 0, 20000);
    reply->abort();
    delete reply;
    const Got got = fetch(_server->url("/a"));
    QCOMPARE(got.body, QByteArray("ok"));
    QVERIFY(!got.kept);
    QCOMPARE(connections(), QList<int>({1, 2}));
}

// Idle connections are closed after the idle time-out; at most a few wait
// per host.
void TestDirectKeepAlive::idleConnectionsEnd()
{
    DirectConnectionPool* pool = DirectConnectionPool::instance();
    QVERIFY(pool);
    // Long enough that none ends before all were put back, however slow
    // the machine; then short, for the ones waiting.
    DirectConnectionPool::setIdleTimeout(600000);
    _server->route("/a", ScriptedHttpServer::bytes("x").keepingAlive());
    const int n = DirectConnectionPool::MaxIdlePerHost + 2;
    QList<DirectNetworkReply*> replies;
    for (int i = 0; i < n; ++i)
        replies << new DirectNetworkReply(QNetworkRequest(_server->url("/a")),
                                          QNetworkAccessManager::GetOperation);
    for (DirectNetworkReply* r : qAsConst(replies))
        QTRY_VERIFY_WITH_TIMEOUT(r->isFinished(), 20000);
    for (DirectNetworkReply* r : qAsConst(replies)) {
        QCOMPARE(r->readAll(), QByteArray("x"));
        QCOMPARE(r->error(), QNetworkReply::NoError);
    }
    qDeleteAll(replies);
    QCOMPARE(_server->requestCount(), n);
    QCOMPARE(pool->idleCount(QStringLiteral("127.0.0.1"), _server->port()),
             DirectConnectionPool::MaxIdlePerHost);
    DirectConnectionPool::setIdleTimeout(100);
    QTRY_COMPARE_WITH_TIMEOUT(pool->idleCount(), 0, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(_server->openConnections(), 0, 20000);
}

// Through a proxy the request speaks HTTP/1.0 and its connection ends with it.
void TestDirectKeepAlive::proxiedGetClosesAsBefore()
{
    _server->route("*", ScriptedHttpServer::status(403));
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", _server->port()));
    DirectNetworkReply reply(QNetworkRequest(QUrl("http://download.example/f")),
                             QNetworkAccessManager::GetOperation);
    QVERIFY(!reply.keepsAlive());
    QVERIFY(_server->waitForRequests(1));
    QCOMPARE(_server->lastRequest().method, QByteArray("CONNECT"));
    QTRY_VERIFY_WITH_TIMEOUT(reply.isFinished(), 20000);
    QCOMPARE(DirectConnectionPool::instance()->idleCount(), 0);
}

QTEST_GUILESS_MAIN(TestDirectKeepAlive)
#include "tst_directkeepalive.moc"
