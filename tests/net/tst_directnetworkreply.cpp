// vk-test-labels: integration
#include "bdebug.h"
#include "directnetworkreply.h"
#include "headeriodevice.h"
#include "inifile.h"
#include "scriptedhttpserver.h"
#include "settings.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using Reply = ScriptedHttpServer::Reply;

namespace {

// What one reply did, collected while it ran.
struct Outcome
{
    // Bytes taken from the reply, appended both on each readyRead and once more on finished, so
    // the whole body ends up here.
    QByteArray body;
    // Count of finished signals; run() only succeeds when it is exactly 1.
    int finished = 0;
    // Each error signal's code as an int, in the order they came; an empty list means none was
    // emitted.
    QList<int> errors;
    int metaData = 0;
    // The sent value of every uploadProgress signal; the last entry is the total sent.
    QList<qint64> uploads;
    // The -1 start value tells apart "no downloadProgress seen" from a progress of zero bytes.
    qint64 lastDownload = -1;
    qint64 lastDownloadTotal = 0;
};

// Drains the reply as it delivers and waits until it finished.
bool run(DirectNetworkReply* reply, Outcome* out, int timeoutMs = 20000)
{
    // Every connection uses the reply as its context, so all of them go away when the test deletes
    // the reply.
    QObject::connect(reply, &QIODevice::readyRead, reply, [reply, out] { out->body += reply->readAll(); });
    // Reads again on finished so bytes that arrived with no further readyRead after them are still
    // collected.
    QObject::connect(reply, &DirectNetworkReply::finished, reply, [reply, out] {
        ++out->finished;
        out->body += reply->readAll();
    });
    // QOverload picks the error signal out of the overloaded name, which is also the error()
    // getter.
    QObject::connect(reply, QOverload<QNetworkReply::NetworkError>::of(&DirectNetworkReply::error), reply,
                     [out](QNetworkReply::NetworkError e) { out->errors << int(e); });
    QObject::connect(reply, &DirectNetworkReply::metaDataChanged, reply, [out] { ++out->metaData; });
    QObject::connect(reply, &DirectNetworkReply::uploadProgress, reply,
                     [out](qint64 sent, qint64) { out->uploads << sent; });
    QObject::connect(reply, &DirectNetworkReply::downloadProgress, reply, [out](qint64 got, qint64 total) {
        out->lastDownload = got;
        out->lastDownloadTotal = total;
    });
    // Polls every 5 ms. qWait runs the event loop, which is what lets the reply make progress at
    // all.
    QElapsedTimer clock;
    clock.start();
    while (out->finished == 0 && clock.elapsed() < timeoutMs)
        QTest::qWait(5);
    // A second finished() would arrive with the events that follow.
    QTest::qWait(20);
    // A timeout leaves finished at 0 and a double finish makes it 2; both make run() fail.
    return out->finished == 1;
}

// Deterministic body content. (i * 13) % 26 is only ever 0 or 13, so the bytes alternate 'A' and
// 'N': pattern(4) is "ANAN".
QByteArray pattern(int n)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char('A' + (i * 13) % 26);
    return b;
}

// A body whose size is known at once but whose bytes arrive later.
class LateDevice : public QIODevice
{
public:
    // The whole body, fixed at construction; size() reports its length before any byte is
    // readable.
    QByteArray data;
    // How many bytes from the start may be read so far; it only grows, through release().
    qint64 ready = 0;
    // Opened here, so the reply can be handed the device and start reading at once.
    explicit LateDevice(const QByteArray& d) : data(d) { open(QIODevice::ReadOnly); }
    qint64 size() const override { return data.size(); }
    // Makes n more bytes readable, capped at the body's end. With 10000 bytes, release(4000) then
    // release(6000) gives ready == 10000. readyRead tells the reader to try again.
    void release(qint64 n)
    {
        ready = qMin<qint64>(data.size(), ready + n);
        emit readyRead();
    }

protected:
    // Returning 0 means "nothing yet, wait" while bytes are still held back. -1, end of data, is
    // returned only once pos() has reached the body's size.
    qint64 readData(char* dst, qint64 max) override
    {
        const qint64 n = qMin(max, ready - pos());
        if (n <= 0)
            return pos() >= data.size() ? -1 : 0;
        memcpy(dst, data.constData() + pos(), size_t(n));
        return n;
    }
    // The device is read-only: writes are refused with -1.
    qint64 writeData(const char*, qint64) override { return -1; }
};

// Every message text passed to captureLog, in order; cleared before use.
QStringList g_log;
// Message handler that keeps only the text, dropping type and context, so a test can search all
// output as one string.
void captureLog(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    g_log << msg;
}

} // namespace

class TestDirectNetworkReply : public QObject
{
    Q_OBJECT
private:
    // Created fresh in init() and deleted in cleanup(), so routes and request records never carry
    // over between tests.
    ScriptedHttpServer* _server = nullptr;
    // Holds the files written by the upload and receive tests; it is removed along with the test
    // object.
    QTemporaryDir _dir;

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void requestLine_data();
    void requestLine();
    void hostHeader_data();
    void hostHeader();
    void urlWithoutPortUsesPort80();
    void responses_data();
    void responses();
    void ranges_data();
    void ranges();
    void abortBeforeConnect();
    void abortWhileWaiting();
    void connectionRefused();
    void otherSchemesRefused_data();
    void otherSchemesRefused();
    void stalledBodyCanBeAborted();
    void readBufferBoundsBuffering();
    void readerTakingWhatIsThereKeepsItFlowing();
    void bodyReadAfterTheClose_data();
    void bodyReadAfterTheClose();
    void uploadFile();
    void uploadWaitsForDevice();
    void uploadBehindFullSocket();
    void uploadBytesGzip();
    void writeSteps_data();
    void writeSteps();
    void sendBufferPolicies();
    void sizeSettings_data();
    void sizeSettings();
    void debugLinesAreRedacted();
    void serverSpeaksWithQtClient_data();
    void serverSpeaksWithQtClient();
    void receiveIntoFile_data();
    void receiveIntoFile();
    void receiveIntoRefused();
};

void TestDirectNetworkReply::initTestCase()
{
    QVERIFY(_dir.isValid());
    // Stops the shared RateEngine's timer once, before any test runs.
    RateEngine::instance()->timer()->stop();
}

void TestDirectNetworkReply::init()
{
    // Each test gets a new listening server; _server->url() builds addresses that point at it.
    _server = new ScriptedHttpServer(this);
    QVERIFY(_server->listen());
}

void TestDirectNetworkReply::cleanup()
{
    // Deleting the server closes its connections before the next test's init() makes a new one.
    delete _server;
    _server = nullptr;
    // The send buffer policy is a static setting that sendBufferPolicies changes. Restoring it
    // here keeps later tests on the kernel policy even if that test stops midway.
    DirectNetworkReply::setSendBufferPolicy(DirectNetworkReply::KernelSendBuffer);
}

void TestDirectNetworkReply::requestLine_data()
{
    QTest::addColumn<QString>("pathAndQuery");
    QTest::addColumn<bool>("isGet");
    QTest::addColumn<QByteArray>("line");
    // clang-format off
    QTest::newRow("post drops query") << "/file/?x=1&t=2" << false << QByteArray("POST /file/ HTTP/1.0");
    QTest::newRow("get keeps query") << "/file?x=1&y=a%20b" << true << QByteArray("GET /file?x=1&y=a%20b HTTP/1.1");
    QTest::newRow("encoded space stays encoded") << "/a%20b" << true << QByteArray("GET /a%20b HTTP/1.1");
    // Percent-encoded CR LF must stay encoded; decoding it would start a new "Evil" header line in
    // the request head.
    QTest::newRow("no header injection") << "/x%0D%0AEvil:%201" << true << QByteArray("GET /x%0D%0AEvil:%201 HTTP/1.1");
    // A non-ASCII path goes out as percent-encoded UTF-8: "ü" becomes "%C3%BC".
    QTest::newRow("non-ascii path") << QString::fromUtf8("/ü") << true << QByteArray("GET /%C3%BC HTTP/1.1");
    // An empty path is sent as "/".
    QTest::newRow("empty path") << "" << true << QByteArray("GET / HTTP/1.1");
    // clang-format on
}

