// vk-test-labels: unit player gui
// Moving the media cache to another folder: by rename on one volume, by copy
// onto another, cancel and roll-back, and the refusals before anything moves.
#include "cachefixture.h"
#include "copydialogwatch.h"
#include "copyprogressdialog.h"
#include "fakes.h"
#include "inifile.h"
#include "modalbox.h"
#include "playercache.h"
#include "playercachecopythread.h"
#include "playerservices.h"
#include "../toolkit/testskin.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace CacheFixture;

namespace {

// Sixty seconds, the limit for every wait here: moves of several megabytes and dialogs polled
// every 5 ms must finish within it.
const int kWait = 60000;

// A failed QVERIFY here returns from this helper only; the failure is still recorded for the
// running test.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that can't be opened reads as an empty array, so a missing file compares like an empty
// one.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One song of a cache built by makeCache; `move` expects the cache's access order to be ascending
// by `seconds` (10, 20, 30 gives ids 2, 7, 1).
struct Song
{
    qint64 id;
    // Complete songs get exactly this many bytes on disk; partial ones always get 1000, whatever
    // is recorded.
    qint64 size; // recorded in the index; the file holds as many bytes
    bool partial;
    quint64 seconds;
};

// A cache folder with the songs' files and an index naming them.
void makeCache(const QString& folder, const QList<Song>& songs)
{
    // mkpath lets the helper build a cache in a folder that does not exist yet.
    QVERIFY(QDir().mkpath(folder));
    // The index opens with the entry count on its own line, then one entry() per song in list
    // order.
    QByteArray index = QByteArray::number(songs.size()) + '\n';
    for (const Song& s : songs) {
        // A partial song's file carries the ".vrtzpart" suffix after its name.
        const QString file = folder + "/" + name(s.id, "mp3") + (s.partial ? ".vrtzpart" : "");
        // Filled with one letter chosen by id so files differ, e.g. id 2 gives 'c' and id 27 gives
        // 'b'.
        writeFile(file, QByteArray(int(s.partial ? 1000 : s.size), char('a' + s.id % 26)));
        index += entry(s.id, "mp3", s.seconds, s.size);
    }
    // The index is written after every file it names exists.
    writeFile(folder + "/cache.cfg", index);
}

// What an index names: id to recorded size.
QMap<fileid_t, qint64> indexOf(const QString& folder)
{
    // readCacheFile fills the table from the index; its result is not checked, so an unreadable
    // index yields an empty map.
    PlayerCacheTable table;
    PlayerCacheIndex::readCacheFile(folder + "/cache.cfg", &table);
    // A map keyed by id compares equal whatever order the index lists its entries in.
    QMap<fileid_t, qint64> out;
    for (const PlayerCachedFileInfo& e : table)
        out.insert(e.fileId, e.size);
    return out;
}

QStringList filesIn(const QString& folder)
{
    // Only regular files, sorted by name, so expected lists are sorted before comparing; a missing
    // folder lists nothing.
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// A folder on another volume than base, or empty.
QString otherVolume(const QString& base)
{
    // /dev/shm is the only candidate checked.
    const QString shm = QStringLiteral("/dev/shm");
    const QStorageInfo here(base), there(shm);
    // Empty when /dev/shm is unusable, shares base's device (a rename would still work), or can't
    // be written.
    if (!there.isValid() || there.device() == here.device() || !QFileInfo(shm).isWritable())
        return QString();
    return shm;
}

} // namespace

// Each slot runs against a fresh temporary folder, config and fake platform made in init() and
// removed in cleanup().
class TestPlayerCacheRelocation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void dialogStates_data();
    void dialogStates();
    void sameFolderRefused();
    void emptyOldIndexMovesNothing();
    void move_data();
    void move();
    void escapeOnFinishedIsSuccess();
    void cancelAfterFirstOfThreeRollsBack();
    void partialOnlyIndexMoves_data();
    void partialOnlyIndexMoves();
    void existingFolderKeepsItsMode();
    void foreignFilesNeverReplaced_data();
    void foreignFilesNeverReplaced();
    void refusedBeforeMoving_data();
    void refusedBeforeMoving();

private:
    // Points the new folder at another volume; skips when there is none.
    void newFolderOnAnotherVolume();

