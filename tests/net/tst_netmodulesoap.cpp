// vk-test-labels: integration
#include "bdebug.h"
#include "inifile.h"
#include "netmanager.h"
#include "netmodulesoap.h"
#include "scriptedhttpserver.h"

#include <QCryptographicHash>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

namespace {

const QString kNs = QStringLiteral("http://vantor.example/kiv/");

// Lowercase hex MD5 of the bytes. FakeService expects md5hex("pw") as the Auth passHash, and
// debugLinesMaskSecrets checks that this exact string never reaches the log.
QString md5hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Returns group 1 of the first match in the UTF-8 decoded body, or an empty string when nothing
// matches. A request without a token element therefore records an empty token, which never equals
// an issued one.
QString capture(const QByteArray& body, const QString& pattern)
{
    const QRegularExpressionMatch m = QRegularExpression(pattern).match(QString::fromUtf8(body));
    return m.hasMatch() ? m.captured(1) : QString();
}

// The service end of the scenarios: Auth hands out a new token for the right
// password hash; every other call needs the current token. A script per
// method can make the next calls hang, report a bad token or refuse.
class FakeService
{
public:
    // One request as the server saw it. Calls are appended in arrival order, so tests can compare
    // the method sequence and the token of each attempt.
    struct Call
    {
        QString method;
        QString token;
        QByteArray action;
        QByteArray contentType;
        bool gzip = false;
        QString path;
        QByteArray body;
    };

    ScriptedHttpServer server;
    // The only passHash for which Auth succeeds; any other hash answers Forbidden and leaves the
    // current token as it is.
    QString passHash = md5hex("pw");
    // The single token accepted. Each successful Auth replaces it, so every earlier token turns
    // stale; a test can also overwrite it to make the client's token stale.
    QString valid;
    // Counts successful Auths, so tokens run "tok-1", "tok-2" and so on.
    int issued = 0;
    // Per method name, a queue of steps consumed one per call ("hang", "refused", "badtoken",
    // anything else acts as ok). An empty or absent queue means ok.
    QHash<QString, QStringList> script;
    QList<Call> calls;

    // Both paths share one handler, so calls posted to a per-call URL are recorded and answered
    // exactly like calls to the service URL.
    FakeService()
    {
        server.listen();
        server.respond(QStringLiteral("/soap"),
                       [this](const ScriptedHttpServer::Request& r) { return answer(r); });
        server.respond(QStringLiteral("/other"),
                       [this](const ScriptedHttpServer::Request& r) { return answer(r); });
    }

    QString url(const QString& path = QStringLiteral("/soap")) const { return server.url(path).toString(); }
    QStringList methods() const
    {
        QStringList out;
        for (const Call& c : calls)
            out.append(c.method);
        return out;
    }
    QList<Call> callsOf(const QString& method) const
    {
        QList<Call> out;
        for (const Call& c : calls)
            if (c.method == method)
                out.append(c);
        return out;
    }