void TestDirectNetworkReply::requestLine()
{
    QFETCH(QString, pathAndQuery);
    QFETCH(bool, isGet);
    QFETCH(QByteArray, line);
    // The "*" route answers "ok" to any path.
    _server->route("*", ScriptedHttpServer::bytes("ok"));
    QNetworkRequest req(_server->url(pathAndQuery));
    Outcome out;
    DirectNetworkReply* reply;
    if (isGet) {
        reply = new DirectNetworkReply(req, QNetworkAccessManager::GetOperation, this);
    } else {
        reply = new DirectNetworkReply(req, QNetworkAccessManager::PostOperation, this);
        // The POST body is set before the event loop runs, so it goes out with the request.
        reply->post(QByteArray("body"));
    }
    QVERIFY(run(reply, &out));
    QCOMPARE(out.body, QByteArray("ok"));
    QCOMPARE(_server->requestCount(), 1);
    const ScriptedHttpServer::Request r = _server->lastRequest();
    // Compares only the request line, up to the first CRLF of the head.
    QCOMPARE(r.head.left(r.head.indexOf("\r\n")), line);
    // Host and, for a GET that keeps its connection, Connection; a POST
    // says Host and Content-Length.
    QCOMPARE(r.headers.size(), 2);
    // Confirms the encoded CR LF did not produce a header of its own.
    QVERIFY(!r.hasHeader("Evil"));
    delete reply;
}

void TestDirectNetworkReply::hostHeader_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("callerHost");
    QTest::addColumn<QByteArray>("host");
    // clang-format off
    QTest::newRow("port 8084") << "http://h.example:8084/file/" << QByteArray() << QByteArray("h.example:8084");
    // Port 80 is the default, so Host carries no port: "h.example", not "h.example:80".
    QTest::newRow("port 80") << "http://h.example:80/file/" << QByteArray() << QByteArray("h.example");
    QTest::newRow("no port") << "http://h.example/file/" << QByteArray() << QByteArray("h.example");
    // A Host header set by the caller is sent as given, even when it names another host and port.
    QTest::newRow("caller's host") << "http://h.example:81/" << QByteArray("other:1") << QByteArray("other:1");
    // An IPv6 host keeps its brackets in Host, followed by the port.
    QTest::newRow("ipv6") << "http://[::1]:8080/" << QByteArray() << QByteArray("[::1]:8080");
    // clang-format on
}

void TestDirectNetworkReply::hostHeader()
{
    QFETCH(QString, url);
    QFETCH(QByteArray, callerHost);
    QFETCH(QByteArray, host);
    QNetworkRequest req{QUrl(url)};
    if (!callerHost.isEmpty())
        req.setRawHeader("Host", callerHost);
    req.setRawHeader("X-First", "1");
    DirectNetworkReply reply(req, QNetworkAccessManager::PostOperation);
    // Builds the request head without connecting. The first argument is the method with its
    // trailing space; 1000 is the body size to declare.
    const QByteArray head = reply.requestHeader("POST ", 1000);
    // The leading and trailing CRLF make sure Host stands on a line of its own with exactly that
    // value.
    QVERIFY2(head.contains("\r\nHost: " + host + "\r\n"), head);
    QVERIFY2(head.contains("\r\nContent-Length: 1000\r\n"), head);
    // A head must end with an empty line, or the server would read the body as more headers.
    QVERIFY(head.endsWith("\r\n\r\n"));
    // The caller's Content-Length wins over the body's size.
    QNetworkRequest withLength{QUrl(url)};
    withLength.setHeader(QNetworkRequest::ContentLengthHeader, 7);
    DirectNetworkReply second(withLength, QNetworkAccessManager::PostOperation);
    // The caller's Content-Length of 7 appears instead of the 1000 passed as the body size.
    QVERIFY(second.requestHeader("POST ", 1000).contains("\r\nContent-Length: 7\r\n"));
}

void TestDirectNetworkReply::urlWithoutPortUsesPort80()
{
    // A socket-level HTTP proxy sees where the client connects: "CONNECT host:port".
    _server->route("*", ScriptedHttpServer::status(403));
    QNetworkRequest req(QUrl("http://upload.example/file"));
    DirectNetworkReply reply(req, QNetworkAccessManager::PostOperation);
    // An HTTP proxy on the socket makes the first request the server sees a CONNECT to the reply's
    // target.
    reply.socket()->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", _server->port()));
    reply.post(QByteArray("x"));
    QVERIFY(_server->waitForRequests(1));
    QCOMPARE(_server->lastRequest().method, QByteArray("CONNECT"));
    // The port absent from the URL is filled in as 80 in the CONNECT target.
    QCOMPARE(_server->lastRequest().target, QByteArray("upload.example:80"));
    QTRY_VERIFY_WITH_TIMEOUT(reply.isFinished(), 20000);
    // The refused tunnel must surface as an error, not as a normal answer.
    QVERIFY(reply.error() != QNetworkReply::NoError);
}

