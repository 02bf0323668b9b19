/*
 * Tests the multipart upload body builder. Each case fills an UploadBody::Request with a test URL
 * and a local file, calls UploadBody::build (sometimes with a fixed thumbnail maker), and reads
 * the returned HeaderIODevice back in small steps. The result is then compared with a golden file
 * or split into single parts. initTestCase must run first: it points the cache location into a
 * temporary directory and writes the three-byte file abc.txt that most cases upload. Cases that
 * call build without an owner free the device themselves, through QScopedPointer or delete.
 */
#include "appinfo.h"
#include "headeriodevice.h"
#include "uploadbody.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The stamp reaches build only through the URL's stamp item; the assertions expect it as the
// boundary suffix, as in !ZEK1700000000.
const QString kStamp = QStringLiteral("1700000000");

// fileName is percent-encoded before it is added, so a UTF-8 name such as żółw.txt travels
// encoded. The locale item is present only when a locale is given.
QUrl uploadUrl(const QString& fileName, const QString& locale = QString())
{
    QUrl url(QStringLiteral("http://storage.example/file/"));
    QUrlQuery q;
    q.addQueryItem("key", "K3y");
    q.addQueryItem("stamp", kStamp);
    q.addQueryItem("folderId", "5");
    q.addQueryItem("fileName", QString::fromUtf8(QUrl::toPercentEncoding(fileName)));
    if (!locale.isEmpty())
        q.addQueryItem("locale", locale);
    url.setQuery(q);
    return url;
}

// A missing golden file yields a marker text instead of failing here, so the later QCOMPARE shows
// which golden file is absent.
QByteArray golden(const QString& name)
{
    QFile f(QStringLiteral(VK_TEST_DATA "/upload/") + name);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("missing golden ") + name.toUtf8();
    return f.readAll();
}

// Reads until read returns 0 or a negative error, step bytes at a time. This makes reads cross the
// device's part boundaries. largestRead reports the biggest single read, for checks against step.
QByteArray readAllInSteps(QIODevice* device, qint64 step, qint64* largestRead = nullptr)
{
    QByteArray out;
    QByteArray buffer(int(step), '\0');
    qint64 largest = 0;
    for (;;) {
        const qint64 n = device->read(buffer.data(), step);
        if (n <= 0)
            break;
        largest = qMax(largest, n);
        out.append(buffer.constData(), int(n));
    }
    if (largestRead)
        *largestRead = largest;
    return out;
}

// Fixed thumbnails in place of JPEG encoding, so that the body is byte-stable.
UploadBody::ThumbMaker fakeThumbs(const QList<QPair<QSize, QByteArray>>& thumbs, const QSize& source)
{
    // Thumbnails are paired with the last thumbs.size() requested sizes: with two sizes and one
    // fake thumbnail, i = 0 takes sizes[1]. QList::value gives an empty QSize for an index out of
    // range. Each buffer is parented to parent, so it is freed with the body's owner.
    return [thumbs, source](const QString&, const QList<QSize>& sizes, QSize* sourceSize, int,
                            QObject* parent, QString* key) {
        QList<ThumbBuffer> out;
        for (int i = 0; i < thumbs.size(); ++i) {
            auto* b = new QBuffer(parent);
            b->setData(thumbs.at(i).second);
            out << ThumbBuffer(b, thumbs.at(i).first, sizes.value(sizes.size() - thumbs.size() + i));
        }
        *sourceSize = source;
        *key = QStringLiteral("0123456789abcdef0123456789abcdef");
        return out;
    };
}

// VmRSS is given in KiB. -1 comes back where the file or the line is absent, and the memory check
// in largeFileIsStreamed then skips the comparison.
qint64 residentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The value of one text part, or the bytes of one JPEG part.
QByteArray partValue(const QByteArray& body, const QByteArray& name)
{
    // A part's value starts after its blank line and ends before the next boundary line, each of
    // which begins with CRLF and --!ZEK. An unknown name gives an empty array.
    const QByteArray head = "\r\nname=\"" + name + "\"\r\n";
    int at = body.indexOf(head);
    if (at < 0)
        return QByteArray();
    at = body.indexOf("\r\n\r\n", at) + 4;
    const int end = body.indexOf("\r\n--!ZEK", at);
    return body.mid(at, end - at);
}

} // namespace

class TestUploadBody : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void mimeSection_data();
    void mimeSection();
    void goldenBodies_data();
    void goldenBodies();
    void realThumbnails();
    void smallImageSendsNoThumbnails();
    void missingFile();
    void offsetPastEnd();
    void requestedImageSize_data();
    void requestedImageSize();
    void largeFileIsStreamed();