    // Builds a response whose body is <MethodResponse> holding <MethodResult> with <status> first
    // and then the extra XML. For example, ("Auth", "Ok", "<token>tok-1</token>") yields
    // <AuthResult><status>Ok</status><token>tok-1</token></AuthResult>, which KivLike reads
    // through soapResponseStruct.
    static ScriptedHttpServer::Reply envelope(const QString& method, const QString& status,
                                              const QString& extra)
    {
        const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                                           "<s:Envelope xmlns:s=\"%1\"><s:Body><%2Response xmlns=\"%3\">"
                                           "<%2Result><status>%4</status>%5</%2Result></%2Response>"
                                           "</s:Body></s:Envelope>")
                                .arg(BSoapMessage::soapEnvelopeNS, method, kNs, status, extra);
        return ScriptedHttpServer::bytes(xml.toUtf8(), "text/xml; charset=utf-8");
    }

private:
    // Records the call before choosing an answer, so hung and rejected calls still appear in
    // calls.
    ScriptedHttpServer::Reply answer(const ScriptedHttpServer::Request& r)
    {
        Call c;
        // The method is the first element right after <s:Body>; a body written with another
        // envelope prefix would record an empty method.
        c.method = capture(r.decodedBody, QStringLiteral("<s:Body><(\\w+)"));
        c.token = capture(r.decodedBody, QStringLiteral("<token>([^<]*)</token>"));
        c.action = r.header("SOAPAction");
        c.contentType = r.header("Content-Type");
        c.gzip = r.header("Content-Encoding") == "gzip";
        c.path = QString::fromLatin1(r.path);
        c.body = r.decodedBody;
        calls.append(c);

        // Auth is never scripted. A wrong hash answers Forbidden without issuing anything; a right
        // one increments issued and makes the new token the only valid one.
        if (c.method == QLatin1String("Auth")) {
            if (capture(r.decodedBody, QStringLiteral("<passHash>([^<]*)</passHash>")) != passHash)
                return envelope(c.method, QStringLiteral("Forbidden"), QString());
            valid = QStringLiteral("tok-%1").arg(++issued);
            return envelope(c.method, QStringLiteral("Ok"), QStringLiteral("<token>%1</token>").arg(valid));
        }
        // operator[] inserts an empty queue for unscripted methods, so they fall through to "ok";
        // takeFirst makes each scripted step apply to exactly one call.
        QStringList& steps = script[c.method];
        const QString step = steps.isEmpty() ? QStringLiteral("ok") : steps.takeFirst();
        // No reply is ever sent, so the client can only get past this call through its own
        // timeout.
        if (step == QLatin1String("hang"))
            return ScriptedHttpServer::never();
        if (step == QLatin1String("refused"))
            return envelope(c.method, QStringLiteral("Refused"), QString());
        // Refused is checked before the token, so it wins even with a stale token. Otherwise a
        // scripted badtoken or any token other than valid answers BadToken, and a good call echoes
        // the number of calls recorded so far.
        if (step == QLatin1String("badtoken") || c.token != valid)
            return envelope(c.method, QStringLiteral("BadToken"), QString());
        return envelope(c.method, QStringLiteral("Ok"), QStringLiteral("<echo>%1</echo>").arg(calls.size()));
    }
};

// A protocol object in miniature, built on the SOAP module the way the
// service protocol is: a login logs out first and sends Auth without a
// session; the service's status text becomes the response status.
class KivLike : public NetModuleSoap
{
public:
    // Milliseconds returned by monotonicMs. Only advance() moves it, so a message times out
    // exactly when a test advances it past the resend timeout.
    qint64 clock = 1000000;
    // Answers to non-Auth calls, in the order messageResponse received them.
    QList<NetReplyData> delivered;
    // Non-Auth failures, each paired with its status as int, so tests can compare against
    // int(NetModule::ApplicationError).
    QList<QPair<int, NetReplyData>> failed;
    QList<NetReplyData> partial;
    QList<NetReplyData> cleaned;
    // Counts only the login() calls that passed the isLogging guard, that is, those that prepared
    // an Auth.
    int auths = 0;

    // Runs the pending-message validator by hand; init sets its interval to an hour, so only
    // tick() drives resends and relogins.
    void tick() { checkPendingMessages(); }
    void advance(qint64 ms) { clock += ms; }
    void requireLogin() { emit loginRequired(); }

    // A call while a login is in progress returns at once, so repeated requests do not queue a
    // second Auth. The old token is cleared by logout() before the Auth is prepared and queued.
    void login() override
    {
        if (isLogging())
            return;
        logout();
        NetModule::login();
        ++auths;
        BSoapArgs args;
        args.arg(BSoapQName("name"), userName())->arg(BSoapQName("passHash"), passwordHash());
        NetReplyData r = prepareSendSoap(QStringLiteral("Auth"), args);
        woSession(r);
        newMessage(r);
    }
    void logout() override
    {
        setToken(QString());
        setLogged(false, false);
    }
    // Remaps a transport Success by the service's status text: BadToken becomes LoginError, and
    // anything other than Ok becomes ApplicationError. Records without soap:method keep their
    // status. For example, a "refused" step answers Refused, which reaches messageError as
    // ApplicationError.
    bool handleMessage(NetModule::ResponseStatus status, const NetReplyData& record) override
    {
        if (status == Success && record.contains("soap:method")) {
            const QString st = soapResponseStruct(record)["status"].toString();
            if (st == QLatin1String("BadToken"))
                status = LoginError;
            else if (st != QLatin1String("Ok"))
                status = ApplicationError;
        }
        return NetModuleSoap::handleMessage(status, record);
    }

protected:
    qint64 monotonicMs() const override { return clock; }
    // An Auth answer stores the issued token and marks the module logged instead of being
    // delivered, so delivered only ever holds non-Auth answers.
    void messageResponse(const NetReplyData& r) override
    {
        if (r.getString("soap:method") == QLatin1String("Auth")) {
            setToken(soapResponseStruct(r)["token"].toString());
            setLogged(true, false);
            return;
        }
        delivered.append(r);
    }
    // A Forbidden Auth reports a failed login, which managerSignals expects as loginFailed. Any
    // other Auth failure marks the module logged out with the second flag set. Non-Auth failures
    // are collected in failed.
    void messageError(NetModule::ResponseStatus s, const NetReplyData& r) override
    {
        if (r.getString("soap:method") == QLatin1String("Auth")) {
            if (soapResponseStruct(r)["status"].toString() == QLatin1String("Forbidden"))
                setLoginFailed();
            else
                setLogged(false, true);
            return;
        }
        failed.append({int(s), r});
    }
    void messageCleanup(const NetReplyData& r) override { cleaned.append(r); }
    // Records the part and then defers to the base class, whose result decides whether the
    // sequence goes on.
    bool handlePartialMessage(const NetReplyData& r) override
    {
        partial.append(r);
        return NetModuleSoap::handlePartialMessage(r);
    }
};

