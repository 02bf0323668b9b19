// The keep-alive client that carries the SOAP calls, against the scripted
// server: one write per request, connections kept and reused, the framing of
// answers from a server that lies about it, the one repeat on a connection
// the server closed while idle, the bound on connections, and aborts.

#include "keepalivehttpclient.h"
#include "scriptedhttpserver.h"

#include <QPointer>
#include <algorithm>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Every test posts through this request, so the header values the server records can be compared
// against exactly these strings; lineBreakInAHeaderSendsNothing starts from it and then overwrites
// SOAPAction.
QNetworkRequest soapRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setRawHeader("SOAPAction", "http://vantor.example/kiv/Auth");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/xml;charset=utf-8"));
    return request;
}

// Posts and runs the event loop until the reply has finished.
KeepAliveHttpReply* postAndWait(KeepAliveHttpClient& client, const QUrl& url, const QByteArray& body)
{
    // The spy is connected only after post returns, so a finished signal emitted inside post
    // itself would be missed; the wait would then time out after 20 s and the unfinished reply
    // would still be returned.
    KeepAliveHttpReply* reply = client.post(soapRequest(url), body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // The loop ends once finished has been seen or when a wait times out; it never fails the test
    // itself, so callers check isFinished or error afterwards.
    while (finished.isEmpty() && finished.wait(20000)) {
    }
    // The caller owns the reply; the tests wrap it in QScopedPointer or delete it through a
    // QPointer.
    return reply;
}

} // namespace

// Each slot builds its own ScriptedHttpServer and a fresh client, so connection numbers, request
// lists and connection counts start anew in every test.
class TestKeepAliveHttpClient : public QObject
{
    Q_OBJECT

private slots:
    void oneWritePerRequestOnOneConnection();
    // Each _data slot fills QTest's table of rows for the slot of the same name, which runs once
    // per row.
    void framingOfAnswers_data();
    void framingOfAnswers();
    void repeatOnlyWhenAnIdleConnectionClosed_data();
    void repeatOnlyWhenAnIdleConnectionClosed();
    void atMostSixConnectionsPerHost();
    void abortEndsAtOnceAndDropsTheConnection();
    void lineBreakInAHeaderSendsNothing();
};

// Head and body reach the server in one read, request after request on the
// same connection: nothing waits for the acknowledgement of a head.
void TestKeepAliveHttpClient::oneWritePerRequestOnOneConnection()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    // One keep-alive answer serves every request on this path, so nothing on the server side
    // forces a new connection.
    server.route("/s", ScriptedHttpServer::bytes("<ok/>", "text/xml").keepingAlive());

    KeepAliveHttpClient client;
    // 900 bytes, so the recorded Content-Length header must read exactly "900".
    const QByteArray body(900, 'x');
    for (int i = 0; i < 4; ++i) {
        // The reply is deleted at the end of each pass, before the next post, so deleting a
        // finished reply must leave its connection open for the next request.
        QScopedPointer<KeepAliveHttpReply> reply(postAndWait(client, server.url("/s"), body));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), QByteArray("<ok/>"));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    }
    const QList<ScriptedHttpServer::Request> requests = server.requests();
    QCOMPARE(requests.size(), 4);
    for (const ScriptedHttpServer::Request& r : requests) {
        // Connection 1 for all four requests shows the client reused its first connection; reads
        // equal to 1 shows head and body arrived in a single server read.
        QCOMPARE(r.connection, 1);
        QCOMPARE(r.reads, 1);
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.version, QByteArray("HTTP/1.1"));
        QCOMPARE(r.header("Host"), "127.0.0.1:" + QByteArray::number(server.port()));
        QCOMPARE(r.header("Content-Length"), QByteArray("900"));
        QCOMPARE(r.header("SOAPAction"), QByteArray("http://vantor.example/kiv/Auth"));
        QCOMPARE(r.header("Content-Type"), QByteArray("text/xml;charset=utf-8"));
        QCOMPARE(r.body, body);
    }
    // After four sequential requests the client still holds only that one connection.
    QCOMPARE(client.connectionCount(), 1);
}

