// vk-test-labels: integration
// The stand-in's throttle, measured from a plain socket: an upload or a
// download of a few seconds at each of a few rates never moves faster than
// the throttle, and the stand-in's own count of the bytes it moved agrees
// with what went over the socket. A busy machine only makes a transfer
// slower, so only the upper bound is held tight.
#include "localservicerunner.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>

namespace {

const char* kNs = "http://vantor.test/";

// How far above its throttle a transfer may be measured: the time it takes
// is never shorter than its bytes at the rate, less the little that a
// measure from outside misses (the request's head before the server reads
// the body).
const double kAbove = 1.03;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Whether `bytes` moved in `seconds` kept to the throttle; what was
// measured goes to the output, and into `measured`.
bool withinThrottle(const char* what, qint64 bytes, double seconds, qint64 throttle, QString* measured)
{
    const double rate = double(bytes) / seconds;
    *measured = QStringLiteral("%1 throttled to %2 B/s: %3 B/s (%4 of the throttle)")
                    .arg(QLatin1String(what))
                    .arg(throttle)
                    .arg(rate, 0, 'f', 0)
                    .arg(rate / double(throttle), 0, 'f', 3);
    qInfo("%s", qPrintable(*measured));
    return rate <= double(throttle) * kAbove;
}

// A blocking socket to the stand-in, closed with the object.
class Connection
{
public:
    explicit Connection(quint16 port)
    {
        _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (_fd < 0)
            return;
        timeval tv{60, 0}; // a bound against a hang, never reached when it works
        setsockopt(_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(_fd);
            _fd = -1;
        }
    }
    ~Connection()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool send(const QByteArray& bytes)
    {
        qint64 done = 0;
        while (_fd >= 0 && done < bytes.size()) {
            const ssize_t n =
                ::send(_fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += n;
        }
        return _fd >= 0;
    }
    // Everything the server sends until it closes.
    QByteArray readAll()
    {
        QByteArray all;
        char buf[65536];
        ssize_t n;
        while (_fd >= 0 && (n = ::recv(_fd, buf, sizeof buf, 0)) > 0)
            all.append(buf, int(n));
        return all;
    }

private:
    int _fd = -1;
};

struct Answer
{
    int status = 0;
    QByteArray body;
};

Answer parse(const QByteArray& all)
{
    Answer a;
    const int end = all.indexOf("\r\n\r\n");
    if (all.startsWith("HTTP/1.") && end > 0) {
        a.status = all.mid(9, 3).toInt();
        a.body = all.mid(end + 4);
    }
    return a;
}

QByteArray field(const QByteArray& xml, const char* name)
{
    const QRegularExpression re(QStringLiteral("<%1>([^<]*)</%1>").arg(QLatin1String(name)));
    return re.match(QString::fromUtf8(xml)).captured(1).toUtf8();
}

QByteArray attribute(const QByteArray& xml, const char* name)
{
    const QRegularExpression re(QStringLiteral("%1=\"([^\"]*)\"").arg(QLatin1String(name)));
    return re.match(QString::fromUtf8(xml)).captured(1).toUtf8();
}

// One part of an upload body, laid out as the client lays it out.
QByteArray part(const QByteArray& stamp, const QByteArray& name, const QByteArray& value,
                const QByteArray& fileName = QByteArray())
{
    QByteArray b = "--!ZEK" + stamp + "\r\nname=\"" + name;
    if (!fileName.isEmpty())
        b += "\"; filename=\"" + fileName;
    b += "\"\r\n";
    if (fileName.isEmpty())
        b += "Content-Type: text/plain\r\n\r\n" + value + "\r\n";
    else
        b += "\r\n";
    return b;
}

QByteArray bytesOf(qint64 size)
{
    QByteArray b(int(size), 0);
    for (int i = 0; i < b.size(); ++i)
        b[i] = char((i * 131 + i / 251) & 0xff);
    return b;
}

} // namespace

class TestLocalThrottle : public QObject
{
    Q_OBJECT

    std::unique_ptr<LocalServiceRunner> svc;
    QByteArray token;
    qint64 account = 0;

    Answer soap(const char* method, const QByteArray& args)
    {
        const QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope "
                                "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><" +
                                QByteArray(method) + " xmlns=\"" + kNs + "\">" + args + "</" + method +
                                "></s:Body></s:Envelope>";
        Connection c(svc->port());
        c.send("POST " + QUrl(svc->soapUrl()).path().toLatin1() +
               " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml;charset=utf-8\r\nSOAPAction: " + kNs +
               "IVantorKivService/" + method + "\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body);
        return parse(c.readAll());
    }

    QJsonObject traffic() { return svc->control(QStringLiteral("traffic"), QUrlQuery(), false).object(); }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(LocalServiceRunner::programPath()), "the program is not built");
        svc.reset(new LocalServiceRunner(LocalServiceRunner::demoFixture()));
        QVERIFY2(svc->start(true), qPrintable(svc->errorString()));
        const QByteArray hash = QCryptographicHash::hash("demo", QCryptographicHash::Md5).toHex();
        const Answer auth = soap("Auth", "<name>demo</name><passHash>" + hash +
                                             "</passHash><ver>4</ver><client><name>vantorkiv</name>"
                                             "<version>2.0.5</version></client>");
        token = field(auth.body, "token");
        QVERIFY2(!token.isEmpty(), auth.body.constData());
        account = qint64(svc->account(QStringLiteral("demo")).value(QStringLiteral("id")).toDouble());
        QVERIFY(account > 0);
    }
    void cleanupTestCase() { svc.reset(); }
    void init() { svc->clearFaults(); }

