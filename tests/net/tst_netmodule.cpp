// vk-test-labels: integration
#include "bdebug.h"
#include "inifile.h"
#include "netfile.h"
#include "netmodule.h"
#include "scriptedhttpserver.h"
#include "settings.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QLocale>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

// The engine with its outside ends replaced: sends are recorded, a login
// starts by logging out (as the service protocol does), an aborted
// connection answers at once as a failed exchange, and the clock is ours.
class EngineModule : public NetModule
{
public:
    qint64 clock = 100000;
    QList<NetReplyData> sent;
    QList<NetReplyData> delivered;
    QList<QPair<int, NetReplyData>> failed;
    QList<NetReplyData> cleaned;
    QList<NetReplyData> partial;
    int loginCalls = 0;
    int finishedCalls = 0;

    void tick() { checkPendingMessages(); }
    void advance(qint64 ms) { clock += ms; }
    using NetModule::createDefaultRequest;
    using NetModule::handleMessage;
    using NetModule::isValidating;
    using NetModule::setDefaultRequestUrl;
    using NetModule::setToken;
    using NetModule::stopValidator;
    using NetModule::validatorTimer;

    void login() override
    {
        ++loginCalls;
        if (isLogging())
            return;
        logout();
        NetModule::login();
    }
    void logout() override { setLogged(false, false); }

    // Whether a pooled record waits as the engine wants it to.
    int sendsOf(const NetReplyData& r) const { return int(std::count(sent.begin(), sent.end(), r)); }

protected:
    qint64 monotonicMs() const override { return clock; }
    bool sendMessage(const NetReplyData& r) override
    {
        NetModule::sendMessage(r);
        sent.append(r);
        return true;
    }
    void abortMessageConnection(const NetReplyData& r) override { handleMessage(LoginError, r); }
    void messageResponse(const NetReplyData& r) override { delivered.append(r); }
    void messageError(NetModule::ResponseStatus s, const NetReplyData& r) override
    {
        failed.append({int(s), r});
    }
    void messageCleanup(const NetReplyData& r) override { cleaned.append(r); }
    void finished() override { ++finishedCalls; }
};

class FakeEnvironment : public NetEnvironment
{
public:
    QString localeName() const override { return QStringLiteral("pl_PL"); }
};

QStringList g_log;

void captureLog(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_log.append(text);
}

// A record of its own (a null handle would get its record only in the copy).
NetReplyData rec(const char* tag = "test:tag")
{
    NetReplyData r;
    r.set(tag, true);
    return r;
}

QString md5hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

} // namespace

class Receiver : public QObject
{
    Q_OBJECT
public:
    int calls = 0;
public slots:
    void done() { ++calls; }
};

class TestNetModule : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void numbering();
    void timeStampAndFlags();
    void timeoutResendRelogThenFail();
    void answersByStatus_data();
    void answersByStatus();
    void flagsLimitRetries_data();
    void flagsLimitRetries();
    void resentTimeoutBounds_data();
    void resentTimeoutBounds();
    void zeroTimeoutAbortsAfterOneSecond();
    void ageIgnoresWallClock();
    void loginRequiredWaitsForLogin();
    void validatorSleepsWithoutMessages();
    void reloginKeepsAndDrops();
    void reloginWhileLoggingDoesNothing();
    void answerNotInPool();
    void abortOnlyPooled();
    void loginStateSignals();
    void delayedRelogin();
    void loginCancelsDelayedRelogin();
    void credentials();
    void defaultRequest();
    void sendGetPostTimeout_data();
    void sendGetPostTimeout();
    void sendGetPostLogMasksSecrets();

private:
    IniFile::Ini* _conf = nullptr;
};

void TestNetModule::init()
{
    _conf = new IniFile::Ini;
    // The validator is ticked by hand: its own period never comes.
    _conf->set(QStringLiteral("network"), QStringLiteral("message-validator-interval"), 3600);
    _conf->set(QStringLiteral("network"), QStringLiteral("message-resent-timeout"), 10);
    conf0 = _conf;
}

