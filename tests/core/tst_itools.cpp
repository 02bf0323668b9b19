/*
 * Exercises the image helpers of itools.h against three files made once in a temporary folder: a
 * large noisy JPEG, a small flat PNG, and a text file with a picture suffix. initTestCase points
 * AppInfo::cachelocation into that folder, so every thumbnail lands in its cache subfolder. Before
 * each case, init empties the thumbnail folder and QPixmapCache, so no case sees another's files
 * or cached pixmaps. The cases cover size scaling, probing through ImageReaderDevice, thumbnail
 * keys and file names, on-disk and in-memory thumbnails, quality clamping, listing and removal,
 * and skin pixmap and icon lookup.
 */
#include <QtTest>

#include <QBuffer>
#include <QCryptographicHash>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPixmapCache>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "appinfo.h"
#include "imagereaderdevice.h"
#include "itools.h"

namespace {

using SizeList = QList<QSize>;

// Reads only the header through QImageReader::size, so a thumbnail's dimensions are known without
// decoding its pixels.
QSize imageSizeOf(const QString& path)
{
    return QImageReader(path).size();
}

// Decodes the whole picture from the buffer, so a buffer that doesn't hold a readable image gives
// an invalid size, not a header guess.
QSize imageSizeOf(QBuffer* buffer)
{
    QImageReader reader(buffer);
    return reader.read().size();
}

// An unopenable file gives an empty array, so a comparison against a missing file fails on content
// instead of aborting the case.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only when the file opens and every byte is written; a short write counts as failure.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A picture with detail everywhere, so its JPEG is large enough (several MiB)
// to take the capped probing path.
QImage detailedImage(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    // The fixed seed makes the picture, and so the JPEG bytes and their size, the same on every
    // run.
    QRandomGenerator rng(42);
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb((x * 255) / w, (y * 255) / h, int(rng.bounded(256)));
    }
    return img;
}

// One flat colour compresses to a small file, and its centre pixel identifies which picture a
// thumbnail was made from.
QImage plainImage(int w, int h, const QColor& color)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    return img;
}

} // namespace

class TestITools : public QObject
{
    Q_OBJECT

private:
    // Holds every generated file and the cache for the whole run; it is removed along with the
    // test object.
    QTemporaryDir m_dir;
    QString m_big;   // 4000 x 3000 JPEG, several MiB
    QString m_small; // 400 x 300 PNG
    QString m_text;  // not an image

    // Follows AppInfo::cachelocation, so it changes when a case clears that location
    // (noCacheFolderNoCache).
    QString thumbs() const { return thumbsFolder(); }
    // File names only, sorted by name, so comparisons with expected lists don't depend on
    // directory order.
    QStringList thumbFiles() const { return QDir(thumbs()).entryList(QDir::Files, QDir::Name); }

private slots:
    void initTestCase()
    {
        // Everything below needs the JPEG writer: say so once, clearly.
        QVERIFY2(QImageWriter::supportedImageFormats().contains("jpeg"),
                 "the Qt JPEG image plug-in (imageformats/libqjpeg) is missing");
        QVERIFY(m_dir.isValid());
        // Thumbnails go under this cache folder; cleanupTestCase empties the location again.
        AppInfo::cachelocation = m_dir.filePath(QStringLiteral("cache")) + QLatin1Char('/');

        m_big = m_dir.filePath(QStringLiteral("big.jpg"));
        QVERIFY(detailedImage(4000, 3000).save(m_big, "jpeg", 95));
        // The big file must exceed the reader device's cap, or isImage on it would never take the
        // capped probing path the cases mean to test.
        QVERIFY(QFileInfo(m_big).size() > ImageReaderDevice::MaxReadAfterSeek);
        m_small = m_dir.filePath(QStringLiteral("small.png"));
        QVERIFY(plainImage(400, 300, Qt::darkCyan).save(m_small, "png"));
        // A .jpg name over plain text: only the content, not the suffix, may make it an image.
        m_text = m_dir.filePath(QStringLiteral("notes.jpg"));
        QVERIFY(writeBytes(m_text, QByteArray("just some text, no picture\n").repeated(100)));
    }

    void cleanupTestCase() { AppInfo::cachelocation.clear(); }

