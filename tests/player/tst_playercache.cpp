// vk-test-labels: unit player
#include "cachefixture.h"
#include "inifile.h"
#include "playercache.h"
#include "playercachefile.h"
#include "playerservices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace CacheFixture;

namespace {

// Trim rows are written as multiples of this, measured against the 10 * GiB limit that trim()
// sets.
const qint64 GiB = Q_INT64_C(1) << 30;

// Without bytes, a sparse file larger than any size the suite records: the
// index never takes a recorded size as larger than its file.
void touch(const QString& path, const QByteArray& bytes = QByteArray())
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    // An empty byte array triggers the sparse resize. Given content is written as-is, so the file
    // has exactly that length, which the size-cap and damage tests depend on.
    if (bytes.isEmpty())
        QVERIFY(f.resize(16 * GiB));
}

} // namespace

// Each private slot is a Qt Test case. init and cleanup run around every one, so each case gets a
// new temporary tree, settings file and cache singleton.
class TestPlayerCache : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cacheNames_data();
    void cacheNames();
    void readIndex_data();
    void readIndex();
    void trim_data();
    void trim();
    void saveReadsBack();
    void readTwiceKeepsOrderUnique();
    void openCreatesPartialFile();
    void openAfterCompleteDeletedKeepsSize();
    void openRefusesOtherItems_data();
    void openRefusesOtherItems();
    void openWithoutExtension_data();
    void openWithoutExtension();
    void fileCachedAndSizes();
    void removeFileDeletesOnlyOwnPath();
    void deletionStaysInsideFolder();
    void instanceAfterDeletion();
    void resetCachePath();
    void folderWithoutSlash();
    void damagedSizeCappedByFile();
    void earlyUseKeepsIndex();
    void plantedNamesAreNotFollowed_data();
    void plantedNamesAreNotFollowed();
    void damagedCompleteFileIsFetchedAgain_data();
    void damagedCompleteFileIsFetchedAgain();
    void fitFolders_data();
    void fitFolders();
    void unfitFolderIsNotUsed();
    void newFoldersAndFilesAreTheUsersAlone();

private:
    // Drops any existing singleton and reads the index synchronously, so a test sees the parsed
    // state without waiting for the deferred first read.
    PlayerCache* freshCache();
    // Writes the raw bytes of cache.cfg in the current cache folder.
    void writeIndex(const QByteArray& content);

    // Owns the whole temporary tree. Deleting it in cleanup removes the cache folder and user.ini
    // with it.
    QTemporaryDir* _tmp = nullptr;
    // Handed to conf0 in init. cleanup clears conf0 before deleting this, so conf0 never points at
    // a freed object.
    IniFile::Ini* _conf = nullptr;
    // Always ends in '/', so cache file names are appended to it directly.
    QString _dir;
};

void TestPlayerCache::init()
{
    // Every case starts from reset service state and the fixture's domain, which the key lines
    // built by entry() and musicItem() are compared against.
    PlayerServices::reset();
    PlayerServices::setServiceDomain(QLatin1String(domain()));
    _tmp = new QTemporaryDir;
    QVERIFY(_tmp->isValid());
    // The trailing slash lets the tests expect paths as _dir + name(...).
    _dir = _tmp->path() + QStringLiteral("/cache/");
    QVERIFY(QDir().mkpath(_dir));
    _conf = new IniFile::Ini(_tmp->path() + QStringLiteral("/user.ini"));
    // Points the cache at the test folder. Cases that need another folder overwrite this key
    // before calling freshCache().
    _conf->set("player", "cache-directory", _dir);
    conf0 = _conf;
}

void TestPlayerCache::cleanup()
{
    // The singleton is deleted while conf0 and the folder still exist. Only then are the settings
    // and the tree freed.
    delete PlayerCache::instance();
    conf0 = nullptr;
    delete _conf;
    delete _tmp;
}

PlayerCache* TestPlayerCache::freshCache()
{
    // A new instance sees the current settings. Calling read() here replaces the first read, which
    // would otherwise wait for the event loop.
    delete PlayerCache::instance();
    PlayerCache* cache = PlayerCache::instance();
    cache->read();
    return cache;
}

void TestPlayerCache::writeIndex(const QByteArray& content)
{
    // Always non-empty content in practice. An empty index would become a 16 GiB sparse file
    // instead of an empty one.
    touch(_dir + QStringLiteral("cache.cfg"), content);
}

// Rows cover the length limit (eight characters accepted, nine refused), case kept as given, and
// inputs with a separator, a dot, a non-ASCII letter or nothing at all, each of which falls back
// to no extension.
void TestPlayerCache::cacheNames_data()
{
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<bool>("valid");
    QTest::newRow("mp3") << qint64(12345) << "mp3" << true;
    QTest::newRow("upper case is another file") << qint64(12345) << "MP3" << true;
    QTest::newRow("eight characters") << qint64(7) << "abcdefgh" << true;
    QTest::newRow("nine characters") << qint64(7) << "abcdefghi" << false;
    QTest::newRow("empty") << qint64(7) << "" << false;
    QTest::newRow("climbs out") << qint64(7) << "/../../x" << false;
    QTest::newRow("hides a suffix") << qint64(7) << "mp3.vrtzpart" << false;
    QTest::newRow("non-ASCII letter") << qint64(7) << QString::fromUtf8("mp\xc3\xa9") << false;
}

