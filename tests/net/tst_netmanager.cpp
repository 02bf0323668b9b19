#include "inifile.h"
#include "netmanager.h"
#include "netmodule.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A module whose login ends when the test says so.
class FakeModule : public NetModule
{
public:
    int logins = 0;
    int logouts = 0;
    int aborts = 0;

    void login() override
    {
        ++logins;
        NetModule::login();
    }
    void logout() override
    {
        ++logouts;
        setLogged(false, false);
    }
    void loginAbort() override { ++aborts; }

    void loginSucceeds() { setLogged(true, false); }
    void loginFails() { setLoginFailed(); }
    void asksForLogin() { emit loginRequired(); }
};

QString md5hex(const char* text)
{
    return QString::fromLatin1(QCryptographicHash::hash(QByteArray(text), QCryptographicHash::Md5).toHex());
}

} // namespace

class TestNetManager : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void addReplacesAndDeletesAtOnce();
    void addSameModuleAgainIsNoop();
    void removeAndDelete();
    void nullAndForeignDeletion();
    void loggedAggregate();
    void emptyManagerCountsAsLogged();
    void loginFailedWaitsForLoggingModules();
    void pendingFailureWinsUntilLogin();
    void loginRequiredOnlyWhenNotLogged();
    void commandsReachEveryModule();
    void credentials();

private:
    IniFile::Ini* _conf = nullptr;
};

void TestNetManager::init()
{
    _conf = new IniFile::Ini;
    _conf->set(QStringLiteral("network"), QStringLiteral("message-validator-interval"), 3600);
    conf0 = _conf;
}

void TestNetManager::cleanup()
{
    conf0 = nullptr;
    delete _conf;
    _conf = nullptr;
}

void TestNetManager::addReplacesAndDeletesAtOnce()
{
    NetManager mgr;
    QPointer<FakeModule> a = new FakeModule;
    QPointer<FakeModule> b = new FakeModule;
    QVERIFY(mgr.addModule(QStringLiteral("kiv"), a));
    QCOMPARE(a->parent(), &mgr);
    QVERIFY(mgr.addModule(QStringLiteral("kiv"), b));
    QVERIFY(a.isNull()); // deleted at once, not later
    QCOMPARE(mgr.module(QStringLiteral("kiv")), b.data());
    QCOMPARE(b->parent(), &mgr);
    QCOMPARE(mgr.module(QStringLiteral("other")), nullptr);
}

// Registering the held module again must neither delete it nor connect it
// twice.
void TestNetManager::addSameModuleAgainIsNoop()
{
    NetManager mgr;
    QPointer<FakeModule> a = new FakeModule;
    QSignalSpy failed(&mgr, &NetManager::loginFailed);
    QVERIFY(mgr.addModule(QStringLiteral("kiv"), a));
    QVERIFY(mgr.addModule(QStringLiteral("kiv"), a));
    QVERIFY(!a.isNull());
    QCOMPARE(mgr.module(QStringLiteral("kiv")), a.data());
    QCOMPARE(a->parent(), &mgr);
    QCOMPARE(mgr.moduleNames().size(), 1);
    a->loginFails();
    QCOMPARE(failed.size(), 1); // one connection, one signal
    a->setUser(QStringLiteral("u"), QStringLiteral("p"));
    QCOMPARE(a->userName(), QStringLiteral("u")); // still a live object
}

void TestNetManager::removeAndDelete()
{
    NetManager mgr;
    QSignalSpy failed(&mgr, &NetManager::loginFailed);
    auto* a = new FakeModule;
    mgr.addModule(QStringLiteral("kiv"), a);
    QVERIFY(mgr.removeModule(QStringLiteral("kiv")));
    QCOMPARE(a->parent(), nullptr);
    QCOMPARE(mgr.module(QStringLiteral("kiv")), nullptr);
    a->loginFails(); // no longer connected
    QCOMPARE(failed.size(), 0);
    QVERIFY(mgr.removeModule(QStringLiteral("kiv"))); // nothing held: still true

    QVERIFY(!mgr.deleteModule(QStringLiteral("kiv")));
    mgr.addModule(QStringLiteral("kiv"), a);
    QPointer<FakeModule> watch = a;
    QVERIFY(mgr.deleteModule(QStringLiteral("kiv")));
    QCOMPARE(mgr.module(QStringLiteral("kiv")), nullptr);
    QVERIFY(!watch.isNull()); // deferred
    QTRY_VERIFY(watch.isNull());
}

// A null module is refused, and a module deleted by someone else leaves no
// dangling entry behind.
void TestNetManager::nullAndForeignDeletion()
{
    NetManager mgr;
    QVERIFY(!mgr.addModule(QStringLiteral("kiv"), nullptr));
    QCOMPARE(mgr.moduleNames().size(), 0);
    auto* a = new FakeModule;
    QVERIFY(mgr.addModule(QStringLiteral("kiv"), a));
    delete a;
    QCOMPARE(mgr.module(QStringLiteral("kiv")), nullptr);
    QCOMPARE(mgr.moduleNames().size(), 0);
    mgr.login(); // must not reach the deleted module
}

