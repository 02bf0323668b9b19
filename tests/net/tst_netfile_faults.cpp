// vk-test-labels: integration
// vk-test-sources: tst_netfile_driver.h
#include "tst_netfile_driver.h"
#include "scriptedhttpserver.h"

#include <QSet>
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
    void partsWithoutAnswer_data();
    void partsWithoutAnswer();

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
    QTest::addColumn<bool>("direct");          // the direct HTTP/1.0 client, else Qt's access manager
    QTest::addColumn<bool>("receive");         // direct connections write into a file on threads of their own
    QTest::addColumn<QList<Reply>>("replies"); // for "/f": the owner's first, then one per later request
    QTest::addColumn<QByteArray>("range");     // the owner's Range header; empty: none
    QTest::addColumn<int>("parts");
    QTest::addColumn<bool>("follow");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<int>("maxRequests");
    QTest::addColumn<QByteArray>("lastRange"); // empty: not checked
    QTest::addColumn<int>("refusedStatus");    // a connection closed with it, headers kept; 0: not checked
    QTest::addColumn<bool>("closeFirst");      // the server ends the first connection once all work
    QTest::addColumn<int>("releaseAfter"); // a stalled answer goes on once this many requests came; 0: none

    const Reply owner = ScriptedHttpServer::bytes(_data).withRanges().trickle(4096, 15);
    const Reply good = ScriptedHttpServer::bytes(_data).withRanges();
    const Reply slow = Reply(good).trickle(1024, 20);
    // A connection is resumed only while another one works. However late a
    // loaded machine lets the client see a connection's end, the other one
    // works then: it holds part way until the resumption was asked.
    const Reply ownerHeld = Reply(owner).stallingAfter(16384);
    const Reply slowHeld = Reply(slow).stallingAfter(4096);

    struct Row
    {
        const char* name;
        QList<Reply> replies;
        int parts;
        bool complete;
        QNetworkReply::NetworkError error;
        int maxRequests;
        QByteArray lastRange;
        QByteArray range{};
        bool follow = false;
        int timeoutMs = 0;
        int refusedStatus = 0;
        bool closeFirst = false;
        int releaseAfter = 0;

        Row& asking(const QByteArray& r)
        {
            range = r;
            return *this;
        }
        Row& following()
        {
            follow = true;
            return *this;
        }
        Row& timingOut(int ms)
        {
            timeoutMs = ms;
            return *this;
        }
        Row& refusing(int status)
        {
            refusedStatus = status;
            return *this;
        }
        Row& closingFirst()
        {
            closeFirst = true;
            return *this;
        }
        Row& releasingAfter(int requests)
        {
            releaseAfter = requests;
            return *this;
        }
    };
    QList<Row> rows;
    const auto add = [&rows](const char* name, const QList<Reply>& replies, int parts, bool complete,
                             int error, int maxRequests, const QByteArray& lastRange = QByteArray()) -> Row& {
        rows.append(
            Row{name, replies, parts, complete, QNetworkReply::NetworkError(error), maxRequests, lastRange});
        return rows.last();
    };
    using NR = QNetworkReply;
    const QByteArray wholeFile = "bytes 0-32767/65536";

    add("clean, two connections", {owner, good}, 2, true, NR::NoError, 2, "bytes=32768-65535");
    add("part drops once, resumed", {ownerHeld, Reply(good).droppingAfter(5000), good}, 2, true, NR::NoError,
        3, "bytes=37768-65535")
        .releasingAfter(3);
    add("part drops every time", {owner, Reply(good).trickle(1000, 5).droppingAfter(3000)}, 2, false,
        NR::RemoteHostClosedError, 2 + 3);
    add("part stalls", {owner, Reply(good).stallingAfter(2000)}, 2, false, NR::TimeoutError, 2 + 3)
        .timingOut(400);
    add("whole file for a range", {owner, ScriptedHttpServer::bytes(_data)}, 2, false, NR::ProtocolFailure, 2)
        .refusing(200);
    add("wrong Content-Range",
        {owner, ScriptedHttpServer::status(206, _data.left(32768)).withHeader("Content-Range", wholeFile)}, 2,
        false, NR::ProtocolFailure, 2)
        .refusing(206);
    add("416", {owner, ScriptedHttpServer::status(416, "no such range")}, 2, false, NR::UnknownContentError,
        2)
        .refusing(416);
    add("404 for a part", {owner, ScriptedHttpServer::status(404, "<html>gone</html>")}, 2, false,
        NR::ContentNotFoundError, 2)
        .refusing(404);
    add("500 for a part", {owner, ScriptedHttpServer::status(500, "<html>oops</html>")}, 2, false,
        NR::InternalServerError, 2)
        .refusing(500);
    add("404 for the file", {ScriptedHttpServer::status(404, "<html>gone</html>")}, 1, false,
        NR::ContentNotFoundError, 1)
        .refusing(404);
    add("503 for the file",
        {ScriptedHttpServer::status(503, "<html>busy</html>").withHeader("Retry-After", "5")}, 1, false,
        NR::ServiceUnavailableError, 1)
        .refusing(503);
    add("redirect loop", {ScriptedHttpServer::redirect("f")}, 2, false, NR::TooManyRedirectsError, 11)
        .following();
    add("redirect to file://", {ScriptedHttpServer::redirect("file:///etc/passwd")}, 2, false,
        NR::ProtocolUnknownError, 1)
        .following()
        .refusing(302);
    add("relative redirect, then parts", {ScriptedHttpServer::redirect("sub/../g?x=1")}, 2, true, NR::NoError,
        3, "bytes=32768-65535")
        .following();

    // A part of the file, taken for its start.
    add("206 for the whole file",
        {ScriptedHttpServer::status(206, _data.mid(1000))
             .withHeader("Content-Range", "bytes 1000-65535/65536")},
        2, false, NR::ProtocolFailure, 1)
        .refusing(206);
    add("206 from another byte for a range from 0",
        {ScriptedHttpServer::status(206, _data.mid(1000, 32768))
             .withHeader("Content-Range", "bytes 1000-33767/65536")},
        1, false, NR::ProtocolFailure, 1)
        .asking("bytes=0-32767")
        .refusing(206);
    add("range from 0, honest", {good}, 1, true, NR::NoError, 1).asking("bytes=0-32767");

    // No Content-Length: only the expected end tells a cut from the end.
    add("file without length cut short", {Reply(good).withoutContentLength().droppingAfter(20000)}, 1, false,
        NR::RemoteHostClosedError, 1);
    add("part without length cut short, resumed",
        {ownerHeld, Reply(good).withoutContentLength().droppingAfter(5000), good}, 2, true, NR::NoError, 3,
        "bytes=37768-65535")
        .releasingAfter(3);
    add("part without length cut short every time",
        {owner, Reply(good).trickle(1000, 5).withoutContentLength().droppingAfter(3000)}, 2, false,
        NR::RemoteHostClosedError, 2 + 3);
    add("range without length cut short", {Reply(good).withoutContentLength().droppingAfter(10000)}, 1, false,
        NR::RemoteHostClosedError, 1)
        .asking("bytes=0-32767");
    // A range answered shorter than asked, without a length: its body ends
    // where its Content-Range does, whatever follows until the close; the
    // rest is asked again.
    add("part answered shorter, more bytes without a length",
        {ownerHeld,
         ScriptedHttpServer::status(206, _data.mid(32768, 8192) + QByteArray(24576, 'g'))
             .withHeader("Content-Range", "bytes 32768-40959/65536")
             .withoutContentLength(),
         good},
        2, true, NR::NoError, 3, "bytes=40960-65535")
        .releasingAfter(3);

    // The last bytes of the file.
    add("tail, honest", {good}, 1, true, NR::NoError, 1).asking("bytes=-1000");
    add("tail longer than the file", {ScriptedHttpServer::bytes(_data)}, 1, true, NR::NoError, 1)
        .asking("bytes=-100000");
    add("tail answered with the whole file", {ScriptedHttpServer::bytes(_data)}, 1, false,
        NR::ProtocolFailure, 1)
        .asking("bytes=-1000")
        .refusing(200);
    add("tail answered short of the end",
        {ScriptedHttpServer::status(206, _data.mid(64000, 1000))
             .withHeader("Content-Range", "bytes 64000-64999/65536")},
        1, false, NR::ProtocolFailure, 1)
        .asking("bytes=-1000")
        .refusing(206);
    add("tail answered with too much",
        {ScriptedHttpServer::status(206, _data.mid(60000))
             .withHeader("Content-Range", "bytes 60000-65535/65536")},
        1, false, NR::ProtocolFailure, 1)
        .asking("bytes=-1000")
        .refusing(206);

    // The first connection is resumed like a part, also while the parts
    // still wait for their answers.
    add("first connection drops early, resumed", {Reply(owner).droppingAfter(8192), slowHeld, good}, 2, true,
        NR::NoError, 3, "bytes=8192-32767")
        .releasingAfter(3);
    add("first connection without length cut early, resumed",
        {Reply(owner).withoutContentLength().droppingAfter(8192), slowHeld, good}, 2, true, NR::NoError, 3,
        "bytes=8192-32767")
        .releasingAfter(3);
    add("first connection drops once, resumed", {Reply(owner).stallingAfter(8192), slowHeld, good}, 2, true,
        NR::NoError, 3, "bytes=8192-32767")
        .closingFirst()
        .releasingAfter(3);
    add("first connection without length cut short, resumed",
        {Reply(owner).withoutContentLength().stallingAfter(8192), slowHeld, good}, 2, true, NR::NoError, 3,
        "bytes=8192-32767")
        .closingFirst()
        .releasingAfter(3);

    // After a split the first connection stops at its range end.
    add("three parts", {owner, good}, 4, true, NR::NoError, 4);

    for (const char* mode : {"manager", "direct", "receiver"}) {
        const bool direct = qstrcmp(mode, "manager") != 0;
        const bool receive = qstrcmp(mode, "receiver") == 0;
        for (const Row& r : rows) {
            QTest::addRow("%s: %s", mode, r.name)
                << direct << receive << r.replies << r.range << r.parts << r.follow << r.timeoutMs
                << r.complete << r.error << r.maxRequests << r.lastRange << r.refusedStatus << r.closeFirst
                << r.releaseAfter;
        }
    }
}

