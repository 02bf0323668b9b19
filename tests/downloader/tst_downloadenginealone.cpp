// The download engine on its own: no window, a fake host, a scripted HTTP
// server on loopback. Whole downloads over one and several connections,
// resumes from the bytes on disk and from stored ranges, and answers that
// must not end as a finished file.
// vk-test-labels: unit downloader
// vk-test-sources: downloadenginehostfake.h downloadwaits.h

#include "downloadenginehostfake.h"
#include "downloadwaits.h"
#include "fakes.h"
#include "inifile.h"
#include "netfile.h"
#include "scriptedhttpserver.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <memory>
#include <sys/xattr.h>

namespace {

QByteArray pattern(qint64 size)
{
    QByteArray data(int(size), Qt::Uninitialized);
    QRandomGenerator gen(0x5eed);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(gen.bounded(256));
    return data;
}

// The range note of a file; empty when it has none.
QByteArray noteOf(const QString& path)
{
    char buffer[8192];
    const ssize_t n = ::lgetxattr(QFile::encodeName(path).constData(), DownloadEngine::rangeNoteName(),
                                  buffer, sizeof buffer);
    return n < 0 ? QByteArray() : QByteArray(buffer, int(n));
}

bool setNoteOf(const QString& path, const QByteArray& note)
{
    return ::lsetxattr(QFile::encodeName(path).constData(), DownloadEngine::rangeNoteName(), note.constData(),
                       size_t(note.size()), 0) == 0;
}

// The disk of the suite's cases that cut the power.
Platform::FakeStorage* g_storage = nullptr;
QByteArray g_data;

// Every note seen at the engine's "written" checkpoints that claimed bytes a
// completed sync had not put on the disk, the distinct notes seen, and the
// queue file's record at each of those checkpoints: what any write of the
// queue would store then.
QStringList g_noteMismatches;
QSet<QByteArray> g_notesSeen;
QList<DownloadPartsList> g_recordsSeen;

void compareNote(const char* point, const NetReqFile& item)
{
    if (qstrcmp(point, "written") != 0 || !item.hasUserData(DownloadEngine::kLiveParts))
        return;
    g_recordsSeen << item.userData("parts").value<DownloadPartsList>();
    const QString path = item.localFolderName() + QLatin1Char('/') + item.userData("tempFileName").toString();
    const QByteArray note = noteOf(path);
    const QList<QByteArray> words = note.split(' ');
    if (words.size() < 4)
        return;
    g_notesSeen.insert(note);
    if (words.at(2) != item.userData("rangesToken").toString().toLatin1()) {
        g_noteMismatches << QString::fromLatin1("another token: " + note);
        return;
    }
    if (!g_storage)
        return;
    // Every byte the note does not call missing is on the disk, as the
    // last completed sync put it there.
    const QByteArray synced = g_storage->syncedBytes(path);
    qint64 at = 0;
    const auto check = [&](qint64 from, qint64 to) {
        if (from < to && (synced.size() < to ||
                          synced.mid(int(from), int(to - from)) != g_data.mid(int(from), int(to - from))))
            g_noteMismatches << QStringLiteral("bytes [%1,%2) noted, not synced: %3")
                                    .arg(from)
                                    .arg(to)
                                    .arg(QString::fromLatin1(note));
    };
    // The ranges follow the size, and what vouches for the bytes where the
    // note says it.
    for (int i = words.at(0) == "3" ? 5 : 4; i + 1 < words.size(); i += 2) {
        check(at, words.at(i).toLongLong());
        at = words.at(i).toLongLong() + words.at(i + 1).toLongLong();
    }
    check(at, g_data.size());
}

// The queue file's records of the case (the host's), and every time a take
// of bytes left a connection a step or more past the last record: what a
// kill then would fetch again.
const QList<DownloadPartsList>* g_records = nullptr;
QStringList g_lateRecords;
const qint64 kRecordStep = 512 * 1024;

void checkRecordStep(const char* point, const NetReqFile& item)
{
    if (qstrcmp(point, "written") != 0 || !g_records || g_records->isEmpty() ||
        !item.hasUserData(DownloadEngine::kLiveParts))
        return;
    const DownloadPartsList live = item.userData(DownloadEngine::kLiveParts).value<DownloadPartsList>();
    const DownloadPartsList& recorded = g_records->last();
    // A range is known by its end; one gone from the live list is done.
    for (int j = 0; j + 1 < recorded.size(); j += 2) {
        const qint64 end = recorded.at(j) + recorded.at(j + 1);
        qint64 now = end;
        for (int i = 0; i + 1 < live.size(); i += 2)
            if (live.at(i) + live.at(i + 1) == end)
                now = live.at(i);
        if (now - recorded.at(j) >= kRecordStep)
            g_lateRecords
                << QStringLiteral("range to %1: at %2, recorded at %3").arg(end).arg(now).arg(recorded.at(j));
    }
}

// The item as the power went, halfway through its transfer; the new name of
// its temporary file reaches the disk with the split, as the system commits
// it a moment later.
NetReqFile g_cut;

void cutHalfway(const char* point, const NetReqFile& item)
{
    if (!g_storage || g_storage->isPowerCut())
        return;
    if (qstrcmp(point, "split") == 0)
        Platform::storage()->syncFolder(item.localFolderName());
    if (qstrcmp(point, "written") != 0 || !item.hasUserData(DownloadEngine::kLiveParts))
        return;
    qint64 missing = 0;
    const DownloadPartsList live = item.userData(DownloadEngine::kLiveParts).value<DownloadPartsList>();
    for (int i = 1; i < live.size(); i += 2)
        missing += live.at(i);
    if (missing > item.size() / 2)
        return;
    g_storage->cutPower();
    // What the queue file and the item hold at that moment.
    g_cut = NetReqFile::downReqFile(item.fileLinkId());
    for (const char* key : {"parts", "tempFileName", "tempFileOwned", "rangesToken"})
        g_cut.setUserData(key, item.userData(key));
}

// The note and the item's token when the transfer was split.
QByteArray g_splitNote;
QString g_splitToken;

void watchSplit(const char* point, const NetReqFile& item)
{
    if (qstrcmp(point, "split") == 0) {
        g_splitNote =
            noteOf(item.localFolderName() + QLatin1Char('/') + item.userData("tempFileName").toString());
        g_splitToken = item.userData("rangesToken").toString();
    }
    compareNote(point, item);
}

// The queue file as the disk holds it now, the writes handed to the
// writers' thread included: what a kill at this moment leaves of it.
NetReqFileList storedQueue(const QString& path)
{
    NetReqFileList::waitForBackgroundWrites();
    NetReqFileList stored;
    stored.read(path);
    return stored;
}

// What a kill right after a download was done leaves: the queue file not
// yet saying so, and the note of the finished file.
QString g_queuePath;
NetReqFileList g_atDone;
QByteArray g_noteAtDone;

void keepAtDone(const char* point, const NetReqFile& item)
{
    if (qstrcmp(point, "done") != 0 || !g_atDone.isEmpty())
        return;
    g_atDone = storedQueue(g_queuePath);
    g_noteAtDone = noteOf(item.localPath());
}

// A kill at a checkpoint, as the suite plays it: at the point, the queue
// file as the disk holds it and every file of the download folder with its
// bytes are kept; the engine then goes on (the hook cannot stop it), and the
// test puts the folder back as it was kept before the next start.
QString g_killPoint;
QString g_killFolder;
bool g_killed = false;
NetReqFileList g_killQueue;
QHash<QString, QByteArray> g_killFiles;

QHash<QString, QByteArray> filesOf(const QString& folder)
{
    QHash<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        files.insert(name, TestFiles::readAll(folder + QLatin1Char('/') + name));
    return files;
}

// Called on the thread that reaches the point: the engine's, or the one
// that gives names ("claimed").
void killAt(const char* point, const NetReqFile&)
{
    if (g_killed || g_killPoint != QLatin1String(point))
        return;
    g_killed = true;
    g_killQueue = storedQueue(g_queuePath);
    g_killFiles = filesOf(g_killFolder);
}

// The download folder holds exactly the files kept, with their bytes.
bool putBack(const QString& folder, const QHash<QString, QByteArray>& files)
{
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (!QFile::remove(folder + QLatin1Char('/') + name))
            return false;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        if (!TestFiles::writeAll(folder + QLatin1Char('/') + it.key(), it.value()))
            return false;
    return true;
}

} // namespace

class TestDownloadEngineAlone : public QObject
{
    Q_OBJECT

    std::unique_ptr<IniFile::Ini> _conf;
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<ScriptedHttpServer> _server;
    std::unique_ptr<DownloadEngineHostFake> _host;
    std::unique_ptr<DownloadEngine> _engine;
    Platform::FakeSystemInfo _system;
    // The disk of a case that cuts the power; it outlives the engine.
    std::unique_ptr<Platform::FakeStorage> _storage;

