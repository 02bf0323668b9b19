/*
 * Exercises NetReqFile, a handle onto one shared transfer-item record, together with its list, its
 * transfer-type costs, its user data and its local-file helpers, using Qt Test. Qt Test runs the
 * private slots in declaration order. It calls each `_data` slot first, and every row it adds runs
 * the matching test once. `initTestCase` runs before all the others and prepares the shared
 * temporary folder and the meta type. Some tests swap process-wide state (the `conf0` settings,
 * the `FileIconSource` instance, `AppInfo::cachelocation`) and set it back before they return.
 * Every test keeps to its own subfolder of `_dir`.
 */
#include "fileiconsource.h"
#include "netfile.h"
#include "netreqfile.h"
#include "netreqfilelist.h"

#include "appinfo.h"
#include "inifile.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>
#include <limits>

// Each private slot is one test. A slot named `X_data` fills the table of rows for the test `X`,
// and the test reads its row with `QFETCH`.
class TestNetReqFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void copiesShareOneRecord();
    void nullItem();
    void fileExistsCachePerCopy();
    void fileExistsPeriodClamped_data();
    void fileExistsPeriodClamped();
    void requestId_data();
    void requestId();
    void downReqFile_data();
    void downReqFile();
    void equalityAndOrder();
    void typeListText_data();
    void typeListText();
    void typeOperations();
    void userData();
    void userDataKeyCheck_data();
    void userDataKeyCheck();
    void upReqFile_data();
    void upReqFile();
    void localFilePath_data();
    void localFilePath();
    void storedNamesAndSegments_data();
    void storedNamesAndSegments();
    void expire();
    void sizesFromNetFile();
    void removeLocalTemp_data();
    void removeLocalTemp();
    void removeLocalTempSourceFile();
    void removeLocalTempThroughLinks();
    void fileIconWritesNothing();
    void everyItemGetsAnIcon_data();
    void everyItemGetsAnIcon();
    void thumbnails();
    void debugOutput();
    void metaType();

private:
    // A single temporary folder for the whole run, removed when the test object is destroyed.
    // Tests use distinct subpaths in it (`rlt`, `rlt-src`, `rlt-link`, `icons`, `cache`), so no
    // test's files disturb another's.
    QTemporaryDir _dir;
};

void TestNetReqFile::initTestCase()
{
    // Every later test builds paths with `_dir.filePath`, so an invalid folder stops the run here
    // rather than in scattered file errors.
    QVERIFY(_dir.isValid());
    // Registered once, before `metaType` and anything else that puts a NetReqFile into a QVariant.
    NetReqFile::registerMetaType();
}

void TestNetReqFile::copiesShareOneRecord()
{
    NetReqFile a;
    NetReqFile b = a; // both null: the first setter makes a record for a alone
    a.setState(NetReqFile::Queued);
    QVERIFY(b.isNull());

    NetReqFile c = a;
    NetReqFile d;
    // Assigning into a null handle also shares `c`'s record. So a change through either `c` or `d`
    // shows up in `a`, as the next two comparisons check.
    d = c;
    c.setState(NetReqFile::Paused);
    d.setFileName(QStringLiteral("x.bin"));
    QCOMPARE(a.state(), NetReqFile::Paused);
    QCOMPARE(a.fileName(), QStringLiteral("x.bin"));
    // Equal here because both handles point at the very record that `a` holds.
    QVERIFY(a == d);

    // A list holds handles: changing an item in it changes the caller's copy.
    NetReqFileList list;
    list.append(a);
    // `list[0]` yields a handle on `a`'s record, so setting the size through it is seen by `a`.
    list[0].setSize(77);
    QCOMPARE(a.size(), qint64(77));
}

void TestNetReqFile::nullItem()
{
    const NetReqFile n;
    QVERIFY(n.isNull());
    QVERIFY(!n);
    QCOMPARE(n.state(), NetReqFile::None);
    QCOMPARE(n.fileLinkId(), qint64(-1));
    QCOMPARE(n.fileRealId(), qint64(-1));
    QCOMPARE(n.drommelId(), -1);
    QCOMPARE(n.folderId(), -1);
    QCOMPARE(n.visibleSize(), qint64(0));
    QCOMPARE(n.localPath(), QString());
    QCOMPARE(n.requestId(), QString());
    QCOMPARE(n.request(), QString());
    QVERIFY(!n.expire().isValid());
    QVERIFY(n.userDataKeys().isEmpty());
    QVERIFY(n.fileIcon().isNull());
    // A null item builds no URL at all, even from a template that needs none of its fields.
    QCOMPARE(n.buildUrl(QStringLiteral("http://${w}")), QString());
    // `true` forces a disk check; a null item still answers false without one.
    QVERIFY(!n.fileExists(true));

    // A null device on a null item makes no record.
    NetReqFile m;
    // Passing a null device or a null user-data value to a null handle leaves it null, so these
    // setters do not allocate a record the way `setState` does.
    m.setNetFile(nullptr);
    QVERIFY(m.isNull());
    m.setUserData("k", QVariant());
    QVERIFY(m.isNull());
}

