// vk-test-labels: integration
// vk-test-sources: tst_netfile_driver.h
#include "headeriodevice.h"
#include "netfile.h"
#include "netrequest.h"
#include "scriptedhttpserver.h"
#include "tst_netfile_driver.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QSet>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using Reply = ScriptedHttpServer::Reply;

namespace {

// A whole answer that finishes without an error after the bytes it was
// given, whatever its head promised: Qt's HTTP client does that when it sees
// the connection closed before it reads the last bytes of a cut-off body.
class CleanEndReply : public QNetworkReply
{
public:
    // Sets request, URL, status 200 and headers before any event loop turn. The single zero-delay
    // timer then delivers the head, the whole body and the end together. Code that wraps the reply
    // right after constructing it has therefore connected its slots before any of these signals
    // arrive.
    CleanEndReply(const QByteArray& body, const QList<QPair<QByteArray, QByteArray>>& headers) : _body(body)
    {
        const QUrl url(QStringLiteral("http://127.0.0.1:9/f"));
        setRequest(QNetworkRequest(url));
        setUrl(url);
        setOperation(QNetworkAccessManager::GetOperation);
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
        for (const auto& h : headers)
            setRawHeader(h.first, h.second);
        // Opened unbuffered, so each read goes straight to readData and the position below is the
        // only bookkeeping of what was handed out.
        open(ReadOnly | Unbuffered);
        QTimer::singleShot(0, this, [this] {
            emit metaDataChanged();
            emit readyRead();
            // Marked finished before the signal, so slots reacting to finished already see
            // isFinished() as true.
            setFinished(true);
            emit finished();
        });
    }
    // Nothing is in flight to stop, since the body lives in memory from the start.
    void abort() override {}
    // Reports what the body still holds, plus whatever the base device keeps. With a 400-byte
    // body, after 150 bytes are read it reports 250.
    qint64 bytesAvailable() const override { return _body.size() - _pos + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // Copies no more than remains. With 400 bytes and a 1000-byte request, n is 400, and every
        // later call returns 0, which signals no more data rather than an error.
        const qint64 n = qMin(maxSize, qint64(_body.size()) - _pos);
        memcpy(data, _body.constData() + _pos, size_t(n));
        _pos += n;
        return n;
    }

private:
    // The whole answer, fixed at construction; _pos counts how much of it readers have taken.
    QByteArray _body;
    qint64 _pos = 0;
};

} // namespace

// Each *_data slot feeds rows to the slot of the same name without the suffix; initTestCase runs
// once before all of them.
class TestNetFile : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void readBuffer_data();
    void readBuffer();
    void partRanges_data();
    void partRanges();
    void partsCopyOwnerRequest();
    void redirectHost_data();
    void redirectHost();
    void redirectSignals_data();
    void redirectSignals();
    void resumeNeedsOtherWorkAndProgress_data();
    void resumeNeedsOtherWorkAndProgress();
    void totalSizeWithoutContentLength();
    void cleanEndShortOfLength_data();
    void cleanEndShortOfLength();
    void progressSlotsMayAskDuringReads_data();
    void progressSlotsMayAskDuringReads();
    void duplicateFinishIgnored();
    void timeoutIsNotAbort();
    void ownerAbortEndsEverything();
    void receiverRefusedWriteReachesTheReader();
    void limitSharedAmongConnections();
    void xmlAnswers_data();
    void xmlAnswers();
    void standInSizes();
    void upload_data();
    void upload();

private:
    // 32 KiB of patterned bytes used as the served file by most cases; comparisons against slices
    // of it catch misplaced or lost blocks.
    QByteArray _data;
};

void TestNetFile::initTestCase()
{
    // A short delay and a cap of three resumptions keep the cases that drop connections quick;
    // both are process-wide settings on NetFile.
    NetFile::setResumeDelay(20);
    NetFile::setMaxResumes(3);
    // 32768 bytes, so a two-connection download splits at 16384 in the ranges checked below.
    _data.resize(32 * 1024);
    // The i / 251 term shifts the 7-step pattern every 251 bytes, so blocks 256 apart differ. Byte
    // 0 is 0, while byte 256 is (1792 + 1) & 0xff = 1.
    for (int i = 0; i < _data.size(); ++i)
        _data[i] = char((i * 7 + i / 251) & 0xff);
}

