/*
 * Drives BSoapManager end to end against local servers. LoopbackSoapEndpoint acts as a plain HTTP
 * server or proxy: it records each request and answers it once with a scripted status and body.
 * Each test points the manager at it, submits the same Auth message, waits for responseReady, then
 * checks both the bytes that arrived and the parsed answer, comparing request bodies with the
 * golden auth.xml (after gunzip when compression is on). Other tests cover host URLs, failures
 * that must each yield exactly one fault answer, gzipCompress round trips, and certificate
 * handling against a TLS test server.
 */
#include "bsoapmanager.h"
#include "keepalivehttpclient.h"
#include "tlstestserver.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <zlib.h>

namespace {

// Inflates with windowBits 31 (15 plus 16), which accepts the gzip wrapper, in 16 KiB rounds until
// inflate stops returning Z_OK. Only Z_STREAM_END returns the data; any other end returns a marker
// text, so a failed inflate can never equal an expected empty body.
QByteArray gunzip(const QByteArray& data)
{
    z_stream strm = {};
    if (inflateInit2(&strm, 31) != Z_OK)
        return QByteArray();
    QByteArray out;
    char buf[16384];
    strm.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    strm.avail_in = uInt(data.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        strm.next_out = reinterpret_cast<Bytef*>(buf);
        strm.avail_out = sizeof(buf);
        rc = inflate(&strm, Z_NO_FLUSH);
        // avail_out counts the space left unused, so sizeof(buf) - avail_out is what this round
        // produced, e.g. 16384 - 16000 = 384 bytes.
        out.append(buf, int(sizeof(buf) - strm.avail_out));
    }
    inflateEnd(&strm);
    return rc == Z_STREAM_END ? out : QByteArray("inflate failed");
}

QByteArray golden(const QString& file)
{
    QFile f(QStringLiteral(VK_TEST_DATA "/soap/") + file);
    // A missing golden file yields an empty array, which then fails the comparison with the real
    // body.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds an Auth call with text that needs escaping, an integer, a nested struct and a null.
// Request bodies are compared with auth.xml, so changing any argument here means changing that
// file.
BSoapMessage authMessage()
{
    BSoapArgs args;
    args.arg("name", QStringLiteral("a<b"))->arg("ver", 4);
    BSoapStruct client(BSoapQName("client"));
    client.arg("name", QStringLiteral("x"))->arg("version", QStringLiteral("2"));
    args.append(client);
    args.append(BSoapNull(BSoapQName("folder")));
    BSoapMessage m(args);
    m.setMethod(QStringLiteral("Auth"), QStringLiteral("http://vantor.example/kiv/"));
    return m;
}

// A loopback HTTP/1.1 endpoint that records each request and answers it with
// one scripted reply, then closes the connection.
class LoopbackSoapEndpoint : public QObject
{
public:
    // One request as parsed from the wire: request-line parts, headers and exactly Content-Length
    // bytes of body.
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    // Status, reason and body are used for every request. dropConnection records the request and
    // then aborts without answering.
    int status = 200;
    QByteArray reason = "OK";
    QByteArray replyBody;
    bool dropConnection = false;
    QList<Request> requests;

    LoopbackSoapEndpoint()
    {
        // Loops because one newConnection signal can cover several pending sockets. Each socket is
        // parented to the endpoint, so it is freed with it even if it never disconnects.
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = _server.nextPendingConnection()) {
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }

    bool listen() { return _server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return _server.serverPort(); }

private:
    void onData(QTcpSocket* s)
    {
        // Bytes accumulate per socket across readyRead calls, since a request can arrive in
        // pieces. Nothing is parsed until the blank line ending the headers is there.
        QByteArray& buf = _buffers[s];
        buf += s->readAll();
        const int end = buf.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request r;
        // Splitting on '\n' leaves a trailing '\r' on each line; trimmed() removes it from the
        // request line and from header names and values.
        const QList<QByteArray> lines = buf.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.path = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines.at(i).indexOf(':');
            // colon > 0 skips lines with no header name, including a line that starts with a
            // colon.
            if (colon > 0)
                r.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                                 lines.at(i).mid(colon + 1).trimmed());
        }
        // A missing Content-Length reads as 0, so the request is complete at the end of the
        // headers. Otherwise it waits for end + 4 + length bytes: headers ending at 100 with
        // length 250 need 354.
        const int length = r.headers.value("content-length").toInt();
        if (buf.size() < end + 4 + length)
            return;
        r.body = buf.mid(end + 4, length);
        // The buffer is dropped once the request is recorded; later bytes on the same socket start
        // a fresh entry.
        _buffers.remove(s);
        requests.append(r);
        if (dropConnection) {
            // abort() resets the connection without a response, so the client sees a network
            // error, as the "connection dropped" row needs.
            s->abort();
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
        out += "Content-Type: text/xml; charset=utf-8\r\n";
        out += "Content-Length: " + QByteArray::number(replyBody.size()) + "\r\n";
        // Connection: close plus disconnectFromHost keep it to one exchange per connection.
        out += "Connection: close\r\n\r\n";
        out += replyBody;
        s->write(out);
        s->disconnectFromHost();
    }

    QTcpServer _server;
    QHash<QTcpSocket*, QByteArray> _buffers;
};

// A normal Auth response whose token T1 several tests read back from the parsed answer.
const QByteArray okReply =
    "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
    "<AuthResponse xmlns=\"http://vantor.example/kiv/\"><AuthResult><status>Ok</status><token>T1</token>"
    "</AuthResult></AuthResponse></s:Body></s:Envelope>";

// A SOAP fault with faultstring "Down", which failedExchanges expects to reach faultString().
const QByteArray faultReply =
    "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
    "<faultcode>s:Server</faultcode><faultstring>Down</faultstring></s:Fault></s:Body></s:Envelope>";

} // namespace