// An extension that cannot name a file is left out: the name is the key
// line's hash alone, keyed as a song without an extension.
void TestPlayerCache::cacheNames()
{
    QFETCH(qint64, id);
    QFETCH(QString, ext);
    QFETCH(bool, valid);
    // For a refused extension the expected name is that of an empty one, e.g. id 7 with
    // "abcdefghi" must equal name(7, "").
    const QString expected = valid ? name(id, ext) : name(id, QString());
    QCOMPARE(PlayerCacheIndex::cacheFileName(id, ext), expected);
    QCOMPARE(PlayerCacheIndex::cacheExtension(ext), valid ? ext : QString());
    // A valid name has exactly one dot, before the extension, and a fallback has none, so no
    // second suffix can hide in a name.
    QVERIFY(!expected.contains(QLatin1Char('/')));
    QCOMPARE(expected.count(QLatin1Char('.')), valid ? 1 : 0);
    if (valid)
        QCOMPARE(PlayerCacheIndex::keyLine(id, ext), keyLine(id, ext));
}

void TestPlayerCache::readIndex_data()
{
    // Raw bytes of cache.cfg. The first line is the announced entry count, followed by four lines
    // per entry.
    QTest::addColumn<QByteArray>("index");
    QTest::addColumn<QStringList>("files"); // created before reading
    QTest::addColumn<QList<qint64>>("order");
    QTest::addColumn<QStringList>("paths"); // file names, in that order
    QTest::addColumn<qint64>("total");

    // Only files listed in a row are created, so an entry whose file is absent tests the drop
    // rule.
    const QString a = name(1, "mp3"), b = name(2, "ogg"), c = name(3, "mp3");
    const QString pa = a + ".vrtzpart", pb = b + ".vrtzpart";
    // A count line that is not a number yields an empty table, even though file a exists.
    QTest::newRow("missing first number") << QByteArray("x\n") + entry(1, "mp3", 10, 5) << QStringList{a}
                                          << QList<qint64>{} << QStringList{} << qint64(0);
    // Entry 2's time line reads "soon", so reading stops there and only entry 1 (size 5) survives.
    QTest::newRow("bad time ends the reading")
        << QByteArray("2\n") + entry(1, "mp3", 10, 5) + keyLine(2, "ogg").toLatin1() + "\nsoon\n7\n"
        << QStringList{a, b} << QList<qint64>{1} << QStringList{a} << qint64(5);
    QTest::newRow("bad size ends the reading")
        << QByteArray("2\n") + entry(1, "mp3", 10, 5) + keyLine(2, "ogg").toLatin1() + "\n20\nbig\n"
        << QStringList{a, b} << QList<qint64>{1} << QStringList{a} << qint64(5);
    // Entry 1 exists only as a partial file and is kept at that path. Entry 2 has both files and
    // the complete one wins. Order follows the times, 20 before 30. The total is 9 because entry 1
    // records 0.
    QTest::newRow("partial kept, complete preferred")
        << QByteArray("2\n") + entry(1, "mp3", 30, 0) + entry(2, "ogg", 20, 9) << QStringList{pa, b, pb}
        << QList<qint64>{2, 1} << QStringList{b, pa} << qint64(9);
    // Entry 2 has no file and is dropped. The rest sort by time, id 3 (5) before id 1 (10), and
    // the total is 5 + 4 = 9.
    QTest::newRow("entry without files dropped")
        << QByteArray("3\n") + entry(1, "mp3", 10, 5) + entry(2, "ogg", 20, 9) + entry(3, "mp3", 5, 4)
        << QStringList{a, c} << QList<qint64>{3, 1} << QStringList{c, a} << qint64(9);
    // The later record for id 1 (time 40, size 8) replaces the first, so the total is 8, not 13.
    QTest::newRow("duplicate id counted once")
        << QByteArray("2\n") + entry(1, "mp3", 10, 5) + entry(1, "mp3", 40, 8) << QStringList{a}
        << QList<qint64>{1} << QStringList{a} << qint64(8);
    // Sizes of -1 and -50 add nothing to the total, but both entries stay in time order.
    QTest::newRow("unknown and negative sizes count 0")
        << QByteArray("2\n") + entry(1, "mp3", 10, -1) + entry(3, "mp3", 20, -50) << QStringList{a, c}
        << QList<qint64>{1, 3} << QStringList{a, c} << qint64(0);
    // An entry whose extension climbs out of the folder is skipped without ending the reading, so
    // entry 1 still loads.
    QTest::newRow("unsafe extension skipped")
        << QByteArray("2\n") + entry(2, "/../../x", 10, 5) + entry(1, "mp3", 20, 3) << QStringList{a}
        << QList<qint64>{1} << QStringList{a} << qint64(3);
    // Announcing nine entries but holding one keeps what was read once the data runs out.
    QTest::newRow("fewer entries than announced")
        << QByteArray("9\n") + entry(1, "mp3", 10, 5) << QStringList{a} << QList<qint64>{1} << QStringList{a}
        << qint64(5);
    // A key line on another host names no file of this domain, so nothing loads although file a
    // exists.
    QTest::newRow("other domain names other files")
        << QByteArray("1\nmusic.other.test/MusicFile.aspx?vantor_id={vantorid}&sess_id={sessid}&seed={seed}"
                      "&id=1&ext=.mp3\n10\n5\n")
        << QStringList{a} << QList<qint64>{} << QStringList{} << qint64(0);
}