private:
    // Holds every file the cases write, plus the cache location for the whole run.
    QTemporaryDir _dir;
    QString _abc;
};

void TestUploadBody::initTestCase()
{
    QVERIFY(_dir.isValid());
    // Set before any case calls build, so the cache location lies inside _dir for every test.
    AppInfo::cachelocation = _dir.filePath("cache/");
    _abc = _dir.filePath("abc.txt");
    QFile f(_abc);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Exactly three bytes: goldenBodies derives the file part as 3 - offset, and offsetPastEnd
    // treats 3 as the end.
    f.write("abc");
}

void TestUploadBody::mimeSection_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("expected");

    // clang-format off
    QTest::newRow("closing") << "" << "v" << "f" << "t" << QByteArray("\r\n--!ZEKs1--\r\n");
    // The rows show the rules. An empty name gives the closing boundary whatever else is passed.
    // An empty type becomes text/plain only when a value is given. A file name goes out as UTF-8,
    // with CR and LF each replaced by a space, so "a\r\nb.txt" becomes "a  b.txt".
    QTest::newRow("text") << "n" << "v" << "" << "" << QByteArray("--!ZEKs1\r\nname=\"n\"\r\nContent-Type: text/plain\r\n\r\nv\r\n");
    QTest::newRow("typed, no value") << "n" << "" << "" << "image/jpeg" << QByteArray("--!ZEKs1\r\nname=\"n\"\r\nContent-Type: image/jpeg\r\n\r\n");
    QTest::newRow("file and type") << "n" << "" << "f.bin" << "a/b" << QByteArray("--!ZEKs1\r\nname=\"n\"; filename=\"f.bin\"\r\nContent-Type: a/b\r\n\r\n");
    QTest::newRow("file name utf-8") << "file" << "" << QString::fromUtf8("ż.txt") << "" << QByteArray("--!ZEKs1\r\nname=\"file\"; filename=\"\xc5\xbc.txt\"\r\n\r\n");
    QTest::newRow("line break in file name") << "file" << "" << "a\r\nb.txt" << "" << QByteArray("--!ZEKs1\r\nname=\"file\"; filename=\"a  b.txt\"\r\n\r\n");
    // clang-format on
}

void TestUploadBody::mimeSection()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QString, fileName);
    QFETCH(QString, type);
    QFETCH(QByteArray, expected);
    // The caller passes only s1; the !ZEK prefix in every expected line is added by mimeSection.
    QCOMPARE(UploadBody::mimeSection("s1", name, value, fileName, type), expected);
}

void TestUploadBody::goldenBodies_data()
{
    using Thumbs = QList<QPair<QSize, QByteArray>>;
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<Thumbs>("thumbs");
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QString>("golden");

    // clang-format off
    QTest::newRow("fresh, no thumbnails") << "a.txt" << "" << qint64(0) << Thumbs() << QSize() << "plain.txt";
    QTest::newRow("resumed at 2") << "a.txt" << "" << qint64(2) << Thumbs() << QSize() << "resume.txt";
    // Thumbnail parts appear only with two thumbnails, so this body equals plain.txt and
    // thumbnailsSent stays false.
    QTest::newRow("one thumbnail: no thumbnail parts") << "a.txt" << "" << qint64(0) << Thumbs({{QSize(160, 120), "SMALL-JPEG"}}) << QSize(400, 300) << "plain.txt";
    QTest::newRow("both thumbnails, locale, utf-8 name") << QString::fromUtf8("żółw.txt") << "pl" << qint64(0) << Thumbs({{QSize(550, 412), "MEDIUM-JPEG"}, {QSize(160, 120), "SMALL-JPEG"}}) << QSize(2000, 1500) << "thumbs.txt";
    // The medium size equals the 160x100 source here, and the upload also resumes at offset 1.
    QTest::newRow("medium as big as the source") << "a.txt" << "" << qint64(1) << Thumbs({{QSize(160, 100), "MEDIUM-JPEG"}, {QSize(160, 100), "SMALL-JPEG"}}) << QSize(160, 100) << "thumbs-nomedium.txt";
    // clang-format on
}

