// vk-test-labels: integration
// Download lists and refreshed file addresses against the local stand-in:
// the requested entries with their agreements, sending in parts, an empty
// list and a chunk size below 1, the answer as items, a failed answer, and
// refreshes that are sent once, dropped on failure and dropped by an abort.

#include "protosuite.h"

// Each case gets a fresh setUpCase with sequence-soap off, then tearDownCase. The _svc recorder,
// _conf, loggedIn and makeDownload are used as ProtoSuite supplies them.
class TestDownloadList : public QObject, public ProtoSuite
{
    Q_OBJECT

private:
    // Only "Download" calls recorded after id `since` are returned. Each case takes lastCallId()
    // just before sending, so calls made during login are left out.
    QJsonArray downloadCalls(qint64 since)
    {
        return _svc.calls(QStringLiteral("Download"), QString(), since);
    }
    static QJsonObject args(const QJsonValue& call) { return call.toObject().value("args").toObject(); }
    // Gives 0 both when "list" is missing and when it is not an array, so an empty list and an
    // absent one count alike.
    static int listSize(const QJsonValue& call)
    {
        const QJsonValue list = args(call).value("list");
        return list.isArray() ? list.toArray().size() : 0;
    }

private slots:
    void initTestCase() { QVERIFY2(startService(), qPrintable(_svc.errorString())); }

    // Cases that need parts set sequence-soap on through _conf before calling loggedIn.
    void init() { setUpCase({{QStringLiteral("network/sequence-soap"), false}}); }

    void cleanup() { tearDownCase(); }

    void agreementEntries()
    {
        ProbeProto* proto = loggedIn(Ready::Session);
        QVERIFY(proto);
        NetReqFileList list;
        // Three items: one with own and points (cost 40), one with hdd only, and one with no type.
        NetReqFile paid = NetReqFile::downReqFile(qint64(5000000001));
        paid.addType(NetRequester::own, 0);
        paid.addType(NetRequester::points, 40);
        NetReqFile hdd = NetReqFile::downReqFile(qint64(5000000002));
        hdd.addType(NetRequester::hdd, 0);
        list << paid << hdd << NetReqFile::downReqFile(qint64(5000000003));
        const qint64 since = _svc.lastCallId();
        QSignalSpy answer(proto, &NetProtoKiv::fileListAvailable);
        const NetReplyData record = proto->sendDownloadList(list);
        // A plain download list gets disposition 1, and with sequencing off it gets no request id.
        QCOMPARE(record.getInt("kiv:downloadDisposition"), 1);
        QVERIFY(!record.contains("kiv:downloadRequestId"));
        QVERIFY(answer.wait(20000));
        const QJsonArray calls = downloadCalls(since);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(args(calls.first()).value("disposition").toString(), QStringLiteral("download"));
        const QJsonArray entries = args(calls.first()).value("list").toArray();
        QCOMPARE(entries.size(), 3);
        const QJsonArray infos = entries.at(0).toObject().value("agreementInfo").toArray();
        QCOMPARE(infos.size(), 2);
        QCOMPARE(infos.at(0).toObject().value("name").toString(), QStringLiteral("own"));
        // "own" was added with cost 0 and carries no "cost" field. "points" sends its cost of 40
        // as a string.
        QVERIFY(!infos.at(0).toObject().contains("cost"));
        QCOMPARE(infos.at(1).toObject().value("name").toString(), QStringLiteral("points"));
        QCOMPARE(infos.at(1).toObject().value("cost").toString(), QStringLiteral("40"));
        // Only types outside own..points: an empty agreementInfo.
        QVERIFY(entries.at(1).toObject().contains("agreementInfo"));
        QVERIFY(entries.at(1).toObject().value("agreementInfo").toArray().isEmpty());
        QVERIFY(!entries.at(2).toObject().contains("agreementInfo"));
        // The answer's second argument is the same record that sendDownloadList returned.
        QCOMPARE(answer.first().at(1).value<NetReplyData>(), record);
    }