void TestNetModule::cleanup()
{
    conf0 = nullptr;
    delete _conf;
    _conf = nullptr;
    NetEnvironment::setInstance(nullptr);
    BDebug::_bDebugLevel = -1;
}

void TestNetModule::numbering()
{
    EngineModule m;
    NetReplyData a = rec(), b = rec(), c = rec();
    b.set(":loginRequired", false);
    b.set(":sessionBound", true);
    QVERIFY(m.newMessage(a));
    QVERIFY(m.newMessage(b));
    QCOMPARE(b.getInt(":messageId"), a.getInt(":messageId") + 1);
    QCOMPARE(a.getBool(":loginRequired"), true);
    QCOMPARE(b.getBool(":loginRequired", true), false); // kept
    QCOMPARE(b.getBool(":sessionBound", true), false);  // always reset
    QCOMPARE(a.getInt(":repeatCount"), 0);
    QCOMPARE(a.getInt(":relogCount"), 0);

    // A logout empties the pool but does not restart the numbering.
    m.setLogged(false, false);
    QVERIFY(m.pendingMessages().isEmpty());
    m.newMessage(c);
    QCOMPARE(c.getInt(":messageId"), b.getInt(":messageId") + 1);
}

void TestNetModule::timeStampAndFlags()
{
    EngineModule m;
    NetReplyData r = rec();
    r.setAborted(true);
    r.setTimeouted(true);
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    m.newMessage(r);
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    QCOMPARE(r.get(":timeStamp").userType(), int(QMetaType::UInt));
    QVERIFY(r.get(":timeStamp").toLongLong() >= before && r.get(":timeStamp").toLongLong() <= after);
    QCOMPARE(r.getBool(":sending"), true);
    QCOMPARE(r.getBool(":abort", true), false);
    QCOMPARE(r.getBool(":timeout", true), false);
}

// repeat count 1, relog count 1: two sends, one relogin, two more sends,
// then the failure is reported as a time-out.
void TestNetModule::timeoutResendRelogThenFail()
{
    EngineModule m;
    m.login();
    m.setLogged(true, false);
    NetReplyData r = rec();
    m.newMessage(r);
    QCOMPARE(m.sendsOf(r), 1);

    m.advance(11000);
    m.tick(); // late: aborted, resent
    QCOMPARE(m.sendsOf(r), 2);
    QCOMPARE(r.getInt(":repeatCount"), 1);
    QVERIFY(m.failed.isEmpty());

    m.advance(11000);
    m.tick(); // late again: a relogin is queued, the message waits
    QCOMPARE(m.sendsOf(r), 2);
    QCOMPARE(r.getInt(":relogCount"), 1);
    QCOMPARE(r.getInt(":repeatCount"), -1);
    QCOMPARE(r.getBool(":sending", true), false);
    QCOMPARE(m.loginCalls, 1);
    QTRY_COMPARE(m.loginCalls, 2); // relogin() runs from the event loop
    QVERIFY(m.isPending(r));

    m.tick(); // logging in: the message neither goes out nor times out
    QCOMPARE(m.sendsOf(r), 2);
    m.setLogged(true, false);
    m.tick(); // logged again: sent anew
    QCOMPARE(m.sendsOf(r), 3);
    QCOMPARE(r.getInt(":repeatCount"), 0);

    m.advance(11000);
    m.tick();
    QCOMPARE(m.sendsOf(r), 4);
    m.advance(11000);
    m.tick();
    QCOMPARE(m.sendsOf(r), 4);
    QCOMPARE(m.failed.size(), 1);
    QCOMPARE(m.failed.first().first, int(NetModule::Timeout));
    QVERIFY(m.failed.first().second == r);
    QVERIFY(!m.isPending(r));
    QTest::qWait(20);
    QCOMPARE(m.loginCalls, 2); // no second relogin
}

