#include "inifile.h"
#include "ioproxydeviceinterface.h"
#include "settings.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>

// A stream that hands out what it was fed and reports its end with -1.
class StreamDevice : public QIODevice
{
public:
    QByteArray pending;
    bool ended = false;
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return pending.size() + QIODevice::bytesAvailable(); }
    void feed(const QByteArray& b)
    {
        pending += b;
        emit readyRead();
    }

protected:
    qint64 readData(char* d, qint64 max) override
    {
        if (pending.isEmpty())
            return ended ? -1 : 0;
        const int n = int(qMin<qint64>(max, pending.size()));
        memcpy(d, pending.constData(), size_t(n));
        pending.remove(0, n);
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }
};

class CountingProxy : public IOProxyDeviceInterface
{
public:
    int limitChanges = 0;

protected:
    void readLimitChanged() override { ++limitChanges; }
};

class TestIOProxyDeviceInterface : public QObject
{
    Q_OBJECT
private:
    static QTimer* limitTimer(IOProxyDeviceInterface& dev)
    {
        // Without slow progress the limit timer is the proxy's only timer.
        const QList<QTimer*> timers = dev.findChildren<QTimer*>();
        return timers.size() == 1 ? timers.first() : nullptr;
    }
    static QByteArray pattern(int n)
    {
        QByteArray b(n, '\0');
        for (int i = 0; i < n; ++i)
            b[i] = char(i * 7 + 3);
        return b;
    }

private slots:
    void initTestCase();
    void readLimit_data();
    void readLimit();
    void smallReadsAddUp();
    void limitHoldsOverTime_data();
    void limitHoldsOverTime();
    void limitSignals();
    void abortFailsReads();
    void progressThrottled();
    void progressSlotMayRead();
    void streamSources();
    void implicitOpenAndLateSource();
    void writeGoesToFirstSource();
    void readerOnAnotherThread();
    void replaceCurrentDevice();
    void destroyedSourceDeviceReadsNothing();
    void progressDelaySetting_data();
    void progressDelaySetting();
};

void TestIOProxyDeviceInterface::initTestCase()
{
    RateEngine::instance()->timer()->stop();
}

void TestIOProxyDeviceInterface::readLimit_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<int>("pauseMs");
    // The pause is what the bytes are worth at the limit, rounded up.
    QTest::newRow("4 KiB/s") << qint64(4096) << qint64(1024) << 250;
    QTest::newRow("3 B/s reads one byte") << qint64(3) << qint64(1) << 334;
    QTest::newRow("1 B/s") << qint64(1) << qint64(1) << 1000;
    QTest::newRow("2 MiB/s") << qint64(2 << 20) << qint64(512 << 10) << 250;
    // 4 MiB in one read: the pause no longer overflows 32 bits.
    QTest::newRow("16 MiB/s") << qint64(16 << 20) << qint64(4 << 20) << 250;
}

void TestIOProxyDeviceInterface::readLimit()
{
    QFETCH(qint64, limit);
    QFETCH(qint64, cap);
    QFETCH(int, pauseMs);
    const QByteArray bytes = pattern(int(cap) * 2 + 10);
    IOProxyDeviceInterface dev;
    dev.addSource(bytes);
    QVERIFY(dev.open(QIODevice::ReadOnly));
    dev.setReadLimit(limit);
    QSignalSpy ready(&dev, &QIODevice::readyRead);

    // One read of the caller is one capped read, however much it asks for.
    QByteArray buf(int(cap) * 2 + 10, '\0');
    QCOMPARE(dev.read(buf.data(), buf.size()), cap);
    QCOMPARE(buf.left(int(cap)), bytes.left(int(cap)));
    QTimer* t = limitTimer(dev);
    QVERIFY(t);
    QVERIFY(t->isActive());
    QCOMPARE(t->interval(), pauseMs);
    // Nothing until the pause ends, then the reader is woken.
    QCOMPARE(dev.read(buf.data(), buf.size()), qint64(0));
    QCOMPARE(ready.count(), 0);
    QVERIFY(QMetaObject::invokeMethod(&dev, "readLimitTimeout"));
    QCOMPARE(ready.count(), 1);
    QVERIFY(!t->isActive());
    QCOMPARE(dev.read(buf.data(), buf.size()), cap);
    QCOMPARE(buf.left(int(cap)), bytes.mid(int(cap), int(cap)));
}