    QTemporaryDir* _tmp = nullptr;
    // Owns the folder on the other volume; reset in cleanup() so it is removed after each test
    // that made it.
    std::unique_ptr<QTemporaryDir> _away;
    IniFile::Ini* _conf = nullptr;
    Platform::FakePlatform* _platform = nullptr;
    // _old is always under _tmp; _new moves to another volume only through
    // newFolderOnAnotherVolume().
    QString _old;
    QString _new;
};

// QSKIP returns only from this helper, leaving _away null, so callers check it and return
// themselves.
void TestPlayerCacheRelocation::newFolderOnAnotherVolume()
{
    const QString volume = ::otherVolume(_tmp->path());
    if (volume.isEmpty())
        QSKIP("no writable folder on another volume (/dev/shm) than the temporary folder");
    // QTemporaryDir fills in the trailing X's with a unique name.
    _away.reset(new QTemporaryDir(volume + "/vk-relocation-XXXXXX"));
    QVERIFY(_away->isValid());
    // The "new" subfolder is not created here, so the move has to make it.
    _new = _away->path() + "/new";
}

void TestPlayerCacheRelocation::initTestCase()
{
    // The skin is loaded once, before any dialog is built.
    QVERIFY(TestSkin::load());
    PlayerServices::setServiceDomain(QLatin1String(domain()));
}

void TestPlayerCacheRelocation::init()
{
    _tmp = new QTemporaryDir;
    QVERIFY(_tmp->isValid());
    _conf = new IniFile::Ini(_tmp->path() + "/user.ini");
    // A 2^40-byte limit keeps the cache size limit out of every test.
    _conf->set("player", "max-cache-size", QString::number(Q_INT64_C(1) << 40));
    conf0 = _conf;
    _platform = new Platform::FakePlatform;
    // Free space of 2^40 bytes passes the space check unless a test lowers it, as
    // refusedBeforeMoving does.
    _platform->systemInfo.freeBytes = quint64(1) << 40;
    _old = _tmp->path() + "/old";
    _new = _tmp->path() + "/new";
    // The configured folder ends in a slash while _old does not; sameFolderRefused relies on both
    // naming one folder.
    _conf->set("player", "cache-directory", _old + "/");
}

void TestPlayerCacheRelocation::cleanup()
{
    // Clears any hook whose lambda captures the finished test's locals.
    PlayerCacheCopyThread::setFileMovedHook({});
    // The cache singleton goes before the platform and config it may use.
    delete PlayerCache::instance();
    _away.reset();
    delete _platform;
    conf0 = nullptr;
    delete _conf;
    delete _tmp;
}

void TestPlayerCacheRelocation::dialogStates_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QList<int>>("buttons");
    QTest::addColumn<bool>("progress");
    QTest::addColumn<QString>("text"); // empty: the label is hidden
    using L = QList<int>;
    // Each row: the state to set, the standard buttons expected, whether the bar shows, and the
    // label text.
    QTest::newRow("Run") << int(CopyProgressDialog::Run) << L{QDialogButtonBox::Cancel} << true << QString();
    QTest::newRow("Rejected") << int(CopyProgressDialog::Rejected) << L{QDialogButtonBox::Ok} << false
                              << "Copying has been canceled.";
    QTest::newRow("Finished") << int(CopyProgressDialog::Finished) << L{QDialogButtonBox::Ok} << false
                              << "Copying has succeeded.";
    QTest::newRow("CacheEmpty") << int(CopyProgressDialog::CacheEmpty) << L{QDialogButtonBox::Ok} << false
                                << "Cache is empty. Player cache's changed directory.";
    QTest::newRow("Error") << int(CopyProgressDialog::Error) << L{QDialogButtonBox::Ok} << false
                           << "Error has been occurred.";
    // None shows no button, no bar and no label.
    QTest::newRow("None") << int(CopyProgressDialog::None) << L{} << false << QString();
}

