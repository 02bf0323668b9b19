// vk-test-labels: integration
// The protocol object against the local stand-in of the service: login and
// session, relogin on a bad token, polling and balance, client events over a
// restart, the session announcement, sleep and wake-up, the downloader
// setting in both directions, a switch of service, and no secret in the log.

#include "bdebug.h"
#include "conditionconnect.h"
#include "keepalivehttpclient.h"
#include "messageoutput.h"
#include "protosuite.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// Members used here without a declaration, such as _svc, _conf, _shell and _proto, come from
// ProtoSuite, along with makeProto and loginDemo.
class TestProtoSession : public QObject, public ProtoSuite
{
    Q_OBJECT

private:
    // Counts the calls the local service recorded for an action after call id since, optionally
    // for one endpoint.
    int callCount(const QString& action, qint64 since, const QString& endpoint = QString())
    {
        return _svc.calls(action, endpoint, since).size();
    }

private slots:
    // The service starts once for the whole class, so every test shares it and its account state.
    // A failed start reports the service's error text.
    void initTestCase() { QVERIFY2(startService(), qPrintable(_svc.errorString())); }

    // A failed poll is not a reason to log in again.
    void init() { setUpCase({{QStringLiteral("proto-kiv/check-events-repeat-count"), 3}}); }

    // tearDownCase undoes setUpCase after each test.
    void cleanup() { tearDownCase(); }

    void loginKeepsTheSession()
    {
        // Checks that read from since see only calls made after this point.
        const qint64 since = _svc.lastCallId();
        ProbeProto* proto = makeProto();
        // Before the login the section uses the id -1. After the login, id 1 gives "data-1".
        QCOMPARE(proto->currentDrommelDataSection(), QStringLiteral("data--1"));
        QVERIFY(loginDemo(proto));
        QCOMPARE(proto->drommelId(), 1);
        QCOMPARE(proto->drommelName(), QStringLiteral("Demo"));
        QCOMPARE(proto->currentDrommelDataSection(), QStringLiteral("data-1"));
        QVERIFY(!proto->token().isEmpty());
        // The token follows t=, and the address points at the local service's host and port.
        QVERIFY(proto->webServiceUrl().contains(QStringLiteral("t=") + proto->token()));
        QVERIFY(proto->webServiceUrl().startsWith(QStringLiteral("http://") + _svc.hostPort() +
                                                  QLatin1Char('/')));
        // Straight after the login: a poll and the whole tree, with the token.
        QVERIFY(_svc.waitForCalls(QStringLiteral("CheckEvents"), 1, since));
        QVERIFY(_svc.waitForCalls(QStringLiteral("Folders"), 1, since));
        const QJsonObject poll =
            _svc.calls(QStringLiteral("CheckEvents"), QString(), since).first().toObject();
        // The service records a status for each call, and "Ok" shows it accepted the token.
        QCOMPARE(poll.value(QStringLiteral("status")).toString(), QStringLiteral("Ok"));
        // The poll timer runs only while logged in. The logout below stops it.
        QVERIFY(proto->checkEventsTimer()->isActive());

        // Later actions go out on the same session.
        proto->sendGetSettings();
        // routedCount and lastStatus come from ProbeProto. A status of 0 is the success that the
        // bad-token test below also expects.
        QTRY_COMPARE_WITH_TIMEOUT(proto->routedCount(QStringLiteral("GetSettings")), 1, 10000);
        QCOMPARE(proto->lastStatus(QStringLiteral("GetSettings")), 0);
        // A single Auth since since shows that GetSettings reused the login's session.
        QCOMPARE(callCount(QStringLiteral("Auth"), since), 1);

        // Logging out ends the session at the service and stops polling.
        proto->logout();
        QVERIFY(!proto->isLogged());
        QVERIFY(proto->token().isEmpty());
        QVERIFY(!proto->checkEventsTimer()->isActive());
        QVERIFY(_svc.waitForCalls(QStringLiteral("Logout"), 1, since));
        QCOMPARE(_svc.calls(QStringLiteral("Logout"), QString(), since)
                     .first()
                     .toObject()
                     .value("status")
                     .toString(),
                 QStringLiteral("Ok"));
        // A second logout sends nothing more.
        const qint64 after = _svc.lastCallId();
        // The wait gives a stray Logout time to arrive before the count is checked.
        proto->logout();
        QTest::qWait(300);
        QCOMPARE(callCount(QStringLiteral("Logout"), after), 0);
    }