class TestBSoapManager : public QObject
{
    Q_OBJECT

private slots:
    void hostUrl();
    void plainPost();
    void proxiedPostGoesThroughTheAccessManager();
    void gzipPost();
    void failedExchanges_data();
    void failedExchanges();
    void gzipCompress_data();
    void gzipCompress();
    void certificateErrors_data();
    void certificateErrors();
};

// Port 0 leaves the port out of the URL, and compression is off until setCompressData is called.
void TestBSoapManager::hostUrl()
{
    BSoapManager m;
    m.setHost(QStringLiteral("svc.example"), true, 0);
    QCOMPARE(m.hostUrl().toString(), QStringLiteral("https://svc.example"));
    m.setHost(QStringLiteral("svc.example"), false, 8080);
    QCOMPARE(m.hostUrl().toString(), QStringLiteral("http://svc.example:8080"));
    QVERIFY(!m.compressData());
    m.setAction(QStringLiteral("urn:a/Auth"));
    QCOMPARE(m.action(), QStringLiteral("urn:a/Auth"));
}

void TestBSoapManager::plainPost()
{
    LoopbackSoapEndpoint server;
    QVERIFY(server.listen());
    server.replyBody = okReply;

    BSoapManager manager;
    manager.setHost(QStringLiteral("127.0.0.1"), false, server.port());
    manager.setAction(QStringLiteral("http://vantor.example/kiv/Auth"));
    QSignalSpy spy(&manager, &BSoapManager::responseReady);
    QPointer<QNetworkReply> reply =
        manager.submitRequest(authMessage(), QStringLiteral("/soap/service.asmx"));
    QVERIFY(reply);
    // Plain HTTP without a proxy: the client's own keep-alive transport.
    QVERIFY(qobject_cast<KeepAliveHttpReply*>(reply.data()));
    QVERIFY(spy.wait(15000));

    QCOMPARE(server.requests.size(), 1);
    const auto& r = server.requests.first();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.path, QByteArray("/soap/service.asmx"));
    QCOMPARE(r.headers.value("soapaction"), QByteArray("http://vantor.example/kiv/Auth"));
    // The header value is compared exactly, with no space after the semicolon.
    QCOMPARE(r.headers.value("content-type"), QByteArray("text/xml;charset=utf-8"));
    QVERIFY(!r.headers.contains("content-encoding"));
    QCOMPARE(r.body, golden(QStringLiteral("auth.xml")));

    QCOMPARE(spy.count(), 1);
    const BSoapMessage answer = spy.first().first().value<BSoapMessage>();
    QVERIFY(!answer.isFault());
    // The parsed answer points back at the reply it came from.
    QCOMPARE(answer.networkReply(), reply.data());
    QCOMPARE(answer.name().name(), QStringLiteral("AuthResponse"));
    QCOMPARE(answer["token"].toString(), QStringLiteral("T1"));
    // The reply object is deleted some time after its answer is handed over, which turns the
    // QPointer null.
    QTRY_VERIFY_WITH_TIMEOUT(reply.isNull(), 15000);
}

