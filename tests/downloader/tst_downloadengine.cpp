// vk-test-labels: integration gui
// vk-test-sources: downloaderfixture.h downloadwaits.h
// The download engine against the local stand-in: whole downloads over one
// and over four connections through both connection kinds and both slot
// kinds, scripted server faults, resumption from the temporary file and
// from stored ranges, the final rename and the retry times.

#include "downloaderfixture.h"
#include "downloadwaits.h"
#include "bdebug.h"
#include "inifile.h"
#include "netfile.h"

#include <QtTest>

// Windows, items, queueing, reference hashes and service-call lookups come from DownloaderFixture;
// this class adds the cases and the settled helper.
class TestDownloadEngine : public QObject, public DownloaderFixture
{
    Q_OBJECT

    static bool settled(const NetReqFile& item)
    {
        // Error counts as settled too, so a wait ends on failure and the state comparison that
        // follows reports it.
        const NetReqFile::State s = item.state();
        return s == NetReqFile::Transmited || s == NetReqFile::Error;
    }

private slots:
    void initTestCase()
    {
        // DownloadPartsList travels in QVariant user data, so it is registered before any case
        // stores one.
        DownloadPartsList::registerMetaType();
        NetFile::setResumeDelay(50);
        // VK_DL_DEBUG, when set, raises the debug output level.
        if (qEnvironmentVariableIsSet("VK_DL_DEBUG"))
            BDebug::_bDebugLevel = qEnvironmentVariableIntValue("VK_DL_DEBUG");
        QVERIFY2(startService(), qPrintable(_svc.errorString()));
    }

    void cleanup()
    {
        // Each case may forbid the direct client, so the default is restored for the next one.
        closeWindow();
        DownloaderWindow::setDirectClientAllowed(true);
    }

    void downloadsWhole_data()
    {
        QTest::addColumn<int>("connections");
        QTest::addColumn<bool>("direct");
        QTest::addColumn<qint64>("size");
        // Sizes such as 3 * 1048576 + 17 are not multiples of 1048576, so the last stretch of the
        // file is shorter than the others.
        QTest::newRow("one connection, direct, small") << 1 << true << qint64(300000);
        QTest::newRow("one connection, manager, large") << 1 << false << qint64(3 * 1048576 + 17);
        QTest::newRow("four connections, direct") << 4 << true << qint64(3 * 1048576 + 3);
        QTest::newRow("four connections, manager") << 4 << false << qint64(3 * 1048576 + 1);
    }
    void downloadsWhole()
    {
        QFETCH(int, connections);
        QFETCH(bool, direct);
        QFETCH(qint64, size);
        DownloaderWindow::setDirectClientAllowed(direct);
        // Connection count and maximum are set equal, so the row decides how many connections are
        // used.
        DownloaderWindow* w = openWindow({{QStringLiteral("downloader/connection-count"), connections},
                                          {QStringLiteral("downloader/max-connection-count"), connections},
                                          {QStringLiteral("downloader/multiconnect-min-file-size"), 64}});
        QVERIFY(w);
        NetReqFile item = makeItem(QStringLiteral("whole.bin"), size);
        const QByteArray expected = reference(item);
        // Calls before this id belong to earlier cases; getCalls(since) sees only this one.
        const qint64 since = _svc.lastCallId();
        QSignalSpy done(w, &DownloaderWindow::fileDownloaded);
        queue(item);
        w->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(settled(item), 90000);
        QCOMPARE(int(item.state()), int(NetReqFile::Transmited));
        QCOMPARE(sha256(item.localPath()), expected);
        QCOMPARE(downloadedNames(), QStringList{QStringLiteral("whole.bin")});
        // Once the file is complete, the resume data is removed from the item.
        QVERIFY(!item.hasUserData("tempFileName"));
        QVERIFY(!item.hasUserData("parts"));
        QCOMPARE(item.bytesTransmited(), size);
        QCOMPARE(done.size(), 1);
        // With four connections there must be at least four "get" calls since the case began.
        if (connections > 1)
            QVERIFY(getCalls(since).size() >= connections);
    }