// The rows expect a buffer of one second at the limit, kept between 2048 and 262144 bytes. No
// limit and 10 MiB/s both give the upper bound, and 1000 B/s gives the lower one.
void TestNetFile::readBuffer_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<qint64>("buffer");
    QTest::newRow("no limit") << qint64(0) << qint64(262144);
    QTest::newRow("1000 B/s") << qint64(1000) << qint64(2048);
    QTest::newRow("3 KiB/s") << qint64(3 * 1024) << qint64(3072);
    QTest::newRow("100 KiB/s") << qint64(100 * 1024) << qint64(102400);
    QTest::newRow("10 MiB/s") << qint64(10 << 20) << qint64(262144);
}

void TestNetFile::readBuffer()
{
    QFETCH(qint64, limit);
    QFETCH(qint64, buffer);
    QCOMPARE(NetFile::readBufferFor(limit), buffer);
}

// A length of 0 asks for everything after the offset. At offset 0 no Range header is sent and the
// part's range end stays 0. For a bounded part the end is offset + length - 1, so 1000 + 500 - 1 =
// 1499.
void TestNetFile::partRanges_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    // clang-format off
    QTest::newRow("bounded") << qint64(1000) << qint64(500) << QByteArray("bytes=1000-1499") << qint64(1000) << qint64(1499);
    QTest::newRow("to the end") << qint64(1000) << qint64(0) << QByteArray("bytes=1000-") << qint64(1000) << qint64(0);
    QTest::newRow("offset 0") << qint64(0) << qint64(500) << QByteArray() << qint64(0) << qint64(0);
    // clang-format on
}

void TestNetFile::partRanges()
{
    QFETCH(qint64, offset);
    QFETCH(qint64, length);
    QFETCH(QByteArray, range);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    // The owner trickles so it is still running while the part is created and checked.
    server.route("/f", ScriptedHttpServer::bytes(_data).withRanges().trickle(2048, 20));
    QNetworkAccessManager nam;
    NetFile* owner = NetRequest(server.url("/f")).get(&nam);
    QSignalSpy meta(owner, &NetFile::metaDataChanged);
    // The part is created only once the owner's head has arrived.
    QVERIFY(meta.wait(10000));
    // A condition on the range of every later connection: only one that asks
    // for a range carries it.
    owner->setFollowUpHeader("If-Range", "\"v1\"");
    // The owner lists itself first and the new part last. The part is left for the owner to manage
    // rather than deleting itself, and it starts reading at its range start.
    QVERIFY(owner->createPart(offset, length));
    NetFile* part = owner->connections().last();
    QCOMPARE(owner->connections().size(), 2);
    QCOMPARE(owner->connections().first(), owner);
    QVERIFY(part->isPart());
    QCOMPARE(part->owner(), owner);
    QVERIFY(!part->autoDelete());
    QCOMPARE(part->rangeStart(), start);
    QCOMPARE(part->rangePosition(), start);
    QCOMPARE(part->rangeEnd(), end);
    // Request 0 is the owner's and request 1 the part's. If-Range travels only with a Range
    // header, and the owner's request, sent before the header was set, never has it.
    QVERIFY(server.waitForRequests(2));
    QCOMPARE(server.requests().at(1).header("Range"), range);
    QCOMPARE(server.requests().at(1).hasHeader("Range"), !range.isEmpty());
    QCOMPARE(server.requests().at(1).header("If-Range"),
             range.isEmpty() ? QByteArray() : QByteArray("\"v1\""));
    QCOMPARE(server.requests().at(1).hasHeader("If-Range"), !range.isEmpty());
    QVERIFY(!server.requests().at(0).hasHeader("If-Range"));
    // Waiting for the end of the transfer before deleting keeps signals from reaching a deleted
    // object.
    owner->abort();
    QTRY_VERIFY(owner->isFinished());
    delete owner;
}