void TestNetModule::answersByStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("loginRequired");
    QTest::addColumn<int>("delivered");
    QTest::addColumn<int>("failedStatus"); // -1: none
    QTest::addColumn<bool>("stillPending");
    QTest::addColumn<int>("resends");

    QTest::newRow("success") << 0 << true << 1 << -1 << false << 0;
    QTest::newRow("login error, login required: relogin") << 1 << true << 0 << -1 << true << 0;
    QTest::newRow("login error, no login required: reported") << 1 << false << 0 << 1 << false << 0;
    QTest::newRow("timeout: resent") << 2 << true << 0 << -1 << true << 1;
    QTest::newRow("application error: reported at once") << 3 << true << 0 << 3 << false << 0;
}

void TestNetModule::answersByStatus()
{
    QFETCH(int, status);
    QFETCH(bool, loginRequired);
    QFETCH(int, delivered);
    QFETCH(int, failedStatus);
    QFETCH(bool, stillPending);
    QFETCH(int, resends);

    EngineModule m;
    NetReplyData r = rec();
    r.set(":loginRequired", loginRequired);
    m.newMessage(r);
    const bool done = m.handleMessage(NetModule::ResponseStatus(status), r);
    QCOMPARE(done, !stillPending);
    QCOMPARE(m.delivered.size(), delivered);
    QCOMPARE(m.failed.isEmpty() ? -1 : m.failed.first().first, failedStatus);
    QCOMPARE(m.isPending(r), stillPending);
    QCOMPARE(m.sendsOf(r), 1 + resends);
    QCOMPARE(r.getBool(":sending"), resends > 0);
}

void TestNetModule::flagsLimitRetries_data()
{
    QTest::addColumn<QString>("flag");
    QTest::addColumn<int>("sendsBeforeReport");
    QTest::addColumn<bool>("relogs");

    QTest::newRow("none") << QString() << 2 << true;
    QTest::newRow(":noRelog keeps resends") << ":noRelog" << 2 << false;
    QTest::newRow(":noRetransmit stops both") << ":noRetransmit" << 1 << false;
}

void TestNetModule::flagsLimitRetries()
{
    QFETCH(QString, flag);
    QFETCH(int, sendsBeforeReport);
    QFETCH(bool, relogs);

    EngineModule m;
    m.login();
    m.setLogged(true, false);
    NetReplyData r = rec();
    if (!flag.isEmpty())
        r.set(flag, true);
    m.newMessage(r);
    for (int i = 0; i < 2; ++i) {
        m.advance(11000);
        m.tick();
    }
    QCOMPARE(m.sendsOf(r), sendsBeforeReport);
    QCOMPARE(m.isPending(r), relogs);
    QCOMPARE(r.getInt(":relogCount"), relogs ? 1 : 0);
    QCOMPARE(m.failed.size(), relogs ? 0 : 1);
    if (!relogs)
        QCOMPARE(m.failed.first().first, int(NetModule::Timeout));
}

void TestNetModule::resentTimeoutBounds_data()
{
    QTest::addColumn<QVariant>("perRecord");
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("expected");

    QTest::newRow("setting") << QVariant() << 15 << 15;
    QTest::newRow("setting above bound") << QVariant() << 99999 << 3600;
    QTest::newRow("record wins") << QVariant(40) << 15 << 40;
    QTest::newRow("record 5000") << QVariant(5000) << 15 << 3600;
    QTest::newRow("record negative") << QVariant(-7) << 15 << 0;
}

void TestNetModule::resentTimeoutBounds()
{
    QFETCH(QVariant, perRecord);
    QFETCH(int, setting);
    QFETCH(int, expected);
    _conf->set(QStringLiteral("network"), QStringLiteral("message-resent-timeout"), setting);

    EngineModule m;
    m.login();
    m.setLogged(true, false);
    NetReplyData r = rec();
    if (perRecord.isValid())
        r.set(":resentTimeout", perRecord);
    QCOMPARE(m.resentTimeout(r), expected);

    // The validator applies exactly that bound: not late at T, late after.
    m.newMessage(r);
    m.advance(qint64(expected) * 1000 + 999);
    m.tick();
    QCOMPARE(m.sendsOf(r), 1);
    m.advance(1);
    m.tick();
    QCOMPARE(m.sendsOf(r), 2);
}

