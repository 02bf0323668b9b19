// vk-test-sources: tst_filetools.qrc
// File and text helpers: safe names, unique names, folder removal that never
// follows links, digests, remaining-time texts, skin style sheets.
#include "filetools.h"
#include "systools.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

// Qt Test case for the file helpers. Each private slot runs as one test, and a slot with a _data
// twin runs once for each row the twin adds, with QFETCH reading that row's columns.
class TstFileTools : public QObject
{
    Q_OBJECT

private:
    // Creates or truncates the file at path and writes content. It returns true only when the open
    // succeeds and every byte is written, so callers wrap it in QVERIFY to stop on setup failures.
    // The one-byte default keeps the file non-empty.
    static bool touch(const QString& path, const QByteArray& content = QByteArray("x"))
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
    }

private slots:
    // Rows pair a raw name with what validateFileName must return. Tabs, slashes, NUL and C0/C1
    // control characters are dropped. A result of "." or ".." has each dot turned to "_", and a
    // non-empty name that ends up empty becomes "_". "..." and names with a leading dot pass
    // unchanged.
    void fileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("result");
        // clang-format off
        QTest::newRow("plain") << "report 2024.pdf" << "report 2024.pdf";
        QTest::newRow("unicode") << "Übung ünd 日本.txt" << "Übung ünd 日本.txt";
        QTest::newRow("tabs") << "a\tb\t.txt" << "ab.txt";
        QTest::newRow("slashes") << "dir/sub/file" << "dirsubfile";
        // Once the slash is dropped the result is "..x", which is an ordinary name and not the
        // parent folder, so its dots stay.
        QTest::newRow("parent via slashes") << "../x" << "..x";
        QTest::newRow("dot") << "." << "_";
        QTest::newRow("dot dot") << ".." << "__";
        QTest::newRow("dot dot after slash") << "/.." << "__";
        // Removal comes before the dot check: ".\t." loses its tab, becomes "..", and then turns
        // into "__".
        QTest::newRow("dot dot with tab") << ".\t." << "__";
        QTest::newRow("three dots stay") << "..." << "...";
        QTest::newRow("hidden file stays") << ".profile" << ".profile";
        // All three characters are removed, so the single "_" placeholder is returned instead of
        // an empty name.
        QTest::newRow("nothing left") << "/\t/" << "_";
        // fromUtf8 with an explicit length of 3 keeps the embedded NUL, which a plain literal
        // would end at.
        QTest::newRow("NUL") << QString::fromUtf8("a\0b", 3) << "ab";
        // The literal is split after \x7f because a hex escape would otherwise swallow the
        // following "d" as one more hex digit.
        QTest::newRow("controls") << "a\nb\rc\x7f" "d\x1b" << "abcd";
        QTest::newRow("C1 control") << QString("x") + QChar(0x85) + "y" << "xy";
        // Empty input is the only case allowed to give an empty result, so the checks in fileName
        // skip it.
        QTest::newRow("empty stays empty") << "" << "";
        // clang-format on
    }
    // Besides the exact row value, this checks rules that hold for every non-empty input: the
    // result is never empty, has no slash, and is never "." or "..".
    void fileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, result);
        const QString cleaned = validateFileName(name);
        QCOMPARE(cleaned, result);
        if (!name.isEmpty()) {
            QVERIFY(!cleaned.isEmpty());
            QVERIFY(!cleaned.contains('/'));
            QVERIFY(cleaned != "." && cleaned != "..");
        }
    }

    // validateFilePath cleans each part but keeps the slashes between parts, where
    // validateFileName drops them.
    void filePath()
    {
        QCOMPARE(validateFilePath("music/\tlive/a\t.mp3"), QString("music/live/a.mp3"));
        QCOMPARE(validateFilePath(""), QString(""));
    }

    // Rows give the rate, the remaining amount, the minimum rate for showing an estimate, and the
    // text. The rows fit remaining/rate + 1 seconds with integer division; for example 58 at rate
    // 1 gives 59s. Below a minute the text shows seconds, then minutes and seconds, then hours and
    // minutes, then days and hours, with the second unit zero-padded.
    void eta_data()
    {
        QTest::addColumn<qint64>("rate");
        QTest::addColumn<qint64>("remaining");
        QTest::addColumn<qint64>("minimum");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing left") << 100LL << 0LL << 50LL << "1s";
        // A rate of 49 is under the minimum of 50, so "--" is shown.
        QTest::newRow("below minimum") << 49LL << 1000LL << 50LL << "--";
        // A zero rate gives "--" even when the minimum is zero.
        QTest::newRow("zero rate, zero minimum") << 0LL << 1000LL << 0LL << "--";
        QTest::newRow("zero rate") << 0LL << 1000LL << 50LL << "--";
        QTest::newRow("negative rate") << -5LL << 1000LL << -10LL << "--";
        QTest::newRow("59 s") << 1LL << 58LL << 1LL << "59s";
        // Each boundary row crosses a unit change: 59 remaining at rate 1 is 60 seconds, the first
        // value shown in minutes.
        QTest::newRow("60 s") << 1LL << 59LL << 1LL << "1m 00s";
        QTest::newRow("3599 s") << 1LL << 3598LL << 1LL << "59m 59s";
        QTest::newRow("3600 s") << 1LL << 3599LL << 1LL << "1h 00m";
        QTest::newRow("3661 s") << 1LL << 3660LL << 1LL << "1h 01m";
        QTest::newRow("86399 s") << 1LL << 86398LL << 1LL << "23h 59m";
        QTest::newRow("86400 s") << 1LL << 86399LL << 1LL << "1d 00h";
        QTest::newRow("90061 s") << 1LL << 90060LL << 1LL << "1d 01h";
        // 100000 s is 1 day, 3 hours and 46 minutes; the minutes are dropped, not rounded into the
        // hours.
        QTest::newRow("100000 s") << 1LL << 99999LL << 1LL << "1d 03h";
        // 5049/50 is 100 by integer division; plus one second gives 101 s, shown as "1m 41s".
        QTest::newRow("integer division") << 50LL << 5049LL << 50LL << "1m 41s";
        // Days have no cap: 50*86400*12 at rate 50 is 1036800 s, plus one second, which shows as
        // "12d 00h".
        QTest::newRow("many days") << 50LL << 50LL * 86400 * 12 << 50LL << "12d 00h";
        // Negative remaining gives "1s", the same as zero remaining.
        QTest::newRow("negative remaining") << 100LL << -500LL << 50LL << "1s";
    }
    void eta()
    {
        QFETCH(qint64, rate);
        QFETCH(qint64, remaining);
        QFETCH(qint64, minimum);
        // QTEST fetches the "text" column and compares against it in one step.
        QTEST(etaString(rate, remaining, minimum), "text");
    }

    // Rows list the files created first, the requested name and the expected free name. The
    // counter goes in parentheses before the first dot, so everything from that dot on stays as
    // the suffix.
    void uniqueName_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("result");
        // clang-format off
        QTest::newRow("free") << QStringList{"other"} << "new.txt" << "new.txt";
        // The suffix starts at the first dot, so the counter lands before ".tar.gz". Since "(1)"
        // is taken, "(2)" is used.
        QTest::newRow("double suffix") << QStringList{"archive.tar.gz", "archive(1).tar.gz"} << "archive.tar.gz" << "archive(2).tar.gz";
        QTest::newRow("no dot") << QStringList{"README"} << "README" << "README(1)";
        // With the dot at position 0 the stem is empty, so the counter leads the name.
        QTest::newRow("leading dot") << QStringList{".config"} << ".config" << "(1).config";
        QTest::newRow("space kept") << QStringList{"a b.txt"} << "a b.txt" << "a b(1).txt";
        // Numbers are tried from 1 upward, so a gap below an existing "(2)" is filled first.
        QTest::newRow("gap is used") << QStringList{"x.jpg", "x(2).jpg"} << "x.jpg" << "x(1).jpg";
        // clang-format on
    }
    void uniqueName()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, name);
        QFETCH(QString, result);
        // Each row gets a fresh folder, which is deleted when dir goes out of scope.
        QTemporaryDir dir;
        for (const QString& e : existing)
            QVERIFY(touch(dir.filePath(e)));
        QCOMPARE(uniqueFileName(QDir(dir.path()), name), result);
        // The path form answers a bare name.
        QCOMPARE(uniqueFileName(dir.filePath(name)), result);
    }

    // Builds a tree holding links to an outside folder, an outside subfolder, an outside file and
    // a missing target. removeDirectoryTree must delete the links and the tree while every target
    // under outside survives.
    void removeTreeNeverFollowsLinks()
    {
        QTemporaryDir outside;
        QVERIFY(touch(outside.filePath("precious")));
        QVERIFY(QDir(outside.path()).mkpath("keep/deeper"));
        QVERIFY(touch(outside.filePath("keep/deeper/also-precious")));

        QTemporaryDir base;
        const QString root = base.filePath("tree");
        QVERIFY(QDir().mkpath(root + "/sub/subsub"));
        QVERIFY(touch(root + "/file"));
        QVERIFY(touch(root + "/sub/subsub/file"));
        QVERIFY(QFile::link(outside.path(), root + "/link-to-folder"));
        QVERIFY(QFile::link(outside.path() + "/keep", root + "/sub/link-to-subfolder"));
        QVERIFY(QFile::link(outside.filePath("precious"), root + "/sub/link-to-file"));
        // This link points at a path under base that is never created, so it is broken from the
        // start.
        QVERIFY(QFile::link(base.filePath("nowhere"), root + "/broken-link"));

        // The trailing slash is deliberate: the call must still treat root as the folder and
        // succeed.
        QVERIFY(removeDirectoryTree(root + "/"));
        QVERIFY(!QFileInfo::exists(root));
        // QFileInfo::exists follows links and reports a broken one as absent, so isSymLink checks
        // the entry itself.
        QVERIFY(!QFileInfo(root).isSymLink());
        QVERIFY(QFile::exists(outside.filePath("precious")));
        QVERIFY(QFile::exists(outside.filePath("keep/deeper/also-precious")));
    }

    // When the path given is itself a link, each spelling of it (bare, with a trailing slash, or
    // with "/.") is refused, and both the link and its target stay.
    void removeTreeOfALinkRefuses()
    {
        QTemporaryDir outside;
        QVERIFY(touch(outside.filePath("precious")));
        QTemporaryDir base;
        const QString link = base.filePath("link");
        QVERIFY(QFile::link(outside.path(), link));
        QVERIFY(!removeDirectoryTree(link));
        QVERIFY(!removeDirectoryTree(link + "/"));
        QVERIFY(!removeDirectoryTree(link + "/."));
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(QFile::exists(outside.filePath("precious")));
    }

    // An empty path, a regular file (which is left in place) and a missing path are all refused
    // with false.
    void removeTreeRefusals()
    {
        QTemporaryDir base;
        QVERIFY(touch(base.filePath("file")));
        QVERIFY(!removeDirectoryTree(QString()));
        QVERIFY(!removeDirectoryTree(base.filePath("file")));
        QVERIFY(QFile::exists(base.filePath("file")));
        QVERIFY(!removeDirectoryTree(base.filePath("missing")));
    }

    // A hidden file in a subfolder makes the call return false, and that hidden file is still
    // present afterwards.
    void removeTreeLeavesHiddenEntries()
    {
        QTemporaryDir base;
        const QString root = base.filePath("tree");
        QVERIFY(QDir().mkpath(root + "/sub"));
        QVERIFY(touch(root + "/visible"));
        QVERIFY(touch(root + "/sub/.hidden"));
        QVERIFY(!removeDirectoryTree(root));
        QVERIFY(QFile::exists(root + "/sub/.hidden"));
    }

    // Writing empty data still creates a zero-byte file. A later shorter write replaces the whole
    // content, leaving "short" rather than "shortr content". A missing parent folder makes the
    // write fail.
    void writeFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("out.bin");
        QVERIFY(writeToFile(path, QByteArray()));
        QVERIFY(QFile::exists(path));
        QCOMPARE(QFileInfo(path).size(), 0);
        QVERIFY(writeToFile(path, "longer content"));
        QVERIFY(writeToFile(path, "short"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("short"));
        QVERIFY(!writeToFile(dir.filePath("no/such/folder/x"), "data"));
    }

    void digests()
    {
        // Compared as hex text against a fixed expected digest.
        QCOMPARE(MD5CheckSumFromString("abc").toHex(), QByteArray("900150983cd24fb0d6963f7d28e17f72"));
        // A string's digest is taken over its UTF-8 bytes, which are given directly on the
        // right-hand side.
        QCOMPARE(MD5CheckSumFromString(QString::fromUtf8("é")),
                 QCryptographicHash::hash("\xc3\xa9", QCryptographicHash::Md5));

        // A null device gives an empty result.
        QVERIFY(MD5CheckSumFromDevice(nullptr).isEmpty());
        QByteArray big(10000, 'z');
        // The buffer is passed closed; the call opens it, hashes all 10000 bytes and leaves it
        // closed again.
        QBuffer closed(&big);
        QCOMPARE(MD5CheckSumFromDevice(&closed), QCryptographicHash::hash(big, QCryptographicHash::Md5));
        QVERIFY(!closed.isOpen());
        // An already-open device is also closed after hashing; 16 bytes is the full MD5 digest
        // length.
        QBuffer open(&big);
        QVERIFY(open.open(QIODevice::ReadOnly));
        QCOMPARE(MD5CheckSumFromDevice(&open).size(), 16);
        QVERIFY(!open.isOpen());

        QTemporaryDir dir;
        const QString path = dir.filePath("photo.jpg");
        QVERIFY(touch(path, "pixels"));
        const QByteArray content = QCryptographicHash::hash("pixels", QCryptographicHash::Md5);
        QVERIFY(MD5CheckSumFromFilePath(QString(), true).isEmpty());
        // A QFile for a missing file cannot open, so the digest is empty. Parenting it to the test
        // object lets Qt delete it along with the object.
        QVERIFY(MD5CheckSumFromDevice(new QFile(dir.filePath("missing"), this)).isEmpty());
        QCOMPARE(MD5CheckSumFromFilePath(path, false), content);
        // With the flag set, the result is the MD5 of the content digest followed by the digest of
        // the path string, so identical bytes at two paths give different results.
        QCOMPARE(MD5CheckSumFromFilePath(path, true),
                 QCryptographicHash::hash(content + MD5CheckSumFromString(path), QCryptographicHash::Md5));
    }

    // load_css_file gives a null string for an empty name but an empty, non-null string for an
    // unknown sheet. load_css must return the "panel" sheet with its non-ASCII comment intact
    // after UTF-8 decoding.
    void styleSheets()
    {
        QVERIFY(load_css_file(QString()).isNull());
        const QString missing = load_css_file("no-such-sheet");
        QVERIFY(missing.isEmpty());
        QVERIFY(!missing.isNull());
        QCOMPARE(load_css("panel"), QString::fromUtf8("QWidget#panel { color: red; }\n/* é */\n"));
    }

    // This passes only on a build where architectureName() reports "linux".
    void architecture() { QCOMPARE(architectureName(), QString("linux")); }
};

// Starts a QCoreApplication without GUI support and runs every slot of the test object.
QTEST_GUILESS_MAIN(TstFileTools)
#include "tst_filetools.moc"