    void sequencedParts()
    {
        // Settings are written before loggedIn, so the session built there reads them.
        _conf->set(QStringLiteral("network/sequence-soap"), true);
        _conf->set(QStringLiteral("network/sequence-soap-download-request-chunk-size"), 2000);
        _conf->set(QStringLiteral("network/message-download-resent-timeout"), 45);
        ProbeProto* proto = loggedIn(Ready::Session);
        QVERIFY(proto);
        NetReqFileList list;
        // 4500 items that repeat three ids in turn. Repeated ids stay in the list and are not
        // merged.
        for (int i = 0; i < 4500; ++i)
            list << NetReqFile::downReqFile(qint64(5000000001 + i % 3));
        const qint64 since = _svc.lastCallId();
        QSignalSpy answer(proto, &NetProtoKiv::fileListAvailable);
        const NetReplyData record = proto->sendDownloadList(list);
        QVERIFY(!record.getString("kiv:downloadRequestId").isEmpty());
        // The record carries the configured resend timeout of 45.
        QCOMPARE(record.getInt(":resentTimeout"), 45);
        QVERIFY(answer.wait(60000));
        QCOMPARE(answer.size(), 1);
        const QJsonArray calls = downloadCalls(since);
        // At 2000 per part, 4500 items go out as 2000 + 2000 + 500, which is three calls.
        QCOMPARE(calls.size(), 3);
        QCOMPARE(listSize(calls.at(0)), 2000);
        QCOMPARE(listSize(calls.at(1)), 2000);
        QCOMPARE(listSize(calls.at(2)), 500);
        const NetReplyData last = answer.first().at(1).value<NetReplyData>();
        // The three parts give one signal, and its record keeps the request id that was issued at
        // send time.
        QCOMPARE(last.getString("kiv:downloadRequestId"), record.getString("kiv:downloadRequestId"));
        // The single answer carries all 4500 items, not just the last part.
        QCOMPARE(answer.first().at(0).value<NetReqFileList>().size(), 4500);
    }

    // An empty list is one request with an empty list; a chunk size below 1
    // sends every item in one part. Both are answered.
    void emptyListAndChunkSize_data()
    {
        QTest::addColumn<bool>("sequence");
        QTest::addColumn<int>("chunk");
        QTest::addColumn<int>("items");
        QTest::newRow("empty, plain") << false << 2000 << 0;
        QTest::newRow("empty, in parts") << true << 2000 << 0;
        // Chunk sizes 0 and -3 must not loop or divide by zero. All 5 items go out in one call.
        QTest::newRow("chunk 0") << true << 0 << 5;
        QTest::newRow("chunk -3") << true << -3 << 5;
    }

    void emptyListAndChunkSize()
    {
        QFETCH(bool, sequence);
        QFETCH(int, chunk);
        QFETCH(int, items);
        _conf->set(QStringLiteral("network/sequence-soap"), sequence);
        _conf->set(QStringLiteral("network/sequence-soap-download-request-chunk-size"), chunk);
        ProbeProto* proto = loggedIn(Ready::Session);
        QVERIFY(proto);
        NetReqFileList list;
        for (int i = 0; i < items; ++i)
            list << NetReqFile::downReqFile(qint64(5000000001 + i % 3));
        const qint64 since = _svc.lastCallId();
        QSignalSpy answer(proto, &NetProtoKiv::musicFileListAvailable);
        // A null record would mean nothing was sent.
        QVERIFY(!proto->sendGetMusicFileList(list).isNull());
        QVERIFY(answer.wait(20000));
        const QJsonArray calls = downloadCalls(since);
        // Exactly one call in every row: an empty list sends a list of size 0, and a chunk below 1
        // sends all items at once.
        QCOMPARE(calls.size(), 1);
        QCOMPARE(listSize(calls.first()), items);
        // The music path sends disposition "player.audio" in place of "download".
        QCOMPARE(args(calls.first()).value("disposition").toString(), QStringLiteral("player.audio"));
        QCOMPARE(answer.first().at(0).value<NetReqFileList>().size(), items);
    }