void TestPlayerCache::readIndex()
{
    QFETCH(QByteArray, index);
    QFETCH(QStringList, files);
    QFETCH(QList<qint64>, order);
    QFETCH(QStringList, paths);
    QFETCH(qint64, total);
    // These files are sparse and 16 GiB long, so no recorded size in these rows gets capped by its
    // file.
    for (const QString& f : files)
        touch(_dir + f);
    writeIndex(index);
    // A limit of 2^40 bytes keeps the trim from removing anything, so these rows check parsing
    // alone.
    _conf->set("player", "max-cache-size", Q_INT64_C(1) << 40);

    PlayerCache* cache = freshCache();
    QCOMPARE(cache->accessOrder(), order);
    QCOMPARE(cache->totalCacheSize(), total);
    QCOMPARE(cache->cachedFiles().size(), order.size());
    for (int i = 0; i < order.size(); ++i)
        QCOMPARE(cache->cachedFiles().value(order.at(i)).path, _dir + paths.at(i));
}

void TestPlayerCache::trim_data()
{
    // Row i gives id i + 1 the time 100 + i, so the list runs from oldest to newest.
    QTest::addColumn<QList<qint64>>("sizes"); // ids 1.., oldest first
    QTest::addColumn<QList<qint64>>("kept");
    QTest::addColumn<qint64>("total");
    // 6 + 3 + 2 = 11 GiB exceeds 10. Dropping the oldest (6) leaves 5 GiB, which is under the
    // limit.
    QTest::newRow("6/3/2 GiB") << QList<qint64>{6 * GiB, 3 * GiB, 2 * GiB} << QList<qint64>{2, 3} << 5 * GiB;
    // 4 + 3 = 7 GiB fits, so nothing is dropped.
    QTest::newRow("under the limit") << QList<qint64>{4 * GiB, 3 * GiB} << QList<qint64>{1, 2} << 7 * GiB;
    // 1 + 11 = 12 GiB. Dropping id 1 still leaves 11 GiB over the limit, yet id 2, the newest,
    // stays.
    QTest::newRow("newest always stays") << QList<qint64>{GiB, 11 * GiB} << QList<qint64>{2} << 11 * GiB;
    // A lone entry over the limit is also the newest, so it is kept.
    QTest::newRow("single entry too large") << QList<qint64>{12 * GiB} << QList<qint64>{1} << 12 * GiB;
}

void TestPlayerCache::trim()
{
    QFETCH(QList<qint64>, sizes);
    QFETCH(QList<qint64>, kept);
    QFETCH(qint64, total);
    QByteArray index = QByteArray::number(sizes.size()) + '\n';
    for (int i = 0; i < sizes.size(); ++i) {
        touch(_dir + name(i + 1, "mp3"));
        index += entry(i + 1, "mp3", 100 + i, sizes.at(i));
    }
    writeIndex(index);
    _conf->set("player", "max-cache-size", 10 * GiB);

    PlayerCache* cache = freshCache();
    QCOMPARE(cache->accessOrder(), kept);
    QCOMPARE(cache->totalCacheSize(), total);
    for (int i = 0; i < sizes.size(); ++i)
        QCOMPARE(QFile::exists(_dir + name(i + 1, "mp3")), kept.contains(i + 1));
    // The trim wrote what it kept.
    PlayerCacheTable table;
    qint64 saved = 0;
    // The total out-parameter comes from the rewritten index, so it must equal the trimmed total.
    PlayerCacheIndex::readCacheFile(_dir + "cache.cfg", &table, &saved);
    QCOMPARE(saved, total);
}

void TestPlayerCache::saveReadsBack()
{
    // Both files exist so that reading back keeps both entries rather than dropping them as
    // missing.
    touch(_dir + name(1, "mp3"));
    touch(_dir + name(2, "FLAC") + ".vrtzpart");
    PlayerCacheTable table;
    // Entry 1: time 1000, size 77. Entry 2 is a partial at time 900 with size 0. The saved total
    // is therefore 77 and the read order is 2 then 1.
    table.insert(1, {_dir + name(1, "mp3"), QDateTime::fromSecsSinceEpoch(1000, Qt::UTC), 77, 1});
    table.insert(2,
                 {_dir + name(2, "FLAC") + ".vrtzpart", QDateTime::fromSecsSinceEpoch(900, Qt::UTC), 0, 2});
    PlayerCache::saveCacheFile(_dir + "cache.cfg", table);

    PlayerCacheTable back;
    qint64 total = 0;
    QList<fileid_t> order;
    PlayerCacheIndex::readCacheFile(_dir + "cache.cfg", &back, &total, &order);
    QCOMPARE(order, (QList<fileid_t>{2, 1}));
    QCOMPARE(total, qint64(77));
    for (fileid_t id : order) {
        QCOMPARE(back.value(id).path, table.value(id).path);
        QCOMPARE(back.value(id).lastAccess, table.value(id).lastAccess);
        QCOMPARE(back.value(id).size, table.value(id).size);
    }
    // Written whole through a temporary file: nothing else is left behind.
    QCOMPARE(QDir(_dir).entryList(QDir::Files).size(), 3);
}