void TestPlayerCacheRelocation::dialogStates()
{
    QFETCH(int, state);
    QFETCH(QList<int>, buttons);
    QFETCH(bool, progress);
    QFETCH(QString, text);
    CopyProgressDialog dialog("Copying cache files in progress...");
    QCOMPARE(dialog.state(), CopyProgressDialog::None);
    // Every state is reached from a running copy with a value shown.
    dialog.setState(CopyProgressDialog::Run);
    dialog.setValue(40);
    dialog.setState(CopyProgressDialog::Error);
    dialog.setState(CopyProgressDialog::DialogState(state));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(int(dialog.state()), state);
    QList<int> shown;
    for (QAbstractButton* b : dialog.buttonBox()->buttons())
        shown << int(dialog.buttonBox()->standardButton(b));
    QCOMPARE(shown, buttons);
    QCOMPARE(dialog.progressBar()->isVisible(), progress);
    // The 40 set above is gone: entering Run again resets the bar to -1.
    if (progress)
        QCOMPARE(dialog.progressBar()->value(), -1); // reset: empty
    // textLabel() may be null, hence the null check before isVisible().
    QCOMPARE(dialog.textLabel() && dialog.textLabel()->isVisible(), !text.isEmpty());
    if (!text.isEmpty()) {
        QCOMPARE(dialog.textLabel()->text(), text);
        // Ok as default lets Enter close the box.
        QVERIFY(dialog.buttonBox()->button(QDialogButtonBox::Ok)->isDefault());
    }
    // Screenshots are taken only when VK_SCREENSHOT_DIR is set, and only for Run and Finished.
    const QString shots = qEnvironmentVariable("VK_SCREENSHOT_DIR");
    if (!shots.isEmpty() && (state == CopyProgressDialog::Run || state == CopyProgressDialog::Finished)) {
        // Run's bar was reset, so 40 is set again for a non-empty bar in the shot.
        if (state == CopyProgressDialog::Run)
            dialog.setValue(40);
        QDir().mkpath(shots);
        QVERIFY(dialog.grab().save(shots + "/copyprogressdialog-" + QTest::currentDataTag() + ".png"));
    }
}

void TestPlayerCacheRelocation::sameFolderRefused()
{
    makeCache(_old, {{1, 100, false, 10}});
    const QByteArray index = readFile(_old + "/cache.cfg");
    // The same folder given with and without a trailing slash is refused.
    QVERIFY(!PlayerCache::instance()->mergeCache(_old, _old + "/"));
    QCOMPARE(readFile(_old + "/cache.cfg"), index);
    // The song's file and cache.cfg are both still there.
    QCOMPARE(filesIn(_old).size(), 2);
}

void TestPlayerCacheRelocation::emptyOldIndexMovesNothing()
{
    QVERIFY(QDir().mkpath(_old));
    // An index file of zero bytes.
    writeFile(_old + "/cache.cfg", QByteArray());
    bool boxSeen = false;
    // A box only shows inside a modal event loop, where this timer fires; it rejects any box and
    // records it.
    QTimer guard;
    connect(&guard, &QTimer::timeout, this, [&] {
        if (QDialog* d = ModalBox::active()) {
            boxSeen = true;
            d->reject();
        }
    });
    // Polls every 5 ms.
    guard.start(5);
    QVERIFY(PlayerCache::instance()->mergeCache(_old, _new));
    QCoreApplication::processEvents();
    QVERIFY(!boxSeen);
    // The new folder stays empty or absent; filesIn lists nothing either way.
    QVERIFY(filesIn(_new).isEmpty());
}