void TestDirectNetworkReply::responses_data()
{
    QTest::addColumn<Reply>("script");
    QTest::addColumn<int>("status");
    // An int copy of QNetworkReply::NetworkError; 0 is NoError and 399 is ProtocolFailure.
    QTest::addColumn<int>("error");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("headerName");
    QTest::addColumn<QByteArray>("headerValue");

    // 300000 bytes, so the body cannot arrive in a single read.
    const QByteArray big = pattern(300000);
    // clang-format off
    QTest::newRow("200 with length") << ScriptedHttpServer::bytes("hello", "text/plain") << 200 << 0 << QByteArray("hello") << QByteArray("Content-Type") << QByteArray("text/plain");
    // The header is looked up in lower case while the server sends it otherwise; lookups ignore
    // case.
    QTest::newRow("large body") << ScriptedHttpServer::bytes(big) << 200 << 0 << big << QByteArray("content-length") << QByteArray::number(big.size());
    // An HTTP error status is only reported through the status attribute; the reply's error stays
    // NoError and the body is delivered.
    QTest::newRow("404 is a status, not an error") << ScriptedHttpServer::status(404, "missing") << 404 << 0 << QByteArray("missing") << QByteArray() << QByteArray();
    QTest::newRow("500") << ScriptedHttpServer::status(500, "boom") << 500 << 0 << QByteArray("boom") << QByteArray() << QByteArray();
    QTest::newRow("503") << ScriptedHttpServer::status(503) << 503 << 0 << QByteArray() << QByteArray() << QByteArray();
    // With no Content-Length the body runs until the server closes, and the close counts as a
    // normal end.
    QTest::newRow("no content-length: read to the close") << ScriptedHttpServer::bytes(big).withoutContentLength() << 200 << 0 << big << QByteArray() << QByteArray();
    QTest::newRow("lower-case header names") << ScriptedHttpServer::bytes("abc", "text/xml").withLowercaseHeaders() << 200 << 0 << QByteArray("abc") << QByteArray("CONTENT-TYPE") << QByteArray("text/xml");
    QTest::newRow("status line without reason") << ScriptedHttpServer::bytes("r").withoutReason() << 200 << 0 << QByteArray("r") << QByteArray() << QByteArray();
    // A status line that is not HTTP is a ProtocolFailure: no status, no body.
    QTest::newRow("one-word status line") << ScriptedHttpServer::rawReply("HELLO\r\n\r\nbody") << 0 << 399 << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("two words, not http") << ScriptedHttpServer::rawReply("FOO 200\r\n\r\nbody") << 0 << 399 << QByteArray() << QByteArray() << QByteArray();
    // A header line without a colon is skipped. Of two lines naming the same header in different
    // case, the later value "2" is the one read.
    QTest::newRow("line without colon, repeated header") << ScriptedHttpServer::rawReply("HTTP/1.0 200 OK\r\nnonsense line\r\nX-A: 1\r\nx-a: 2\r\nContent-Length: 10\r\n\r\n0123456789") << 200 << 0 << QByteArray("0123456789") << QByteArray("X-A") << QByteArray("2");
    // Content-Length 0 ends the reply right after the head, with an empty body.
    QTest::newRow("content-length 0") << ScriptedHttpServer::rawReply("HTTP/1.0 204 No\r\nContent-Length: 0\r\n\r\n") << 204 << 0 << QByteArray() << QByteArray() << QByteArray();
    // The 302 and its Location are handed to the caller; no second request is made.
    QTest::newRow("redirect is reported, not followed") << ScriptedHttpServer::redirect("/elsewhere?a=1") << 302 << 0 << QByteArray() << QByteArray("Location") << QByteArray("/elsewhere?a=1");
    // A redirect to a file URL is reported the same way and never opened.
    QTest::newRow("redirect to file") << ScriptedHttpServer::redirect("file:///etc/passwd") << 302 << 0 << QByteArray() << QByteArray("location") << QByteArray("file:///etc/passwd");
    // The trickled body must still come out whole and in order.
    QTest::newRow("trickle") << ScriptedHttpServer::bytes("0123456789abcdef").trickle(3, 5) << 200 << 0 << QByteArray("0123456789abcdef") << QByteArray() << QByteArray();
    // When the connection drops after 1000 body bytes, those bytes are delivered, the status stays
    // 200 and the error is RemoteHostClosedError.
    QTest::newRow("dropped mid-body") << ScriptedHttpServer::bytes(big).droppingAfter(1000) << 200 << int(QNetworkReply::RemoteHostClosedError) << big.left(1000) << QByteArray() << QByteArray();
    QTest::newRow("closed before any answer") << ScriptedHttpServer::bytes("x").droppingAfter(0).withoutReason() << 200 << int(QNetworkReply::RemoteHostClosedError) << QByteArray() << QByteArray() << QByteArray();
    // A lone zero byte followed by a close gives no status at all, only RemoteHostClosedError.
    QTest::newRow("nothing at all") << ScriptedHttpServer::rawReply(QByteArray(1, '\0')).droppingAfter(0) << 0 << int(QNetworkReply::RemoteHostClosedError) << QByteArray() << QByteArray() << QByteArray();
    // An interim answer comes before the answer itself: it is left aside,
    // never read as the start of the body.
    QTest::newRow("100 Continue first") << ScriptedHttpServer::rawReply("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << 200 << 0 << QByteArray("hello") << QByteArray("Content-Length") << QByteArray("5");
    // A 101 the client did not ask for keeps its status but fails with ProtocolFailure, and
    // nothing after it is read as body.
    QTest::newRow("protocols switched unasked") << ScriptedHttpServer::rawReply("HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\nhello") << 101 << 399 << QByteArray() << QByteArray() << QByteArray();
    // A GET speaks HTTP/1.1: its answer may come in chunks, read without their framing.
    QTest::newRow("chunked") << ScriptedHttpServer::rawReply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n") << 200 << 0 << QByteArray("hello") << QByteArray("Transfer-Encoding") << QByteArray("chunked");
    // A transfer coding other than chunked is refused as ProtocolFailure.
    QTest::newRow("coding not understood") << ScriptedHttpServer::rawReply("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nhello") << 200 << 399 << QByteArray() << QByteArray() << QByteArray();
    // Transfer-Encoding together with Content-Length is refused. "Chunked" in mixed case is still
    // recognised as chunked.
    QTest::newRow("chunked with a length") << ScriptedHttpServer::rawReply("HTTP/1.1 200 OK\r\nContent-Length: 15\r\nTransfer-Encoding: Chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n") << 200 << 399 << QByteArray() << QByteArray() << QByteArray();
    QByteArray manyLines = "HTTP/1.0 200 OK\r\n";
    for (int i = 0; i < 120; ++i)
        manyLines += "X-" + QByteArray::number(i) + ": v\r\n";
    // 120 header lines in one answer are expected to fail as ProtocolFailure.
    QTest::newRow("too many header lines") << ScriptedHttpServer::rawReply(manyLines + "\r\n") << 200 << 399 << QByteArray() << QByteArray() << QByteArray();
    // One header line of 70000 bytes is also expected to fail rather than be held whole.
    QTest::newRow("endless header line") << ScriptedHttpServer::rawReply("HTTP/1.0 200 OK\r\nX-Long: " + QByteArray(70000, 'a') + "\r\n\r\n") << 200 << 399 << QByteArray() << QByteArray() << QByteArray();
    // clang-format on
}

void TestDirectNetworkReply::responses()
{
    QFETCH(Reply, script);
    QFETCH(int, status);
    QFETCH(int, error);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, headerName);
    QFETCH(QByteArray, headerValue);
    // Only "/r" is routed; the row's script decides everything the server sends back.
    _server->route("/r", script);
    auto* reply = new DirectNetworkReply(QNetworkRequest(_server->url("/r")),
                                         QNetworkAccessManager::GetOperation, this);
    Outcome out;
    QVERIFY(run(reply, &out));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    QCOMPARE(int(reply->error()), error);
    // An error must be signalled exactly once, and no signal at all is expected for NoError.
    QCOMPARE(out.errors, error ? QList<int>{error} : QList<int>{});
    // Sizes are compared first, so a mismatch reports lengths before a 300000-byte compare.
    QCOMPARE(out.body.size(), body.size());
    QCOMPARE(out.body, body);
    QVERIFY(reply->isFinished());
    if (!error) {
        // On success the head is announced once through metaDataChanged.
        QCOMPARE(out.metaData, 1);
        if (!body.isEmpty())
            QCOMPARE(out.lastDownload, qint64(body.size()));
    }
    if (!headerName.isEmpty()) {
        QVERIFY(reply->hasRawHeader(headerName));
        QCOMPARE(reply->rawHeader(headerName), headerValue);
    }
    // An absent header yields an empty array.
    QCOMPARE(reply->rawHeader("No-Such-Header"), QByteArray());
    delete reply;
}

void TestDirectNetworkReply::ranges_data()
{
    QTest::addColumn<bool>("honour");
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentRange");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("count");
    // clang-format off
    QTest::newRow("closed range") << true << QByteArray("bytes=10-19") << 206 << QByteArray("bytes 10-19/100") << 10 << 10;
    QTest::newRow("open range") << true << QByteArray("bytes=90-") << 206 << QByteArray("bytes 90-99/100") << 90 << 10;
    // A suffix range of -5 on 100 bytes means the last five, offsets 95 to 99.
    QTest::newRow("suffix") << true << QByteArray("bytes=-5") << 206 << QByteArray("bytes 95-99/100") << 95 << 5;
    QTest::newRow("past the end") << true << QByteArray("bytes=100-") << 416 << QByteArray("bytes */100") << 0 << 0;
    // A server that ignores Range sends all 100 bytes with 200 and no Content-Range.
    QTest::newRow("range ignored") << false << QByteArray("bytes=10-19") << 200 << QByteArray() << 0 << 100;
    // clang-format on
}