// Every message text written while captureLog is installed as the Qt message handler.
QStringList g_log;

void captureLog(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_log.append(text);
}

// Upper bound in milliseconds for each QTRY wait. The waits return as soon as their condition
// holds.
const int kWait = 20000;

} // namespace

class TestNetModuleSoap : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void timeoutResendThenReloginWithNewToken();
    void badTokenReloginAndResend();
    void sequencedThreeParts();
    void plainSequenceDeliversEveryPart();
    void sequenceEndsOnApplicationError();
    void postingDetails_data();
    void postingDetails();
    void schemeIsKept_data();
    void schemeIsKept();
    void debugLinesMaskSecrets();
    void managerSignals();

private:
    void setUpModule(KivLike& m, FakeService& service);
    void loginNow(KivLike& m, FakeService& service);
    // A fresh configuration for every test function; init installs it as conf0 and cleanup removes
    // it.
    IniFile::Ini* _conf = nullptr;
};

void TestNetModuleSoap::init()
{
    _conf = new IniFile::Ini;
    // The validator is ticked by hand on the module's own clock.
    _conf->set(QStringLiteral("network"), QStringLiteral("message-validator-interval"), 3600);
    // The tests advance the clock by 11000 ms to get past this timeout.
    _conf->set(QStringLiteral("network"), QStringLiteral("message-resent-timeout"), 10);
    // An hour, so no delayed login fires on its own during a test.
    _conf->set(QStringLiteral("network"), QStringLiteral("delayed-login-interval"), 3600);
    // Global configuration the module reads. cleanup clears it before deleting _conf, so nothing
    // keeps a dangling pointer.
    conf0 = _conf;
}

void TestNetModuleSoap::cleanup()
{
    conf0 = nullptr;
    delete _conf;
    _conf = nullptr;
    // Resets the level that debugLinesMaskSecrets raises to 9, so later tests run without SOAP
    // debug output.
    BDebug::_bDebugLevel = -1;
}

void TestNetModuleSoap::setUpModule(KivLike& m, FakeService& service)
{
    // Service URL, method namespace kNs, and the SOAPAction base.
    m.setService(service.url(), kNs, QStringLiteral("http://vantor.example/kiv"));
    m.setUser(QStringLiteral("anna"), QStringLiteral("pw"));
}

// Logs in and requires exactly one new request, the Auth, and that the module now holds the token
// the server currently accepts.
void TestNetModuleSoap::loginNow(KivLike& m, FakeService& service)
{
    const int before = service.calls.size();
    m.login();
    QTRY_VERIFY_WITH_TIMEOUT(m.isLogged(), kWait);
    QCOMPARE(service.calls.size(), before + 1);
    QCOMPARE(m.token(), service.valid);
}