void TestNetModule::zeroTimeoutAbortsAfterOneSecond()
{
    _conf->set(QStringLiteral("network"), QStringLiteral("message-resent-timeout"), 0);
    EngineModule m;
    m.login();
    m.setLogged(true, false);
    NetReplyData r = rec();
    r.set(":noRetransmit", true);
    m.newMessage(r);
    m.tick();
    m.advance(999);
    m.tick();
    QVERIFY(m.failed.isEmpty());
    m.advance(1);
    m.tick();
    QCOMPARE(m.failed.size(), 1);
    QCOMPARE(m.failed.first().first, int(NetModule::Timeout));
}

// The age comes from the monotonic clock: a wall clock stepped back (or
// forward) changes nothing.
void TestNetModule::ageIgnoresWallClock()
{
    EngineModule m;
    m.login();
    m.setLogged(true, false);
    NetReplyData early = rec(), late = rec();
    m.newMessage(early);
    m.newMessage(late);
    // As if the wall clock had been stepped after the sends.
    early.set(":timeStamp", uint(QDateTime::currentSecsSinceEpoch() + 86400));
    late.set(":timeStamp", uint(QDateTime::currentSecsSinceEpoch() - 86400));
    m.advance(5000);
    m.tick();
    QCOMPARE(m.sendsOf(early), 1);
    QCOMPARE(m.sendsOf(late), 1);
    m.advance(6000);
    m.tick();
    QCOMPARE(m.sendsOf(early), 2);
    QCOMPARE(m.sendsOf(late), 2);

    // The real clock never runs backwards.
    NetModule plain;
    NetReplyData p = rec();
    plain.newMessage(p);
    const qint64 first = p.getLongLong(":sentClock", -1);
    QVERIFY(first >= 0);
    plain.newMessage(p);
    QVERIFY(p.getLongLong(":sentClock", -1) >= first);
}

void TestNetModule::loginRequiredWaitsForLogin()
{
    EngineModule m;
    NetReplyData bound = rec(), free = rec();
    free.set(":loginRequired", false);
    m.newMessage(bound);
    m.newMessage(free);
    m.handleMessage(NetModule::LoginError, bound); // relogin queued, waits unsent
    QTRY_COMPARE(m.loginCalls, 1);
    QVERIFY(m.isLogging());

    m.advance(60000);
    m.tick(); // logging: the login-bound one waits; the free one times out
    QCOMPARE(m.sendsOf(bound), 1);
    QCOMPARE(m.sendsOf(free), 2);

    m.setLogged(false, true); // failed for now, retry later: still waiting
    m.tick();
    QCOMPARE(m.sendsOf(bound), 1);
    QVERIFY(m.isPending(bound));

    m.setLogged(true, false);
    m.tick();
    QCOMPARE(m.sendsOf(bound), 2);
    m.tick(); // already in flight: not sent again
    QCOMPARE(m.sendsOf(bound), 2);
}

// The validator runs from a login until a logout for good, but its timer
// ticks only while a message waits: an idle logged-in client sleeps.
void TestNetModule::validatorSleepsWithoutMessages()
{
    EngineModule m;
    NetReplyData early = rec();
    m.newMessage(early); // no login yet: nothing validates
    QVERIFY(!m.validatorTimer()->isActive());
    m.login(); // starts by logging out, which empties the pool
    m.setLogged(true, false);
    QVERIFY(m.isValidating());
    QVERIFY(!m.validatorTimer()->isActive());

    NetReplyData r = rec();
    m.newMessage(r);
    QVERIFY(m.validatorTimer()->isActive());
    m.handleMessage(NetModule::Success, r);
    QVERIFY(!m.isPending(r));
    m.tick(); // nothing left: the timer stops, the validator still runs
    QVERIFY(!m.validatorTimer()->isActive());
    QVERIFY(m.isValidating());
    NetReplyData again = rec();
    m.newMessage(again);
    QVERIFY(m.validatorTimer()->isActive());

    // Stopped for good, it stays stopped whatever comes.
    m.stopValidator();
    m.newMessage(rec());
    QVERIFY(!m.validatorTimer()->isActive());
    m.setLogged(false, false);
    m.newMessage(rec());
    QVERIFY(!m.isValidating());
    QVERIFY(!m.validatorTimer()->isActive());
}