void TestDirectNetworkReply::ranges()
{
    QFETCH(bool, honour);
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(QByteArray, contentRange);
    QFETCH(int, from);
    QFETCH(int, count);
    const QByteArray data = pattern(100);
    _server->route("/f", ScriptedHttpServer::bytes(data).withRanges(honour));
    QNetworkRequest req(_server->url("/f"));
    // The caller's Range header is sent untouched; the reply adds no range logic of its own.
    req.setRawHeader("Range", range);
    auto* reply = new DirectNetworkReply(req, QNetworkAccessManager::GetOperation, this);
    Outcome out;
    QVERIFY(run(reply, &out));
    // The server saw the Range value byte for byte as it was set.
    QCOMPARE(_server->lastRequest().header("range"), range);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    QCOMPARE(reply->rawHeader("Content-Range"), contentRange);
    QCOMPARE(out.body, data.mid(from, count));
    // Content-Length matches the bytes sent, for example 10 for the closed range and 0 for the
    // 416.
    QCOMPARE(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), qint64(count));
    delete reply;
}

void TestDirectNetworkReply::abortBeforeConnect()
{
    _server->route("*", ScriptedHttpServer::bytes("x"));
    auto* reply = new DirectNetworkReply(QNetworkRequest(_server->url("/a")),
                                         QNetworkAccessManager::GetOperation, this);
    QSignalSpy finished(reply, &DirectNetworkReply::finished);
    QSignalSpy errors(reply, QOverload<QNetworkReply::NetworkError>::of(&DirectNetworkReply::error));
    // No event loop has run since construction, so the socket has not connected yet.
    QVERIFY(reply->socket()->state() != QAbstractSocket::ConnectedState);
    // Abort acts synchronously: finished and error have been emitted by the time it returns, which
    // the counts right after it check.
    reply->abort();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    // The wait after the second abort gives any queued duplicate signal time to arrive before the
    // counts are checked again.
    reply->abort(); // a second abort changes nothing
    QTest::qWait(50);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(errors.count(), 1);
    delete reply;
}

void TestDirectNetworkReply::abortWhileWaiting()
{
    // never() takes the request and sends no answer, so the reply stays waiting for a head.
    _server->route("/n", ScriptedHttpServer::never());
    auto* reply = new DirectNetworkReply(QNetworkRequest(_server->url("/n")),
                                         QNetworkAccessManager::GetOperation, this);
    QSignalSpy finished(reply, &DirectNetworkReply::finished);
    // Aborting only after the server holds the request exercises the waiting state, not the
    // connecting one.
    QVERIFY(_server->waitForRequests(1));
    QCOMPARE(finished.count(), 0);
    reply->abort();
    // Here finished is allowed to come from the event loop, so the count is checked after a wait.
    QTest::qWait(50);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    delete reply;
}

void TestDirectNetworkReply::connectionRefused()
{
    quint16 closedPort;
    {
        ScriptedHttpServer gone;
        QVERIFY(gone.listen());
        closedPort = gone.port();
    }
    QNetworkRequest req(QUrl(QString("http://127.0.0.1:%1/x").arg(closedPort)));
    auto* reply = new DirectNetworkReply(req, QNetworkAccessManager::PostOperation, this);
    // A POST with a body follows the same connection path and must fail the same way.
    reply->post(QByteArray("data"));
    Outcome out;
    QVERIFY(run(reply, &out));
    QCOMPARE(reply->error(), QNetworkReply::ConnectionRefusedError);
    // Exactly one error signal, carrying ConnectionRefusedError.
    QCOMPARE(out.errors, QList<int>{int(QNetworkReply::ConnectionRefusedError)});
    delete reply;
}

void TestDirectNetworkReply::otherSchemesRefused_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("post");
    QTest::newRow("https GET") << "https" << false;
    QTest::newRow("https POST") << "https" << true;
    QTest::newRow("ftp GET") << "ftp" << false;
    // An empty scheme is refused just like https and ftp.
    QTest::newRow("no scheme POST") << "" << true;
}

// Plain HTTP only: an https address must not go out in clear.
void TestDirectNetworkReply::otherSchemesRefused()
{
    QFETCH(QString, scheme);
    QFETCH(bool, post);
    QUrl url = _server->url("/x");
    // Only the scheme changes; host and port still point at the live server, so any attempt to
    // send would be seen there.
    url.setScheme(scheme);
    const QNetworkAccessManager::Operation op =
        post ? QNetworkAccessManager::PostOperation : QNetworkAccessManager::GetOperation;
    auto* reply = new DirectNetworkReply(QNetworkRequest(url), op, this);
    // The POST gets a body that must never leave the process.
    if (post)
        reply->post(QByteArray("secret=1"));
    Outcome out;
    QVERIFY(run(reply, &out));
    QCOMPARE(reply->error(), QNetworkReply::ProtocolUnknownError);
    QCOMPARE(out.errors, QList<int>{int(QNetworkReply::ProtocolUnknownError)});
    QVERIFY(!reply->errorString().isEmpty());
    // The socket never left the unconnected state, and the server saw neither a connection nor a
    // request.
    QCOMPARE(reply->socket()->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(_server->requestCount(), 0);
    QCOMPARE(_server->openConnections(), 0);
    delete reply;
}

void TestDirectNetworkReply::stalledBodyCanBeAborted()
{
    const QByteArray data = pattern(5000);
    // The server sends 1200 body bytes and then nothing more, while keeping the connection open.
    _server->route("/s", ScriptedHttpServer::bytes(data).stallingAfter(1200));
    auto* reply = new DirectNetworkReply(QNetworkRequest(_server->url("/s")),
                                         QNetworkAccessManager::GetOperation, this);
    QByteArray got;
    connect(reply, &QIODevice::readyRead, this, [&] { got += reply->readAll(); });
    // Waits for exactly the bytes that were sent, so the check below sees a reply stuck mid-body.
    QTRY_COMPARE_WITH_TIMEOUT(got.size(), 1200, 20000);
    QCOMPARE(got, data.left(1200));
    // The body is incomplete, so the reply must not have finished by itself.
    QVERIFY(!reply->isFinished());
    QSignalSpy finished(reply, &DirectNetworkReply::finished);
    reply->abort();
    // An abort mid-body must still finish the reply, with OperationCanceledError.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    delete reply;
}

void TestDirectNetworkReply::readBufferBoundsBuffering()
{
    // With a read buffer set, the reply holds at most that much until its
    // reader drains it; nothing is lost.
    const QByteArray data = pattern(200000);
    _server->route("/b", ScriptedHttpServer::bytes(data));
    auto* reply = new DirectNetworkReply(QNetworkRequest(_server->url("/b")),
                                         QNetworkAccessManager::GetOperation, this);
    // Sets a read buffer of 2048 bytes for a 200000-byte answer.
    reply->setReadBufferSize(2048);
    QCOMPARE(reply->readBufferSize(), qint64(2048));
    QByteArray got;
    bool bounded = true;
    connect(reply, &QIODevice::readyRead, this, [&] {
        // Once the amount held exceeds twice the buffer plus 65536 bytes, the flag stays false for
        // the rest of the test.
        bounded = bounded && reply->bytesAvailable() <= 2 * 2048 + 65536;
        char buf[512];
        // Taking only 512 bytes per readyRead leaves data behind, so the reply's holding limit is
        // actually under pressure.
        const qint64 n = reply->read(buf, sizeof buf);
        if (n > 0)
            got.append(buf, int(n));
    });
    QSignalSpy finished(reply, &DirectNetworkReply::finished);
    // Stops waiting once the reply has finished or every byte has already been read.
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1 || got.size() >= data.size(), 20000);
    // Drains what the notifications left behind in 4096-byte reads. It stops only on an empty read
    // after finished with nothing available, and waits 5 ms after each empty read.
    while (got.size() < data.size()) {
        QByteArray more = reply->read(4096);
        if (more.isEmpty() && finished.count() == 1 && reply->bytesAvailable() == 0)
            break;
        got += more;
        if (more.isEmpty())
            QTest::qWait(5);
    }
    QVERIFY(bounded);
    QCOMPARE(got.size(), data.size());
    QCOMPARE(got, data);
    // After the body is consumed, a read returns nothing.
    QCOMPARE(reply->read(10), QByteArray());
    delete reply;
}