void TestNetFile::partsCopyOwnerRequest()
{
    // A Host override and a blank Accept-Encoding travel with every part and
    // every resumed connection; only Range differs.
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    // The owner trickles and the part drops after 1000 bytes. Only a resumed part reaches the
    // third, complete reply.
    server.routeSequence("/f", {ScriptedHttpServer::bytes(_data).withRanges().trickle(2048, 20),
                                ScriptedHttpServer::bytes(_data).withRanges().droppingAfter(1000),
                                ScriptedHttpServer::bytes(_data).withRanges()});
    NetRequest request(server.url("/f"));
    request.setRawHeader("Host", "files.example:8080");
    request.setRawHeader("Accept-Encoding", " ");
    request.setRawHeader("Icy-MetaData", "1");
    // Two connections over 32768 bytes, so the part covers 16384 to the end.
    NetFileDriver d(_data.size(), 2);
    d.start(request);
    QTRY_VERIFY_WITH_TIMEOUT(d.done, 20000);
    QCOMPARE(d.error, QNetworkReply::NoError);
    QVERIFY(d.complete());
    QVERIFY(d.consistentWith(_data));
    // The download's own requests, in order: the owner, the part, the part
    // resumed after its drop.
    QList<QByteArray> asked;
    for (const QNetworkRequest& r : d.nam.asked)
        asked << r.rawHeader("Range");
    // The resumption continues where the drop left off: 16384 + 1000 = 17384, up to the last byte,
    // 32767.
    QCOMPARE(asked, QList<QByteArray>({QByteArray(), "bytes=16384-32767", "bytes=17384-32767"}));
    // Each of them as it reached the server, with the headers. A copy of the
    // dropped part the access manager may have sent carries them too.
    QSet<QByteArray> received;
    for (const auto& r : server.requests()) {
        QCOMPARE(r.header("Host"), QByteArray("files.example:8080"));
        QCOMPARE(r.header("Icy-MetaData"), QByteArray("1"));
        // The blank value has to arrive as a present header; comparing only the trimmed text lets
        // a server's whitespace handling vary.
        QVERIFY(r.hasHeader("Accept-Encoding"));
        QCOMPARE(r.header("Accept-Encoding").trimmed(), QByteArray());
        received << r.header("Range");
    }
    // A set, because a repeated send of the dropped request would appear twice at the server but
    // only once among the download's own requests.
    QCOMPARE(received, QSet<QByteArray>(asked.begin(), asked.end()));
}

void TestNetFile::redirectHost_data()
{
    QTest::addColumn<bool>("otherServer");
    QTest::newRow("same host keeps the override") << false;
    QTest::newRow("other host drops it") << true;
}

void TestNetFile::redirectHost()
{
    QFETCH(bool, otherServer);
    ScriptedHttpServer a, b;
    QVERIFY(a.listen());
    QVERIFY(b.listen());
    // In the first row the redirect stays on server a and in the second it goes to server b, so
    // the Host override should last only in the first.
    ScriptedHttpServer& target = otherServer ? b : a;
    a.route("/r", ScriptedHttpServer::redirect(target.url("/f").toEncoded()));
    target.route("/f", ScriptedHttpServer::bytes(_data).withRanges());
    NetRequest request(a.url("/r"));
    request.setRawHeader("Host", "files.example");
    request.setRawHeader("Range", "bytes=100-"); // a resumed download keeps its offset
    QNetworkAccessManager nam;
    NetFile* f = request.get(&nam);
    f->setAutoDelete(false);
    f->setFollowRedirects(true);
    QByteArray got;
    // Collects the body as it arrives; whatever is still buffered when finished fires is read just
    // after the wait.
    connect(f, &QIODevice::readyRead, this, [&] { got += f->readAll(); });
    QSignalSpy finished(f, &NetFile::finished);
    QVERIFY(finished.wait(10000));
    got += f->readAll();
    QCOMPARE(f->error(), QNetworkReply::NoError);
    QCOMPARE(got, _data.mid(100));
    const auto last = target.lastRequest();
    // The Range survives the redirect, so the body starts at byte 100.
    QCOMPARE(last.header("Range"), QByteArray("bytes=100-"));
    if (otherServer)
        QCOMPARE(last.header("Host"), QByteArray("127.0.0.1:") + QByteArray::number(b.port()));
    else
        QCOMPARE(last.header("Host"), QByteArray("files.example"));
    delete f;
}

void TestNetFile::redirectSignals_data()
{
    QTest::addColumn<bool>("follow");
    QTest::newRow("followed") << true;
    QTest::newRow("not followed") << false;
}