void TestNetModule::reloginKeepsAndDrops()
{
    EngineModule m;
    m.login();
    m.setLogged(true, false);
    NetReplyData kept = rec(), dropped = rec(), waiting = rec();
    m.newMessage(kept);
    m.newMessage(dropped);
    dropped.set(":sessionBound", true);
    m.newMessage(waiting);

    m.relogin();
    QCOMPARE(m.loginCalls, 2);
    QVERIFY(m.isPending(kept));
    QVERIFY(m.isPending(waiting));
    QVERIFY(!m.isPending(dropped));
    QCOMPARE(m.cleaned.size(), 1);
    QVERIFY(m.cleaned.first() == dropped);
    QVERIFY(m.delivered.isEmpty() && m.failed.isEmpty());
    // In-flight records keep waiting for their answer; once logged, the
    // validator does not send them twice.
    m.setLogged(true, false);
    m.tick();
    QCOMPARE(m.sendsOf(kept), 1);
    QVERIFY(m.handleMessage(NetModule::Success, kept));
    QCOMPARE(m.delivered.size(), 1);
}

void TestNetModule::reloginWhileLoggingDoesNothing()
{
    EngineModule m;
    m.login();
    NetReplyData r = rec();
    m.newMessage(r);
    r.set(":sessionBound", true);
    m.relogin();
    QCOMPARE(m.loginCalls, 1);
    QVERIFY(m.isPending(r));
    QVERIFY(m.cleaned.isEmpty());
}

void TestNetModule::answerNotInPool()
{
    EngineModule m;
    NetReplyData r = rec();
    m.newMessage(r);
    m.clearMessages();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("handleMessage.*Message NOT in pool"));
    QVERIFY(!m.handleMessage(NetModule::Success, r));
    QVERIFY(m.delivered.isEmpty() && m.failed.isEmpty());
}

void TestNetModule::abortOnlyPooled()
{
    EngineModule m;
    NetReplyData out = rec(), in = rec();
    m.abortMessage(out);
    QVERIFY(!out.contains(":abort"));
    in.set(":noRetransmit", true);
    m.newMessage(in);
    m.abortMessage(in);
    QVERIFY(in.isAborted());
    QCOMPARE(m.failed.size(), 1);
    QCOMPARE(m.failed.first().first, int(NetModule::LoginError));
}

void TestNetModule::loginStateSignals()
{
    EngineModule m;
    QSignalSpy logged(&m, &NetModule::logged);
    QSignalSpy logging(&m, &NetModule::logging);
    QSignalSpy failed(&m, &NetModule::loginFailed);

    m.login();
    QCOMPARE(logging.size(), 2); // the logout inside, then the login
    QCOMPARE(logging.last().first().toBool(), true);
    QVERIFY(m.isLogging());
    m.setLogged(true, false);
    QCOMPARE(logged.size(), 1);
    QCOMPARE(logged.last().first().toBool(), true);
    QCOMPARE(logging.last().first().toBool(), false);

    // Already logged: logging(false) again, no second logged(true).
    m.setLogged(true, false);
    QCOMPARE(logged.size(), 1);
    QCOMPARE(logging.size(), 4);

    m.setLoginFailed();
    QCOMPARE(failed.size(), 1);
    QVERIFY(!m.isLogging());
    m.setLogged(false, false);
    QCOMPARE(logged.last().first().toBool(), false);
}