    // The service's calls travel on the client's own keep-alive transport,
    // one kept connection carrying one call after another.
    void callsTravelOnAKeptConnection()
    {
        // loggedIn can return null, which the QVERIFY turns into a clean failure.
        ProbeProto* proto = loggedIn(Ready::Settled);
        QVERIFY(proto);
        QList<bool> own, kept;
        // Each answer records whether it came as the client's own reply type and over a kept
        // connection. The lambda holds the lists by reference.
        connect(&proto->soapManager(), &BSoapManager::responseReady, this, [&](const BSoapMessage& m) {
            auto* reply = qobject_cast<KeepAliveHttpReply*>(m.networkReply());
            own.append(reply != nullptr);
            kept.append(reply && reply->cameOnKeptConnection());
        });
        for (int i = 1; i <= 3; ++i) {
            proto->sendGetSettings();
            QTRY_COMPARE_WITH_TIMEOUT(proto->routedCount(QStringLiteral("GetSettings")), i, 10000);
            QCOMPARE(proto->lastStatus(QStringLiteral("GetSettings")), 0);
        }
        // The lambda is disconnected before the lists go out of scope, since it holds references
        // to them.
        disconnect(&proto->soapManager(), nullptr, this, nullptr);
        // All three calls came on the client's own transport, each over a connection that was
        // already kept.
        QCOMPARE(own, QList<bool>({true, true, true}));
        QCOMPARE(kept, QList<bool>({true, true, true}));
    }

    void anotherAccountStartsAFreshTree()
    {
        ProbeProto* proto = makeProto();
        QSignalSpy queuing(proto, &NetProtoKiv::queuingPossible);
        QVERIFY(loginDemo(proto));
        QCOMPARE(queuing.count(), 1); // nobody (-1) before
        // The root stamp is marked, so the checks below can see whether the tree survives a login.
        proto->rootFolder()->folderModifyTime = 42;

        // The same account again keeps its tree.
        proto->logout();
        // The same account again raises no queuingPossible signal, and the stamp stays 42.
        QVERIFY(loginDemo(proto));
        QCOMPARE(queuing.count(), 1);
        QCOMPARE(proto->rootFolder()->folderModifyTime, Q_INT64_C(42));

        // Another account: the tree is emptied and queuing is off.
        proto->logout();
        // A different account gets id 2 and section "data-2". It raises queuingPossible(false) and
        // clears the root stamp.
        proto->setUser(QStringLiteral("friend"), QStringLiteral("friend"));
        QSignalSpy logged(proto, &NetModule::logged);
        proto->login();
        QVERIFY(logged.wait(10000));
        QCOMPARE(proto->drommelId(), 2);
        QCOMPARE(proto->currentDrommelDataSection(), QStringLiteral("data-2"));
        QCOMPARE(queuing.count(), 2);
        QCOMPARE(queuing.last().first().toBool(), false);
        QCOMPARE(proto->rootFolder()->folderModifyTime, Q_INT64_C(0));
    }