void TestNetFile::redirectSignals()
{
    QFETCH(bool, follow);
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    // The relative target resolves against /a/r to /f on the same server.
    server.route("/a/r", ScriptedHttpServer::redirect("../f"));
    server.route("/f", ScriptedHttpServer::bytes("body"));
    QNetworkAccessManager nam;
    NetFile* f = NetRequest(server.url("/a/r")).get(&nam);
    f->setAutoDelete(false);
    f->setFollowRedirects(follow);
    QList<int> metaStatuses;
    connect(f, &NetFile::metaDataChanged, this, [&] { metaStatuses << f->httpStatus(); });
    QSignalSpy finished(f, &NetFile::finished);
    QVERIFY(finished.wait(10000));
    // Only one head is reported: the final 200 when following, and the 302 itself when not.
    QCOMPARE(metaStatuses, QList<int>{follow ? 200 : 302});
    QCOMPARE(server.requestCount(), follow ? 2 : 1);
    if (follow) {
        QCOMPARE(server.lastRequest().path, QByteArray("/f"));
        QCOMPARE(f->readAll(), QByteArray("body"));
    }
    delete f;
}

void TestNetFile::resumeNeedsOtherWorkAndProgress_data()
{
    QTest::addColumn<Reply>("ownerReply");
    QTest::addColumn<Reply>("partReply");
    QTest::addColumn<int>("requests");
    // The slow reply keeps the owner busy for a while; the fast one ends at once.
    const Reply slow = ScriptedHttpServer::bytes(_data).withRanges().trickle(1024, 20);
    const Reply fast = ScriptedHttpServer::bytes(_data).withRanges();
    // The owner is done long before the part drops: nothing else works.
    // clang-format off
    QTest::newRow("no other connection works") << fast << Reply(fast).trickle(500, 100).droppingAfter(1500) << 2;
    // The part drops before its first byte: the attempt did not advance.
    QTest::newRow("no progress") << slow << Reply(fast).droppingAfter(0) << 2;
    // The owner still trickles when the part drops after 1500 bytes, so the part is resumed and
    // the third reply completes the file.
    QTest::newRow("advanced while the owner works") << slow << Reply(fast).droppingAfter(1500) << 3;
    // clang-format on
}

void TestNetFile::resumeNeedsOtherWorkAndProgress()
{
    QFETCH(Reply, ownerReply);
    QFETCH(Reply, partReply);
    QFETCH(int, requests);
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    // The third reply is served only if a resumption asks for it.
    server.routeSequence("/f", {ownerReply, partReply, ScriptedHttpServer::bytes(_data).withRanges()});
    NetFileDriver d(_data.size(), 2);
    d.start(NetRequest(server.url("/f")));
    QTRY_VERIFY_WITH_TIMEOUT(d.done, 20000);
    QVERIFY(d.consistentWith(_data));
    // Leaves time for a late resumption to show up before counting.
    QTest::qWait(100);
    // The download's requests, not the server's count: that may hold a copy
    // of the dropped part from the access manager.
    QCOMPARE(d.nam.asked.size(), requests);
    // Only the row that resumes completes without error; in the others the dropped part stays
    // short.
    QCOMPARE(d.complete(), requests == 3);
    QCOMPARE(d.error == QNetworkReply::NoError, requests == 3);
}

void TestNetFile::totalSizeWithoutContentLength()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    // No Content-Length, so the size is known only when the body ends.
    server.route("/f", ScriptedHttpServer::bytes(_data.left(5000)).withoutContentLength());
    QNetworkAccessManager nam;
    NetFile* f = NetRequest(server.url("/f")).get(&nam);
    f->setAutoDelete(false);
    // A size set before the transfer is replaced by the 5000 bytes actually received once the body
    // ends without a stated length.
    f->setTotalSize(123);
    QByteArray got;
    connect(f, &QIODevice::readyRead, this, [&] { got += f->readAll(); });
    QSignalSpy finished(f, &NetFile::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(got.size() + f->readAll().size(), 5000);
    QCOMPARE(f->totalSize(), qint64(5000));
    delete f;
}

// Each row delivers 400 bytes and then ends cleanly. A stated length of 1000 makes the early end
// an error. With gzip the stated length counts coded bytes, so it cannot be compared with the
// decoded 400.
void TestNetFile::cleanEndShortOfLength_data()
{
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    QTest::addColumn<Headers>("headers");
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    // clang-format off
    QTest::newRow("cut off before its length") << Headers{{"Content-Length", "1000"}} << QNetworkReply::RemoteHostClosedError;
    QTest::newRow("all of its length") << Headers{{"Content-Length", "400"}} << QNetworkReply::NoError;
    QTest::newRow("no length") << Headers{} << QNetworkReply::NoError;
    QTest::newRow("coded body: the length counts other bytes") << Headers{{"Content-Length", "1000"}, {"Content-Encoding", "gzip"}} << QNetworkReply::NoError;
    // clang-format on
}