void TestNetReqFile::fileExistsCachePerCopy()
{
    const QString path = _dir.filePath("cache.txt");
    NetReqFile a = NetReqFile::upReqFile(path);
    QVERIFY(!a.fileExists(true));
    QVERIFY(a.folderExists());
    // `upReqFile` seeds this key at once. While the file is missing the stored value is an invalid
    // date, and the forced check below fills it in once the file exists.
    QVERIFY(a.hasUserData("__privateModificationDate"));
    QVERIFY(!a.userData("__privateModificationDate").toDateTime().isValid());

    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();

    // The copy made by assignment answers from the cache it copied; the
    // copy-constructed one asks the disk.
    NetReqFile assigned;
    // `assigned` takes `a`'s cached "missing" answer. `constructed` starts with no cache, so its
    // unforced `fileExists` goes to the disk and sees the file created above.
    assigned = a;
    const NetReqFile constructed(a);
    QVERIFY(!a.fileExists());
    QVERIFY(!assigned.fileExists());
    QVERIFY(constructed.fileExists());
    // The forced check refreshes `a`'s own cache and records the file's modification date in the
    // user data.
    QVERIFY(a.fileExists(true));
    QVERIFY(a.userData("__privateModificationDate").toDateTime().isValid());

    // A path whose folder does not exist makes both checks fail; `folderExists` looks only at the
    // parent folder.
    NetReqFile elsewhere = NetReqFile::upReqFile(_dir.filePath("no-folder/x.txt"));
    QVERIFY(!elsewhere.fileExists(true));
    QVERIFY(!elsewhere.folderExists());
}

void TestNetReqFile::fileExistsPeriodClamped_data()
{
    QTest::addColumn<int>("period");
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -7;
    QTest::newRow("thirty") << 30;
}

// The check period divides a random number: 0 and below must not crash.
void TestNetReqFile::fileExistsPeriodClamped()
{
    QFETCH(int, period);
    IniFile::Ini settings;
    // The period is read from the `application` group of the ini object that `conf0` points to.
    // The test points `conf0` at its own settings and restores the previous pointer at the end.
    settings.set(QStringLiteral("application"), QStringLiteral("next-file-exists-check-period"), period);
    IniFile::Ini* saved = conf0;
    conf0 = &settings;
    NetReqFile a = NetReqFile::upReqFile(_dir.filePath("period.txt"));
    for (int i = 0; i < 50; ++i) {
        // Fresh copies have no cached answer, so repeating 50 times makes the random check-period
        // path run often enough for a zero or negative period to be hit.
        NetReqFile copy(a);
        QVERIFY(!copy.fileExists(false));
    }
    conf0 = saved;
}

void TestNetReqFile::requestId_data()
{
    QTest::addColumn<qint64>("linkId");
    QTest::addColumn<qint64>("realId");
    QTest::addColumn<int>("drommelId");
    QTest::addColumn<int>("folderId");
    QTest::addColumn<QString>("folderPath");
    QTest::addColumn<QString>("id");
    // The link id wins whenever it is set, whatever the other ids hold.
    QTest::newRow("link id first") << qint64(17) << qint64(5) << 3 << 9 << "/p"
                                   << "17";
    // Without a link id, the real id is written with a leading dot.
    QTest::newRow("real id") << qint64(-1) << qint64(5) << 3 << 9 << "/p"
                             << ".5";
    // With neither id, the drommel and folder ids are joined by a slash, and the folder path is
    // used only when the drommel id is -1 (next row).
    QTest::newRow("space and folder") << qint64(-1) << qint64(-1) << 3 << 9 << "/p"
                                      << "3/9";
    QTest::newRow("folder without space") << qint64(-1) << qint64(-1) << -1 << 9 << "/p"
                                          << "/p";
    // No identity at all gives an empty request id.
    QTest::newRow("nothing") << qint64(-1) << qint64(-1) << -1 << -1 << ""
                             << "";
}

void TestNetReqFile::requestId()
{
    QFETCH(qint64, linkId);
    QFETCH(qint64, realId);
    QFETCH(int, drommelId);
    QFETCH(int, folderId);
    QFETCH(QString, folderPath);
    QFETCH(QString, id);
    NetReqFile r;
    r.setFileLinkId(linkId);
    r.setFileRealId(realId);
    r.setDrommelId(drommelId);
    r.setFolderId(folderId);
    r.setFolderPath(folderPath);
    QCOMPARE(r.requestId(), id);
    r.setType(QStringLiteral("points.3"));
    // `request()` is the request id, a colon, and the type list as written (`points.3`). An empty
    // id gives an empty request, with no lone type.
    QCOMPARE(r.request(), id.isEmpty() ? QString() : id + QStringLiteral(":points.3"));
}

void TestNetReqFile::downReqFile_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("null");
    QTest::addColumn<qint64>("linkId");
    QTest::addColumn<qint64>("realId");
    QTest::addColumn<int>("drommelId");
    QTest::addColumn<int>("folderId");
    QTest::addColumn<QString>("folderPath");
    QTest::newRow("real id") << ".5" << false << qint64(-1) << qint64(5) << -1 << -1 << "";
    QTest::newRow("link id") << "42" << false << qint64(42) << qint64(-1) << -1 << -1 << "";
    QTest::newRow("space/folder") << "3/9" << false << qint64(-1) << qint64(-1) << 3 << 9 << "";
    QTest::newRow("path") << "/a/b" << false << qint64(-1) << qint64(-1) << -1 << -1 << "/a/b";
    // Each of these texts matches none of the accepted forms (`.N`, `N`, `N/N`, or a path starting
    // with `/`), so `downReqFile` returns a null handle and every getter reports its null default.
    QTest::newRow("3/x") << "3/x" << true << qint64(-1) << qint64(-1) << -1 << -1 << "";
    QTest::newRow("3/9/1") << "3/9/1" << true << qint64(-1) << qint64(-1) << -1 << -1 << "";
    QTest::newRow("abc") << "abc" << true << qint64(-1) << qint64(-1) << -1 << -1 << "";
    QTest::newRow("dot only") << ".x" << true << qint64(-1) << qint64(-1) << -1 << -1 << "";
    QTest::newRow("empty") << "" << true << qint64(-1) << qint64(-1) << -1 << -1 << "";
}