// What a server says about the length of its answer is checked before it
// decides anything; a connection carries another request only when its
// answer ended exactly where its framing said.
void TestKeepAliveHttpClient::framingOfAnswers_data()
{
    // Columns: the exact bytes the server sends, whether it closes after them, the expected error
    // code as an int, the expected body, and whether the follow-up request shares the connection.
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("serverCloses");
    QTest::addColumn<int>("error");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("reused");

    const int ok = QNetworkReply::NoError;
    const int bad = QNetworkReply::ProtocolFailure;
    const int closed = QNetworkReply::RemoteHostClosedError;
    const QByteArray none;
    const QByteArray h = "HTTP/1.1 200 OK\r\n";
    const QByteArray chunked = h + "Transfer-Encoding: chunked\r\n\r\n";
    const QByteArray big(200000, 'a');
    // 200000 bytes of 'a' compressed; the gzip row expects the client to inflate them back to big.
    const QByteArray packed = ScriptedHttpServer::gzip(big);
    const QByteArray gz = h + "Content-Encoding: gzip\r\nContent-Length: ";
    // (64 << 20) + 1 is 67108865 zero bytes, which compress to a small body; the row built from it
    // expects ProtocolFailure, so the client must refuse based on the inflated size, not the bytes
    // on the wire.
    const QByteArray bomb = ScriptedHttpServer::gzip(QByteArray((64 << 20) + 1, '\0'));
    const QByteArray packedBomb = gz + QByteArray::number(bomb.size()) + "\r\n\r\n" + bomb;

    QTest::newRow("length") << h + "Content-Length: 5\r\n\r\nhello" << false << ok << QByteArray("hello")
                            << true;
    // The chunk extension ";x=1" and the trailer "T: 1" must be skipped; the chunks of 5 and 6
    // bytes join into the 11 bytes "hello world".
    QTest::newRow("chunked") << chunked + "5;x=1\r\nhello\r\n6\r\n world\r\n0\r\nT: 1\r\n\r\n"
                             << false << ok << QByteArray("hello world") << true;
    // The interim 100 answer is passed over and the final 200 answer is the one read; the
    // connection stays usable.
    QTest::newRow("interim answer first")
        << "HTTP/1.1 100 Continue\r\n\r\n" + h + "Content-Length: 2\r\n\r\nok" << false << ok
        << QByteArray("ok") << true;
    QTest::newRow("gzip body") << gz + QByteArray::number(packed.size()) + "\r\n\r\n" + packed << false << ok
                               << big << true;
    // A 204 carries no body even with Content-Length 7; since the connection is still reused, the
    // client does not wait for those 7 bytes.
    QTest::newRow("empty 204") << QByteArray("HTTP/1.1 204 No Content\r\nContent-Length: 7\r\n\r\n") << false
                               << ok << none << true;
    QTest::newRow("server error keeps its body")
        << QByteArray("HTTP/1.1 500 Oops\r\nContent-Length: 4\r\n\r\nfail") << false
        << int(QNetworkReply::InternalServerError) << QByteArray("fail") << true;
    QTest::newRow("connection close")
        << h + "Connection: close\r\nContent-Length: 2\r\n\r\nok" << false << ok << QByteArray("ok") << false;
    QTest::newRow("http/1.0 answer") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok") << false
                                     << ok << QByteArray("ok") << false;
    QTest::newRow("body ends with the close")
        << h + "\r\nuntil close" << true << ok << QByteArray("until close") << false;
    // Only the 3 announced bytes become the body; the extra "def" would be misread as the start of
    // the next answer, so the connection is not reused.
    QTest::newRow("bytes past the length")
        << h + "Content-Length: 3\r\n\r\nabcdef" << false << ok << QByteArray("abc") << false;
    // This row and the ones below are each rejected with ProtocolFailure and the connection is
    // dropped, so the follow-up opens a new one.
    QTest::newRow("two lengths") << h + "Content-Length: 3\r\nContent-Length: 6\r\n\r\nabcdef" << false << bad
                                 << none << false;
    QTest::newRow("length and chunks")
        << h + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"
        << false << bad << none << false;
    QTest::newRow("length not a number")
        << h + "Content-Length: 3x\r\n\r\nabc" << false << bad << none << false;
    QTest::newRow("length past the bound")
        << h + "Content-Length: 99999999999\r\n\r\nabc" << false << bad << none << false;
    QTest::newRow("unknown transfer coding")
        << h + "Transfer-Encoding: gzip, chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"
        << false << bad << none << false;
    QTest::newRow("chunk size not a number") << chunked + "zz\r\nabc\r\n0\r\n\r\n"
                                             << false << bad << none << false;
    // Twenty hex digits do not fit in 64 bits.
    QTest::newRow("chunk size overflows") << chunked + "ffffffffffffffffffff\r\nabc\r\n0\r\n\r\n"
                                          << false << bad << none << false;
    // The size says 2, but 3 bytes come before the line end.
    QTest::newRow("chunk longer than its size") << chunked + "2\r\nabc\r\n0\r\n\r\n"
                                                << false << bad << none << false;
    // 5000 digits with no line end: a size line that never ends must fail rather than be waited
    // on.
    QTest::newRow("chunk size line without end")
        << chunked + QByteArray(5000, '1') << false << bad << none << false;
    QTest::newRow("gzip past the bound") << packedBomb << false << bad << none << false;
    // Content-Length 4 matches the body, but "abcd" is not gzip data.
    QTest::newRow("broken gzip") << gz + "4\r\n\r\nabcd" << false << bad << none << false;
    QTest::newRow("switch of protocols")
        << QByteArray("HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n") << false << bad << none
        << false;
    // Only 4 of the 10 announced bytes arrive before the close; this is reported as the host
    // closing, not as a framing fault.
    QTest::newRow("close inside the body")
        << h + "Content-Length: 10\r\n\r\nabcd" << true << closed << none << false;
    QTest::newRow("close inside the chunks") << chunked + "5\r\nab" << true << closed << none << false;
    QTest::newRow("close before the head")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-") << true << closed << none << false;
}