void TestNetModule::delayedRelogin()
{
    _conf->set(QStringLiteral("network"), QStringLiteral("delayed-login-interval"), 0);
    EngineModule m;
    m.login();
    NetReplyData r = rec();
    m.newMessage(r);
    m.setLogged(false, true);
    QVERIFY(m.isDelayedLoginPending());
    QVERIFY(m.isPending(r));  // the pool stays
    m.setLogged(false, true); // one timer only
    QCOMPARE(m.findChildren<QTimer*>().size(), 3);
    QTRY_COMPARE(m.loginCalls, 2);
    QTRY_VERIFY(!m.isDelayedLoginPending());
    QTRY_COMPARE(m.findChildren<QTimer*>().size(), 2);
}

// A login under way makes a pending delayed one pointless: left to run, it
// would start a second login after this one; cancelDelayedLogin() stops it
// too.
void TestNetModule::loginCancelsDelayedRelogin()
{
    _conf->set(QStringLiteral("network"), QStringLiteral("delayed-login-interval"), 1);
    EngineModule m;
    m.login();
    m.setLogged(false, true);
    QVERIFY(m.isDelayedLoginPending());
    m.login();
    QVERIFY(!m.isDelayedLoginPending());
    m.setLogged(true, false);
    m.setLogged(false, true);
    QVERIFY(m.isDelayedLoginPending());
    m.cancelDelayedLogin();
    QVERIFY(!m.isDelayedLoginPending());
    QTest::qWait(1500); // more than the interval
    QCOMPARE(m.loginCalls, 2);
    QTRY_COMPARE(m.findChildren<QTimer*>().size(), 2);
}

void TestNetModule::credentials()
{
    EngineModule m;
    QSignalSpy changed(&m, &NetModule::passwordChanged);
    m.setUser(QStringLiteral("anna"), QStringLiteral("sekret"));
    QCOMPARE(m.userName(), QStringLiteral("anna"));
    QCOMPARE(m.passwordHash(), md5hex("sekret"));
    QCOMPARE(changed.size(), 1);

    m.setUser(QString(), QStringLiteral("zażółć"));
    QCOMPARE(m.userName(), QStringLiteral("anna"));
    QCOMPARE(m.passwordHash(), md5hex(QStringLiteral("zażółć").toUtf8()));

    m.setUser(QStringLiteral("bob"));
    QCOMPARE(m.userName(), QStringLiteral("bob"));
    QCOMPARE(m.passwordHash(), md5hex(QStringLiteral("zażółć").toUtf8()));

    m.setUser(QStringLiteral("bob"), QStringLiteral("")); // empty, not null: hashed
    QCOMPARE(m.passwordHash(), md5hex(""));
    QCOMPARE(changed.size(), 3);

    m.setPasswordHash(QStringLiteral("0123abcd"));
    QCOMPARE(m.passwordHash(), QStringLiteral("0123abcd"));
    QCOMPARE(changed.size(), 3);
    QCOMPARE(m.property("passwordHash").toString(), QStringLiteral("0123abcd"));
    QCOMPARE(m.property("userName").toString(), QStringLiteral("bob"));

    // Only the hash is kept: the module exposes no plain password at all.
    m.setPassword(QStringLiteral("plain-text-pw"));
    const QMetaObject* mo = m.metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i)
        QVERIFY(!m.property(mo->property(i).name()).toString().contains(QStringLiteral("plain-text-pw")));
    QVERIFY(!m.property("password").isValid());
}

void TestNetModule::defaultRequest()
{
    EngineModule m;
    m.setDefaultRequestUrl(QStringLiteral("http://127.0.0.1:1/api"));
    m.setToken(QStringLiteral("tok"));
    NetRequest r = m.defaultRequest(QStringLiteral("list"));
    QCOMPARE(r.url(), QUrl(QStringLiteral("http://127.0.0.1:1/api")));
    QCOMPARE(r.params.value(QStringLiteral("action")), QStringLiteral("list"));
    QCOMPARE(r.params.value(QStringLiteral("token")), QStringLiteral("tok"));
    QCOMPARE(r.params.value(QStringLiteral("locale")), QLocale().name());

    FakeEnvironment env;
    NetEnvironment::setInstance(&env);
    QCOMPARE(m.defaultRequest(QStringLiteral("x")).params.value(QStringLiteral("locale")),
             QStringLiteral("pl_PL"));
}