void TestUploadBody::goldenBodies()
{
    using Thumbs = QList<QPair<QSize, QByteArray>>;
    QFETCH(QString, fileName);
    QFETCH(QString, locale);
    QFETCH(qint64, offset);
    QFETCH(Thumbs, thumbs);
    QFETCH(QSize, source);
    QFETCH(QString, golden);

    UploadBody::Request r;
    r.uploadUrl = uploadUrl(fileName, locale);
    r.localPath = _abc;
    r.offset = offset;
    r.drommelId = 7;
    r.client = UploadBody::clientText("VantorKiv", "1.2.3");
    r.makeThumbnails = !thumbs.isEmpty();
    QObject owner;
    // The device is parented to owner, so it is freed when owner goes out of scope; the check
    // below confirms the parent.
    const UploadBody::Result res = UploadBody::build(r, &owner, fakeThumbs(thumbs, source));
    QVERIFY(res.isOk());
    QVERIFY(res.device && res.device->isOpen());
    QCOMPARE(res.device->parent(), &owner);
    QCOMPARE(res.thumbnailsSent, thumbs.size() >= 2);

    const QByteArray expected = ::golden(golden);
    // Worked case: resume.txt at offset 2 holds one byte of abc, so partsAndClose is the golden
    // size minus 1. totalSize adds back all 3 bytes, so it exceeds size() by the bytes already
    // sent.
    const qint64 partsAndClose = expected.size() - (3 - offset);
    QCOMPARE(res.device->size(), qint64(expected.size()));
    // The whole file counts towards the total, so progress counts from its start.
    QCOMPARE(res.device->totalSize(), partsAndClose + 3);
    // Steps of 7 bytes make reads straddle the boundaries between headers, file and closing text.
    QCOMPARE(readAllInSteps(res.device, 7), expected);
    QCOMPARE(UploadBody::contentType(kStamp), QByteArray("multipart/mixed; boundary=!ZEK1700000000"));
}

void TestUploadBody::realThumbnails()
{
    const QString path = _dir.filePath("big.png");
    // 2000x1500 exceeds both thumbnail sizes, so build encodes two real JPEG thumbnails.
    QImage image(2000, 1500, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QVERIFY(image.save(path));

    UploadBody::Request r;
    r.uploadUrl = uploadUrl("big.png");
    r.localPath = path;
    r.drommelId = 7;
    r.client = "c-1";
    r.makeThumbnails = true;
    const UploadBody::Result res = UploadBody::build(r);
    QScopedPointer<HeaderIODevice> device(res.device);
    QVERIFY(res.isOk());
    QCOMPARE(res.thumbCount, 2);
    QVERIFY(!res.thumbKey.isEmpty());
    const QByteArray body = readAllInSteps(device.data(), 4096);
    QCOMPARE(partValue(body, "width"), QByteArray("2000"));
    QCOMPARE(partValue(body, "height"), QByteArray("1500"));
    QCOMPARE(partValue(body, "th_width"), QByteArray("160"));
    QCOMPARE(partValue(body, "th_height"), QByteArray("120"));
    QCOMPARE(QImage::fromData(partValue(body, "thumb"), "JPEG").size(), QSize(160, 120));
    const QSize medium = QImage::fromData(partValue(body, "medthumb"), "JPEG").size();
    QCOMPARE(medium.width(), 550);
    // 1500 * 550 / 2000 = 412.5, so the medium height may round to 412 or 413.
    QVERIFY(qAbs(medium.height() - 412) <= 1);
    // The source image follows the parts unchanged.
    QFile src(path);
    QVERIFY(src.open(QIODevice::ReadOnly));
    // The file part's bytes are followed directly by the closing boundary, so the source comes
    // last and is not re-encoded.
    QVERIFY(body.contains("filename=\"big.png\"\r\n\r\n" + src.readAll() + "\r\n--!ZEK1700000000--\r\n"));
}

void TestUploadBody::smallImageSendsNoThumbnails()
{
    const QString path = _dir.filePath("small.png");
    // 400x300 is large enough only for the small thumbnail, so thumbCount is 1 and, with fewer
    // than two thumbnails, none are sent.
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(path));
    UploadBody::Request r;
    r.uploadUrl = uploadUrl("small.png");
    r.localPath = path;
    r.makeThumbnails = true;
    const UploadBody::Result res = UploadBody::build(r);
    QScopedPointer<HeaderIODevice> device(res.device);
    QVERIFY(res.isOk());
    QCOMPARE(res.thumbCount, 1);
    QVERIFY(!res.thumbnailsSent);
    QVERIFY(!readAllInSteps(device.data(), 4096).contains("name=\"thumb\""));

    // A text file asked for thumbnails gets none either.
    r.localPath = _abc;
    // r still asks for thumbnails; a text file yields none.
    const UploadBody::Result text = UploadBody::build(r);
    QScopedPointer<HeaderIODevice> textDevice(text.device);
    QCOMPARE(text.thumbCount, 0);
}