// With a proxy in the application's settings the call goes where the
// access manager sends it, through the proxy, as it always did.
void TestBSoapManager::proxiedPostGoesThroughTheAccessManager()
{
    LoopbackSoapEndpoint proxy;
    QVERIFY(proxy.listen());
    proxy.replyBody = okReply;
    // Sets the proxy application-wide. The scope guard puts NoProxy back on every exit, including
    // the early return of a failed QVERIFY, so later tests are not sent to a closed port.
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
    auto restore =
        qScopeGuard([] { QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy)); });

    BSoapManager manager;
    manager.setHost(QStringLiteral("soap.vantor.example"), false, 8123);
    manager.setAction(QStringLiteral("http://vantor.example/kiv/Auth"));
    QSignalSpy spy(&manager, &BSoapManager::responseReady);
    QPointer<QNetworkReply> reply = manager.submitRequest(authMessage(), QStringLiteral("/s"));
    QVERIFY(!qobject_cast<KeepAliveHttpReply*>(reply.data()));
    QVERIFY(spy.wait(15000));
    QCOMPARE(proxy.requests.size(), 1);
    // An HTTP proxy receives the absolute URL in the request line. That proves the call went to
    // the proxy and not to port 8123, where nothing listens.
    QCOMPARE(proxy.requests.first().path, QByteArray("http://soap.vantor.example:8123/s"));
    QCOMPARE(proxy.requests.first().body, golden(QStringLiteral("auth.xml")));
    const BSoapMessage answer = spy.first().first().value<BSoapMessage>();
    QVERIFY(!answer.isFault());
    QCOMPARE(answer["token"].toString(), QStringLiteral("T1"));
}

void TestBSoapManager::gzipPost()
{
    LoopbackSoapEndpoint server;
    QVERIFY(server.listen());
    server.replyBody = okReply;

    BSoapManager manager;
    manager.setHost(QStringLiteral("127.0.0.1"), false, server.port());
    manager.setCompressData(true);
    QSignalSpy spy(&manager, &BSoapManager::responseReady);
    manager.submitRequest(authMessage(), QStringLiteral("/s"));
    QVERIFY(spy.wait(15000));

    QCOMPARE(server.requests.size(), 1);
    const auto& r = server.requests.first();
    QCOMPARE(r.headers.value("content-encoding"), QByteArray("gzip"));
    QCOMPARE(r.headers.value("content-type"), QByteArray("text/xml;charset=utf-8"));
    // A gzip stream starts with these two magic bytes, so the body is a gzip member and not a raw
    // deflate or zlib stream.
    QVERIFY(r.body.startsWith("\x1f\x8b"));
    QCOMPARE(gunzip(r.body), golden(QStringLiteral("auth.xml")));
    QVERIFY(!spy.first().first().value<BSoapMessage>().isFault());
}

// Every row must end in a fault answer. Only the SOAP fault body supplies a fault string; the
// others expect an empty one.
void TestBSoapManager::failedExchanges_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("drop");
    QTest::addColumn<QString>("faultString");

    QTest::newRow("server error with soap fault") << 500 << faultReply << false << "Down";
    QTest::newRow("not found, html body")
        << 404 << QByteArray("<html><body>gone</body></html>") << false << QString();
    // The status is never sent here, because the endpoint aborts before writing anything.
    QTest::newRow("connection dropped") << 0 << QByteArray() << true << QString();
    // A 200 status with cut-off XML must still come out as a fault.
    QTest::newRow("ok status, broken xml") << 200 << QByteArray("<s:Envelope") << false << QString();
}

