// vk-test-labels: unit
// A receiver takes a connection's bytes into a file on a thread of its own:
// the file holds exactly what it reports written, at its place and within
// its bound, whichever way the bytes move; a refused write, a stop and a
// lowered bound end it cleanly.
#include "connectionreceiver.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <mutex>
#include <string>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

QByteArray pattern(int n, int seed = 7)
{
    QByteArray b(n, '\0');
    quint32 x = quint32(seed);
    for (int i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = char(x >> 24);
    }
    return b;
}

// A connected loopback TCP pair: the receiver reads "client", the test
// writes "server" from a thread of its own (large writes block).
struct TcpPair
{
    int client = -1;
    int server = -1;
    std::thread writer;
    // The writer's last byte is out, and whether its side is to close then.
    std::mutex mutex;
    bool sent = false;
    bool closeWhenSent = false;

    bool open()
    {
        const int l = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (l < 0 || ::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(l, 1) != 0 ||
            ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return false;
        client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return false;
        server = ::accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(l);
        return server >= 0;
    }
    // Sends data (then closes the server side when asked) without blocking
    // the test's thread.
    void send(const QByteArray& data, bool closeAfter)
    {
        join();
        {
            std::lock_guard<std::mutex> lock(mutex);
            sent = false;
            closeWhenSent = closeAfter;
        }
        writer = std::thread([this, data] {
            qint64 done = 0;
            while (done < data.size()) {
                const ssize_t n =
                    ::send(server, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                done += n;
            }
            std::lock_guard<std::mutex> lock(mutex);
            sent = true;
            if (closeWhenSent)
                ::shutdown(server, SHUT_WR);
        });
    }
    void join()
    {
        if (writer.joinable())
            writer.join();
    }
    // What is still waiting on the client side: read to the stream's end,
    // which comes once the writer sent everything (it may run late, and
    // block until this reads) and closed its side.
    QByteArray rest()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            closeWhenSent = true;
            if (sent || !writer.joinable())
                ::shutdown(server, SHUT_WR);
        }
        QByteArray all;
        char buf[65536];
        for (;;) {
            // The receiver left the socket non-blocking. The wait is only a
            // bound for a stream that never ends: its end comes long before.
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 60000) <= 0)
                break;
            const ssize_t n = ::recv(client, buf, sizeof buf, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                break;
            all.append(buf, int(n));
        }
        join();
        return all;
    }
    ~TcpPair()
    {
        if (server >= 0)
            ::shutdown(server, SHUT_RDWR);
        join();
        if (client >= 0)
            ::close(client);
        if (server >= 0)
            ::close(server);
    }
};

const char Fill = 'F';
const qint64 Offset = 8192;

int fileWithFill(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // A standard string: the compiler reads a QByteArray's size as that of
    // its shared empty header and warns about the write.
    const std::string fill(size_t(Offset), Fill);
    if (fd >= 0 && ::pwrite(fd, fill.data(), fill.size(), 0) != Offset)
        return -1;
    return fd;
}

QByteArray fileContent(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestConnectionReceiver : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { ConnectionReceiver::setDefaultMethod(ConnectionReceiver::Splice); }
    void moves_data();
    void moves();
    void fileRefused_data();
    void fileRefused();
    void stopEndsAtOnce();
    void lowerBoundWhileRunning();
    void startFailsCleanly();

private:
    QTemporaryDir _dir;
};

void TestConnectionReceiver::moves_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("headBytes");
    QTest::addColumn<int>("streamBytes");
    QTest::addColumn<qint64>("bound"); // -1: until the close
    QTest::addColumn<qint64>("rateLimit");
    QTest::addColumn<int>("end");
    for (const int method : {int(ConnectionReceiver::Splice), int(ConnectionReceiver::Copy)}) {
        const char* m = method == ConnectionReceiver::Splice ? "splice" : "copy";
        QTest::addRow("%s: head and stream, to the close", m)
            << method << 1000 << 3 * 1048576 << qint64(-1) << qint64(0)
            << int(ConnectionReceiver::PeerClosed);
        QTest::addRow("%s: exactly the bound", m)
            << method << 0 << 1048576 << qint64(1048576) << qint64(0) << int(ConnectionReceiver::Complete);
        QTest::addRow("%s: bound inside the head", m)
            << method << 1000 << 65536 << qint64(600) << qint64(0) << int(ConnectionReceiver::Complete);
        QTest::addRow("%s: bound inside the stream", m)
            << method << 1000 << 2 * 1048576 << qint64(1048576 + 5) << qint64(0)
            << int(ConnectionReceiver::Complete);
        QTest::addRow("%s: paced", m) << method << 0 << 262144 << qint64(-1) << qint64(4 * 1048576)
                                      << int(ConnectionReceiver::PeerClosed);
        QTest::addRow("%s: nothing but the close", m)
            << method << 0 << 0 << qint64(-1) << qint64(0) << int(ConnectionReceiver::PeerClosed);
    }
}

