// vk-test-labels: integration
#include "netfile.h"
#include "netrequest.h"
#include "scriptedhttpserver.h"

#include <QNetworkAccessManager>
#include <QtTest>

// The first slots only inspect the URL, body and headers a NetRequest builds; the later ones send
// through a ScriptedHttpServer and check what it received.
class TestNetRequest : public QObject
{
    Q_OBJECT
private slots:
    void encoding_data();
    void encoding();
    void getAppendsParams();
    void postBuildsBody();
    void emptyContentTypeKeepsHeader();
    void addIntParam();
    void getSendsPlusEncoded();
    void postSendsForm();
    void acceptEncodingExplicit_data();
    void acceptEncodingExplicit();
    void qtDoesNotFollowRedirects();
    void directGetAndPost();
};

void TestNetRequest::encoding_data()
{
    // Each row is checked three ways in encoding(): as returned by encodedParams, in the query and
    // in the POST body.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("encoded");
    // A form server reads a bare "+" as a space.
    // clang-format off
    QTest::newRow("plus") << "q" << "a+b" << QByteArray("q=a%2Bb");
    // A space becomes %20, never the form-style "+", so the same encoding serves both the query
    // and the body.
    QTest::newRow("space") << "q" << "a b" << QByteArray("q=a%20b");
    QTest::newRow("delimiters") << "q" << "x&y=z#f?" << QByteArray("q=x%26y%3Dz%23f%3F");
    QTest::newRow("percent") << "q" << "100%" << QByteArray("q=100%25");
    QTest::newRow("utf-8") << "q" << QString::fromUtf8("Grüße") << QByteArray("q=Gr%C3%BC%C3%9Fe");
    QTest::newRow("unreserved stay") << "q" << "A-z_0.9~" << QByteArray("q=A-z_0.9~");
    QTest::newRow("name encoded too") << "a+b" << "1" << QByteArray("a%2Bb=1");
    QTest::newRow("empty value") << "q" << "" << QByteArray("q=");
    QTest::newRow("slash and colon") << "u" << "http://h/p" << QByteArray("u=http%3A%2F%2Fh%2Fp");
    // clang-format on
}

void TestNetRequest::encoding()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QByteArray, encoded);
    NetRequest r(QStringLiteral("http://127.0.0.1/x"));
    r.params[name] = value;
    QCOMPARE(r.encodedParams(), encoded);
    QCOMPARE(r.paramUrl(r.url()).toEncoded(), QByteArray("http://127.0.0.1/x?") + encoded);
    // post() builds the body from the same params, so it must match the query form byte for byte.
    r.post();
    QCOMPARE(r.postData(), encoded);
    // The value survives a round trip through the URL.
    const QUrl back = QUrl::fromEncoded(QByteArray("http://h/?") + encoded);
    // The lookup uses the raw name, so rows whose name needs escaping are skipped: for "a+b" the
    // query holds "a%2Bb".
    if (QUrl::toPercentEncoding(name) == name.toUtf8())
        QCOMPARE(QUrlQuery(back).queryItemValue(name, QUrl::FullyDecoded), value);
}

void TestNetRequest::getAppendsParams()
{
    NetRequest plain(QUrl(QStringLiteral("http://127.0.0.1/p?keep=1")));
    plain.get();
    QCOMPARE(plain.url().toEncoded(), QByteArray("http://127.0.0.1/p?keep=1"));

    // An escape already in the query, here %2B, must pass through get() unchanged rather than
    // being decoded to "+".
    NetRequest r(QUrl(QStringLiteral("http://127.0.0.1/p?keep=a%2Bb")));
    r.params["k"] = QStringLiteral("v");
    r.get();
    QCOMPARE(r.url().toEncoded(), QByteArray("http://127.0.0.1/p?keep=a%2Bb&k=v"));
    r.get(); // again: appended a second time
    QCOMPARE(r.url().toEncoded(), QByteArray("http://127.0.0.1/p?keep=a%2Bb&k=v&k=v"));
}

void TestNetRequest::postBuildsBody()
{
    NetRequest empty(QUrl(QStringLiteral("http://127.0.0.1/p")));
    // With no params the body stays empty, yet post() still sets the form content type with a
    // UTF-8 charset.
    empty.post();
    QVERIFY(empty.postData().isEmpty());
    QCOMPARE(empty.header(QNetworkRequest::ContentTypeHeader).toString(),
             QStringLiteral("application/x-www-form-urlencoded; charset=utf-8"));

    NetRequest r(QUrl(QStringLiteral("http://127.0.0.1/p?own=1")));
    r.params["a"] = QStringLiteral("1");
    r.post();
    QCOMPARE(r.postData(), QByteArray("a=1"));
    // Params go to the body only; the URL's own query is left as it was.
    QCOMPARE(r.url().toEncoded(), QByteArray("http://127.0.0.1/p?own=1"));
}

void TestNetRequest::emptyContentTypeKeepsHeader()
{
    NetRequest r(QUrl(QStringLiteral("http://127.0.0.1/p")));
    r.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("multipart/form-data; boundary=x"));
    // A null content type tells post() to leave the header alone, so the multipart value set just
    // before must survive.
    r.setContentTypeHeader(QString());
    r.params["a"] = QStringLiteral("b");
    r.post();
    QCOMPARE(r.header(QNetworkRequest::ContentTypeHeader).toString(),
             QStringLiteral("multipart/form-data; boundary=x"));

    NetRequest copy = r; // copies are independent
    copy.params["z"] = QStringLiteral("1");
    QCOMPARE(r.params.size(), 1);
}

void TestNetRequest::addIntParam()
{
    NetRequest r;
    r.addIntParam(QStringLiteral("n"), -42);
    r.addIntParam(QStringLiteral("n"), -43); // the last value wins
    // The integer is stored as decimal text, sign included.
    QCOMPARE(r.params.value(QStringLiteral("n")), QStringLiteral("-43"));
}