void TestNetReqFile::downReqFile()
{
    QFETCH(QString, text);
    QFETCH(bool, null);
    QFETCH(qint64, linkId);
    QFETCH(qint64, realId);
    QFETCH(int, drommelId);
    QFETCH(int, folderId);
    QFETCH(QString, folderPath);
    const NetReqFile r = NetReqFile::downReqFile(text);
    QCOMPARE(r.isNull(), null);
    QCOMPARE(r.fileLinkId(), linkId);
    QCOMPARE(r.fileRealId(), realId);
    QCOMPARE(r.drommelId(), drommelId);
    QCOMPARE(r.folderId(), folderId);
    QCOMPARE(r.folderPath(), folderPath);
    // For valid texts the parse round-trips: the request id rebuilt from the parsed fields is the
    // original text.
    if (!null)
        QCOMPARE(r.requestId(), text);
}

void TestNetReqFile::equalityAndOrder()
{
    const NetReqFile a = NetReqFile::downReqFile(qint64(5));
    const NetReqFile b = NetReqFile::downReqFile(qint64(5));
    const NetReqFile c = NetReqFile::downReqFile(qint64(6));
    // `==` compares identity fields, not record pointers, which is why two separately built
    // handles are equal here.
    QVERIFY(a == b); // same identity, two records
    QVERIFY(a != c);
    // Two null handles compare equal.
    QVERIFY(NetReqFile() == NetReqFile());
    QVERIFY(a < c);
    QVERIFY(!(c < a));
    // A null handle is ordered neither before nor after an item, so sorting treats it as
    // equivalent to any item.
    QVERIFY(!(NetReqFile() < a));
    QVERIFY(!(a < NetReqFile()));

    NetReqFile e;
    QVERIFY(!e.isExternal());
    // Marking an item external creates its record but sets no link id.
    e.setExternal();
    QVERIFY(e.isExternal());
    QCOMPARE(e.fileLinkId(), qint64(-1));
}

void TestNetReqFile::typeListText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("types"); // type:cost pairs as read back
    QTest::addColumn<QString>("written");
    // `bogus` becomes the unknown type (0), `own` is type 1, and the two `points` entries (type 7)
    // merge with costs summed: 40 + 2 = 42. Only `own` and `points` are written back, as
    // `own,points.42`.
    QTest::newRow("repeated and unknown") << "own,points.40,points.2,bogus"
                                          << "0:0 1:0 7:42"
                                          << "own,points.42";
    // Empty parts between commas are skipped, leaving just `own` (type 1).
    QTest::newRow("empty parts") << ",,own,,"
                                 << "1:0"
                                 << "own";
    // The list is kept sorted by type number, so `small` (2) comes before `transfer` (6) in both
    // the read-back and the written text.
    QTest::newRow("sorted by type") << "transfer.3,small"
                                    << "2:0 6:3"
                                    << "small,transfer.3";
    // These types are read and kept with their costs (`hdd` 8, `queued` 9, `mixed` 10, unknown 0)
    // but left out of the written text, which comes out empty.
    QTest::newRow("never written") << "hdd.1,queued,mixed.2,unknown.4"
                                   << "0:4 8:1 9:0 10:2"
                                   << "";
    // A cost that is not a number reads as 0, and a zero cost is written as the bare type name.
    QTest::newRow("cost not a number") << "edu.x"
                                       << "4:0"
                                       << "edu";
    // Only the last dot separates the cost, so the type text is `a.b`, which is unknown (0), with
    // cost 5. Unknown types are not written.
    QTest::newRow("last dot splits") << "a.b.5"
                                     << "0:5"
                                     << "";
    QTest::newRow("nothing") << ""
                             << ""
                             << "";
}

void TestNetReqFile::typeListText()
{
    QFETCH(QString, text);
    QFETCH(QString, types);
    QFETCH(QString, written);
    NetReqFile r;
    r.setType(text);
    QStringList got;
    for (const NetRequester::TransferTypeItem& i : r.typeList())
        got << QStringLiteral("%1:%2").arg(i.type).arg(i.cost);
    QCOMPARE(got.join(' '), types);
    QCOMPARE(r.typeListToString(), written);
}

