// vk-test-labels: integration
// An upload's progress counts what the server took, not what the kernel
// accepted: a loopback reader that reads only when the case lets it (with a
// small receive buffer) never sees the reported count run ahead of what it
// has read by more than that buffer, also while it stops reading and at
// the end, when the whole body sits in the buffers on the way. Once the
// reader stops for a few seconds the upload says that its bytes wait.

#include "headeriodevice.h"
#include "netfile.h"
#include "netrequest.h"
#include "platform.h"
#include "uploadtakencount.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QPointer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A listening loopback socket whose connections get a small receive
// buffer; reads only when asked, without waiting.
class ThrottledReader
{
public:
    explicit ThrottledReader(int receiveBuffer)
    {
        _listen = ::socket(AF_INET, SOCK_STREAM, 0);
        // Inherited by the accepted connection, before any window is sent.
        ::setsockopt(_listen, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(_listen, 1) == 0 &&
            ::getsockname(_listen, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            _port = ntohs(a.sin_port);
        ::fcntl(_listen, F_SETFL, O_NONBLOCK);
    }
    ~ThrottledReader()
    {
        if (_conn >= 0)
            ::close(_conn);
        ::close(_listen);
    }
    quint16 port() const { return _port; }
    bool accept()
    {
        if (_conn < 0)
            _conn = ::accept(_listen, nullptr, nullptr);
        if (_conn >= 0) {
            ::fcntl(_conn, F_SETFL, O_NONBLOCK);
            int size = 0;
            socklen_t len = sizeof size;
            ::getsockopt(_conn, SOL_SOCKET, SO_RCVBUF, &size, &len);
            receiveBuffer = size;
        }
        return _conn >= 0;
    }
    // Reads at most `max` bytes that are there now.
    qint64 read(qint64 max)
    {
        QByteArray chunk(int(max), Qt::Uninitialized);
        const ssize_t n = ::recv(_conn, chunk.data(), size_t(max), MSG_DONTWAIT);
        if (n > 0) {
            received += n;
            data += chunk.left(int(n));
        }
        return n > 0 ? n : 0;
    }
    qint64 received = 0;
    QByteArray data;
    int receiveBuffer = 0;

private:
    int _listen = -1;
    int _conn = -1;
    quint16 _port = 0;
};

// A direct post of `body` (in the upload's own body device) to the reader.
NetFile* postTo(const ThrottledReader& reader, QBuffer* source)
{
    auto* device = new HeaderIODevice(source, 0, -1);
    if (!device->open(QIODevice::ReadOnly)) {
        delete device;
        return nullptr;
    }
    NetRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/file/").arg(reader.port())));
    NetFile* file = request.directPost(device);
    device->setParent(file);
    return file;
}

} // namespace

class TestUploadProgress : public QObject
{
    Q_OBJECT

private slots:
    // The reader reads in small steps, stops for a while half way, then
    // reads to the end; at every point the reported count stays within
    // the reader's own buffer of what it has read, and the whole body is
    // reported only once it has everything.
    void reportsFollowTheReader()
    {
        ThrottledReader reader(16384);
        QVERIFY(reader.port() > 0);
        QByteArray body(4 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator rng(7);
        rng.fillRange(reinterpret_cast<quint32*>(body.data()), body.size() / 4);
        QBuffer source(&body);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QPointer<NetFile> file = postTo(reader, &source);
        QVERIFY(file);
        qint64 reported = 0;
        qint64 worst = 0; // how far a report went past what the reader had
        connect(file, &NetFile::uploadTotalProgress, this, [&](qint64 sent, qint64) {
            reported = sent;
            worst = qMax(worst, sent - reader.received);
        });
        QTRY_VERIFY(reader.accept());
        // The reader's buffer and what its kernel keeps besides the data:
        // the kernel counts memory, not payload, and a loopback packet
        // carries up to 64 KiB, so a packet or two may sit there beyond the
        // buffer's nominal size (seen on a slow, instrumented build). Far
        // below what the kernel's send queue held before the count left it
        // out (megabytes).
        const qint64 bound = 2 * qint64(reader.receiveBuffer) + 4096 + 2 * 65536;

        auto readSome = [&](qint64 until) {
            while (reader.received < until) {
                // Lets the client write and report; the reader takes what
                // arrived, a little at a time.
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                reader.read(8192);
                QVERIFY2(worst <= bound, qPrintable(QStringLiteral("reported %1 with %2 read (bound %3)")
                                                        .arg(reported)
                                                        .arg(reader.received)
                                                        .arg(bound)));
            }
        };
        const qint64 total = body.size(); // with the head: the request header comes first
        readSome(total / 2);
        // The reader stops; the client fills every buffer on the way and
        // keeps reporting (its poll) while nothing more is taken.
        QTest::qWait(600);
        QVERIFY2(worst <= bound,
                 qPrintable(QStringLiteral("reported %1 with %2 read while stopped (bound %3)")
                                .arg(reported)
                                .arg(reader.received)
                                .arg(bound)));
        readSome(total);
        // Everything the client sent arrives; the count reaches the end.
        QTRY_VERIFY(reader.read(65536) == 0 && reader.data.endsWith(body.right(4096)));
        QTRY_COMPARE(reported, total);
        QVERIFY(worst <= bound);
        delete file;
    }

    // A reader that stops reading in the middle of the body: once the
    // buffers on the way are full the upload says, after a few seconds
    // without anything taken, that its bytes wait; while the reader reads
    // (also in small steps, also in the post's first seconds) it never
    // does, and it takes that back as soon as the reader reads again.
    void saysWhenTheReaderStops()
    {
        ThrottledReader reader(16384);
        QVERIFY(reader.port() > 0);
        QByteArray body(4 * 1024 * 1024, 'b');
        QBuffer source(&body);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QPointer<NetFile> file = postTo(reader, &source);
        QVERIFY(file);
        QSignalSpy waiting(file.data(), &NetFile::uploadWaitingChanged);
        QTRY_VERIFY(reader.accept());
        // A steady reader (200 kB/s, far from the body's end) for longer
        // than the wait that says it stands still.
        QElapsedTimer reading;
        reading.start();
        while (reading.elapsed() < UploadTakenCount::kStillMs + 1000) {
            QTest::qWait(5);
            reader.read(qBound<qint64>(0, reading.elapsed() * 200 - reader.received, 8192));
            QVERIFY(!file->isUploadWaiting());
        }
        QVERIFY(reader.received < body.size() / 2);
        QVERIFY(waiting.isEmpty());

        // It stops: the client fills the buffers, then waits.
        const qint64 stoppedAt = reader.received;
        QTRY_VERIFY_WITH_TIMEOUT(file->isUploadWaiting(), 20000);
        QCOMPARE(waiting.count(), 1);
        QCOMPARE(waiting.at(0).at(0).toBool(), true);
        QCOMPARE(reader.received, stoppedAt);

        // It reads again. (The reads add up: the wait looks at its condition
        // again after it held, with no event between, and a read there may
        // find nothing yet where the sender's kernel has not refilled the
        // small receive buffer.)
        qint64 readAgain = 0;
        QTRY_VERIFY((readAgain += reader.read(65536)) > 0 && !file->isUploadWaiting());
        QCOMPARE(waiting.count(), 2);
        QCOMPARE(waiting.at(1).at(0).toBool(), false);
        delete file;
    }
};

QTEST_MAIN(TestUploadProgress)
#include "tst_uploadprogress.moc"