void TestNetFile::cleanEndShortOfLength()
{
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    QFETCH(Headers, headers);
    QFETCH(QNetworkReply::NetworkError, error);
    // Wraps a prepared reply directly instead of going through an access manager, so the clean
    // early end can be produced exactly.
    auto* reply = new CleanEndReply(_data.left(400), headers);
    NetFile f(reply);
    // f lives on the stack, so automatic deletion is turned off.
    f.setAutoDelete(false);
    QByteArray got;
    connect(&f, &QIODevice::readyRead, this, [&] { got += f.readAll(); });
    QSignalSpy finished(&f, &NetFile::finished);
    QSignalSpy errors(&f, QOverload<QNetworkReply::NetworkError>::of(&NetFile::error));
    QVERIFY(finished.wait(10000));
    got += f.readAll();
    QCOMPARE(got, _data.left(400));
    QCOMPARE(f.error(), error);
    // The error signal fires exactly once when the length check fails and never otherwise.
    QCOMPARE(errors.count(), error == QNetworkReply::NoError ? 0 : 1);
}

void TestNetFile::progressSlotsMayAskDuringReads_data()
{
    QTest::addColumn<bool>("direct");
    QTest::newRow("manager") << false;
    QTest::newRow("direct") << true;
}

// A reply reports progress from inside the device's read; a slot that asks
// the device what is left there must not find it locked.
void TestNetFile::progressSlotsMayAskDuringReads()
{
    QFETCH(bool, direct);
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.route("/f", ScriptedHttpServer::bytes(_data).trickle(4096, 5));
    QNetworkAccessManager nam;
    NetRequest request(server.url("/f"));
    // A QPointer, because automatic deletion stays on here.
    QPointer<NetFile> file = direct ? request.directGet() : request.get(&nam);
    // The last byte handed out is 32768 / 2 - 1 = 16383, so 16384 bytes are expected.
    file->setRangeEnd(_data.size() / 2 - 1);
    QByteArray got;
    qint64 asked = 0;
    // Calls bytesAvailable from inside the progress signal. The sum is not checked; the case
    // passes if the call returns instead of blocking.
    connect(file, &NetFile::downloadProgress, this, [&] { asked += file->bytesAvailable(); });
    connect(file, &QIODevice::readyRead, this, [&] { got += file->readAll(); });
    QSignalSpy finished(file, &NetFile::finished);
    QVERIFY(finished.wait(20000));
    got += file->readAll();
    // The range ends halfway: nothing beyond it is handed out.
    QCOMPARE(got, _data.left(_data.size() / 2));
    QCOMPARE(file->error(), QNetworkReply::NoError);
}

void TestNetFile::duplicateFinishIgnored()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.route("/f", ScriptedHttpServer::bytes("x"));
    QNetworkAccessManager nam;
    NetFile* f = NetRequest(server.url("/f")).get(&nam);
    f->setAutoDelete(false);
    QSignalSpy finished(f, &NetFile::finished);
    QVERIFY(finished.wait(10000));
    // The expected warning must be registered before the second call for the test to accept it.
    QTest::ignoreMessage(QtWarningMsg, "connectionFinished duplicate finish - ignoring");
    // A second finish for a connection that already finished must leave the finished count at one.
    QVERIFY(QMetaObject::invokeMethod(f, "connectionFinished"));
    QCOMPARE(finished.count(), 1);
    delete f;
}

void TestNetFile::timeoutIsNotAbort()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    // The server sends 100 bytes and then goes silent, so only the timer can end the transfer.
    server.route("/f", ScriptedHttpServer::bytes(_data).stallingAfter(100));
    QNetworkAccessManager nam;
    NetFile* f = NetRequest(server.url("/f")).get(&nam);
    f->setAutoDelete(false);
    QSignalSpy errors(f, QOverload<QNetworkReply::NetworkError>::of(&NetFile::error));
    QSignalSpy finished(f, &NetFile::finished);
    f->setTimeout(300);
    QVERIFY(finished.wait(10000));
    // A timeout ends the transfer through the aborted property while isAborted() stays false, so
    // callers can tell a timeout from a user abort.
    QVERIFY(f->isTimeouted());
    QVERIFY(!f->isAborted());
    QVERIFY(f->property("aborted").toBool());
    QVERIFY(!errors.isEmpty());
    QCOMPARE(errors.first().first().value<QNetworkReply::NetworkError>(), QNetworkReply::TimeoutError);
    QCOMPARE(f->error(), QNetworkReply::TimeoutError);
    delete f;
}

