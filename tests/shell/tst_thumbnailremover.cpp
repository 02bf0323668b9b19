// The thumbnail cleanup thread: batches fixed by their first removal, which
// files a key deletes, working off the queue at shutdown, keys that try to
// reach outside the thumbnail folder, and stopping without a hang.
#include "appinfo.h"
#include "netreqfile.h"
#include "thumbnailremover.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Two 32-character lowercase hex keys. Tests add KeyA and expect its files gone, while KeyB's
// files must stay unless KeyB is added too.
const QString KeyA = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString KeyB = QStringLiteral("fedcba9876543210fedcba9876543210");

// Builds an upload request for a path that does not exist and stores the key under the "MD5"
// user-data entry, which is the only key source these tests give the remover.
NetReqFile itemWithKey(const QByteArray& key)
{
    NetReqFile item = NetReqFile::upReqFile(QStringLiteral("/nowhere/picture.jpg"));
    item.setUserData("MD5", key);
    return item;
}

// Converts with toLatin1 so that QString keys and raw byte keys go through the same item builder.
NetReqFile itemWithKey(const QString& key)
{
    return itemWithKey(key.toLatin1());
}

// Creates or truncates the file and writes one byte. It returns false if the open or the write
// fails, so callers can report the path.
bool touch(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
}

} // namespace

class TestThumbnailRemover : public QObject
{
    Q_OBJECT

private:
    // A fresh temporary folder for each test function. Resetting it in cleanup removes every file
    // a test made.
    std::unique_ptr<QTemporaryDir> _dir;
    QString _thumbs;
    // The global cache location as it was before init changed it. Cleanup restores it so later
    // tests do not see the temporary folder.
    QString _savedCache;

    // _thumbs ends in '/', so a bare file name can be appended directly.
    QString thumb(const QString& name) const { return _thumbs + name; }
    // A failure is recorded with the path, but the calling test keeps running, since QVERIFY2
    // returns only from this helper.
    void make(const QString& path) { QVERIFY2(touch(path), qPrintable(path)); }

    // The interval is in milliseconds, judging by the elapsed-time checks below. Each test sets
    // its own so a batch either fires quickly or never fires during the test.
    std::unique_ptr<ThumbnailRemover> remover(int interval)
    {
        auto r = std::make_unique<ThumbnailRemover>();
        r->setBatchInterval(interval);
        return r;
    }

private slots:
    // Points AppInfo::cachelocation at "<tmp>/cache/" and creates its "thumbs/" folder before each
    // test function.
    void init()
    {
        _savedCache = AppInfo::cachelocation;
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        AppInfo::cachelocation = _dir->path() + QStringLiteral("/cache/");
        _thumbs = AppInfo::cachelocation + QStringLiteral("thumbs/");
        QVERIFY(QDir().mkpath(_thumbs));
    }

    void cleanup()
    {
        AppInfo::cachelocation = _savedCache;
        // The cache location is restored before the folder is removed, so the global never names a
        // deleted folder.
        _dir.reset();
    }

    void batchIsHandledAfterItsInterval()
    {
        make(thumb(KeyA + QStringLiteral(".jpg")));
        make(thumb(KeyB + QStringLiteral(".jpg")));
        auto r = remover(300);
        QCOMPARE(r->batchInterval(), 300);

        QElapsedTimer clock;
        // The clock starts before add, so the elapsed time covers the whole wait for the batch.
        clock.start();
        r->add(itemWithKey(KeyA));
        // Nothing happens before the timer fires on this thread.
        QVERIFY(QFile::exists(thumb(KeyA + QStringLiteral(".jpg"))));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(thumb(KeyA + QStringLiteral(".jpg"))), 60000);
        // A bound of 250 instead of 300 leaves 50 ms of slack for timer coarseness.
        QVERIFY2(clock.elapsed() >= 250, QByteArray::number(clock.elapsed()));
        QVERIFY(QFile::exists(thumb(KeyB + QStringLiteral(".jpg"))));
        // One walk for the first batch. The KeyB file still being there shows that only the added
        // key's files are removed.
        QCOMPARE(r->folderWalks(), 1);