    void badTokenRelogsAndResendsWithTheNewToken()
    {
        ProbeProto* proto = makeProto();
        QVERIFY(loginDemo(proto));
        // The login's own requests are answered under the old token.
        QTRY_VERIFY_WITH_TIMEOUT(proto->routedCount(QStringLiteral("Folders")) >= 1 &&
                                     proto->routedCount(QStringLiteral("CheckEvents")) >= 1,
                                 15000);
        const QString oldToken = proto->token();
        const qint64 since = _svc.lastCallId();
        // The control endpoint makes the service refuse every token it has issued for the demo
        // account.
        _svc.control(QStringLiteral("account"),
                     QUrlQuery({{QStringLiteral("login"), QStringLiteral("demo")},
                                {QStringLiteral("invalidateTokens"), QStringLiteral("1")}}));

        proto->sendGetSettings();
        QTRY_COMPARE_WITH_TIMEOUT(proto->routedCount(QStringLiteral("GetSettings")), 1, 15000);
        // Delivered once, as a success, after one new login.
        QCOMPARE(proto->lastStatus(QStringLiteral("GetSettings")), 0);
        const QJsonArray gets = _svc.calls(QStringLiteral("GetSettings"), QString(), since);
        // Exactly two GetSettings calls reach the service, the refused one and the resend, with
        // one Auth between them.
        QCOMPARE(gets.size(), 2);
        QCOMPARE(gets.at(0).toObject().value("status").toString(), QStringLiteral("BadToken"));
        QCOMPARE(gets.at(1).toObject().value("status").toString(), QStringLiteral("Ok"));
        QCOMPARE(callCount(QStringLiteral("Auth"), since), 1);
        QVERIFY(proto->isLogged());
        // The resend carried the token from the new login.
        QVERIFY(proto->token() != oldToken);
    }

    // A wrong password ends in loginFailed, with no logged signal. The object is neither logged in
    // nor logging in, and no delayed retry is left pending.
    void forbiddenEndsTheLogin()
    {
        ProbeProto* proto = makeProto();
        proto->setUser(QStringLiteral("demo"), QStringLiteral("wrong"));
        QSignalSpy failed(proto, &NetModule::loginFailed);
        QSignalSpy logged(proto, &NetModule::logged);
        proto->login();
        // login() returns before the answer, so the object is still logging in at this point.
        QVERIFY(proto->isLogging());
        QVERIFY(failed.wait(10000));
        QVERIFY(!proto->isLogged());
        QVERIFY(!proto->isLogging());
        QVERIFY(!proto->isDelayedLoginPending());
        QCOMPARE(logged.count(), 0);
        // Auth's status is stored as NetModule's ApplicationError code.
        QCOMPARE(proto->lastStatus(QStringLiteral("Auth")), int(NetModule::ApplicationError));
    }

    void loginGateHoldsAnActionUntilTheLogin()
    {
        ProbeProto* proto = makeProto();
        // The gate delivers argument-free signals: a timer's timeout starts
        // another timer.
        QTimer sender;
        sender.setSingleShot(true);
        QTimer receiver;
        // The long interval keeps the receiver active and unfired for the rest of the test, so
        // isActive shows whether it was started.
        receiver.setInterval(100000);
        QVERIFY(proto->loginGate()->registerTrigger(&sender, &QTimer::timeout, &receiver,
                                                    qOverload<>(&QTimer::start)));
        QSignalSpy required(proto, &NetModule::loginRequired);
        QSignalSpy accepted(proto, &NetProtoKiv::loginRequiredActionAccepted);
        sender.start(0);
        QTRY_COMPARE(required.count(), 1);
        QVERIFY(proto->isLoginActionPending());
        // The trigger fired while logged out, so the start is held and the receiver is idle.
        QVERIFY(!receiver.isActive());

        QVERIFY(loginDemo(proto));
        // The login releases the held start: one loginRequiredActionAccepted, and the receiver is
        // running.
        QCOMPARE(accepted.count(), 1);
        QVERIFY(!proto->isLoginActionPending());
        QVERIFY(receiver.isActive());

        // Logged in: delivered at once, no login asked for.
        receiver.stop();
        sender.start(0);
        QTRY_VERIFY(receiver.isActive());
        // When logged in, the trigger is delivered directly and no new loginRequired is raised.
        QCOMPARE(required.count(), 1);
    }