void TestNetModule::sendGetPostTimeout_data()
{
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<int>("ms");
    const int declared = Settings::networkConnectionTimeout.defaultValue() * 1000;
    QTest::newRow("declared default") << QVariant() << declared;
    QTest::newRow("3 -> 5") << QVariant(3) << 5000;
    QTest::newRow("500 -> 120") << QVariant(500) << 120000;
    QTest::newRow("30") << QVariant(30) << 30000;
}

void TestNetModule::sendGetPostTimeout()
{
    QFETCH(QVariant, setting);
    QFETCH(int, ms);
    if (setting.isValid())
        _conf->set(QStringLiteral("network"), QStringLiteral("connection-timeout"), setting);

    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.route(QStringLiteral("/get"), ScriptedHttpServer::bytes("done", "text/plain"));
    EngineModule m;
    NetRequest request(server.url(QStringLiteral("/get")));
    request.params[QStringLiteral("a")] = QStringLiteral("1");
    Receiver receiver;
    NetFile* file = m.sendGetPost(QNetworkAccessManager::GetOperation, request, QStringLiteral("fetch"),
                                  &receiver, SLOT(done()));
    QCOMPARE(file->parent(), &m);
    QCOMPARE(file->property("action").toString(), QStringLiteral("fetch"));
    QCOMPARE(file->timeout(), ms);
    QTRY_VERIFY_WITH_TIMEOUT(receiver.calls == 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(m.finishedCalls >= 1, 20000);
    QCOMPARE(server.lastRequest().query, QByteArray("a=1"));
}

// The URL carries the token, the form the password hash: the dump keeps its
// lines, with the secrets masked.
void TestNetModule::sendGetPostLogMasksSecrets()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.route(QStringLiteral("*"), ScriptedHttpServer::bytes("ok", "text/plain"));
    EngineModule m;
    BDebug::_bDebugLevel = 9;
    g_log.clear();
    QtMessageHandler old = qInstallMessageHandler(captureLog);

    NetRequest get(server.url(QStringLiteral("/api")));
    get.params[QStringLiteral("token")] = QStringLiteral("TOKEN-SECRET-1");
    get.params[QStringLiteral("t")] = QStringLiteral("TOKEN-SECRET-2");
    get.setRawHeader("Authorization", "Basic QUxBRERJTjpPUEVOU0VTQU1F");
    NetFile* f1 = m.sendGetPost(QNetworkAccessManager::GetOperation, get, QStringLiteral("list"));
    NetRequest post(server.url(QStringLiteral("/api")));
    post.params[QStringLiteral("passHash")] = QStringLiteral("HASH-SECRET-3");
    post.params[QStringLiteral("name")] = QStringLiteral("anna");
    NetFile* f2 = m.sendGetPost(QNetworkAccessManager::PostOperation, post, QStringLiteral("auth"));

    qInstallMessageHandler(old);
    const QString all = g_log.join(QLatin1Char('\n'));
    QVERIFY2(all.contains(QStringLiteral("URL:")), qPrintable(all));
    QVERIFY(all.contains(QStringLiteral("POST-DATA:")));
    QVERIFY(all.contains(QStringLiteral("Sending HTTP POST")));
    QVERIFY(all.contains(QStringLiteral("name=anna")));
    QVERIFY(all.contains(QStringLiteral("***")));
    for (const char* secret :
         {"TOKEN-SECRET-1", "TOKEN-SECRET-2", "HASH-SECRET-3", "QUxBRERJTjpPUEVOU0VTQU1F"})
        QVERIFY2(!all.contains(QLatin1String(secret)), secret);
    QVERIFY(f1 && f2);
    QTRY_VERIFY_WITH_TIMEOUT(m.finishedCalls == 2, 20000);
}

QTEST_GUILESS_MAIN(TestNetModule)
#include "tst_netmodule.moc"
