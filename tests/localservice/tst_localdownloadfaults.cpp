// vk-test-labels: integration
// The stand-in's download faults seen from a plain socket: a reset after N
// bytes, a stretch of refused requests, faults of one file's downloads and
// of the ranged ones, and the connection's port and the bytes sent in the
// call log.
#include "localservicerunner.h"

#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// One GET over a socket of our own, read until the server ends it: how it
// ended (a reset or a close) is what the faults differ in.
struct RawGet
{
    int status = 0;
    QByteArray body;
    bool reset = false;
    quint16 localPort = 0;
};

RawGet rawGet(const QUrl& url, const QByteArray& range = QByteArray())
{
    RawGet out;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return out;
    timeval tv{60, 0}; // a bound against a hang, never reached when it works
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(url.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return out;
    }
    sockaddr_in local{};
    socklen_t len = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
    out.localPort = ntohs(local.sin_port);
    const QByteArray request = "GET " + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) +
                               " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                               (range.isEmpty() ? QByteArray() : "Range: " + range + "\r\n") + "\r\n";
    if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size()) {
        ::close(fd);
        return out;
    }
    QByteArray all;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            all.append(buf, int(n));
            continue;
        }
        out.reset = n < 0 && errno == ECONNRESET;
        break;
    }
    ::close(fd);
    const int end = all.indexOf("\r\n\r\n");
    if (end >= 0) {
        out.status = all.mid(9, 3).toInt();
        out.body = all.mid(end + 4);
    }
    return out;
}

} // namespace

class TestLocalDownloadFaults : public QObject
{
    Q_OBJECT

    std::unique_ptr<LocalServiceRunner> svc;

    // A generated file of the demo account and a fresh address of it.
    QPair<qint64, QUrl> makeFile(const QString& name, qint64 size)
    {
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("login"), QStringLiteral("demo"));
        q.addQueryItem(QStringLiteral("folder"), QStringLiteral("0"));
        q.addQueryItem(QStringLiteral("name"), name);
        q.addQueryItem(QStringLiteral("size"), QString::number(size));
        const qint64 id = qint64(svc->control(QStringLiteral("file"), q).object().value("id").toDouble());
        QUrlQuery u;
        u.addQueryItem(QStringLiteral("link"), QString::number(id));
        return {id, QUrl(svc->control(QStringLiteral("url"), u).object().value("url").toString())};
    }

    QJsonObject lastGet()
    {
        const QJsonArray calls = svc->calls(QString(), QStringLiteral("get"));
        return calls.isEmpty() ? QJsonObject() : calls.last().toObject();
    }

private slots:
    void initTestCase()
    {
        svc.reset(new LocalServiceRunner(LocalServiceRunner::demoFixture()));
        QVERIFY2(svc->start(true), qPrintable(svc->errorString()));
    }
    void cleanupTestCase() { svc.reset(); }
    void init() { svc->clearFaults(); }

    void resetAfterBytes_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("bytes");
        QTest::newRow("after 100000") << "100000" << 100000;
        QTest::newRow("half by default") << "" << 150000;
        QTest::newRow("before any byte") << "0" << 0;
    }
    void resetAfterBytes()
    {
        QFETCH(QString, value);
        QFETCH(int, bytes);
        const auto file = makeFile(QStringLiteral("rst.bin"), 300000);
        const RawGet whole = rawGet(file.second);
        QCOMPARE(whole.body.size(), 300000);
        QVERIFY(!whole.reset);
        QCOMPARE(lastGet().value("args").toObject().value("sent").toInt(), 300000);

        svc->addFault(QStringLiteral("get"), QStringLiteral("rst"), value, 1);
        const RawGet cut = rawGet(file.second);
        QCOMPARE(cut.status, 200);
        QVERIFY(cut.reset);
        QCOMPARE(cut.body, whole.body.left(bytes));
        const QJsonObject args = lastGet().value("args").toObject();
        QCOMPARE(args.value("port").toInt(), int(cut.localPort));
        QCOMPARE(qint64(args.value("link").toDouble()), file.first);
        QTRY_COMPARE_WITH_TIMEOUT(lastGet().value("args").toObject().value("sent").toInt(), bytes, 20000);
    }

    // Reset on arrival, without an answer, until the stretch is over.
    void refusedStretch()
    {
        const auto file = makeFile(QStringLiteral("refused.bin"), 1000);
        const qint64 since = svc->lastCallId();
        svc->addFault(QStringLiteral("get"), QStringLiteral("refuse"), QStringLiteral("400"));
        const RawGet first = rawGet(file.second);
        QVERIFY(first.reset);
        QCOMPARE(first.status, 0);
        QVERIFY(first.body.isEmpty());
        // Tried until it works again: it must, once the stretch is over.
        RawGet later;
        QTRY_VERIFY_WITH_TIMEOUT((later = rawGet(file.second)).status == 200, 20000);
        QCOMPARE(later.body.size(), 1000);
        const QJsonArray calls = svc->calls(QString(), QStringLiteral("get"), since);
        QVERIFY(calls.size() >= 2);
        QCOMPARE(calls.first().toObject().value("action").toString(), QStringLiteral("refused"));
        QCOMPARE(calls.first().toObject().value("status").toString(), QStringLiteral("fault:refuse"));
        QCOMPARE(calls.last().toObject().value("action").toString(), QStringLiteral("file"));
        // The stretch ended with the fault: nothing is refused any more.
        QVERIFY(rawGet(file.second).status == 200);
        QVERIFY(svc->control(QStringLiteral("faults"), QUrlQuery(), false).array().isEmpty());
    }

    // A fault of one file's downloads, after letting some of them pass, and
    // no other file touched.
    void faultOfOneFile()
    {
        const auto a = makeFile(QStringLiteral("a.bin"), 5000);
        const auto b = makeFile(QStringLiteral("b.bin"), 5000);
        svc->addFault(QStringLiteral("get:%1").arg(a.first), QStringLiteral("status"), QStringLiteral("404"),
                      1, QString(), 2);
        QCOMPARE(rawGet(b.second).status, 200);
        QCOMPARE(rawGet(a.second).status, 200);
        QCOMPARE(rawGet(b.second).status, 200);
        QCOMPARE(rawGet(a.second).status, 200);
        QCOMPARE(rawGet(a.second).status, 404);
        QCOMPARE(rawGet(a.second).status, 200);
        QCOMPARE(rawGet(b.second).status, 200);
    }

    // A fault of the downloads that ask for a range, after letting one of
    // them pass: whole answers between neither meet it nor count.
    void faultOfRangedDownloads()
    {
        const auto file = makeFile(QStringLiteral("ranged.bin"), 5000);
        svc->addFault(QStringLiteral("get:ranged"), QStringLiteral("status"), QStringLiteral("404"), 1,
                      QString(), 1);
        QCOMPARE(rawGet(file.second).status, 200);
        QCOMPARE(rawGet(file.second, "bytes=100-").status, 206);
        QCOMPARE(rawGet(file.second).status, 200);
        QCOMPARE(rawGet(file.second, "bytes=100-").status, 404);
        const RawGet rest = rawGet(file.second, "bytes=100-");
        QCOMPARE(rest.status, 206);
        QCOMPARE(rest.body.size(), 4900);
        QVERIFY(svc->control(QStringLiteral("faults"), QUrlQuery(), false).array().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLocalDownloadFaults)
#include "tst_localdownloadfaults.moc"