void TestNetReqFile::typeOperations()
{
    NetReqFile r;
    QCOMPARE(r.type(), NetRequester::unknown);
    r.setCost(NetRequester::points, 5);
    // `setCost` appends without re-sorting, so `type()` (the first entry) becomes `own` even
    // though `points` has a lower position in the sort.
    r.setCost(NetRequester::own, 0); // appended, not sorted
    QCOMPARE(r.type(), NetRequester::own);
    QCOMPARE(r.cost(NetRequester::points), 5);
    QCOMPARE(r.cost(NetRequester::edu), 0);
    QVERIFY(r.isCost());
    QVERIFY(r.isType(NetRequester::own));
    // `addType` re-sorts, bringing `points` to the front.
    r.addType(NetRequester::small, 1); // sorts
    QCOMPARE(r.type(), NetRequester::points);
    // `setType` with a single type replaces the whole list, dropping the costed entries, so
    // `isCost` turns false.
    r.setType(NetRequester::transfer);
    QCOMPARE(r.typeList().size(), 1);
    QVERIFY(!r.isCost());

    NetReqFile o;
    o.setType(NetRequester::transfer);
    // The return values 1 and 6 are what `compareCosts` reports for these two lists; the test pins
    // them and does not explain them.
    QCOMPARE(r.compareCosts(o), 1);
    o.setCost(NetRequester::hdd, 3);
    QCOMPARE(r.compareCosts(o), 6);
    o.setType(NetRequester::transfer);
    // After `o` is reset to `transfer` alone, adding a `mixed` cost leaves the comparison at 1
    // because `mixed` takes no part in it.
    o.setCost(NetRequester::mixed, 3); // "mixed" is not compared
    QCOMPARE(r.compareCosts(o), 1);

    // A cost of -1 matches any cost of the same type, while two concrete costs must agree.
    QVERIFY(NetRequester::TransferTypeItem(7, -1) == NetRequester::TransferTypeItem(7, 40));
    QVERIFY(NetRequester::TransferTypeItem(7, 1) != NetRequester::TransferTypeItem(7, 40));
    QCOMPARE(NetRequester::transferTypeName(NetRequester::TransferType(99)), QStringLiteral("unknown"));
    QCOMPARE(NetRequester::transferType(QStringLiteral("hdd")), NetRequester::hdd);
    // Type names are matched case-sensitively; an unmatched name maps to `unknown`.
    QCOMPARE(NetRequester::transferType(QStringLiteral("HDD")), NetRequester::unknown);
}

void TestNetReqFile::userData()
{
    NetReqFile r;
    // A key with invalid characters produces one warning, sent through the assert-style message
    // matched here, but the value is still stored.
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression("ASSERT: \\d+ User data key contains invalid characters \"a b\""));
    r.setUserData("a b", 1);
    QCOMPARE(r.userData("a b"), QVariant(1));
    // The key check runs only when a key is first added; overwriting an existing key does not warn
    // again.
    r.setUserData("a b", 2); // known key: no second check
    r.setUserData(QStringLiteral("ok-key_1.x"), QStringLiteral("v"));
    QVERIFY(r.hasUserData("ok-key_1.x"));
    r.removeUserData("ok-key_1.x");
    QVERIFY(!r.hasUserData("ok-key_1.x"));
    // Setting an invalid value for a key that is not present stores nothing, so the key list still
    // holds only `a b`.
    r.setUserData("missing", QVariant());
    QCOMPARE(r.userDataKeys(), QStringList({"a b"}));

    // Values are masked where they look like secrets.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("invalid characters \"t k\" .*token=\\*\\*\\*"));
    // The warning repeats the value with anything after `token=` masked as `***`.
    r.setUserData("t k", QStringLiteral("token=abc"));
}

// The key check's warnings, by key. A leading "~" marks what a running
// transfer keeps for this run only (never stored): such keys pass when the
// rest of the key would pass alone.
void TestNetReqFile::userDataKeyCheck_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("warnings");
    QTest::newRow("plain") << "ok-key_1.x" << 0;
    // The key used for an upload's address asked ahead passes the check as it is.
    QTest::newRow("an upload's address asked ahead") << QString::fromLatin1(NetReqFile::addressAheadKey) << 0;
    QTest::newRow("a download's live parts") << "~parts" << 0;
    QTest::newRow("a blank") << "a b" << 1;
    QTest::newRow("the mark alone") << "~" << 1;
    QTest::newRow("the mark inside") << "a~b" << 1;
    QTest::newRow("the mark twice") << "~~x" << 1;
    QTest::newRow("a blank after the mark") << "~a b" << 1;
    // Each offending character counts separately after the mark: the slash and the blank give two
    // warnings.
    QTest::newRow("a slash and a blank after the mark") << "~a/ b" << 2;
}

namespace {
QStringList g_keyWarnings;
// Counts only the key-check warnings, so other messages from the code under test don't change the
// counts compared in `userDataKeyCheck`.
void collectKeyWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg && message.contains(QLatin1String("User data key contains invalid characters")))
        g_keyWarnings << message;
}
} // namespace

void TestNetReqFile::userDataKeyCheck()
{
    QFETCH(QString, key);
    QFETCH(int, warnings);
    g_keyWarnings.clear();
    NetReqFile r;
    // The collecting handler is installed only around the one `setUserData` call and removed
    // before `QCOMPARE`, so Qt Test's own output goes through the previous handler again.
    const QtMessageHandler previous = qInstallMessageHandler(collectKeyWarnings);
    r.setUserData(key, 1);
    qInstallMessageHandler(previous);
    QCOMPARE(g_keyWarnings.size(), warnings);
    // The value is kept all the same.
    QCOMPARE(r.userData(key), QVariant(1));
}

void TestNetReqFile::upReqFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("file");
    QTest::newRow("root") << "/song.mp3"
                          << "/"
                          << "song.mp3";
    QTest::newRow("nested") << "/a/b/c.txt"
                            << "/a/b"
                            << "c.txt";
    // A bare name is resolved against the current working directory for the folder.
    QTest::newRow("bare name") << "c.txt" << QDir::currentPath() << "c.txt";
}