    void pollsReportStatisticsAndBalance()
    {
        // A period of 300 gives the 300000 ms timer interval checked below.
        _conf->set(QStringLiteral("proto-kiv/check-events-period"), 300);
        ProbeProto* proto = makeProto();
        QSignalSpy balance(proto, &NetProtoKiv::accountBalanceChanged);
        // The shell state is set before the login, so the first poll reports it in its stats.
        _shell->uploading = true;
        _shell->active = QStringLiteral("player");
        _shell->animation = true;
        const qint64 since = _svc.lastCallId();
        QVERIFY(loginDemo(proto));
        // The first poll answer carries the demo account's balance and raises one signal.
        QVERIFY(balance.wait(10000));
        QCOMPARE(balance.count(), 1);
        QCOMPARE(proto->transferValue(), Q_INT64_C(1048576));
        QCOMPARE(proto->transferLimit(), Q_INT64_C(1048576));
        QCOMPARE(proto->transferExtra(), Q_INT64_C(0));
        QCOMPARE(proto->points(), Q_INT64_C(500));
        QCOMPARE(proto->checkEventsFailures(), 0);
        QCOMPARE(proto->checkEventsTimer()->interval(), 300000);

        // The stats come from the arguments of the first CheckEvents after since.
        const QJsonObject stats = _svc.calls(QStringLiteral("CheckEvents"), QString(), since)
                                      .first()
                                      .toObject()
                                      .value("args")
                                      .toObject()
                                      .value("stats")
                                      .toObject();
        // The service receives each stat as text: booleans as "true" or "false" and numbers as
        // digits.
        QCOMPARE(stats.value("isUploading").toString(), QStringLiteral("true"));
        QCOMPARE(stats.value("isPlaying").toString(), QStringLiteral("false"));
        QCOMPARE(stats.value("isDownloading").toString(), QStringLiteral("false"));
        QCOMPARE(stats.value("panelSelectedTab").toString(), QStringLiteral("3"));
        QCOMPARE(stats.value("animation").toString(), QStringLiteral("2"));

        // An unchanged balance raises nothing; a changed one raises one signal.
        proto->sendCheckEvents();
        QVERIFY(_svc.waitForCalls(QStringLiteral("CheckEvents"), 2, since));
        QTest::qWait(300);
        // The second poll returned the same balance, and the count is still 1 after the wait.
        QCOMPARE(balance.count(), 1);
        _svc.control(QStringLiteral("account"),
                     QUrlQuery({{QStringLiteral("login"), QStringLiteral("demo")},
                                {QStringLiteral("points"), QStringLiteral("480")}}));
        proto->sendCheckEvents();
        QVERIFY(balance.wait(10000));
        QCOMPARE(balance.count(), 2);
        QCOMPARE(proto->points(), Q_INT64_C(480));
        // The shared service keeps the account's points across tests, so they are set back to 500.
        _svc.control(QStringLiteral("account"),
                     QUrlQuery({{QStringLiteral("login"), QStringLiteral("demo")},
                                {QStringLiteral("points"), QStringLiteral("500")}}));
    }