void TestKeepAliveHttpClient::framingOfAnswers()
{
    QFETCH(QByteArray, raw);
    QFETCH(bool, serverCloses);
    QFETCH(int, error);
    QFETCH(QByteArray, body);
    QFETCH(bool, reused);

    ScriptedHttpServer server;
    QVERIFY(server.listen());
    // Without keepingAlive the scripted server closes after sending the raw bytes, which the
    // "close" rows need.
    ScriptedHttpServer::Reply first = ScriptedHttpServer::rawReply(raw);
    if (!serverCloses)
        first.keepingAlive();
    // The second scripted answer is always a clean keep-alive "next", so the follow-up request
    // succeeds whatever the first row did.
    server.routeSequence("/s", {first, ScriptedHttpServer::bytes("next").keepingAlive()});

    KeepAliveHttpClient client;
    QScopedPointer<KeepAliveHttpReply> reply(postAndWait(client, server.url("/s"), "<a/>"));
    QVERIFY(reply->isFinished());
    QCOMPARE(int(reply->error()), error);
    // The body is checked when there is no error, or when the row expects one despite the error,
    // as with the 500 row's "fail".
    if (error == QNetworkReply::NoError || body.size() > 0)
        QCOMPARE(reply->readAll(), body);
    // No row may be repeated: every first request here goes out on a fresh connection.
    QVERIFY(!reply->wasRetried());

    // The next request shows whether the connection was kept.
    QScopedPointer<KeepAliveHttpReply> next(postAndWait(client, server.url("/s"), "<b/>"));
    QCOMPARE(next->error(), QNetworkReply::NoError);
    QCOMPARE(next->readAll(), QByteArray("next"));
    const QList<ScriptedHttpServer::Request> requests = server.requests();
    QCOMPARE(requests.size(), 2);
    // Requests with equal connection numbers went over the same socket, which shows whether the
    // first answer left the connection reusable.
    QCOMPARE(requests.at(1).connection == requests.at(0).connection, reused);
}