void TestNetReqFile::upReqFile()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(QString, file);
    const NetReqFile r = NetReqFile::upReqFile(path);
    QCOMPARE(r.localFolderName(), folder);
    QCOMPARE(r.localFileName(), file);
    QCOMPARE(r.fileName(), file);
    // An empty path gives a null handle.
    QVERIFY(NetReqFile::upReqFile(QString()).isNull());
}

void TestNetReqFile::localFilePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("local");
    QTest::newRow("nested") << "/a/b.txt"
                            << "/a"
                            << "b.txt"
                            << "/a/b.txt";
    // `localPath` joins folder and file with a slash without normalizing, so the root folder `/`
    // yields `//b.txt`.
    QTest::newRow("root") << "/b.txt"
                          << "/"
                          << "b.txt"
                          << "//b.txt";
    // With no folder part, the folder stays empty and `localPath` is the bare file name, with no
    // leading slash.
    QTest::newRow("bare") << "b.txt"
                          << ""
                          << "b.txt"
                          << "b.txt";
}

void TestNetReqFile::localFilePath()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(QString, file);
    QFETCH(QString, local);
    NetReqFile r;
    r.setLocalFilePath(path);
    QCOMPARE(r.localFolderName(), folder);
    QCOMPARE(r.localFileName(), file);
    QCOMPARE(r.localPath(), local);
}

void TestNetReqFile::storedNamesAndSegments_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("segment");
    QTest::newRow("plain") << "a b.txt"
                           << "a b.txt"
                           << "a b.txt";
    // Tabs and slashes are removed from stored names.
    QTest::newRow("tab and slash") << "a\t/b"
                                   << "ab"
                                   << "ab";
    // `.` and `..` are kept as names but become underscores in a path segment, so a segment can
    // never mean the current or parent folder.
    QTest::newRow("dot") << "."
                         << "."
                         << "_";
    QTest::newRow("dot dot") << ".."
                             << ".."
                             << "__";
    // The slash is stripped first, leaving `..`, which the segment then turns into `__`.
    QTest::newRow("slash dot dot") << "/.."
                                   << ".."
                                   << "__";
    // Control characters are kept in the stored name but dropped from the segment.
    QTest::newRow("control") << QString::fromLatin1("a\x01"
                                                    "b")
                             << QString::fromLatin1("a\x01"
                                                    "b")
                             << "ab";
}

// Remote names are kept as given for display and the service; the segment
// helpers give what may become part of a local path.
void TestNetReqFile::storedNamesAndSegments()
{
    QFETCH(QString, given);
    QFETCH(QString, stored);
    QFETCH(QString, segment);
    NetReqFile r;
    r.setFileName(given);
    r.setFolderName(given);
    QCOMPARE(r.fileName(), stored);
    QCOMPARE(r.folderName(), stored);
    QCOMPARE(r.fileNameSegment(), segment);
    QCOMPARE(r.folderNameSegment(), segment);

    r.setDrommelName(given);
    QCOMPARE(r.drommelName(), given);
    // The drommel name is stored exactly as given, tab and slash included; only its segment is
    // checked, and only for carrying no slash and not being `..`.
    QVERIFY(!r.drommelNameSegment().contains('/'));
    QVERIFY(r.drommelNameSegment() != QLatin1String(".."));

    r.setFolderPath(QStringLiteral("/a/../b\t/./c//") + given);
    // The folder path keeps `..`, `.` and doubled slashes as given and loses only its tabs.
    QCOMPARE(r.folderPath(), QStringLiteral("/a/../b/./c//") + QString(given).remove(QLatin1Char('\t')));
    // The segment form drops `.`, `..` and empty parts and has no leading slash, so it can only be
    // appended below a local base folder.
    const QStringList parts = r.folderPathSegments().split('/');
    QVERIFY(!parts.contains(QStringLiteral("..")));
    QVERIFY(!parts.contains(QStringLiteral(".")));
    QVERIFY(!parts.contains(QString()));
    QVERIFY(!r.folderPathSegments().startsWith('/'));
}

void TestNetReqFile::expire()
{
    NetReqFile r;
    r.setExpire(QStringLiteral("1600000000"), true);
    QCOMPARE(r.expire().toSecsSinceEpoch(), qint64(1600000000));
    r.setExpire(QStringLiteral("4102444800"), true); // 2100: past an int's range
    QCOMPARE(r.expire().toSecsSinceEpoch(), qint64(4102444800));
    r.setExpire(QStringLiteral("2024-03-01 10:20:30"), false);
    QCOMPARE(r.expire(), QDateTime(QDate(2024, 3, 1), QTime(10, 20, 30)));
    // With the second argument false, only a date text is accepted; a number leaves the previous
    // expiry in place.
    r.setExpire(QStringLiteral("1600000000"), false); // a number, not allowed: unchanged
    QCOMPARE(r.expire(), QDateTime(QDate(2024, 3, 1), QTime(10, 20, 30)));
    // With numbers allowed, a value must be above 0; `0` also fails to parse as a date, so nothing
    // changes.
    r.setExpire(QStringLiteral("0"), true); // not above 0 and not a date: unchanged
    QCOMPARE(r.expire(), QDateTime(QDate(2024, 3, 1), QTime(10, 20, 30)));
    r.setExpire(time_t(5));
    QCOMPARE(r.expire().toSecsSinceEpoch(), qint64(5));
    // Seconds whose milliseconds a 64-bit count cannot hold end at the last
    // time it can, at either end.
    const qint64 latest = std::numeric_limits<qint64>::max() / 1000;
    // 5555555555555555551 seconds overflow a 64-bit millisecond count, so the value is clamped to
    // `latest` = INT64_MAX / 1000, both in the stored seconds and in the `QDateTime`.
    r.setExpire(QStringLiteral("5555555555555555551"), true);
    QVERIFY(r.hasExpire());
    QCOMPARE(r.expireSecsSinceEpoch(), latest);
    QCOMPARE(r.expire().toSecsSinceEpoch(), latest);
    // INT64_MIN / 100 is below the lowest second whose milliseconds fit, so the expiry clamps to
    // INT64_MIN / 1000.
    r.setExpire(time_t(std::numeric_limits<qint64>::min() / 100));
    QCOMPARE(r.expireSecsSinceEpoch(), std::numeric_limits<qint64>::min() / 1000);
}