void TestIOProxyDeviceInterface::smallReadsAddUp()
{
    // Each 1000-byte read at 1 MB/s is worth 1 ms: too little to pause for
    // alone, but the fifth read (no time passing) brings the owed time to
    // 5 ms.
    IOProxyDeviceInterface dev;
    dev.setLimitClock([] { return qint64(0); });
    dev.addSource(pattern(100000));
    QVERIFY(dev.open(QIODevice::ReadOnly));
    dev.setReadLimit(1000000);
    char buf[1000];
    int reads = 0;
    QTimer* t = limitTimer(dev);
    QVERIFY(t);
    while (!t->isActive() && reads < 100) {
        QCOMPARE(dev.read(buf, sizeof buf), qint64(1000));
        ++reads;
    }
    QCOMPARE(reads, 5);
    QCOMPARE(t->interval(), 5);
    QCOMPARE(dev.read(buf, sizeof buf), qint64(0));
}

// A reader that reads whenever it may, over 20 s of a scripted clock: the
// bytes it got are the limit's worth of that time (within a quarter second's
// worth, what one read may take ahead), however late its wake-ups come.
void TestIOProxyDeviceInterface::limitHoldsOverTime_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<int>("ask");    // what the reader asks for at once
    QTest::addColumn<int>("lateMs"); // how late each wake-up comes
    QTest::newRow("50 KiB/s, woken on time") << qint64(51200) << 65536 << 0;
    QTest::newRow("50 KiB/s, woken 3 ms late") << qint64(51200) << 65536 << 3;
    QTest::newRow("50 KiB/s, small reads, woken 20 ms late") << qint64(51200) << 4000 << 20;
    QTest::newRow("256 KiB/s, woken 10 ms late") << qint64(262144) << 65536 << 10;
}

void TestIOProxyDeviceInterface::limitHoldsOverTime()
{
    QFETCH(qint64, limit);
    QFETCH(int, ask);
    QFETCH(int, lateMs);
    const qint64 seconds = 20;
    qint64 nowUs = 0;
    IOProxyDeviceInterface dev;
    dev.setLimitClock([&nowUs] { return nowUs; });
    dev.addSource(QByteArray(int(limit * (seconds + 2)), 'x'));
    QVERIFY(dev.open(QIODevice::ReadOnly));
    dev.setReadLimit(limit);
    QTimer* t = limitTimer(dev);
    QVERIFY(t);
    QByteArray buf(ask, '\0');
    qint64 got = 0;
    while (nowUs < seconds * 1000000) {
        const qint64 n = dev.read(buf.data(), ask);
        QVERIFY(n >= 0);
        got += n;
        if (t->isActive()) {
            nowUs += qint64(t->interval() + lateMs) * 1000;
            QVERIFY(QMetaObject::invokeMethod(&dev, "readLimitTimeout"));
        } else {
            nowUs += 200; // the reader's own time between two reads
        }
    }
    const qint64 worth = limit * nowUs / 1000000;
    QVERIFY2(qAbs(got - worth) <= limit * 3 / 10,
             qPrintable(QStringLiteral("%1 bytes in %2 ms at %3 B/s: %4 B/s")
                            .arg(got)
                            .arg(nowUs / 1000)
                            .arg(limit)
                            .arg(got * 1000000 / nowUs)));
}

void TestIOProxyDeviceInterface::limitSignals()
{
    CountingProxy dev;
    dev.addSource(pattern(10));
    QVERIFY(dev.open(QIODevice::ReadOnly));
    QSignalSpy ready(&dev, &QIODevice::readyRead);
    dev.setReadLimit(0);
    QCOMPARE(ready.count(), 0);
    QCOMPARE(dev.limitChanges, 0);
    dev.setReadLimitK(2);
    QCOMPARE(dev.readLimit(), qint64(2048));
    QCOMPARE(ready.count(), 1);
    QCOMPARE(dev.limitChanges, 1);
    QVERIFY(limitTimer(dev));
    dev.setReadLimit(2048); // the same value again: nothing
    QCOMPARE(ready.count(), 1);
    QCOMPARE(dev.limitChanges, 1);
    dev.setReadLimit(0);
    QCOMPARE(ready.count(), 2);
    QCOMPARE(dev.limitChanges, 2);
    QVERIFY(!limitTimer(dev));
    QCOMPARE(dev.readAll(), pattern(10));
}

