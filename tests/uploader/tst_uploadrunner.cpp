// vk-test-labels: integration
// The upload runner without a window, against the local stand-in: a queue
// model, a fake host and a protocol object logged in. Queued files upload
// whole within the slot count, each resume address is on disk before its
// post (addresses asked ahead written while the slots are busy), faults of the service end as the retry rules
// say (resumed, failed with the service's text, started over), a source gone or changed since it was queued
// is caught before anything is sent.

#include "uploaditem.h"
#include "uploadrunnerhostfake.h"

#include "appinfo.h"
#include "netreqfilemodel.h"
#include "protosuite.h"
#include "silentport.h"
#include "standintree.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestUploadRunner : public QObject, public ProtoSuite
{
    Q_OBJECT

    QTemporaryDir _data;
    std::unique_ptr<NetReqFileModel> _model;
    std::unique_ptr<FakeRunnerHost> _host;
    std::unique_ptr<UploadRunner> _runner;
    qint64 _nextId = -2;

    // A runner over an empty queue model bound to its queue file, with the
    // protocol object logged in as demo and its folder tree there.
    UploadRunner* start(const QVariantMap& settings = QVariantMap())
    {
        setUpCase(settings);
        ProbeProto* proto = loggedIn();
        if (!UploaderFixture::readyToQueue(proto))
            return nullptr;
        _host.reset(new FakeRunnerHost);
        _model.reset(new NetReqFileModel(_host->model));
        _model->resetList(queuePath());
        _runner.reset(new UploadRunner(&_host->transfers, _host.get()));
        _host->runner = _runner.get();
        _runner->setNetProtoKiv(proto);
        return _runner.get();
    }

    QString queuePath() const { return _data.filePath(QStringLiteral("queue-upload-1.ini")); }

    // How far ahead the time of day of an upload's next try is that its
    // row shows, in seconds; -1 without one.
    static int secondsToNextTry(const NetReqFile& item)
    {
        const QTime shown =
            QTime::fromString(item.userData(NetReqFile::nextTryKey).toString(), QStringLiteral("HH:mm:ss"));
        if (!shown.isValid())
            return -1;
        const int ahead = QTime::currentTime().secsTo(shown);
        return ahead < 0 ? ahead + 24 * 3600 : ahead; // past midnight
    }

    // The posts made, by whether the queue file on disk held the post's
    // address as its file's resume address when the post was made (before
    // it sent anything).
    QList<qint64> _addressOnDisk;
    QList<qint64> _addressNotOnDisk;
    void watchAddressesOnDisk(NetProtoKiv* proto)
    {
        connect(proto, &NetProtoKiv::uploadResuming, this, [this](fileid_t id, NetFile*, qint64, QUrl url) {
            NetReqFileList stored;
            stored.read(queuePath());
            const int i = stored.indexOf(qint64(id));
            const bool held = i >= 0 && stored.at(i).directUrl() == QString::fromLatin1(url.toEncoded());
            (held ? _addressOnDisk : _addressNotOnDisk) << id;
        });
    }

    // The resume addresses the queue file holds, by upload id.
    QHash<qint64, QString> addressesOnDisk()
    {
        NetReqFileList stored;
        stored.read(queuePath());
        QHash<qint64, QString> out;
        for (const NetReqFile& s : stored)
            if (!s.directUrl().isEmpty())
                out.insert(s.fileLinkId(), s.directUrl());
        return out;
    }

    NetReqFile queue(const QString& path)
    {
        return _host->queue(UploaderFixture::uploadItem(path, demoUploadsFolder(), _nextId--));
    }

    QByteArray storedSha(qint64 fileId) { return StandInTree::sha256(storedPath(fileId)); }

    QJsonArray posts(qint64 since)
    {
        return _svc.calls(QStringLiteral("file"), QStringLiteral("upload"), since);
    }

    static bool settled(const NetReqFile& item)
    {
        return item.state() == NetReqFile::Transmited || item.state() == NetReqFile::Error;
    }

    // The service's UploadToken calls for a file name since a call id.
    int tokenCalls(const QString& name, qint64 since = 0)
    {
        int n = 0;
        const QJsonArray calls = _svc.calls(QStringLiteral("UploadToken"), QString(), since);
        for (const QJsonValue& c : calls)
            if (c.toObject()
                    .value(QStringLiteral("args"))
                    .toObject()
                    .value(QStringLiteral("fileName"))
                    .toString() == name)
                ++n;
        return n;
    }

    // Uploads that hold every slot as far as the runner can tell (the host
    // counts them running), so that a pass starts nothing; freed at once.
    void occupySlots(int n)
    {
        for (int i = 0; i < n; ++i) {
            const NetReqFile busy = UploaderFixture::uploadItem(QStringLiteral("/nonexistent/busy"),
                                                                demoUploadsFolder(), -1000 - i);
            _busy << busy;
            _host->quietly([&] { _host->transfers.change(busy, TransferQueue::Change::Start); });
        }
    }
    void freeSlots()
    {
        for (const NetReqFile& busy : qAsConst(_busy))
            _host->quietly([&] { _host->transfers.change(busy, TransferQueue::Change::Pause); });
        _busy.clear();
    }
    NetReqFileList _busy;

    // Files "<prefix>0.bin", "<prefix>1.bin", ... queued in order.
    NetReqFileList queueFiles(int n, QStringList* paths = nullptr,
                              const QString& prefix = QStringLiteral("a"))
    {
        NetReqFileList items;
        for (int i = 0; i < n; ++i) {
            const QString p = file(QStringLiteral("%1%2.bin").arg(prefix).arg(i), 20000 + i);
            if (p.isEmpty())
                return NetReqFileList();
            if (paths)
                *paths << p;
            items << queue(p);
        }
        return items;
    }

    static QSet<qint64> idsOf(const NetReqFileList& items)
    {
        QSet<qint64> ids;
        for (const NetReqFile& it : items)
            ids.insert(it.fileLinkId());
        return ids;
    }

    static QSet<qint64> setOf(const QList<qint64>& ids) { return QSet<qint64>(ids.cbegin(), ids.cend()); }

    // Every file goes up and is stored as it is here; with `tokens` >= 0,
    // each asked that many times for an address. The caller returns when
    // this failed.
    void checkAllUploaded(const NetReqFileList& items, const QStringList& paths, qint64 since, int tokens)
    {
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(items.cbegin(), items.cend(), settled), 60000);
        for (int i = 0; i < items.size(); ++i) {
            QCOMPARE(int(items.at(i).state()), int(NetReqFile::Transmited));
            QCOMPARE(storedSha(items.at(i).fileLinkId()), StandInTree::sha256(paths.at(i)));
            if (tokens >= 0)
                QCOMPARE(tokenCalls(QFileInfo(paths.at(i)).fileName(), since), tokens);
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(UploaderFixture::useFolders(_data));
        QVERIFY2(startService(), qPrintable(_svc.errorString()));
    }

    void cleanup()
    {
        _runner.reset();
        _host.reset();
        _model.reset();
        NetReqFileList::waitForBackgroundWrites();
        QFile::remove(queuePath());
        _addressOnDisk.clear();
        _addressNotOnDisk.clear();
        tearDownCase();
    }

    // Three files with two slots: never more than two posts at once, each
    // stored as it is here, re-keyed to the service's id, each reported
    // done once; its resume address reached the queue file before its post.
    void queuedFilesUploadWithinTheSlots()
    {
        UploadRunner* r = start({{QStringLiteral("uploader/available-slots"), 2}});
        QVERIFY(r);
        watchAddressesOnDisk(r->netProtoKiv());
        const QString paths[] = {file(QStringLiteral("one.bin"), 300000),
                                 file(QStringLiteral("two.bin"), 70000),
                                 file(QStringLiteral("three.bin"), 1)};
        NetReqFileList items;
        QList<qint64> localIds;
        for (const QString& p : paths) {
            items << queue(p);
            localIds << items.last().fileLinkId();
        }
        r->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(items.cbegin(), items.cend(), settled), 60000);
        QCOMPARE(_host->mostActive, 2);
        QVERIFY(!_host->transfers.isBusy());
        for (int i = 0; i < 3; ++i) {
            const NetReqFile& it = items.at(i);
            QCOMPARE(int(it.state()), int(NetReqFile::Transmited));
            QVERIFY(it.fileLinkId() > 0);
            QCOMPARE(storedSha(it.fileLinkId()), StandInTree::sha256(paths[i]));
            QVERIFY(it.directUrl().isEmpty());
            QCOMPARE(_host->shownBytes.value(localIds.at(i), -1), it.size());
        }
        QCOMPARE(_host->finished.size(), 3);
        QCOMPARE(_addressOnDisk.size(), 3);
        QVERIFY(_addressNotOnDisk.isEmpty());
        QCOMPARE(_host->mostShownOverSize, qint64(0));
        // The queue file holds them done.
        _model->writeList(true);
        NetReqFileList stored;
        QVERIFY(stored.read(queuePath()));
        QCOMPARE(stored.size(), 3);
        for (const NetReqFile& s : stored)
            QCOMPARE(int(s.state()), int(NetReqFile::Transmited));
    }

    // What the service does to a post, and where the upload ends.
    void serviceFaults_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("resent");
        // clang-format off
        QTest::newRow("cut once: resumed from what was kept") << "cut" << "150000" << 1 << "" << int(NetReqFile::Transmited) << "" << false;
        QTest::newRow("refused with a message") << "res" << "2" << 1 << "Disk on fire" << int(NetReqFile::Error) << "3: E2:  Disk on fire" << false;
        QTest::newRow("refused without one") << "res" << "2" << 1 << "" << int(NetReqFile::Error) << "3: E2" << false;
        QTest::newRow("dropped every time: started over, then through") << "drop" << "" << -1 << "" << int(NetReqFile::Transmited) << "" << true;
        // clang-format on
    }

    void serviceFaults()
    {
        QFETCH(QString, mode);
        QFETCH(QString, value);
        QFETCH(int, count);
        QFETCH(QString, message);
        QFETCH(int, state);
        QFETCH(QString, error);
        QFETCH(bool, resent);
        UploadRunner* r = start({{QStringLiteral("network/send-retry-count"), 2},
                                 {QStringLiteral("network/send-retry-break"), 0},
                                 {QStringLiteral("network/send-retry-max"), 4},
                                 {QStringLiteral("network/upload-retry-delay"), 1}});
        QVERIFY(r);
        const QString path = file(QStringLiteral("fault.bin"), 400000);
        _svc.addFault(mode == QLatin1String("res") ? QStringLiteral("upload")
                                                   : QStringLiteral("upload:fault.bin"),
                      mode, value, count, message);
        const NetReqFile it = queue(path);
        r->slotAvailable();
        if (resent) {
            // The service comes back once the upload started over.
            QTRY_VERIFY_WITH_TIMEOUT(_host->resends > 0, 120000);
            _svc.clearFaults();
        }
        QTRY_VERIFY_WITH_TIMEOUT(settled(it), 120000);
        QCOMPARE(int(it.state()), state);
        QCOMPARE(it.userData("errorCode").toString(), error);
        QCOMPARE(_host->resends > 0, resent);
        QVERIFY(!_host->transfers.isBusy());
        if (state == NetReqFile::Transmited)
            QCOMPARE(storedSha(it.fileLinkId()), StandInTree::sha256(path));
        else
            QVERIFY(_host->finished.isEmpty());
    }

    // A source gone before its turn fails without a request to the service.
    void missingSourceFails()
    {
        UploadRunner* r = start();
        QVERIFY(r);
        const QString path = file(QStringLiteral("gone.bin"), 1000);
        const NetReqFile it = queue(path);
        QVERIFY(QFile::remove(path));
        const qint64 since = _svc.lastCallId();
        r->slotAvailable();
        QCOMPARE(int(it.state()), int(NetReqFile::Error));
        QVERIFY(!_host->transfers.isBusy());
        QTest::qWait(0);
        QVERIFY(posts(since).isEmpty());
    }

    // Marks a queued file as changed since it was queued.
    static void changeAfterQueuing(NetReqFile item)
    {
        item.setUserData("modificationDate", QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    }

    bool inSession(const NetReqFile& item) const
    {
        return _host->transfers.session().sessionFiles.contains(item);
    }

    // A file changed since it was queued waits for the user's answer, which
    // comes after the pass returned. Meanwhile it takes no slot from the
    // files behind it, and later passes neither start it, nor ask for its
    // address, nor ask the user again.
    void modifiedSourceWaitsForAnswer_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::newRow("yes: uploads the new bytes") << true;
        QTest::newRow("no: leaves the queue") << false;
    }

    void modifiedSourceWaitsForAnswer()
    {
        QFETCH(bool, upload);
        UploadRunner* r = start({{QStringLiteral("uploader/available-slots"), 1}});
        QVERIFY(r);
        const QString path = file(QStringLiteral("changed.bin"), 1000);
        NetReqFile changed = queue(path);
        const NetReqFile next = queue(file(QStringLiteral("next.bin"), 2000));
        // It grew after it was queued.
        QVERIFY(writeRandomFile(path, 1700, 7));
        changeAfterQueuing(changed);
        const qint64 since = _svc.lastCallId();
        r->slotAvailable();
        QCOMPARE(_host->questions, 1);
        QCOMPARE(_host->askedFiles.size(), 1);
        QVERIFY(_host->askedFiles.first().isSameRecord(changed));
        QVERIFY(r->waitsForAnswer(changed));
        QTRY_COMPARE_WITH_TIMEOUT(int(next.state()), int(NetReqFile::Transmited), 60000);
        r->slotAvailable();
        QCOMPARE(_host->questions, 1);
        QCOMPARE(int(changed.state()), int(NetReqFile::Queued));
        QVERIFY(!_host->isActive(changed));
        QCOMPARE(_host->mostActive, 1);
        QCOMPARE(tokenCalls(QStringLiteral("changed.bin"), since), 0);

        _host->answer(upload);
        QVERIFY(!r->waitsForAnswer(changed));
        if (!upload) {
            QCOMPARE(_model->indexOf(changed.fileLinkId()), -1);
            QVERIFY(!inSession(changed));
            QVERIFY(!_host->transfers.isBusy());
            QTest::qWait(0);
            QCOMPARE(tokenCalls(QStringLiteral("changed.bin"), since), 0);
            return;
        }
        // The row and the session count the file as it is now.
        QCOMPARE(changed.size(), qint64(1700));
        QCOMPARE(changed.userData("modificationDate").toDateTime().toMSecsSinceEpoch(),
                 QFileInfo(path).lastModified().toMSecsSinceEpoch());
        QTRY_COMPARE_WITH_TIMEOUT(int(changed.state()), int(NetReqFile::Transmited), 60000);
        QCOMPARE(storedSha(changed.fileLinkId()), StandInTree::sha256(path));
        QCOMPARE(_host->questions, 1);
    }

    // Files met while the question is open join it, also at a later pass:
    // one question, and one answer for them all (yes starts them even
    // beyond the slot count).
    void changedFilesShareOneQuestion_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::newRow("yes: all go up") << true;
        QTest::newRow("no: all leave the queue") << false;
    }

    void changedFilesShareOneQuestion()
    {
        QFETCH(bool, upload);
        UploadRunner* r = start({{QStringLiteral("uploader/available-slots"), 1}});
        QVERIFY(r);
        QStringList paths;
        const NetReqFileList files = queueFiles(3, &paths, QStringLiteral("joined"));
        changeAfterQueuing(files[0]);
        changeAfterQueuing(files[1]);
        NetReqFile later = files[2];
        _model->updateFileState(later, NetReqFile::Paused);
        r->slotAvailable();
        QCOMPARE(_host->questions, 1);
        QCOMPARE(_host->askedFiles.size(), 2);
        // The third turns Queued, changed, while the question is open.
        _model->updateFileState(later, NetReqFile::Queued);
        changeAfterQueuing(later);
        r->slotAvailable();
        QCOMPARE(_host->questions, 1);
        QCOMPARE(_host->askedFiles.size(), 3);
        QVERIFY(!_host->transfers.isBusy());

        _host->answer(upload);
        if (!upload) {
            QCOMPARE(_model->rowCount(), 0);
            QVERIFY(!_host->transfers.isBusy());
            return;
        }
        for (int i = 0; i < files.size(); ++i) {
            QTRY_COMPARE_WITH_TIMEOUT(int(files[i].state()), int(NetReqFile::Transmited), 60000);
            QCOMPARE(storedSha(files[i].fileLinkId()), StandInTree::sha256(paths[i]));
        }
        QCOMPARE(_host->questions, 1);
    }

    // An answer that comes after a file left the queue (the user removed
    // it while the question was open) neither sends it nor brings it back;
    // the others of the question follow the answer.
    void answerAfterRemovalLeavesItGone()
    {
        UploadRunner* r = start();
        QVERIFY(r);
        QStringList paths;
        const NetReqFileList files = queueFiles(2, &paths, QStringLiteral("removed"));
        changeAfterQueuing(files[0]);
        changeAfterQueuing(files[1]);
        const qint64 since = _svc.lastCallId();
        r->slotAvailable();
        QCOMPARE(_host->askedFiles.size(), 2);
        // Removed as the queue's remove action removes it.
        _host->quietly([&] { _host->transfers.change(files[0], TransferQueue::Change::Remove, true); });
        _model->remove(files[0]);

        _host->answer(true);
        QTRY_COMPARE_WITH_TIMEOUT(int(files[1].state()), int(NetReqFile::Transmited), 60000);
        QCOMPARE(_model->indexOf(files[0].fileLinkId()), -1);
        QVERIFY(!inSession(files[0]));
        QCOMPARE(tokenCalls(QFileInfo(paths[0]).fileName(), since), 0);
        QCOMPARE(storedSha(files[1].fileLinkId()), StandInTree::sha256(paths[1]));
    }

    // A question taken back unanswered (a logout while it is open) leaves
    // the file queued as it was; a late answer of the closed question does
    // nothing, and the next pass after the login asks again.
    void withdrawnQuestionAsksAgain()
    {
        UploadRunner* r = start();
        QVERIFY(r);
        NetReqFile it = queue(file(QStringLiteral("asked.bin"), 1000));
        changeAfterQueuing(it);
        const qint64 since = _svc.lastCallId();
        r->slotAvailable();
        QCOMPARE(_host->questions, 1);
        _host->mayStart = false;
        r->withdrawModifiedFilesQuestion();
        QCOMPARE(_host->questionsDropped, 1);
        QVERIFY(!r->waitsForAnswer(it));
        r->answerModifiedFiles(true);
        r->slotAvailable();
        QTest::qWait(0);
        QCOMPARE(int(it.state()), int(NetReqFile::Queued));
        QCOMPARE(it.userData("modificationDate").toDateTime().toMSecsSinceEpoch(), qint64(0));
        QCOMPARE(tokenCalls(QStringLiteral("asked.bin"), since), 0);
        QVERIFY(posts(since).isEmpty());

        _host->mayStart = true;
        r->slotAvailable();
        QCOMPARE(_host->questions, 2);
        _host->answer(false);
        QCOMPARE(_model->indexOf(it.fileLinkId()), -1);
    }

    // A file that changed after part of it was posted goes up whole from
    // its new bytes: the service's copy of the old head is not resumed.
    void changedAfterPartialPostStartsOver()
    {
        UploadRunner* r = start();
        QVERIFY(r);
        const qint64 size = 600000;
        const QString path = file(QStringLiteral("rewritten.bin"), size);
        _svc.addFault(QStringLiteral("upload:rewritten.bin"), QStringLiteral("throttle"),
                      QStringLiteral("200000"), 1);
        NetReqFile it = queue(path);
        r->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(it.bytesTransmited() > 200000, 30000);
        r->stopTransmission(it, NetReqFile::Paused, true);
        _svc.clearFaults();
        QVERIFY(!it.directUrl().isEmpty());
        // The same size, other bytes.
        QVERIFY(writeRandomFile(path, size, 99));
        changeAfterQueuing(it);
        _model->updateFileState(it, NetReqFile::Queued);
        r->slotAvailable();
        QCOMPARE(_host->questions, 1);
        _host->answer(true);
        QCOMPARE(it.bytesTransmited(), qint64(0));
        QTRY_COMPARE_WITH_TIMEOUT(int(it.state()), int(NetReqFile::Transmited), 60000);
        QCOMPARE(storedSha(it.fileLinkId()), StandInTree::sha256(path));
    }

    // While the slots are busy a pass asks the addresses of the next
    // waiting files, no more than the slot count plus a few; a file whose
    // turn comes posts to its address at once (its resume address is on it
    // when the pass returns) and no file asks twice.
    void addressesAskedWhileSlotsAreBusy_data()
    {
        QTest::addColumn<int>("slotCount");
        QTest::addColumn<int>("files");
        QTest::newRow("1 slot, more files than the bound") << 1 << 9;
        QTest::newRow("3 slots, more files than the bound") << 3 << 11;
        QTest::newRow("1 slot, fewer files than the bound") << 1 << 2;
    }

    void addressesAskedWhileSlotsAreBusy()
    {
        QFETCH(int, slotCount);
        QFETCH(int, files);
        UploadRunner* r = start({{QStringLiteral("uploader/available-slots"), slotCount}});
        QVERIFY(r);
        QCOMPARE(UploadRunner::addressesAheadLimit(), slotCount + 5);
        QStringList paths;
        const NetReqFileList items = queueFiles(files, &paths);
        const qint64 since = _svc.lastCallId();
        occupySlots(slotCount);
        r->slotAvailable();
        const int ahead = qMin(files, slotCount + 5);
        const QSet<qint64> first = idsOf(items.mid(0, ahead));
        QCOMPARE(setOf(r->addressesAsked()), first);
        QTRY_COMPARE_WITH_TIMEOUT(setOf(r->addressesReady()), first, 30000);
        for (const NetReqFile& it : items) {
            QCOMPARE(int(it.state()), int(NetReqFile::Queued));
            QVERIFY(it.directUrl().isEmpty());
        }
        // The queue file holds them as the files' resume addresses, written
        // while the slots are busy.
        QTRY_COMPARE_WITH_TIMEOUT(setOf(addressesOnDisk().keys()), first, 30000);
        watchAddressesOnDisk(r->netProtoKiv());
        // More passes while the slotCount stay busy ask nothing more.
        r->slotAvailable();
        QCOMPARE(r->addressesAsked().size(), ahead);
        QCOMPARE(_svc.calls(QStringLiteral("UploadToken"), QString(), since).size(), ahead);

        freeSlots();
        r->slotAvailable();
        for (int i = 0; i < qMin(files, slotCount); ++i) {
            QCOMPARE(int(items.at(i).state()), int(NetReqFile::Transmiting));
            QVERIFY(!items.at(i).directUrl().isEmpty());
        }
        checkAllUploaded(items, paths, since, 1);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(r->addressesAsked().isEmpty());
        QCOMPARE(_host->mostActive, slotCount);
        QCOMPARE(_host->finished.size(), files);
        // Every post found its address on disk; the files whose address was
        // written before the slots freed started without a write of their own.
        QCOMPARE(_addressOnDisk.size(), files);
        QVERIFY(_addressNotOnDisk.isEmpty());
        QVERIFY2(_host->queueWritesNow <= files - ahead, qPrintable(QString::number(_host->queueWritesNow)));
    }

    // A client that ends once addresses asked ahead are on disk: the next
    // one reads them as the files' resume addresses and uploads each file
    // to its own address, asking no new one.
    void addressesAheadResumedAfterTheEnd()
    {
        UploadRunner* r = start();
        QVERIFY(r);
        QStringList paths;
        QCOMPARE(queueFiles(2, &paths, QStringLiteral("ended")).size(), 2);
        const qint64 since = _svc.lastCallId();
        occupySlots(1);
        r->slotAvailable();
        QTRY_COMPARE_WITH_TIMEOUT(r->addressesReady().size(), 2, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(addressesOnDisk().size(), 2, 30000);
        const QHash<qint64, QString> written = addressesOnDisk();

        NetProtoKiv* proto = r->netProtoKiv();
        _runner.reset();
        _host.reset();
        _host.reset(new FakeRunnerHost);
        _model.reset(new NetReqFileModel(_host->model));
        _model->resetList(queuePath());
        QVERIFY(_model->readList());
        QCOMPARE(_model->rowCount(), 2);
        _runner.reset(new UploadRunner(&_host->transfers, _host.get()));
        _host->runner = _runner.get();
        _runner->setNetProtoKiv(proto);
        NetReqFileList again;
        for (int row = 0; row < 2; ++row) {
            again << _model->file(row);
            QCOMPARE(again.last().directUrl(), written.value(again.last().fileLinkId()));
        }
        _runner->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(again.cbegin(), again.cend(), settled), 60000);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(int(again.at(i).state()), int(NetReqFile::Transmited));
            QCOMPARE(storedSha(again.at(i).fileLinkId()), StandInTree::sha256(paths.at(i)));
            QCOMPARE(tokenCalls(QFileInfo(paths.at(i)).fileName(), since), 1);
        }
        QCOMPARE(_svc.calls(QStringLiteral("check"), QStringLiteral("resume"), since).size(), 2);
    }

    // A file whose turn comes while its address is still on its way takes
    // that request over: one request per file, and the post follows its
    // answer.
    void addressOnItsWayTakenOverAtStart()
    {
        UploadRunner* r = start();
        QVERIFY(r);
        QStringList paths;
        const NetReqFileList items = queueFiles(2, &paths);
        _svc.addFault(QStringLiteral("UploadToken"), QStringLiteral("hang"));
        const qint64 since = _svc.lastCallId();
        occupySlots(1);
        r->slotAvailable();
        QTRY_COMPARE_WITH_TIMEOUT(_svc.hangingCount(), 2, 30000);
        freeSlots();
        r->slotAvailable();
        QCOMPARE(int(items.at(0).state()), int(NetReqFile::Transmiting));
        QCOMPARE(setOf(r->addressesAsked()), idsOf(items.mid(1)));
        _svc.clearFaults();
        checkAllUploaded(items, paths, since, 1);
    }

    // A file that cannot be read when its turn comes, its address in hand,
    // fails as after a token's answer: counted started, then ended with the
    // error; the next file goes on.
    void unreadableFileWithAddressFails()
    {
        UploadRunner* r = start();
        QVERIFY(r);
        QStringList paths;
        NetReqFileList items = queueFiles(2, &paths, QStringLiteral("unreadable"));
        QCOMPARE(items.size(), 2);
        occupySlots(1);
        r->slotAvailable();
        QTRY_COMPARE_WITH_TIMEOUT(r->addressesReady().size(), 2, 30000);
        // A folder where the file was, with the time the queue holds.
        const QString path = paths.at(0);
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkdir(path));
        const QDateTime t = QFileInfo(path).lastModified();
        items[0].setUserData("modificationDate",
                             QDateTime::fromMSecsSinceEpoch(t.toMSecsSinceEpoch(), Qt::UTC));
        freeSlots();
        r->slotAvailable();
        QCOMPARE(int(items.at(0).state()), int(NetReqFile::Error));
        QVERIFY(items.at(0).userData("errorCode").toString().startsWith(QLatin1String("2: ")));
        // Its address is not kept as a resume address.
        QVERIFY(!items.at(0).hasUserData(NetReqFile::addressAheadKey));
        QCOMPARE(
            _host->actions.filter(QStringLiteral("unreadable0.bin")),
            QStringList({QStringLiteral("start unreadable0.bin"), QStringLiteral("error unreadable0.bin")}));
        QTRY_COMPARE_WITH_TIMEOUT(int(items.at(1).state()), int(NetReqFile::Transmited), 60000);
        QCOMPARE(storedSha(items.at(1).fileLinkId()), StandInTree::sha256(paths.at(1)));
        QVERIFY(!_host->transfers.isBusy());
        QVERIFY(QDir().rmdir(path));
    }

    // An address asked ahead goes with its file's pause or removal and with
    // a logout, whether it came already or is still on its way (dropped
    // then: the service sees the request closed). A paused file asks anew
    // when it goes on; the others' uploads are not disturbed.
    void addressAheadDropped_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("answered");
        for (const bool answered : {true, false}) {
            const char* when = answered ? "answered" : "on its way";
            for (const char* how : {"pause", "remove", "logout"})
                QTest::newRow(
                    qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(how), QLatin1String(when))))
                    << QString::fromLatin1(how) << answered;
        }
    }

    void addressAheadDropped()
    {
        QFETCH(QString, how);
        QFETCH(bool, answered);
        UploadRunner* r = start();
        QVERIFY(r);
        QStringList paths;
        NetReqFileList items = queueFiles(3, &paths);
        const NetReqFile target = items.at(1);
        if (!answered)
            _svc.addFault(QStringLiteral("UploadToken"), QStringLiteral("hang"));
        const qint64 since = _svc.lastCallId();
        occupySlots(1);
        r->slotAvailable();
        QCOMPARE(setOf(r->addressesAsked()), idsOf(items));
        if (answered)
            QTRY_COMPARE_WITH_TIMEOUT(r->addressesReady().size(), 3, 30000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(_svc.hangingCount(), 3, 30000);

        if (how == QLatin1String("pause")) {
            r->stopTransmission(target, NetReqFile::Paused, true);
        } else if (how == QLatin1String("remove")) {
            r->updateTransmissionFile(target, QStringLiteral("remove"), false);
            _model->remove(target);
            items.removeAt(1);
            paths.removeAt(1);
        } else {
            r->dropAddressesAhead();
        }
        const bool all = how == QLatin1String("logout");
        QVERIFY(!r->addressesAsked().contains(target.fileLinkId()));
        // The next write of the queue file forgets the dropped address.
        _model->writeList(true);
        QVERIFY(!addressesOnDisk().contains(target.fileLinkId()));
        QVERIFY(!target.hasUserData(NetReqFile::addressAheadKey));
        QCOMPARE(r->addressesAsked().size(), all ? 0 : 2);
        if (!answered) {
            QTRY_COMPARE_WITH_TIMEOUT(_svc.hangingCount(), all ? 0 : 2, 30000);
            _svc.clearFaults();
            if (!all)
                QTRY_COMPARE_WITH_TIMEOUT(r->addressesReady().size(), 2, 30000);
        }

        if (how == QLatin1String("pause")) {
            NetReqFile again = target;
            _model->updateFileState(again, NetReqFile::Queued);
            _model->updateFile(again);
        }
        freeSlots();
        r->slotAvailable();
        checkAllUploaded(items, paths, since, -1);
        if (QTest::currentTestFailed())
            return;
        // The dropped address was not used: the paused file asked again.
        const QString name = QFileInfo(target.localPath()).fileName();
        QCOMPARE(tokenCalls(name, since), how == QLatin1String("remove") ? 1 : 2);
        QVERIFY(r->addressesAsked().isEmpty());
    }

    // Addresses asked ahead that the service refuses show no error and are
    // not asked again ahead; each file asks once more at its start and
    // goes up.
    void failedAheadAskedAgainAtStart()
    {
        UploadRunner* r = start();
        QVERIFY(r);
        QStringList paths;
        const NetReqFileList items = queueFiles(3, &paths);
        _svc.addFault(QStringLiteral("UploadToken"), QStringLiteral("status"), QStringLiteral("ServerBusy"),
                      3, QStringLiteral("Try later"));
        const qint64 since = _svc.lastCallId();
        occupySlots(1);
        r->slotAvailable();
        QCOMPARE(r->addressesAsked().size(), 3);
        QVERIFY(_svc.waitForCalls(QStringLiteral("UploadToken"), 3, since));
        // The next passes forget the failed ones and ask nothing more.
        QTRY_VERIFY_WITH_TIMEOUT((r->slotAvailable(), r->addressesAsked().isEmpty()), 30000);
        QCOMPARE(_svc.calls(QStringLiteral("UploadToken"), QString(), since).size(), 3);
        for (const NetReqFile& it : items) {
            QCOMPARE(int(it.state()), int(NetReqFile::Queued));
            QVERIFY(!it.hasUserData("errorCode"));
        }
        QVERIFY(!_host->actions.join(QLatin1Char(',')).contains(QLatin1String("error")));

        freeSlots();
        r->slotAvailable();
        checkAllUploaded(items, paths, since, 2);
    }

    // How long an upload waits after network errors in a row: 1 s,
    // doubling up to the retry delay, and from send-retry-count errors on
    // the break of send-retry-break retry delays (the settings' values).
    void retrySchedule_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("breakDelays");
        QTest::addColumn<int>("delay");
        QTest::addColumn<QList<qint64>>("pauses"); // after errors 1, 2, ...
        // clang-format off
        QTest::newRow("the defaults file's values") << 5 << 20 << 15 << QList<qint64>{1000, 2000, 4000, 8000, 300000, 300000};
        QTest::newRow("a short retry delay caps the doubling") << 5 << 20 << 3 << QList<qint64>{1000, 2000, 3000, 3000, 60000};
        QTest::newRow("no break") << 2 << 0 << 1 << QList<qint64>{1000, 1000, 1000};
        QTest::newRow("a break from the first error") << 1 << 2 << 15 << QList<qint64>{30000, 30000};
        QTest::newRow("a break shorter than the doubling") << 2 << 1 << 2 << QList<qint64>{1000, 2000, 2000};
        // clang-format on
    }
    void retrySchedule()
    {
        QFETCH(int, count);
        QFETCH(int, breakDelays);
        QFETCH(int, delay);
        QFETCH(QList<qint64>, pauses);
        setUpCase({{QStringLiteral("network/send-retry-count"), count},
                   {QStringLiteral("network/send-retry-break"), breakDelays},
                   {QStringLiteral("network/upload-retry-delay"), delay}});
        for (int i = 0; i < pauses.size(); ++i)
            QCOMPARE(UploadRunner::retryPauseMs(i + 1), pauses.at(i));
    }

    // An upload that sits out a long break after the service went away
    // goes on soon after the service answers again: a short probe of the
    // runner finds it back, or another exchange with the service answers
    // first. Meanwhile its row says when the next try comes.
    void waitEndsWhenTheServiceAnswers_data()
    {
        QTest::addColumn<bool>("probes");
        QTest::newRow("a probe finds the service") << true;
        QTest::newRow("another exchange answers") << false;
    }
    void waitEndsWhenTheServiceAnswers()
    {
        QFETCH(bool, probes);
        // Five minutes' break from the first error on; probes every second
        // or none.
        UploadRunner* r = start({{QStringLiteral("network/send-retry-count"), 1},
                                 {QStringLiteral("network/send-retry-break"), 20},
                                 {QStringLiteral("network/upload-retry-delay"), 15},
                                 {QStringLiteral("network/upload-probe-period"), probes ? 1 : 0}});
        QVERIFY(r);
        const QString name = probes ? QStringLiteral("probed.bin") : QStringLiteral("answered.bin");
        const QString path = file(name, 400000);
        _svc.addFault(QStringLiteral("upload:") + name, QStringLiteral("stall"), QStringLiteral("150000"), 1);
        NetReqFile it = queue(path);
        r->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(it.netFile() != nullptr && !it.directUrl().isEmpty(), 30000);

        _svc.stop();
        QTRY_COMPARE_WITH_TIMEOUT(int(it.state()), int(NetReqFile::Suspended), 30000);
        // The next try is the break away, and the row says when, as a time
        // of day.
        QElapsedTimer clock;
        clock.start();
        QVERIFY(r->nextTryAt(it.fileLinkId()) > 0);
        const int ahead = secondsToNextTry(it);
        QVERIFY2(ahead > 280 && ahead <= 300, qPrintable(it.userData(NetReqFile::nextTryKey).toString()));

        QVERIFY2(_svc.restart(), qPrintable(_svc.errorString()));
        if (!probes) {
            // Nothing goes to the service by itself: the folder tree asked
            // again is the answer that comes.
            _proto->sendGetFolders();
        }
        // Well within the break.
        QTRY_COMPARE_WITH_TIMEOUT(int(it.state()), int(NetReqFile::Transmited), 60000);
        QVERIFY2(clock.elapsed() < 120000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(storedSha(it.fileLinkId()), StandInTree::sha256(path));
        QVERIFY(!it.hasUserData(NetReqFile::nextTryKey));
    }

    // A post the server stops reading (packets lost on the way look the
    // same to the client): after the post's inactivity time-out the upload
    // says its connection stalled and waits as for an outage, its next try
    // the retry delay away, instead of trying again at once, where the new
    // post would hang as long again while its row said it uploads. It goes
    // on when the service answers again, and the row says it uploads once
    // bytes move.
    void stalledConnectionWaitsForTheService()
    {
        UploadRunner* r = start({{QStringLiteral("network/connection-timeout"), 5},
                                 {QStringLiteral("network/upload-retry-delay"), 300},
                                 {QStringLiteral("network/upload-probe-period"), 0}});
        QVERIFY(r);
        const QString path = file(QStringLiteral("stalled.bin"), 400000);
        _svc.addFault(QStringLiteral("upload:stalled.bin"), QStringLiteral("stall"), QStringLiteral("150000"),
                      1);
        NetReqFile it = queue(path);
        r->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(it.netFile() != nullptr, 30000);
        QVERIFY(!it.hasUserData(UploadRunner::stalledKey));
        QTRY_COMPARE_WITH_TIMEOUT(int(it.state()), int(NetReqFile::Suspended), 60000);
        QVERIFY(it.hasUserData(UploadRunner::stalledKey));
        QVERIFY(_host->transfers.isWaitingForConnection());
        const int ahead = secondsToNextTry(it);
        QVERIFY2(ahead > 250 && ahead <= 300, qPrintable(it.userData(NetReqFile::nextTryKey).toString()));

        // The service answers (the folder tree asked again): the next try
        // comes now, not at the time shown.
        int movedWhileStalled = 0, moved = 0;
        qint64 shownBefore = it.bytesTransmited();
        connect(&_host->transfers, &TransferQueue::transmittedBytesShown, this,
                [&](const NetReqFile& item, bool movedNow) {
                    if (item.fileLinkId() != it.fileLinkId())
                        return;
                    const qint64 shown = std::exchange(shownBefore, item.bytesTransmited());
                    if (!movedNow || item.bytesTransmited() <= shown)
                        return;
                    ++moved;
                    movedWhileStalled += item.hasUserData(UploadRunner::stalledKey) ? 1 : 0;
                });
        _proto->sendGetFolders();
        QTRY_COMPARE_WITH_TIMEOUT(int(it.state()), int(NetReqFile::Transmited), 60000);
        QCOMPARE(storedSha(it.fileLinkId()), StandInTree::sha256(path));
        QVERIFY(moved > 0);
        QCOMPARE(movedWhileStalled, 0);
        QVERIFY(!it.hasUserData(UploadRunner::stalledKey));
        QVERIFY(!_host->transfers.isWaitingForConnection());
    }

    // A try whose post cannot connect (the storage server's port drops
    // every packet; a port that never answers stands for it) moves nothing,
    // and its row says it connects, not that it uploads, until its time-out:
    // the queue counts nothing moving and no speed. The next try, once the
    // server answers again, first asks it how much of the file it holds,
    // and the row says "Uploading" again only once bytes move.
    void postThatCannotConnectMovesNothing()
    {
        UploadRunner* r = start({{QStringLiteral("network/connection-timeout"), 5},
                                 {QStringLiteral("network/upload-retry-delay"), 300},
                                 {QStringLiteral("network/upload-probe-period"), 0}});
        QVERIFY(r);
        SilentPort silent;
        QVERIFY(silent.isOpen());
        _proto->setForcedFileServer(silent.address());
        const QString path = file(QStringLiteral("unconnected.bin"), 300000);
        NetReqFile it = queue(path);
        // What the row carried whenever its bytes moved, and each phase it
        // went through before.
        QStringList phases, whileMoving;
        auto notePhase = [&] {
            const QString phase = it.userData(TransferQueue::connectingKey).toString();
            if (!phase.isEmpty() && (phases.isEmpty() || phases.last() != phase))
                phases << phase;
        };
        connect(_host->model, &TransferList::rowChanged, this, notePhase);
        qint64 lastShown = 0;
        connect(&_host->transfers, &TransferQueue::transmittedBytesShown, this,
                [&](const NetReqFile& item, bool movedNow) {
                    if (!item.isSameRecord(it))
                        return;
                    const qint64 before = std::exchange(lastShown, item.bytesTransmited());
                    if (movedNow && item.bytesTransmited() > before)
                        whileMoving << item.userData(TransferQueue::connectingKey).toString();
                });

        r->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(it.netFile() != nullptr, 30000);
        QCOMPARE(int(it.state()), int(NetReqFile::Transmiting));
        QCOMPARE(it.userData(TransferQueue::connectingKey).toString(), QStringLiteral("connect"));
        QVERIFY(_host->transfers.isConnecting());
        QVERIFY(!_host->transfers.isMoving());
        // A first try: nothing says the connection was lost yet.
        QVERIFY(!_host->transfers.isWaitingForConnection());
        QTRY_COMPARE_WITH_TIMEOUT(int(it.state()), int(NetReqFile::Suspended), 60000);
        QCOMPARE(_host->movedBytes, qint64(0));
        QVERIFY(!it.hasUserData(TransferQueue::connectingKey));
        QVERIFY(_host->transfers.isWaitingForConnection());
        QVERIFY(whileMoving.isEmpty());

        // The server answers again.
        _proto->setForcedFileServer(QString());
        _proto->sendGetFolders();
        QTRY_COMPARE_WITH_TIMEOUT(int(it.state()), int(NetReqFile::Transmited), 60000);
        QCOMPARE(storedSha(it.fileLinkId()), StandInTree::sha256(path));
        QVERIFY(!whileMoving.isEmpty());
        for (const QString& phase : qAsConst(whileMoving))
            QVERIFY2(phase.isEmpty(), qPrintable(whileMoving.join(QLatin1Char(' '))));
        QCOMPARE(phases.mid(phases.indexOf(QStringLiteral("check"))),
                 QStringList({QStringLiteral("check"), QStringLiteral("connect")}));
        QVERIFY(!_host->transfers.isWaitingForConnection());
        QVERIFY(!_host->transfers.isConnecting());
    }

    // A post that goes on from where the service kept an earlier one
    // counts as speed only what it moves itself, also when the row knew
    // less of the earlier bytes (a queue file written before them).
    void resumedBytesAreNoSpeed()
    {
        UploadRunner* r = start();
        QVERIFY(r);
        const qint64 size = 600000;
        const QString path = file(QStringLiteral("kept.bin"), size);
        _svc.addFault(QStringLiteral("upload:kept.bin"), QStringLiteral("throttle"), QStringLiteral("200000"),
                      1);
        NetReqFile it = queue(path);
        r->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(it.bytesTransmited() > 200000, 30000);
        r->stopTransmission(it, NetReqFile::Paused, true);
        _svc.clearFaults();
        // What the row knew when the queue file was written.
        it.setBytesTransmited(0);
        _host->movedBytes = 0;
        qint64 offset = -1;
        connect(r->netProtoKiv(), &NetProtoKiv::uploadResuming, this,
                [&](fileid_t, NetFile*, qint64 from, QUrl) { offset = from; });
        _model->updateFileState(it, NetReqFile::Queued);
        QVERIFY(r->startTransmission(it, true));
        QTRY_COMPARE_WITH_TIMEOUT(int(it.state()), int(NetReqFile::Transmited), 60000);
        QCOMPARE(storedSha(it.fileLinkId()), StandInTree::sha256(path));
        // The bytes after the service's offset (the body's head and tail
        // come on top), not those before.
        QVERIFY2(offset > 100000, qPrintable(QString::number(offset)));
        QVERIFY2(qAbs(_host->movedBytes - (size - offset)) < 2000,
                 qPrintable(QStringLiteral("%1 moved after %2").arg(_host->movedBytes).arg(offset)));
    }

    // What an upload reports as moved, the speed's input, is what the
    // server took, each byte once: the count never goes back (a count that
    // went ahead of the socket and back again fed the speed its rises and
    // not its falls, so it read high), from the first body bytes on and
    // also while the buffers on the way grow.
    void speedCountsEachByteOnce_data()
    {
        QTest::addColumn<qint64>("throttle");
        QTest::addColumn<qint64>("size");
        QTest::newRow("400 kB/s") << qint64(400000) << qint64(1200000);
        QTest::newRow("1 MB/s") << qint64(1000000) << qint64(8000000);
    }
    void speedCountsEachByteOnce()
    {
        QFETCH(qint64, throttle);
        QFETCH(qint64, size);
        UploadRunner* r = start();
        QVERIFY(r);
        const QString name = QStringLiteral("paced %1.bin").arg(throttle);
        const QString path = file(name, size);
        _svc.addFault(QStringLiteral("upload:") + name, QStringLiteral("throttle"), QString::number(throttle),
                      1);
        QStringList wentBack;
        connect(&_host->transfers, &TransferQueue::bytesMoved, this, [&](qint64 bytes) {
            if (bytes < 0)
                wentBack << QString::number(bytes);
        });
        NetReqFile it = queue(path);
        r->slotAvailable();
        QTRY_COMPARE_WITH_TIMEOUT(int(it.state()), int(NetReqFile::Transmited), 60000);
        QCOMPARE(storedSha(it.fileLinkId()), StandInTree::sha256(path));
        QVERIFY2(wentBack.isEmpty(), qPrintable(wentBack.join(QStringLiteral(", "))));
        QCOMPARE(_host->movedBytes, size);
    }

    // A host that holds uploads back (paused, closing) gets no pass.
    void heldBackStartsNothing()
    {
        UploadRunner* r = start();
        QVERIFY(r);
        const NetReqFile it = queue(file(QStringLiteral("held.bin"), 1000));
        _host->mayStart = false;
        r->slotAvailable();
        QCOMPARE(int(it.state()), int(NetReqFile::Queued));
        QVERIFY(_host->actions.isEmpty());
    }
};

QTEST_MAIN(TestUploadRunner)
#include "tst_uploadrunner.moc"