// A second read() must not append the same ids again: the order stays {1, 2} and the total stays 1
// + 2 = 3 instead of doubling.
void TestPlayerCache::readTwiceKeepsOrderUnique()
{
    touch(_dir + name(1, "mp3"));
    touch(_dir + name(2, "mp3"));
    writeIndex(QByteArray("2\n") + entry(1, "mp3", 10, 1) + entry(2, "mp3", 20, 2));
    PlayerCache* cache = freshCache();
    cache->read();
    QCOMPARE(cache->accessOrder(), (QList<fileid_t>{1, 2}));
    QCOMPARE(cache->totalCacheSize(), qint64(3));
}

void TestPlayerCache::openCreatesPartialFile()
{
    // Neither level exists yet, so opening must create the whole chain.
    const QString folder = _dir + "sub/deeper/";
    _conf->set("player", "cache-directory", folder);
    PlayerCache* cache = freshCache();
    QScopedPointer<PlayerCacheFile> file(cache->openCacheFile(musicItem(12345, "mp3")));
    QVERIFY(file);
    QVERIFY(file->isOpen());
    QVERIFY(file->isPartial());
    const QString path = folder + name(12345, "mp3") + ".vrtzpart";
    QVERIFY(QFile::exists(path));
    QCOMPARE(cache->cachedFiles().value(12345).path, path);
    QCOMPARE(cache->accessOrder(), QList<fileid_t>{12345});
    // The folder the cache creates grants no read or write access to group or others.
    QCOMPARE(QFile::permissions(folder) & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                           QFileDevice::WriteGroup | QFileDevice::WriteOther),
             QFileDevice::Permissions());
    // The folder is made before the index is written into it.
    PlayerCacheTable table;
    PlayerCacheIndex::readCacheFile(folder + "cache.cfg", &table);
    QCOMPARE(table.value(12345).path, path);
}

// After reading, id 1's complete file is deleted. Opening it again starts a partial file but keeps
// the recorded 500 bytes, and moves id 1 to the newest end.
void TestPlayerCache::openAfterCompleteDeletedKeepsSize()
{
    touch(_dir + name(1, "mp3"));
    touch(_dir + name(2, "mp3"));
    writeIndex(QByteArray("2\n") + entry(1, "mp3", 10, 500) + entry(2, "mp3", 20, 300));
    PlayerCache* cache = freshCache();
    QVERIFY(QFile::remove(_dir + name(1, "mp3")));

    QScopedPointer<PlayerCacheFile> file(cache->openCacheFile(musicItem(1, "mp3")));
    QVERIFY(file);
    QCOMPARE(cache->cachedFiles().value(1).path, _dir + name(1, "mp3") + ".vrtzpart");
    QCOMPARE(cache->cachedFiles().value(1).size, qint64(500));
    QCOMPARE(cache->accessOrder(), (QList<fileid_t>{2, 1}));
    // Re-creating id 1 does not trim or touch id 2.
    QVERIFY(QFile::exists(_dir + name(2, "mp3")));
}

void TestPlayerCache::openRefusesOtherItems_data()
{
    QTest::addColumn<QUrl>("url");
    // Only the service's own songs are cached; a local file and a foreign stream are both refused.
    QTest::newRow("local") << QUrl::fromLocalFile("/music/a.mp3");
    QTest::newRow("web") << QUrl("http://radio.example.net/stream.mp3");
}

// Songs whose extension cannot name a file are cached without one, in the
// cache folder and nowhere else, and the index finds them again.
void TestPlayerCache::openWithoutExtension_data()
{
    QTest::addColumn<QUrl>("url");
    // Each URL carries an ext that fails the name rules, or none at all. All of them must land at
    // id 5's bare name.
    QTest::newRow("climbs out") << QUrl("http://music.drommel.test/MusicFile.aspx?id=5&ext=./../../x");
    QTest::newRow("long") << QUrl("http://music.drommel.test/MusicFile.aspx?id=5&ext=.abcdefghij");
    QTest::newRow("separator") << QUrl("http://music.drommel.test/MusicFile.aspx?id=5&ext=.mp%2F3");
    QTest::newRow("none") << QUrl("http://music.drommel.test/MusicFile.aspx?id=5");
}

