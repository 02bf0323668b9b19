/*
 * Tests a read-only device that joins three sources into one body. Slots 0 and 2 hold byte arrays
 * set with setSource. Slot 1 holds a file name, or an already-open QIODevice, read from an offset
 * for a length, where -1 means to its end. Each test builds a body, opens it, and compares what it
 * reads with the same pieces joined as QByteArrays. Positions count from the header's first byte,
 * and seek, reset, currentSource and bytesRead are all checked against that count.
 */
#include "headeriodevice.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

// The upload body: header block, file from an offset, trailer block.
class TestHeaderIODevice : public QObject
{
    Q_OBJECT
private:
    // Holds body.bin for the whole run; QTemporaryDir removes the directory and its file when the
    // test object is destroyed.
    QTemporaryDir _dir;
    QString _fileName;
    QByteArray _file;
    // The header is 10 bytes; with the 5-byte trailer these give the 15 that the size checks add
    // to the file part.
    const QByteArray _header = "HEADER-10-";
    const QByteArray _trailer = "TRAIL";

    // Each device made here is parented to the test object, so it lives until the test object
    // goes; header and trailer take slots 0 and 2 around the file in slot 1.
    HeaderIODevice* makeBody(qint64 offset, qint64 length)
    {
        auto* dev = new HeaderIODevice(_fileName, offset, length, this);
        dev->setSource(0, _header, 0, -1);
        dev->setSource(2, _trailer, 0, -1);
        return dev;
    }
    // Reads at most step bytes a call until read returns 0 at the end or -1 on error, so short
    // reads at the edges between sources are joined back together.
    static QByteArray readAllInSteps(QIODevice* dev, int step)
    {
        QByteArray out;
        QByteArray buf(step, '\0');
        for (;;) {
            const qint64 n = dev->read(buf.data(), step);
            if (n <= 0)
                break;
            out.append(buf.constData(), int(n));
        }
        return out;
    }

private slots:
    void initTestCase();
    void layout();
    void readInSteps_data();
    void readInSteps();
    void seekTable_data();
    void seekTable();
    void resetKeepsOffsets();
    void deviceBody();
    void missingFileFailsOpen();
};

void TestHeaderIODevice::initTestCase()
{
    QVERIFY(_dir.isValid());
    _fileName = _dir.filePath("body.bin");
    // 1000 bytes cycling a to z, so a start shifted by fewer than 26 bytes shows up in the
    // comparison.
    for (int i = 0; i < 1000; ++i)
        _file.append(char('a' + i % 26));
    QFile f(_fileName);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(_file);
}

void TestHeaderIODevice::layout()
{
    HeaderIODevice* dev = makeBody(100, -1);
    QCOMPARE(dev->sourceCount(), 3);
    // With offset 100: 10 + 5 + (1000 - 100) = 915 readable bytes, while totalSize also counts the
    // skipped 100 and gives 1015.
    QCOMPARE(dev->size(), qint64(15 + _file.size() - 100));
    QCOMPARE(dev->totalSize(), qint64(15 + _file.size()));
    QCOMPARE(dev->sourceOriginalSize(1), qint64(_file.size()));
    // Indexes outside 0 to 2 give size 0, an empty array and no device; byte-array slots have no
    // device either.
    QCOMPARE(dev->sourceOriginalSize(3), qint64(0));
    QCOMPARE(dev->data(0), _header);
    QCOMPARE(dev->data(7), QByteArray());
    QVERIFY(dev->device(1));
    QVERIFY(!dev->device(0));
    QVERIFY(!dev->device(-1));
    QVERIFY(!dev->isSequential());
    QVERIFY(dev->open(QIODevice::ReadOnly));
    // Unbuffered means QIODevice keeps no read-ahead of its own, so each read goes straight to the
    // device.
    QVERIFY(dev->openMode() & QIODevice::Unbuffered);
    QCOMPARE(dev->readAll(), _header + _file.mid(100) + _trailer);
    QVERIFY(dev->atEnd());
    // At the end, read gives an empty array rather than an error.
    QCOMPARE(dev->read(10), QByteArray());
}

void TestHeaderIODevice::readInSteps_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<int>("step");
    QTest::newRow("bytewise") << qint64(100) << qint64(-1) << 1;
    QTest::newRow("odd steps") << qint64(100) << qint64(-1) << 7;
    // Offset 990 leaves 10 file bytes, so the body is 25 bytes and a single 4096-byte read must
    // cross from header to file to trailer.
    QTest::newRow("one call spans sources") << qint64(990) << qint64(-1) << 4096;
    // Length 20 from offset 5 stops the file part early: 10 + 20 + 5 = 35 bytes.
    QTest::newRow("cut length") << qint64(5) << qint64(20) << 3;
    // An offset at the file's end leaves the file part empty; the 15 bytes of header and trailer
    // must still come out.
    QTest::newRow("empty body") << qint64(1000) << qint64(-1) << 4;
    QTest::newRow("zero offset whole file") << qint64(0) << qint64(1000) << 333;
}