    void answerItems()
    {
        ProbeProto* proto = loggedIn(Ready::Session);
        QVERIFY(proto);
        QSignalSpy answer(proto, &NetProtoKiv::fileListAvailable);
        NetReqFileList list;
        // A folder-form item expands on the server into four files of folder 1002 and its
        // subfolder 1003.
        list << NetReqFile::downReqFile(QStringLiteral("1/1002"));
        proto->sendDownloadList(list);
        QVERIFY(answer.wait(20000));
        const NetReqFileList items = answer.first().at(0).value<NetReqFileList>();
        QCOMPARE(items.size(), 4);
        const NetReqFile first = items.first();
        QCOMPARE(first.fileName(), QStringLiteral("Chord sweep.wav"));
        QCOMPARE(first.fileLinkId(), qint64(5000000004));
        QCOMPARE(first.fileRealId(), qint64(9000000004));
        QCOMPARE(first.size(), qint64(64044));
        QCOMPARE(first.folderId(), 1002);
        QCOMPARE(first.folderName(), QStringLiteral("Music"));
        QCOMPARE(first.drommelId(), 1);
        QCOMPARE(first.drommelName(), QStringLiteral("Demo"));
        QVERIFY(first.isType(NetRequester::own));
        // The address points at the loopback service, not at a fixed host.
        QVERIFY(first.directUrl().startsWith(QStringLiteral("http://127.0.0.1:")));
        QCOMPARE(items.at(1).folderId(), 1003);
        QCOMPARE(items.at(1).fileName(), QStringLiteral("A 440.wav"));
        // Items from the subfolder keep their nested path.
        QVERIFY(items.at(1).folderPath().endsWith(QStringLiteral("/Music/Tones")));
    }

    void failedAnswerIsEmpty()
    {
        ProbeProto* proto = loggedIn(Ready::Session);
        QVERIFY(proto);
        // Only the next "Download" call fails, with status AccessDenied.
        _svc.addFault(QStringLiteral("Download"), QStringLiteral("status"), QStringLiteral("AccessDenied"),
                      1);
        QSignalSpy answer(proto, &NetProtoKiv::musicFileListAvailable);
        NetReplyData record = proto->sendGetMusicFile(5000000001);
        // The flag is set on the returned record after sending, and the failed answer must still
        // carry it.
        record.set("player:nogui", true);
        QVERIFY(answer.wait(20000));
        QVERIFY(answer.first().at(0).value<NetReqFileList>().isEmpty());
        QVERIFY(answer.first().at(1).value<NetReplyData>().getBool("player:nogui"));
    }

    void noDispositionNoSignal()
    {
        // No login is needed, because handleDownloadMessage is called directly.
        NetProtoKiv proto(QStringLiteral("vantor.test"));
        QSignalSpy files(&proto, &NetProtoKiv::fileListAvailable);
        QSignalSpy music(&proto, &NetProtoKiv::musicFileListAvailable);
        NetReplyData record;
        // Each of a missing disposition, 0 and 3 must emit neither signal.
        proto.handleDownloadMessage(NetModule::Success, record, BSoapStruct(BSoapQName("r")));
        record.set("kiv:downloadDisposition", 0);
        proto.handleDownloadMessage(NetModule::Success, record, BSoapStruct(BSoapQName("r")));
        record.set("kiv:downloadDisposition", 3);
        proto.handleDownloadMessage(NetModule::Success, record, BSoapStruct(BSoapQName("r")));
        QCOMPARE(files.size() + music.size(), 0);
        // A disposition outside the known ones maps to an empty string.
        QCOMPARE(NetProtoKiv::dispositionString(NetProtoKiv::Disposition(3)), QString());
    }

    void refreshOncePerFile()
    {
        ProbeProto* proto = loggedIn(Ready::Session);
        QVERIFY(proto);
        const NetReqFile item = makeDownload(5000000005, 9000000005);
        const qint64 since = _svc.lastCallId();
        QSignalSpy refreshed(proto, &NetProtoKiv::refreshFileUrl);
        // The second send, made while the first is pending, must not produce a second call.
        proto->sendRefreshFileUrl(item);
        proto->sendRefreshFileUrl(item);
        QVERIFY(proto->isFileMessagePending(5000000005));
        QVERIFY(refreshed.wait(20000));
        QCOMPARE(_svc.calls(QStringLiteral("RefreshFileUrl"), QString(), since).size(), 1);
        // Arguments are link id, real id, the new address and a number above 0.
        QCOMPARE(refreshed.first().at(0).toLongLong(), qint64(5000000005));
        QCOMPARE(refreshed.first().at(1).toLongLong(), qint64(9000000005));
        QVERIFY(refreshed.first().at(2).toString().contains(QStringLiteral("/get/")));
        QVERIFY(refreshed.first().at(3).toString().toLongLong() > 0);
        // The answer clears the pending mark, so a later refresh could go out.
        QVERIFY(!proto->isFileMessagePending(5000000005));
    }