// A call whose answers never come: resent once, then a new login whose
// token the call carries when it goes out again, then delivered.
void TestNetModuleSoap::timeoutResendThenReloginWithNewToken()
{
    FakeService service;
    KivLike m;
    setUpModule(m, service);
    loginNow(m, service);
    // Two hangs cover the first post and the first resend; the post after the relogin finds the
    // queue empty and is answered ok.
    service.script[QStringLiteral("GetThing")] = QStringList{QStringLiteral("hang"), QStringLiteral("hang")};

    BSoapArgs args = m.soapArgs();
    args.arg(BSoapQName("id"), 7);
    const NetReplyData r = m.sendSoap("GetThing", args);
    // Two calls: the Auth from loginNow and the first GetThing.
    QTRY_COMPARE_WITH_TIMEOUT(service.calls.size(), 2, kWait);

    m.advance(11000);
    m.tick(); // late: aborted and sent again
    QTRY_COMPARE_WITH_TIMEOUT(service.calls.size(), 3, kWait);
    QVERIFY(m.failed.isEmpty());

    m.advance(11000);
    m.tick(); // late again: a new login
    QTRY_VERIFY_WITH_TIMEOUT(m.auths == 2 && m.isLogged(), kWait);
    QCOMPARE(m.token(), QStringLiteral("tok-2"));
    QVERIFY(m.isPending(r));

    m.tick(); // logged in: the waiting call goes out again
    QTRY_COMPARE_WITH_TIMEOUT(m.delivered.size(), 1, kWait);
    QVERIFY(m.delivered.first() == r);
    QVERIFY(m.failed.isEmpty());

    QCOMPARE(service.methods(), (QStringList{"Auth", "GetThing", "GetThing", "Auth", "GetThing"}));
    const QList<FakeService::Call> calls = service.callsOf(QStringLiteral("GetThing"));
    QCOMPARE(calls.at(0).token, QStringLiteral("tok-1"));
    QCOMPARE(calls.at(1).token, QStringLiteral("tok-1"));
    QCOMPARE(calls.at(2).token, QStringLiteral("tok-2"));
    QVERIFY(calls.at(2).body.contains("<id>7</id>"));
    // One relogin was counted on the record, even though the call was posted three times.
    QCOMPARE(r.getInt(":relogCount"), 1);
    // Delivered: the arguments and the reply are gone, the answer stays.
    QVERIFY(!r.contains("soap:args"));
    QVERIFY(!r.contains("soap:reply"));
    QCOMPARE(m.soapResponseStruct(r)["status"].toString(), QStringLiteral("Ok"));
    QVERIFY(!m.isPending(r));
}

// The service refuses the session: log in again and send the call again
// with the new token; a session-bound call is dropped by that login.
void TestNetModuleSoap::badTokenReloginAndResend()
{
    FakeService service;
    KivLike m;
    setUpModule(m, service);
    loginNow(m, service);
    // Poll hangs, so it is still pending when the relogin happens.
    service.script[QStringLiteral("Poll")] = QStringList{QStringLiteral("hang")};
    NetReplyData poll = m.prepareSendSoap(QStringLiteral("Poll"), m.soapArgs());
    m.newMessage(poll);
    // Set on the handle after queuing. The handle shares the queued record, so the module sees the
    // flag.
    poll.set(":sessionBound", true);
    QTRY_COMPARE_WITH_TIMEOUT(service.calls.size(), 2, kWait);

    // Makes tok-1 stale. GetThing is answered BadToken, which handleMessage turns into LoginError
    // and which triggers the second login.
    service.valid = QStringLiteral("expired-elsewhere");
    const NetReplyData r = m.sendSoap("GetThing", m.soapArgs());
    QTRY_VERIFY_WITH_TIMEOUT(m.auths == 2 && m.isLogged(), kWait);
    // Still waiting for the validator; the resend then carries tok-2.
    QVERIFY(m.isPending(r));
    QVERIFY(r.contains("soap:args"));
    m.tick();
    QTRY_COMPARE_WITH_TIMEOUT(m.delivered.size(), 1, kWait);
    QVERIFY(m.delivered.first() == r);

    const QList<FakeService::Call> calls = service.callsOf(QStringLiteral("GetThing"));
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls.at(0).token, QStringLiteral("tok-1"));
    QCOMPARE(calls.at(1).token, QStringLiteral("tok-2"));
    // The relogin drops the session-bound Poll through messageCleanup rather than reporting it in
    // failed.
    QCOMPARE(m.cleaned.size(), 1);
    QVERIFY(m.cleaned.first() == poll);
    QVERIFY(!m.isPending(poll));
    QVERIFY(m.failed.isEmpty());
}