void TestNetFile::ownerAbortEndsEverything()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.route("/f", ScriptedHttpServer::bytes(_data).withRanges().trickle(512, 50));
    NetFileDriver d(_data.size(), 3);
    d.start(NetRequest(server.url("/f")));
    // Three connections must be working before the abort, so that the abort cuts the parts as
    // well.
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 3, 10000);
    QTRY_VERIFY(d.owner && d.owner->workingCount() == 3);
    d.owner->abort();
    QTRY_VERIFY_WITH_TIMEOUT(d.done, 10000);
    // Whatever was stored before the abort must still match the file at its offsets.
    QVERIFY(d.consistentWith(_data));
    QTest::qWait(100);
    // Waits a moment first, so a resumption after the abort would have time to reach the server.
    QCOMPARE(server.requestCount(), 3); // no resumption after an abort
}

// A write the file refuses stops the connection's receiver; the reader
// hears of it with the next bytes it takes, and ends the transfer.
void TestNetFile::receiverRefusedWriteReachesTheReader()
{
    // /dev/full refuses every write with ENOSPC, which gives a receiver a write that always fails.
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full");
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.route("/f", ScriptedHttpServer::bytes(_data).trickle(4096, 10));
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    QPointer<NetFile> f = NetRequest(server.url("/f")).directGet();
    bool handed = false, done = false;
    int refused = 0;
    connect(f, &QIODevice::readyRead, this, [&] {
        // Bytes read directly advance the position first.
        f->setRangePosition(f->rangePosition() + f->readAll().size());
        int error = 0;
        // takeStored returns what the receiver wrote and reports its errno; a nonzero one ends the
        // transfer from the reader's side.
        f->setRangePosition(f->rangePosition() + f->takeStored(&error));
        if (error != 0) {
            refused = error;
            f->abort();
            return;
        }
        // Once the descriptor has been handed over, later bytes go to the receiver and fail there.
        handed = f->receiveInto(fd) || handed;
    });
    connect(f, &NetFile::finished, this, [&] { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
    QVERIFY(handed);
    QCOMPARE(refused, ENOSPC);
    ::close(fd);
}

void TestNetFile::limitSharedAmongConnections()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    // A very slow trickle keeps every connection alive while the limits are checked.
    server.route("/f", ScriptedHttpServer::bytes(_data).withRanges().trickle(256, 100));
    QNetworkAccessManager nam;
    NetFile* owner = NetRequest(server.url("/f")).get(&nam);
    QSignalSpy meta(owner, &NetFile::metaDataChanged);
    QVERIFY(meta.wait(10000));
    // The limit is divided among the connections: four connections share 40000, so each reads
    // 10000.
    owner->setReadLimit(40000);
    QCOMPARE(owner->downloadLimit(), qint64(40000));
    QCOMPARE(owner->readLimit(), qint64(40000));
    QVERIFY(owner->createPart(8192, 8192));
    QVERIFY(owner->createPart(16384, 8192));
    QVERIFY(owner->createPart(24576, 8192));
    for (NetFile* c : owner->connections())
        QCOMPARE(c->readLimit(), qint64(10000));
    NetFile* gone = owner->connections().last();
    // Three connections remain, and 40000 / 3 rounds down to 13333 each.
    QVERIFY(owner->removePart(gone));
    for (NetFile* c : owner->connections())
        QCOMPARE(c->readLimit(), qint64(13333));
    QCOMPARE(gone->readLimit(), qint64(10000)); // no longer the owner's concern
    // Its reply is let go; reading it afterwards yields nothing.
    QTest::qWait(50);
    QCOMPARE(gone->readAll(), QByteArray());
    // A limit of 0 means no limit, and it reaches every connection unchanged.
    owner->setReadLimit(0);
    for (NetFile* c : owner->connections())
        QCOMPARE(c->readLimit(), qint64(0));
    // Qt opens at most six connections per host: no seventh part waits unseen.
    QVERIFY(owner->createPart(1000, 100));
    QVERIFY(owner->createPart(2000, 100));
    QVERIFY(owner->createPart(3000, 100));
    QCOMPARE(owner->connections().size(), 6);
    QVERIFY(!owner->createPart(4000, 100));
    QCOMPARE(owner->connections().size(), 6);
    owner->abort();
    delete owner;
}

void TestNetFile::xmlAnswers_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("status");
    // clang-format off
    QTest::newRow("storage answer") << QByteArray("text/xml") << QByteArray("<response status=\"OK\"><a/></response>") << "OK";
    QTest::newRow("svg download") << QByteArray("image/svg+xml") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect/></svg>") << "";
    QTest::newRow("broken xml") << QByteArray("application/xml") << QByteArray("<response status=\"OK\"") << "";
    // clang-format on
}