    void init()
    {
        // Drops thumbnails from earlier cases, so counts such as three files in
        // bigImageYieldsTheRequestedSizes hold.
        QDir(thumbs()).removeRecursively();
        // Also drops cached pixmaps, which isPixmapCached checks in skinPixmapsAndIcons would
        // otherwise see.
        QPixmapCache::clear();
    }

    void scaleSizeKeepsAtLeastOnePixel_data()
    {
        // The "thin line" row: 1000x1 fitted into 100x100 scales by 0.1 to 100x0.1, and the height
        // is kept at one pixel.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QSize>("expected");
        // clang-format off
        QTest::newRow("thin line") << QSize(1000, 1) << QSize(100, 100) << int(Qt::KeepAspectRatio) << QSize(100, 1);
        // 4000x3000 and 160x120 share the 4:3 ratio, so the result fills the box exactly.
        QTest::newRow("landscape") << QSize(4000, 3000) << QSize(160, 120) << int(Qt::KeepAspectRatio) << QSize(160, 120);
        // The factor is the smaller of 160/3000 and 120/4000, that is 0.03, giving 90x120.
        QTest::newRow("portrait") << QSize(3000, 4000) << QSize(160, 120) << int(Qt::KeepAspectRatio) << QSize(90, 120);
        // Ignoring aspect into an empty box would give 0x0; the result is still kept at 1x1.
        QTest::newRow("empty box") << QSize(10, 10) << QSize(0, 0) << int(Qt::IgnoreAspectRatio) << QSize(1, 1);
        // clang-format on
    }