void TestNetReqFile::sizesFromNetFile()
{
    NetReqFile r;
    r.setSize(100);
    QCOMPARE(r.visibleSize(), qint64(100));
    QCOMPARE(r.totalSize(), qint64(100));
    // Without a device, `totalSize` falls back to the stored size and the device total reads 0.
    QCOMPARE(r.netFileTotalSize(), qint64(0));
    auto* f = new NetFile;
    f->setTotalSize(250);
    f->setTotalBytesPreviouslyTransfered(40);
    // Once a device is attached, its total (250) takes over from the stored size (100) for
    // `visibleSize` and `totalSize`.
    r.setNetFile(f);
    QCOMPARE(r.netFile(), f);
    QCOMPARE(r.visibleSize(), qint64(250));
    QCOMPARE(r.totalSize(), qint64(250));
    QCOMPARE(r.netFileTotalSize(), qint64(250));
    QCOMPARE(r.netFileBytesTransfered(), qint64(40));
    // An explicit visible size overrides the device's total; -1 clears the override and goes back
    // to the device value.
    r.setVisibleSize(7);
    QCOMPARE(r.visibleSize(), qint64(7));
    r.setVisibleSize(-1);
    QCOMPARE(r.visibleSize(), qint64(250));

    NetReqFileList list;
    list << NetReqFile() << r;
    // `indexOf(NetFile*)` finds the item whose attached device is that pointer, passing over the
    // null handle at index 0; a null pointer matches no item.
    QCOMPARE(list.indexOf(f), 1);
    QCOMPARE(list.indexOf(static_cast<NetFile*>(nullptr)), -1);

    // A device that is gone is not read through a stale pointer.
    delete f;
    // After the device is deleted the handle reports no device, and sizes fall back to the stored
    // 100.
    QCOMPARE(r.netFile(), static_cast<NetFile*>(nullptr));
    QCOMPARE(r.visibleSize(), qint64(100));
}

void TestNetReqFile::removeLocalTemp_data()
{
    QTest::addColumn<QString>("file");   // relative to the test folder
    QTest::addColumn<QString>("folder"); // relative to the test folder
    QTest::addColumn<bool>("removed");
    QTest::newRow("inside") << "tmp/f"
                            << "tmp" << true;
    // A trailing slash on the temporary folder must not change the answer.
    QTest::newRow("inside, folder with slash") << "tmp/f"
                                               << "tmp/" << true;
    QTest::newRow("deeper") << "tmp/sub/f"
                            << "tmp" << true;
    // `tmp2` begins with `tmp` as text but is a different folder, so the check must compare whole
    // path components.
    QTest::newRow("sibling with the same prefix") << "tmp2/f"
                                                  << "tmp" << false;
    // The `..` climbs from `tmp` into `other`, so the cleaned location lies outside the folder and
    // the file is kept.
    QTest::newRow("climbs out") << "tmp/../other/f"
                                << "tmp" << false;
    QTest::newRow("other folder") << "other/f"
                                  << "tmp" << false;
}

void TestNetReqFile::removeLocalTemp()
{
    QFETCH(QString, file);
    QFETCH(QString, folder);
    QFETCH(bool, removed);
    const QString base = _dir.filePath("rlt");
    const QString path = base + '/' + file;
    // The file is created at the cleaned path, where the `..` row's file really lives, while the
    // item is given the uncleaned path.
    const QString real = QDir::cleanPath(path);
    QVERIFY(QDir().mkpath(QFileInfo(real).path()));
    QFile f(real);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // Each refused removal logs this warning; the test expects it only in the rows where the file
    // must survive.
    if (!removed)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Deleting file outside TEMP folder!"));
    NetReqFile r;
    r.setLocalFilePath(path);
    // The return value is true only when the item's file was inside the folder and was removed.
    QCOMPARE(r.removeLocalTemp(base + '/' + folder), removed);
    QCOMPARE(QFile::exists(real), !removed);
    QFile::remove(real);
}