void TestBSoapManager::failedExchanges()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, drop);
    QFETCH(QString, faultString);

    LoopbackSoapEndpoint server;
    QVERIFY(server.listen());
    server.status = status;
    // Picks a reason phrase to match the status; status 0 gets "OK" but is never written.
    server.reason = status == 500 ? "Internal Server Error" : status == 404 ? "Not Found" : "OK";
    server.replyBody = body;
    server.dropConnection = drop;

    BSoapManager manager;
    manager.setHost(QStringLiteral("127.0.0.1"), false, server.port());
    QSignalSpy spy(&manager, &BSoapManager::responseReady);
    QPointer<QNetworkReply> reply = manager.submitRequest(authMessage(), QStringLiteral("/s"));
    QVERIFY(spy.wait(15000));
    // The reply is gone once its answer was handed over; it answered once.
    QTRY_VERIFY_WITH_TIMEOUT(reply.isNull(), 15000);
    // Counted again after the reply is gone, so a late second answer from the same reply would be
    // caught.
    QCOMPARE(spy.count(), 1);

    const BSoapMessage answer = spy.first().first().value<BSoapMessage>();
    QVERIFY(answer.isFault());
    QCOMPARE(answer.faultString().toString(), faultString);
}

void TestBSoapManager::gzipCompress_data()
{
    QTest::addColumn<QByteArray>("data");

    // The fixed seed 7 gives the same bytes on every run; uniformly random bytes barely compress.
    QByteArray random(100, Qt::Uninitialized);
    QRandomGenerator gen(7);
    for (char& c : random)
        c = char(gen.bounded(256));
    QByteArray bigRandom(200000, Qt::Uninitialized);
    for (char& c : bigRandom)
        c = char(gen.bounded(256));

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("envelope") << golden(QStringLiteral("auth.xml"));
    QTest::newRow("incompressible, small") << random;
    QTest::newRow("incompressible, large") << bigRandom;
}

void TestBSoapManager::gzipCompress()
{
    QFETCH(QByteArray, data);

    const QByteArray packed = BSoapManager::gzipCompress(data);
    // Even empty input must produce output, since the gzip header and trailer are always written.
    QVERIFY(!packed.isEmpty());
    QCOMPARE(gunzip(packed), data);
    if (data.size() == 100) {
        // The gzip wrapper does not fit in compressBound's margin: a buffer of
        // that size would have failed here and sent the body uncompressed.
        QVERIFY(packed.size() > int(compressBound(uLong(data.size()))));
    }
}

// A service whose certificate fails verification is refused unless the
// caller chose to ignore certificate errors; the choice is off by default.
void TestBSoapManager::certificateErrors_data()
{
    QTest::addColumn<bool>("ignore");
    QTest::newRow("default") << false;
    QTest::newRow("ignored by choice") << true;
}

void TestBSoapManager::certificateErrors()
{
    QFETCH(bool, ignore);
    // Answers every request with okReply. requests and failedConnections show whether the TLS
    // handshake got through.
    TlsTestServer server;
    QVERIFY(server.start());
    server.setHandler([](const TlsTestServer::Request&) { return TlsTestServer::answer(okReply); });

    BSoapManager manager;
    // Certificate errors are not ignored until ignoreSslErrors(true) is called.
    QVERIFY(!manager.isIgnoringSslErrors());
    if (ignore) {
        // QTest fails the row if this warning is expected but never logged, so turning the option
        // on must warn.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("certificate errors .* ignored"));
        manager.ignoreSslErrors(true);
    }
    QCOMPARE(manager.isIgnoringSslErrors(), ignore);
    manager.setHost(QStringLiteral("127.0.0.1"), true, server.serverPort());
    manager.setAction(QStringLiteral("http://vantor.example/kiv/Auth"));
    QSignalSpy spy(&manager, &BSoapManager::responseReady);
    QPointer<QNetworkReply> reply =
        manager.submitRequest(authMessage(), QStringLiteral("/soap/service.asmx"));
    // https goes through the access manager, which speaks TLS.
    QVERIFY(!qobject_cast<KeepAliveHttpReply*>(reply.data()));
    QVERIFY(spy.wait(15000));
    const BSoapMessage answer = spy.first().first().value<BSoapMessage>();
    // A refused certificate gives a fault answer and no request at the handler; accepting it gives
    // the normal answer.
    QCOMPARE(answer.isFault(), !ignore);
    QCOMPARE(server.requests.size(), ignore ? 1 : 0);
    if (ignore)
        QCOMPARE(answer["token"].toString(), QStringLiteral("T1"));
    else
        QTRY_COMPARE_WITH_TIMEOUT(server.failedConnections, 1, 15000);
}

QTEST_GUILESS_MAIN(TestBSoapManager)
#include "tst_bsoapmanager.moc"
