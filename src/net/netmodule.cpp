/*
 * NetModule is a network access manager that keeps a pool of outstanding message records and
 * tracks its own login state and credentials. newMessage stamps each record and adds it to the
 * pool before sending it. A validator timer, running only after login(), resends idle records and
 * aborts ones that are too old. handleMessage then repeats a record, forces a relogin, or removes
 * it and passes it to the response or error hook. setLogged and setLoginFailed end a login, and
 * relogin drops session-bound records while keeping the rest. sendGetPost issues plain HTTP
 * requests and dumps them through the redaction helper.
 */
#include "netmodule.h"

#include "bdebug.h"
#include "netfile.h"
#include "redact.h"
#include "settings.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QTimer>

namespace {

// The environment is not owned here. While it is null, the locale comes from QLocale instead.
NetEnvironment* g_environment = nullptr;

// Each limit is read from settings on every call, so a changed setting applies to the next
// message.
int repeatLimit()
{
    return Settings::networkMessageRepeatCount.get();
}

int relogLimit()
{
    return Settings::networkMessageRelogCount.get();
}

bool soapDebug()
{
    return Settings::networkSoapDebug.get();
}

} // namespace

// ---------------------------------------------------------------------------

NetEnvironment::~NetEnvironment() = default;

void NetEnvironment::setInstance(NetEnvironment* environment)
{
    g_environment = environment;
}

NetEnvironment* NetEnvironment::instance()
{
    return g_environment;
}

QString NetEnvironment::currentLocaleName()
{
    return g_environment ? g_environment->localeName() : QLocale().name();
}

// ---------------------------------------------------------------------------

NetModule::NetModule(QObject* parent) : QNetworkAccessManager(parent)
{
    // Registered under its name so that ResponseStatus can travel in queued signals.
    NetReplyData::registerMetaType();
    qRegisterMetaType<NetModule::ResponseStatus>("NetModule::ResponseStatus");

    _protocolTimer = new QTimer(this);
    _validatorTimer = new QTimer(this);
    // The setting is in seconds. The timer is not started here; armValidator starts it once
    // login() has set _validating.
    _validatorTimer->setInterval(Settings::networkMessageValidatorInterval.get() * 1000);
    connect(_validatorTimer, &QTimer::timeout, this, &NetModule::checkPendingMessages);
}

NetModule::~NetModule()
{
    stopValidator();
    _pool.clear();
    _reloginList.clear();
}

bool NetModule::isLogged() const
{
    return _logged;
}

QString NetModule::webServiceUrl() const
{
    return _webServiceUrl;
}

QString NetModule::moduleName() const
{
    const QString name = objectName();
    const QString cls = QString::fromLatin1(metaObject()->className());
    // A class Mod with objectName a gives "Mod(a)", and an empty objectName gives just "Mod".
    return name.isEmpty() ? cls : cls + QLatin1Char('(') + name + QLatin1Char(')');
}

// --- pool ------------------------------------------------------------------

int NetModule::getNextMessageId()
{
    // Pre-increment, so the first id is 1.
    return ++_lastMessageId;
}

bool NetModule::newMessage(NetReplyData record)
{
    // repeatCount starts at -1 so that the first sendMessage brings it to 0. loginRequired keeps
    // any value the caller set and otherwise defaults to true.
    record.set(":messageId", getNextMessageId());
    record.set(":repeatCount", -1);
    record.set(":relogCount", 0);
    if (!record.contains(":loginRequired"))
        record.set(":loginRequired", true);
    record.set(":sessionBound", false);
    // The record is pooled before sending so the validator can see it; armValidator starts nothing
    // before login.
    _pool.append(record);
    armValidator();
    return sendMessage(record);
}

void NetModule::abortMessage(NetReplyData record)
{
    // Records that already left the pool are ignored.
    if (_pool.lastIndexOf(record) < 0)
        return;
    record.setAborted(true);
    abortMessageConnection(record);
}

void NetModule::woSession(NetReplyData record)
{
    // Without loginRequired, the validator does not wait for a login before checking the record,
    // and forceRelogIfPossible refuses it.
    record.set(":loginRequired", false);
}

void NetModule::clearMessages()
{
    _pool.clear();
}

void NetModule::removeMessage(const NetReplyData& record)
{
    // Dropping the record from the relogin list too makes a running relogin skip it.
    _pool.removeAll(record);
    _reloginList.removeAll(record);
    if (BDebug::enabled(7) && soapDebug())
        qDebug().nospace().noquote() << moduleName()
                                     << " message REMOVED. ID: " << record.getInt(":messageId");
}