void TestConnectionReceiver::moves()
{
    QFETCH(int, method);
    QFETCH(int, headBytes);
    QFETCH(int, streamBytes);
    QFETCH(qint64, bound);
    QFETCH(qint64, rateLimit);
    QFETCH(int, end);
    ConnectionReceiver::setDefaultMethod(ConnectionReceiver::Method(method));
    TcpPair pair;
    QVERIFY(pair.open());
    const QString path = _dir.filePath(QStringLiteral("moves"));
    const int fd = fileWithFill(path);
    QVERIFY(fd >= 0);
    const QByteArray head = pattern(headBytes, 1);
    const QByteArray stream = pattern(streamBytes, 2);
    const QByteArray all = head + stream;
    const qint64 expected = bound < 0 ? all.size() : qMin<qint64>(bound, all.size());

    {
        ConnectionReceiver r(pair.client, fd, Offset, bound, head);
        r.setRateLimit(rateLimit);
        QSignalSpy progressed(&r, &ConnectionReceiver::progressed);
        QSignalSpy finished(&r, &ConnectionReceiver::finished);
        QVERIFY(r.start());
        // The stream stays open when the bound ends it: the receiver stops
        // at the bound by itself.
        pair.send(stream, bound < 0);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        QCOMPARE(int(r.end()), end);
        QCOMPARE(r.written(), expected);
        QCOMPARE(r.received(), expected);
        QCOMPARE(r.error(), 0);
        QVERIFY(!r.isRunning());
        if (expected > 0)
            QVERIFY(!progressed.isEmpty());
        QTest::qWait(20);
        QCOMPARE(finished.size(), 1);
    }
    ::close(fd);
    // Before the offset nothing changed, after it the bytes taken, and
    // nothing beyond them.
    QCOMPARE(fileContent(path), QByteArray(int(Offset), Fill) + all.left(int(expected)));
    // What the bound left is still on the connection, untouched.
    if (bound >= 0)
        QCOMPARE(pair.rest(), all.mid(int(qMax<qint64>(expected, head.size()))));
}

void TestConnectionReceiver::fileRefused_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("error");
    for (const int method : {int(ConnectionReceiver::Splice), int(ConnectionReceiver::Copy)}) {
        const char* m = method == ConnectionReceiver::Splice ? "splice" : "copy";
        // The device that is always full (it takes no splice either: the
        // receiver falls back to writing, which is refused too).
        QTest::addRow("%s: disk full", m) << method << QStringLiteral("/dev/full") << int(O_WRONLY) << ENOSPC;
        QTest::addRow("%s: opened read-only", m) << method << QString() << int(O_RDONLY) << EBADF;
    }
}

void TestConnectionReceiver::fileRefused()
{
    QFETCH(int, method);
    QFETCH(QString, path);
    QFETCH(int, flags);
    QFETCH(int, error);
    ConnectionReceiver::setDefaultMethod(ConnectionReceiver::Method(method));
    if (path.isEmpty()) {
        path = _dir.filePath(QStringLiteral("readonly"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    QVERIFY(fd >= 0);
    TcpPair pair;
    QVERIFY(pair.open());
    ConnectionReceiver r(pair.client, fd, 0, -1);
    QSignalSpy finished(&r, &ConnectionReceiver::finished);
    QVERIFY(r.start());
    pair.send(pattern(300000), false);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    QCOMPARE(r.end(), ConnectionReceiver::FileFailed);
    QCOMPARE(r.error(), error);
    QCOMPARE(r.written(), qint64(0));
    ::close(fd);
}

void TestConnectionReceiver::stopEndsAtOnce()
{
    TcpPair pair;
    QVERIFY(pair.open());
    const QString path = _dir.filePath(QStringLiteral("stopped"));
    const int fd = fileWithFill(path);
    const QByteArray first = pattern(5000);
    auto* r = new ConnectionReceiver(pair.client, fd, Offset, -1);
    QSignalSpy progressed(r, &ConnectionReceiver::progressed);
    QSignalSpy finished(r, &ConnectionReceiver::finished);
    QVERIFY(r->start());
    pair.send(first, false);
    QTRY_COMPARE_WITH_TIMEOUT(r->written(), qint64(first.size()), 20000);
    // The connection stays open and silent: only the stop ends the wait.
    r->stop();
    QCOMPARE(r->end(), ConnectionReceiver::Stopped);
    QVERIFY(!r->isRunning());
    const int noticed = progressed.size();
    pair.send(pattern(5000, 3), false);
    QTest::qWait(50);
    QCOMPARE(progressed.size(), noticed);
    QCOMPARE(finished.size(), 0);
    QCOMPARE(r->written(), qint64(first.size()));
    delete r;
    ::close(fd);
    QCOMPARE(fileContent(path), QByteArray(int(Offset), Fill) + first);
}

void TestConnectionReceiver::lowerBoundWhileRunning()
{
    TcpPair pair;
    QVERIFY(pair.open());
    const QString path = _dir.filePath(QStringLiteral("lowered"));
    const int fd = fileWithFill(path);
    const QByteArray data = pattern(300000);
    ConnectionReceiver r(pair.client, fd, Offset, -1);
    QSignalSpy finished(&r, &ConnectionReceiver::finished);
    QVERIFY(r.start());
    pair.send(data.left(100000), false);
    QTRY_COMPARE_WITH_TIMEOUT(r.written(), qint64(100000), 20000);
    r.limitTo(150000);
    r.limitTo(200000); // a bound is never raised
    QCOMPARE(r.bound(), qint64(150000));
    pair.send(data.mid(100000), false);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    QCOMPARE(r.end(), ConnectionReceiver::Complete);
    QCOMPARE(r.written(), qint64(150000));
    ::close(fd);
    QCOMPARE(fileContent(path), QByteArray(int(Offset), Fill) + data.left(150000));
}

void TestConnectionReceiver::startFailsCleanly()
{
    const int fd = fileWithFill(_dir.filePath(QStringLiteral("nosocket")));
    ConnectionReceiver r(-1, fd, 0, -1);
    QSignalSpy finished(&r, &ConnectionReceiver::finished);
    QVERIFY(!r.start());
    QCOMPARE(r.error(), EBADF);
    QVERIFY(!r.isRunning());
    QCOMPARE(r.written(), qint64(0));
    r.stop();
    QCOMPARE(finished.size(), 0);
    ::close(fd);
}

QTEST_GUILESS_MAIN(TestConnectionReceiver)
#include "tst_connectionreceiver.moc"
