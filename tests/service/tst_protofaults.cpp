// vk-test-labels: integration
// How the protocol object routes failures, driven by scripted faults of the
// local stand-in: service status texts, HTTP 500, SOAP faults, broken XML,
// dropped connections and time-outs, for login-bound, flagged and
// session-bound actions, the upload resume check and the login itself.

#include "protosuite.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

class TestProtoFaults : public QObject, public ProtoSuite
{
    Q_OBJECT

private:
    // A logged-in protocol object whose start-up requests are answered.
    ProbeProto* loggedIn()
    {
        ProbeProto* proto = ProtoSuite::loggedIn(Ready::Session);
        if (!proto)
            return nullptr;
        QElapsedTimer waited;
        waited.start();
        while (!(proto->routedCount(QStringLiteral("Folders")) >= 1 &&
                 proto->routedCount(QStringLiteral("CheckEvents")) >= 1) &&
               waited.elapsed() < 10000)
            QTest::qWait(20);
        if (proto->waitingForFolders() != 0 || proto->routedCount(QStringLiteral("Folders")) < 1)
            return nullptr;
        return proto;
    }

    NetReplyData send(ProbeProto* proto, const QString& action)
    {
        if (action == QLatin1String("GetSettings")) {
            // The slot returns nothing: the record is the newest in the pool.
            proto->sendGetSettings();
            return proto->pendingMessages().last();
        }
        if (action == QLatin1String("KivEvents"))
            return proto->sendKivEvent(QStringLiteral("probe"), 1);
        if (action == QLatin1String("CheckEvents")) {
            proto->sendCheckEvents();
            return proto->pendingMessages().last();
        }
        if (action == QLatin1String("Folders"))
            return proto->sendGetFolders(1001, 1);
        if (action == QLatin1String("resume")) {
            // An upload resume check as the upload code makes it.
            NetReplyData record;
            record.set("KIV:action", QStringLiteral("resume/check"));
            record.set("KIV:url", _svc.baseUrl() + QStringLiteral("/resume/check?key=0123456789abcdef"));
            record.set("kiv:uploadId", qint64(77));
            record.set(":noRelog", true);
            proto->newMessage(record);
            record.set(":sessionBound", true);
            return record;
        }
        return NetReplyData();
    }

private slots:
    void initTestCase() { QVERIFY2(startService(), qPrintable(_svc.errorString())); }

    void init() { setUpCase({{QStringLiteral("proto-kiv/check-events-repeat-count"), 3}}); }

    void cleanup()
    {
        tearDownCase();
        _svc.clearFaults();
    }

    void failureTable_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("count");  // answers the fault applies to; -1 all
        QTest::addColumn<int>("status"); // routed status; -1 never routed
        QTest::addColumn<int>("sends");  // requests the service saw
        QTest::addColumn<int>("logins"); // new logins it caused