// A request goes out a second time only when a connection that had served
// before closed with no byte of its answer: the server ended an idle
// connection and saw nothing. A fresh connection, or an answer begun, is
// never repeated, and the repeat happens once.
void TestKeepAliveHttpClient::repeatOnlyWhenAnIdleConnectionClosed_data()
{
    using Reply = ScriptedHttpServer::Reply;
    QTest::addColumn<QList<Reply>>("replies");
    QTest::addColumn<bool>("warmUp");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("retried");
    QTest::addColumn<int>("requestsSeen");

    // The warm-up request takes the first reply, the request under test the second, and a repeat
    // the third.
    const Reply ok = ScriptedHttpServer::bytes("fine").keepingAlive();
    // Three requests seen: warm-up, the one the hang-up swallowed, and its repeat on a new
    // connection.
    QTest::newRow("reused connection closed, repeated on a fresh one")
        << QList<Reply>{ok, ScriptedHttpServer::hangUp(), ok} << true << int(QNetworkReply::NoError) << true
        << 3;
    // The repeat also meets a hang-up; the error is reported and the count stays at 3, so there is
    // only ever one repeat.
    QTest::newRow("the repeat closed too: no third try")
        << QList<Reply>{ok, ScriptedHttpServer::hangUp(), ScriptedHttpServer::hangUp()} << true
        << int(QNetworkReply::RemoteHostClosedError) << true << 3;
    // droppingAfter(3) sends part of the answer before closing; an answer that has begun is never
    // sent again, so the server sees only 2 requests.
    QTest::newRow("answer begun, then closed: not repeated")
        << QList<Reply>{ok, ScriptedHttpServer::bytes("0123456789").droppingAfter(3), ok} << true
        << int(QNetworkReply::RemoteHostClosedError) << false << 2;
    // Without a warm-up the connection is fresh, so its close is reported rather than repeated.
    QTest::newRow("fresh connection closed: not repeated")
        << QList<Reply>{ScriptedHttpServer::hangUp(), ok} << false
        << int(QNetworkReply::RemoteHostClosedError) << false << 1;
}

void TestKeepAliveHttpClient::repeatOnlyWhenAnIdleConnectionClosed()
{
    using Reply = ScriptedHttpServer::Reply;
    QFETCH(QList<Reply>, replies);
    QFETCH(bool, warmUp);
    QFETCH(int, error);
    QFETCH(bool, retried);
    QFETCH(int, requestsSeen);

    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.routeSequence("/s", replies);
    KeepAliveHttpClient client;
    if (warmUp) {
        QScopedPointer<KeepAliveHttpReply> first(postAndWait(client, server.url("/s"), "<a/>"));
        QCOMPARE(first->error(), QNetworkReply::NoError);
    }
    QScopedPointer<KeepAliveHttpReply> second(postAndWait(client, server.url("/s"), "<b/>"));
    QCOMPARE(int(second->error()), error);
    QCOMPARE(second->wasRetried(), retried);
    if (error == QNetworkReply::NoError)
        QCOMPARE(second->readAll(), QByteArray("fine"));
    QCOMPARE(server.requestCount(), requestsSeen);
    const QList<ScriptedHttpServer::Request> requests = server.requests();
    // Before the hang-up, the request under test reached the server on the warm-up's connection.
    if (warmUp)
        QCOMPARE(requests.at(1).connection, requests.at(0).connection);
    // The repeat went out on a different connection and carried the same body as the request it
    // repeats.
    if (requestsSeen == 3) {
        QVERIFY(requests.at(2).connection != requests.at(1).connection);
        QCOMPARE(requests.at(2).body, QByteArray("<b/>"));
    }
}