void TestNetRequest::getSendsPlusEncoded()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.route("/g", ScriptedHttpServer::bytes("ok"));
    QNetworkAccessManager nam;
    NetRequest r(server.url("/g"));
    r.params["q"] = QStringLiteral("1+1 =2");
    NetFile* f = r.get(&nam);
    // The spy is attached only after get() returns, so the test relies on finished being emitted
    // later from the event loop that wait() runs.
    QSignalSpy finished(f, &NetFile::finished);
    QVERIFY(finished.wait(10000));
    // "+" becomes %2B, the space %20 and "=" %3D, so the server reads back exactly the value that
    // was set.
    QCOMPARE(server.lastRequest().query, QByteArray("q=1%2B1%20%3D2"));
    // get() rewrites the request's own URL with the params, which is why it equals the URL the
    // reply reports.
    QCOMPARE(r.url(), f->url()); // the request shows what was sent
}

void TestNetRequest::postSendsForm()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.route("/p", ScriptedHttpServer::bytes("ok"));
    QNetworkAccessManager nam;
    NetRequest r(server.url("/p?a=1"));
    r.params["msg"] = QStringLiteral("x+y");
    NetFile* f = r.post(&nam);
    QSignalSpy finished(f, &NetFile::finished);
    QVERIFY(finished.wait(10000));
    const auto req = server.lastRequest();
    QCOMPARE(req.method, QByteArray("POST"));
    QCOMPARE(req.query, QByteArray("a=1"));
    QCOMPARE(req.body, QByteArray("msg=x%2By"));
    QCOMPARE(req.header("Content-Type"), QByteArray("application/x-www-form-urlencoded; charset=utf-8"));
}

void TestNetRequest::acceptEncodingExplicit_data()
{
    QTest::addColumn<bool>("direct");
    QTest::addColumn<QByteArray>("callerValue"); // null: the caller sets none
    QTest::addColumn<QByteArray>("sent");
    // Both the access-manager and direct paths must send "identity" when the caller sets nothing,
    // and a blank value from the caller is sent as is rather than replaced.
    QTest::newRow("qt, none set") << false << QByteArray() << QByteArray("identity");
    QTest::newRow("qt, blank kept") << false << QByteArray(" ") << QByteArray("");
    QTest::newRow("direct, none set") << true << QByteArray() << QByteArray("identity");
}

void TestNetRequest::acceptEncodingExplicit()
{
    QFETCH(bool, direct);
    QFETCH(QByteArray, callerValue);
    QFETCH(QByteArray, sent);
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.route("/g", ScriptedHttpServer::bytes("ok"));
    QNetworkAccessManager nam;
    NetRequest r(server.url("/g"));
    // A null value sets no header at all; the blank " " row is not null and is applied.
    if (!callerValue.isNull())
        r.setRawHeader("Accept-Encoding", callerValue);
    NetFile* f = direct ? r.directGet() : r.get(&nam);
    QSignalSpy finished(f, &NetFile::finished);
    QVERIFY(finished.wait(10000));
    QVERIFY(server.lastRequest().hasHeader("Accept-Encoding"));
    QCOMPARE(server.lastRequest().header("Accept-Encoding").trimmed(), sent);
    // QNetworkAccessManager adds its own compressed encodings when a request has no
    // Accept-Encoding, so this checks that none reach the server on either path.
    QVERIFY(!server.lastRequest().header("Accept-Encoding").contains("gzip"));
}

void TestNetRequest::qtDoesNotFollowRedirects()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.route("/r", ScriptedHttpServer::redirect("/g"));
    server.route("/g", ScriptedHttpServer::bytes("ok"));
    QNetworkAccessManager nam;
    nam.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy); // a manager-wide policy loses
    NetFile* f = NetRequest(server.url("/r")).get(&nam);
    // Auto-delete is turned off so the reply outlives finished and its status can be read; it is
    // deleted by hand at the end.
    f->setAutoDelete(false);
    QSignalSpy finished(f, &NetFile::finished);
    QVERIFY(finished.wait(10000));
    // The 302 itself arrives and the server sees a single request, so the request's own policy
    // overrides the manager's.
    QCOMPARE(f->httpStatus(), 302);
    QCOMPARE(server.requestCount(), 1);
    delete f;
}

void TestNetRequest::directGetAndPost()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.route("/g", ScriptedHttpServer::bytes("hello"));
    NetRequest g(server.url("/g"));
    g.params["a"] = QStringLiteral("+");
    NetFile* f = g.directGet();
    f->setAutoDelete(false);
    QByteArray got;
    // The body is gathered as it arrives and once more after finished, so bytes still buffered at
    // that point are not lost.
    connect(f, &QIODevice::readyRead, this, [&] { got += f->readAll(); });
    QSignalSpy finished(f, &NetFile::finished);
    QVERIFY(finished.wait(10000));
    got += f->readAll();
    QCOMPARE(got, QByteArray("hello"));
    QCOMPARE(server.lastRequest().query, QByteArray("a=%2B"));
    delete f;

    NetRequest p(server.url("/g"));
    p.params["b"] = QStringLiteral("1 2");
    // The chained post() builds the form body, which directPost then sends; the space arrives as
    // %20.
    NetFile* pf = p.directPost(p.post().postData());
    QSignalSpy pfinished(pf, &NetFile::finished);
    QVERIFY(pfinished.wait(10000));
    QCOMPARE(server.lastRequest().method, QByteArray("POST"));
    QCOMPARE(server.lastRequest().body, QByteArray("b=1%202"));
}

QTEST_GUILESS_MAIN(TestNetRequest)
#include "tst_netrequest.moc"