void TestNetModuleSoap::sequencedThreeParts()
{
    FakeService service;
    KivLike m;
    setUpModule(m, service);
    loginNow(m, service);

    // Three parts of different shapes: a struct with two files, a struct with one file, and a
    // plain value.
    BSoapStruct p0(BSoapQName("part"));
    p0.arg(BSoapQName("file"), 10)->arg(BSoapQName("file"), 11);
    BSoapStruct p1(BSoapQName("part"));
    p1.arg(BSoapQName("file"), 20);
    const BSoapValue p2(BSoapQName("file"), 30);
    const NetReplyData first = m.sendSequencedSoap("Download", BSoapValueList{p0, p1, p2});

    QTRY_COMPARE_WITH_TIMEOUT(m.delivered.size(), 1, kWait);
    const QList<FakeService::Call> calls = service.callsOf(QStringLiteral("Download"));
    QCOMPARE(calls.size(), 3);
    // All parts must carry the stamp taken from the first part.
    const QString stamp = capture(calls.at(0).body, QStringLiteral("<stamp>(\\d+)</stamp>"));
    QVERIFY(!stamp.isEmpty());
    const QStringList files{QStringLiteral("<file>10</file><file>11</file>"),
                            QStringLiteral("<file>20</file>"), QStringLiteral("<file>30</file>")};
    for (int i = 0; i < 3; ++i) {
        const QString body = QString::fromUtf8(calls.at(i).body);
        const QString seq = QStringLiteral("<token>tok-1</token><sequence><stamp>%1</stamp><part>%2</part>"
                                           "<count>3</count></sequence>%3</Download>")
                                .arg(stamp)
                                .arg(i)
                                .arg(files.at(i));
        QVERIFY2(body.contains(seq), qPrintable(body));
    }
    // Only the last part is delivered; the first two went to the partial hook.
    QCOMPARE(m.partial.size(), 2);
    // The handle returned by sendSequencedSoap is the first part; the delivered record is a
    // different one, the last part.
    QVERIFY(m.partial.at(0) == first);
    QVERIFY(!(m.delivered.first() == first));
    QVERIFY(!(m.partial.at(1) == first));
    QCOMPARE(m.delivered.first().getBool("soap:sequenced"), true);
    QVERIFY(m.pendingMessages().isEmpty());
    QVERIFY(m.failed.isEmpty());
}

void TestNetModuleSoap::plainSequenceDeliversEveryPart()
{
    FakeService service;
    KivLike m;
    setUpModule(m, service);
    loginNow(m, service);
    // Three independent calls, one per value, without the sequence block.
    m.sendSoapSequence("Put", BSoapValueList{BSoapValue(BSoapQName("n"), 1), BSoapValue(BSoapQName("n"), 2),
                                             BSoapValue(BSoapQName("n"), 3)});
    QTRY_COMPARE_WITH_TIMEOUT(m.delivered.size(), 3, kWait);
    const QList<FakeService::Call> calls = service.callsOf(QStringLiteral("Put"));
    QCOMPARE(calls.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(!calls.at(i).body.contains("<sequence>"));
        QVERIFY(calls.at(i).body.contains(QStringLiteral("<n>%1</n>").arg(i + 1).toUtf8()));
    }
    // Here too the first two answers go through the partial hook, but every part is also
    // delivered.
    QCOMPARE(m.partial.size(), 2);
}

void TestNetModuleSoap::sequenceEndsOnApplicationError()
{
    FakeService service;
    KivLike m;
    setUpModule(m, service);
    loginNow(m, service);
    // The first part is answered ok and the second Refused.
    service.script[QStringLiteral("Download")] = QStringList{QStringLiteral("ok"), QStringLiteral("refused")};
    m.sendSequencedSoap("Download",
                        BSoapValueList{BSoapValue(BSoapQName("f"), 1), BSoapValue(BSoapQName("f"), 2),
                                       BSoapValue(BSoapQName("f"), 3)});
    // The Refused answer reaches messageError as ApplicationError.
    QTRY_COMPARE_WITH_TIMEOUT(m.failed.size(), 1, kWait);
    QCOMPARE(m.failed.first().first, int(NetModule::ApplicationError));
    QVERIFY(!m.failed.first().second.contains("soap:args"));
    // The third part would have gone out from the failed part's answer.
    QVERIFY(m.pendingMessages().isEmpty());
    QCOMPARE(service.callsOf(QStringLiteral("Download")).size(), 2);
    QVERIFY(m.delivered.isEmpty());
}