void TestDirectNetworkReply::readerTakingWhatIsThereKeepsItFlowing()
{
    // A reader that takes exactly what is announced, with a read buffer that
    // fills: each read must let the socket take more from the connection,
    // or the transfer stops with a full buffer and no further notice.
    const QByteArray data = pattern(600000);
    _server->route("/flow", ScriptedHttpServer::bytes(data));
    auto* reply = new DirectNetworkReply(QNetworkRequest(_server->url("/flow")),
                                         QNetworkAccessManager::GetOperation, this);
    // A 4096-byte read buffer against a 600000-byte answer, so the buffer fills many times over.
    reply->setReadBufferSize(4096);
    QByteArray got;
    connect(reply, &QIODevice::readyRead, this, [&] { got += reply->readAll(); });
    QSignalSpy finished(reply, &DirectNetworkReply::finished);
    // If a read ever failed to resume the socket, no further readyRead would come and this wait
    // would time out.
    QTRY_VERIFY_WITH_TIMEOUT(got.size() == data.size(), 20000);
    QCOMPARE(got, data);
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 20000);
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    delete reply;
}

void TestDirectNetworkReply::bodyReadAfterTheClose_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("step");
    // 7919 does not divide 300001, so the final read is shorter than the step.
    QTest::newRow("odd steps") << 300001 << 7919;
    QTest::newRow("one byte at a time") << 5000 << 1;
    // A step larger than the body takes all 1000 bytes in one read.
    QTest::newRow("steps larger than the body") << 1000 << 65536;
}

void TestDirectNetworkReply::bodyReadAfterTheClose()
{
    // A reader that takes nothing until the server has closed: the whole
    // body waits in the reply and comes out whole, in order, in any steps.
    QFETCH(int, size);
    QFETCH(int, step);
    const QByteArray data = pattern(size);
    _server->route("/late", ScriptedHttpServer::bytes(data));
    auto* reply = new DirectNetworkReply(QNetworkRequest(_server->url("/late")),
                                         QNetworkAccessManager::GetOperation, this);
    QSignalSpy finished(reply, &DirectNetworkReply::finished);
    QSignalSpy progress(reply, &DirectNetworkReply::downloadProgress);
    // Nothing is read until finished, so the whole body must be held by the reply.
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 20000);
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->bytesAvailable(), qint64(size));
    QByteArray got;
    QByteArray buf(step, '\0');
    for (;;) {
        const qint64 n = reply->read(buf.data(), step);
        if (n <= 0)
            break;
        got.append(buf.constData(), int(n));
        // Each read lowers bytesAvailable by exactly the number of bytes it returned.
        QCOMPARE(reply->bytesAvailable(), qint64(size - got.size()));
    }
    QCOMPARE(got.size(), data.size());
    QCOMPARE(got, data);
    QVERIFY(!progress.isEmpty());
    // The last downloadProgress reports the whole body.
    QCOMPARE(progress.last().at(0).toLongLong(), qint64(size));
    QCOMPARE(reply->read(10), QByteArray());
    delete reply;
}

void TestDirectNetworkReply::uploadFile()
{
    // 3 MiB plus 17 bytes, that is 3145745 bytes.
    const QByteArray file = pattern(3 * 1024 * 1024 + 17);
    const QString name = _dir.filePath("up.bin");
    {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    _server->route("/up", ScriptedHttpServer::bytes("<response status=\"OK\"/>", "text/xml"));
    // The expected value below shows what this device serves: source 0, then the file from offset
    // 1000 to its end, then source 2.
    HeaderIODevice body(name, 1000, -1);
    body.setSource(0, QByteArray("--head\r\n"), 0, -1);
    body.setSource(2, QByteArray("\r\n--tail--"), 0, -1);
    QVERIFY(body.open(QIODevice::ReadOnly));
    QNetworkRequest req(_server->url("/up?key=1"));
    req.setRawHeader("Content-Type", "multipart/form-data; boundary=head");
    auto* reply = new DirectNetworkReply(req, QNetworkAccessManager::PostOperation, this);
    qint64 written = 0;
    // Sums bytesWritten so the total can be matched against the body's size.
    connect(reply, &QIODevice::bytesWritten, this, [&](qint64 n) { written += n; });
    reply->post(&body);
    Outcome out;
    // 60 s instead of the default 20 s, for a body of over 3 MB.
    QVERIFY(run(reply, &out, 60000));
    const QByteArray want = "--head\r\n" + file.mid(1000) + "\r\n--tail--";
    const ScriptedHttpServer::Request r = _server->lastRequest();
    // Content-Length is the composed size: 8 + (3145745 - 1000) + 10 = 3144763.
    QCOMPARE(r.header("Content-Length"), QByteArray::number(want.size()));
    QCOMPARE(r.body.size(), want.size());
    QVERIFY(r.body == want);
    // bytesWritten counts body bytes only, not the request head.
    QCOMPARE(written, qint64(want.size()));
    QVERIFY(!out.uploads.isEmpty());
    QCOMPARE(out.uploads.last(), qint64(want.size()));
    QCOMPARE(out.body, QByteArray("<response status=\"OK\"/>"));
    // The answer's Content-Type is read back through the typed header accessor.
    QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), QByteArray("text/xml"));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    delete reply;
}

void TestDirectNetworkReply::uploadWaitsForDevice()
{
    _server->route("/late", ScriptedHttpServer::bytes("done"));
    LateDevice dev(pattern(10000));
    auto* reply = new DirectNetworkReply(QNetworkRequest(_server->url("/late")),
                                         QNetworkAccessManager::PostOperation, this);
    // The device reports a size but has nothing readable yet when the body is handed over.
    reply->post(&dev);
    QSignalSpy progress(reply, &DirectNetworkReply::uploadProgress);
    QTest::qWait(100);
    QCOMPARE(progress.count(), 0); // the device has nothing yet: the client waits
    dev.release(4000);
    // Progress follows the device: the first 4000 bytes released must show up as 4000 sent.
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(0).toLongLong() == 4000, 20000);
    dev.release(6000);
    Outcome out;
    QVERIFY(run(reply, &out));
    QCOMPARE(out.body, QByteArray("done"));
    // The server received all 10000 bytes, in order.
    QCOMPARE(_server->lastRequest().body, dev.data);
    delete reply;
}