    // An upload's body is read no faster than its throttle, whatever the
    // rate: the whole POST, from the connection to the answer, takes at
    // least its bytes at the rate; the file arrives whole, and the stand-in
    // counts the body's bytes it read.
    void uploadHeldToItsRate_data()
    {
        QTest::addColumn<qint64>("throttle");
        QTest::addColumn<qint64>("size");
        // clang-format off
        QTest::newRow("300 kB/s") << qint64(300000) << qint64(600000);
        QTest::newRow("1 MB/s") << qint64(1000000) << qint64(2000000);
        QTest::newRow("2.5 MB/s") << qint64(2500000) << qint64(5000000);
        // clang-format on
    }
    void uploadHeldToItsRate()
    {
        QFETCH(qint64, throttle);
        QFETCH(qint64, size);
        const QByteArray name = "paced-" + QByteArray::number(throttle) + ".bin";
        const Answer ticket =
            soap("UploadToken",
                 "<token>" + token + "</token><folderId>0</folderId><fileName>" + name + "</fileName>");
        const QByteArray key = field(ticket.body, "key"), stamp = field(ticket.body, "stamp");
        QVERIFY2(!key.isEmpty() && !stamp.isEmpty(), ticket.body.constData());
        const QByteArray head = part(stamp, "vantor_id", QByteArray::number(account)) +
                                part(stamp, "folder_id", "0") + part(stamp, "key", key) +
                                part(stamp, "time", stamp) + part(stamp, "file", QByteArray(), name);
        const QByteArray tail = "\r\n--!ZEK" + stamp + "--\r\n";
        const QByteArray file = bytesOf(size);
        const qint64 body = head.size() + size + tail.size();
        svc->addFault(QStringLiteral("upload"), QStringLiteral("throttle"), QString::number(throttle), 1);
        const qint64 readBefore = qint64(traffic().value(QStringLiteral("uploadBytes")).toDouble());

        const Clock::time_point start = Clock::now();
        Connection c(svc->storagePort());
        QVERIFY(
            c.send("POST /file/ HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: multipart/mixed; boundary=!ZEK" +
                   stamp + "\r\nContent-Length: " + QByteArray::number(body) + "\r\n\r\n" + head));
        for (qint64 sent = 0; sent < size; sent += 65536)
            QVERIFY(c.send(file.mid(int(sent), 65536)));
        QVERIFY(c.send(tail));
        const Answer answer = parse(c.readAll());
        const double seconds = secondsSince(start);

        QCOMPARE(answer.status, 200);
        QCOMPARE(attribute(answer.body, "res"), QByteArray("1"));
        QString measured;
        QVERIFY2(withinThrottle("upload", body, seconds, throttle, &measured), qPrintable(measured));
        QCOMPARE(qint64(traffic().value(QStringLiteral("uploadBytes")).toDouble()) - readBefore, body);
        const QJsonArray uploads =
            svc->control(QStringLiteral("uploads"),
                         QUrlQuery{{QStringLiteral("key"), QString::fromLatin1(key)}}, false)
                .array();
        QCOMPARE(qint64(uploads.at(0).toObject().value(QStringLiteral("size")).toDouble()), size);
    }

    // A download's body goes out no faster than its throttle, also below
    // ten bytes a second: from the request to the last byte takes at least
    // the body's bytes at the rate, and the stand-in counts what it wrote.
    void downloadHeldToItsRate_data()
    {
        QTest::addColumn<qint64>("throttle");
        QTest::addColumn<qint64>("size");
        // clang-format off
        QTest::newRow("5 B/s") << qint64(5) << qint64(10);
        QTest::newRow("100 kB/s") << qint64(100000) << qint64(200000);
        QTest::newRow("1 MB/s") << qint64(1000000) << qint64(2000000);
        QTest::newRow("4 MB/s") << qint64(4000000) << qint64(8000000);
        // clang-format on
    }
    void downloadHeldToItsRate()
    {
        QFETCH(qint64, throttle);
        QFETCH(qint64, size);
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("login"), QStringLiteral("demo"));
        q.addQueryItem(QStringLiteral("folder"), QStringLiteral("0"));
        q.addQueryItem(QStringLiteral("name"), QStringLiteral("paced-%1.bin").arg(throttle));
        q.addQueryItem(QStringLiteral("size"), QString::number(size));
        const qint64 id = qint64(svc->control(QStringLiteral("file"), q).object().value("id").toDouble());
        QVERIFY(id > 0);
        const QUrl url(
            svc->control(QStringLiteral("url"), QUrlQuery{{QStringLiteral("link"), QString::number(id)}})
                .object()
                .value("url")
                .toString());
        QVERIFY(url.isValid());
        svc->addFault(QStringLiteral("get"), QStringLiteral("throttle"), QString::number(throttle), 1);
        const qint64 writtenBefore = qint64(traffic().value(QStringLiteral("downloadBytes")).toDouble());

        const Clock::time_point start = Clock::now();
        Connection c(quint16(url.port()));
        QVERIFY(c.send("GET " + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) +
                       " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
        const Answer answer = parse(c.readAll());
        const double seconds = secondsSince(start);

        QCOMPARE(answer.status, 200);
        QCOMPARE(qint64(answer.body.size()), size);
        QString measured;
        QVERIFY2(withinThrottle("download", size, seconds, throttle, &measured), qPrintable(measured));
        QCOMPARE(qint64(traffic().value(QStringLiteral("downloadBytes")).toDouble()) - writtenBefore, size);
    }
};

QTEST_GUILESS_MAIN(TestLocalThrottle)
#include "tst_localthrottle.moc"