    // The small-file slots come on top of the ordinary ones.
    void bothSlotKinds()
    {
        DownloaderWindow* w = openWindow({{QStringLiteral("downloader/available-slots"), 1},
                                          {QStringLiteral("downloader/force-download-slots"), 1}});
        QVERIFY(w);
        // The large ones hold their slot for a while.
        _svc.addFault(QStringLiteral("get"), QStringLiteral("throttle"), QStringLiteral("4000000"), 2);
        NetReqFile large = makeItem(QStringLiteral("large.bin"), 2 * 1048576);
        NetReqFile waiting = makeItem(QStringLiteral("waiting.bin"), 2 * 1048576);
        NetReqFile small = makeItem(QStringLiteral("small.bin"), 1048576);
        queue(large);
        w->slotAvailable();
        // The first pass gives large the single ordinary slot straight away.
        QCOMPARE(int(large.state()), int(NetReqFile::Transmiting));
        queue(waiting);
        queue(small);
        // Of the two newly queued items, only the 1048576-byte one goes to the forced list; the 2
        // MiB one stays in the ordinary queue.
        QCOMPARE(w->forcedList(), NetReqFileList() << small);
        w->slotAvailable();
        // The second pass starts small in the forced slot, while waiting keeps waiting behind
        // large.
        QCOMPARE(int(small.state()), int(NetReqFile::Transmiting));
        QCOMPARE(int(waiting.state()), int(NetReqFile::Queued));
        QTRY_VERIFY_WITH_TIMEOUT(settled(large) && settled(small) && settled(waiting), 90000);
        for (const NetReqFile& item : {large, waiting, small})
            QCOMPARE(sha256(item.localPath()), reference(item));
    }