void TestNetModuleSoap::postingDetails_data()
{
    QTest::addColumn<QString>("actionBase");
    QTest::addColumn<QString>("callActionBase");
    QTest::addColumn<bool>("gzipSetting");
    QTest::addColumn<QVariant>("gzipRecord");
    QTest::addColumn<QString>("urlPath");
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<bool>("gzipped");

    // The SOAPAction expected when the base is joined to the method name: with or without a
    // trailing slash, exactly one slash separates them.
    const QByteArray ping = "http://vantor.example/kiv/Ping";
    // clang-format off
    QTest::newRow("base without slash") << "http://vantor.example/kiv" << QString() << false << QVariant() << QString() << ping << false;
    QTest::newRow("base with slash") << "http://vantor.example/kiv/" << QString() << false << QVariant() << QString() << ping << false;
    // A base passed with the call replaces the module's base.
    QTest::newRow("call's own base") << "http://x/" << "urn:other" << false << QVariant() << QString() << QByteArray("urn:other/Ping") << false;
    QTest::newRow("gzip by setting") << "http://x" << QString() << true << QVariant() << QString() << QByteArray("http://x/Ping") << true;
    // A gzip value in the record overrides the setting, in either direction.
    QTest::newRow("record says no gzip") << "http://x" << QString() << true << QVariant(false) << QString() << QByteArray("http://x/Ping") << false;
    QTest::newRow("record says gzip") << "http://x" << QString() << false << QVariant(true) << QString() << QByteArray("http://x/Ping") << true;
    // Posted to /other with its own method namespace; the SOAPAction still comes from the module's
    // base.
    QTest::newRow("per-call url") << "http://x" << QString() << false << QVariant() << "/other" << QByteArray("http://x/Ping") << false;
    // clang-format on
}

void TestNetModuleSoap::postingDetails()
{
    QFETCH(QString, actionBase);
    QFETCH(QString, callActionBase);
    QFETCH(bool, gzipSetting);
    QFETCH(QVariant, gzipRecord);
    QFETCH(QString, urlPath);
    QFETCH(QByteArray, action);
    QFETCH(bool, gzipped);
    _conf->set(QStringLiteral("network"), QStringLiteral("soap-use-gzip"), gzipSetting);

    FakeService service;
    KivLike m;
    m.setService(service.url(), kNs, actionBase);
    NetReplyData r = m.prepareSendSoap(QStringLiteral("Ping"), BSoapArgs(), callActionBase);
    // Sent without a session. No login happens in this test, yet the Ping is still posted.
    m.woSession(r);
    if (gzipRecord.isValid())
        r.set("soap:gzip", gzipRecord);
    if (!urlPath.isEmpty()) {
        r.set("soap:url", service.url(urlPath));
        r.set("soap:methodUrl", QStringLiteral("urn:methods"));
    }
    m.newMessage(r);
    QTRY_VERIFY_WITH_TIMEOUT(service.callsOf(QStringLiteral("Ping")).size() == 1, kWait);
    const FakeService::Call c = service.callsOf(QStringLiteral("Ping")).first();
    QCOMPARE(c.action, action);
    QCOMPARE(c.gzip, gzipped);
    // The content type is expected without a space after the semicolon, unlike the one the server
    // answers with.
    QCOMPARE(c.contentType, QByteArray("text/xml;charset=utf-8"));
    QCOMPARE(c.path, urlPath.isEmpty() ? QStringLiteral("/soap") : urlPath);
    // The method element's xmlns is the per-call namespace only when a per-call URL was set.
    const QString ns = urlPath.isEmpty() ? kNs : QStringLiteral("urn:methods");
    QVERIFY2(c.body.contains(QStringLiteral("<Ping xmlns=\"%1\"").arg(ns).toUtf8()), c.body.constData());
}

void TestNetModuleSoap::schemeIsKept_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("https");
    // The scheme is expected in lowercase, so "HTTPS" must still give https.
    QTest::newRow("http") << "http" << false;
    QTest::newRow("https") << "https" << true;
    QTest::newRow("HTTPS") << "HTTPS" << true;
}