// As with the access manager, six connections to a host at most; the rest
// wait for one of them and all are answered.
void TestKeepAliveHttpClient::atMostSixConnectionsPerHost()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    // The answers wait until all six connections hold a request.
    QList<QPointer<KeepAliveHttpReply>> replies;
    // The 50 ms delay keeps answers back long enough for the first requests to occupy connections
    // while the rest queue.
    server.route("/s", ScriptedHttpServer::bytes("r").keepingAlive().delayed(50));
    KeepAliveHttpClient client;
    // Nine distinct bodies, "0" to "8", so nine entries in the bodies set prove each request
    // reached the server exactly once.
    for (int i = 0; i < 9; ++i)
        replies.append(client.post(soapRequest(server.url("/s")), QByteArray::number(i)));
    // The QPointers are dereferenced without a null check; nothing in this test deletes the
    // replies before they finish.
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(replies.cbegin(), replies.cend(),
                    [](const QPointer<KeepAliveHttpReply>& r) { return r->isFinished(); }),
        20000);
    QSet<int> connections;
    QSet<QByteArray> bodies;
    for (const ScriptedHttpServer::Request& r : server.requests()) {
        connections.insert(r.connection);
        bodies.insert(r.body);
    }
    QCOMPARE(bodies.size(), 9);
    QVERIFY(connections.size() <= KeepAliveHttpClient::MaxConnectionsPerHost);
    QVERIFY(client.connectionCount() <= KeepAliveHttpClient::MaxConnectionsPerHost);
    for (const auto& r : qAsConst(replies)) {
        QCOMPARE(r->error(), QNetworkReply::NoError);
        QCOMPARE(r->readAll(), QByteArray("r"));
    }
}

// An abort ends the reply at once, with the access manager's signals; the
// connection that carried it goes, and the next request opens another.
void TestKeepAliveHttpClient::abortEndsAtOnceAndDropsTheConnection()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.routeSequence("/s", {ScriptedHttpServer::never(), ScriptedHttpServer::bytes("after")});
    KeepAliveHttpClient client;
    QPointer<KeepAliveHttpReply> reply = client.post(soapRequest(server.url("/s")), "<a/>");
    // Waiting until the request reaches the server makes the abort hit a request already in
    // flight, not one still queued.
    QVERIFY(server.waitForRequests(1));
    QSignalSpy errors(reply.data(), &QNetworkReply::errorOccurred);
    QSignalSpy finished(reply.data(), &QNetworkReply::finished);
    reply->abort();
    // Both signals are counted right after abort returns, so they are emitted synchronously inside
    // it.
    QCOMPARE(errors.size(), 1);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    // The client lets go of the connection at once, and the server later sees it closed.
    QCOMPARE(client.connectionCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 20000);
    // Nothing more comes from it.
    QScopedPointer<KeepAliveHttpReply> next(postAndWait(client, server.url("/s"), "<b/>"));
    QCOMPARE(next->readAll(), QByteArray("after"));
    // Still one finished: the aborted reply receives nothing late, even after more traffic on the
    // client.
    QCOMPARE(finished.size(), 1);
    delete reply;

    // A reply deleted while its answer is on its way takes its connection along.
    server.route("/s", ScriptedHttpServer::never());
    QPointer<KeepAliveHttpReply> gone = client.post(soapRequest(server.url("/s")), "<c/>");
    // Three requests in all: "<a/>", "<b/>" and "<c/>".
    QVERIFY(server.waitForRequests(3));
    delete gone;
    // Deleting the pending reply closes its connection right away instead of leaving it for reuse.
    QCOMPARE(client.connectionCount(), 0);
}

// A header value with a line break would add header lines of its own.
void TestKeepAliveHttpClient::lineBreakInAHeaderSendsNothing()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.route("/s", ScriptedHttpServer::bytes("ok"));
    KeepAliveHttpClient client;
    QNetworkRequest request = soapRequest(server.url("/s"));
    // The line break would turn the rest of the value into a header line of its own.
    request.setRawHeader("SOAPAction", "urn:a\r\nX-Injected: 1");
    QScopedPointer<KeepAliveHttpReply> reply(client.post(request, "<a/>"));
    QSignalSpy finished(reply.data(), &QNetworkReply::finished);
    QVERIFY(finished.wait(20000));
    // The request is refused before any connection is opened: the server sees no request and the
    // client holds no connection.
    QCOMPARE(reply->error(), QNetworkReply::ProtocolInvalidOperationError);
    QCOMPARE(server.requestCount(), 0);
    QCOMPARE(client.connectionCount(), 0);
}

// Runs the tests under a QCoreApplication, whose event loop the signal spies and timeouts depend
// on.
QTEST_GUILESS_MAIN(TestKeepAliveHttpClient)
#include "tst_keepalivehttpclient.moc"