void TestNetReqFile::removeLocalTempSourceFile()
{
    const QString tmp = _dir.filePath("rlt-src/tmp");
    QVERIFY(QDir().mkpath(tmp));
    const QString copy = tmp + "/copy.jpg";
    const QString outside = _dir.filePath("rlt-src/original.jpg");
    for (const QString& p : {copy, outside}) {
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    NetReqFile r = NetReqFile::upReqFile(copy);
    r.setUserData("sourceFilePath", outside);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Deleting file outside TEMP folder!"));
    // The copy inside the temporary folder is removed, but the source file named in
    // `sourceFilePath` lies outside it. That refusal logs the warning and makes the call return
    // false.
    QVERIFY(!r.removeLocalTemp(tmp)); // the copy goes, the user's original stays
    QVERIFY(!QFile::exists(copy));
    QVERIFY(QFile::exists(outside));
}

// The paths are compared as they are on the disk: a linked folder inside
// the temporary folder does not lead a deletion out of it, and a linked file
// in it is removed itself, never its target.
void TestNetReqFile::removeLocalTempThroughLinks()
{
    const QString tmp = _dir.filePath("rlt-link/tmp");
    const QString elsewhere = _dir.filePath("rlt-link/elsewhere");
    QVERIFY(QDir().mkpath(tmp));
    QVERIFY(QDir().mkpath(elsewhere));
    const QString target = elsewhere + "/precious.txt";
    {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(QFile::link(elsewhere, tmp + "/folder-link"));
    QVERIFY(QFile::link(target, tmp + "/file-link"));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Deleting file outside TEMP folder!"));
    // Through the linked folder the file's real location is `elsewhere`, outside `tmp`, so it is
    // refused and the target survives.
    QVERIFY(!NetReqFile::removeLocalTemp(tmp + "/folder-link/precious.txt", tmp));
    QVERIFY(QFile::exists(target));

    // The link itself is inside `tmp`, so it is removed while the file it pointed to stays.
    QVERIFY(NetReqFile::removeLocalTemp(tmp + "/file-link", tmp));
    QVERIFY(!QFileInfo(tmp + "/file-link").isSymLink());
    QVERIFY(QFile::exists(target));

    // The temporary folder itself reached through a link still counts.
    QVERIFY(QFile::link(tmp, _dir.filePath("rlt-link/tmp-link")));
    const QString copy = tmp + "/copy.bin";
    {
        QFile f(copy);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // Here the folder is named through a link; the copy's real location is still inside it, so the
    // removal succeeds.
    QVERIFY(NetReqFile::removeLocalTemp(copy, _dir.filePath("rlt-link/tmp-link")));
    QVERIFY(!QFile::exists(copy));
}

namespace {

// The generic icons of an application style, as the layer above registers
// them.
class StyleIcons : public FileIconSource
{
public:
    // Solid colors make each icon distinct, and the test tells them apart by `cacheKey`.
    QIcon file = solid(Qt::blue);
    QIcon folder = solid(Qt::green);
    QIcon fileIcon() const override { return file; }
    QIcon folderIcon() const override { return folder; }
    // An 8x8 pixmap filled with one color, wrapped in an icon.
    static QIcon solid(Qt::GlobalColor color)
    {
        QPixmap pixmap(8, 8);
        pixmap.fill(color);
        return QIcon(pixmap);
    }
};

} // namespace

// Without an icon theme (the offscreen platform has none) every item still
// gets an icon: the style's generic file or folder icon, or a drawn one when
// no style registered its icons.
void TestNetReqFile::everyItemGetsAnIcon_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("style");
    for (const bool style : {false, true}) {
        const char* tag = style ? " (style)" : " (drawn)";
        QTest::newRow(qPrintable(QStringLiteral("text%1").arg(tag))) << "notes.txt" << false << style;
        QTest::newRow(qPrintable(QStringLiteral("unknown suffix%1").arg(tag))) << "a.qqzz9" << false << style;
        QTest::newRow(qPrintable(QStringLiteral("no suffix%1").arg(tag))) << "README" << false << style;
        QTest::newRow(qPrintable(QStringLiteral("two suffixes%1").arg(tag))) << "a.tar.gz" << false << style;
        QTest::newRow(qPrintable(QStringLiteral("folder%1").arg(tag))) << "Photos" << true << style;
    }
}

void TestNetReqFile::everyItemGetsAnIcon()
{
    QFETCH(QString, name);
    QFETCH(bool, folder);
    QFETCH(bool, style);
    // A theme that answers for a generic text icon would supply icons itself, so the fallback
    // paths under test would not be reached.
    if (!QIcon::themeName().isEmpty() && QIcon::hasThemeIcon(QStringLiteral("text-x-generic")))
        QSKIP("an icon theme answers here");
    StyleIcons icons;
    // In the drawn rows no source is set, so the generic icons that `FileIconSource` draws are
    // used.
    FileIconSource::setInstance(style ? &icons : nullptr);
    const QString folderPath = _dir.filePath(QStringLiteral("icons"));
    // `Photos` is made as a real folder, so the `folder` rows name a folder on disk while the
    // other names do not exist.
    QVERIFY(QDir().mkpath(folderPath + '/' + QStringLiteral("Photos")));
    NetReqFile r;
    r.setLocalFolderName(folderPath);
    r.setLocalFileName(name);
    const QIcon icon = r.fileIcon();
    // Reset right after use, because `icons` is a local object and would dangle for later tests.
    FileIconSource::setInstance(nullptr);
    QVERIFY(!icon.isNull());
    QVERIFY(!icon.pixmap(16, 16).isNull());
    if (style)
        QCOMPARE(icon.cacheKey(), (folder ? icons.folder : icons.file).cacheKey());
    else
        QCOMPARE(
            icon.cacheKey(),
            (folder ? FileIconSource::genericFolderIcon() : FileIconSource::genericFileIcon()).cacheKey());
}

// The icon comes from the name alone: nothing is created in a shared folder.
void TestNetReqFile::fileIconWritesNothing()
{
    // Someone else's file in the shared temporary folder, named like the
    // item's file: it must be neither overwritten nor removed.
    const QString name = QStringLiteral("picture-%1.png").arg(QCoreApplication::applicationPid());
    // The process id in the name ties the file to this run, so any file found there with the
    // content `mine` is this test's own.
    const QString shared = QDir::tempPath() + '/' + name;
    QFile other(shared);
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("mine");
    other.close();

    NetReqFile r;
    r.setLocalFolderName(_dir.filePath("nowhere"));
    r.setLocalFileName(name);
    r.fileIcon();
    QVERIFY(other.open(QIODevice::ReadOnly));
    QCOMPARE(other.readAll(), QByteArray("mine"));
    other.close();
    QVERIFY(other.remove());
    // Asking for the icon created no file at the item's own path either.
    QVERIFY(!QFile::exists(r.localPath()));

    QPixmap pixmap(4, 4);
    pixmap.fill(Qt::red);
    const QIcon given(pixmap);
    r.setFileIcon(given);
    QCOMPARE(r.fileIcon().cacheKey(), given.cacheKey());
    // Setting the same name again keeps an icon given by `setFileIcon`; any other name, or the
    // `Transmited` state, drops it.
    r.setLocalFileName(r.localFileName()); // the same name keeps it
    QCOMPARE(r.fileIcon().cacheKey(), given.cacheKey());
    r.setLocalFileName(QStringLiteral("other.txt")); // a new name drops it
    QVERIFY(r.fileIcon().cacheKey() != given.cacheKey());
    r.setFileIcon(given);
    r.setState(NetReqFile::Transmited); // so does the end of a transfer
    QVERIFY(r.fileIcon().cacheKey() != given.cacheKey());
    // A null handle has no icon, unlike any named item.
    QVERIFY(NetReqFile().fileIcon().isNull());
}

void TestNetReqFile::thumbnails()
{
    // Thumbnails are written under this cache folder, so setting it to a test subfolder keeps them
    // inside `_dir`. It is cleared again at the end.
    AppInfo::cachelocation = _dir.filePath("cache") + '/';
    const QString path = _dir.filePath("pic.png");
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QVERIFY(image.save(path));

    NetReqFile r = NetReqFile::upReqFile(path);
    QVERIFY(r.isImage());
    const QString thumb = r.getThumb(QSize(16, 12));
    QVERIFY(QFile::exists(thumb));
    const QByteArray key = r.userData("MD5").toByteArray();
    // The key is kept in user data as a 32-character text and appears in the thumbnail's file
    // name.
    QCOMPARE(key.size(), 32);
    QVERIFY(thumb.contains(QString::fromLatin1(key)));
    QCOMPARE(r.getAvailableThumbs(), QStringList({thumb}));
    // With these size arguments no thumbnail is listed, although one exists.
    QCOMPARE(r.getAvailableThumbs(QSize(100, 100), QSize(-1, -1)), QStringList());

    // A stored key whose file has changed since is not trusted.
    r.setUserData("MD5", QByteArray(32, 'f'));
    // The modification date no longer matches the file, so `getThumb` computes the key again and
    // gets back the original key and the same thumbnail path.
    r.setUserData("modificationDate", QDateTime::fromSecsSinceEpoch(1, Qt::UTC));
    QCOMPARE(r.getThumb(QSize(16, 12)), thumb);
    QCOMPARE(r.userData("MD5").toByteArray(), key);

    // With the file gone, the stored key still finds the thumbnails.
    QVERIFY(QFile::remove(path));
    // `isImage` needs the file to exist, but listing and removing thumbnails go by the stored key
    // alone.
    QVERIFY(!r.isImage());
    QCOMPARE(r.getAvailableThumbs().size(), 1);
    r.removeThumbs();
    QVERIFY(r.getAvailableThumbs().isEmpty());
    QVERIFY(!QFile::exists(thumb));
    // Cleared so later tests write no thumbnails into this run's cache folder.
    AppInfo::cachelocation.clear();
}

void TestNetReqFile::debugOutput()
{
    NetReqFile r;
    r.setFileLinkId(3);
    r.setFileRealId(4);
    r.setState(NetReqFile::Error);
    r.setAction(NetRequester::Queue);
    r.setFileName(QStringLiteral("f"));
    r.setFolderId(2);
    r.setFolderPath(QStringLiteral("/p"));
    r.setLocalFilePath(QStringLiteral("/l/f"));
    r.setSize(9);
    QString text;
    QDebug(&text) << r;
    // The state and action print as number:name. The trailing space comes from `QDebug` separating
    // items as it streams.
    QCOMPARE(text, QStringLiteral("NetReqFile(id=3,realId=4,state=6:Error,action=1:Queue,fileName=\"f\","
                                  "folder=2:\"/p\",localPath=\"/l/f\",size=9) "));
    r.setState(NetReqFile::State(9));
    text.clear();
    QDebug(&text) << r;
    QVERIFY(text.contains("state=9:???"));
}

void TestNetReqFile::metaType()
{
    NetReqFile r = NetReqFile::downReqFile(qint64(8));
    // The variant holds a handle onto `r`'s record, as the size check below shows.
    const QVariant v = QVariant::fromValue(r);
    QCOMPARE(QMetaType::type("NetReqFile"), qMetaTypeId<NetReqFile>());
    NetReqFile back = v.value<NetReqFile>();
    back.setSize(5);
    // The list type's registration is checked only by name here.
    QCOMPARE(r.size(), qint64(5)); // the variant carried the handle, not a copy of the record
    QVERIFY(QMetaType::type("NetReqFileList") != QMetaType::UnknownType);
}

QTEST_MAIN(TestNetReqFile)
#include "tst_netreqfile.moc"