        // Login-bound action.
        // clang-format off
        QTest::newRow("ok") << "GetSettings" << "" << "" << 0 << 0 << 1 << 0;
        QTest::newRow("other status") << "GetSettings" << "status" << "Unavailable" << -1 << 3 << 1 << 0;
        QTest::newRow("bad token once") << "GetSettings" << "status" << "BadToken" << 1 << 0 << 2 << 1;
        QTest::newRow("bad token always") << "GetSettings" << "status" << "BadToken" << -1 << 1 << 2 << 1;
        QTest::newRow("http 500 once") << "GetSettings" << "http500" << "" << 1 << 0 << 2 << 1;
        QTest::newRow("http 500 always") << "GetSettings" << "http500" << "" << -1 << 1 << 2 << 1;
        QTest::newRow("soap fault once") << "GetSettings" << "fault" << "" << 1 << 0 << 2 << 1;
        QTest::newRow("broken xml once") << "GetSettings" << "brokenxml" << "" << 1 << 0 << 2 << 1;
        // Qt itself may send a request again once when a kept-alive
        // connection closes without an answer: counts of at least N (-N).
        QTest::newRow("dropped always") << "GetSettings" << "drop" << "" << -1 << 1 << -2 << 1;
        QTest::newRow("time-out once") << "GetSettings" << "delay" << "6000" << 1 << 0 << 2 << 0;
        QTest::newRow("time-out always") << "GetSettings" << "delay" << "6000" << -1 << 2 << 4 << 1;
        // No new login for client events; a time-out still resends.
        QTest::newRow("events bad token") << "KivEvents" << "status" << "BadToken" << -1 << 1 << 1 << 0;
        QTest::newRow("events time-out once") << "KivEvents" << "delay" << "6000" << 1 << 0 << 2 << 0;
        // Polls are never resent; a failure is counted.
        QTest::newRow("poll http 500") << "CheckEvents" << "http500" << "" << -1 << 1 << 1 << 0;
        QTest::newRow("poll bad token") << "CheckEvents" << "status" << "BadToken" << -1 << 1 << 1 << 0;
        // Session-bound: the new login drops the request unanswered.
        QTest::newRow("folders bad token") << "Folders" << "status" << "BadToken" << 1 << -1 << 2 << 1;
        QTest::newRow("folders time-out once") << "Folders" << "delay" << "6000" << 1 << 0 << 2 << 0;
        // The upload resume check over plain HTTP.
        QTest::newRow("resume unknown key") << "resume" << "" << "" << 0 << 1 << 1 << 0;
        QTest::newRow("resume res 1") << "resume" << "res" << "1" << -1 << 0 << 1 << 0;
        QTest::newRow("resume res -4") << "resume" << "res" << "-4" << -1 << 2 << 2 << 0;
        // Late: resent once, and the second answer (an unknown key) delivered.
        QTest::newRow("resume time-out once") << "resume" << "delay" << "6000" << 1 << 1 << 2 << 0;
        // A server error passes: resent once, then delivered as a failure
        // in transfer; only a refusal (404) is the storage server's answer.
        QTest::newRow("resume http 500") << "resume" << "http500" << "" << -1 << 2 << 2 << 0;
        QTest::newRow("resume http 404") << "resume" << "http404" << "" << -1 << 1 << 1 << 0;
        QTest::newRow("resume not xml") << "resume" << "notxml" << "" << -1 << 2 << 2 << 0;
        QTest::newRow("resume dropped") << "resume" << "drop" << "" << -1 << 2 << -2 << 0;
        // clang-format on
    }
    void failureTable()
    {
        QFETCH(QString, action);
        QFETCH(QString, mode);
        QFETCH(QString, value);
        QFETCH(int, count);
        QFETCH(int, status);
        QFETCH(int, sends);
        QFETCH(int, logins);

        ProbeProto* proto = loggedIn();
        QVERIFY(proto);
        const QString& target = action; // the fault target is the action ("resume" for the check)
        const QString callAction = action == QLatin1String("resume") ? QStringLiteral("check") : action;
        const qint64 since = _svc.lastCallId();
        if (!mode.isEmpty())
            QVERIFY(_svc.addFault(target, mode, value, count) > 0);
        if (mode == QLatin1String("delay"))
            _conf->set(QStringLiteral("network/message-resent-timeout"), TempConf::kShortResentTimeout);

        const NetReplyData record = send(proto, action);
        QVERIFY(!record.isNull());

        QVERIFY(_svc.waitForCalls(callAction, qAbs(sends), since, 40000));
        if (status >= 0) {
            QTRY_VERIFY_WITH_TIMEOUT(proto->timesRouted(record) == 1, 40000);
            QCOMPARE(proto->statusOf(record), status);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(
                proto->isLogged() && _svc.calls(QStringLiteral("Auth"), QString(), since).size() >= 1, 30000);
        }
        if (logins > 0)
            QTRY_VERIFY_WITH_TIMEOUT(proto->isLogged(), 10000);
        // Nothing more comes of it.
        QTest::qWait(500);
        QCOMPARE(proto->timesRouted(record), status >= 0 ? 1 : 0);
        if (sends > 0)
            QCOMPARE(_svc.calls(callAction, QString(), since).size(), sends);
        else
            QVERIFY(_svc.calls(callAction, QString(), since).size() >= -sends);
        QCOMPARE(_svc.calls(QStringLiteral("Auth"), QString(), since).size(), logins);
        QVERIFY(!proto->isPending(record));

        if (action == QLatin1String("CheckEvents")) {
            QCOMPARE(proto->checkEventsFailures(), 1);
        }
        // Every folder request has come to an end: the tree may be asked for.
        QTRY_COMPARE_WITH_TIMEOUT(proto->waitingForFolders(), 0, 10000);
        QVERIFY(!proto->sendGetFolders().isNull());
    }

    void pollFailuresBeyondTheRepeatCountLogInAgain()
    {
        _conf->set(QStringLiteral("proto-kiv/check-events-repeat-count"), 1);
        ProbeProto* proto = loggedIn();
        QVERIFY(proto);
        const qint64 since = _svc.lastCallId();
        QVERIFY(_svc.addFault(QStringLiteral("CheckEvents"), QStringLiteral("http500"), QString(), 2) > 0);
        proto->sendCheckEvents();
        QTRY_COMPARE_WITH_TIMEOUT(proto->checkEventsFailures(), 1, 10000);
        QTest::qWait(300);
        QCOMPARE(_svc.calls(QStringLiteral("Auth"), QString(), since).size(), 0);
        proto->sendCheckEvents();
        // The second failure in a row exceeds the count of 1.
        QVERIFY(_svc.waitForCalls(QStringLiteral("Auth"), 1, since));
        QTRY_VERIFY_WITH_TIMEOUT(proto->isLogged(), 10000);
        // The new session polls at once, successfully: the count starts again.
        QTRY_COMPARE_WITH_TIMEOUT(proto->checkEventsFailures(), 0, 10000);
    }

    void loginFailures_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("failed"); // loginFailed, else a delayed new login
        // clang-format off
        QTest::newRow("forbidden") << "status" << "Forbidden" << true;
        QTest::newRow("permission") << "status" << "PermissionError" << true;
        QTest::newRow("other status") << "status" << "Maintenance" << false;
        QTest::newRow("http 500") << "http500" << "" << false;
        QTest::newRow("soap fault") << "fault" << "" << false;
        QTest::newRow("broken xml") << "brokenxml" << "" << false;
        QTest::newRow("time-out") << "delay" << "6000" << false;
        // clang-format on
    }
    void loginFailures()
    {
        QFETCH(QString, mode);
        QFETCH(QString, value);
        QFETCH(bool, failed);
        ProbeProto* proto = makeProto();
        proto->setUser(QStringLiteral("demo"), QStringLiteral("demo"));
        // Only the first attempt (with its resend after a time-out) fails.
        QVERIFY(_svc.addFault(QStringLiteral("Auth"), mode, value, mode == QLatin1String("delay") ? 2 : 1) >
                0);
        if (mode == QLatin1String("delay"))
            _conf->set(QStringLiteral("network/message-resent-timeout"), TempConf::kShortResentTimeout);
        QSignalSpy loginFailed(proto, &NetModule::loginFailed);
        QSignalSpy logged(proto, &NetModule::logged);
        proto->login();
        QTRY_VERIFY_WITH_TIMEOUT(proto->routedCount(QStringLiteral("Auth")) == 1, 30000);
        QVERIFY(!proto->isLogging());
        QVERIFY(!proto->isLogged());
        QCOMPARE(loginFailed.count(), failed ? 1 : 0);
        QCOMPARE(proto->isDelayedLoginPending(), !failed);
        if (!failed) {
            // The delayed attempt succeeds.
            QVERIFY(logged.wait(15000));
            QVERIFY(proto->isLogged());
        } else {
            QTest::qWait(1500);
            QVERIFY(!proto->isLogged());
            QCOMPARE(proto->routedCount(QStringLiteral("Auth")), 1);
        }
    }

    // A service that cannot be reached at all is no refusal: the login is
    // retried later and nothing reports a failed login (which would make
    // the application forget the stored hash); once the service is there,
    // the retry logs in.
    void unreachableServiceIsNoFailedLogin()
    {
        // A service of its own, stopped: its ports refuse connections.
        LocalServiceRunner offline{LocalServiceRunner::demoFixture()};
        QVERIFY2(offline.start(), qPrintable(offline.errorString()));
        offline.stop();
        const QVariantMap values = offline.clientSettings();
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            _conf->set(it.key(), it.value());
        _conf->set(QStringLiteral("network/delayed-login-interval"), 1);
        _proto.reset(new ProbeProto(QStringLiteral("vantor.test")));
        ProbeProto* proto = _proto.get();
        proto->setUser(QStringLiteral("demo"), QStringLiteral("demo"));
        QSignalSpy loginFailed(proto, &NetModule::loginFailed);
        proto->login();
        QTRY_VERIFY_WITH_TIMEOUT(proto->isDelayedLoginPending(), 30000);
        QCOMPARE(loginFailed.count(), 0);
        QVERIFY(!proto->isLogged());

        QVERIFY2(offline.restart(), qPrintable(offline.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(proto->isLogged(), 30000);
        QCOMPARE(loginFailed.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestProtoFaults)
#include "tst_protofaults.moc"