void TestPlayerCacheRelocation::move_data()
{
    QTest::addColumn<bool>("otherVolume");
    QTest::addColumn<bool>("newHasCache");
    QTest::newRow("by rename") << false << false;
    QTest::newRow("by copy onto another volume") << true << false;
    QTest::newRow("into a folder with a cache of its own") << false << true;
}

void TestPlayerCacheRelocation::move()
{
    QFETCH(bool, otherVolume);
    QFETCH(bool, newHasCache);
    if (otherVolume) {
        newFolderOnAnotherVolume();
        // After a skip or a failure in the helper there is nothing to move into.
        if (QTest::currentTestFailed() || !_away)
            return;
    }
    // 4 MB in all: the 3 MB file is 75 % whatever comes before it.
    makeCache(_old, {{1, 1 << 20, false, 30}, {2, 3 << 20, false, 10}});
    if (newHasCache)
        // The same song as the old cache's second one, older, and another.
        makeCache(_new, {{2, 50, false, 5}, {7, 70, false, 20}});

    QList<int> percents;
    // No hook: the worker never pauses.
    PlayerCacheCopyThread::setFileMovedHook({});
    QSignalSpy started(PlayerCache::instance(), &PlayerCache::copyStarted);
    QString shownText;
    // When the dialog reaches Finished, its text and bar are read, then Ok closes it.
    whenDialogIn(CopyProgressDialog::Finished, [&](CopyProgressDialog* d) {
        shownText = d->textLabel()->text();
        percents << d->progressBar()->value();
        d->buttonBox()->button(QDialogButtonBox::Ok)->click();
    });
    QVERIFY(PlayerCache::instance()->mergeCache(_old, _new));
    // One copyStarted per move.
    QCOMPARE(started.count(), 1);
    QCOMPARE(shownText, QString("Copying has succeeded."));
    // The bar shows 100 at the end.
    QCOMPARE(percents, QList<int>{100});

    // A copied index stays behind; one moved by rename is gone.
    const QStringList left = otherVolume ? QStringList{"cache.cfg"} : QStringList();
    QCOMPARE(filesIn(_old), left);
    const QStringList expected = QStringList{name(1, "mp3"), name(2, "mp3"), "cache.cfg"} +
                                 (newHasCache ? QStringList{name(7, "mp3")} : QStringList());
    QStringList sortedExpected = expected;
    sortedExpected.sort();
    QCOMPARE(filesIn(_new), sortedExpected);
    // The old folder's file replaced the new folder's one of the same name.
    QCOMPARE(QFileInfo(_new + "/" + name(2, "mp3")).size(), qint64(3 << 20));

    PlayerCacheTable merged;
    qint64 total = 0;
    PlayerCacheIndex::readCacheFile(_new + "/cache.cfg", &merged, &total);
    QCOMPARE(merged.size(), newHasCache ? 3 : 2);
    for (const PlayerCachedFileInfo& e : merged)
        QVERIFY2(e.path.startsWith(_new + "/"), qPrintable(e.path));
    if (newHasCache) {
        // Both indexes have two entries: the old ones win.
        QCOMPARE(merged.value(2).size, qint64(3 << 20));
        // 1,048,576 + 3,145,728 + 70 = 4,194,374; the new folder's 50-byte entry 2 no longer
        // counts.
        QCOMPARE(total, qint64((1 << 20) + (3 << 20) + 70));
    } else {
        QCOMPARE(total, qint64(4 << 20));
    }
    // In memory: the new folder's paths, ordered by last use.
    PlayerCache* cache = PlayerCache::instance();
    QCOMPARE(cache->totalCacheSize(), total);
    QCOMPARE(cache->cachedFiles().value(1).path, _new + "/" + name(1, "mp3"));
    // Ascending by seconds: 2 (10), 7 (20), 1 (30).
    const QList<fileid_t> order = newHasCache ? QList<fileid_t>{2, 7, 1} : QList<fileid_t>{2, 1};
    QCOMPARE(cache->accessOrder(), order);
}