void TestDirectNetworkReply::uploadBehindFullSocket()
{
    // A server that reads nothing until told: the kernel's buffers fill and
    // the client's writes queue up behind waiting bytes. Everything must
    // still go out, in order, once the server reads again.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QTcpSocket* peer = nullptr;
    QByteArray received;
    bool reading = false;
    // Does nothing until the test sets reading. Once the head's end is found it parses
    // Content-Length and answers, exactly once, when the whole body is in.
    auto drain = [&] {
        if (!peer || !reading)
            return;
        received += peer->readAll();
        const int end = received.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const int at = received.indexOf("Content-Length: ");
        // 16 is the length of "Content-Length: "; the value runs from there up to the next '\r'.
        const qint64 length = received.mid(at + 16, received.indexOf('\r', at) - at - 16).toLongLong();
        // The "done" property keeps a later readyRead from sending the answer a second time.
        if (received.size() - end - 4 == length && peer->bytesToWrite() == 0 &&
            !peer->property("done").toBool()) {
            peer->setProperty("done", true);
            peer->write("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok");
            // Closing after the answer ends the HTTP/1.0 reply on the client side.
            peer->disconnectFromHost();
        }
    };
    connect(&server, &QTcpServer::newConnection, this, [&] {
        peer = server.nextPendingConnection();
        peer->setReadBufferSize(64 * 1024); // stop taking bytes while not reading
        connect(peer, &QTcpSocket::readyRead, this, drain);
    });

    // A 48 MiB body. The test relies on it filling the kernel's buffers, which the wait below
    // confirms.
    const QByteArray body = pattern(48 * 1024 * 1024);
    const QString name = _dir.filePath("full.bin");
    {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(body), qint64(body.size()));
    }
    QFile file(name);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1/full").arg(server.serverPort())));
    auto* reply = new DirectNetworkReply(req, QNetworkAccessManager::PostOperation, this);
    // The file is posted as a device, so its bytes are read as the socket takes them.
    reply->post(&file);
    // Bytes wait in the client's own queue: the kernel takes no more.
    QTRY_VERIFY_WITH_TIMEOUT(reply->socket()->bytesToWrite() > 0, 60000);
    // drain() is called directly because bytes already sitting in the peer's full read buffer
    // raise no new readyRead.
    reading = true;
    drain();
    Outcome out;
    // Up to 120 s for 48 MiB over loopback behind a server that was held back.
    QVERIFY(run(reply, &out, 120000));
    QCOMPARE(out.body, QByteArray("ok"));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QVERIFY(!out.uploads.isEmpty());
    QCOMPARE(out.uploads.last(), qint64(body.size()));
    const int end = received.indexOf("\r\n\r\n");
    QVERIFY(end > 0);
    // Everything after the head equals the file, byte for byte and in order.
    QVERIFY(received.mid(end + 4) == body);
    delete reply;
}

void TestDirectNetworkReply::uploadBytesGzip()
{
    const QByteArray plain = "<Envelope><token>t0k3n</token></Envelope>";
    _server->route("/soap", ScriptedHttpServer::bytes("ok"));
    QNetworkRequest req(_server->url("/soap"));
    // The caller declares the coding and posts bytes it has already compressed; the reply sends
    // them as given.
    req.setRawHeader("Content-Encoding", "gzip");
    auto* reply = new DirectNetworkReply(req, QNetworkAccessManager::PostOperation, this);
    reply->post(ScriptedHttpServer::gzip(plain));
    Outcome out;
    QVERIFY(run(reply, &out));
    QCOMPARE(_server->lastRequest().decodedBody, plain);
    // The raw body differs from the plain text, so the compressed bytes went out unchanged.
    QVERIFY(_server->lastRequest().body != plain);
    delete reply;
}

void TestDirectNetworkReply::writeSteps_data()
{
    QTest::addColumn<qint64>("setting");
    QTest::addColumn<qint64>("requested");
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<qint64>("step");
    QTest::addColumn<bool>("grow");
    // clang-format off
    QTest::newRow("fast steps keep the setting") << qint64(8192) << qint64(1 << 20) << qint64(99) << qint64(8192) << false;
    QTest::newRow("setting bounded below") << qint64(100) << qint64(0) << qint64(500) << qint64(4096) << false;
    QTest::newRow("setting bounded above") << qint64(1 << 20) << qint64(0) << qint64(0) << qint64(131072) << false;
    // 10000 bytes in 1000 ms is 10000 bytes per second; half a second of that is 5000.
    QTest::newRow("half a second at 10 KB/s") << qint64(8192) << qint64(10000) << qint64(1000) << qint64(5000) << false;
    // 100 bytes in 1000 ms would give 50; the step is held at a floor of 1024.
    QTest::newRow("slow link floor") << qint64(8192) << qint64(100) << qint64(1000) << qint64(1024) << false;
    // 60000 bytes in 200 ms is 300000 per second, half of which, 150000, is capped at 131072, and
    // growth is flagged.
    QTest::newRow("fast link grows buffer") << qint64(8192) << qint64(60000) << qint64(200) << qint64(131072) << true;
    // 13108 bytes in 100 ms is 131080 per second; half is 65540, just above 65536, and growth is
    // flagged.
    QTest::newRow("just above 64 KiB") << qint64(8192) << qint64(13108) << qint64(100) << qint64(65540) << true;
    // clang-format on
}

void TestDirectNetworkReply::writeSteps()
{
    QFETCH(qint64, setting);
    QFETCH(qint64, requested);
    QFETCH(qint64, elapsed);
    QFETCH(qint64, step);
    QFETCH(bool, grow);
    // g starts as the opposite of the expected value, so a call that never writes it fails the
    // check.
    bool g = !grow;
    QCOMPARE(DirectNetworkReply::nextWriteStep(setting, requested, elapsed, &g), step);
    QCOMPARE(g, grow);
}

void TestDirectNetworkReply::sendBufferPolicies()
{
    _server->route("*", ScriptedHttpServer::bytes("ok"));
    // Runs once under each policy; cleanup() restores the kernel policy afterwards.
    for (auto policy : {DirectNetworkReply::KernelSendBuffer, DirectNetworkReply::FixedSendBuffer}) {
        DirectNetworkReply::setSendBufferPolicy(policy);
        auto* reply = new DirectNetworkReply(QNetworkRequest(_server->url("/x")),
                                             QNetworkAccessManager::PostOperation, this);
        int kernel = -1;
        // Reads SO_SNDBUF from the descriptor once it is connected, when the reply's own setting
        // should already be in place.
        connect(reply->socket(), &QTcpSocket::connected, this, [&] {
            int v = 0;
            socklen_t len = sizeof v;
            ::getsockopt(int(reply->socket()->socketDescriptor()), SOL_SOCKET, SO_SNDBUF, &v, &len);
            kernel = v;
        });
        reply->post(QByteArray("x"));
        Outcome out;
        QVERIFY(run(reply, &out));
        QVERIFY(kernel > 0);
        // The maximum stays at 32 KiB under both policies.
        QCOMPARE(reply->maximumSendBuffer(), 32 * 1024);
        if (policy == DirectNetworkReply::FixedSendBuffer) {
            QCOMPARE(reply->currentSendBuffer(), 16384);
            QCOMPARE(kernel, 2 * 16384); // Linux keeps twice the value it is given
        } else {
            QCOMPARE(reply->currentSendBuffer(), kernel); // only read
        }
        delete reply;
    }
}

void TestDirectNetworkReply::sizeSettings_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("writeBytes");
    // The Settings defaults are in KiB and are converted to bytes for comparison.
    const int sendBuffer = Settings::networkDirectnetworkreplySoSndbuf.defaultValue() * 1024;
    const int writeBuffer = Settings::networkDirectnetworkreplyWriteBuffer.defaultValue() * 1024;
    QTest::newRow("declared defaults") << QVariant() << sendBuffer << writeBuffer;
    QTest::newRow("8 KiB") << QVariant(8) << 8 * 1024 << 8 * 1024;
    // 100 KiB is capped at 64 KiB.
    QTest::newRow("at most 64 KiB") << QVariant(100) << 64 * 1024 << 64 * 1024;
    QTest::newRow("under 5 gives 4096") << QVariant(4) << 4096 << 4096;
    // Zero, like any value under 5, falls back to 4096 bytes.
    QTest::newRow("zero") << QVariant(0) << 4096 << 4096;
}