void TestUploadBody::missingFile()
{
    UploadBody::Request r;
    r.uploadUrl = uploadUrl("gone.txt");
    r.localPath = _dir.filePath("gone.txt");
    const UploadBody::Result res = UploadBody::build(r);
    QScopedPointer<HeaderIODevice> device(res.device);
    // A missing file still returns a device, unopened, that carries the open error. errorText
    // embeds both the path and that error.
    QCOMPARE(res.status, UploadBody::CannotOpen);
    QVERIFY(device && !device->isOpen());
    QVERIFY(!device->errorString().isEmpty());
    QCOMPARE(
        res.errorText,
        QStringLiteral("Can't open file \"%1\" for reading: %2").arg(r.localPath, device->errorString()));
}

void TestUploadBody::offsetPastEnd()
{
    UploadBody::Request r;
    r.uploadUrl = uploadUrl("a.txt");
    r.localPath = _abc;
    r.offset = 3; // the whole file sent already: an empty file part
    UploadBody::Result res = UploadBody::build(r);
    QVERIFY(res.isOk());
    delete res.device;
    // One byte past the end is refused with OffsetPastEnd and an unopened device, which the caller
    // must still delete.
    r.offset = 4;
    res = UploadBody::build(r);
    QCOMPARE(res.status, UploadBody::OffsetPastEnd);
    QVERIFY(!res.device->isOpen());
    delete res.device;
}

void TestUploadBody::requestedImageSize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSize>("size");
    // Rows in WxH form come back negated, so 800x600 and -800x-600 both give -800x-600. Text not
    // in that form, or no item at all, gives -1x-1.
    QTest::newRow("plain") << "800x600" << QSize(-800, -600);
    QTest::newRow("negative") << "-800x-600" << QSize(-800, -600);
    QTest::newRow("garbage") << "800by600" << QSize(-1, -1);
    QTest::newRow("absent") << "" << QSize(-1, -1);
}

void TestUploadBody::requestedImageSize()
{
    QFETCH(QString, text);
    QFETCH(QSize, size);
    QUrl url = uploadUrl("a.txt");
    if (!text.isEmpty()) {
        QUrlQuery q(url);
        q.addQueryItem("imageSize", text);
        url.setQuery(q);
    }
    QCOMPARE(UploadBody::requestedImageSize(url), size);
}

void TestUploadBody::largeFileIsStreamed()
{
    // Sparse: no disk space and no time to write it.
    const qint64 size = qint64(256) << 20;
    const QString path = _dir.filePath("large.bin");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(size));
    }
    UploadBody::Request r;
    r.uploadUrl = uploadUrl("large.bin");
    r.localPath = path;
    r.offset = 1000;
    const UploadBody::Result res = UploadBody::build(r);
    QScopedPointer<HeaderIODevice> device(res.device);
    QVERIFY(res.isOk());
    // Unbuffered mode keeps QIODevice from holding its own read-ahead copy of the file.
    QVERIFY(device->openMode() & QIODevice::Unbuffered);
    // The file is a device read by name, never a block of bytes.
    QVERIFY(qobject_cast<QFile*>(device->device(1)));
    QVERIFY(device->data(1).isEmpty());
    QVERIFY(device->data(0).size() < 4096);

    const qint64 before = residentKiB();
    const qint64 step = 64 * 1024;
    QByteArray buffer(int(step), '\0');
    qint64 total = 0, largest = 0, nonZero = 0;
    QByteArray tail;
    for (;;) {
        const qint64 n = device->read(buffer.data(), step);
        if (n <= 0)
            break;
        largest = qMax(largest, n);
        total += n;
        // tail carries the last 64 bytes across reads, so the closing boundary is found even if it
        // is split between two reads.
        tail = (tail + QByteArray(buffer.constData(), int(n))).right(64);
        // The sparse file reads as zeros, so the count of non-zero bytes must come from the header
        // and trailer texts alone.
        nonZero += n - QByteArray(buffer.constData(), int(n)).count('\0');
    }
    const qint64 after = residentKiB();
    QCOMPARE(total, device->size());
    QCOMPARE(total, device->data(0).size() + size - 1000 + device->data(2).size());
    QVERIFY(largest <= step);
    QVERIFY(tail.endsWith("\r\n--!ZEK1700000000--\r\n"));
    QCOMPARE(nonZero, qint64(device->data(0).size() + device->data(2).size()) - device->data(0).count('\0') -
                          device->data(2).count('\0'));
#ifndef __SANITIZE_ADDRESS__
    // The address sanitiser's freed-memory quarantine swells the resident
    // size whatever the body buffers; the read sizes above still hold there.
    if (before > 0 && after > 0)
        QVERIFY2(after - before < 32 * 1024,
                 qPrintable(QStringLiteral("grew by %1 KiB").arg(after - before)));
#else
    Q_UNUSED(before);
    Q_UNUSED(after);
#endif
}

QTEST_GUILESS_MAIN(TestUploadBody)
#include "tst_uploadbody.moc"