void TestIOProxyDeviceInterface::abortFailsReads()
{
    IOProxyDeviceInterface dev;
    dev.addSource(pattern(100));
    QVERIFY(dev.open(QIODevice::ReadOnly));
    char buf[10];
    QCOMPARE(dev.read(buf, 10), qint64(10));
    dev.abort();
    QVERIFY(dev.isAborted());
    QCOMPARE(dev.read(buf, 10), qint64(-1));
    QVERIFY(dev.seek(0));
    QCOMPARE(dev.read(buf, 10), qint64(-1));
}

void TestIOProxyDeviceInterface::progressThrottled()
{
    IOProxyDeviceInterface dev;
    dev.addSource(pattern(100));
    QVERIFY(dev.open(QIODevice::ReadOnly));
    QSignalSpy progress(&dev, &IOProxyDeviceInterface::readProgress);
    dev.setSlowProgress(true, 60000);
    char buf[10];
    dev.read(buf, 10);
    QCOMPARE(progress.count(), 1); // the first change is reported at once
    QCOMPARE(progress.last().at(0).toLongLong(), qint64(10));
    QCOMPARE(progress.last().at(1).toLongLong(), qint64(-1));
    dev.read(buf, 10);
    dev.read(buf, 10);
    QCOMPARE(progress.count(), 1);                            // then at most once per interval
    QVERIFY(QMetaObject::invokeMethod(&dev, "emitProgress")); // what the timer does
    QCOMPARE(progress.count(), 1);                            // ... while it still runs
    QTimer* t = nullptr;
    for (QTimer* c : dev.findChildren<QTimer*>())
        if (c->interval() == 60000)
            t = c;
    QVERIFY(t && t->isActive());
    t->stop();
    QVERIFY(QMetaObject::invokeMethod(&dev, "emitProgress"));
    QCOMPARE(progress.count(), 2);
    QCOMPARE(progress.last().at(0).toLongLong(), qint64(30));
    // Reaching the end reports at once, timer or not.
    QVERIFY(t->isActive());
    QByteArray rest(100, '\0');
    QCOMPARE(dev.read(rest.data(), 100), qint64(70));
    QCOMPARE(progress.count(), 3);
    QCOMPARE(progress.last().at(0).toLongLong(), qint64(100));
    // Switching slow progress off reports what is pending.
    QVERIFY(dev.seek(50));
    dev.read(buf, 10); // reported at once, starts the timer
    dev.read(buf, 10); // pending
    QCOMPARE(progress.last().at(0).toLongLong(), qint64(60));
    const int before = progress.count();
    dev.setSlowProgress(false);
    QCOMPARE(progress.count(), before + 1);
    QCOMPARE(progress.last().at(0).toLongLong(), qint64(70));
}

void TestIOProxyDeviceInterface::progressSlotMayRead()
{
    // A receiver that reads the device from its progress slot must not find
    // the device's mutex still taken.
    IOProxyDeviceInterface dev;
    dev.addSource(pattern(50));
    QVERIFY(dev.open(QIODevice::ReadOnly));
    qint64 seen = 0;
    connect(
        &dev, &IOProxyDeviceInterface::readProgress, this,
        [&](qint64 n) {
            char b[5];
            if (n < 50) {
                const qint64 r = dev.read(b, 5);
                if (r > 0)
                    seen += r;
            }
        },
        Qt::DirectConnection);
    char buf[5];
    QCOMPARE(dev.read(buf, 5), qint64(5));
    QCOMPARE(seen, qint64(45));
}