void TestNetFileFaults::faults()
{
    QFETCH(bool, direct);
    QFETCH(bool, receive);
    QFETCH(QList<Reply>, replies);
    QFETCH(QByteArray, range);
    QFETCH(int, parts);
    QFETCH(bool, follow);
    QFETCH(int, timeoutMs);
    QFETCH(bool, complete);
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(int, maxRequests);
    QFETCH(QByteArray, lastRange);
    QFETCH(int, refusedStatus);
    QFETCH(bool, closeFirst);
    QFETCH(int, releaseAfter);

    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.routeSequence("/f", replies);
    server.route("/g", ScriptedHttpServer::bytes(_data).withRanges().trickle(4096, 15));

    NetFileDriver d(_data.size(), parts);
    QTemporaryDir dir;
    if (receive)
        QVERIFY(d.receiveInto(dir.filePath(QStringLiteral("f"))));
    d.start(NetRequest(server.url("/f")), follow, timeoutMs, direct, range);
    if (closeFirst) {
        QTRY_VERIFY_WITH_TIMEOUT(
            d.owner && d.owner->workingCount() == parts && d.owner->rangePosition() >= 8192, 20000);
        QCOMPARE(server.closeConnections(
                     [](const ScriptedHttpServer::Request& r) { return !r.hasHeader("Range"); }),
                 1);
    }
    if (releaseAfter > 0) {
        // Once the download asked for the resumption (a copy of a dropped
        // request the access manager sends is none).
        QTRY_VERIFY_WITH_TIMEOUT(d.sent(server) >= releaseAfter, 20000);
        QCOMPARE(server.releaseStalled([](const ScriptedHttpServer::Request&) { return true; }), 1);
    }
    QTRY_VERIFY_WITH_TIMEOUT(d.done, 20000);

    QVERIFY2(d.consistentWith(_data), "a wrong byte reached the file");
    QCOMPARE(d.beyond, qint64(0));
    if (receive) {
        QVERIFY2(d.fileHoldsOnlyReported(), "a receiver wrote bytes it did not report");
        QCOMPARE(d.storeError, 0);
        // The trickled first connection leaves a receiver something to do
        // (an answer that comes whole with its head does not).
        if (complete && parts > 1)
            QVERIFY(d.receivers > 0);
    }
    QCOMPARE(d.complete(), complete);
    QCOMPARE(d.error, error);
    if (error != QNetworkReply::NoError)
        QVERIFY(!d.errorText.isEmpty());
    QVERIFY2(d.sent(server) <= maxRequests, qPrintable(QString::number(d.sent(server))));
    if (!lastRange.isEmpty())
        QCOMPARE(d.lastRange(server), lastRange);
    if (refusedStatus != 0) {
        // The answer that was refused is still there to be judged.
        QVERIFY2(d.closedStatuses.contains(refusedStatus),
                 qPrintable(QString::number(d.closedStatuses.value(0))));
        QVERIFY(!d.headersLost);
    }
    // The download asks for nothing after its end: no resume or part is
    // left to start. Its own requests are counted (d.sent): over the access
    // manager those it asked the manager for, as the manager may still send
    // a copy of a cut request of its own; over the client's own
    // connections, which send nothing of their own accord, every request
    // the server received.
    const int n = d.sent(server);
    QTest::qWait(200);
    QCOMPARE(d.sent(server), n);
    QVERIFY(d.owner.isNull()); // the owner deleted itself
}