void TestPlayerCacheRelocation::escapeOnFinishedIsSuccess()
{
    makeCache(_old, {{1, 100, false, 10}});
    // Escape on the Finished dialog still counts as success and the file is in place.
    whenDialogIn(CopyProgressDialog::Finished, [](CopyProgressDialog* d) { d->reject(); });
    QVERIFY(PlayerCache::instance()->mergeCache(_old, _new));
    QVERIFY(QFile::exists(_new + "/" + name(1, "mp3")));
}

void TestPlayerCacheRelocation::cancelAfterFirstOfThreeRollsBack()
{
    // Three songs to move and one song already in the new folder, to show both folders restored.
    makeCache(_old, {{1, 100, false, 10}, {2, 200, false, 20}, {3, 300, false, 30}});
    makeCache(_new, {{9, 90, false, 5}});
    const QStringList oldFiles = filesIn(_old);
    const QMap<fileid_t, qint64> oldIndex = indexOf(_old);
    const QMap<fileid_t, qint64> newIndex = indexOf(_new);
    QCOMPARE(oldIndex.size(), 3);

    // The worker holds after its first file until the cancel has reached it.
    QSemaphore cancelled;
    // The hook runs on the worker after each file; after the first it waits up to kWait for the
    // semaphore.
    PlayerCacheCopyThread::setFileMovedHook([&](PlayerCacheCopyThread*, int moved) {
        if (moved == 1)
            cancelled.tryAcquire(1, kWait);
    });
    QString rejectedText;
    whenDialogIn(CopyProgressDialog::Run, [&](CopyProgressDialog* d) {
        // Cancel once the first file is reported.
        auto* poll = new QTimer(d);
        connect(poll, &QTimer::timeout, d, [&, d, poll] {
            if (d->progressBar()->value() <= 0)
                return;
            poll->stop();
            // The roll-back's end may turn "canceled" into the error at once.
            // The worker goes on only once the cancelled box shows: by then the
            // cancel has reached it, however late this thread gets to run.
            ModalBox::answer(QDialogButtonBox::Ok, [&](QDialog* r) {
                rejectedText = static_cast<CopyProgressDialog*>(r)->textLabel()->text();
                cancelled.release();
            });
            // Clicked only after the answer is set.
            d->buttonBox()->button(QDialogButtonBox::Cancel)->click();
        });
        poll->start(5);
    });
    // A cancelled move returns false.
    QVERIFY(!PlayerCache::instance()->mergeCache(_old, _new));
    QVERIFY2(rejectedText == "Copying has been canceled." || rejectedText == "Error has been occurred.",
             qPrintable(rejectedText));
    // Old files and index are as before, and the new folder holds only its own song and index.
    QCOMPARE(filesIn(_old), oldFiles);
    QCOMPARE(indexOf(_old), oldIndex);
    QStringList kept{name(9, "mp3"), "cache.cfg"};
    kept.sort();
    QCOMPARE(filesIn(_new), kept);
    QCOMPARE(indexOf(_new), newIndex);
}

void TestPlayerCacheRelocation::partialOnlyIndexMoves_data()
{
    QTest::addColumn<bool>("otherVolume");
    QTest::newRow("by rename") << false;
    // Copied, every entry moves whatever its recorded size, and the sources
    // go only once their copies are whole.
    QTest::newRow("by copy onto another volume") << true;
}