    Platform::FakeStorage& installStorage()
    {
        _storage.reset(new Platform::FakeStorage);
        Platform::setStorage(_storage.get());
        _storage->watch(_dir->path());
        return *_storage;
    }

    void setUpEngine(int connections)
    {
        Platform::setSystemInfo(&_system);
        _conf.reset(new IniFile::Ini);
        _conf->set("downloader", "read-delay", 0);
        _conf->set("downloader", "connection-count", connections);
        _conf->set("downloader", "max-connection-count", connections);
        _conf->set("downloader", "multiconnect-min-file-size", 64);
        _conf->set("downloader", "download-still-timeout", 5);
        conf0 = _conf.get();
        _dir.reset(new QTemporaryDir);
        QVERIFY(_dir->isValid());
        _server.reset(new ScriptedHttpServer);
        QVERIFY(_server->listen());
        _host.reset(new DownloadEngineHostFake);
        _engine.reset(new DownloadEngine(&_host->transfers, _host.get()));
        _host->engine = _engine.get();
    }

    NetReqFile makeItem(qint64 id, const QString& name, qint64 size)
    {
        NetReqFile item = NetReqFile::downReqFile(id);
        item.setFileLinkId(id);
        item.setFileName(name);
        // In a folder of the service, as the queue file keeps only those.
        item.setFolderId(1);
        item.setLocalFolderName(_dir->path());
        item.setLocalFileName(name);
        item.setSize(size);
        item.setAction(NetRequester::Queue);
        item.setDirectUrl(_server->url(QStringLiteral("/") + name).toString());
        return item;
    }

    // A queued item whose server sends in small pieces from this thread.
    NetReqFile trickledItem(qint64 id, const QString& name, const QByteArray& data)
    {
        _server->route(QLatin1Char('/') + name,
                       ScriptedHttpServer::bytes(data).withRanges().trickle(64 << 10, 5));
        NetReqFile item = makeItem(id, name, data.size());
        _host->append(item);
        return item;
    }

    // The same over four connections, on a disk that keeps only what a
    // sync covered: the suite's checkpoints see it, and the file's bytes.
    NetReqFile trickledOnFakeDisk(qint64 id, const QString& name, qint64 size)
    {
        setUpEngine(4);
        g_storage = &installStorage();
        g_data = pattern(size);
        return trickledItem(id, name, g_data);
    }

    // The program ends as by a kill: what it still does on its way out is
    // not on the stored queue the test kept.
    void kill()
    {
        for (NetFile* f : _engine->entries().keys())
            f->abort();
        _engine.reset();
        _host.reset();
    }

    // A new start on a stored queue, as the window makes it: every item
    // waits, and what ran before starts again at once, in the queue's order.
    QList<NetReqFile> restartOn(const NetReqFileList& stored)
    {
        _host.reset(new DownloadEngineHostFake);
        _engine.reset(new DownloadEngine(&_host->transfers, _host.get()));
        _host->engine = _engine.get();
        QList<NetReqFile> items;
        for (NetReqFile item : stored) {
            const NetReqFile::State was = item.state();
            _host->append(item, NetReqFile::Queued);
            if (was == NetReqFile::Transmiting || was == NetReqFile::Suspended) {
                item.setAction(NetRequester::TransmitNow);
                _engine->startTransmission(item, false);
            }
            items << item;
        }
        _engine->slotAvailable();
        return items;
    }

    // Items of 100000 bytes that start one at a time (one slot, no extra
    // ones for small files), each with bytes of its own, which the scripted
    // server sends.
    QList<NetReqFile> oneAtATime(const QString& stem, qint64 firstId, int count, QList<QByteArray>* data)
    {
        _conf->set("downloader", "available-slots", 1);
        _conf->set("downloader", "force-download", false);
        QList<NetReqFile> items;
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("%1%2.bin").arg(stem).arg(i);
            *data << pattern(100000).mid(i) + QByteArray(i, char('a' + i));
            _server->route(QLatin1Char('/') + name, ScriptedHttpServer::bytes(data->last()).withRanges());
            items << makeItem(firstId + i, name, 100000);
            _host->append(items.last());
        }
        return items;
    }

    // A temporary file of the item's size as a kill left it: the item's
    // bytes but for the ranges given, which hold rubbish, and the note given
    // (BOOT and TOKEN stand for this boot and the token; none when empty);
    // the item's record names the file and the token.
    bool plantTemp(NetReqFile& item, const QByteArray& data, const DownloadPartsList& rubbish,
                   QByteArray note, const QByteArray& token)
    {
        QByteArray disk = data;
        for (int i = 0; i + 1 < rubbish.size(); i += 2)
            disk.replace(int(rubbish.at(i)), int(rubbish.at(i + 1)), QByteArray(int(rubbish.at(i + 1)), 'x'));
        const QString name = item.localFileName() + QStringLiteral(".tmp");
        const QString temp = _dir->path() + QLatin1Char('/') + name;
        if (!TestFiles::writeAll(temp, disk) ||
            (!note.isEmpty() && !setNoteOf(temp, note.replace("BOOT", _system.boot).replace("TOKEN", token))))
            return false;
        item.setUserData("tempFileName", name);
        item.setUserData("tempFileOwned", true);
        item.setUserData("rangesToken", QString::fromLatin1(token));
        return true;
    }

    int requestsFor(const QString& name) const
    {
        int n = 0;
        for (const ScriptedHttpServer::Request& r : _server->requests())
            n += r.path == QByteArray("/" + name.toUtf8()) ? 1 : 0;
        return n;
    }

    bool settled(const NetReqFile& item) const
    {
        return item.state() == NetReqFile::Transmited || item.state() == NetReqFile::Error;
    }

    QStringList rangesAsked() const
    {
        QStringList ranges;
        for (const ScriptedHttpServer::Request& r : _server->requests())
            ranges << QString::fromLatin1(r.header("Range"));
        ranges.sort();
        return ranges;
    }