void TestHeaderIODevice::readInSteps()
{
    QFETCH(qint64, offset);
    QFETCH(qint64, length);
    QFETCH(int, step);
    HeaderIODevice* dev = makeBody(offset, length);
    QVERIFY(dev->open(QIODevice::ReadOnly));
    // QByteArray::mid treats length -1 as the rest of the array, matching the device's -1.
    const QByteArray want = _header + _file.mid(int(offset), int(length)) + _trailer;
    QCOMPARE(dev->size(), qint64(want.size()));
    QCOMPARE(readAllInSteps(dev, step), want);
    QCOMPARE(dev->bytesRead(), qint64(want.size()));
}

void TestHeaderIODevice::seekTable_data()
{
    QTest::addColumn<qint64>("pos");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("part");
    // Body of 900 bytes: header at 0..9, file at 10..909, trailer at 910..914, 915 in all.
    const qint64 body = 1000 - 100;
    QTest::newRow("start") << qint64(0) << true << 0;
    QTest::newRow("inside header") << qint64(4) << true << 0;
    // A position on a boundary belongs to the source that starts there.
    QTest::newRow("start of file") << qint64(10) << true << 1;
    QTest::newRow("inside file") << qint64(10 + 333) << true << 1;
    QTest::newRow("inside trailer") << qint64(10 + body + 2) << true << 2;
    // Seeking to 915, the very end, is allowed and leaves currentSource one past the last slot, at
    // 3.
    QTest::newRow("exactly the end") << qint64(15 + body) << true << 3;
    // Positions past 915 or below 0 make seek return false, and the row ends there.
    QTest::newRow("past the end") << qint64(16 + body) << false << -2;
    QTest::newRow("negative") << qint64(-1) << false << -2;
}

void TestHeaderIODevice::seekTable()
{
    QFETCH(qint64, pos);
    QFETCH(bool, ok);
    QFETCH(int, part);
    HeaderIODevice* dev = makeBody(100, -1);
    QVERIFY(dev->open(QIODevice::ReadOnly));
    const QByteArray whole = _header + _file.mid(100) + _trailer;
    // Read a little first so the seek has to move back as well as forth.
    QCOMPARE(dev->read(500), whole.left(500));
    QCOMPARE(dev->seek(pos), ok);
    if (!ok)
        return;
    QCOMPARE(dev->currentSource(), part);
    // After a seek, bytesRead equals the new position, counted from the header's first byte.
    QCOMPARE(dev->bytesRead(), pos);
    QCOMPARE(readAllInSteps(dev, 64), whole.mid(int(pos)));
}

void TestHeaderIODevice::resetKeepsOffsets()
{
    // A resumed upload starts its body at the resume offset; when the network
    // stack resets the body to send it again, it must send the same bytes.
    HeaderIODevice* dev = makeBody(400, -1);
    QVERIFY(dev->open(QIODevice::ReadOnly));
    const QByteArray want = _header + _file.mid(400) + _trailer;
    QCOMPARE(readAllInSteps(dev, 100), want);
    QVERIFY(dev->reset());
    // Reset returns to the header, while the file part starts again at 400, not 0, as the second
    // full read shows.
    QCOMPARE(dev->currentSource(), 0);
    QCOMPARE(dev->bytesRead(), qint64(0));
    QCOMPARE(readAllInSteps(dev, 100), want);
    // And from the middle of the body.
    QVERIFY(dev->seek(200));
    QVERIFY(dev->reset());
    QCOMPARE(readAllInSteps(dev, 1000), want);
}

void TestHeaderIODevice::deviceBody()
{
    QBuffer buffer;
    buffer.setData("0123456789abcdef");
    QVERIFY(buffer.open(QIODevice::ReadOnly)); // the caller opened it already
    // Offset 4 and length 6 select 456789 from the buffer.
    HeaderIODevice dev(&buffer, 4, 6, nullptr);
    dev.setSource(0, QByteArray("<"), 0, -1);
    dev.setSource(2, QByteArray(">"), 0, -1);
    QVERIFY(dev.open(QIODevice::ReadOnly));
    QCOMPARE(dev.readAll(), QByteArray("<456789>"));
    // Position 3 is past the 1-byte header and 2 bytes into the file part, so reading resumes at
    // 6.
    QVERIFY(dev.seek(3));
    QCOMPARE(dev.readAll(), QByteArray("6789>"));
}

void TestHeaderIODevice::missingFileFailsOpen()
{
    QBuffer head;
    head.setData("abc");
    HeaderIODevice dev(_dir.filePath("missing.bin"), 0, -1, nullptr);
    // The header slot gets an unopened QBuffer, so open has something to open before the missing
    // file makes it fail.
    dev.setSource(0, &head, 0, -1);
    QVERIFY(!dev.open(QIODevice::ReadOnly));
    QVERIFY(!dev.isOpen());
    QVERIFY(!dev.errorString().isEmpty());
    QVERIFY(!head.isOpen()); // the sources opened before the failure are closed again
}

QTEST_GUILESS_MAIN(TestHeaderIODevice)
#include "tst_headeriodevice.moc"