void TestPlayerCacheRelocation::partialOnlyIndexMoves()
{
    QFETCH(bool, otherVolume);
    if (otherVolume) {
        newFolderOnAnotherVolume();
        if (QTest::currentTestFailed() || !_away)
            return;
    }
    // Two partial songs recorded with size 0; each file holds 1000 bytes.
    makeCache(_old, {{1, 0, true, 10}, {2, 0, true, 20}});
    // Each source is still whole when its copy is made.
    bool sourcesWhole = true;
    // After each file, every target that exists must hold 1000 bytes and, when copying, its source
    // must still hold 1000 bytes.
    PlayerCacheCopyThread::setFileMovedHook([&](PlayerCacheCopyThread*, int) {
        for (int id : {1, 2}) {
            const QString source = _old + "/" + name(id, "mp3") + ".vrtzpart";
            const QString target = _new + "/" + name(id, "mp3") + ".vrtzpart";
            // Targets not yet made are skipped.
            if (!QFile::exists(target))
                continue;
            if (QFileInfo(target).size() != 1000 || (otherVolume && QFileInfo(source).size() != 1000))
                sourcesWhole = false;
        }
    });
    whenDialogIn(CopyProgressDialog::Finished,
                 [](CopyProgressDialog* d) { d->buttonBox()->button(QDialogButtonBox::Ok)->click(); });
    QVERIFY(PlayerCache::instance()->mergeCache(_old, _new));
    // A copied index stays behind; one moved by rename is gone.
    QCOMPARE(filesIn(_old), otherVolume ? QStringList{"cache.cfg"} : QStringList());
    QStringList moved{name(1, "mp3") + ".vrtzpart", name(2, "mp3") + ".vrtzpart", "cache.cfg"};
    moved.sort();
    QCOMPARE(filesIn(_new), moved);
    QCOMPARE(readFile(_new + "/" + name(1, "mp3") + ".vrtzpart").size(), 1000);
    QCOMPARE(readFile(_new + "/" + name(2, "mp3") + ".vrtzpart").size(), 1000);
    // Both partial entries are in the cache's table after the move.
    QCOMPARE(PlayerCache::instance()->cachedFiles().size(), 2);
    QVERIFY(sourcesWhole);
}

// A folder that was there keeps its mode; only one the move makes is the
// user's alone.
void TestPlayerCacheRelocation::existingFolderKeepsItsMode()
{
    makeCache(_old, {{1, 100, false, 10}});
    QVERIFY(QDir().mkpath(_new));
    // Adds group and other read and search to the folder's existing mode.
    const QFileDevice::Permissions before = QFile::permissions(_new) | QFileDevice::ReadGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::ExeOther;
    QVERIFY(QFile::setPermissions(_new, before));
    whenDialogIn(CopyProgressDialog::Finished,
                 [](CopyProgressDialog* d) { d->buttonBox()->button(QDialogButtonBox::Ok)->click(); });
    QVERIFY(PlayerCache::instance()->mergeCache(_old, _new));
    // The move leaves a folder it did not make with the same mode.
    QCOMPARE(QFile::permissions(_new), before);

    // "made" does not exist, so this second move creates it.
    const QString made = _tmp->path() + "/made";
    whenDialogIn(CopyProgressDialog::Finished,
                 [](CopyProgressDialog* d) { d->buttonBox()->button(QDialogButtonBox::Ok)->click(); });
    QVERIFY(PlayerCache::instance()->mergeCache(_new, made));
    // The folder the move made has no group or other read or search bits.
    QCOMPARE(QFile::permissions(made) & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                         QFileDevice::ExeGroup | QFileDevice::ExeOther),
             QFileDevice::Permissions());
}

// Another program's file with a name the move would take stays as it was:
// the move is refused before anything moves.
void TestPlayerCacheRelocation::foreignFilesNeverReplaced_data()
{
    // The foreign file is put in the new folder before the move.
    QTest::addColumn<QString>("file"); // in the new folder
    QTest::newRow("another program's cache.cfg") << "cache.cfg";
    // The name the old cache's song 1 would take.
    QTest::newRow("a file of a cache file's name that no index names") << name(1, "mp3");
}