    void scaleSizeKeepsAtLeastOnePixel()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, box);
        QFETCH(int, mode);
        QFETCH(QSize, expected);
        // The mode travels through the data table as an int and is cast back here.
        QCOMPARE(scaleSize(size, box, Qt::AspectRatioMode(mode)), expected);
    }

    void canWriteImage_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("expected");
        QTest::newRow("jpg") << "/tmp/a/photo.jpg" << true;
        // Suffixes match regardless of case.
        QTest::newRow("capitals") << "/tmp/a/PHOTO.JPG" << true;
        QTest::newRow("png") << "shot.png" << true;
        // Only the last path component counts: a dot in a folder name gives the file no suffix.
        QTest::newRow("dot only in folder") << "/tmp/a.jpg/photo" << false;
        QTest::newRow("unknown suffix") << "/tmp/a/photo.xyz" << false;
        QTest::newRow("no dot") << "photo" << false;
    }

    void canWriteImage()
    {
        QFETCH(QString, path);
        QFETCH(bool, expected);
        QCOMPARE(::canWriteImage(path), expected);
    }

    void isImageOnPathsAndReaders()
    {
        // On paths, the content decides: the text file named .jpg is rejected, and so is a file
        // that doesn't exist.
        QVERIFY(isImage(m_big));
        QVERIFY(isImage(m_small));
        QVERIFY(!isImage(m_text));
        QVERIFY(!isImage(m_dir.filePath(QStringLiteral("missing.png"))));

        QImageReader bigReader(m_big); // beyond 2 MiB: probed through the capped view
        QVERIFY(isImage(bigReader));
        // The reader still decodes the full picture after the probe, so isImage must leave the
        // reader's device usable.
        QCOMPARE(bigReader.read().size(), QSize(4000, 3000));
        QImageReader textReader(m_text);
        QVERIFY(!isImage(textReader));
    }

    void isImageLeavesDevicesAsTheyWere()
    {
        QBuffer buffer;
        buffer.setData(fileBytes(m_small));
        // Closed: opened for the probe and closed again.
        QVERIFY(isImage(&buffer));
        QVERIFY(!buffer.isOpen());
        // Open, somewhere in the middle, or at the end after writing.
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QVERIFY(buffer.seek(17));
        QVERIFY(isImage(&buffer));
        QVERIFY(buffer.isOpen());
        // The probe must put the position back exactly where the caller left it.
        QCOMPARE(buffer.pos(), qint64(17));

        // Written, closed and reopened read-write at its end: the probe must read from the start
        // and still leave the position at the end.
        QBuffer written;
        written.open(QIODevice::WriteOnly);
        written.write(fileBytes(m_small));
        written.close();
        written.open(QIODevice::ReadWrite);
        written.seek(written.size());
        QVERIFY(isImage(&written));
        QCOMPARE(written.pos(), written.size());
    }

    void readerDeviceCapsItsReads()
    {
        // 6 MiB is three times the per-seek cap, so each drain is stopped by the cap, not by the
        // end of the data.
        QBuffer source;
        source.setData(QByteArray(6 * 1024 * 1024, 'x'));
        source.open(QIODevice::ReadOnly);
        ImageReaderDevice view(&source);
        // The source is already open, so the view opens at construction.
        QVERIFY(view.isOpen());
        // The size reports the whole source, not the capped amount.
        QCOMPARE(view.size(), source.size());
        char chunk[65536];
        // Reads 64 KiB chunks until read returns 0 or -1 and gives the total bytes read.
        auto drain = [&]() {
            qint64 total = 0;
            for (;;) {
                const qint64 n = view.read(chunk, sizeof chunk);
                if (n <= 0)
                    return total;
                total += n;
            }
        };
        QCOMPARE(drain(), ImageReaderDevice::MaxReadAfterSeek);
        // At end once the cap is reached, although the source holds more data.
        QVERIFY(view.atEnd());
        // A seek elsewhere allows another 2 MiB, up to 4 MiB in all.
        QVERIFY(view.seek(100));
        QCOMPARE(drain(), ImageReaderDevice::MaxReadAfterSeek);
        QVERIFY(view.seek(0));
        // After 4 MiB in all, even a seek back to the start allows nothing more: the budget is
        // total, not per position.
        QCOMPARE(drain(), qint64(0));
        // QIODevice itself refuses the write with this warning; expecting it keeps the case from
        // failing on the message.
        QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (QIODevice): ReadOnly device");
        QCOMPARE(view.write("x", 1), qint64(-1));

        // Without a source the view can't open, is at end and has size 0.
        ImageReaderDevice none(static_cast<QIODevice*>(nullptr));
        QVERIFY(!none.open(QIODevice::ReadOnly));
        QVERIFY(none.atEnd());
        QCOMPARE(none.size(), qint64(0));
        QBuffer closed;
        closed.setData("abc");
        ImageReaderDevice onClosed(&closed);
        // A view on a closed source starts closed.
        QVERIFY(!onClosed.isOpen());
        // Only read-only opening is accepted; read-write is refused.
        QVERIFY(!onClosed.open(QIODevice::ReadWrite));
        QVERIFY(onClosed.open(QIODevice::ReadOnly));
        QCOMPARE(onClosed.readAll(), QByteArray("abc"));
    }

    void thumbKeyOfAFile()
    {
        // The expected key is the MD5 of the MD5 of the file's bytes followed by the MD5 of its
        // UTF-8 path, in lowercase hex. The same picture at another path therefore gets another
        // key.
        const QByteArray content = QCryptographicHash::hash(fileBytes(m_small), QCryptographicHash::Md5);
        const QByteArray path = QCryptographicHash::hash(m_small.toUtf8(), QCryptographicHash::Md5);
        const QString expected =
            QString::fromLatin1(QCryptographicHash::hash(content + path, QCryptographicHash::Md5).toHex());
        QCOMPARE(thumbKeyForFile(m_small), expected);
        QVERIFY(isValidThumbKey(expected));
        // A missing file has no key.
        QVERIFY(thumbKeyForFile(m_dir.filePath(QStringLiteral("missing.png"))).isEmpty());
    }

    void thumbPathNaming()
    {
        const QString key = QStringLiteral("0123456789abcdef0123456789abcdef");
        // A negative size is named by its absolute values, so -550x-500 and 550x500 share one file
        // name.
        QCOMPARE(thumbPath(key, QSize(-550, -500)), thumbs() + key + QStringLiteral("_550x500.jpg"));
        QCOMPARE(thumbPath(key, QSize(160, 120)), thumbs() + key + QStringLiteral("_160x120.jpg"));
        // An empty key gives no path and never exists; a valid key with no file doesn't exist
        // either.
        QVERIFY(thumbPath(QString(), QSize(160, 120)).isEmpty());
        QVERIFY(!isThumbExist(QString(), QSize(160, 120)));
        QVERIFY(!isThumbExist(key, QSize(160, 120)));
    }

    // Keys come back from queue files: only our own form may reach a path.
    void foreignKeysNeverReachTheFileSystem_data()
    {
        // Rows cover path tricks, wildcards, upper-case hex, wrong lengths and hex with one
        // foreign character. isValidThumbKey must reject every one of them, while
        // thumbPathNaming's 32 lowercase hex digits pass.
        QTest::addColumn<QString>("key");
        QTest::newRow("parent") << "../x";
        QTest::newRow("star") << "*";
        QTest::newRow("question") << "?";
        QTest::newRow("deep parent") << "../../../../../../tmp/owned";
        QTest::newRow("capitals") << "0123456789ABCDEF0123456789ABCDEF";
        QTest::newRow("31 digits") << "0123456789abcdef0123456789abcde";
        QTest::newRow("33 digits") << "0123456789abcdef0123456789abcdef0";
        QTest::newRow("hex with slash") << "0123456789abcdef/123456789abcdef";
        QTest::newRow("hex with star") << "0123456789abcdef0123456789abcde*";
    }

    void foreignKeysNeverReachTheFileSystem()
    {
        QFETCH(QString, key);
        QVERIFY(!isValidThumbKey(key));
        QVERIFY(thumbPath(key, QSize(160, 120)).isEmpty());
        QVERIFY(!isThumbExist(key, QSize(160, 120)));

        // Other images' thumbnails and a file beside the cache survive any
        // removal asked for with the key.
        QVERIFY(QDir().mkpath(thumbs()));
        // other is a genuine thumbnail under a valid key. beside sits in the cache folder, where
        // thumbPath would put "../x" as thumbs() + "../x_160x120.jpg".
        const QString other = thumbs() + QStringLiteral("0123456789abcdef0123456789abcdef_160x120.jpg");
        const QString beside = m_dir.filePath(QStringLiteral("cache/x_160x120.jpg"));
        QVERIFY(writeBytes(other, "a"));
        QVERIFY(writeBytes(beside, "b"));
        QVERIFY(getAvailableThumbs(key).isEmpty());
        // All three size forms: a null size, a zero size (which removeThumbOneOrAll shows removes
        // every size of a key), and one size.
        removeThumb(key, QSize());
        removeThumb(key, QSize(0, 0));
        removeThumb(key, QSize(160, 120));
        QVERIFY(QFile::exists(other));
        QVERIFY(QFile::exists(beside));

        // Making thumbnails with it falls back to the image's own key.
        QString used = key;
        // used goes in holding the foreign key and must come back holding the file's own key.
        const QStringList paths = getThumbs(m_small, SizeList() << QSize(160, 120), 80, &used);
        QCOMPARE(used, thumbKeyForFile(m_small));
        QCOMPARE(paths, QStringList() << thumbs() + used + QStringLiteral("_160x120.jpg"));
        QVERIFY(QFile::exists(paths.first()));
        // These are where the "deep parent" and "parent" rows would have written had their keys
        // reached a path.
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("tmp/owned_160x120.jpg"))));
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("x_160x120.jpg"))));
        // beside lies outside the thumbnail folder that init empties, so it is removed here.
        QFile::remove(beside);
    }

    void bigImageYieldsTheRequestedSizes()
    {
        QString key;
        // A negative box is wanted only when the source is larger; 4000x3000 is, so all three
        // files are made.
        const SizeList sizes = SizeList() << QSize(800, 600) << QSize(-550, -500) << QSize(160, 120);
        // key goes in empty, so getThumbs computes it and writes it back.
        const QStringList paths = getThumbs(m_big, sizes, 80, &key);
        QCOMPARE(key, thumbKeyForFile(m_big));
        QCOMPARE(paths, QStringList() << thumbs() + key + "_800x600.jpg" << thumbs() + key + "_550x500.jpg"
                                      << thumbs() + key + "_160x120.jpg");
        QCOMPARE(imageSizeOf(paths.at(0)), QSize(800, 600));
        QCOMPARE(imageSizeOf(paths.at(1)).width(), 550);
        // 550x500 on 4000x3000 scales by 550/4000 = 0.1375, since 500/3000 is larger. The height
        // is 3000 x 0.1375 = 412.5, so 412 or 413 depending on rounding.
        QVERIFY(qAbs(imageSizeOf(paths.at(1)).height() - 412) <= 1);
        QCOMPARE(imageSizeOf(paths.at(2)), QSize(160, 120));
        // Exactly three files: nothing extra is left in the thumbnail folder.
        QCOMPARE(thumbFiles().size(), 3);
        for (const QSize& s : sizes)
            QVERIFY(isThumbExist(key, s));

        // The same through in-memory buffers, read back from the cache.
        QObject owner;
        QSize sourceSize;
        QString key2;
        // With the cache now filled, the buffers must hold the cached files' bytes and be children
        // of owner, so they are freed with it.
        const QList<ThumbBuffer> buffers = thumbImageBuffers(m_big, sizes, &sourceSize, 80, &owner, &key2);
        QCOMPARE(key2, key);
        QCOMPARE(sourceSize, QSize(4000, 3000));
        QCOMPARE(buffers.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(buffers.at(i).buffer->parent(), &owner);
            QCOMPARE(buffers.at(i).requestedSize, sizes.at(i));
            QCOMPARE(imageSizeOf(buffers.at(i).buffer), buffers.at(i).size);
            QCOMPARE(buffers.at(i).buffer->data(), fileBytes(paths.at(i)));
        }
    }

    void buffersWithoutTheCache()
    {
        QObject owner;
        QSize sourceSize;
        // Same sizes without the cache: buffers and the source size come back, but no file is
        // written (checked below).
        const QList<ThumbBuffer> buffers = thumbImageBuffersWoCache(
            m_big, SizeList() << QSize(800, 600) << QSize(160, 120), &sourceSize, 80, &owner);
        QCOMPARE(buffers.size(), 2);
        QCOMPARE(sourceSize, QSize(4000, 3000));
        QCOMPARE(buffers.at(0).size, QSize(800, 600));
        QCOMPARE(buffers.at(1).size, QSize(160, 120));
        QCOMPARE(imageSizeOf(buffers.at(1).buffer), QSize(160, 120));
        QVERIFY(thumbFiles().isEmpty());

        QVERIFY(
            thumbImageBuffersWoCache(m_text, SizeList() << QSize(160, 120), nullptr, 80, &owner).isEmpty());
        // An empty size list yields nothing.
        QVERIFY(thumbImageBuffers(m_big, SizeList(), nullptr, 80, &owner).isEmpty());
    }

    void sizeWantedOnlyForLargerSources()
    {
        QString key;
        const QStringList paths =
            getThumbs(m_small, SizeList() << QSize(-550, -500) << QSize(160, 120), 80, &key);
        QCOMPARE(paths.size(), 2);
        // 400x300 is not larger than 550x500, so that entry is a null string at its own index,
        // keeping paths aligned with sizes.
        QVERIFY(paths.at(0).isNull());
        QCOMPARE(paths.at(1), thumbs() + key + QStringLiteral("_160x120.jpg"));
        // Only the one file made is on disk.
        QCOMPARE(thumbFiles(), QStringList() << key + QStringLiteral("_160x120.jpg"));
        QCOMPARE(imageSizeOf(paths.at(1)), QSize(160, 120));

        // Never enlarged: a box bigger than the source keeps its size.
        QCOMPARE(imageSizeOf(getThumb(m_small, QSize(800, 600), 80)), QSize(400, 300));
        // Every size skipped: nothing.
        QVERIFY(getThumbs(m_small, SizeList() << QSize(-550, -500), 80).isEmpty());
    }

    void cachedThumbnailsAreUsed()
    {
        QString key;
        const SizeList sizes = SizeList() << QSize(800, 600) << QSize(160, 120);
        const QStringList paths = getThumbs(m_big, sizes, 80, &key);
        QCOMPARE(paths.size(), 2);

        // Mark the cached files: what comes back is the marked picture.
        QVERIFY(plainImage(800, 600, Qt::red).save(paths.at(0), "jpeg"));
        QVERIFY(plainImage(160, 120, Qt::blue).save(paths.at(1), "jpeg"));
        QObject owner;
        // key now holds the known key, so the buffers come from those files.
        const QList<ThumbBuffer> buffers = thumbImageBuffers(m_big, sizes, nullptr, 80, &owner, &key);
        QCOMPARE(buffers.size(), 2);
        QCOMPARE(buffers.at(0).buffer->data(), fileBytes(paths.at(0)));
        QCOMPARE(buffers.at(1).buffer->data(), fileBytes(paths.at(1)));

        // A known key finds them even when the source is gone.
        const QString gone = m_dir.filePath(QStringLiteral("gone.jpg"));
        // Copying then removing leaves a path that names no file.
        QVERIFY(QFile::copy(m_small, gone));
        QVERIFY(QFile::remove(gone));
        QString stored = key;
        // With the stored key, getThumbs returns the cached paths without reading the missing
        // source.
        QCOMPARE(getThumbs(gone, sizes, 80, &stored), paths);

        // A missing smaller one is made from the cached bigger one.
        QVERIFY(QFile::remove(paths.at(1)));
        QCOMPARE(getThumbs(m_big, sizes, 80, &key), paths);
        const QImage made(paths.at(1));
        QCOMPARE(made.size(), QSize(160, 120));
        // A red centre pixel shows the new 160x120 was scaled from the red 800x600, not from the
        // noisy source.
        QVERIFY(qRed(made.pixel(80, 60)) > 200 && qBlue(made.pixel(80, 60)) < 60);
    }

    void unreadableBiggerThumbnailFallsBackToTheSource()
    {
        QString key;
        const SizeList sizes = SizeList() << QSize(800, 600) << QSize(160, 120);
        const QStringList paths = getThumbs(m_big, sizes, 80, &key);
        QCOMPARE(paths.size(), 2);
        // Without a parent only the bigger file's presence is checked; the
        // smaller one is then made from it, or from the source when it is
        // unreadable.
        QVERIFY(writeBytes(paths.at(0), "broken"));
        QVERIFY(QFile::remove(paths.at(1)));
        // The warning must end with the escaped path of the bigger file; the regex is anchored at
        // the end.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("Can't load bigger thumbnail \"%1\"$")
                                                    .arg(QRegularExpression::escape(paths.at(0)))));
        QCOMPARE(getThumbs(m_big, sizes, 80, &key), paths);
        // The smaller thumbnail is still made, at its full box size.
        QCOMPARE(imageSizeOf(paths.at(1)), QSize(160, 120));
    }

    void brokenCacheFileIsMadeAgain()
    {
        QString key;
        const QString path = getThumb(m_big, QSize(160, 120), 80, &key);
        // The cached file no longer decodes.
        QVERIFY(writeBytes(path, "not a picture"));
        QObject owner;
        const QList<ThumbBuffer> buffers =
            thumbImageBuffers(m_big, SizeList() << QSize(160, 120), nullptr, 80, &owner, &key);
        QCOMPARE(buffers.size(), 1);
        QCOMPARE(buffers.at(0).size, QSize(160, 120));
        QCOMPARE(imageSizeOf(path), QSize(160, 120));
        // The remade file and the returned buffer hold the same bytes.
        QCOMPARE(fileBytes(path), buffers.at(0).buffer->data());
    }

    void qualityIsClampedInTheCache_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("written");
        // The cache writes qualities below 30 as 30 and above 100 as 100.
        QTest::newRow("too low") << 10 << 30;
        QTest::newRow("too high") << 120 << 100;
    }

    void qualityIsClampedInTheCache()
    {
        QFETCH(int, asked);
        QFETCH(int, written);
        QString key;
        const QByteArray clamped = fileBytes(getThumb(m_big, QSize(160, 120), asked, &key));
        // Removing the file forces the next getThumb to encode again instead of returning the
        // cached file; identical bytes then show the clamp.
        removeThumb(key, QSize(160, 120));
        const QByteArray direct = fileBytes(getThumb(m_big, QSize(160, 120), written, &key));
        QVERIFY(!clamped.isEmpty());
        QCOMPARE(clamped, direct);

        // The single in-memory thumbnail takes the quality as given (above
        // 100 the JPEG writer clamps it by itself).
        if (asked > 100)
            return;
        QImageReader low(m_big), clampedReader(m_big);
        QScopedPointer<QBuffer> a(thumbImageBuffer(low, QSize(160, 120), nullptr, asked, nullptr));
        QScopedPointer<QBuffer> b(
            thumbImageBuffer(clampedReader, QSize(160, 120), nullptr, written, nullptr));
        QVERIFY(a && b);
        // Unclamped, quality 10 and quality 30 encode differently.
        QVERIFY(a->data() != b->data());
    }

    void thumbImageFromAReader()
    {
        QImageReader reader(m_big);
        QSize sourceSize;
        // The source size reported is the full picture, not the thumbnail.
        QCOMPARE(thumbImage(reader, QSize(800, 600), &sourceSize).size(), QSize(800, 600));
        QCOMPARE(sourceSize, QSize(4000, 3000));
        QImageReader small(m_small);
        // A box larger than the source doesn't enlarge it.
        QCOMPARE(thumbImage(small, QSize(800, 600)).size(), QSize(400, 300));
        QImageReader text(m_text);
        QVERIFY(thumbImage(text, QSize(800, 600)).isNull());
        QImageReader text2(m_text);
        // A text file gives no buffer at all.
        QVERIFY(!thumbImageBuffer(text2, QSize(800, 600), nullptr, 80, nullptr));
    }

    void availableThumbsBySize_data()
    {
        QTest::addColumn<QSize>("minSize");
        QTest::addColumn<QSize>("maxSize");
        QTest::addColumn<QStringList>("expected");
        // Listed in name order, as getAvailableThumbs returns them: "160x90" before "550x500"
        // before "80x60".
        const QStringList all = QStringList() << "160x90"
                                              << "550x500"
                                              << "80x60"
                                              << "abcxdef";
        // clang-format off
        QTest::newRow("no bounds") << QSize() << QSize() << all;
        // Zero bounds act as no bounds.
        QTest::newRow("zero bounds") << QSize(0, 0) << QSize(0, 0) << all;
        // 160x90 passes a 100x100 minimum with a height of 90, so reaching the minimum in height
        // is not required. "abcxdef" has no numbers and appears only when no bound applies.
        QTest::newRow("minimum") << QSize(100, 100) << QSize() << (QStringList() << "160x90" << "550x500");
        QTest::newRow("maximum") << QSize() << QSize(200, 200) << (QStringList() << "160x90" << "80x60");
        QTest::newRow("both") << QSize(100, 100) << QSize(200, 200) << (QStringList() << "160x90");
        // clang-format on
    }

    void availableThumbsBySize()
    {
        QFETCH(QSize, minSize);
        QFETCH(QSize, maxSize);
        QFETCH(QStringList, expected);
        const QString key = QStringLiteral("00112233445566778899aabbccddeeff");
        QVERIFY(QDir().mkpath(thumbs()));
        for (const char* dims : {"160x90", "80x60", "550x500", "abcxdef"})
            QVERIFY(writeBytes(thumbs() + key + '_' + dims + ".jpg", "x"));
        // A file of another key, which must never be listed.
        QVERIFY(writeBytes(thumbs() + QStringLiteral("ffffffffffffffffffffffffffffffff_160x90.jpg"), "x"));
        QStringList expectedPaths;
        for (const QString& dims : expected)
            expectedPaths << thumbs() + key + '_' + dims + ".jpg";
        QCOMPARE(getAvailableThumbs(key, minSize, maxSize), expectedPaths);
    }

    void removeThumbOneOrAll()
    {
        const QString key = QStringLiteral("00112233445566778899aabbccddeeff");
        const QString other = QStringLiteral("ffffffffffffffffffffffffffffffff");
        QVERIFY(QDir().mkpath(thumbs()));
        for (const char* dims : {"160x90", "80x60", "550x500"})
            QVERIFY(writeBytes(thumbs() + key + '_' + dims + ".jpg", "x"));
        QVERIFY(writeBytes(thumbs() + other + "_160x90.jpg", "x"));
        removeThumb(key, QSize(160, 90));
        // Removing one size deletes just that file: three become two.
        QCOMPARE(getAvailableThumbs(key).size(), 2);
        removeThumb(key, QSize(0, 0));
        // A zero size removes every file of the key, but not the other key's file.
        QVERIFY(getAvailableThumbs(key).isEmpty());
        QCOMPARE(getAvailableThumbs(other).size(), 1);
        removeThumb(QString(), QSize());
        // An empty key removes nothing.
        QCOMPARE(getAvailableThumbs(other).size(), 1);
    }

    void noCacheFolderNoCache()
    {
        const QString saved = AppInfo::cachelocation;
        AppInfo::cachelocation.clear();
        // With no cache location there is no thumbnail folder, and getThumbs makes nothing.
        QVERIFY(thumbsFolder().isEmpty());
        QVERIFY(getThumbs(m_small, SizeList() << QSize(160, 120), 80).isEmpty());
        AppInfo::cachelocation = saved;
        // No relative "thumbs" folder is created in the working directory either.
        QVERIFY(!QFile::exists(QStringLiteral("thumbs")));
    }

    void skinPixmapsAndIcons()
    {
        // Both roots are globals; they are saved here and restored at the end of the case.
        const QString savedSkin = skinResourceMapRoot;
        const QString savedDefaults = skinAltResourceMapRoot;
        skinResourceMapRoot = m_dir.filePath(QStringLiteral("skin")) + '/';
        skinAltResourceMapRoot = m_dir.filePath(QStringLiteral("pixmaps")) + '/';
        QVERIFY(QDir().mkpath(skinResourceMapRoot + "panel"));
        QVERIFY(QDir().mkpath(skinAltResourceMapRoot));
        QVERIFY(plainImage(10, 10, Qt::red).save(skinResourceMapRoot + "panel/close.png"));
        QVERIFY(plainImage(12, 12, Qt::green).save(skinResourceMapRoot + "generic.png"));
        QVERIFY(plainImage(14, 14, Qt::blue).save(skinAltResourceMapRoot + "builtin.png"));

        QCOMPARE(load_pixmap("panel/close").size(), QSize(10, 10));
        // The cache key is the full file path under the skin root with ".png".
        QVERIFY(isPixmapCached(skinResourceMapRoot + "panel/close.png"));
        // Falls back to the alternative name, then to the built-in pictures,
        // all under the one key of the name asked for.
        QCOMPARE(load_pixmap("panel/missing", "generic").size(), QSize(12, 12));
        QCOMPARE(cachedPixmap(skinResourceMapRoot + "panel/missing.png").size(), QSize(12, 12));
        // With the third argument false, the pictures under the alternative root are not
        // consulted.
        QVERIFY(load_pixmap("builtin", QString(), false).isNull());
        QCOMPARE(load_pixmap("builtin").size(), QSize(14, 14));
        // The alternative name also falls back to the alternative root.
        QCOMPARE(load_pixmap("nothing", "builtin").size(), QSize(14, 14));
        // Nothing found: a null picture, remembered under the plain name too.
        QVERIFY(load_pixmap("nowhere", "neither").isNull());
        QVERIFY(isPixmapCached("nowhere"));
        // Both names empty: null, and the cache is not touched.
        QPixmapCache::clear();
        QVERIFY(load_pixmap(QString(), QString()).isNull());
        // This is the key an empty name would produce: the root followed by the pixmap suffix.
        QVERIFY(!isPixmapCached(skinResourceMapRoot + skinPixmapSuffix));
        QVERIFY(load_icon(QString(), QString()).isNull());
        QVERIFY(!isPixmapCached(skinResourceMapRoot + skinPixmapSuffix));
        // A missing file is cached as a null picture under its key.
        const QString missingKey = m_dir.filePath(QStringLiteral("absent.png"));
        QVERIFY(cachedPixmap(missingKey).isNull());
        // The key is kept even for a null result, so the file isn't looked up again.
        QVERIFY(isPixmapCached(missingKey));

        const QIcon icon = load_icon("panel/close");
        QVERIFY(!icon.isNull());
        // The icon carries the single 10x10 picture it was loaded from.
        QCOMPARE(icon.availableSizes(QIcon::Normal, QIcon::Off), QList<QSize>() << QSize(10, 10));
        QCOMPARE(load_icon("panel/absent", "generic").availableSizes(), QList<QSize>() << QSize(12, 12));
        QVERIFY(load_icon("panel/absent2").isNull());
        // Icons take no built-in pictures.
        QVERIFY(load_icon("builtin2", "builtin").isNull());

        skinResourceMapRoot = savedSkin;
        skinAltResourceMapRoot = savedDefaults;
        QPixmapCache::clear();
    }
};

QTEST_MAIN(TestITools)
#include "tst_itools.moc"