void TestNetManager::loggedAggregate()
{
    NetManager mgr;
    QSignalSpy logged(&mgr, &NetManager::logged);
    auto* a = new FakeModule;
    auto* b = new FakeModule;
    mgr.addModule(QStringLiteral("a"), a);
    QVERIFY(!mgr.isLogged());
    QCOMPARE(logged.size(), 0); // not logged before, not logged now
    mgr.addModule(QStringLiteral("b"), b);

    a->loginSucceeds();
    QCOMPARE(logged.size(), 0); // b is not logged yet
    b->loginSucceeds();
    QCOMPARE(logged.size(), 1);
    QCOMPARE(logged.last().first().toBool(), true);
    QVERIFY(mgr.isLogged());

    a->logout();
    QCOMPARE(logged.size(), 2);
    QCOMPARE(logged.last().first().toBool(), false);
}

void TestNetManager::emptyManagerCountsAsLogged()
{
    NetManager mgr;
    QSignalSpy logged(&mgr, &NetManager::logged);
    auto* a = new FakeModule;
    mgr.addModule(QStringLiteral("kiv"), a);
    mgr.removeModule(QStringLiteral("kiv"));
    QCOMPARE(logged.size(), 1);
    QCOMPARE(logged.last().first().toBool(), true);
    delete a;
}

void TestNetManager::loginFailedWaitsForLoggingModules()
{
    NetManager mgr;
    QSignalSpy failed(&mgr, &NetManager::loginFailed);
    auto* a = new FakeModule;
    auto* b = new FakeModule;
    mgr.addModule(QStringLiteral("a"), a);
    mgr.addModule(QStringLiteral("b"), b);
    mgr.login();
    a->loginFails();
    QCOMPARE(failed.size(), 0); // b still logs in
    b->loginSucceeds();
    QCOMPARE(failed.size(), 1);
}

// Once a failure is pending, every later check reports it again, also a
// login request, until login() or loginAbort() clears it.
void TestNetManager::pendingFailureWinsUntilLogin()
{
    NetManager mgr;
    QSignalSpy failed(&mgr, &NetManager::loginFailed);
    QSignalSpy required(&mgr, &NetManager::loginRequired);
    auto* a = new FakeModule;
    mgr.addModule(QStringLiteral("kiv"), a);
    a->login();
    a->loginFails();
    QCOMPARE(failed.size(), 1);
    a->asksForLogin();
    QCOMPARE(failed.size(), 2);
    QCOMPARE(required.size(), 0);

    mgr.loginAbort();
    QCOMPARE(a->aborts, 1);
    a->asksForLogin();
    QCOMPARE(failed.size(), 2);
    QCOMPARE(required.size(), 1);

    mgr.login(); // clears; the module logs in
    a->asksForLogin();
    QCOMPARE(required.size(), 1); // a module is logging in
    a->loginFails();
    QCOMPARE(failed.size(), 3);
}

void TestNetManager::loginRequiredOnlyWhenNotLogged()
{
    NetManager mgr;
    QSignalSpy required(&mgr, &NetManager::loginRequired);
    auto* a = new FakeModule;
    mgr.addModule(QStringLiteral("kiv"), a);
    a->login();
    a->loginSucceeds();
    a->asksForLogin();
    QCOMPARE(required.size(), 0);
    a->logout(); // logged changes: the pending request is reported now
    QCOMPARE(required.size(), 1);
}

void TestNetManager::commandsReachEveryModule()
{
    NetManager mgr;
    auto* a = new FakeModule;
    auto* b = new FakeModule;
    mgr.addModule(QStringLiteral("a"), a);
    mgr.addModule(QStringLiteral("b"), b);
    mgr.login();
    QCOMPARE(a->logins + b->logins, 2);
    QVERIFY(a->isLogging() && b->isLogging());
    mgr.loginAbort();
    QCOMPARE(a->aborts + b->aborts, 2);
    mgr.logout();
    QCOMPARE(a->logouts + b->logouts, 2);
}

void TestNetManager::credentials()
{
    NetManager mgr;
    auto* a = new FakeModule;
    auto* b = new FakeModule;
    mgr.addModule(QStringLiteral("a"), a);
    mgr.addModule(QStringLiteral("b"), b);

    mgr.setUser(QStringLiteral("anna"), QStringLiteral("pw"));
    for (FakeModule* m : {a, b}) {
        QCOMPARE(m->userName(), QStringLiteral("anna"));
        QCOMPARE(m->passwordHash(), md5hex("pw"));
    }
    mgr.setUser(QStringLiteral("bob")); // name only: hashes stay
    for (FakeModule* m : {a, b}) {
        QCOMPARE(m->userName(), QStringLiteral("bob"));
        QCOMPARE(m->passwordHash(), md5hex("pw"));
    }
    mgr.setUserAndHash(QString(), QStringLiteral("feedface")); // empty name: names stay
    for (FakeModule* m : {a, b}) {
        QCOMPARE(m->userName(), QStringLiteral("bob"));
        QCOMPARE(m->passwordHash(), QStringLiteral("feedface"));
    }
    mgr.setPasswordHash(QStringLiteral("00ff"));
    QCOMPARE(a->passwordHash(), QStringLiteral("00ff"));
    QCOMPARE(b->passwordHash(), QStringLiteral("00ff"));
}

QTEST_GUILESS_MAIN(TestNetManager)
#include "tst_netmanager.moc"