void TestPlayerCacheRelocation::foreignFilesNeverReplaced()
{
    QFETCH(QString, file);
    makeCache(_old, {{1, 100, false, 10}});
    const QStringList oldFiles = filesIn(_old);
    // Content unlike any index, so a replaced file shows.
    const QByteArray theirs = "[their settings]\nkeep=1\n";
    QVERIFY(QDir().mkpath(_new));
    writeFile(_new + "/" + file, theirs);
    QSignalSpy started(PlayerCache::instance(), &PlayerCache::copyStarted);
    QString shownTitle;
    // Answers the refusal box with Ok and records its title.
    ModalBox::answer(QDialogButtonBox::Ok, [&](QDialog* box) { shownTitle = box->windowTitle(); });
    QVERIFY(!PlayerCache::instance()->mergeCache(_old, _new));
    QCOMPARE(shownTitle, QString("Can't move the cache"));
    QCOMPARE(started.count(), 0);
    QCOMPARE(readFile(_new + "/" + file), theirs);
    // The new folder holds only the foreign file: nothing was moved in.
    QCOMPARE(filesIn(_new), QStringList{file});
    QCOMPARE(filesIn(_old), oldFiles);
}

void TestPlayerCacheRelocation::refusedBeforeMoving_data()
{
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("shared"); // the new folder is one anyone may write
    QTest::addColumn<QString>("title");
    // The "others may write" row fills %1 in before comparing.
    QTest::addColumn<QString>("text"); // %1: the new folder
    // freeBytes is one byte short in every row; the other two rows still expect their own box, so
    // the readable and shared checks come before the space check.
    QTest::newRow("not enough space") << true << false << "Not enough space"
                                      << "You don't have enough space in the directory. You need 4.0 MB.";
    QTest::newRow("free space unreadable") << false << false << "Can't read directory resources"
                                           << "VantorKiv couldn't check free space.";
    QTest::newRow("others may write") << true << true << "Can't move the cache"
                                      << "Other users can write to the folder \"%1\".";
}

void TestPlayerCacheRelocation::refusedBeforeMoving()
{
    QFETCH(bool, readable);
    QFETCH(bool, shared);
    QFETCH(QString, title);
    QFETCH(QString, text);
    if (shared) {
        QVERIFY(QDir().mkpath(_new));
        // 0x7777 sets every read, write and execute flag of QFileDevice, for group and others too.
        QVERIFY(QFile::setPermissions(_new, QFileDevice::Permissions(0x7777)));
        // The box shows the folder cleaned and in native separators.
        text = text.arg(QDir::toNativeSeparators(QDir::cleanPath(_new)));
    }
    // 4 MB in all, the size the message asks for.
    makeCache(_old, {{1, 1 << 20, false, 10}, {2, 3 << 20, false, 20}});
    const QStringList oldFiles = filesIn(_old);
    // 4,194,303 bytes, one short of the 4,194,304 needed.
    _platform->systemInfo.freeBytes = (4 << 20) - 1;
    // False makes the free-space query fail.
    _platform->systemInfo.storageReadable = readable;
    QSignalSpy started(PlayerCache::instance(), &PlayerCache::copyStarted);
    QString shownTitle, shownText;
    ModalBox::answer(QDialogButtonBox::Ok, [&](QDialog* box) {
        shownTitle = box->windowTitle();
        // Keeps a label's text only on an exact match, so a wrong message leaves shownText empty.
        for (QLabel* l : box->findChildren<QLabel*>())
            if (l->text() == text)
                shownText = l->text();
    });
    QVERIFY(!PlayerCache::instance()->mergeCache(_old, _new));
    QCOMPARE(shownTitle, title);
    QCOMPARE(shownText, text);
    QCOMPARE(started.count(), 0);
    QCOMPARE(filesIn(_old), oldFiles);
    // The refusal comes before the new folder gets any file.
    QVERIFY(filesIn(_new).isEmpty());
}

// QTEST_MAIN, not the GUI-less one: the tests show dialogs.
QTEST_MAIN(TestPlayerCacheRelocation)
#include "tst_playercacherelocation.moc"