bool NetModule::sendMessage(const NetReplyData& constRecord)
{
    NetReplyData record = constRecord;
    record.set(":repeatCount", record.getInt(":repeatCount", -1) + 1);
    // The wall-clock stamp only appears in the validator's log.
    record.set(":timeStamp", uint(QDateTime::currentSecsSinceEpoch()));
    // The age the validator measures: the wall clock may be stepped.
    record.set(":sentClock", monotonicMs());
    // A resend clears the aborted and timed-out marks left by the previous attempt.
    record.setAborted(false);
    record.setTimeouted(false);
    record.setSending(true);
    return true;
}

qint64 NetModule::monotonicMs() const
{
    // One clock is shared by every module. It starts on the first call, so values are milliseconds
    // since then.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

bool NetModule::repeatMessageIfPossible(NetReplyData record, int max)
{
    if (record.getBool(":noRetransmit"))
        return false;
    // max counts resends: the first send leaves repeatCount at 0, so max 3 allows resends at 0, 1
    // and 2.
    if (record.getInt(":repeatCount", 0) >= max)
        return false;
    bDebug(6) << "repeatMessageIfPossible"
              << "REPEATING for messageId: " << record.getInt(":messageId") << record.getString("KIV:action")
              << record.getString("soap:method");
    sendMessage(record);
    return true;
}

bool NetModule::forceRelogIfPossible(NetReplyData record, int max)
{
    if (record.getBool(":noRetransmit") || record.getBool(":noRelog"))
        return false;
    if (record.getInt(":relogCount", 0) >= max || !record.getBool(":loginRequired", false))
        return false;
    record.set(":relogCount", record.getInt(":relogCount", 0) + 1);
    // Resetting repeatCount gives the record a fresh repeat budget after the relogin.
    record.set(":repeatCount", -1);
    // Queued with zero delay, so the relogin runs after the current handler has returned.
    QTimer::singleShot(0, this, &NetModule::relogin);
    bDebug(6) << "forceRelogIfPossible"
              << "RELOGGING for messageId: " << record.getInt(":messageId") << record.getString("KIV:action")
              << record.getString("soap:method");
    return true;
}

bool NetModule::handleMessage(NetModule::ResponseStatus status, const NetReplyData& constRecord)
{
    NetReplyData record = constRecord;
    // Answers for records that were removed or cleared are dropped and report false.
    if (_pool.lastIndexOf(record) < 0) {
        qWarning() << "handleMessage"
                   << "Message NOT in pool" << record.getInt(":messageId");
        return false;
    }
    record.setSending(false);
    // The record's timeout mark overrides the status the caller passed.
    if (record.getBool(":timeout"))
        status = Timeout;
    // Any reply, even an error, shows that the service is reachable.
    if (status != Timeout)
        emit serviceAnswered();
    // Repeats come first and relogin second. Both return false and leave the record pooled. A
    // LoginError skips repeats and goes straight to the relog check.
    if (status == Timeout && repeatMessageIfPossible(record, repeatLimit()))
        return false;
    if ((status == Timeout || status == LoginError) && forceRelogIfPossible(record, relogLimit()))
        return false;
    // The record leaves the pool before the hooks run, so a hook that sends a new message sees the
    // pool without it.
    removeMessage(record);
    if (status == Success)
        messageResponse(record);
    else
        messageError(status, record);
    emit messageFinished();
    return true;
}

bool NetModule::handlePartialMessage(const NetReplyData&)
{
    return true;
}

void NetModule::messageResponse(const NetReplyData&) {}

void NetModule::messageError(NetModule::ResponseStatus, const NetReplyData&) {}

void NetModule::messageCleanup(const NetReplyData&) {}

void NetModule::abortMessageConnection(const NetReplyData&) {}

int NetModule::resentTimeout(const NetReplyData& record) const
{
    const int t = record.contains(":resentTimeout") ? record.getInt(":resentTimeout", 0)
                                                    : Settings::networkMessageResentTimeout.get();
    // The value is clamped to 0..3600 seconds, so 5000 becomes 3600 and -1 becomes 0.
    return qBound(0, t, 3600);
}

void NetModule::checkPendingMessages()
{
    // The loop walks a snapshot because sends and aborts may change the pool.
    const QList<NetReplyData> snapshot = _pool;
    for (const NetReplyData& constRecord : snapshot) {
        // An earlier record's answer may have emptied the pool meanwhile.
        if (!_pool.contains(constRecord))
            continue;
        NetReplyData record = constRecord;
        const bool loginRequired = record.getBool(":loginRequired", true);
        const int timeout = resentTimeout(record);
        // Records that need a login wait while the module is logged out or still logging.
        if (loginRequired && (!isLogged() || _logging))
            continue;
        // A login-bound record whose last send has ended is simply sent again.
        if (loginRequired && !record.getBool(":sending") && !record.getBool(":noRetransmit")) {
            sendMessage(record);
            continue;
        }
        const qint64 now = monotonicMs();
        const qint64 sent = record.contains(":sentClock") ? record.getLongLong(":sentClock", now) : now;
        // Whole seconds: sent at 10000 ms and now 41500 ms gives 31, which exceeds a timeout of
        // 30. A record with no clock stamp has age 0.
        const qint64 age = now > sent ? (now - sent) / 1000 : 0;
        if (age > timeout) {
            bDebug(6) << "checkPendingMessages"
                      << "currentTime" << QDateTime::currentSecsSinceEpoch() << "messageTime"
                      << record.get(":timeStamp").toUInt();
            bDebug(6) << "ABORTING for messageId: " << record.getInt(":messageId")
                      << "canRetransmit:" << (record.getBool(":noRetransmit") ? "false" : "true");
            // The timeout mark makes handleMessage treat the answer as a Timeout.
            record.setTimeouted(true);
            abortMessage(record);
        }
    }
    // Nothing left to check: the timer sleeps until a message comes.
    if (_pool.isEmpty())
        _validatorTimer->stop();
}

void NetModule::armValidator()
{
    // A running timer is not restarted, so adding messages does not keep pushing its next tick
    // back.
    if (_validating && !_pool.isEmpty() && !_validatorTimer->isActive())
        _validatorTimer->start();
}

void NetModule::stopValidator()
{
    // With _validating false, newMessage will not start the timer again before the next login.
    _validating = false;
    _validatorTimer->stop();
}

// --- login -----------------------------------------------------------------

void NetModule::loginAbort() {}

void NetModule::login()
{
    // A login under way makes a pending delayed one pointless; left to run,
    // it would start a second login once this one has succeeded.
    cancelDelayedLogin();
    _loginFailureReason.clear();
    _validating = true;
    // Stopping and re-arming starts a fresh full interval from now.
    _validatorTimer->stop();
    armValidator();
    _logging = true;
    emit logging(true);
}

void NetModule::logout() {}

void NetModule::cancelDelayedLogin()
{
    if (QTimer* timer = _delayedLoginTimer) {
        // The pointer is cleared before stopping so setLogged can create a new timer. deleteLater
        // is needed because this may run inside the timer's own timeout, through relogin.
        _delayedLoginTimer = nullptr;
        timer->stop();
        timer->deleteLater();
    }
}

void NetModule::relogin()
{
    // A relogin asked for during a login does nothing.
    if (_logging)
        return;
    // The pool is saved before login() because a login may empty it.
    _reloginList = _pool;
    login();
    const QList<NetReplyData> kept = _reloginList;
    for (const NetReplyData& record : kept) {
        if (!_reloginList.contains(record))
            continue; // removed while the login started
        // Records tied to the old session are cleaned up and dropped; all others are kept and
        // resent after the new login.
        if (record.getBool(":sessionBound")) {
            messageCleanup(record);
            removeMessage(record);
            bDebug(6) << "Removing from queue due to relogin: " << record.getInt(":messageId")
                      << record.getString("soap:method") << record.getString("KIV:action");
        } else {
            // A login that did not empty the pool still holds it once.
            if (!_pool.contains(record)) {
                _pool.append(record);
                armValidator();
            }
            bDebug(6) << "Preserving due to relogin: " << record.getInt(":messageId")
                      << record.getString("soap:method") << record.getString("KIV:action");
        }
    }
    _reloginList.clear();
}

void NetModule::setLogged(bool logged, bool retryLater)
{
    // Any outcome ends the logging state.
    _logging = false;
    if (!logged) {
        if (!retryLater) {
            // A final logout stops validating and drops every message without calling its hooks.
            stopValidator();
            _pool.clear();
        } else if (!_delayedLoginTimer) {
            auto* timer = new QTimer(this);
            timer->setSingleShot(true);
            timer->setInterval(Settings::networkDelayedLoginInterval.get() * 1000);
            // The timer deletes itself after it fires.
            connect(timer, &QTimer::timeout, timer, &QObject::deleteLater);
            connect(timer, &QTimer::timeout, this, &NetModule::relogin);
            _delayedLoginTimer = timer;
            timer->start();
        }
    }
    emit logging(false);
    // logging(false) is always emitted, but logged only when the state changes.
    if (logged != _logged) {
        _logged = logged;
        emit this->logged(logged);
    }
}

void NetModule::setLoginFailed(const QString& reason)
{
    // _logged is left as it was.
    _loginFailureReason = reason.trimmed();
    _logging = false;
    emit logging(false);
    emit loginFailed();
}

// --- credentials -------------------------------------------------------------

void NetModule::setUser(const QString& userName, const QString& password)
{
    // An empty user name keeps the old one, and a null password keeps the hash. An empty but
    // non-null password is still hashed.
    if (!userName.isEmpty())
        _userName = userName;
    if (!password.isNull())
        setPassword(password);
}

void NetModule::setUser(const QString& userName)
{
    setUser(userName, QString());
}

void NetModule::setUserName(const QString& userName)
{
    // Unlike setUser, this stores even an empty name.
    _userName = userName;
}

void NetModule::setPassword(const QString& password)
{
    // The hash is stored as 32 lowercase hex characters. passwordChanged is emitted only here, not
    // from setPasswordHash.
    _passwordHash =
        QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
    emit passwordChanged();
}

void NetModule::setPasswordHash(const QString& passwordHash)
{
    _passwordHash = passwordHash;
}

// --- plain HTTP ------------------------------------------------------------

void NetModule::finished() {}

void NetModule::headers()
{
    // The answer of a plain request that its transfer took (a download's
    // first bytes): the server is there, unless it says that it cannot
    // serve (a gateway's error while the service is away).
    const auto* file = qobject_cast<const NetFile*>(sender());
    const int status = file ? file->httpStatus() : 0;
    // With no NetFile sender the status is 0 and nothing is emitted. 200 or 404 counts as an
    // answer, 502 does not.
    if (status > 0 && status < 500)
        emit serviceAnswered();
}

NetRequest NetModule::createDefaultRequest(const QString& action)
{
    NetRequest request(_defaultRequestUrl);
    request.params[QStringLiteral("action")] = action;
    // Every default request carries the session token and the current locale.
    request.params[QStringLiteral("token")] = _token;
    request.params[QStringLiteral("locale")] = NetEnvironment::currentLocaleName();
    return request;
}

NetRequest NetModule::defaultRequest(const QString& action)
{
    return createDefaultRequest(action);
}

NetFile* NetModule::sendGetPost(QNetworkAccessManager::Operation op, NetRequest& request,
                                const QString& action, const QObject* receiver, const char* member)
{
    const bool post = op == QNetworkAccessManager::PostOperation;
    NetFile* file = post ? request.post(this) : request.get(this);
    // The module owns the file and deletes it along with itself.
    file->setParent(this);

    if (BDebug::enabled(7)) {
        // The URL carries the token in its query, the body the form fields:
        // both pass the redaction helper like every other dump.
        qDebug() << "Sending HTTP" << (post ? "POST" : "GET") << "  action =" << action;
        qDebug().noquote() << "URL:" << Redact::text(request.url().toString(QUrl::FullyEncoded));
        qDebug() << "Content-Type:" << request.header(QNetworkRequest::ContentTypeHeader).toString();
        qDebug() << "Content-Length:" << request.header(QNetworkRequest::ContentLengthHeader).toLongLong();
        const QList<QByteArray> names = request.rawHeaderList();
        for (const QByteArray& name : names) {
            const QString nameText = QString::fromLatin1(name);
            const QString line =
                Redact::text(nameText + QStringLiteral(": ") + QString::fromLatin1(request.rawHeader(name)));
            // The header name is cut off after redaction, so only its redacted value is printed.
            qDebug() << nameText << ":" << line.mid(nameText.size() + 2);
        }
        if (post)
            qDebug() << "POST-DATA:" << Redact::bytes(request.postData());
        qDebug().noquote() << QString(50, QLatin1Char('*'));
    }

    file->setProperty("action", action);
    connect(file, &NetFile::replyAvailable, this, &NetModule::finished);
    connect(file, &NetFile::metaDataChanged, this, &NetModule::headers);
    // The caller's slot is connected by its signature string, and only when both receiver and
    // member are given.
    if (receiver && member)
        connect(file, SIGNAL(finished()), receiver, member);
    // The setting is in seconds; the file's timeout is in milliseconds.
    file->setTimeout(Settings::networkConnectionTimeout.get(5, 120) * 1000);
    return file;
}