    // A refresh that failed reaches the downloader as an empty address and
    // no longer blocks the next one for that file.
    void failedRefreshIsDropped()
    {
        ProbeProto* proto = loggedIn(Ready::Session);
        QVERIFY(proto);
        _svc.addFault(QStringLiteral("RefreshFileUrl"), QStringLiteral("status"),
                      QStringLiteral("FileNotFound"), 1);
        const NetReqFile item = makeDownload(5000000006, 9000000006);
        const qint64 since = _svc.lastCallId();
        QSignalSpy refreshed(proto, &NetProtoKiv::refreshFileUrl);
        proto->sendRefreshFileUrl(item);
        // Waiting for the routed answer, not the signal, ensures the failure was handled before
        // the counts are checked.
        QTRY_VERIFY_WITH_TIMEOUT(proto->routedCount(QStringLiteral("RefreshFileUrl")) == 1, 20000);
        QCOMPARE(refreshed.size(), 1);
        QCOMPARE(refreshed.first().at(0).toLongLong(), qint64(5000000006));
        QCOMPARE(refreshed.first().at(1).toLongLong(), qint64(9000000006));
        // The failure reaches listeners with an empty address but the same two ids.
        QVERIFY(refreshed.first().at(2).toString().isEmpty());
        QVERIFY(!proto->isFileMessagePending(5000000006));
        // Once the failure cleared the pending mark, this send reaches the service and gets a real
        // address.
        proto->sendRefreshFileUrl(item);
        QVERIFY(refreshed.wait(20000));
        QVERIFY(!refreshed.last().at(2).toString().isEmpty());
        QCOMPARE(_svc.calls(QStringLiteral("RefreshFileUrl"), QString(), since).size(), 2);
    }

    // An abort drops the pending refresh: a new one goes out at once and the
    // aborted one is never answered.
    void abortDropsPendingRefresh()
    {
        ProbeProto* proto = loggedIn(Ready::Session);
        QVERIFY(proto);
        // Only the next refresh answer is held back by 1500 ms.
        _svc.addFault(QStringLiteral("RefreshFileUrl"), QStringLiteral("delay"), QStringLiteral("1500"), 1);
        const NetReqFile item = makeDownload(5000000004, 9000000004);
        const qint64 since = _svc.lastCallId();
        QSignalSpy refreshed(proto, &NetProtoKiv::refreshFileUrl);
        proto->sendRefreshFileUrl(item);
        // The refresh must have reached the service before it is aborted.
        QVERIFY(_svc.waitForCalls(QStringLiteral("RefreshFileUrl"), 0, since));
        // The abort clears the pending mark at once, without waiting for the delayed answer.
        proto->abortFile(item);
        QVERIFY(!proto->isFileMessagePending(5000000004));
        proto->abortFile(NetReqFile()); // a null item: nothing
        // The new refresh is marked pending at once, so it went out and was not held back by the
        // aborted one.
        proto->sendRefreshFileUrl(item);
        QVERIFY(proto->isFileMessagePending(5000000004));
        QVERIFY(refreshed.wait(20000));
        // 2500 ms outlasts the 1500 ms delay, so an answer to the aborted call would have arrived
        // by now. Only one signal may be seen.
        QTest::qWait(2500);
        QCOMPARE(refreshed.size(), 1);
        // Both refreshes reached the service, even though only one answer was delivered.
        QCOMPARE(_svc.calls(QStringLiteral("RefreshFileUrl"), QString(), since).size(), 2);
    }
};

QTEST_MAIN(TestDownloadList)
#include "tst_downloadlist.moc"