    // Registered intervals are kept with the configured period, shortest last. A logged-in object
    // polls at once for a new shortest interval. The timer takes the shortest interval when a poll
    // is sent.
    void intervalRegistration()
    {
        _conf->set(QStringLiteral("proto-kiv/check-events-period"), 300);
        ProbeProto* proto = makeProto();
        qint64 since = _svc.lastCallId();

        // Logged out: only recorded; nothing is sent and no timer runs.
        proto->registerCheckEventsInterval(15000);
        // Logged out, the interval is only recorded after the configured period.
        QCOMPARE(proto->checkEventsIntervals(), QList<int>({300000, 15000}));
        QVERIFY(!proto->checkEventsTimer()->isActive());
        QVERIFY(proto->pendingMessages().isEmpty());
        QTest::qWait(200);
        QCOMPARE(callCount(QStringLiteral("CheckEvents"), since), 0);

        QVERIFY(loginDemo(proto));
        QVERIFY(_svc.waitForCalls(QStringLiteral("CheckEvents"), 1, since));
        // After the login the timer uses the shortest interval, min(300000, 15000) = 15000.
        QCOMPARE(proto->checkEventsTimer()->interval(), 15000);

        // A shorter interval polls at once and drives the timer.
        since = _svc.lastCallId();
        // 5000 is below 15000, so it polls at once and sets the timer to 5000.
        proto->registerCheckEventsInterval(5000);
        QVERIFY(_svc.waitForCalls(QStringLiteral("CheckEvents"), 1, since));
        QCOMPARE(proto->checkEventsTimer()->interval(), 5000);

        // A longer one sends nothing at once.
        since = _svc.lastCallId();
        proto->registerCheckEventsInterval(60000);
        // The list stays sorted from longest to shortest, whatever the order of registration.
        QCOMPARE(proto->checkEventsIntervals(), QList<int>({300000, 60000, 15000, 5000}));
        QTest::qWait(300);
        QCOMPARE(callCount(QStringLiteral("CheckEvents"), since), 0);

        // Registrations are counted; unregistering never restarts the timer.
        proto->registerCheckEventsInterval(5000);
        proto->unregisterCheckEventsInterval(5000);
        QCOMPARE(proto->checkEventsIntervals().last(), 5000);
        proto->unregisterCheckEventsInterval(5000);
        proto->unregisterCheckEventsInterval(1234);
        QCOMPARE(proto->checkEventsIntervals(), QList<int>({300000, 60000, 15000}));
        // The timer keeps 5000 until the next poll.
        QCOMPARE(proto->checkEventsTimer()->interval(), 5000);
        proto->sendCheckEvents();
        // The poll re-reads the list, and the shortest left is 15000.
        QCOMPARE(proto->checkEventsTimer()->interval(), 15000);

        // Logging out keeps the registrations.
        proto->logout();
        QCOMPARE(proto->checkEventsIntervals(), QList<int>({300000, 60000, 15000}));
    }

    void offlineEventsSurviveARestart()
    {
        ProbeProto* proto = makeProto();
        proto->kivEvent(QStringLiteral("a"), 1);
        proto->kivEvents(KivEventList()
                             .addEvent(QStringLiteral("b"), QStringLiteral("x"))
                             .addEvent(QStringLiteral("odd;name=%"), QStringLiteral("v=1;w=%3B")));
        proto->kivEvents(KivEventList());
        QVERIFY(proto->pendingMessages().isEmpty());
        // Only the first eight characters are compared. The escaped third event is checked after
        // the restart through what the service receives.
        QCOMPARE(_conf->ini()->getString("proto-kiv", "kiv-events").left(8), QStringLiteral("a=1;b=x;"));

        // The client ends and starts again with the stored settings.
        _proto.reset();
        _conf->restart();
        const qint64 since = _svc.lastCallId();
        proto = makeProto();
        // All three stored events are read back at construction.
        QCOMPARE(proto->offlineEvents().size(), 3);
        QVERIFY(loginDemo(proto));
        QVERIFY(_svc.waitForCalls(QStringLiteral("KivEvents"), 1, since));
        const QJsonArray sent = _svc.calls(QStringLiteral("KivEvents"), QString(), since);
        QCOMPARE(sent.size(), 1);
        // One KivEvents call carries all three events in order, with the escapes undone.
        const QJsonArray events = sent.first().toObject().value("args").toObject().value("events").toArray();
        QCOMPARE(events.size(), 3);
        QCOMPARE(events.at(0).toObject().value("name").toString(), QStringLiteral("a"));
        QCOMPARE(events.at(0).toObject().value("value").toString(), QStringLiteral("1"));
        QCOMPARE(events.at(1).toObject().value("name").toString(), QStringLiteral("b"));
        QCOMPARE(events.at(1).toObject().value("value").toString(), QStringLiteral("x"));
        QCOMPARE(events.at(2).toObject().value("name").toString(), QStringLiteral("odd;name=%"));
        QCOMPARE(events.at(2).toObject().value("value").toString(), QStringLiteral("v=1;w=%3B"));
        // Once sent, the stored key is removed and the in-memory list is emptied.
        QVERIFY(!_conf->ini()->hasVariable("proto-kiv", "kiv-events"));
        QVERIFY(proto->offlineEvents().isEmpty());

        // Logged in: sent at once, nothing stored.
        proto->kivEvent(QStringLiteral("shutdown"), true);
        QVERIFY(_svc.waitForCalls(QStringLiteral("KivEvents"), 2, since));
        QVERIFY(!_conf->ini()->hasVariable("proto-kiv", "kiv-events"));
    }