void TestDirectNetworkReply::sizeSettings()
{
    QFETCH(QVariant, value);
    QFETCH(int, bytes);
    QFETCH(int, writeBytes);
    IniFile::Ini conf;
    // With an invalid value the Ini stays empty, so the declared defaults apply.
    if (value.isValid()) {
        conf.set("network", "directnetworkreply-so_sndbuf", value);
        conf.set("network", "directnetworkreply-write-buffer", value);
    }
    // conf0 points at a local Ini. It is cleared before the first QVERIFY that could return, so it
    // never outlives conf.
    conf0 = &conf;
    _server->route("*", ScriptedHttpServer::bytes("ok"));
    auto* reply = new DirectNetworkReply(QNetworkRequest(_server->url("/s")),
                                         QNetworkAccessManager::PostOperation, this);
    // The maximum send buffer is already fixed by the constructor, before any connection exists.
    QCOMPARE(reply->maximumSendBuffer(), bytes); // read at construction
    // 100000 bytes is far larger than any allowed write buffer, so the body is written in several
    // steps.
    reply->post(QByteArray(100000, 'x'));
    Outcome out;
    const bool ok = run(reply, &out);
    conf0 = nullptr;
    QVERIFY(ok);
    // The write buffer size is only read once the socket has connected, so it is checked after the
    // run.
    QCOMPARE(reply->writeBufferSize(), qint64(writeBytes)); // read when the socket connected
    QCOMPARE(_server->lastRequest().bodySize, qint64(100000));
    delete reply;
}

void TestDirectNetworkReply::debugLinesAreRedacted()
{
    const QByteArray answer = "<response><passHash>p4ss</passHash><sess_id>s355</sess_id></response>";
    _server->route(
        "/soap",
        ScriptedHttpServer::bytes(answer, "text/xml").withHeader("X-Token", "x").withHeader("token", "h34d"));
    QNetworkRequest req(_server->url("/soap?t=qu3ry&token=qu3ry2"));
    req.setRawHeader("Cookie", "sess_id=c00k1e");
    req.setRawHeader("Authorization", "Basic c3VwZXI=");
    // Raises the debug level for this run only; the old level is restored right after.
    const int level = BDebug::_bDebugLevel;
    BDebug::_bDebugLevel = 30;
    g_log.clear();
    // Captures all messages while the reply runs.
    QtMessageHandler old = qInstallMessageHandler(captureLog);
    auto* reply = new DirectNetworkReply(req, QNetworkAccessManager::GetOperation, this);
    Outcome out;
    const bool ok = run(reply, &out);
    // The handler and level are restored before any QVERIFY, so a failed check leaves neither
    // behind.
    qInstallMessageHandler(old);
    BDebug::_bDebugLevel = level;
    QVERIFY(ok);
    QCOMPARE(out.body, answer);
    const QString all = g_log.join('\n');
    // At least one captured line must name DirectNetworkReply, otherwise the absence checks below
    // would pass on an empty log.
    QVERIFY2(all.contains("DirectNetworkReply"), qPrintable(all));
    // Query values, the cookie, the Authorization value, answer body fields and a response header
    // value must all be missing from the log.
    for (const char* secret : {"qu3ry", "qu3ry2", "c00k1e", "c3VwZXI=", "p4ss", "s355", "h34d"})
        QVERIFY2(!all.contains(secret), secret);
    delete reply;
}

// The scripted server serves Qt's own client too (keep-alive requests,
// redirects), which the tests of the network file device rely on.
void TestDirectNetworkReply::serverSpeaksWithQtClient_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("error");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("requests");
    // clang-format off
    QTest::newRow("plain") << "/data" << QByteArray() << 200 << 0 << QByteArray("0123456789") << 1;
    QTest::newRow("range") << "/data" << QByteArray("bytes=2-4") << 206 << 0 << QByteArray("234") << 1;
    // The relative target "data" resolves to "/data", so the server sees two requests.
    QTest::newRow("relative redirect") << "/moved" << QByteArray() << 200 << 0 << QByteArray("0123456789") << 2;
    // A requests value of 0 means at least five requests, checked below, since a loop stops at the
    // redirect limit.
    QTest::newRow("redirect loop") << "/loop" << QByteArray() << 302 << int(QNetworkReply::TooManyRedirectsError) << QByteArray() << 0;
    // Under the no-less-safe policy Qt refuses the redirect to file: with ProtocolUnknownError
    // after one request.
    QTest::newRow("redirect to file") << "/tofile" << QByteArray() << 302 << int(QNetworkReply::ProtocolUnknownError) << QByteArray() << 1;
    // Unlike DirectNetworkReply, Qt's client turns a 503 into ServiceUnavailableError while still
    // delivering the body.
    QTest::newRow("503") << "/busy" << QByteArray() << 503 << int(QNetworkReply::ServiceUnavailableError) << QByteArray("busy") << 1;
    // clang-format on
}

void TestDirectNetworkReply::serverSpeaksWithQtClient()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(int, error);
    QFETCH(QByteArray, body);
    QFETCH(int, requests);
    _server->route("/data", ScriptedHttpServer::bytes("0123456789").withRanges());
    _server->route("/moved", ScriptedHttpServer::redirect("data"));
    _server->route("/loop", ScriptedHttpServer::redirect("/loop"));
    _server->route("/tofile", ScriptedHttpServer::redirect("file:///etc/hostname"));
    _server->route("/busy", ScriptedHttpServer::status(503, "busy"));
    QNetworkAccessManager nam;
    QNetworkRequest req(_server->url(path));
    // Follows redirects only when they are no less safe, for at most 5 hops.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setMaximumRedirectsAllowed(5);
    if (!range.isEmpty())
        req.setRawHeader("Range", range);
    QNetworkReply* reply = nam.get(req);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(20000));
    QCOMPARE(int(reply->error()), error);
    // After too many redirects the status is not checked.
    if (error != int(QNetworkReply::TooManyRedirectsError))
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    QCOMPARE(reply->readAll(), body);
    if (requests > 0)
        QCOMPARE(_server->requestCount(), requests);
    else
        QVERIFY(_server->requestCount() >= 5);
    delete reply;

    // A gzip body posted by Qt's client arrives decoded.
    QNetworkRequest post(_server->url("/data"));
    post.setRawHeader("Content-Encoding", "gzip");
    post.setHeader(QNetworkRequest::ContentTypeHeader, "text/xml");
    QNetworkReply* posted = nam.post(post, ScriptedHttpServer::gzip("<a>hello</a>"));
    QSignalSpy done(posted, &QNetworkReply::finished);
    QVERIFY(done.wait(20000));
    QCOMPARE(_server->lastRequest().method, QByteArray("POST"));
    QCOMPARE(_server->lastRequest().decodedBody, QByteArray("<a>hello</a>"));
    delete posted;
}