        // The next removal starts a new batch.
        r->add(NetReqFileList(QList<NetReqFile>{itemWithKey(KeyB)}));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(thumb(KeyB + QStringLiteral(".jpg"))), 60000);
        QCOMPARE(r->folderWalks(), 2);
    }

    void manyRemovalsShareOneWalk()
    {
        QStringList keys;
        for (int i = 0; i < 100; ++i) {
            // The arg call pads each number with zeros to 32 digits, so 7 becomes 31 zeros
            // followed by 7, matching the key length.
            keys << QStringLiteral("%1").arg(i, 32, 10, QLatin1Char('0'));
            make(thumb(keys.last() + QStringLiteral(".png")));
        }
        auto r = remover(200);
        for (const QString& key : keys)
            r->add(itemWithKey(key));
        QTRY_VERIFY_WITH_TIMEOUT(QDir(_thumbs).entryList(QDir::Files).isEmpty(), 60000);
        // All 100 adds land within one 200 ms interval, so one folder walk must remove every file.
        QCOMPARE(r->folderWalks(), 1);
    }

    void firstRemovalFixesTheTime()
    {
        auto r = remover(10000);
        // -1 means no batch is pending.
        QCOMPARE(r->batchTimeLeft(), -1);
        r->add(itemWithKey(KeyA));
        QElapsedTimer clock;
        clock.start();
        // QTRY_VERIFY spins the event loop until at least 200 ms have passed since the first add.
        QTRY_VERIFY(clock.elapsed() >= 200);
        r->add(itemWithKey(KeyB));
        // A later removal of the same batch does not push the time out.
        QVERIFY2(r->batchTimeLeft() <= 10000 - 150, QByteArray::number(r->batchTimeLeft()));
        QVERIFY(r->batchTimeLeft() > 0);
    }

    void itemsWithoutKeyTouchNothing()
    {
        // A file named exactly KeyA with no extension. It would match any key that reached it.
        make(thumb(KeyA));
        auto r = remover(50);
        // These three items carry no key, an empty key, or nothing at all.
        r->add(NetReqFile::upReqFile(QStringLiteral("/nowhere/a.jpg")));
        r->add(itemWithKey(QByteArray()));
        r->add(NetReqFile());
        // Time left returning to -1 shows that any batch these items opened has ended.
        QTRY_COMPARE_WITH_TIMEOUT(r->batchTimeLeft(), -1, 60000);
        // Destroying the remover finishes any pending work before the file count is taken.
        r.reset();
        QCOMPARE(QDir(_thumbs).entryList(QDir::Files).size(), 1);
    }

    void keyMatchesTheFirst32Characters()
    {
        // Every name in "gone" begins with all 32 characters of KeyA, whatever follows them.
        const QStringList gone = {KeyA, KeyA + QStringLiteral(".jpg"), KeyA + QStringLiteral("_64x64.png"),
                                  KeyA + KeyB};
        // Each name in "kept" differs within the first 32 characters: it has only 31 of them, a
        // leading character, upper case, or the other key.
        const QStringList kept = {KeyA.left(31), KeyA.left(31) + QStringLiteral("x.jpg"),
                                  QStringLiteral("x") + KeyA, KeyA.toUpper() + QStringLiteral(".jpg"),
                                  KeyB + QStringLiteral(".jpg")};
        for (const QString& name : gone + kept)
            make(thumb(name));
        // A 60 s interval does not fire during the test, so any deletion here comes from the
        // destructor.
        auto r = remover(60000);
        r->add(itemWithKey(KeyA));
        r.reset();
        for (const QString& name : gone)
            QVERIFY2(!QFile::exists(thumb(name)), qPrintable(name));
        for (const QString& name : kept)
            QVERIFY2(QFile::exists(thumb(name)), qPrintable(name));
    }

    void shutdownWorksOffTheQueue()
    {
        make(thumb(KeyA + QStringLiteral(".jpg")));
        make(thumb(KeyB + QStringLiteral(".jpg")));
        auto r = remover(600000);
        r->add(itemWithKey(KeyA));
        r->add(itemWithKey(KeyB));
        // The destructor must work off both queued keys before it returns, because the checks
        // follow right away.
        r.reset();
        QVERIFY(!QFile::exists(thumb(KeyA + QStringLiteral(".jpg"))));
        QVERIFY(!QFile::exists(thumb(KeyB + QStringLiteral(".jpg"))));
    }

    void hostileKeysStayInside_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("parent folder") << QByteArray("../outside");
        // This key climbs out of thumbs/ toward the victim file in the outside folder.
        QTest::newRow("parent 32") << QByteArray("../../outside/victim.jpg_______");
        QTest::newRow("absolute") << QByteArray("/etc/passwd");
        QTest::newRow("absolute victim") << QByteArray("@victim");
        QTest::newRow("dot") << QByteArray(".");
        QTest::newRow("dot dot") << QByteArray("..");
        QTest::newRow("slash") << QByteArray("/");
        QTest::newRow("wildcard") << QByteArray("*");
        // A key made only of '?' characters, which would match every file if it were read as a
        // wildcard pattern.
        QTest::newRow("wildcards 32") << QByteArray(32, '?');
        QTest::newRow("subfolder") << QByteArray("sub");
        QTest::newRow("link") << QByteArray("link");
        // The explicit length of 5 keeps the embedded NUL and the "x" after it.
        QTest::newRow("nul") << QByteArray("sub\0x", 5);
        QTest::newRow("empty") << QByteArray();
    }

    void hostileKeysStayInside()
    {
        QFETCH(QByteArray, key);
        // A folder beside cache/, outside the thumbnail folder.
        const QString outside = _dir->path() + QStringLiteral("/outside/");
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(QDir().mkpath(_thumbs + QStringLiteral("sub")));
        // The victims sit where the row keys could lead: the outside folder, the cache root, a
        // subfolder of thumbs/, and the temporary root.
        const QStringList victims = {
            outside + QStringLiteral("victim.jpg"), outside + QStringLiteral("outside"),
            AppInfo::cachelocation + QStringLiteral("outside"), _thumbs + QStringLiteral("sub/sub"),
            _dir->path() + QStringLiteral("/outside.jpg")};
        for (const QString& v : victims)
            make(v);
        // A symbolic link inside thumbs/ that points at the outside victim. The link itself must
        // survive too.
        QVERIFY(QFile::link(outside + QStringLiteral("victim.jpg"), _thumbs + QStringLiteral("link")));
        // The KeyB file must survive as well, which shows that wildcard keys did not match it.
        make(thumb(KeyB + QStringLiteral(".jpg")));
        // "@victim" stands for the absolute path of a file outside.
        if (key == "@victim")
            key = (outside + QStringLiteral("victim.jpg")).toLatin1();

        auto r = remover(50);
        r->add(itemWithKey(key));
        // A sound key in the same batch tells when the walk has been done.
        make(thumb(KeyA + QStringLiteral(".jpg")));
        r->add(itemWithKey(KeyA));
        // The KeyA file going away shows that the batch holding the tested key has been walked.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(thumb(KeyA + QStringLiteral(".jpg"))), 60000);
        r.reset();

        for (const QString& v : victims)
            QVERIFY2(QFile::exists(v), qPrintable(v));
        QVERIFY(QFileInfo(_thumbs + QStringLiteral("link")).isSymLink());
        QVERIFY(QFile::exists(thumb(KeyB + QStringLiteral(".jpg"))));
    }

    void noCacheFolderDeletesNothing_data()
    {
        QTest::addColumn<QString>("cache");
        QTest::newRow("empty") << QString();
        QTest::newRow("relative") << QStringLiteral("cache/");
    }

    // Without an absolute cache folder nothing below the working folder may go.
    void noCacheFolderDeletesNothing()
    {
        QFETCH(QString, cache);
        const QString saved = QDir::currentPath();
        // Relative cache paths now resolve inside the temporary folder.
        QVERIFY(QDir::setCurrent(_dir->path()));
        QVERIFY(QDir().mkpath(QStringLiteral("thumbs")));
        // These two files sit where an empty or a relative cache location could lead.
        make(QStringLiteral("thumbs/") + KeyA);
        make(QStringLiteral("cache/thumbs/") + KeyA);
        AppInfo::cachelocation = cache;
        auto r = remover(60000);
        r->add(itemWithKey(KeyA));
        r.reset();
        const bool plain = QFile::exists(QStringLiteral("thumbs/") + KeyA);
        const bool below = QFile::exists(QStringLiteral("cache/thumbs/") + KeyA);
        // The working folder is restored before any check, so a failing check cannot leave it
        // changed.
        QVERIFY(QDir::setCurrent(saved));
        QVERIFY(plain);
        QVERIFY(below);
    }

    // The stop request must reach the thread wherever it is: just started,
    // asleep, or busy with a batch.
    void stopNeverHangs()
    {
        for (int i = 0; i < 300; ++i) {
            // Every third remover uses interval 0, odd ones get a key, and each one is destroyed
            // at the end of its iteration. This stops threads in varied states.
            auto r = remover(i % 3 == 0 ? 0 : 60000);
            if (i % 2)
                r->add(itemWithKey(KeyA));
            if (i % 5 == 0)
                QCoreApplication::processEvents();
            if (i % 7 == 0)
                QThread::yieldCurrentThread();
        }
        // Construction starts the thread, and QTRY_VERIFY waits until it reports running.
        ThumbnailRemover idle;
        QTRY_VERIFY(idle.isRunning());
    }

    void registersAsTheRemover()
    {
        // Cleared first so the result does not depend on earlier tests.
        ThumbnailRemoverInterface::setInstance(nullptr);
        {
            ThumbnailRemover r;
            ThumbnailRemoverInterface::setInstance(&r);
            QCOMPARE(ThumbnailRemoverInterface::instance(), static_cast<ThumbnailRemoverInterface*>(&r));
        }
        // Once r goes out of scope the instance is null again, so the destructor is expected to
        // unregister it.
        QCOMPARE(ThumbnailRemoverInterface::instance(), nullptr);
    }
};

QTEST_GUILESS_MAIN(TestThumbnailRemover)
#include "tst_thumbnailremover.moc"