void TestIOProxyDeviceInterface::streamSources()
{
    StreamDevice stream;
    QVERIFY(stream.open(QIODevice::ReadOnly));
    IOProxyDeviceInterface dev;
    dev.addSource(QByteArray("head:"));
    dev.addSource(&stream, 0, -1);
    dev.addSource(QByteArray(":tail"));
    QVERIFY(dev.isSequential());
    QVERIFY(dev.open(QIODevice::ReadOnly));
    QSignalSpy ready(&dev, &QIODevice::readyRead);
    QCOMPARE(dev.read(100), QByteArray("head:"));
    QCOMPARE(dev.currentSource(), 1);
    stream.feed("abc");
    QCOMPARE(ready.count(), 1); // the stream's readyRead reaches the proxy's reader
    QCOMPARE(dev.bytesAvailable(), qint64(3));
    QCOMPARE(dev.read(100), QByteArray("abc"));
    QCOMPARE(dev.read(100), QByteArray()); // nothing yet: 0, not the end
    QVERIFY(!dev.atEnd());
    stream.ended = true;
    QCOMPARE(dev.read(100), QByteArray(":tail"));
    QVERIFY(dev.atEnd());
    char b;
    QCOMPARE(dev.read(&b, 1), qint64(-1));
    // After the stream ended its signals no longer reach the proxy.
    const int before = ready.count();
    stream.feed("x");
    QCOMPARE(ready.count(), before);
}

void TestIOProxyDeviceInterface::implicitOpenAndLateSource()
{
    QBuffer first;
    first.setData("one,");
    QVERIFY(first.open(QIODevice::ReadOnly));
    IOProxyDeviceInterface dev;
    QVERIFY(!dev.isOpen());
    dev.addSource(&first, 0, -1);
    // An open device as the first source opens the proxy with its mode.
    QVERIFY(dev.isOpen());
    QCOMPARE(dev.openMode() & QIODevice::ReadWrite, QIODevice::ReadOnly);
    QCOMPARE(dev.read(100), QByteArray("one,"));
    QCOMPARE(dev.read(100), QByteArray());
    QVERIFY(dev.atEnd());
    // A device added while the reader waits past the end continues the stream
    // (opened by the proxy when needed).
    QBuffer second;
    second.setData("two");
    QSignalSpy ready(&dev, &QIODevice::readyRead);
    dev.addSource(&second, 0, -1);
    QVERIFY(second.isOpen());
    QCOMPARE(ready.count(), 1);
    QVERIFY(!dev.atEnd());
    QCOMPARE(dev.read(100), QByteArray("two"));
    // Closing closes the sources and ends reading.
    dev.close();
    QVERIFY(!first.isOpen());
    QVERIFY(!second.isOpen());
    QCOMPARE(dev.currentSource(), -1);
}

void TestIOProxyDeviceInterface::writeGoesToFirstSource()
{
    IOProxyDeviceInterface empty;
    QVERIFY(empty.open(QIODevice::ReadWrite));
    QCOMPARE(empty.write("x", 1), qint64(-1));

    IOProxyDeviceInterface dev;
    dev.addSource(QByteArray("abc"));
    QVERIFY(dev.open(QIODevice::ReadWrite));
    QCOMPARE(dev.write("XY", 2), qint64(2));
    QCOMPARE(dev.data(0), QByteArray("XYc"));
}

void TestIOProxyDeviceInterface::readerOnAnotherThread()
{
    // The proxy lives on this thread; a reader on another one gets its bytes
    // while the timers and signals stay here.
    const QByteArray bytes = pattern(100000);
    IOProxyDeviceInterface dev;
    dev.addSource(bytes.left(30000));
    dev.addSource(bytes.mid(30000));
    QVERIFY(dev.open(QIODevice::ReadOnly));
    QList<QThread*> progressThreads;
    connect(&dev, &IOProxyDeviceInterface::readProgress, this,
            [&](qint64) { progressThreads << QThread::currentThread(); });
    QByteArray got;
    QThread* reader = QThread::create([&] {
        char buf[777];
        qint64 n;
        while ((n = dev.read(buf, sizeof buf)) > 0)
            got.append(buf, int(n));
    });
    reader->start();
    QVERIFY(reader->wait(20000));
    delete reader;
    QCOMPARE(got, bytes);
    QTRY_VERIFY_WITH_TIMEOUT(!progressThreads.isEmpty(), 20000);
    for (QThread* t : qAsConst(progressThreads))
        QCOMPARE(t, thread());

    // With a limit, the pause that a foreign reader starts is started here.
    QVERIFY(dev.seek(0));
    dev.setReadLimit(4096);
    QTimer* t = limitTimer(dev);
    QVERIFY(t);
    qint64 first = 0, second = -1;
    reader = QThread::create([&] {
        char buf[4096];
        first = dev.read(buf, sizeof buf);
        second = dev.read(buf, sizeof buf);
    });
    reader->start();
    QVERIFY(reader->wait(20000));
    delete reader;
    QCOMPARE(first, qint64(1024));
    QCOMPARE(second, qint64(0));
    QTRY_VERIFY_WITH_TIMEOUT(t->isActive(), 20000);
    QCOMPARE(t->interval(), 250);
}