void TestPlayerCache::openWithoutExtension()
{
    QFETCH(QUrl, url);
    PlaylistItem item;
    item.setUrl(url);
    QCOMPARE(item.type(), PlaylistItem::DrommelType);
    PlayerCache* cache = freshCache();
    QScopedPointer<PlayerCacheFile> file(cache->openCacheFile(item));
    QVERIFY(file);
    QVERIFY(file->isOpen());
    // Without a usable extension the device reports it cannot be streamed while downloading, only
    // played once complete.
    QVERIFY(file->playsWhenComplete());
    QVERIFY(!file->isSupportedStream());
    const QString partial = name(5, QString()) + ".vrtzpart";
    QCOMPARE(cache->cachedFiles().value(5).path, _dir + partial);
    // The folder may hold only the partial file and the index, so nothing escaped through the ext.
    QStringList inCache = QDir(_dir).entryList(QDir::Files);
    inCache.sort();
    QStringList expected{partial, QStringLiteral("cache.cfg")};
    expected.sort();
    QCOMPARE(inCache, expected);
    // Outside the cache folder only user.ini and the cache folder itself may exist.
    QStringList outside = QDir(_tmp->path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    outside.removeAll(QStringLiteral("user.ini"));
    QCOMPARE(outside, QStringList{QStringLiteral("cache")});
    QVERIFY(!QFileInfo::exists(_dir + "../../x") && !QFileInfo::exists(_dir + "../../x.vrtzpart"));
    file.reset();

    // Read back from the index, as after a restart.
    PlayerCacheTable table;
    PlayerCacheIndex::readCacheFile(_dir + "cache.cfg", &table);
    QCOMPARE(table.value(5).path, _dir + partial);
    // A fresh cache reading the same index finds the extension-less path again.
    QCOMPARE(freshCache()->cachedFiles().value(5).path, _dir + partial);
}

void TestPlayerCache::openRefusesOtherItems()
{
    QFETCH(QUrl, url);
    PlaylistItem item;
    item.setUrl(url);
    PlayerCache* cache = freshCache();
    // A refused item gets a null device, an empty table and no file at all, hidden ones included.
    QVERIFY(!cache->openCacheFile(item));
    QVERIFY(cache->cachedFiles().isEmpty());
    QCOMPARE(QDir(_dir).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestPlayerCache::fileCachedAndSizes()
{
    touch(_dir + name(1, "mp3"));
    writeIndex(QByteArray("1\n") + entry(1, "mp3", 10, 500));
    // A 1000-byte limit, small enough that a second song pushes the total over it.
    _conf->set("player", "max-cache-size", 1000);
    PlayerCache* cache = freshCache();

    // Raising id 1 from 500 to 700 moves the total by the difference.
    cache->updateFileSize(1, 700);
    QCOMPARE(cache->totalCacheSize(), qint64(700));
    // An id the table does not hold changes nothing.
    cache->updateFileSize(99, 5); // unknown id
    QCOMPARE(cache->totalCacheSize(), qint64(700));

    // A second song pushes the total over the limit: the older one goes.
    QScopedPointer<PlayerCacheFile> file(cache->openCacheFile(musicItem(2, "ogg")));
    QVERIFY(file);
    // 700 + 400 = 1100 exceeds 1000, so id 1, the older, is dropped and its file deleted, leaving
    // 400.
    cache->updateFileSize(2, 400);
    QCOMPARE(cache->accessOrder(), QList<fileid_t>{2});
    QCOMPARE(cache->totalCacheSize(), qint64(400));
    QVERIFY(!QFile::exists(_dir + name(1, "mp3")));
}

void TestPlayerCache::removeFileDeletesOnlyOwnPath()
{
    // Real content here, so recorded sizes 5 and 6 are not capped below what the test expects.
    touch(_dir + name(1, "mp3") + ".vrtzpart", "x");
    touch(_dir + name(2, "mp3"), "yyyyyy");
    writeIndex(QByteArray("2\n") + entry(1, "mp3", 10, 5) + entry(2, "mp3", 20, 6));
    PlayerCache* cache = freshCache();
    // removeFile reports true for a known id and false for one the table lacks.
    QVERIFY(cache->removeFile(1));
    QVERIFY(!cache->removeFile(77));
    QVERIFY(!QFile::exists(_dir + name(1, "mp3") + ".vrtzpart"));
    QVERIFY(QFile::exists(_dir + name(2, "mp3")));
    QCOMPARE(cache->totalCacheSize(), qint64(6));
    QCOMPARE(cache->accessOrder(), QList<fileid_t>{2});
    PlayerCacheTable table;
    PlayerCacheIndex::readCacheFile(_dir + "cache.cfg", &table);
    // The removal is written to the index at once.
    QCOMPARE(table.keys(), QList<fileid_t>{2});
}

void TestPlayerCache::deletionStaysInsideFolder()
{
    // A cache file that is a link to a file elsewhere: removing the entry
    // removes the link, never the file it points at.
    const QString outside = _tmp->path() + "/precious.mp3";
    touch(outside, "keep");
    // The cache file is a link to a file outside the folder.
    QVERIFY(QFile::link(outside, _dir + name(1, "mp3")));
    writeIndex(QByteArray("1\n") + entry(1, "mp3", 10, 5));
    PlayerCache* cache = freshCache();
    QVERIFY(cache->removeFile(1));
    QVERIFY(!QFileInfo(_dir + name(1, "mp3")).isSymLink());
    QVERIFY(QFile::exists(outside));

    // Only names directly inside the folder pass. A subfolder, a ".." step, ".." itself and an
    // outside path are all refused.
    QVERIFY(PlayerCacheIndex::liesDirectlyIn(_dir + "a.mp3", _dir));
    QVERIFY(!PlayerCacheIndex::liesDirectlyIn(_dir + "sub/a.mp3", _dir));
    QVERIFY(!PlayerCacheIndex::liesDirectlyIn(_dir + "../a.mp3", _dir));
    QVERIFY(!PlayerCacheIndex::liesDirectlyIn(_dir + "..", _dir));
    QVERIFY(!PlayerCacheIndex::liesDirectlyIn(outside, _dir));
}

void TestPlayerCache::instanceAfterDeletion()
{
    touch(_dir + name(1, "mp3"));
    writeIndex(QByteArray("1\n") + entry(1, "mp3", 10, 5));
    // instance() returns the same object until it is deleted.
    PlayerCache* first = PlayerCache::instance();
    QCOMPARE(PlayerCache::instance(), first);
    // The index is read on the next turn of the event loop.
    QVERIFY(first->cachedFiles().isEmpty());
    // QTRY keeps the event loop running while polling, for up to 10 seconds, so the deferred read
    // can happen.
    QTRY_COMPARE_WITH_TIMEOUT(first->accessOrder(), QList<fileid_t>{1}, 10000);
    // The read records cache-version 2 in the settings.
    QCOMPARE(_conf->getInt("player", "cache-version", 0), 2);
    delete first;

    // A QPointer would turn null if the instance were deleted while the test holds it.
    QPointer<PlayerCache> second = PlayerCache::instance();
    QVERIFY(second);
    QTRY_COMPARE_WITH_TIMEOUT(second->accessOrder(), QList<fileid_t>{1}, 10000);
}

void TestPlayerCache::resetCachePath()
{
    PlayerCache* cache = freshCache();
    QCOMPARE(cache->playerCachePath(), _dir);
    // The same object now reports a path ending in "player/" instead of the configured folder.
    PlayerCache::resetCachePath();
    QVERIFY(cache->playerCachePath().endsWith("player/"));
    QVERIFY(cache->playerCachePath() != _dir);
}

// A folder set without its final "/" still holds the cache files: beside it
// they would be out of the index's and the trim's reach.
void TestPlayerCache::folderWithoutSlash()
{
    const QString folder = _dir + "chosen";
    _conf->set("player", "cache-directory", folder);
    PlayerCache* cache = freshCache();
    // A missing final slash is added, so files go inside the named folder.
    QCOMPARE(cache->playerCachePath(), folder + "/");
    QScopedPointer<PlayerCacheFile> file(cache->openCacheFile(musicItem(7, "mp3")));
    QVERIFY(file);
    const QString path = folder + "/" + name(7, "mp3") + ".vrtzpart";
    QVERIFY(QFile::exists(path));
    QVERIFY(QFile::exists(folder + "/cache.cfg"));
    QCOMPARE(cache->cachedFiles().value(7).path, path);
    // No file was placed beside the folder with "chosen" fused into its name.
    QVERIFY(!QFile::exists(_dir + "chosen" + name(7, "mp3") + ".vrtzpart"));
    // A doubled slash and a "." step are collapsed in the reported path.
    _conf->set("player", "cache-directory", _dir + "other//./");
    QCOMPARE(cache->playerCachePath(), _dir + "other/");
}

// A damaged index recording a huge size must not make the trim empty the
// rest of the cache: a size is never taken as larger than its file.
void TestPlayerCache::damagedSizeCappedByFile()
{
    // File lengths are 300, 200 and 100 bytes, matching the first two recorded sizes.
    touch(_dir + name(1, "mp3"), QByteArray(300, 'a'));
    touch(_dir + name(2, "mp3"), QByteArray(200, 'b'));
    touch(_dir + name(3, "mp3"), QByteArray(100, 'c'));
    writeIndex(QByteArray("3\n") + entry(1, "mp3", 10, 300) + entry(2, "mp3", 20, 200) +
               entry(3, "mp3", 30, Q_INT64_C(9000000000000000000)));
    _conf->set("player", "max-cache-size", 1000);
    PlayerCache* cache = freshCache();
    // Entry 3's recorded size is capped at its 100-byte file, so the total is 300 + 200 + 100 =
    // 600. That is under the limit of 1000, so nothing is trimmed.
    QCOMPARE(cache->accessOrder(), (QList<fileid_t>{1, 2, 3}));
    QCOMPARE(cache->totalCacheSize(), qint64(600));
    QCOMPARE(cache->cachedFiles().value(3).size, qint64(100));
    for (int id : {1, 2, 3})
        QVERIFY(QFile::exists(_dir + name(id, "mp3")));
}

void TestPlayerCache::earlyUseKeepsIndex()
{
    touch(_dir + name(1, "mp3"));
    const QByteArray index = QByteArray("1\n") + entry(1, "mp3", 10, 5);
    writeIndex(index);
    // Deleted before the index was read: the index on disk stays as it was.
    delete PlayerCache::instance();
    QFile f(_dir + "cache.cfg");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), index);

    // A song opened before the index was read joins the entries on disk.
    PlayerCache* cache = PlayerCache::instance();
    QScopedPointer<PlayerCacheFile> file(cache->openCacheFile(musicItem(2, "mp3")));
    // Id 1 from disk is merged in ahead of the new id 2.
    QCOMPARE(cache->accessOrder(), (QList<fileid_t>{1, 2}));
    // The cache's own first reading, due on this turn of the event loop,
    // leaves the new entry alone.
    QCoreApplication::processEvents();
    QCOMPARE(cache->accessOrder(), (QList<fileid_t>{1, 2}));
    QVERIFY(cache->cachedFiles().contains(2));
    // Deleting the cache writes the index, which must now hold both entries.
    delete cache;
    PlayerCacheTable table;
    PlayerCacheIndex::readCacheFile(_dir + "cache.cfg", &table);
    QCOMPARE(table.size(), 2);
}

namespace {

// An unreadable or missing file gives an empty array, which never equals the 20-byte target
// content.
QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// lstat reports a link's own mode, not its target's. The mask keeps the permission, setuid, setgid
// and sticky bits, and -1 means the path is absent.
int modeOf(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

// Something planted under the name the cache is about to open: the device
// never reaches the link's target (it would be written over by the song, or
// read as the song), and a pipe never blocks it.
void TestPlayerCache::plantedNamesAreNotFollowed_data()
{
    QTest::addColumn<QString>("kind");
    // True plants under the .vrtzpart name; false plants under the complete name.
    QTest::addColumn<bool>("partial"); // planted under the partial name
    QTest::newRow("link at the partial name") << "link" << true;
    QTest::newRow("dangling link at the partial name") << "dangling" << true;
    QTest::newRow("pipe at the partial name") << "pipe" << true;
    QTest::newRow("link at the complete name") << "link" << false;
}

void TestPlayerCache::plantedNamesAreNotFollowed()
{
    QFETCH(QString, kind);
    QFETCH(bool, partial);
    const QString target = _tmp->path() + "/precious.txt";
    const QByteArray precious(20, 'p');
    touch(target, precious);
    // The name the cache will open for id 9, partial or complete per row.
    const QString at = _dir + name(9, "mp3") + (partial ? ".vrtzpart" : "");
    if (kind == "link")
        QVERIFY(QFile::link(target, at));
    else if (kind == "dangling")
        QVERIFY(QFile::link(_tmp->path() + "/created.txt", at));
    else
        QCOMPARE(::mkfifo(QFile::encodeName(at).constData(), 0600), 0);

    PlayerCache* cache = freshCache();
    // Whatever was planted, the cache must hand out a new, empty partial file that is a regular
    // file at its own path.
    QScopedPointer<PlayerCacheFile> file(cache->openCacheFile(musicItem(9, "mp3")));
    QVERIFY(file);
    QVERIFY(file->isOpen());
    QVERIFY(file->isPartial());
    QCOMPARE(file->downloadedSize(), qint64(0));
    const QString path = _dir + name(9, "mp3") + ".vrtzpart";
    QCOMPARE(cache->cachedFiles().value(9).path, path);
    QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
    QCOMPARE(contentOf(target), precious);
    // A dangling link's target must not have been created by writing through it.
    QVERIFY(!QFileInfo::exists(_tmp->path() + "/created.txt"));

    // The device on its own refuses such a name as well.
    if (kind != "link")
        return;
    // A link under a name the cache has not planned for, given straight to the device.
    const QString planted = _dir + "planted.vrtzpart";
    QVERIFY(QFile::link(target, planted));
    PlayerCacheFile direct(musicItem(9, "mp3"), planted);
    QVERIFY(!direct.isOpen());
    QCOMPARE(contentOf(target), precious);
}

// A complete cache file that is not what the index recorded is removed and
// the song fetched again; a link's target stays as it was.
void TestPlayerCache::damagedCompleteFileIsFetchedAgain_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("cut to half") << "cut";
    QTest::newRow("emptied") << "empty";
    QTest::newRow("100,000 bytes longer") << "longer";
    QTest::newRow("replaced by a link") << "link";
    QTest::newRow("replaced by a folder") << "folder";
}

void TestPlayerCache::damagedCompleteFileIsFetchedAgain()
{
    QFETCH(QString, damage);
    const QByteArray song(320044, 's');
    const QString complete = _dir + name(3, "mp3");
    touch(_dir + name(1, "mp3"), QByteArray(10, 'a'));
    touch(complete, song);
    // The recorded size of id 3 is the song's exact length, so any change in length counts as
    // damage.
    writeIndex(QByteArray("2\n") + entry(1, "mp3", 10, 10) + entry(3, "mp3", 20, song.size()));
    // Target of the "link" row. Its 700 bytes must survive unchanged.
    const QString target = _tmp->path() + "/services";
    touch(target, QByteArray(700, 't'));
    if (damage == "cut") {
        QVERIFY(QFile::resize(complete, song.size() / 2));
    } else if (damage == "empty") {
        QVERIFY(QFile::resize(complete, 0));
    } else if (damage == "longer") {
        QVERIFY(QFile::resize(complete, song.size() + 100000));
    } else {
        QVERIFY(QFile::remove(complete));
        if (damage == "link")
            QVERIFY(QFile::link(target, complete));
        else
            QVERIFY(QDir().mkdir(complete));
    }
    // Damaged after a restart, or while the program runs: the same.
    PlayerCache* cache = freshCache();
    QScopedPointer<PlayerCacheFile> file(cache->openCacheFile(musicItem(3, "mp3")));
    QVERIFY(file);
    QVERIFY(file->isOpen());
    QVERIFY(file->isPartial());
    QCOMPARE(file->downloadedSize(), qint64(0));
    // A fresh download has no known size yet.
    QCOMPARE(file->size(), qint64(-1));
    QCOMPARE(cache->cachedFiles().value(3).path, complete + ".vrtzpart");
    // Only id 1's 10 bytes count; the damaged id 3 contributes nothing until it is fetched again.
    QCOMPARE(cache->totalCacheSize(), qint64(10));
    // Removal is checked for every damage except "folder"; a leftover link also fails this check.
    if (damage != "folder")
        QVERIFY(!QFileInfo(complete).exists() && !QFileInfo(complete).isSymLink());
    QCOMPARE(contentOf(target), QByteArray(700, 't'));
    QCOMPARE(contentOf(_dir + name(1, "mp3")), QByteArray(10, 'a'));
}

void TestPlayerCache::fitFolders_data()
{
    // A path under the test's temporary folder.
    QTest::addColumn<QString>("folder"); // below the test's folder
    // Otherwise, permission bits applied after mkdir.
    QTest::addColumn<int>("mode");       // -1: not made
    QTest::addColumn<bool>("fit");
    // A folder not yet created is fit, since the cache makes it itself.
    QTest::newRow("not there yet") << "new/deeper" << -1 << true;
    QTest::newRow("the user's alone") << "own" << 0700 << true;
    QTest::newRow("others may read") << "read" << 0755 << true;
    // Any group or other write bit makes a folder unfit, with or without the sticky bit.
    QTest::newRow("the group may write") << "group" << 0775 << false;
    QTest::newRow("anyone may write") << "all" << 0777 << false;
    QTest::newRow("anyone may write, sticky") << "sticky" << 01777 << false;
    QTest::newRow("a file") << "file" << 0600 << false;
    QTest::newRow("another user's") << "other" << 0700 << false;
}

void TestPlayerCache::fitFolders()
{
    QFETCH(QString, folder);
    QFETCH(int, mode);
    QFETCH(bool, fit);
    QString path = _tmp->path() + "/" + folder;
    if (folder == "file") {
        touch(path, "x");
    } else if (folder == "other") {
        // As root the folder is handed to uid 65534, which is not the running user. A non-root run
        // checks "/" instead, which belongs to root.
        if (::geteuid() == 0) {
            QVERIFY(QDir().mkdir(path));
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        } else {
            path = QStringLiteral("/");
        }
    } else if (mode >= 0) {
        QVERIFY(QDir().mkdir(path));
        // chmod after mkdir sets exact bits regardless of the process umask.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    }
    QString why;
    // The reason text is empty exactly when the folder is fit, and otherwise names the path in
    // native separators.
    QCOMPARE(PlayerCache::isFitFolder(path, &why), fit);
    QCOMPARE(why.isEmpty(), fit);
    if (!fit)
        QVERIFY2(why.contains(QDir::toNativeSeparators(path)), qPrintable(why));
}

// In a folder that others can write, the cache neither reads nor writes
// anything, and the device it gives cannot open: the player offers the
// default folder and says why.
void TestPlayerCache::unfitFolderIsNotUsed()
{
    touch(_dir + name(1, "mp3"), QByteArray(5, 'a'));
    writeIndex(QByteArray("1\n") + entry(1, "mp3", 10, 5));
    // 0777 lets other users write the folder, which makes it unfit.
    QCOMPARE(::chmod(QFile::encodeName(_dir).constData(), 0777), 0);
    const QStringList before = QDir(_dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    PlayerCache* cache = freshCache();
    QVERIFY(cache->cachedFiles().isEmpty());
    QScopedPointer<PlayerCacheFile> file(cache->openCacheFile(musicItem(2, "mp3")));
    QVERIFY(file);
    // A device is still returned, but it does not open.
    QVERIFY(!file->isOpen());
    QVERIFY(cache->folderProblem().contains(QStringLiteral("Other users can write")));
    // save() must not write into an unfit folder: the file list and the index bytes stay as they
    // were.
    cache->save();
    QCOMPARE(QDir(_dir).entryList(QDir::Files | QDir::Hidden | QDir::System), before);
    QCOMPARE(contentOf(_dir + "cache.cfg"), QByteArray("1\n") + entry(1, "mp3", 10, 5));

    // Back to a folder of the user's alone: the cache works again.
    QCOMPARE(::chmod(QFile::encodeName(_dir).constData(), 0700), 0);
    // The same cache picks up the restored mode on the next open, without a new read.
    file.reset(cache->openCacheFile(musicItem(2, "mp3")));
    QVERIFY(file->isOpen());
    QVERIFY(cache->folderProblem().isEmpty());
}

void TestPlayerCache::newFoldersAndFilesAreTheUsersAlone()
{
    // Three levels, none existing yet.
    const QString folder = _tmp->path() + "/made/for/songs/";
    _conf->set("player", "cache-directory", folder);
    PlayerCache* cache = freshCache();
    QScopedPointer<PlayerCacheFile> file(cache->openCacheFile(musicItem(4, "ogg")));
    QVERIFY(file && file->isOpen());
    // Each created folder gets mode 0700, the partial file and the index 0600.
    for (const QString& made : {_tmp->path() + "/made", _tmp->path() + "/made/for", folder})
        QCOMPARE(modeOf(made), 0700);
    QCOMPARE(modeOf(folder + name(4, "ogg") + ".vrtzpart"), 0600);
    QCOMPARE(modeOf(folder + "cache.cfg"), 0600);
}

// Runs the tests without a GUI. The core event loop still drives the deferred read that QTRY and
// processEvents wait for.
QTEST_GUILESS_MAIN(TestPlayerCache)
#include "tst_playercache.moc"