private slots:
    void cleanup()
    {
        DownloadEngine::setCheckpointHook(nullptr);
        DownloadEngine::setRangeNotesRefused(0);
        g_killPoint.clear();
        g_killed = false;
        g_killQueue.clear();
        g_killFiles.clear();
        Platform::setSystemInfo(nullptr);
        g_storage = nullptr;
        _engine.reset();
        Platform::setStorage(nullptr);
        _storage.reset();
        _host.reset();
        _server.reset();
        _dir.reset();
        conf0 = nullptr;
        _conf.reset();
    }

    // Started from the queue by a pass, split over the connections the
    // settings ask for, every byte at its place, the final name given and
    // the host told in order.
    void downloadsWhole_data()
    {
        QTest::addColumn<int>("connections");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QStringList>("ranges");
        // clang-format off
        QTest::newRow("one connection") << 1 << qint64(300000) << QStringList{QString()};
        QTest::newRow("four connections") << 4 << qint64(1 << 20) << QStringList{QString(), QStringLiteral("bytes=524288-786431"), QStringLiteral("bytes=786432-1048575"), QStringLiteral("bytes=262144-524287")};
        // clang-format on
    }

    void downloadsWhole()
    {
        QFETCH(int, connections);
        QFETCH(qint64, size);
        QFETCH(QStringList, ranges);
        setUpEngine(connections);
        const QByteArray data = pattern(size);
        _server->route(QStringLiteral("/whole.bin"), ScriptedHttpServer::bytes(data).withRanges());
        NetReqFile item = makeItem(11, QStringLiteral("whole.bin"), size);
        _host->append(item);
        QSignalSpy done(_engine.get(), &DownloadEngine::fileDownloaded);

        _engine->slotAvailable();
        QVERIFY(_host->isActive(item));
        QTRY_VERIFY_WITH_TIMEOUT(settled(item), 30000);

        QCOMPARE(item.state(), NetReqFile::Transmited);
        QCOMPARE(TestFiles::readAll(_dir->path() + QStringLiteral("/whole.bin")), data);
        QCOMPARE(QDir(_dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("whole.bin")});
        // The note of the ranges stayed with the temporary file.
        QCOMPARE(noteOf(_dir->path() + QStringLiteral("/whole.bin")), QByteArray());
        QCOMPARE(item.bytesTransmited(), size);
        QVERIFY(!item.hasUserData("parts"));
        QVERIFY(!item.hasUserData("tempFileName"));
        QCOMPARE(done.count(), 1);
        QCOMPARE(_host->downloaded.size(), 1);
        QVERIFY(!_host->transfers.isBusy());
        QVERIFY(_engine->entries().isEmpty());
        QVERIFY(_host->actions.contains(QStringLiteral("start:whole.bin")));
        QCOMPARE(_host->actions.last(), QStringLiteral("done:whole.bin"));
        QVERIFY(_host->ended >= 1);
        QStringList expected = ranges;
        expected.sort();
        QCOMPARE(rangesAsked(), expected);
        if (connections > 1) {
            // The split reached the queue file before any byte: one range
            // per connection, the main one first.
            QVERIFY(!_host->partsWritten.isEmpty());
            const DownloadPartsList first = _host->partsWritten.first();
            QCOMPARE(first.size(), 2 * connections);
            QCOMPARE(first.at(0), qint64(0));
            qint64 sum = 0;
            for (int i = 1; i < first.size(); i += 2)
                sum += first.at(i);
            QCOMPARE(sum, size);
        }
    }

    // On a file system that keeps no notes on its files, the ranges reach
    // the queue file in small steps while the bytes come: a restart after a
    // kill fetches little again per connection. Whatever one take of the
    // engine brings (on a loaded machine the connections' receivers may
    // write megabytes between two takes), no take leaves a connection a step
    // or more past the queue file's record.
    void recordsRangesBySmallSteps()
    {
        setUpEngine(4);
        DownloadEngine::setRangeNotesRefused(EOPNOTSUPP);
        const qint64 size = 16 << 20;
        const QByteArray data = pattern(size);
        NetReqFile item = trickledItem(14, QStringLiteral("big.bin"), data);
        g_records = &_host->partsWritten;
        g_lateRecords.clear();
        DownloadEngine::setCheckpointHook(checkRecordStep);
        _engine->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(settled(item), 60000);
        DownloadEngine::setCheckpointHook(nullptr);
        g_records = nullptr;
        QCOMPARE(item.state(), NetReqFile::Transmited);
        QCOMPARE(TestFiles::readAll(_dir->path() + QStringLiteral("/big.bin")), data);
        // The split, and records as the bytes came.
        QVERIFY2(_host->partsWritten.size() >= 3, qPrintable(QString::number(_host->partsWritten.size())));
        QVERIFY2(g_lateRecords.isEmpty(), qPrintable(g_lateRecords.mid(0, 5).join(QLatin1Char('\n'))));
    }

    // Where the file keeps notes, the ranges are noted on the file itself,
    // with the token the item holds, after the small steps that a sync
    // covered, and never a byte before a sync put it on the disk; the queue
    // file is synced only by time and at the end of a range: far fewer
    // records than the small steps above.
    void notesFollowSyncs()
    {
        NetReqFile item = trickledOnFakeDisk(15, QStringLiteral("noted.bin"), 16 << 20);
        g_noteMismatches.clear();
        g_notesSeen.clear();
        g_recordsSeen.clear();
        DownloadEngine::setCheckpointHook(compareNote);
        QElapsedTimer clock;
        clock.start();
        _engine->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(settled(item), 60000);
        const qint64 ms = clock.elapsed();
        DownloadEngine::setCheckpointHook(nullptr);
        g_storage = nullptr;
        QCOMPARE(item.state(), NetReqFile::Transmited);
        QCOMPARE(TestFiles::readAll(_dir->path() + QStringLiteral("/noted.bin")), g_data);
        QCOMPARE(noteOf(_dir->path() + QStringLiteral("/noted.bin")), QByteArray());
        QVERIFY(!item.hasUserData("rangesToken"));

        // The note moved with the bytes (how often depends on how fast the
        // syncs off this thread end: on a loaded disk they may take seconds).
        QVERIFY2(g_notesSeen.size() >= 2, qPrintable(QString::number(g_notesSeen.size())));
        QVERIFY2(g_noteMismatches.isEmpty(), qPrintable(g_noteMismatches.mid(0, 5).join(QLatin1Char('\n'))));
        // Whenever the queue was written, it could only say what a sync had
        // put on disk: the record is always one the engine wrote after its
        // sync (or the split, which claims nothing), never the live ranges.
        QVERIFY(!g_recordsSeen.isEmpty());
        for (const DownloadPartsList& seen : qAsConst(g_recordsSeen))
            QVERIFY2(_host->partsWritten.contains(seen),
                     qPrintable(QStringLiteral("a record never synced, of %1 seen; its first range at %2")
                                    .arg(g_recordsSeen.size())
                                    .arg(seen.isEmpty() ? -1 : seen.first())));
        // The split, one record per range that ended, and one per period.
        const qint64 most = 1 + 4 + ms / 3000 + 1;
        QVERIFY2(_host->partsWritten.size() <= most,
                 qPrintable(QStringLiteral("%1 records in %2 ms").arg(_host->partsWritten.size()).arg(ms)));
    }

    // The power goes (or the disk is pulled out) in the middle of a split
    // transfer, on the same boot: what the file's note says is on the disk
    // is there, so the resume from the note and the record ends with the
    // right bytes.
    void powerCutMidTransfer()
    {
        const qint64 size = 8 << 20;
        NetReqFile item = trickledOnFakeDisk(18, QStringLiteral("cut.bin"), size);
        Platform::FakeStorage& storage = *_storage;
        g_cut = NetReqFile();
        DownloadEngine::setCheckpointHook(cutHalfway);
        _engine->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(!g_cut.isNull() || settled(item), 60000);
        DownloadEngine::setCheckpointHook(nullptr);
        g_storage = nullptr;
        QVERIFY2(!g_cut.isNull(), "the transfer ended before the cut");
        // The program is gone with the power: nothing of it writes again.
        for (NetFile* f : _engine->entries().keys())
            f->abort();
        _engine.reset();
        QVERIFY(storage.restore());

        // The next start, from the queue file's record and the file's note.
        _host.reset(new DownloadEngineHostFake);
        _engine.reset(new DownloadEngine(&_host->transfers, _host.get()));
        _host->engine = _engine.get();
        NetReqFile again = makeItem(18, QStringLiteral("cut.bin"), size);
        for (const char* key : {"parts", "tempFileName", "tempFileOwned", "rangesToken"})
            again.setUserData(key, g_cut.userData(key));
        _host->append(again);
        _engine->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(settled(again), 60000);
        QCOMPARE(again.state(), NetReqFile::Transmited);
        QVERIFY(TestFiles::readAll(_dir->path() + QStringLiteral("/cut.bin")) == g_data);
    }

    // The queue file says a download is done: its bytes and its name are on
    // the disk, also when the power goes right then (the download folder on
    // another file system than the queue file). Where the folder cannot be
    // synced the record keeps the temporary name, and the next start fetches
    // the file again since neither name is there. A small file in a folder
    // said to lie in memory is finished without the sync thread, by the
    // same steps.
    void powerCutAfterDone_data()
    {
        QTest::addColumn<int>("connections");
        QTest::addColumn<int>("folderSyncError");
        QTest::addColumn<bool>("inMemory");
        QTest::newRow("one connection") << 1 << 0 << false;
        QTest::newRow("four connections") << 4 << 0 << false;
        QTest::newRow("the folder cannot be synced") << 1 << int(EINVAL) << false;
        QTest::newRow("in memory") << 1 << 0 << true;
        QTest::newRow("in memory, four connections") << 4 << 0 << true;
        QTest::newRow("in memory, the folder cannot be synced") << 1 << int(EINVAL) << true;
    }

    void powerCutAfterDone()
    {
        QFETCH(int, connections);
        QFETCH(int, folderSyncError);
        QFETCH(bool, inMemory);
        setUpEngine(connections);
        Platform::FakeStorage& storage = installStorage();
        storage.setFolderSyncError(folderSyncError);
        storage.setMemoryBacked(inMemory);
        const QByteArray data = pattern(1 << 20);
        _server->route(QStringLiteral("/done.bin"), ScriptedHttpServer::bytes(data).withRanges());
        NetReqFile item = makeItem(19, QStringLiteral("done.bin"), data.size());
        _host->queueWritten = [&] {
            if (item.state() == NetReqFile::Transmited && !storage.isPowerCut())
                storage.cutPower();
        };
        _host->append(item);
        _engine->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(settled(item), 30000);
        QCOMPARE(item.state(), NetReqFile::Transmited);
        QVERIFY(storage.isPowerCut());
        _host->queueWritten = nullptr;
        _engine.reset();
        QVERIFY(storage.restore());
        storage.setFolderSyncError(0);
        const QString done = _dir->path() + QStringLiteral("/done.bin");
        if (folderSyncError == 0) {
            QVERIFY(TestFiles::readAll(done) == data);
            QCOMPARE(QDir(_dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("done.bin")});
            QVERIFY(!item.hasUserData("finishedFromTemp"));
        } else {
            QVERIFY(!QFile::exists(done));
            QCOMPARE(item.userData("finishedFromTemp").toString(), QStringLiteral("done.bin.tmp"));
            _host.reset(new DownloadEngineHostFake);
            _engine.reset(new DownloadEngine(&_host->transfers, _host.get()));
            _host->engine = _engine.get();
            _host->queue()->append(NetReqFileList({item}));
            QVERIFY(_engine->checkFinished(item));
            QCOMPARE(item.state(), NetReqFile::Queued);
            _engine->slotAvailable();
            QTRY_VERIFY_WITH_TIMEOUT(settled(item), 30000);
            QCOMPARE(item.state(), NetReqFile::Transmited);
            QVERIFY(TestFiles::readAll(done) == data);
        }
    }

    // While a finished file's bytes and name are synced, the item stays in
    // its transfer: a pause does not stop it, and it is done when the disk
    // has them; an item removed meanwhile is not taken for done.
    void doneOnceOnDisk_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("nothing") << QString();
        QTest::newRow("paused") << QStringLiteral("pause");
        QTest::newRow("removed") << QStringLiteral("remove");
    }

    void doneOnceOnDisk()
    {
        QFETCH(QString, meanwhile);
        setUpEngine(1);
        Platform::FakeStorage& storage = installStorage();
        storage.holdDataSyncs(true);
        const QByteArray data = pattern(100000);
        _server->route(QStringLiteral("/slow.bin"), ScriptedHttpServer::bytes(data));
        NetReqFile item = makeItem(20, QStringLiteral("slow.bin"), data.size());
        _host->append(item);
        QSignalSpy done(_engine.get(), &DownloadEngine::fileDownloaded);
        _engine->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(storage.heldDataSyncs() == 1 || ended(item), 30000);
        QVERIFY2(storage.heldDataSyncs() == 1, qPrintable(outcome(item)));
        QVERIFY(_engine->entries().isEmpty());
        QCOMPARE(item.state(), NetReqFile::Transmiting);
        QVERIFY(_host->isActive(item));
        if (meanwhile == QLatin1String("pause")) {
            QVERIFY(!_engine->stopTransmission(item, NetReqFile::Paused, true));
            QCOMPARE(item.state(), NetReqFile::Transmiting);
        } else if (meanwhile == QLatin1String("remove")) {
            _host->queue()->remove(item);
            _host->transfers.change(item, TransferQueue::Change::Remove, true);
        }
        storage.holdDataSyncs(false);
        const QString path = _dir->path() + QStringLiteral("/slow.bin");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path) || ended(item), 30000);
        QVERIFY2(QFile::exists(path), qPrintable(outcome(item)));
        QVERIFY(TestFiles::readAll(path) == data);
        if (meanwhile == QLatin1String("remove")) {
            QTest::qWait(100);
            QCOMPARE(item.state(), NetReqFile::Transmiting);
            QCOMPARE(done.count(), 0);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(ended(item), 30000);
            QVERIFY2(item.state() == NetReqFile::Transmited, qPrintable(outcome(item)));
            QCOMPARE(done.count(), 1);
            QVERIFY(!_host->isActive(item));
        }
    }

    // A resume after a kill: the ranges the file's own note still lacks,
    // where the note can be trusted (same boot, the item's token, its size,
    // sane ranges), else the queue file's record alone. Each says truly what
    // is on disk, so only what both lack is asked for. The bytes outside the
    // ranges expected are on disk, the others hold rubbish.
    void resumesFromTheNote_data()
    {
        QTest::addColumn<QByteArray>("note");
        QTest::addColumn<int>("refused");
        QTest::addColumn<DownloadPartsList>("left");
        const DownloadPartsList recorded{100000, 100000, 300000, 100000};
        const QByteArray head = "2 BOOT TOKEN 400000 ";
        // clang-format off
        QTest::newRow("ahead of the record") << head + "150000 50000 380000 20000" << 0 << DownloadPartsList{150000, 50000, 380000, 20000};
        QTest::newRow("every byte there") << QByteArray("2 BOOT TOKEN 400000") << 0 << DownloadPartsList();
        QTest::newRow("ahead on one range only") << head + "100000 100000 350000 50000" << 0 << DownloadPartsList{100000, 100000, 350000, 50000};
        QTest::newRow("behind the record") << head + "50000 150000 250000 150000" << 0 << recorded;
        QTest::newRow("another boot") << QByteArray("2 0badb007-5b1e-4c8f-9a6d-0e2b4f6a8c1d TOKEN 400000 150000 50000 380000 20000") << 0 << recorded;
        QTest::newRow("another token") << QByteArray("2 BOOT 00000000000000000000000000000000 400000 150000 50000 380000 20000") << 0 << recorded;
        QTest::newRow("another size") << QByteArray("2 BOOT TOKEN 400001 150000 50000 380000 20000") << 0 << recorded;
        QTest::newRow("another version") << QByteArray("4 BOOT TOKEN 400000 - 150000 50000 380000 20000") << 0 << recorded;
        QTest::newRow("saying what vouches, ahead of the record") << QByteArray("3 BOOT TOKEN 400000 - 150000 50000 380000 20000") << 0 << DownloadPartsList{150000, 50000, 380000, 20000};
        QTest::newRow("saying what vouches, every byte there") << QByteArray("3 BOOT TOKEN 400000 -") << 0 << DownloadPartsList();
        QTest::newRow("without saying what vouches") << QByteArray("3 BOOT TOKEN 400000 150000 50000 380000 20000") << 0 << recorded;
        QTest::newRow("a word no note gives") << QByteArray("3 BOOT TOKEN 400000 x 150000 50000 380000 20000") << 0 << recorded;
        // The first form was written at every step, before its bytes were
        // synced: it may name bytes the disk never got.
        QTest::newRow("the first form") << QByteArray("1 BOOT TOKEN 400000 150000 50000 380000 20000") << 0 << recorded;
        QTest::newRow("overlapping") << head + "150000 50000 190000 20000" << 0 << recorded;
        QTest::newRow("out of order") << head + "380000 20000 150000 50000" << 0 << recorded;
        QTest::newRow("beyond the size") << head + "150000 50000 380000 20001" << 0 << recorded;
        QTest::newRow("empty range") << head + "150000 0 380000 20000" << 0 << recorded;
        QTest::newRow("odd numbers") << head + "150000 50000 380000" << 0 << recorded;
        QTest::newRow("signed") << head + "+150000 50000 380000 20000" << 0 << recorded;
        QTest::newRow("two spaces") << head + "150000  50000 380000 20000" << 0 << recorded;
        QTest::newRow("line end") << head + "150000 50000 380000 20000\n" << 0 << recorded;
        QTest::newRow("garbage") << QByteArray("\x01\xff garbage") << 0 << recorded;
        QTest::newRow("empty") << QByteArray() << 0 << recorded;
        QTest::newRow("no notes on this file system") << QByteArray() << int(EOPNOTSUPP) << recorded;
        // clang-format on
    }

    void resumesFromTheNote()
    {
        QFETCH(QByteArray, note);
        QFETCH(int, refused);
        QFETCH(DownloadPartsList, left);
        setUpEngine(2);
        const qint64 size = 400000;
        const QByteArray data = pattern(size);
        _server->route(QStringLiteral("/noted.bin"), ScriptedHttpServer::bytes(data).withRanges());
        NetReqFile item = makeItem(16, QStringLiteral("noted.bin"), size);
        const QByteArray token = "0123456789abcdef0123456789abcdef";

        const QString temp = _dir->path() + QStringLiteral("/noted.bin.tmp");
        // A file system without notes holds none.
        QVERIFY(plantTemp(item, data, left, refused == 0 ? note : QByteArray(), token));
        DownloadEngine::setRangeNotesRefused(refused);
        item.setUserData("parts", QVariant::fromValue(DownloadPartsList{100000, 100000, 300000, 100000}));
        item.setBytesTransmited(200000);
        _host->append(item);

        _engine->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(settled(item), 30000);

        QCOMPARE(item.state(), NetReqFile::Transmited);
        QStringList ranges;
        for (int i = 0; i + 1 < left.size(); i += 2)
            ranges
                << (i == 0
                        ? QStringLiteral("bytes=%1-").arg(left.at(i))
                        : QStringLiteral("bytes=%1-%2").arg(left.at(i)).arg(left.at(i) + left.at(i + 1) - 1));
        ranges.sort();
        QCOMPARE(rangesAsked(), ranges);
        QCOMPARE(TestFiles::readAll(_dir->path() + QStringLiteral("/noted.bin")), data);
        QVERIFY(!QFile::exists(temp));
        QCOMPARE(noteOf(_dir->path() + QStringLiteral("/noted.bin")), QByteArray());
    }

    // A file of the item's size at its recorded name that carries the
    // item's own token, as a kill leaves it: whole only when its note names
    // no missing range. The note a file gets when it is made names every
    // byte as missing; a note that names some ranges has those fetched, and
    // only those; a note of another boot says nothing that can be trusted.
    void markedFileWholeOnlyByItsNote_data()
    {
        QTest::addColumn<QByteArray>("note");
        QTest::addColumn<DownloadPartsList>("missing"); // as the disk holds them: not the item's bytes
        QTest::addColumn<QStringList>("asked");
        // clang-format off
        QTest::newRow("every byte missing, as a file just made") << QByteArray("2 BOOT TOKEN 400000 0 400000") << DownloadPartsList{0, 400000} << QStringList{QString()};
        QTest::newRow("every byte missing, saying what vouches") << QByteArray("3 BOOT TOKEN 400000 - 0 400000") << DownloadPartsList{0, 400000} << QStringList{QString()};
        QTest::newRow("two ranges missing") << QByteArray("2 BOOT TOKEN 400000 100000 100000 300000 100000") << DownloadPartsList{100000, 100000, 300000, 100000} << QStringList{QStringLiteral("bytes=100000-"), QStringLiteral("bytes=300000-399999")};
        QTest::newRow("a note of another boot") << QByteArray("2 00000000-0000-0000-0000-000000000000 TOKEN 400000") << DownloadPartsList{0, 400000} << QStringList{QString()};
        QTest::newRow("whole by its note") << QByteArray("2 BOOT TOKEN 400000") << DownloadPartsList{} << QStringList{};
        // clang-format on
    }
    void markedFileWholeOnlyByItsNote()
    {
        QFETCH(QByteArray, note);
        QFETCH(DownloadPartsList, missing);
        QFETCH(QStringList, asked);
        setUpEngine(1);
        const qint64 size = 400000;
        const QByteArray data = pattern(size);
        _server->route(QStringLiteral("/marked.bin"), ScriptedHttpServer::bytes(data).withRanges());
        NetReqFile item = makeItem(18, QStringLiteral("marked.bin"), size);
        const QString temp = _dir->path() + QStringLiteral("/marked.bin.tmp");
        // The record of a start killed before its first write landed: the
        // name and the token, nothing of the file; the mark shows it is ours.
        QVERIFY(plantTemp(item, data, missing, note, "fedcba9876543210fedcba9876543210"));
        _host->append(item);

        _engine->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(settled(item), 30000);
        QCOMPARE(item.state(), NetReqFile::Transmited);
        QCOMPARE(TestFiles::readAll(_dir->path() + QStringLiteral("/marked.bin")), data);
        asked.sort();
        QCOMPARE(rangesAsked(), asked);
        QVERIFY(!QFile::exists(temp));
    }

    // A new start of a file drops what an older note of it said: the split
    // gives the item a new token and the old note goes.
    void newStartDropsTheOldNote()
    {
        setUpEngine(2);
        const qint64 size = 400000;
        const QByteArray data = pattern(size);
        _server->route(QStringLiteral("/again.bin"), ScriptedHttpServer::bytes(data).withRanges());
        NetReqFile item = makeItem(17, QStringLiteral("again.bin"), size);
        const QString temp = _dir->path() + QStringLiteral("/again.bin.tmp");
        // The file is empty again, its old note claims nearly all of it.
        QVERIFY(TestFiles::writeAll(temp, QByteArray()));
        const QByteArray token = "0123456789abcdef0123456789abcdef";
        QVERIFY(setNoteOf(temp, "2 " + _system.boot + ' ' + token + " 400000 399999 1"));
        item.setUserData("tempFileName", QStringLiteral("again.bin.tmp"));
        item.setUserData("tempFileOwned", true);
        item.setUserData("rangesToken", QString::fromLatin1(token));
        _host->append(item);
        g_splitNote = "none";
        g_noteMismatches.clear();
        g_notesSeen.clear();
        DownloadEngine::setCheckpointHook(watchSplit);

        _engine->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(settled(item), 30000);
        QCOMPARE(item.state(), NetReqFile::Transmited);
        QCOMPARE(TestFiles::readAll(_dir->path() + QStringLiteral("/again.bin")), data);
        QCOMPARE(noteOf(_dir->path() + QStringLiteral("/again.bin")), QByteArray());
        QCOMPARE(g_splitNote, QByteArray());
        QVERIFY(!g_splitToken.isEmpty());
        QVERIFY(g_splitToken != QString::fromLatin1(token));
        QVERIFY2(g_noteMismatches.isEmpty(), qPrintable(g_noteMismatches.join(QLatin1Char('\n'))));
    }

    // What is on disk is kept and only the rest is asked for: after one
    // connection (from the file's end) and after several (their stored
    // ranges).
    // A queue write that names one temporary file names those of the next
    // waiting items too: their starts need no write of their own. A file
    // that someone else makes under such a name before the item starts is
    // left alone (also one of the item's very size, which would otherwise
    // pass for the whole download), and the item takes another name.
    void namesAheadLeavesOthersFiles_data()
    {
        QTest::addColumn<int>("foreignSize");
        QTest::newRow("no other file") << -1;
        QTest::newRow("a shorter file") << 1000;
        QTest::newRow("a file of the item's size") << 100000;
    }
    void namesAheadLeavesOthersFiles()
    {
        QFETCH(int, foreignSize);
        setUpEngine(1);
        QList<QByteArray> data;
        const QList<NetReqFile> items = oneAtATime(QStringLiteral("ahead"), 40, 3, &data);

        _engine->slotAvailable();
        QCOMPARE(_host->backgroundWrites, 1);
        QVERIFY(_host->isActive(items.at(0)));
        const QString reserved = items.at(1).userData("tempFileName").toString();
        QVERIFY(!reserved.isEmpty());
        QVERIFY(!items.at(2).userData("tempFileName").toString().isEmpty());
        const QString reservedPath = _dir->path() + QLatin1Char('/') + reserved;
        QVERIFY(!QFileInfo::exists(reservedPath));
        const QByteArray foreign(qMax(0, foreignSize), 'x');
        if (foreignSize >= 0)
            QVERIFY(TestFiles::writeAll(reservedPath, foreign));

        for (const NetReqFile& item : items)
            QTRY_VERIFY_WITH_TIMEOUT(settled(item), 30000);
        for (int i = 0; i < items.size(); ++i) {
            QCOMPARE(items.at(i).state(), NetReqFile::Transmited);
            QCOMPARE(TestFiles::readAll(items.at(i).localPath()), data.at(i));
        }
        // Only the item whose name was taken needed a write of its own.
        QCOMPARE(_host->backgroundWrites, foreignSize >= 0 ? 2 : 1);
        if (foreignSize >= 0)
            QCOMPARE(TestFiles::readAll(reservedPath), foreign);
        QStringList expected{QStringLiteral("ahead0.bin"), QStringLiteral("ahead1.bin"),
                             QStringLiteral("ahead2.bin")};
        if (foreignSize >= 0)
            expected << reserved;
        expected.sort();
        QCOMPARE(QDir(_dir->path()).entryList(QDir::Files, QDir::Name), expected);
    }

    // A file put under a temporary name the queue file recorded, while the
    // program was not running (a shared folder, another program): the
    // engine cannot show it made it, so it is left exactly as it is and the
    // item fetches its bytes into a file of another name. Also a file of
    // the item's very size, which would otherwise pass for the whole
    // download, and a link.
    void foreignFileAtRecordedName_data()
    {
        // The item had started (killed before its first byte), or its name
        // was only given ahead of its start.
        QTest::addColumn<bool>("started");
        // The size of the file put there; -1: a link to a file of the
        // item's size elsewhere.
        QTest::addColumn<int>("foreignSize");
        // clang-format off
        QTest::newRow("given ahead, a file of the item's size") << false << 100000;
        QTest::newRow("given ahead, a shorter file") << false << 1000;
        QTest::newRow("given ahead, a link") << false << -1;
        QTest::newRow("started, a file of the item's size") << true << 100000;
        QTest::newRow("started, a shorter file") << true << 1000;
        QTest::newRow("started, a link") << true << -1;
        // clang-format on
    }
    void foreignFileAtRecordedName()
    {
        QFETCH(bool, started);
        QFETCH(int, foreignSize);
        setUpEngine(1);
        const qint64 size = 100000;
        QList<QByteArray> data;
        const QList<NetReqFile> items = oneAtATime(QStringLiteral("planted"), 50, 2, &data);
        // The first starts and hears nothing; the second waits with its name.
        _server->route(QStringLiteral("/planted0.bin"), ScriptedHttpServer::never());
        _engine->slotAvailable();
        QVERIFY(_host->isActive(items.at(0)));
        QVERIFY(_server->waitForRequests(1));
        const NetReqFileList stored = storedQueue(_host->queue()->fileName());
        QCOMPARE(stored.size(), 2);
        const int target = started ? 0 : 1;
        const QString temp = stored.at(target).userData("tempFileName").toString();
        QVERIFY(!temp.isEmpty());
        kill();

        // Meanwhile someone puts a file under that name.
        const QString planted = _dir->path() + QLatin1Char('/') + temp;
        QVERIFY(!QFileInfo::exists(planted));
        const QByteArray foreign(foreignSize < 0 ? int(size) : foreignSize, 'x');
        const QString elsewhere = _dir->path() + QStringLiteral("/elsewhere/other.bin");
        if (foreignSize < 0) {
            QVERIFY(QDir().mkpath(_dir->path() + QStringLiteral("/elsewhere")));
            QVERIFY(TestFiles::writeAll(elsewhere, foreign));
            QVERIFY(QFile::link(elsewhere, planted));
        } else {
            QVERIFY(TestFiles::writeAll(planted, foreign));
        }

        _server->route(QStringLiteral("/planted0.bin"), ScriptedHttpServer::bytes(data.at(0)).withRanges());
        _server->clearRequests();
        const QList<NetReqFile> again = restartOn(stored);
        for (const NetReqFile& item : again)
            QTRY_VERIFY_WITH_TIMEOUT(settled(item), 30000);
        for (int i = 0; i < again.size(); ++i) {
            QCOMPARE(again.at(i).state(), NetReqFile::Transmited);
            QVERIFY2(TestFiles::readAll(again.at(i).localPath()) == data.at(i),
                     qPrintable(again.at(i).fileName()));
        }
        QVERIFY(requestsFor(items.at(target).fileName()) >= 1);
        // Exactly as it was: its bytes, no note, a link still a link.
        if (foreignSize < 0) {
            QCOMPARE(QFileInfo(planted).symLinkTarget(), elsewhere);
            QCOMPARE(TestFiles::readAll(elsewhere), foreign);
        } else {
            QVERIFY(QFileInfo(planted).isFile() && !QFileInfo(planted).isSymLink());
            QCOMPARE(TestFiles::readAll(planted), foreign);
            QCOMPARE(noteOf(planted), QByteArray());
        }
        QStringList expected{QStringLiteral("planted0.bin"), QStringLiteral("planted1.bin"), temp};
        expected.sort();
        QCOMPARE(QDir(_dir->path()).entryList(QDir::Files | QDir::System, QDir::Name), expected);
    }

    // A file made under the item's temporary name after its start, before
    // its first byte: the engine did not make it, so it stays as it is and
    // the bytes go to a file of another name.
    void fileMadeUnderTheNameMeanwhile()
    {
        setUpEngine(1);
        const QByteArray data = pattern(100000);
        _server->route(QStringLiteral("/meanwhile.bin"), ScriptedHttpServer::bytes(data).withRanges());
        NetReqFile item = makeItem(22, QStringLiteral("meanwhile.bin"), data.size());
        _host->append(item);
        const QByteArray foreign(int(data.size()), 'x');
        QString planted;
        // When the request arrives the answer is not yet on its way.
        connect(_server.get(), &ScriptedHttpServer::requestReceived, this, [&] {
            if (planted.isEmpty()) {
                planted = localFilePath(item);
                QVERIFY(TestFiles::writeAll(planted, foreign));
            }
        });
        _engine->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(settled(item), 30000);
        QCOMPARE(item.state(), NetReqFile::Transmited);
        QVERIFY(TestFiles::readAll(item.localPath()) == data);
        QVERIFY(!planted.isEmpty());
        QCOMPARE(TestFiles::readAll(planted), foreign);
        QCOMPARE(noteOf(planted), QByteArray());
        QStringList expected{QStringLiteral("meanwhile.bin"), QFileInfo(planted).fileName()};
        expected.sort();
        QCOMPARE(QDir(_dir->path()).entryList(QDir::Files, QDir::Name), expected);
    }

    // Two items of one name and one size into one folder, killed while the
    // first had most of its bytes and the second none: they never share a
    // temporary name, so whichever starts first after the kill, each final
    // file holds its own item's bytes.
    void twoItemsOfOneName_data()
    {
        QTest::addColumn<bool>("secondFirst");
        QTest::newRow("the first starts first") << false;
        QTest::newRow("the second starts first") << true;
    }
    void twoItemsOfOneName()
    {
        QFETCH(bool, secondFirst);
        setUpEngine(1);
        _conf->set("downloader", "available-slots", 2);
        _conf->set("downloader", "force-download", false);
        const qint64 size = 100000;
        const QList<QByteArray> data{pattern(size), pattern(size + 1).mid(1)};
        QList<NetReqFile> items;
        for (int i = 0; i < 2; ++i) {
            NetReqFile item = makeItem(60 + i, QStringLiteral("twin.bin"), size);
            item.setDirectUrl(_server->url(QStringLiteral("/twin%1.bin").arg(i)).toString());
            items << item;
            _host->append(item);
        }
        _server->route(QStringLiteral("/twin0.bin"),
                       ScriptedHttpServer::bytes(data.at(0)).withRanges().stallingAfter(size - 1000));
        _server->route(QStringLiteral("/twin1.bin"), ScriptedHttpServer::never());
        _engine->slotAvailable();
        QVERIFY(_host->isActive(items.at(0)) && _host->isActive(items.at(1)));
        const QString firstTemp = localFilePath(items.at(0));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(firstTemp).size() == size - 1000 || ended(items.at(0)), 30000);
        QVERIFY2(!ended(items.at(0)), qPrintable(outcome(items.at(0))));
        QCOMPARE(QFileInfo(firstTemp).size(), size - 1000);
        QVERIFY(_server->waitForRequests(2));
        NetReqFileList stored = storedQueue(_host->queue()->fileName());
        QCOMPARE(stored.size(), 2);
        kill();

        if (secondFirst)
            stored.swapItemsAt(0, 1);
        for (int i = 0; i < 2; ++i)
            _server->route(QStringLiteral("/twin%1.bin").arg(i),
                           ScriptedHttpServer::bytes(data.at(i)).withRanges());
        const QList<NetReqFile> again = restartOn(stored);
        for (const NetReqFile& item : again)
            QTRY_VERIFY_WITH_TIMEOUT(settled(item), 30000);
        QStringList finals;
        for (const NetReqFile& item : again) {
            QCOMPARE(item.state(), NetReqFile::Transmited);
            const int i = int(item.fileLinkId() - 60);
            QVERIFY2(TestFiles::readAll(item.localPath()) == data.at(i), qPrintable(item.localFileName()));
            finals << item.localFileName();
        }
        finals.sort();
        QCOMPARE(finals, (QStringList{QStringLiteral("twin (1).bin"), QStringLiteral("twin.bin")}));
        QCOMPARE(QDir(_dir->path()).entryList(QDir::Files, QDir::Name), finals);
    }

    // Killed right after a download was done, before the queue file said
    // so: the record still names the temporary file, the final one is
    // whole. The next start ends with the right bytes under the final name
    // and no second copy; where the file carries the item's note that names
    // it whole, it is taken as it is, without a request.
    void killedRightAfterDone_data()
    {
        QTest::addColumn<int>("connections");
        QTest::addColumn<int>("notesRefused");
        // clang-format off
        QTest::newRow("one connection") << 1 << 0;
        QTest::newRow("four connections") << 4 << 0;
        QTest::newRow("no notes on this file system") << 1 << int(EOPNOTSUPP);
        // clang-format on
    }
    void killedRightAfterDone()
    {
        QFETCH(int, connections);
        QFETCH(int, notesRefused);
        setUpEngine(connections);
        DownloadEngine::setRangeNotesRefused(notesRefused);
        const QByteArray data = pattern(1 << 20);
        _server->route(QStringLiteral("/done.bin"), ScriptedHttpServer::bytes(data).withRanges());
        NetReqFile item = makeItem(21, QStringLiteral("done.bin"), data.size());
        _host->append(item);
        g_queuePath = _host->queue()->fileName();
        g_atDone.clear();
        g_noteAtDone.clear();
        DownloadEngine::setCheckpointHook(keepAtDone);
        _engine->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(settled(item), 30000);
        DownloadEngine::setCheckpointHook(nullptr);
        QCOMPARE(item.state(), NetReqFile::Transmited);
        const QString done = item.localPath();
        // Once the queue file says done, the file carries nothing of ours.
        QCOMPARE(noteOf(done), QByteArray());
        QCOMPARE(g_atDone.size(), 1);
        QVERIFY(g_atDone.first().state() != NetReqFile::Transmited);
        QVERIFY(!g_atDone.first().userData("tempFileName").toString().isEmpty());
        QCOMPARE(g_noteAtDone.isEmpty(), notesRefused != 0);
        kill();

        // The disk as the kill left it.
        if (!g_noteAtDone.isEmpty())
            QVERIFY(setNoteOf(done, g_noteAtDone));
        _server->clearRequests();
        const QList<NetReqFile> again = restartOn(g_atDone);
        QTRY_VERIFY_WITH_TIMEOUT(settled(again.first()), 30000);
        QCOMPARE(again.first().state(), NetReqFile::Transmited);
        QVERIFY(TestFiles::readAll(done) == data);
        QCOMPARE(QDir(_dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("done.bin")});
        QCOMPARE(_server->requestCount() == 0, notesRefused == 0);
        QTRY_COMPARE_WITH_TIMEOUT(noteOf(done), QByteArray(), 30000);
    }

    void resumes_data()
    {
        QTest::addColumn<int>("connections");
        QTest::addColumn<DownloadPartsList>("parts");
        QTest::addColumn<qint64>("onDisk");
        QTest::addColumn<QStringList>("ranges");
        // clang-format off
        QTest::newRow("one connection, from the file's end") << 1 << DownloadPartsList() << qint64(100000) << QStringList{QStringLiteral("bytes=100000-")};
        QTest::newRow("stored ranges of two connections") << 2 << DownloadPartsList{100000, 100000, 300000, 100000} << qint64(400000) << QStringList{QStringLiteral("bytes=100000-"), QStringLiteral("bytes=300000-399999")};
        // clang-format on
    }

    void resumes()
    {
        QFETCH(int, connections);
        QFETCH(DownloadPartsList, parts);
        QFETCH(qint64, onDisk);
        QFETCH(QStringList, ranges);
        setUpEngine(connections);
        const qint64 size = 400000;
        const QByteArray data = pattern(size);
        _server->route(QStringLiteral("/resume.bin"), ScriptedHttpServer::bytes(data).withRanges());
        NetReqFile item = makeItem(12, QStringLiteral("resume.bin"), size);

        // The ranges still to come hold other bytes: they must be written over.
        QByteArray disk = data.left(int(onDisk));
        for (int i = 0; i + 1 < parts.size(); i += 2)
            disk.replace(int(parts.at(i)), int(parts.at(i + 1)), QByteArray(int(parts.at(i + 1)), 'x'));
        QVERIFY(TestFiles::writeAll(_dir->path() + QStringLiteral("/resume.bin.tmp"), disk));
        item.setUserData("tempFileName", QStringLiteral("resume.bin.tmp"));
        item.setUserData("tempFileOwned", true);
        if (!parts.isEmpty())
            item.setUserData("parts", QVariant::fromValue(parts));
        item.setBytesTransmited(parts.isEmpty() ? onDisk : size - parts.at(1) - parts.at(3));
        _host->append(item);

        _engine->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(settled(item), 30000);

        QCOMPARE(item.state(), NetReqFile::Transmited);
        QCOMPARE(rangesAsked(), ranges);
        QCOMPARE(TestFiles::readAll(_dir->path() + QStringLiteral("/resume.bin")), data);
        QVERIFY(!QFile::exists(_dir->path() + QStringLiteral("/resume.bin.tmp")));
    }

    // Answers that cannot be the file: a refusal fails the item at once and
    // leaves nothing behind; an answer of the wrong length is tried again
    // later, never taken for the file.
    void faults_data()
    {
        QTest::addColumn<ScriptedHttpServer::Reply>("reply");
        QTest::addColumn<bool>("retried");
        QTest::addColumn<QString>("reason");
        const QByteArray data = pattern(200000);
        // clang-format off
        QTest::newRow("not found") << ScriptedHttpServer::status(404) << false << QStringLiteral("404");
        QTest::newRow("shorter than the item") << ScriptedHttpServer::bytes(data.left(199000)) << true << QString();
        QTest::newRow("encoded") << ScriptedHttpServer::bytes(data).withHeader("Content-Encoding", "gzip") << true << QString();
        // clang-format on
    }

    void faults()
    {
        QFETCH(ScriptedHttpServer::Reply, reply);
        QFETCH(bool, retried);
        QFETCH(QString, reason);
        setUpEngine(1);
        _server->route(QStringLiteral("/bad.bin"), reply);
        NetReqFile item = makeItem(13, QStringLiteral("bad.bin"), 200000);
        _host->append(item);
        QSignalSpy done(_engine.get(), &DownloadEngine::fileDownloaded);

        _engine->slotAvailable();
        if (retried) {
            QTRY_VERIFY_WITH_TIMEOUT(!_host->retryPasses.isEmpty() || ended(item), 20000);
            QVERIFY2(!_host->retryPasses.isEmpty(), qPrintable(outcome(item)));
            QCOMPARE(item.state(), NetReqFile::Suspended);
            QVERIFY(_engine->retryWaitMs(item) > 0);
            QVERIFY(_engine->entries().isEmpty());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(settled(item), 20000);
            QCOMPARE(item.state(), NetReqFile::Error);
            QVERIFY2(item.userData("errorCode").toString().contains(reason),
                     qPrintable(item.userData("errorCode").toString()));
            // The failed new download leaves no empty temporary file.
            QVERIFY(QDir(_dir->path()).entryList(QDir::Files).isEmpty());
            QVERIFY(!_host->isActive(item));
        }
        QCOMPARE(done.count(), 0);
        QVERIFY(!QFile::exists(_dir->path() + QStringLiteral("/bad.bin")));
    }
    // A download folder whose file system can neither rename without
    // replacing nor hard-link, and has no files without a name and no
    // extended attributes (a FUSE mount such as an exFAT image through
    // exfat-fuse): the temporary file is made under its name, and the
    // finished file reaches its name by replacing an empty file the engine
    // made there itself, never a file of that name that is not its own: a
    // file, an empty file or a link there stays as it is and the download
    // takes the next numbered name, unless its owner chose to overwrite.
    void folderWithoutLinks_data()
    {
        QTest::addColumn<int>("connections");
        QTest::addColumn<QString>("planted"); // at the final name: "", "file", "empty", "link"
        QTest::addColumn<bool>("replace");
        QTest::addColumn<QString>("saved"); // the name the download takes
        // clang-format off
        QTest::newRow("one connection") << 1 << QString() << false << QStringLiteral("nolinks.bin");
        QTest::newRow("four connections") << 4 << QString() << false << QStringLiteral("nolinks.bin");
        QTest::newRow("a file at the name") << 1 << QStringLiteral("file") << false << QStringLiteral("nolinks (1).bin");
        QTest::newRow("a file at the name, four connections") << 4 << QStringLiteral("file") << false << QStringLiteral("nolinks (1).bin");
        QTest::newRow("an empty file at the name") << 1 << QStringLiteral("empty") << false << QStringLiteral("nolinks (1).bin");
        QTest::newRow("a link at the name") << 1 << QStringLiteral("link") << false << QStringLiteral("nolinks (1).bin");
        QTest::newRow("a file at the name, overwrite chosen") << 1 << QStringLiteral("file") << true << QStringLiteral("nolinks.bin");
        // clang-format on
    }
    void folderWithoutLinks()
    {
        QFETCH(int, connections);
        QFETCH(QString, planted);
        QFETCH(bool, replace);
        QFETCH(QString, saved);
        setUpEngine(connections);
        Platform::FakeStorage& storage = installStorage();
        storage.actAsFolderWithoutLinks();
        const QByteArray data = pattern(1 << 20);
        _server->route(QStringLiteral("/nolinks.bin"), ScriptedHttpServer::bytes(data).withRanges());
        NetReqFile item = makeItem(70, QStringLiteral("nolinks.bin"), data.size());
        if (replace)
            item.setUserData("replaceExisting", true);
        const QString final = _dir->path() + QStringLiteral("/nolinks.bin");
        const QByteArray foreign = planted == QLatin1String("empty") ? QByteArray() : QByteArray(5000, 'x');
        const QString elsewhere = _dir->path() + QStringLiteral("/elsewhere/other.bin");
        if (planted == QLatin1String("link")) {
            QVERIFY(QDir().mkpath(QFileInfo(elsewhere).path()));
            QVERIFY(TestFiles::writeAll(elsewhere, foreign));
            QVERIFY(QFile::link(elsewhere, final));
        } else if (!planted.isEmpty()) {
            QVERIFY(TestFiles::writeAll(final, foreign));
        }
        _host->append(item);
        QSignalSpy done(_engine.get(), &DownloadEngine::fileDownloaded);

        _engine->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(settled(item), 30000);
        QVERIFY2(item.state() == NetReqFile::Transmited, qPrintable(item.userData("errorCode").toString()));
        QCOMPARE(item.localFileName(), saved);
        QVERIFY(TestFiles::readAll(_dir->path() + QLatin1Char('/') + saved) == data);
        QCOMPARE(done.count(), 1);
        if (planted == QLatin1String("link")) {
            QCOMPARE(QFileInfo(final).symLinkTarget(), elsewhere);
            QCOMPARE(TestFiles::readAll(elsewhere), foreign);
        } else if (!planted.isEmpty() && !replace) {
            QVERIFY(QFileInfo(final).isFile());
            QCOMPARE(TestFiles::readAll(final), foreign);
        }
        QStringList names{saved};
        if (!planted.isEmpty() && saved != QLatin1String("nolinks.bin"))
            names << QStringLiteral("nolinks.bin");
        names.sort();
        QCOMPARE(QDir(_dir->path()).entryList(QDir::Files | QDir::System, QDir::Name), names);
        // The temporary file was made under its name, and the finished file
        // replaced an empty one of the engine's own (or, as chosen, the file
        // there).
        const QStringList calls = storage.fileCalls();
        QVERIFY2(calls.contains(QStringLiteral("create nolinks.bin.tmp")), qPrintable(calls.join('\n')));
        if (!replace)
            QVERIFY2(calls.contains(QStringLiteral("create ") + saved), qPrintable(calls.join('\n')));
        QVERIFY2(calls.contains(QStringLiteral("rename nolinks.bin.tmp ") + saved),
                 qPrintable(calls.join('\n')));
        QVERIFY(!item.hasUserData("finalNameClaim"));
        QVERIFY(!item.hasUserData("tempFileMaking"));
        // The queue file says so too.
        const NetReqFileList stored = storedQueue(_host->queue()->fileName());
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().state(), NetReqFile::Transmited);
        QCOMPARE(stored.first().localFileName(), saved);
        QVERIFY(!stored.first().hasUserData("finalNameClaim"));
    }

    // On such a folder the program ends (killed) as the temporary file is
    // made under its name, before anything marks it, or while an empty file
    // of its own claims the final name: the queue file said what was being
    // made first, so the next start takes or removes that file, and the
    // folder ends with the finished file alone.
    void killedOnFolderWithoutLinks_data()
    {
        QTest::addColumn<int>("connections");
        QTest::addColumn<QString>("point");
        // Only files without a name and extended attributes missing: the
        // names are given as elsewhere.
        QTest::addColumn<bool>("links");
        // clang-format off
        QTest::newRow("as its file is made") << 1 << QStringLiteral("made") << false;
        QTest::newRow("as its file is made, four connections") << 4 << QStringLiteral("made") << false;
        QTest::newRow("as its file is made, a folder with links") << 1 << QStringLiteral("made") << true;
        QTest::newRow("while the final name is claimed") << 1 << QStringLiteral("claimed") << false;
        QTest::newRow("while the final name is claimed, four connections") << 4 << QStringLiteral("claimed") << false;
        // clang-format on
    }
    void killedOnFolderWithoutLinks()
    {
        QFETCH(int, connections);
        QFETCH(QString, point);
        QFETCH(bool, links);
        setUpEngine(connections);
        Platform::FakeStorage& storage = installStorage();
        if (links) {
            storage.refuse(Platform::FakeStorage::UnnamedFiles, EOPNOTSUPP);
            storage.refuse(Platform::FakeStorage::Attributes, ENOTSUP);
        } else {
            storage.actAsFolderWithoutLinks();
        }
        const QByteArray data = pattern(1 << 20);
        _server->route(QStringLiteral("/killed.bin"), ScriptedHttpServer::bytes(data).withRanges());
        NetReqFile item = makeItem(71, QStringLiteral("killed.bin"), data.size());
        _host->append(item);
        g_queuePath = _host->queue()->fileName();
        g_killFolder = _dir->path();
        g_killPoint = point;
        DownloadEngine::setCheckpointHook(killAt);
        _engine->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(settled(item), 30000);
        DownloadEngine::setCheckpointHook(nullptr);
        QVERIFY2(g_killed, qPrintable(item.userData("errorCode").toString()));
        kill();

        // The folder as the kill left it.
        QVERIFY(putBack(_dir->path(), g_killFiles));
        QCOMPARE(g_killQueue.size(), 1);
        const QString temp = g_killQueue.first().userData("tempFileName").toString();
        QVERIFY(!temp.isEmpty());
        if (point == QLatin1String("made")) {
            QCOMPARE(g_killFiles.keys(), QStringList{temp});
            QCOMPARE(g_killFiles.value(temp), QByteArray());
        } else {
            QCOMPARE(g_killFiles.size(), 2);
            QVERIFY(g_killFiles.value(temp) == data);
            QCOMPARE(g_killFiles.value(QStringLiteral("killed.bin")), QByteArray());
            QVERIFY(g_killFiles.contains(QStringLiteral("killed.bin")));
        }

        const QList<NetReqFile> again = restartOn(g_killQueue);
        QTRY_VERIFY_WITH_TIMEOUT(settled(again.first()), 30000);
        QVERIFY2(again.first().state() == NetReqFile::Transmited,
                 qPrintable(again.first().userData("errorCode").toString()));
        QCOMPARE(again.first().localFileName(), QStringLiteral("killed.bin"));
        QVERIFY(TestFiles::readAll(_dir->path() + QStringLiteral("/killed.bin")) == data);
        QCOMPARE(QDir(_dir->path()).entryList(QDir::Files | QDir::System),
                 QStringList{QStringLiteral("killed.bin")});
    }

    // A finished file whose final name the disk may have lost (its folder
    // could not be synced) takes the name again at the next start, on a
    // folder that keeps notes but can neither rename without replacing nor
    // hard-link: by replacing an empty file of the engine's own.
    void finishedAgainWithoutLinks()
    {
        setUpEngine(1);
        Platform::FakeStorage& storage = installStorage();
        storage.refuse(Platform::FakeStorage::RenameNoReplace, EINVAL);
        storage.refuse(Platform::FakeStorage::HardLinks, EPERM);
        const QByteArray data = pattern(200000);
        NetReqFile item = makeItem(73, QStringLiteral("again.bin"), data.size());
        QVERIFY(plantTemp(item, data, {}, "2 BOOT TOKEN 200000", "00112233445566778899aabbccddeeff"));
        item.removeUserData("tempFileName");
        item.removeUserData("tempFileOwned");
        item.setUserData("finishedFromTemp", QStringLiteral("again.bin.tmp"));
        item.setBytesTransmited(data.size());
        _host->append(item, NetReqFile::Transmited);
        QVERIFY(!_engine->checkFinished(item));
        QCOMPARE(item.state(), NetReqFile::Transmited);
        QVERIFY(TestFiles::readAll(_dir->path() + QStringLiteral("/again.bin")) == data);
        QCOMPARE(QDir(_dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("again.bin")});
        const QStringList calls = storage.fileCalls();
        QVERIFY2(calls.contains(QStringLiteral("create again.bin")), qPrintable(calls.join('\n')));
        QVERIFY2(calls.contains(QStringLiteral("rename again.bin.tmp again.bin")),
                 qPrintable(calls.join('\n')));
        QVERIFY(!item.hasUserData("finalNameClaim"));
        QVERIFY(!item.hasUserData("finishedFromTemp"));
    }

    // The move itself fails on such a folder: the item fails, saying in
    // the user's words that the folder's file system refused to name the
    // file, and keeps its temporary file and name; no empty file of the
    // engine's own is left at the final name. A failure the folder's
    // permissions explain keeps its own words.
    void moveRefused_data()
    {
        QTest::addColumn<int>("err");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("comment");
        // clang-format off
        QTest::newRow("not permitted by the file system") << int(EPERM) << QStringLiteral("The folder's file system refused to name the file refused.bin.") << QStringLiteral("The downloaded file stays as refused.bin.tmp (Operation not permitted).");
        QTest::newRow("an input/output error") << int(EIO) << QStringLiteral("The folder's file system refused to name the file refused.bin.") << QStringLiteral("The downloaded file stays as refused.bin.tmp (Input/output error).");
        QTest::newRow("no permission") << int(EACCES) << QStringLiteral("Can't rename") << QStringLiteral("Check folder's permission");
        QTest::newRow("read-only") << int(EROFS) << QStringLiteral("Can't rename") << QStringLiteral("Check folder's permission");
        QTest::newRow("a folder at the name") << int(EISDIR) << QStringLiteral("Can't rename") << QStringLiteral("Check folder's permission");
        // clang-format on
    }
    void moveRefused()
    {
        QFETCH(int, err);
        QFETCH(QString, error);
        QFETCH(QString, comment);
        setUpEngine(1);
        Platform::FakeStorage& storage = installStorage();
        storage.actAsFolderWithoutLinks();
        storage.refuse(Platform::FakeStorage::Rename, err);
        const QByteArray data = pattern(300000);
        _server->route(QStringLiteral("/refused.bin"), ScriptedHttpServer::bytes(data).withRanges());
        NetReqFile item = makeItem(72, QStringLiteral("refused.bin"), data.size());
        _host->append(item);
        _engine->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(settled(item), 30000);
        QCOMPARE(item.state(), NetReqFile::Error);
        const QString errorCode = item.userData("errorCode").toString();
        QVERIFY2(errorCode.startsWith(error), qPrintable(errorCode));
        QCOMPARE(item.userData("commentText").toString(), comment);
        QCOMPARE(item.userData("tempFileName").toString(), QStringLiteral("refused.bin.tmp"));
        QVERIFY(TestFiles::readAll(_dir->path() + QStringLiteral("/refused.bin.tmp")) == data);
        QCOMPARE(QDir(_dir->path()).entryList(QDir::Files | QDir::System),
                 QStringList{QStringLiteral("refused.bin.tmp")});
        QVERIFY(!item.hasUserData("finalNameClaim"));
    }
};

QTEST_GUILESS_MAIN(TestDownloadEngineAlone)
#include "tst_downloadenginealone.moc"
