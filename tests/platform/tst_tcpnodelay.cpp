// vk-test-labels: unit
// The program's TCP connections send small writes at once: a socket that
// connects over loopback has TCP_NODELAY set, a socket accepted by a server
// keeps the system's default, and other kinds of sockets connect and fail
// as before (UDP, local sockets, a refused connection with its errno).

#include <QLocalServer>
#include <QLocalSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int noDelay(qintptr fd)
{
    int value = -1;
    socklen_t length = sizeof value;
    if (getsockopt(int(fd), IPPROTO_TCP, TCP_NODELAY, &value, &length) != 0)
        return -1;
    return value;
}

} // namespace

class TestTcpNoDelay : public QObject
{
    Q_OBJECT

private slots:
    void connectingSocketSendsAtOnce_data()
    {
        QTest::addColumn<bool>("ipv6");
        QTest::newRow("IPv4") << false;
        QTest::newRow("IPv6") << true;
    }

    void connectingSocketSendsAtOnce()
    {
        QFETCH(bool, ipv6);
        const QHostAddress address(ipv6 ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost);
        QTcpServer server;
        if (!server.listen(address))
            QSKIP("no loopback of this family here");
        QTcpSocket client;
        client.connectToHost(address, server.serverPort());
        QVERIFY(client.waitForConnected(30000));
        QVERIFY(server.waitForNewConnection(30000));
        QTcpSocket* accepted = server.nextPendingConnection();
        QVERIFY(accepted);
        QCOMPARE(noDelay(client.socketDescriptor()) != 0, true);
        // Only what this program connects changes.
        QCOMPARE(noDelay(accepted->socketDescriptor()), 0);

        // Bytes still go both ways.
        client.write("ping");
        QVERIFY(client.waitForBytesWritten(30000));
        QTRY_COMPARE_WITH_TIMEOUT(accepted->bytesAvailable(), qint64(4), 30000);
        QCOMPARE(accepted->readAll(), QByteArray("ping"));
    }

    void otherSocketsUnchanged()
    {
        // A datagram socket connects and sends.
        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress(QHostAddress::LocalHost), 0));
        QUdpSocket sender;
        sender.connectToHost(QHostAddress(QHostAddress::LocalHost), receiver.localPort());
        QVERIFY(sender.waitForConnected(30000));
        QCOMPARE(sender.write("d", 1), qint64(1));
        QTRY_VERIFY_WITH_TIMEOUT(receiver.hasPendingDatagrams(), 30000);

        // A local socket connects.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QLocalServer local;
        QVERIFY(local.listen(dir.filePath(QStringLiteral("s"))));
        QLocalSocket localClient;
        localClient.connectToServer(local.fullServerName());
        QVERIFY(localClient.waitForConnected(30000));
    }

    // A refused connection reports the system's own error.
    void refusedKeepsItsError()
    {
        QTcpServer gone;
        QVERIFY(gone.listen(QHostAddress(QHostAddress::LocalHost)));
        const quint16 port = gone.serverPort();
        gone.close();
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        errno = 0;
        const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        const int error = errno;
        ::close(fd);
        QCOMPARE(result, -1);
        QCOMPARE(error, ECONNREFUSED);
    }
};

QTEST_GUILESS_MAIN(TestTcpNoDelay)
#include "tst_tcpnodelay.moc"
