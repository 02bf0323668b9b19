// vk-test-labels: integration
// vk-test-sources: tst_netfile_driver.h
#include "tst_netfile_driver.h"
#include "scriptedhttpserver.h"

#include <QtTest>

using Reply = ScriptedHttpServer::Reply;
Q_DECLARE_METATYPE(QList<ScriptedHttpServer::Reply>)

// Every fault a server can throw at a multi-connection download ends in the
// right bytes or a clear error: never a wrong byte in the file, a hang or an
// endless reconnect loop.
class TestNetFileFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void faults_data();
    void faults();

private:
    QByteArray _data;
};

void TestNetFileFaults::initTestCase()
{
    NetFile::setResumeDelay(30);
    NetFile::setMaxResumes(3);
    _data.resize(64 * 1024);
    quint32 x = 12345;
    for (int i = 0; i < _data.size(); ++i) {
        x = x * 1103515245u + 12345u;
        _data[i] = char(x >> 24);
    }
}

void TestNetFileFaults::faults_data()
{
    QTest::addColumn<QList<Reply>>("replies"); // for "/f": the owner's first, then one per later request
    QTest::addColumn<int>("parts");
    QTest::addColumn<bool>("follow");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<int>("maxRequests");
    QTest::addColumn<QByteArray>("lastRange"); // empty: not checked

    const Reply owner = ScriptedHttpServer::bytes(_data).withRanges().trickle(4096, 15);
    const Reply good = ScriptedHttpServer::bytes(_data).withRanges();
    const QByteArray half = QByteArray::number(_data.size() / 2);

    QTest::newRow("clean, two connections") << QList<Reply>{owner, good} << 2 << false << 0 << true
                                            << QNetworkReply::NoError << 2 << QByteArray("bytes=32768-65535");
    QTest::newRow("part drops once, resumed")
        << QList<Reply>{owner, Reply(good).droppingAfter(5000), good} << 2 << false << 0 << true
        << QNetworkReply::NoError << 3 << QByteArray("bytes=37768-65535");
    QTest::newRow("part drops every time")
        << QList<Reply>{owner, Reply(good).trickle(1000, 5).droppingAfter(3000)} << 2 << false << 0 << false
        << QNetworkReply::RemoteHostClosedError << 2 + 3 << QByteArray();
    QTest::newRow("part stalls") << QList<Reply>{owner, Reply(good).stallingAfter(2000)} << 2 << false << 400
                                 << false << QNetworkReply::TimeoutError << 2 + 3 << QByteArray();
    QTest::newRow("whole file for a range")
        << QList<Reply>{owner, ScriptedHttpServer::bytes(_data)} << 2 << false << 0 << false
        << QNetworkReply::ProtocolFailure << 2 << QByteArray();
    QTest::newRow("wrong Content-Range")
        << QList<Reply>{owner, ScriptedHttpServer::status(206, _data.left(32768))
                                   .withHeader("Content-Range", "bytes 0-32767/65536")}
        << 2 << false << 0 << false << QNetworkReply::ProtocolFailure << 2 << QByteArray();
    QTest::newRow("416") << QList<Reply>{owner, ScriptedHttpServer::status(416, "no such range")} << 2
                         << false << 0 << false << QNetworkReply::UnknownContentError << 2 << QByteArray();
    QTest::newRow("404 for a part") << QList<Reply>{owner,
                                                    ScriptedHttpServer::status(404, "<html>gone</html>")}
                                    << 2 << false << 0 << false << QNetworkReply::ContentNotFoundError << 2
                                    << QByteArray();
    QTest::newRow("500 for a part") << QList<Reply>{owner,
                                                    ScriptedHttpServer::status(500, "<html>oops</html>")}
                                    << 2 << false << 0 << false << QNetworkReply::InternalServerError << 2
                                    << QByteArray();
    QTest::newRow("404 for the file")
        << QList<Reply>{ScriptedHttpServer::status(404, "<html>gone</html>")} << 1 << false << 0 << false
        << QNetworkReply::ContentNotFoundError << 1 << QByteArray();
    QTest::newRow("redirect loop") << QList<Reply>{ScriptedHttpServer::redirect("f")} << 2 << true << 0
                                   << false << QNetworkReply::TooManyRedirectsError << 11 << QByteArray();
    QTest::newRow("redirect to file://")
        << QList<Reply>{ScriptedHttpServer::redirect("file:///etc/passwd")} << 2 << true << 0 << false
        << QNetworkReply::ProtocolUnknownError << 1 << QByteArray();
    QTest::newRow("relative redirect, then parts")
        << QList<Reply>{ScriptedHttpServer::redirect("sub/../g?x=1")} << 2 << true << 0 << true
        << QNetworkReply::NoError << 3 << QByteArray("bytes=32768-65535");
}

void TestNetFileFaults::faults()
{
    QFETCH(QList<Reply>, replies);
    QFETCH(int, parts);
    QFETCH(bool, follow);
    QFETCH(int, timeoutMs);
    QFETCH(bool, complete);
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(int, maxRequests);
    QFETCH(QByteArray, lastRange);

    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.routeSequence("/f", replies);
    server.route("/g", ScriptedHttpServer::bytes(_data).withRanges().trickle(4096, 15));

    NetFileDriver d(_data.size(), parts);
    d.start(NetRequest(server.url("/f")), follow, timeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(d.done, 20000);

    QVERIFY2(d.consistentWith(_data), "a wrong byte reached the file");
    QCOMPARE(d.complete(), complete);
    QCOMPARE(d.error, error);
    if (error != QNetworkReply::NoError)
        QVERIFY(!d.errorText.isEmpty());
    QVERIFY2(server.requestCount() <= maxRequests, qPrintable(QString::number(server.requestCount())));
    if (!lastRange.isEmpty())
        QCOMPARE(server.lastRequest().header("Range"), lastRange);
    // Nothing reconnects after the end.
    const int n = server.requestCount();
    QTest::qWait(200);
    QCOMPARE(server.requestCount(), n);
    QVERIFY(d.owner.isNull()); // the owner deleted itself
}

QTEST_GUILESS_MAIN(TestNetFileFaults)
#include "tst_netfile_faults.moc"