// Parts that end before any answer with nothing delivered (the server hangs
// up at once; Qt's access manager fails the requests it still holds for a
// host when a connection there closes) are tried again a few times; a part
// that cannot be fetched ends the transfer in an error, whatever the first
// connection does after, never in a short file without one.
void TestNetFileFaults::partsWithoutAnswer_data()
{
    QTest::addColumn<bool>("direct");
    QTest::addColumn<bool>("receive");
    // The parts' first requests wait until the first connection is cut,
    // and then end without an answer (else they end so at once).
    QTest::addColumn<bool>("ownerCut");
    QTest::addColumn<bool>("always"); // every later request of a part ends so too
    QTest::addColumn<bool>("complete");
    struct Row
    {
        const char* name;
        bool ownerCut;
        bool always;
    };
    const QList<Row> rows{
        {"parts end without an answer once", false, false},
        {"parts end without an answer every time", false, true},
        {"first connection cut, then the parts end without an answer once", true, false},
        {"first connection cut, then the parts end without an answer every time", true, true},
    };
    for (const char* mode : {"manager", "direct", "receiver"}) {
        const bool direct = qstrcmp(mode, "manager") != 0;
        const bool receive = qstrcmp(mode, "receiver") == 0;
        for (const Row& r : rows)
            QTest::addRow("%s: %s", mode, r.name) << direct << receive << r.ownerCut << r.always << !r.always;
    }
}