// An https service carries the password hash and the token: it must never
// be posted over plain http.
void TestNetModuleSoap::schemeIsKept()
{
    QFETCH(QString, scheme);
    QFETCH(bool, https);

    // A port that nobody listens on: the post fails at once, whatever scheme.
    quint16 port = 0;
    {
        // The probe listens only to obtain a free local port and releases it at the end of the
        // block, so the post is refused at once.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    KivLike m;
    m.setService(QStringLiteral("%1://127.0.0.1:%2/svc").arg(scheme).arg(port), kNs, QStringLiteral("urn:a"));
    NetReplyData r = m.prepareSendSoap(QStringLiteral("Auth"), BSoapArgs());
    m.woSession(r);
    m.newMessage(r);
    // The host URL is checked right after queuing, before the refused connection has been
    // processed.
    const QUrl host = m.soapManager().hostUrl();
    QCOMPARE(host.scheme(), https ? QStringLiteral("https") : QStringLiteral("http"));
    QCOMPARE(host.port(), int(port));
    QCOMPARE(host.host(), QStringLiteral("127.0.0.1"));
    QTRY_VERIFY_WITH_TIMEOUT(!m.isPending(r), kWait);
    // The failed exchange came back as a fault; nothing was left dangling.
    QVERIFY(r.get("soap:message").value<BSoapMessage>().isFault());
    QVERIFY(!r.contains("soap:reply"));
}

// With the SOAP debug lines on, the envelopes, the password hash in Auth
// and the token of every call reach the log masked.
void TestNetModuleSoap::debugLinesMaskSecrets()
{
    // Both the setting and debug level 9 are needed for the SOAP debug lines to be written.
    _conf->set(QStringLiteral("network"), QStringLiteral("soap-debug"), true);
    BDebug::_bDebugLevel = 9;
    FakeService service;
    KivLike m;
    setUpModule(m, service);
    g_log.clear();
    // Installed after setup, so the log holds only the login and the call; the old handler is
    // restored before the checks.
    QtMessageHandler old = qInstallMessageHandler(captureLog);
    m.login();
    QTRY_VERIFY_WITH_TIMEOUT(m.isLogged(), kWait);
    m.sendSoap("GetThing", m.soapArgs());
    QTRY_VERIFY_WITH_TIMEOUT(m.delivered.size() == 1, kWait);
    qInstallMessageHandler(old);

    const QString all = g_log.join(QLatin1Char('\n'));
    // The first post is logged with zero tries and zero relogins.
    QVERIFY2(all.contains(QStringLiteral("message SENT (try 0 relogs 0)")), qPrintable(all));
    QVERIFY(all.contains(QStringLiteral("message being PROCESSED: \"GetThing\"")));
    QVERIFY(all.contains(QStringLiteral("message REMOVED")));
    QVERIFY(all.contains(QStringLiteral("<passHash>***</passHash>")));
    QVERIFY(all.contains(QStringLiteral("<token>***</token>")));
    QVERIFY(!all.contains(md5hex("pw")));
    QVERIFY(!all.contains(QStringLiteral("tok-1")));
}

void TestNetModuleSoap::managerSignals()
{
    FakeService service;
    NetManager mgr;
    // Created with new and handed to the manager through addModule, which must accept it.
    auto* m = new KivLike;
    setUpModule(*m, service);
    QVERIFY(mgr.addModule(QStringLiteral("kiv"), m));
    QSignalSpy logged(&mgr, &NetManager::logged);
    QSignalSpy failed(&mgr, &NetManager::loginFailed);
    QSignalSpy required(&mgr, &NetManager::loginRequired);

    // The wrong password gives a wrong hash, so the Auth answers Forbidden and only loginFailed
    // fires.
    mgr.setUser(QStringLiteral("anna"), QStringLiteral("wrong"));
    mgr.login();
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, kWait);
    QCOMPARE(logged.size(), 0);

    mgr.setUser(QStringLiteral("anna"), QStringLiteral("pw"));
    mgr.login();
    QTRY_COMPARE_WITH_TIMEOUT(logged.size(), 1, kWait);
    QCOMPARE(logged.last().first().toBool(), true);
    QCOMPARE(failed.size(), 1);
    // A login request while logged in emits nothing from the manager.
    m->requireLogin(); // logged in: nothing to ask
    QCOMPARE(required.size(), 0);

    // Logged out: the request that was left pending is reported now, and
    // every later one again.
    mgr.logout();
    QCOMPARE(logged.size(), 2);
    QCOMPARE(logged.last().first().toBool(), false);
    QCOMPARE(required.size(), 1);
    m->requireLogin();
    QCOMPARE(required.size(), 2);
    QCOMPARE(failed.size(), 1);
    // The manager still returns the same module under its name after logout.
    QCOMPARE(mgr.module(QStringLiteral("kiv")), m);
}

QTEST_GUILESS_MAIN(TestNetModuleSoap)
#include "tst_netmodulesoap.moc"