void TestNetFile::xmlAnswers()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, status);
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.route("/x", ScriptedHttpServer::bytes(body, contentType));
    QNetworkAccessManager nam;
    NetFile* f = NetRequest(server.url("/x")).get(&nam);
    f->setAutoDelete(false);
    // A reader that takes the body only when the transfer is over.
    QByteArray got;
    // Reads the body only at the finish, so the status check must leave the body still readable.
    connect(f, &NetFile::finished, this, [&] { got = f->readAll(); });
    QSignalSpy finished(f, &NetFile::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(got, body);
    QCOMPARE(f->status(), status);
    QCOMPARE(f->statusOk(), status == QLatin1String("OK"));
    delete f;
}

// A NetFile built without a connection reports sizes as set, zero transfer and rate, and lists
// itself as its only connection.
void TestNetFile::standInSizes()
{
    // A device without a connection keeps what its caller states.
    NetFile f;
    f.setTotalSize(250);
    f.setTotalBytesPreviouslyTransfered(40);
    QCOMPARE(f.totalSize(), qint64(250));
    QCOMPARE(f.totalBytesPreviouslyTransfered(), qint64(40));
    QCOMPARE(f.bytesTransfered(), qint64(0));
    QCOMPARE(f.rate(), qint64(0));
    QCOMPARE(f.connections(), QList<NetFile*>{&f});
    QVERIFY(!f.isRunning());
    f.abort(); // nothing to abort
}

void TestNetFile::upload_data()
{
    QTest::addColumn<bool>("direct");
    QTest::newRow("qt") << false;
    QTest::newRow("direct") << true;
}

void TestNetFile::upload()
{
    QFETCH(bool, direct);
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.route("/u", ScriptedHttpServer::bytes("<response status=\"OK\"/>", "text/xml"));
    QBuffer file;
    file.setData(_data);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The expected body below shows source 0 coming before the buffer's bytes and source 2 after
    // them.
    auto* body = new HeaderIODevice(&file, 0, -1);
    body->setSource(0, QByteArray("HEAD"));
    body->setSource(2, QByteArray("TAIL"));
    QVERIFY(body->open(QIODevice::ReadOnly));
    NetRequest request(server.url("/u"));
    request.setContentTypeHeader(QStringLiteral("multipart/form-data; boundary=b"));
    QNetworkAccessManager nam;
    NetFile* f = direct ? request.directPost(body) : request.post(&nam, body);
    body->setParent(f); // goes with the reply
    f->setAutoDelete(false);
    // HEAD, the 32768 bytes and TAIL add up to 32776.
    f->setTotalSize(body->size());
    QCOMPARE(f->localDevice(), body);
    QList<qint64> sent;
    connect(f, &NetFile::uploadTotalProgress, this, [&](qint64 s, qint64) { sent << s; });
    QSignalSpy finished(f, &NetFile::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(f->error(), QNetworkReply::NoError);
    QCOMPARE(server.lastRequest().body, QByteArray("HEAD") + _data + QByteArray("TAIL"));
    QVERIFY(!sent.isEmpty());
    // The last upload report counts the whole body: 32768 + 4 + 4.
    QCOMPARE(sent.last(), qint64(_data.size() + 8));
    QVERIFY(f->statusOk());
    // A forced limit reaches the body device.
    f->setUploadLimit(5000, true);
    QCOMPARE(body->readLimit(), qint64(5000));
    delete f;
}

// Runs on a core event loop, which is all the socket and timer signals need.
QTEST_GUILESS_MAIN(TestNetFile)
#include "tst_netfile.moc"
