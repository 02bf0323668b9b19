// vk-test-labels: integration
// The session's end and renewal against the local stand-in: a logout stops
// everything that could send (the tree refresh, polls, a delayed new login)
// and reports every pending request to its caller as failed; a request made
// while logged out fails at once and sends nothing; a new login sends the
// requests that are still wanted again under its token.

#include "protosuite.h"

#include <QTimer>

class TestSessionRequests : public QObject, public ProtoSuite
{
    Q_OBJECT

private:
    qint64 _nextId = 800000;

    int callCount(const QString& action, qint64 since) { return _svc.calls(action, QString(), since).size(); }
    // Calls other than the session's end, which the logout sends itself.
    int callsBesidesLogout(qint64 since)
    {
        return callCount(QString(), since) - callCount(QStringLiteral("Logout"), since);
    }
    // Pending requests that belong to a caller (not the Logout).
    static int waiting(const NetProtoKiv* proto)
    {
        int n = 0;
        for (const NetReplyData& r : proto->pendingMessages())
            n += r.getBool(":loginRequired", true);
        return n;
    }
    static NetReqFile refreshItem() { return makeDownload(5000000005, 9000000005); }
    // One request of each kind whose caller waits for an answer.
    enum Kind { Upload, Resume, DownloadList, FolderFiles, Refresh, Rename };
    void send(ProbeProto* proto, Kind kind)
    {
        switch (kind) {
        case Upload:
            proto->uploadFile(makeUpload(file("u.bin", 1000), demoUploadsFolder(), ++_nextId));
            break;
        case Resume: {
            UpReqFile item = makeUpload(file("r.bin", 1000), demoUploadsFolder(), ++_nextId);
            item.setDirectUrl(QStringLiteral("http://%1/file/?key=abc&stamp=s").arg(_svc.hostPort()));
            proto->uploadFile(item);
            break;
        }
        case DownloadList: {
            NetReqFileList list;
            list << NetReqFile::downReqFile(qint64(5000000001));
            proto->sendDownloadList(list);
            break;
        }
        case FolderFiles:
            proto->sendGetFolderFiles(NetProtoKiv::DispositionDownload, demoUploadsFolder(), false,
                                      NetProtoKiv::Action(3));
            break;
        case Refresh:
            proto->sendRefreshFileUrl(refreshItem());
            break;
        case Rename:
            proto->sendFolderRename(demoUploadsFolder(), QStringLiteral("Renamed"));
            break;
        }
    }
    static QString target(Kind kind)
    {
        switch (kind) {
        case Upload:
            return QStringLiteral("UploadToken");
        case Resume:
            return QStringLiteral("resume");
        case DownloadList:
            return QStringLiteral("Download");
        case FolderFiles:
            return QStringLiteral("FolderFiles");
        case Refresh:
            return QStringLiteral("RefreshFileUrl");
        case Rename:
            return QStringLiteral("RenameFolder");
        }
        return QString();
    }

    // The caller's view of one request: the signal it waits for.
    struct Answers
    {
        QSignalSpy upload, list, files, refresh, folderFailed;
        explicit Answers(NetProtoKiv* p)
            : upload(p, &NetProtoKiv::uploadError), list(p, &NetProtoKiv::fileListAvailable),
              files(p, &NetProtoKiv::folderFiles), refresh(p, &NetProtoKiv::refreshFileUrl),
              folderFailed(p, &NetProtoKiv::folderOperationFailed)
        {
        }
        int total() const
        {
            return upload.size() + list.size() + files.size() + refresh.size() + folderFailed.size();
        }
        // The answer is the failure the kind reports.
        bool failed(Kind kind) const
        {
            switch (kind) {
            case Upload:
            case Resume:
                return upload.size() == 1 && upload.first().at(3).toInt() == NetProtoKiv::NetworkError;
            case DownloadList:
                return list.size() == 1 && list.first().first().value<NetReqFileList>().isEmpty();
            case FolderFiles:
                return files.size() == 1 && files.first().at(1).value<NetReqFileList>().isEmpty() &&
                       files.first().at(2).value<NetProtoKiv::Action>() == NetProtoKiv::Action(3);
            case Refresh:
                return refresh.size() == 1 && refresh.first().at(0).toLongLong() == 5000000005 &&
                       refresh.first().at(2).toString().isEmpty();
            case Rename:
                return folderFailed.size() == 1;
            }
            return false;
        }
    };