void TestIOProxyDeviceInterface::replaceCurrentDevice()
{
    // A new connection replacing the stream being read (as a resumed
    // transfer does) is heard from at once.
    StreamDevice first, second;
    QVERIFY(first.open(QIODevice::ReadOnly));
    QVERIFY(second.open(QIODevice::ReadWrite));
    IOProxyDeviceInterface dev;
    dev.addSource(&first, 0, -1);
    QVERIFY(dev.isOpen());
    QSignalSpy ready(&dev, &QIODevice::readyRead);
    QSignalSpy written(&dev, &QIODevice::bytesWritten);
    dev.setSource(0, &second, 0, -1);
    first.feed("old");
    QCOMPARE(ready.count(), 0);
    second.feed("new");
    QCOMPARE(ready.count(), 1);
    emit second.bytesWritten(5);
    QCOMPARE(written.count(), 1);
    QCOMPARE(dev.read(10), QByteArray("new"));
}

// A source device destroyed under the proxy ends the stream; the proxy
// must not read the missing device's bytes from anywhere else.
void TestIOProxyDeviceInterface::destroyedSourceDeviceReadsNothing()
{
    auto* buffer = new QBuffer;
    buffer->setData(pattern(4096));
    QVERIFY(buffer->open(QIODevice::ReadOnly));
    IOProxyDeviceInterface dev;
    dev.addSource(buffer, 0, -1);
    QVERIFY(dev.isOpen());
    QCOMPARE(dev.read(16), pattern(4096).left(16));
    delete buffer;
    char out[1024];
    QVERIFY(dev.read(out, sizeof out) <= 0);
}

void TestIOProxyDeviceInterface::progressDelaySetting_data()
{
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("interval");
    const int declared = Settings::deviceDeviceProgressDelay.defaultValue();
    QTest::newRow("declared default") << QVariant() << -1 << declared;
    QTest::newRow("from the settings") << QVariant(700) << -1 << 700;
    QTest::newRow("none in the settings") << QVariant(0) << -1 << 0;
    QTest::newRow("explicit delay wins") << QVariant(700) << 250 << 250;
}

void TestIOProxyDeviceInterface::progressDelaySetting()
{
    QFETCH(QVariant, setting);
    QFETCH(int, delay);
    QFETCH(int, interval);
    IniFile::Ini conf;
    if (setting.isValid())
        conf.set("device", "device-progress-delay", setting);
    conf0 = &conf;
    IOProxyDeviceInterface dev;
    if (delay == -1)
        dev.setSlowProgress();
    else
        dev.setSlowProgress(true, delay);
    conf0 = nullptr;
    const QList<QTimer*> timers = dev.findChildren<QTimer*>();
    QCOMPARE(timers.size(), 1);
    QCOMPARE(timers.first()->interval(), interval);
    QVERIFY(timers.first()->isSingleShot());
    dev.setSlowProgress(true); // already on: nothing changes
    QCOMPARE(dev.findChildren<QTimer*>().size(), 1);
    dev.setSlowProgress(false);
    QCOMPARE(dev.findChildren<QTimer*>().size(), 0);
}

QTEST_GUILESS_MAIN(TestIOProxyDeviceInterface)
#include "tst_ioproxydeviceinterface.moc"