void TestDirectNetworkReply::receiveIntoFile_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<Reply>("script");
    QTest::addColumn<qint64>("maxBytes"); // -1: up to the body's end
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("finishes"); // by itself, without an abort
    QTest::addColumn<int>("error");

    const QByteArray big = pattern(3000000);
    // Error code expected when the server cuts the connection.
    const int closed = int(QNetworkReply::RemoteHostClosedError);
    // Every case is added twice, once per receiving method, with the method's name in the row
    // title.
    for (const int method : {int(ConnectionReceiver::Splice), int(ConnectionReceiver::Copy)}) {
        const char* m = method == ConnectionReceiver::Splice ? "splice" : "copy";
        QTest::addRow("%s: the whole body", m)
            << method << ScriptedHttpServer::bytes(big) << qint64(-1) << big << true << 0;
        QTest::addRow("%s: trickled", m)
            << method << ScriptedHttpServer::bytes(big.left(5000)).trickle(700, 3) << qint64(-1)
            << big.left(5000) << true << 0;
        QTest::addRow("%s: without length, to the close", m)
            << method << ScriptedHttpServer::bytes(big).withoutContentLength() << qint64(-1) << big << true
            << 0;
        // The reader's bound ends it; the rest of the answer is not taken.
        QTest::addRow("%s: bound below the body", m)
            << method << ScriptedHttpServer::bytes(big) << qint64(1000003) << big.left(1000003) << false << 0;
        // A cut after 200000 bytes stores what arrived and ends the reply with
        // RemoteHostClosedError.
        QTest::addRow("%s: cut off", m) << method << ScriptedHttpServer::bytes(big).droppingAfter(200000)
                                        << qint64(-1) << big.left(200000) << true << closed;
        // Nothing beyond the length the answer named reaches the file.
        QTest::addRow("%s: more than its length", m)
            << method
            << ScriptedHttpServer::rawReply(
                   "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n0123456789abcdefghij")
            << qint64(-1) << QByteArray("0123456789") << true << 0;
    }
}

// Once the head is read, the body goes into a file by a receiver of its
// own: the file holds the body's bytes from the offset on and nothing else,
// the reply counts them and ends as it would have.
void TestDirectNetworkReply::receiveIntoFile()
{
    QFETCH(int, method);
    QFETCH(Reply, script);
    QFETCH(qint64, maxBytes);
    QFETCH(QByteArray, stored);
    QFETCH(bool, finishes);
    QFETCH(int, error);
    // Sets a static default for every receiver; it is reset to Splice at the end of the test.
    ConnectionReceiver::setDefaultMethod(ConnectionReceiver::Method(method));
    _server->route("/r", script);
    const QString path = _dir.filePath(QStringLiteral("received"));
    // A raw descriptor, as receiveInto takes one.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    // The first 4096 bytes are filled with 'F', so the checks can show the body was written from
    // the offset on and the fill was left intact.
    const qint64 offset = 4096;
    const std::string fill(size_t(offset), 'F');
    QCOMPARE(::pwrite(fd, fill.data(), fill.size(), 0), ssize_t(offset));

    auto* reply = new DirectNetworkReply(QNetworkRequest(_server->url("/r")),
                                         QNetworkAccessManager::GetOperation, this);
    bool handed = false;
    int receiverEnds = 0;
    // The body is handed over from metaDataChanged, the first point at which the head has been
    // read.
    connect(reply, &DirectNetworkReply::metaDataChanged, this, [&] {
        handed = reply->receiveInto(fd, offset, maxBytes);
        if (handed)
            connect(reply->receiver(), &ConnectionReceiver::finished, this, [&] { ++receiverEnds; });
    });
    QSignalSpy finished(reply, &DirectNetworkReply::finished);
    QSignalSpy storedSpy(reply, &DirectNetworkReply::bodyStored);
    QByteArray read;
    // Anything read here would mean body bytes went through the reply instead of the file.
    connect(reply, &QIODevice::readyRead, this, [&] { read += reply->readAll(); });
    QTRY_VERIFY_WITH_TIMEOUT(handed, 20000);
    // storedBytes must reach the row's stored size before the end conditions are checked.
    QTRY_COMPARE_WITH_TIMEOUT(reply->storedBytes(), qint64(stored.size()), 20000);
    if (finishes) {
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    } else {
        // In the bound case the receiver ends as Complete while the reply stays open; the abort
        // then finishes it synchronously, so the expected error becomes OperationCanceledError.
        QTRY_COMPARE_WITH_TIMEOUT(receiverEnds, 1, 20000);
        QCOMPARE(reply->receiver()->end(), ConnectionReceiver::Complete);
        QCOMPARE(finished.size(), 0);
        reply->abort();
        QCOMPARE(finished.size(), 1);
        error = int(QNetworkReply::OperationCanceledError);
    }
    QCOMPARE(int(reply->error()), error);
    QVERIFY(!storedSpy.isEmpty());
    QVERIFY(read.isEmpty()); // nothing comes through the reply itself
    // Neither ending leaves the reply running.
    QVERIFY(!reply->isRunning());
    QCOMPARE(reply->storedBytes(), qint64(stored.size()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file holds the 4096-byte fill plus exactly the stored bytes, for example 4096 + 10 when
    // the answer sent more than its length.
    QCOMPARE(f.size(), offset + stored.size());
    QCOMPARE(f.read(offset), QByteArray::fromStdString(fill));
    QVERIFY(f.readAll() == stored);
    ::close(fd);
    delete reply;
    ConnectionReceiver::setDefaultMethod(ConnectionReceiver::Splice);
}

// A reply hands its body over only once its head is read and while its
// connection still brings the body.
void TestDirectNetworkReply::receiveIntoRefused()
{
    // One descriptor serves all three replies below.
    const int fd = ::open(QFile::encodeName(_dir.filePath(QStringLiteral("refused"))).constData(),
                          O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    _server->route("/small", ScriptedHttpServer::bytes("hello"));
    // A slow answer of 10000 bytes, so the body is still arriving when the head is in.
    _server->route("/slow", ScriptedHttpServer::bytes(pattern(10000)).trickle(1000, 20));
    auto* early = new DirectNetworkReply(QNetworkRequest(_server->url("/slow")),
                                         QNetworkAccessManager::GetOperation, this);
    // Straight after construction no head has been read, so the hand-over is refused.
    QVERIFY(!early->receiveInto(fd, 0, -1)); // no head yet
    delete early;

    auto* done = new DirectNetworkReply(QNetworkRequest(_server->url("/small")),
                                        QNetworkAccessManager::GetOperation, this);
    Outcome out;
    QVERIFY(run(done, &out));
    QCOMPARE(out.body, QByteArray("hello"));
    // A finished reply has no connection left to receive from: refused, and no receiver is
    // created.
    QVERIFY(!done->receiveInto(fd, 0, -1)); // over
    QVERIFY(!done->receiver());
    delete done;

    auto* slow = new DirectNetworkReply(QNetworkRequest(_server->url("/slow")),
                                        QNetworkAccessManager::GetOperation, this);
    QSignalSpy head(slow, &DirectNetworkReply::metaDataChanged);
    // Waits for the head; from here on the body is still arriving.
    QVERIFY(head.wait(20000));
    // A negative descriptor is refused.
    QVERIFY(!slow->receiveInto(-1, 0, -1));
    // A bound of 0 bytes is refused.
    QVERIFY(!slow->receiveInto(fd, 0, 0)); // nothing may be taken
    QVERIFY(slow->receiveInto(fd, 0, -1));
    // Only one receiver per reply; a second hand-over is refused.
    QVERIFY(!slow->receiveInto(fd, 0, -1)); // one receiver
    slow->abort();
    // Aborting the reply also stops its receiver.
    QVERIFY(!slow->receiver()->isRunning());
    delete slow;
    ::close(fd);
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, which is enough for sockets and
// timers.
QTEST_GUILESS_MAIN(TestDirectNetworkReply)
#include "tst_directnetworkreply.moc"