    static void kinds()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("upload token") << int(Upload);
        QTest::newRow("resume check") << int(Resume);
        QTest::newRow("download list") << int(DownloadList);
        QTest::newRow("folder files") << int(FolderFiles);
        QTest::newRow("file address") << int(Refresh);
        QTest::newRow("folder action") << int(Rename);
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<NetProtoKiv::Action>("NetProtoKiv::Action");
        QVERIFY(_dir.isValid());
        QVERIFY2(startService(), qPrintable(_svc.errorString()));
    }

    void init() { setUpCase({{QStringLiteral("proto-kiv/direct-upload"), true}}); }

    void cleanup()
    {
        tearDownCase();
        _svc.clearFaults();
        _svc.control(QStringLiteral("account"), QUrlQuery({{QStringLiteral("login"), QStringLiteral("demo")},
                                                           {QStringLiteral("stamps"), QStringLiteral("1")}}));
    }

    // Nothing that could send runs after a logout: the whole-tree refresh
    // of an account without stamps, the polls, a delayed new login.
    void logoutStopsEverythingThatSends()
    {
        _svc.control(QStringLiteral("account"), QUrlQuery({{QStringLiteral("login"), QStringLiteral("demo")},
                                                           {QStringLiteral("stamps"), QStringLiteral("0")}}));
        _conf->set(QStringLiteral("proto-kiv/check-events-period"), 1);
        const qint64 start = _svc.lastCallId();
        ProbeProto* proto = loggedIn(Ready::Settled);
        QVERIFY(proto);
        QVERIFY(proto->refreshFoldersTimer() && proto->refreshFoldersTimer()->isActive());
        QVERIFY(proto->checkEventsTimer()->isActive());
        const qint64 before = _svc.lastCallId();
        // Every poll sent so far: answered, or still on its way.
        int polls = proto->routedCount(QStringLiteral("CheckEvents"));
        for (const NetReplyData& r : proto->pendingMessages())
            polls += r.getString("soap:method") == QLatin1String("CheckEvents");
        proto->logout();
        QVERIFY(!proto->refreshFoldersTimer() || !proto->refreshFoldersTimer()->isActive());
        QVERIFY(!proto->checkEventsTimer()->isActive());
        // A poll sent just before the logout may still reach the stand-in,
        // as late as a loaded machine makes it: the count starts after it.
        QVERIFY(_svc.waitForCalls(QStringLiteral("Logout"), 1, before));
        QVERIFY(_svc.waitForCalls(QStringLiteral("CheckEvents"), polls, start));
        const qint64 since = _svc.lastCallId();
        // What the timers would have done sends nothing either.
        proto->refreshFolders();
        proto->sendCheckEvents();
        QTest::qWait(2500); // more than a poll period and a validator tick
        QCOMPARE(callCount(QString(), since), 0);
        QVERIFY(!proto->isLogged() && !proto->isLogging());
    }

    void logoutCancelsADelayedLogin()
    {
        ProbeProto* proto = makeProto();
        proto->setUser(QStringLiteral("demo"), QStringLiteral("demo"));
        QVERIFY(_svc.addFault(QStringLiteral("Auth"), QStringLiteral("http500"), QString(), 1) > 0);
        proto->login();
        QTRY_VERIFY_WITH_TIMEOUT(proto->isDelayedLoginPending(), 15000);
        proto->logout();
        QVERIFY(!proto->isDelayedLoginPending());
        const qint64 since = _svc.lastCallId();
        QTest::qWait(2500); // more than the delayed-login interval of 1 s
        QCOMPARE(callCount(QStringLiteral("Auth"), since), 0);
        QVERIFY(!proto->isLogged() && !proto->isLogging());
    }

    // A request made while logged out fails at once to its caller and
    // sends nothing, least of all a login.
    void requestWhileLoggedOutFailsAtOnce_data() { kinds(); }
    void requestWhileLoggedOutFailsAtOnce()
    {
        QFETCH(int, kind);
        ProbeProto* proto = loggedIn(Ready::Settled);
        QVERIFY(proto);
        const qint64 before = _svc.lastCallId();
        proto->logout();
        QVERIFY(_svc.waitForCalls(QStringLiteral("Logout"), 1, before));
        const qint64 since = _svc.lastCallId();
        Answers answers(proto);
        send(proto, Kind(kind));
        QCOMPARE(waiting(proto), 0);
        QTRY_COMPARE_WITH_TIMEOUT(answers.total(), 1, 5000);
        QVERIFY(answers.failed(Kind(kind)));
        QTest::qWait(1500);
        QCOMPARE(answers.total(), 1);
        QCOMPARE(callsBesidesLogout(since), 0);
        QVERIFY(!proto->isLogged() && !proto->isLogging() && !proto->isDelayedLoginPending());
    }

    // At a logout every pending request reaches its caller as a failure;
    // its late answer changes nothing and no login follows.
    void logoutFailsPendingRequests_data() { kinds(); }
    void logoutFailsPendingRequests()
    {
        QFETCH(int, kind);
        ProbeProto* proto = loggedIn(Ready::Settled);
        QVERIFY(proto);
        QVERIFY(_svc.addFault(target(Kind(kind)), QStringLiteral("delay"), QStringLiteral("1500"), 1) > 0);
        Answers answers(proto);
        send(proto, Kind(kind));
        QTRY_VERIFY_WITH_TIMEOUT(!proto->pendingMessages().isEmpty() &&
                                     proto->pendingMessages().last().getBool(":sending"),
                                 10000);
        QCOMPARE(answers.total(), 0);
        // The stand-in holds the request for a while; nothing has answered it.
        QTest::qWait(200);
        const qint64 since = _svc.lastCallId();
        proto->logout();
        QCOMPARE(answers.total(), 1);
        QVERIFY(answers.failed(Kind(kind)));
        QCOMPARE(waiting(proto), 0);
        QVERIFY(!proto->isFileMessagePending(_nextId));
        QTest::qWait(2500); // the delayed answer arrives meanwhile
        QCOMPARE(answers.total(), 1);
        QCOMPARE(callCount(QStringLiteral("Auth"), since), 0);
        QVERIFY(!proto->isLogged() && !proto->isLogging());
    }

    // While a login is under way or due, a request waits for it: it goes
    // out once the session exists, or fails when the login is refused.
    void requestWaitsForADueLogin_data()
    {
        QTest::addColumn<QString>("authFault");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("delayed login, then an explicit one") << "http500" << true;
        QTest::newRow("login refused") << "Forbidden" << false;
    }
    void requestWaitsForADueLogin()
    {
        QFETCH(QString, authFault);
        QFETCH(bool, succeeds);
        // The delayed login stays due until the explicit one.
        _conf->set(QStringLiteral("network/delayed-login-interval"), 60);
        ProbeProto* proto = makeProto();
        proto->setUser(QStringLiteral("demo"), QStringLiteral("demo"));
        // The folder the upload goes to, as a tree kept from an earlier session.
        proto->rootFolder()->add(demoUploadsFolder(), QStringLiteral("Uploads"));
        if (authFault == QLatin1String("http500"))
            QVERIFY(_svc.addFault(QStringLiteral("Auth"), authFault, QString(), 1) > 0);
        else
            QVERIFY(_svc.addFault(QStringLiteral("Auth"), QStringLiteral("status"), authFault, 1) > 0);
        QVERIFY(_svc.addFault(QStringLiteral("Auth"), QStringLiteral("delay"), QStringLiteral("500"), 1) > 0);
        const qint64 since = _svc.lastCallId();
        QSignalSpy uploaded(proto, &NetProtoKiv::fileUploaded);
        QSignalSpy failed(proto, &NetProtoKiv::uploadError);
        proto->login();
        proto->uploadFile(makeUpload(file("due.bin", 1000), demoUploadsFolder(), ++_nextId));
        QCOMPARE(waiting(proto), 1);
        if (succeeds) {
            QTRY_VERIFY_WITH_TIMEOUT(proto->isDelayedLoginPending(), 15000);
            QCOMPARE(waiting(proto), 1);
            QCOMPARE(failed.size(), 0);
            proto->login();
            QTRY_COMPARE_WITH_TIMEOUT(uploaded.size(), 1, 30000);
            QCOMPARE(callCount(QStringLiteral("Auth"), since), 2);
            QCOMPARE(callCount(QStringLiteral("UploadToken"), since), 1);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 15000);
            QCOMPARE(failed.first().at(3).toInt(), int(NetProtoKiv::NetworkError));
            QCOMPARE(waiting(proto), 0);
            QCOMPARE(callCount(QStringLiteral("UploadToken"), since), 0);
        }
    }

    // Client events that the logout cut off are kept for the next session.
    void logoutKeepsPendingEvents()
    {
        ProbeProto* proto = loggedIn(Ready::Settled);
        QVERIFY(proto);
        QVERIFY(_svc.addFault(QStringLiteral("KivEvents"), QStringLiteral("delay"), QStringLiteral("1500"),
                              1) > 0);
        proto->kivEvent(QStringLiteral("late"), 7);
        QCOMPARE(proto->pendingMessages().size(), 1);
        proto->logout();
        QCOMPARE(proto->offlineEvents().size(), 1);
        QCOMPARE(proto->offlineEvents().first().name, QStringLiteral("late"));
        QVERIFY(_conf->ini()->getString("proto-kiv", "kiv-events").startsWith(QStringLiteral("late=7")));
    }

    // A new login sends the requests that are still wanted again under its
    // token: a token request and a file address that met a bad token, and
    // a token request on its way while another request causes the login.
    void newLoginResendsWantedRequests_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("inFlight");
        QTest::newRow("upload token") << int(Upload) << false;
        QTest::newRow("file address") << int(Refresh) << false;
        QTest::newRow("upload token on its way") << int(Upload) << true;
        QTest::newRow("file address on its way") << int(Refresh) << true;
    }
    void newLoginResendsWantedRequests()
    {
        QFETCH(int, kind);
        QFETCH(bool, inFlight);
        ProbeProto* proto = loggedIn(Ready::Settled);
        QVERIFY(proto);
        const QString oldToken = proto->token();
        const qint64 since = _svc.lastCallId();
        if (inFlight)
            QVERIFY(_svc.addFault(target(Kind(kind)), QStringLiteral("delay"), QStringLiteral("800"), 1) > 0);
        else
            _svc.control(QStringLiteral("account"),
                         QUrlQuery({{QStringLiteral("login"), QStringLiteral("demo")},
                                    {QStringLiteral("invalidateTokens"), QStringLiteral("1")}}));
        QSignalSpy uploaded(proto, &NetProtoKiv::fileUploaded);
        Answers answers(proto);
        send(proto, Kind(kind));
        if (inFlight) {
            QTRY_VERIFY_WITH_TIMEOUT(!proto->pendingMessages().isEmpty() &&
                                         proto->pendingMessages().last().getBool(":sending"),
                                     10000);
            proto->relogin();
        }
        if (kind == Upload) {
            QTRY_COMPARE_WITH_TIMEOUT(uploaded.size() + answers.upload.size(), 1, 30000);
            QCOMPARE(uploaded.size(), 1);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(answers.refresh.size(), 1, 30000);
            QVERIFY(!answers.refresh.first().at(2).toString().isEmpty());
        }
        QVERIFY(proto->isLogged());
        QVERIFY(proto->token() != oldToken);
        QCOMPARE(callCount(QStringLiteral("Auth"), since), 1);
        const QJsonArray calls = _svc.calls(target(Kind(kind)), QString(), since);
        QVERIFY(calls.size() >= 1);
        QCOMPARE(calls.last().toObject().value("status").toString(), QStringLiteral("Ok"));
        if (!inFlight) {
            QCOMPARE(calls.size(), 2);
            QCOMPARE(calls.first().toObject().value("status").toString(), QStringLiteral("BadToken"));
        }
    }
};

QTEST_MAIN(TestSessionRequests)
#include "tst_sessionrequests.moc"