    void serverFaults_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("count");
        // "count" limits how many answers the fault affects; "errorHas" is a text that the error
        // code must contain.
        QTest::addColumn<qint64>("stored"); // bytes already in the temporary file
        QTest::addColumn<int>("endState");
        QTest::addColumn<QString>("errorHas");
        const int done = NetReqFile::Transmited, error = NetReqFile::Error;
        // clang-format off
        QTest::newRow("404 is an error") << "status" << "404" << -1 << qint64(0) << error << "404";
        QTest::newRow("403 on a resume") << "status" << "403" << -1 << qint64(1000) << error << "403";
        QTest::newRow("500 once is retried") << "status" << "500" << 1 << qint64(0) << done << "";
        QTest::newRow("redirect elsewhere") << "redirect" << "http://127.0.0.1:9/x" << -1 << qint64(0) << error << "Redirected";
        QTest::newRow("range ignored on a resume") << "ignorerange" << "" << -1 << qint64(5000) << done << "";
        // Not the range asked for: not taken, a few tries, then an error.
        QTest::newRow("another range on a resume") << "wrongrange" << "" << -1 << qint64(5000) << error << "another range";
        QTest::newRow("dropped half way once") << "drop" << "100000" << 1 << qint64(0) << done << "";
        QTest::newRow("stalled once") << "stall" << "100000" << 1 << qint64(0) << done << "";
        // clang-format on
    }
    void serverFaults()
    {
        QFETCH(QString, mode);
        QFETCH(QString, value);
        QFETCH(int, count);
        QFETCH(qint64, stored);
        QFETCH(int, endState);
        QFETCH(QString, errorHas);
        DownloaderWindow* w = openWindow();
        QVERIFY(w);
        NetReqFile item = makeItem(QStringLiteral("fault.bin"), 400000);
        const QByteArray expected = reference(item);
        // For resume rows the file is filled with 'x' bytes, not the real ones. "range ignored on
        // a resume" (5000 stored) still has to match the reference hash, so the engine must drop
        // those 5000 bytes when the server sends the whole body.
        if (stored > 0) {
            // An interrupted earlier attempt of this engine: its own file
            // holding the first bytes (which the stand-in would send).
            QFile f(_downloads->filePath(QStringLiteral("fault.bin.tmp")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(int(stored), 'x'));
            f.close();
            item.setUserData("tempFileName", QStringLiteral("fault.bin.tmp"));
            // Marks the temporary file as the engine's own, unlike the one in
            // foreignTempFileIsLeftAlone.
            item.setUserData("tempFileOwned", true);
            item.setBytesTransmited(stored);
        }
        _svc.addFault(QStringLiteral("get"), mode, value, count);
        queue(item);
        w->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(settled(item), 90000);
        QCOMPARE(int(item.state()), endState);
        if (endState == NetReqFile::Transmited) {
            QCOMPARE(sha256(item.localPath()), expected);
            QCOMPARE(downloadedNames(), QStringList{QStringLiteral("fault.bin")});
        } else {
            QVERIFY2(item.userData("errorCode").toString().contains(errorHas),
                     qPrintable(item.userData("errorCode").toString()));
            // A failed item must leave no file under its final name.
            QVERIFY(!QFile::exists(item.localPath()));
        }
    }

    // An expired address: one refresh, then the transfer goes on from what
    // is stored.
    void expiredLinkIsRefreshed()
    {
        DownloaderWindow* w = openWindow();
        QVERIFY(w);
        NetReqFile item = makeItem(QStringLiteral("expired.bin"), 200000);
        const QByteArray expected = reference(item);
        // The next "get" answer reports an expired address, once only.
        _svc.addFault(QStringLiteral("get"), QStringLiteral("expire"), QString(), 1);
        const qint64 since = _svc.lastCallId();
        queue(item);
        w->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(endedPastRefresh(item), 90000);
        QVERIFY2(item.state() == NetReqFile::Transmited, qPrintable(outcome(item)));
        QCOMPARE(sha256(item.localPath()), expected);
        // Exactly one refresh call since the case began.
        QCOMPARE(_svc.calls(QStringLiteral("RefreshFileUrl"), QString(), since).size(), 1);
    }

    void failedRefreshIsAnError()
    {
        DownloaderWindow* w = openWindow();
        QVERIFY(w);
        NetReqFile item = makeItem(QStringLiteral("norefresh.bin"), 200000);
        _svc.addFault(QStringLiteral("get"), QStringLiteral("expire"), QString(), 1);
        // The refresh is answered FileNotFound, so the expired address cannot be replaced.
        _svc.addFault(QStringLiteral("RefreshFileUrl"), QStringLiteral("status"),
                      QStringLiteral("FileNotFound"));
        queue(item);
        w->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(endedPastRefresh(item), 60000);
        QVERIFY2(item.state() == NetReqFile::Error, qPrintable(outcome(item)));
        // The failed item no longer holds a NetFile, and its error code is the generic download
        // error.
        QVERIFY(!item.netFile());
        QCOMPARE(item.userData("errorCode").toString(), QStringLiteral("Error downloading file"));
        QVERIFY(!QFile::exists(item.localPath()));
    }

    // Only web addresses are fetched: the access manager would read local
    // files too.
    void refusesOtherSchemes_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << "file:///etc/hostname";
        QTest::newRow("qrc") << "qrc:/skin/x";
        QTest::newRow("ftp") << "ftp://127.0.0.1/x";
        QTest::newRow("no host") << "http:///x";
    }
    void refusesOtherSchemes()
    {
        QFETCH(QString, url);
        DownloaderWindow* w = openWindow();
        QVERIFY(w);
        NetReqFile item = makeItem(QStringLiteral("scheme.bin"), 1000);
        item.setDirectUrl(url);
        queue(item);
        // The refusal happens inside startTransmission itself: false is returned, the state is
        // already Error, and no entry is created.
        QVERIFY(!w->startTransmission(item, true));
        QCOMPARE(int(item.state()), int(NetReqFile::Error));
        QVERIFY(downloadedNames().isEmpty());
        QVERIFY(w->entries().isEmpty());
    }

    // A file that happens to bear the temporary name is someone else's: a
    // fresh item takes a name no file has and leaves that file alone.
    void foreignTempFileIsLeftAlone()
    {
        DownloaderWindow* w = openWindow();
        QVERIFY(w);
        NetReqFile item = makeItem(QStringLiteral("doc.txt"), 50000);
        const QByteArray expected = reference(item);
        QFile foreign(_downloads->filePath(QStringLiteral("doc.txt.tmp")));
        QVERIFY(foreign.open(QIODevice::WriteOnly));
        foreign.write("the user's own notes");
        foreign.close();
        // Named as the item's temporary file but not marked "tempFileOwned", so the engine must
        // pick another name and leave the notes untouched.
        item.setUserData("tempFileName", QStringLiteral("doc.txt.tmp"));
        queue(item);
        w->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(settled(item), 60000);
        QCOMPARE(int(item.state()), int(NetReqFile::Transmited));
        QCOMPARE(sha256(item.localPath()), expected);
        QVERIFY(foreign.open(QIODevice::ReadOnly));
        QCOMPARE(foreign.readAll(), QByteArray("the user's own notes"));
        // Both the finished file and the untouched foreign file remain in the folder.
        QCOMPARE(downloadedNames(), (QStringList{QStringLiteral("doc.txt"), QStringLiteral("doc.txt.tmp")}));
    }

    // Every range written before the program ended: the name is given
    // without a request, and an item that cannot start does not hold back
    // the ones behind it.
    void emptyPartsFinishWithoutRequest()
    {
        // A single slot means the three items can only proceed one after another.
        DownloaderWindow* w = openWindow({{QStringLiteral("downloader/available-slots"), 1}});
        QVERIFY(w);
        NetReqFile bad = makeItem(QStringLiteral("bad.bin"), 1000);
        // A file URL is refused when starting, so bad fails within slotAvailable.
        bad.setDirectUrl(QStringLiteral("file:///nothing"));
        NetReqFile whole = makeItem(QStringLiteral("whole.bin"), 3000);
        QFile f(_downloads->filePath(QStringLiteral("whole.bin.tmp")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(3000, 'w'));
        f.close();
        whole.setUserData("tempFileName", QStringLiteral("whole.bin.tmp"));
        // An empty parts list next to a full-size temporary file means nothing is missing, so only
        // the rename is left.
        whole.setUserData("parts", QVariant::fromValue(DownloadPartsList()));
        NetReqFile next = makeItem(QStringLiteral("next.bin"), 2000);
        const qint64 since = _svc.lastCallId();
        queue(bad);
        queue(whole);
        queue(next);
        w->slotAvailable();
        QCOMPARE(int(bad.state()), int(NetReqFile::Error));
        // Its bytes and its name are synced off the engine's thread.
        QTRY_VERIFY_WITH_TIMEOUT(ended(whole), 60000);
        QVERIFY2(whole.state() == NetReqFile::Transmited, qPrintable(outcome(whole)));
        QCOMPARE(sha256(whole.localPath()),
                 QCryptographicHash::hash(QByteArray(3000, 'w'), QCryptographicHash::Sha256));
        QVERIFY(QFile::exists(whole.localPath()));
        QVERIFY(!QFile::exists(_downloads->filePath(QStringLiteral("whole.bin.tmp"))));
        QTRY_VERIFY_WITH_TIMEOUT(settled(next), 60000);
        QCOMPARE(int(next.state()), int(NetReqFile::Transmited));
        // No "get" call may name whole; it finished without any request.
        for (const QJsonValue& call : getCalls(since))
            QVERIFY(!call.toObject().value("args").toObject().value("path").toString().contains("whole"));
    }

    // A resume from stored ranges asks only for what is missing.
    void resumesFromStoredParts()
    {
        DownloaderWindow* w = openWindow({{QStringLiteral("downloader/connection-count"), 2},
                                          {QStringLiteral("downloader/max-connection-count"), 2}});
        QVERIFY(w);
        const qint64 size = 200000;
        NetReqFile item = makeItem(QStringLiteral("parts.bin"), size);
        // The right bytes of the two written stretches, from the stand-in.
        const QByteArray whole = fetchWhole(item);
        QCOMPARE(whole.size(), int(size));
        QByteArray partial(int(size), '\0');
        // Stored stretches are 0–30000 and 100000–150000, the rest zeros. Their complement is
        // 30000 + 70000 and 150000 + 50000, exactly the offset/length pairs in the parts list
        // below.
        partial.replace(0, 30000, whole.left(30000));
        partial.replace(100000, 50000, whole.mid(100000, 50000));
        QFile f(_downloads->filePath(QStringLiteral("parts.bin.tmp")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(partial);
        f.close();
        item.setUserData("tempFileName", QStringLiteral("parts.bin.tmp"));
        item.setUserData("tempFileOwned", true);
        item.setUserData("parts", QVariant::fromValue(DownloadPartsList{30000, 70000, 150000, 50000}));
        queue(item);
        w->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(settled(item), 60000);
        QCOMPARE(int(item.state()), int(NetReqFile::Transmited));
        // The hash matches only if both missing ranges were fetched and written at their offsets
        // and the stored stretches were kept.
        QCOMPARE(sha256(item.localPath()), QCryptographicHash::hash(whole, QCryptographicHash::Sha256));
    }

    // Stored bytes of the whole file, the rename not yet made: the server's
    // 416 for a range from the end finishes the item.
    void fullFileAnswered416IsComplete()
    {
        DownloaderWindow* w = openWindow();
        QVERIFY(w);
        NetReqFile item = makeItem(QStringLiteral("full.bin"), 64000);
        const QByteArray whole = fetchWhole(item);
        QFile f(_downloads->filePath(QStringLiteral("full.bin.tmp")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(whole);
        f.close();
        item.setUserData("tempFileName", QStringLiteral("full.bin.tmp"));
        item.setUserData("tempFileOwned", true);
        // Every byte is counted as transmitted, so the resume asks for a range that starts at the
        // end of the file.
        item.setBytesTransmited(whole.size());
        queue(item);
        w->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(settled(item), 60000);
        QCOMPARE(int(item.state()), int(NetReqFile::Transmited));
        QCOMPARE(sha256(item.localPath()), QCryptographicHash::hash(whole, QCryptographicHash::Sha256));
        QCOMPARE(downloadedNames(), QStringList{QStringLiteral("full.bin")});
    }

    // The file changed on the service between two attempts: the answers
    // name another size than the item's, so they are of another file. None
    // is taken: a few tries, then an error that says so, and the stored
    // bytes stay as they were.
    void changedFileIsNotTaken()
    {
        // A delay setting of 1 keeps retries at the 1000 ms floor shown in retryDelays, so the few
        // tries finish quickly.
        DownloaderWindow* w = openWindow({{QStringLiteral("network/download-retry-delay"), 1}});
        QVERIFY(w);
        NetReqFile item = makeItem(QStringLiteral("changed.bin"), 100000);
        QFile f(_downloads->filePath(QStringLiteral("changed.bin.tmp")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(40000, 'o'));
        f.close();
        item.setUserData("tempFileName", QStringLiteral("changed.bin.tmp"));
        item.setUserData("tempFileOwned", true);
        item.setBytesTransmited(40000);
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("op"), QStringLiteral("replace"));
        q.addQueryItem(QStringLiteral("id"), QString::number(item.fileLinkId()));
        // The service now reports 120000 bytes for a file the item records as 100000.
        q.addQueryItem(QStringLiteral("size"), QStringLiteral("120000"));
        _svc.control(QStringLiteral("file"), q);
        const qint64 since = _svc.lastCallId();
        queue(item);
        w->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(settled(item), 60000);
        QCOMPARE(int(item.state()), int(NetReqFile::Error));
        // The item keeps its own size, not the service's.
        QCOMPARE(item.size(), qint64(100000));
        const QString reason = item.userData("errorCode").toString();
        QVERIFY2(reason.contains(QStringLiteral("size")), qPrintable(reason));
        QVERIFY(!QFile::exists(item.localPath()));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray(40000, 'o'));
        // At most five "get" calls in total, which bounds the retries.
        QVERIFY2(getCalls(since).size() <= 5, qPrintable(QString::number(getCalls(since).size())));
    }

    // The final name cannot be taken: the item fails with the reason and
    // keeps its temporary file and name.
    void failedRenameKeepsTheTemporaryFile()
    {
        DownloaderWindow* w = openWindow();
        QVERIFY(w);
        NetReqFile item = makeItem(QStringLiteral("blocked"), 5000);
        // Told to overwrite, so no other name is taken instead.
        item.setUserData("replaceExisting", true);
        // A directory named "blocked" holds a file inside it, so the final name cannot be taken
        // even when overwriting is allowed.
        QVERIFY(QDir(_downloads->path()).mkpath(QStringLiteral("blocked/inside")));
        queue(item);
        w->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(settled(item), 60000);
        QCOMPARE(int(item.state()), int(NetReqFile::Error));
        const QString temp = item.userData("tempFileName").toString();
        QVERIFY(!temp.isEmpty());
        // The temporary file keeps all 5000 bytes under the name stored in the item.
        QCOMPARE(QFileInfo(_downloads->filePath(temp)).size(), qint64(5000));
        QVERIFY(item.userData("errorCode").toString().contains(QStringLiteral("rename")));
    }

    // A refused connection is tried again after a wait that grows.
    void refusedConnectionWaits()
    {
        DownloaderWindow* w = openWindow({{QStringLiteral("network/download-retry-delay"), 15}});
        QVERIFY(w);
        NetReqFile item = makeItem(QStringLiteral("refused.bin"), 1000);
        // Port 1 on localhost refuses the connection.
        item.setDirectUrl(QStringLiteral("http://127.0.0.1:1/get/x/refused.bin"));
        queue(item);
        w->slotAvailable();
        // A refusal is no reason to give up: the item waits, it does not fail.
        QTRY_VERIFY_WITH_TIMEOUT(item.state() == NetReqFile::Suspended || ended(item), 30000);
        QVERIFY2(item.state() == NetReqFile::Suspended, qPrintable(outcome(item)));
        const qint64 wait = w->retryWaitMs(item);
        // After the first refusal the wait is at most 1000 ms, whatever the 15 s setting.
        QVERIFY2(wait > 0 && wait <= 1000, qPrintable(QString::number(wait)));
        // Not due: a pass leaves it alone.
        w->slotAvailable();
        QCOMPARE(int(item.state()), int(NetReqFile::Suspended));
    }

    void retryDelays_data()
    {
        QTest::addColumn<int>("setting");
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("ms");
        // As the rows show, with setting 15 the waits go 1000, 15000 and 30000 ms. At 12 failures
        // the doubling would pass 300000, so it is capped there. A setting of 1 gives 1000 ms, and
        // a setting of 1000 gives 300000.
        QTest::newRow("first try soon") << 15 << 1 << 1000;
        QTest::newRow("second: the setting") << 15 << 2 << 15000;
        QTest::newRow("third: doubled") << 15 << 3 << 30000;
        QTest::newRow("capped") << 15 << 12 << 300000;
        QTest::newRow("setting below 2") << 1 << 2 << 1000;
        QTest::newRow("setting above 300") << 1000 << 2 << 300000;
    }
    void retryDelays()
    {
        QFETCH(int, setting);
        QFETCH(int, failures);
        QFETCH(int, ms);
        IniFile::Ini ini(nullptr);
        IniFile::Ini* old = conf0;
        // retryDelayMs reads the setting from conf0, so a local Ini stands in for it during the
        // call.
        conf0 = &ini;
        ini.set(QStringLiteral("network"), QStringLiteral("download-retry-delay"), setting);
        const int got = DownloaderWindow::retryDelayMs(failures);
        // Restored before QCOMPARE: a failing compare returns at once, and conf0 would otherwise
        // point at the destroyed local Ini.
        conf0 = old;
        QCOMPARE(got, ms);
    }

    // What a killed client leaves is the disk of that moment. A new start
    // from it ends with the right bytes, the final name only once complete
    // and no temporary file left behind.
    void restartFromKilledState_data()
    {
        QTest::addColumn<int>("connections");
        QTest::addColumn<QString>("point");
        QTest::newRow("before the first byte") << 1 << "start";
        QTest::newRow("mid transfer") << 1 << "bytes";
        QTest::newRow("right after a split") << 4 << "split";
        QTest::newRow("mid split transfer") << 4 << "bytes";
    }
    void restartFromKilledState()
    {
        QFETCH(int, connections);
        QFETCH(QString, point);
        DownloaderWindow* w = openWindow({{QStringLiteral("downloader/connection-count"), connections},
                                          {QStringLiteral("downloader/max-connection-count"), connections},
                                          {QStringLiteral("downloader/multiconnect-min-file-size"), 64}});
        QVERIFY(w);
        NetReqFile item = makeItem(QStringLiteral("killed.bin"), 3 * 1048576);
        const QByteArray expected = reference(item);
        // With no count given, this throttle lasts until clearFaults below, which keeps the
        // transfer running when the snapshot is taken.
        _svc.addFault(QStringLiteral("get"), QStringLiteral("throttle"), QStringLiteral("300000"));
        queue(item);
        w->slotAvailable();
        QCOMPARE(int(item.state()), int(NetReqFile::Transmiting));
        // "split" waits until parts are stored; "bytes" waits until more than 300000 bytes have
        // been read. Either wait also stops early if the item ends.
        if (point == QLatin1String("split"))
            QTRY_VERIFY_WITH_TIMEOUT(item.hasUserData("parts") || ended(item), 30000);
        else if (point == QLatin1String("bytes"))
            QTRY_VERIFY_WITH_TIMEOUT((item.netFile() && w->entries().value(item.netFile()) &&
                                      w->entries().value(item.netFile())->readBytes > 300000) ||
                                         ended(item),
                                     30000);
        // The kill has to find the transfer under way.
        QVERIFY2(!ended(item), qPrintable(outcome(item)));
        // The queue write that names the temporary file goes on the
        // writer's thread; the file is made only after it.
        NetReqFileList::waitForBackgroundWrites();
        // The disk as it is now.
        QHash<QString, QByteArray> disk;
        // Snapshots every file in the download and data folders, the queue file included.
        const QStringList folders{_downloads->path(), _data->path()};
        for (const QString& folder : folders) {
            for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files)) {
                QFile f(info.absoluteFilePath());
                QVERIFY(f.open(QIODevice::ReadOnly));
                disk.insert(info.absoluteFilePath(), f.readAll());
            }
        }
        QVERIFY(disk.contains(w->queueIniFileName()));
        // The window goes away; then every current file is removed and the snapshot written back,
        // so the disk is exactly as it was at the kill.
        _window.reset();
        for (const QString& folder : folders)
            for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files))
                QVERIFY(QFile::remove(info.absoluteFilePath()));
        for (auto it = disk.cbegin(); it != disk.cend(); ++it) {
            QFile f(it.key());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(it.value());
        }
        _svc.clearFaults();
        // The final name must not exist yet, so any complete file afterwards comes from the
        // restart.
        QVERIFY(!QFile::exists(item.localPath()));

        // A new window reads the stored queue; the item resumes after login without slotAvailable
        // being called here.
        _window.reset(new DownloaderWindow(QStringLiteral("downloader"), nullptr));
        _window->setNetProtoKiv(_proto.get());
        _window->loggedChanged(true);
        const NetReqFile again = _window->netReqFileTreeView()->fileWithId(item.fileLinkId());
        QVERIFY(!again.isNull());
        QTRY_VERIFY_WITH_TIMEOUT(settled(again), 90000);
        QCOMPARE(int(again.state()), int(NetReqFile::Transmited));
        QCOMPARE(sha256(again.localPath()), expected);
        QCOMPARE(downloadedNames(), QStringList{QStringLiteral("killed.bin")});
    }

    // Closing stores the running transfers as Queued with TransmitNow, and
    // the queue file says so at once.
    void closingStoresRunningItems()
    {
        DownloaderWindow* w = openWindow();
        QVERIFY(w);
        // The throttle keeps a running long enough for moduleClosing to find it under way.
        _svc.addFault(QStringLiteral("get"), QStringLiteral("throttle"), QStringLiteral("100000"));
        NetReqFile a = makeItem(QStringLiteral("a.bin"), 1000000);
        NetReqFile b = makeItem(QStringLiteral("b.bin"), 1000000);
        queue(a);
        queue(b);
        w->slotAvailable();
        QCOMPARE(int(a.state()), int(NetReqFile::Transmiting));
        // Waits until a has written bytes to its local file, so closing interrupts a real
        // transfer.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(localFilePath(a)).size() > 0 || ended(a), 30000);
        QVERIFY2(!ended(a), qPrintable(outcome(a)));
        // Closing turns a, which was running, and b, which was queued, into Queued with
        // TransmitNow, and drops their NetFile objects.
        w->moduleClosing();
        for (const NetReqFile& item : {a, b}) {
            QCOMPARE(int(item.state()), int(NetReqFile::Queued));
            QCOMPARE(int(item.action()), int(NetRequester::TransmitNow));
            QVERIFY(!item.netFile());
        }
        QVERIFY(!w->isBusy());
        NetReqFileList stored;
        // The queue file is read back straight away, with no wait.
        QVERIFY(stored.read(w->queueIniFileName()));
        QCOMPARE(stored.size(), 2);
        for (const NetReqFile& s : stored) {
            QCOMPARE(int(s.state()), int(NetReqFile::Queued));
            QCOMPARE(int(s.action()), int(NetRequester::TransmitNow));
            // Every stored item keeps a temporary file name to resume from.
            QVERIFY(!s.userData("tempFileName").toString().isEmpty());
        }
    }
};

QTEST_MAIN(TestDownloadEngine)
#include "tst_downloadengine.moc"