void TestNetFileFaults::partsWithoutAnswer()
{
    QFETCH(bool, direct);
    QFETCH(bool, receive);
    QFETCH(bool, ownerCut);
    QFETCH(bool, always);
    QFETCH(bool, complete);
    const int parts = 3;
    const qint64 share = _data.size() / parts;
    // Slow enough that every connection still works when another ends.
    const Reply slow = ScriptedHttpServer::bytes(_data).withRanges().trickle(1024, 20);
    const qint64 cutAt = 8192;

    ScriptedHttpServer server;
    QVERIFY(server.listen());
    QSet<QByteArray> asked;
    const auto isPart = [share](const ScriptedHttpServer::Request& r) {
        const QByteArray range = r.header("Range");
        return range.mid(6, range.indexOf('-') - 6).toLongLong() >= share;
    };
    server.respond("/f", [&](const ScriptedHttpServer::Request& r) -> Reply {
        if (!r.hasHeader("Range"))
            return ownerCut ? Reply(slow).droppingAfter(cutAt) : slow;
        if (!isPart(r))
            return slow; // the first connection's resume
        const bool first = !asked.contains(r.header("Range"));
        asked.insert(r.header("Range"));
        if (first && ownerCut)
            return ScriptedHttpServer::never();
        return first || always ? ScriptedHttpServer::hangUp() : slow;
    });
    // The first connection waits before its resume while the parts end.
    const int resumeDelay = NetFile::resumeDelay();
    NetFile::setResumeDelay(ownerCut ? 500 : resumeDelay);

    NetFileDriver d(_data.size(), parts);
    QTemporaryDir dir;
    if (receive)
        QVERIFY(d.receiveInto(dir.filePath(QStringLiteral("f"))));
    d.start(NetRequest(server.url("/f")), false, 0, direct);
    if (ownerCut) {
        QTRY_VERIFY_WITH_TIMEOUT(d.owner && d.owner->isFinished() && asked.size() == parts - 1, 20000);
        QCOMPARE(server.closeConnections(isPart), parts - 1);
    }
    QTRY_VERIFY_WITH_TIMEOUT(d.done, 20000);
    NetFile::setResumeDelay(resumeDelay);

    QVERIFY2(d.consistentWith(_data), "a wrong byte reached the file");
    QCOMPARE(d.beyond, qint64(0));
    QCOMPARE(d.complete(), complete);
    if (complete) {
        QCOMPARE(d.error, QNetworkReply::NoError);
    } else {
        QVERIFY2(d.error != QNetworkReply::NoError, "a short file ended without an error");
        QVERIFY(!d.errorText.isEmpty());
    }
    // Each part is tried again a few times, no more. (What reaches the server
    // over Qt's access manager may be more: it sends a request up to twice
    // more when the server hung up on it without a word, and a copy of one
    // cut short, which it drops; the download's own requests are counted.)
    const int most = 1 + (ownerCut ? 1 : 0) + (parts - 1) * (1 + NetFile::maxResumes());
    QVERIFY2(d.sent(server) <= most, qPrintable(QString::number(d.sent(server))));
    // Nor does it ask for anything after its end (its own requests again).
    const int n = d.sent(server);
    QTest::qWait(200);
    QCOMPARE(d.sent(server), n);
    QVERIFY(d.owner.isNull());
}

QTEST_GUILESS_MAIN(TestNetFileFaults)
#include "tst_netfile_faults.moc"