    void sessionBeginOnlyWhenEnabled_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("off") << false;
        QTest::newRow("on") << true;
    }
    // SessionBegin is sent after login only when proto-wekiv/session-enabled is on. It goes to the
    // session endpoint, without gzip, and names the client.
    void sessionBeginOnlyWhenEnabled()
    {
        QFETCH(bool, enabled);
        _conf->set(QStringLiteral("proto-wekiv/session-enabled"), enabled);
        const qint64 since = _svc.lastCallId();
        ProbeProto* proto = makeProto();
        QVERIFY(loginDemo(proto));
        if (enabled) {
            QVERIFY(_svc.waitForCalls(QStringLiteral("SessionBegin"), 1, since));
            const QJsonObject call =
                _svc.calls(QStringLiteral("SessionBegin"), QString(), since).first().toObject();
            QCOMPARE(call.value("endpoint").toString(), QStringLiteral("session"));
            QCOMPARE(call.value("status").toString(), QStringLiteral("Ok"));
            QCOMPARE(call.value("gzip").toBool(), false);
            QCOMPARE(call.value("args").toObject().value("client").toObject().value("name").toString(),
                     QStringLiteral("vantorkiv"));
        } else {
            // The Folders call shows the login has finished. The extra wait gives a late
            // SessionBegin time to appear.
            QVERIFY(_svc.waitForCalls(QStringLiteral("Folders"), 1, since));
            QTest::qWait(300);
            QCOMPARE(callCount(QStringLiteral("SessionBegin"), since), 0);
        }
    }

    void sleepAndWakeUp_data()
    {
        QTest::addColumn<int>("before"); // 0 logged out, 1 logged in, 2 logging in
        QTest::addColumn<bool>("relogin");
        QTest::newRow("logged out") << 0 << false;
        QTest::newRow("logged in") << 1 << true;
        QTest::newRow("logging in") << 2 << true;
    }
    // A suspend leaves the object neither logged in nor logging in. A resume logs in again only if
    // it was logged in or logging in before.
    void sleepAndWakeUp()
    {
        QFETCH(int, before);
        QFETCH(bool, relogin);
        ProbeProto* proto = makeProto();
        proto->setUser(QStringLiteral("demo"), QStringLiteral("demo"));
        if (before == 1)
            QVERIFY(loginDemo(proto));
        const qint64 since = _svc.lastCallId();
        if (before == 2) {
            // The service takes its time: the sleep comes while it answers.
            _svc.addFault(QStringLiteral("Auth"), QStringLiteral("delay"), QStringLiteral("500"), 1);
            proto->login();
            QVERIFY(proto->isLogging());
        }
        // From a logged-in state, the suspend also sends a Logout.
        emit _shell->systemSuspending();
        QVERIFY(!proto->isLogged());
        QVERIFY(!proto->isLogging());
        if (before == 1)
            QVERIFY(_svc.waitForCalls(QStringLiteral("Logout"), 1, since));

        QSignalSpy logged(proto, &NetModule::logged);
        emit _shell->systemResuming();
        if (relogin) {
            QVERIFY(logged.wait(10000));
            QVERIFY(proto->isLogged());
            // The Auth dropped by the sleep is logged late by the service.
            QVERIFY(_svc.waitForCalls(QStringLiteral("Auth"), before == 2 ? 2 : 1, since));
        } else {
            // Logged out before the suspend, nothing is sent in the 800 ms after the resume.
            QTest::qWait(800);
            QCOMPARE(callCount(QStringLiteral("Auth"), since), 0);
            QVERIFY(!proto->isLogged());
            QVERIFY(!proto->isLogging());
        }
    }

    void userLogoutCancelsTheWakeUpLogin()
    {
        // The logout comes between the resume and the delayed wake-up login. No Auth in the
        // following 1500 ms shows it cancelled that login.
        _conf->set(QStringLiteral("proto-kiv/resume-login-delay"), 1);
        ProbeProto* proto = makeProto();
        QVERIFY(loginDemo(proto));
        emit _shell->systemSuspending();
        emit _shell->systemResuming();
        proto->logout();
        const qint64 since = _svc.lastCallId();
        QTest::qWait(1500);
        QCOMPARE(callCount(QStringLiteral("Auth"), since), 0);
    }

    void downloaderSettingBothWays()
    {
        ProbeProto* proto = makeProto();
        QVERIFY(loginDemo(proto));
        QVERIFY(proto->downloadByKiv());
        // The login's first poll is awaited so its settings answer does not mix with the checks
        // below.
        QTRY_COMPARE_WITH_TIMEOUT(proto->routedCount(QStringLiteral("CheckEvents")), 1, 10000);
        qint64 since = _svc.lastCallId();

        // Unchanged: nothing is sent.
        proto->sendSetSettings(true);
        // The downloader switched itself off and pushes it.
        _conf->set(QStringLiteral("downloader/enabled"), false);
        // Two pushes of the same changed value reach the service as one SetSettings, which stores
        // false on the account.
        proto->sendSetSettings(false);
        proto->sendSetSettings(false);
        QVERIFY(_svc.waitForCalls(QStringLiteral("SetSettings"), 1, since));
        QTest::qWait(300);
        QCOMPARE(callCount(QStringLiteral("SetSettings"), since), 1);
        QCOMPARE(_svc.account(QStringLiteral("demo")).value("downloadByKiv").toVariant().toBool(), false);

        // The next poll with the same value changes nothing here.
        proto->sendCheckEvents();
        QTRY_COMPARE_WITH_TIMEOUT(proto->routedCount(QStringLiteral("CheckEvents")), 2, 10000);
        QCOMPARE(_shell->applyConfCalls, 0);

        // The service switches it back on: the client follows, once.
        _svc.control(QStringLiteral("account"),
                     QUrlQuery({{QStringLiteral("login"), QStringLiteral("demo")},
                                {QStringLiteral("downloadByKiv"), QStringLiteral("1")}}));
        proto->sendCheckEvents();
        QTRY_COMPARE_WITH_TIMEOUT(_shell->applyConfCalls, 1, 10000);
        QCOMPARE(_shell->acceptCalls, 1);
        QCOMPARE(_shell->updateUiCalls, 1);
        QCOMPARE(_conf->ini()->getBool("downloader", "enabled", false), true);
        QVERIFY(proto->downloadByKiv());
        since = _svc.lastCallId();
        proto->sendGetSettings();
        QTRY_COMPARE_WITH_TIMEOUT(proto->routedCount(QStringLiteral("GetSettings")), 1, 10000);
        // A later answer with the same value does not apply it a second time.
        QCOMPARE(_shell->applyConfCalls, 1);
    }

    void newServiceLogsOutAtTheOldHost()
    {
        // A second local service with the same demo fixture, used as the new host.
        LocalServiceRunner other(LocalServiceRunner::demoFixture());
        QVERIFY2(other.start(), qPrintable(other.errorString()));
        ProbeProto* proto = makeProto();
        qint64 since = _svc.lastCallId();
        QVERIFY(loginDemo(proto));
        QVERIFY(_svc.waitForCalls(QStringLiteral("Folders"), 1, since));
        since = _svc.lastCallId();

        // The same host again changes nothing.
        emit _shell->confChanged();
        QTest::qWait(200);
        QCOMPARE(callCount(QStringLiteral("Logout"), since), 0);
        QCOMPARE(callCount(QStringLiteral("Auth"), since), 0);

        QSignalSpy logged(proto, &NetModule::logged);
        _conf->set(QStringLiteral("proto-wekiv/webservice-main"), other.hostPort());
        _conf->set(QStringLiteral("proto-wekiv/webservice-session"), other.hostPort());
        emit _shell->confChanged();
        // mainHost switches as soon as confChanged is handled, before any reply arrives.
        QCOMPARE(proto->mainHost(), other.hostPort());
        QTRY_VERIFY_WITH_TIMEOUT(proto->isLogged(), 10000);
        // The Logout goes to the old service and the Auth to the new one. Neither service sees the
        // other's call.
        QVERIFY(_svc.waitForCalls(QStringLiteral("Logout"), 1, since));
        QCOMPARE(_svc.calls(QStringLiteral("Logout"), QString(), since)
                     .first()
                     .toObject()
                     .value("status")
                     .toString(),
                 QStringLiteral("Ok"));
        QCOMPARE(callCount(QStringLiteral("Auth"), since), 0);
        QCOMPARE(other.calls(QStringLiteral("Logout")).size(), 0);
        QCOMPARE(other.calls(QStringLiteral("Auth")).size(), 1);
        // After the switch, a logout goes to the new host.
        proto->logout();
        QVERIFY(other.waitForCalls(QStringLiteral("Logout"), 1));
    }

    void noSecretReachesTheLog()
    {
        const QString logPath = _conf->dir() + QStringLiteral("/message.log");
        const int oldLevel = BDebug::_bDebugLevel;
        // The debug level, SOAP debugging and the session announcement are all turned on, so the
        // log covers as many calls as possible.
        BDebug::_bDebugLevel = 9;
        _conf->set(QStringLiteral("network/soap-debug"), true);
        _conf->set(QStringLiteral("proto-wekiv/session-enabled"), true);
        // Messages go to the file unbuffered and are not passed on, so the file holds everything
        // written before uninstall.
        MessageOutput::install(logPath);
        MessageOutput::instance()->setUnbuffered(true);
        MessageOutput::instance()->setForwardToPrevious(false);

        QString token;
        {
            ProbeProto* proto = makeProto();
            // This event is stored before the login and sent afterwards, which adds a KivEvents
            // call to the log.
            proto->kivEvent(QStringLiteral("early"), 1);
            const qint64 since = _svc.lastCallId();
            QVERIFY(loginDemo(proto));
            token = proto->token();
            QVERIFY(_svc.waitForCalls(QStringLiteral("SessionBegin"), 1, since));
            QTRY_VERIFY_WITH_TIMEOUT(proto->routedCount(QStringLiteral("Folders")) >= 1, 10000);
            proto->sendGetSettings();
            proto->sendCheckEvents();
            QTRY_COMPARE_WITH_TIMEOUT(proto->routedCount(QStringLiteral("GetSettings")), 1, 10000);
            // value(0) gives a default message if nothing is queued, so the dump runs either way.
            proto->pendingMessages().value(0).debugDump();
            proto->logout();
            QVERIFY(_svc.waitForCalls(QStringLiteral("Logout"), 1, since));
        }
        // The output is uninstalled before reading, and the debug level is restored so later tests
        // run at the old level.
        MessageOutput::uninstall();
        BDebug::_bDebugLevel = oldLevel;

        QFile file(logPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray log = file.readAll();
        // "Auth" in the file shows the logging worked, so the absence checks below mean something.
        QVERIFY(log.contains("Auth"));
        QVERIFY(!token.isEmpty());
        // Each leaking line is printed before the check fails, to show where the token appeared.
        for (const QByteArray& line : log.split('\n'))
            if (line.contains(token.toLatin1()))
                qWarning() << "LEAK" << line;
        QVERIFY2(!log.contains(token.toLatin1()), "the session token is in the log");
        // The log is lowercased before searching, so the hash is not missed because of its case.
        QVERIFY2(!log.toLower().contains(demoHash()), "the password hash is in the log");
        // The tree dump names the protected folder but not its password.
        QVERIFY(log.contains("Private"));
        QVERIFY2(!log.contains("secret"), "a folder password is in the log");
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestProtoSession)
#include "tst_protosession.moc"
