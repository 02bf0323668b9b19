/*
 * Implements the client side of the service's SOAP protocol and the plain HTTP transfers around
 * it. Settings decide the hosts and the web addresses. The session runs from an Auth login through
 * polling to Logout, and also across system sleep. Each reply or error goes to a handler chosen by
 * its SOAP method, and NetFile answers without a method go through finished and
 * httpMessageResponse. The token, _drommelId, _pendingFolderMessages, _uploadFiles and the offline
 * event list are shared by these paths. Every login passes through relogin first, so waiting
 * requests survive it, and handleAuth then starts polling, fetches the whole folder tree and sends
 * stored events.
 */
#include "netprotokiv.h"
#include "netprotokiv_p.h"

#include "bdebug.h"
#include "bsysinfo.h"
#include "conditionconnect.h"
#include "netfile.h"
#include "redact.h"
#include "settings.h"
#include "shellservices.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDomDocument>
#include <QTimer>
#include <QUrl>

namespace {

const char* const kClientName = "vantorkiv";
const char* const kClientVersion = "2.0.5";
// Sent as "ver" with the Auth and SessionBegin account arguments.
const int kProtocolVersion = 4;

// The account and the client, as the login and the session announcement
// name them; the announcement adds the system it runs on.
BSoapArgs accountArgs(const QString& user, const QString& passHash, bool withSystem)
{
    // Auth passes withSystem false and SessionBegin passes true, so only the session announcement
    // carries the "os" entry inside "client".
    BSoapArgs args;
    args.arg(BSoapQName("name"), user);
    args.arg(BSoapQName("passHash"), passHash);
    args.arg(BSoapQName("ver"), kProtocolVersion);
    BSoapStruct client(BSoapQName("client"));
    client.arg(BSoapQName("name"), kClientName);
    client.arg(BSoapQName("version"), kClientVersion);
    if (withSystem)
        client.arg(BSoapQName("os"), BSysInfo::OSInfoString());
    args.append(client);
    return args;
}

bool soapDebug()
{
    // Gates the extra reply dumps in messageResponse and handleAccountBalance.
    return Settings::networkSoapDebug.get();
}

int checkEventsPeriodMs()
{
    // A period below one second is raised to one: a setting of 0 or -5 gives 1000 ms, and 30 gives
    // 30000 ms.
    return qMax(Settings::protoKivCheckEventsPeriod.get(), 1) * 1000;
}

// Decimal 64-bit text into *target; true when it parsed and changed it.
bool strToLongLong(qint64* target, const QString& text)
{
    // Text that does not parse leaves *target as it was. For example "abc" returns false, and " 42
    // " with *target already 42 also returns false, so callers can signal only real changes.
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok || v == *target)
        return false;
    *target = v;
    return true;
}

} // namespace

// A SOAP value as indented "name=value" lines; every line passes the
// redaction helper, so tokens, hashes and folder passwords stay masked.
void printRedactedSoap(const BSoapValue& value, int indent)
{
    // One space per nesting level: children are printed at indent + 1.
    const QString pad(indent, QLatin1Char(' '));
    if (!value.isValid()) {
        qDebug().noquote() << pad + QStringLiteral("None!");
        return;
    }
    // The suffix shows the kind of value: an array "name[]", a struct "name:", a null "nameNULL",
    // and a scalar "name=value".
    QString line = pad + value.name().name();
    if (value.isArray())
        line += QLatin1String("[]");
    else if (value.isStruct())
        line += QLatin1Char(':');
    else if (value.isNullValue())
        line += QLatin1String("NULL");
    else
        line += QLatin1Char('=') + value.toString();
    // Masking is applied to the whole composed line, so a secret is masked whether it sits in the
    // name or the value.
    qDebug().noquote() << Redact::text(line);
    for (const BSoapValue& child : value)
        printRedactedSoap(child, indent + 1);
}

// Written with \x{....} escapes: the Qt 4 form "\x0000" would read as "\x00"
// followed by the digits "00" here, and "0" would become a forbidden name.
const QRegularExpression NetProtoKiv::_forbiddenFileName(QStringLiteral(
    "[\\x{0000}-\\x{001F}\\x{0022}\\x{002A}\\x{002F}\\x{003A}\\x{003C}\\x{003E}\\x{003F}\\x{005C}\\x{007C}]"
    "|^[. ]+$"));

QString NetProtoKiv::forbiddenFileNameReadableMessage()
{
    // The message is shown as rich text, so the newline of the translation becomes <br/>. The
    // characters put in %1 are escaped for HTML ("&lt;", "&gt;").
    QString text =
        QCoreApplication::translate("NetProtoKiv", "You can't enter characters:\n%1 and %2 at beginning");
    text.replace(QLatin1String("\n"), QLatin1String("<br/>"));
    text = text.arg(QStringLiteral("<tt> \" * / \\ : &lt; &gt; ? | </tt>"), QStringLiteral("<tt> . </tt>"));
    return QStringLiteral("<html><head><style>div {font-weight:bold} tt {font-weight:normal}</style></head>"
                          "<body><div>") +
           text + QStringLiteral("</div></body></html>");
}

// setService builds both the SOAP namespace and the interface name from this value.
QString NetProtoKiv::serviceNamespace()
{
    return QStringLiteral("http://vantor.local/");
}

// --- construction and configuration ---------------------------------------

NetProtoKiv::NetProtoKiv(const QString& domain, QObject* parent) : NetModuleSoap(parent)
{
    // Registered by name so these types can pass through queued signal connections and QVariant.
    qRegisterMetaType<NetProtoKiv::Action>("NetProtoKiv::Action");
    qRegisterMetaType<KivEventList>("KivEventList");

    // loginRequiredActionReceived answers through loginRequiredActionAccepted or
    // loginRequiredActionRejected, the two signals given here.
    _loginGate = new ConditionConnect(this);
    _loginGate->setTriggerHandler(this, SLOT(loginRequiredActionReceived()),
                                  SIGNAL(loginRequiredActionAccepted()),
                                  SIGNAL(loginRequiredActionRejected()));
    _downloadByKiv = Settings::downloaderEnabled.get();
    _domain = domain;

    // Starts empty so that the first call to setService from applyConf sees a new main host and
    // sets the service up, instead of returning early.
    setDefaultRequestUrl(QString());
    _musicUrl = QStringLiteral("http://music.%1/").arg(domain);
    setWebServiceUrl(QStringLiteral("http://www.%1/").arg(domain));
    NetReqFile::_drommelWebPage = QStringLiteral("www.%1").arg(domain);

    // Single shot on purpose: sendCheckEvents restarts the timer after each poll, with the
    // shortest registered interval at that moment.
    checkEventsTimer()->setSingleShot(true);
    // The period from the settings is the base entry of the interval list, and registrations add
    // shorter or longer ones.
    _checkEventsIntervals.append(checkEventsPeriodMs());
    connect(checkEventsTimer(), &QTimer::timeout, this, &NetProtoKiv::sendCheckEvents);

    _resumeTimer = new QTimer(this);
    _resumeTimer->setSingleShot(true);
    // Seconds in the settings become milliseconds here. applyConf sets the interval again when the
    // configuration changes.
    _resumeTimer->setInterval(Settings::protoKivResumeLoginDelay.get() * 1000);
    connect(_resumeTimer, &QTimer::timeout, this, &NetProtoKiv::resumeLogin);
    attachShell(ShellServices::instance());

    // Events queued while logged out in an earlier run are restored, and handleAuth sends them
    // after the next login.
    _offlineEvents = KivEventList::fromStoredForm(Settings::protoKivKivEvents.get());

    // Runs last because it needs _domain and _resumeTimer, which are set above.
    applyConf();
}

NetProtoKiv::~NetProtoKiv() = default;

void NetProtoKiv::attachShell(ShellServices* shell)
{
    // A null shell leaves the module without configuration and sleep notifications.
    if (!shell)
        return;
    connect(shell, &ShellServices::confChanged, this, &NetProtoKiv::applyConf);
    connect(shell, &ShellServices::systemSuspending, this, &NetProtoKiv::systemSuspending);
    connect(shell, &ShellServices::systemResuming, this, &NetProtoKiv::systemResuming);
}

void NetProtoKiv::applyConf()
{
    QString domain = _domain;
    QString mainHost = Settings::protoWekivWebserviceMainPrefix.get() + domain;
    QString sessionHost;
    if (Settings::protoWekivWebserviceRedirect.get()) {
        const QString main = Settings::protoWekivWebserviceMain.get();
        if (!main.isEmpty()) {
            domain = main;
            mainHost = main;
        }
        const QString session = Settings::protoWekivWebserviceSession.get();
        // The session host stays empty unless redirection names one, and setService then picks its
        // default.
        if (!session.isEmpty())
            sessionHost = session;
    }
    setWebServiceUrl(QStringLiteral("http://%1/").arg(domain));
    _resumeTimer->setInterval(Settings::protoKivResumeLoginDelay.get() * 1000);
    setService(mainHost, sessionHost);
}

void NetProtoKiv::setService(const QString& mainHost, const QString& sessionHost)
{
    // Updated even when the main host has not changed, so a new session host takes effect without
    // a new login.
    _sessionHost = sessionHost.isEmpty() ? QStringLiteral("session.kiv.") + _domain : sessionHost;
    // An empty or unchanged main host keeps the current session as it is.
    if (mainHost.isEmpty() || mainHost == defaultRequestUrl())
        return;
    const bool active = isLogged() || isLogging() || isDelayedLoginPending();
    // The old session ends at the host that gave it: its token never goes
    // to the new host.
    if (active)
        logout();
    setDefaultRequestUrl(mainHost);
    NetModuleSoap::setService(QStringLiteral("http://%1/services/VantorKivService.svc").arg(mainHost),
                              serviceNamespace(), serviceNamespace() + QStringLiteral("IVantorKivService"));
    // A session that was active, or about to start, moves to the new host under a fresh login.
    if (active)
        login();
}

QString NetProtoKiv::webServiceUrl() const
{
    // The current token goes in as "t". handleAuth strips the scheme and the final "/" from this
    // address for the authenticated web page.
    return QStringLiteral("http://%1/vantor/vantorkiv/LoginFromKiv?t=%2&returnUrl=/")
        .arg(mainHost(), token());
}

QString NetProtoKiv::currentDrommelDataSection() const
{
    // An account id of 17 gives "data-17".
    return QStringLiteral("data-%1").arg(_drommelId);
}

QString NetProtoKiv::storageAddress(const QString& address) const
{
    // Order of precedence: a forced file server, then the given address when redirection is off,
    // then the storage setting. An empty storage setting falls back to the given address.
    if (!_forcedFileServer.isEmpty())
        return _forcedFileServer;
    if (!Settings::protoWekivWebserviceRedirect.get())
        return address;
    const QString storage = Settings::protoWekivWebserviceStorage.get();
    QString result = storage.isEmpty() ? address : storage;
    // A host without a port gets the storage port: "files.host" becomes "files.host:8084", while
    // "files.host:90" stays as it is.
    if (!result.contains(QLatin1Char(':')))
        result += QLatin1String(":8084");
    return result;
}

QString NetProtoKiv::storageAddress(const QUrl& url) const
{
    // The authority carries the port, and any user info, of the URL.
    return storageAddress(url.authority());
}

void NetProtoKiv::updateRequestHost(NetRequest* request) const
{
    // The Host header is overridden only under redirection and without a forced file server, the
    // same cases in which storageAddress may substitute the storage setting.
    if (!request || !_forcedFileServer.isEmpty() || !Settings::protoWekivWebserviceRedirect.get())
        return;
    const QString host = Settings::protoWekivWebserviceStorageHost.get();
    if (!host.isEmpty())
        request->setRawHeader("Host", host.toLatin1());
}

NetRequest NetProtoKiv::webRequest(const QString& path) const
{
    NetRequest request(_musicUrl + path);
    // The music pages know the session by "sess_id" and the account by "vantor_id".
    request.params[QStringLiteral("sess_id")] = token();
    request.addIntParam(QStringLiteral("vantor_id"), _drommelId);
    return request;
}

void NetProtoKiv::setForcedFileServer(const QString& addr)
{
    _forcedFileServer = addr;
}

NetRequest NetProtoKiv::createDefaultRequest(const QString&)
{
    // Every request needs its own address, so the default request has an empty URL and the
    // argument is ignored.
    return NetRequest(QUrl());
}

// --- session ----------------------------------------------------------------

void NetProtoKiv::relogin()
{
    // A login under way already holds the pending requests, so a second relogin is dropped.
    if (isLogging())
        return;
    // login checks this flag. When it is set, login does the work itself; when it is clear, login
    // comes here first. The outer value is restored, so nested calls leave it as they found it.
    const bool outer = _relogging;
    _relogging = true;
    NetModuleSoap::relogin();
    _relogging = outer;
    // The folder requests the new session kept still await their answers.
    QSet<int> kept;
    // Only folder requests that are still pending after the relogin stay counted; the others drop
    // out of the set.
    for (const NetReplyData& record : pendingMessages())
        if (isFolderMessage(record) && _pendingFolderMessages.contains(record.getInt(":messageId")))
            kept.insert(record.getInt(":messageId"));
    _pendingFolderMessages = kept;
}

void NetProtoKiv::login()
{
    // Checked before anything else, so a second login request cannot end the session that the
    // first one is building.
    if (isLogging()) {
        bDebug(6) << "login"
                  << "Already logged. Discarding.";
        return;
    }
    if (!_relogging) {
        // Every login keeps the requests that wait for it: the engine's
        // relogin puts them back once the new session has begun, and they
        // go out again under its token.
        relogin();
        return;
    }
    // The previous token is logged out before the new Auth goes out, so two sessions never run at
    // once.
    endSession();
    if (_refreshFoldersTimer)
        _refreshFoldersTimer->stop();
    NetModuleSoap::login();

    // The account arguments without "os", which only the SessionBegin announcement carries.
    NetReplyData record =
        prepareSendSoap(QStringLiteral("Auth"), accountArgs(userName(), passwordHash(), false));
    // Sent outside the session, since there is no token to send it under yet.
    woSession(record);
    newMessage(record);
}

void NetProtoKiv::endSession()
{
    // Read before the token is cleared below: the Logout needs the old token and goes out only
    // when a session existed.
    const bool wasLogged = isLogged();
    const QString oldToken = token();

    checkEventsTimer()->stop();
    // Until a new Auth succeeds, the authenticated web page carries the placeholder token
    // "invalid".
    NetReqFile::_drommelWebPageWithAuth = QStringLiteral("%1/t=invalid&returnUrl=").arg(mainHost());
    setToken(QString());
    setLogged(false, false);

    if (wasLogged) {
        BSoapArgs args;
        args.arg(BSoapQName("token"), oldToken);
        NetReplyData record = prepareSendSoap(QStringLiteral("Logout"), args);
        // It carries its own token and goes out without a session.
        woSession(record);
        // Never retransmitted, and handleMessage's resend under a fresh token skips it, so the old
        // token never reaches another host or session.
        record.set(":noRetransmit", true);
        // Pinned to the host that issued the token.
        record.set("soap:url", serviceUrl());
        newMessage(record);
    }
}

void NetProtoKiv::logout()
{
    // Logged out means logged out: nothing that could send is left running.
    // An explicit logout (or the one before a sleep) also ends any plan to
    // log in again after a wake-up; the sleep handler sets it afterwards.
    _reloginAfterResume = false;
    // Stops a login that a wake-up scheduled, so it cannot start after this logout.
    _resumeTimer->stop();
    cancelDelayedLogin();
    if (_refreshFoldersTimer)
        _refreshFoldersTimer->stop();

    // Taken before endSession, so the Logout that endSession queues is not failed with the others.
    const QList<NetReplyData> pending = pendingMessages();
    endSession();
    // Every request that waited reaches its caller as a failure, after the
    // session is gone: what the callers send in answer fails at once.
    failRequests(pending);
    _pendingFolderMessages.clear();
    // Both tracking sets are emptied, because every request they referred to has just been failed.
    _fileMessages.clear();
}

void NetProtoKiv::failRequests(const QList<NetReplyData>& records)
{
    // Each failed record is flagged with "KIV:loggedOut", so a late answer to it is dropped by
    // handleMessage and finished instead of being reported twice.
    for (NetReplyData record : records) {
        // The session's own messages (Auth, Logout, SessionBegin) have no
        // caller, nor has a poll.
        if (!record.getBool(":loginRequired", true) ||
            record.getString("soap:method") == QLatin1String("CheckEvents"))
            continue;
        record.set("KIV:loggedOut", true);
        removeMessage(record);
        messageError(Timeout, record);
        // Whatever is still on its way is not wanted any more.
        abortMessageConnection(record);
    }
}

void NetProtoKiv::failLoggedOut(const NetReplyData& constRecord)
{
    // The flag makes messageError store a KivEvents request for the next session, and makes
    // handleMessage ignore any answer that still arrives.
    NetReplyData record = constRecord;
    record.set("KIV:loggedOut", true);
    removeMessage(record);
    bDebug(6) << "sendMessage"
              << "logged out, not sent:" << record.getString("KIV:action") << record.getString("soap:method");
    // From the event loop: the caller gets its record first.
    QTimer::singleShot(0, this, [this, record] { messageError(Timeout, record); });
}

bool NetProtoKiv::isLoggedOut() const
{
    // True only when there is no token, no login under way and no delayed login. sendMessage uses
    // it to choose between letting a request wait and failing it.
    return token().isEmpty() && !isLogging() && !isDelayedLoginPending();
}

void NetProtoKiv::reset()
{
    logout();
    // The folder model, once it exists, is cleared here as well.
    clearFolders();
    // A modify time of 0 also stops handleChanges from requesting the tree until a new one has
    // been loaded.
    _rootFolder.folderModifyTime = 0;
    _queuingPossible = false;
    // -1 as the account id makes the next handleAuth treat whatever account logs in as a different
    // one.
    _drommelId = -1;
    _drommelName.clear();
    emit queuingPossible(false);
}

void NetProtoKiv::loginAbort()
{
    // Only a login action that is still waiting gets the rejection.
    if (_loginActionPending) {
        _loginActionPending = false;
        emit loginRequiredActionRejected();
    }
}

void NetProtoKiv::loginRequiredActionReceived()
{
    // A session already exists: the action may go ahead at once.
    if (isLogged()) {
        emit loginRequiredActionAccepted();
        return;
    }
    _loginActionPending = true;
    // loginRequired is emitted only when no login is running. handleAuth accepts the pending
    // action later, and loginAbort rejects it.
    if (!isLogging())
        emit loginRequired();
}

void NetProtoKiv::handleAuth(const BSoapValue& result)
{
    // Compared with _drommelId before that field is overwritten below, so a change of account
    // clears the previous tree and queue state.
    const int id = result["drommelId"].toInt();
    if (id != _drommelId) {
        // Another account: its tree and queues are not ours. The folder
        // model, once it exists, is cleared here as well.
        clearFolders();
        _rootFolder.folderModifyTime = 0;
        _queuingPossible = false;
        emit queuingPossible(false);
    }
    // The token is set before the requests that follow, because sendCheckEvents returns at once
    // and sendMessage holds requests back while the token is empty.
    setToken(result["token"].toString());
    _drommelId = id;
    _drommelName = result["name"].toString();

    sendCheckEvents();
    checkEventsTimer()->start();

    // Folder 0 with depth 0: the whole tree, the same request that handleChanges sends.
    sendGetFolders(0, 0);

    QString page = webServiceUrl();
    if (page.startsWith(QLatin1String("http://")))
        page = page.mid(7);
    if (page.endsWith(QLatin1Char('/')))
        page.chop(1);
    NetReqFile::_drommelWebPageWithAuth = page;
    NetReqFile::_asteriskEncoding = true;

    setLogged(true, false);

    if (_loginActionPending) {
        _loginActionPending = false;
        emit loginRequiredActionAccepted();
    }
    sendStats();
    // Last, after setLogged, so kivEvents calls made from here on send directly instead of
    // storing.
    takeOfflineEvents();
}

void NetProtoKiv::systemSuspending()
{
    // Read before logout, which clears _reloginAfterResume; the flag is set afterwards from this
    // value.
    const bool active = isLogged() || isLogging() || isDelayedLoginPending();
    logout();
    _reloginAfterResume = active;
}

void NetProtoKiv::systemResuming()
{
    // The login waits for the resume delay instead of starting at once.
    if (_reloginAfterResume)
        _resumeTimer->start();
}

void NetProtoKiv::resumeLogin()
{
    // A logout during the delay has cleared the flag (and stopped the timer), so no login follows
    // it.
    if (!_reloginAfterResume)
        return;
    // Cleared before login, so a second timeout cannot log in again.
    _reloginAfterResume = false;
    login();
}

// --- dispatch ---------------------------------------------------------------

bool NetProtoKiv::isFolderMessage(const NetReplyData& record)
{
    const QString method = record.getString("soap:method");
    // "Folders" itself, or any method name ending in "Folder", such as a hypothetical
    // "CreateFolder".
    return method == QLatin1String("Folders") || method.endsWith(QLatin1String("Folder"));
}

bool NetProtoKiv::sendMessage(const NetReplyData& constRecord)
{
    NetReplyData record = constRecord;
    const QString action = record.getString("KIV:action");
    const QString method = record.getString("soap:method");
    // Polls are logged at level 9 so that they do not flood level 6.
    const int level = method == QLatin1String("CheckEvents") ? 9 : 6;
    bDebug(level) << "sendMessage" << action << method << "messageId:" << record.getInt(":messageId");

    // Requests that need a session cannot go out without a token. A login that is due or under way
    // makes them wait; otherwise they fail right away.
    if (record.getBool(":loginRequired", true) && token().isEmpty()) {
        if (!isLoggedOut()) {
            // A login is under way or due: the request waits in the pool and
            // the validator sends it once the session exists.
            record.setSending(false);
            return true;
        }
        failLoggedOut(record);
        return false;
    }

    // The resume check is a plain HTTP GET on a NetFile instead of a SOAP call. The record and the
    // file are linked both ways, and the file is listed under its upload id until finished or
    // connectionError removes it.
    if (action == QLatin1String("resume/check")) {
        const fileid_t uploadId = record.getLongLong(QStringLiteral("kiv:uploadId"));
        NetRequest request(record.getString("KIV:url"));
        updateRequestHost(&request);
        NetFile* file = sendGetPost(QNetworkAccessManager::GetOperation, request, action);
        setNetReplyData(file, record);
        setDataNetFile(record, file);
        _uploadFiles.insert(uploadId, file);
        return NetModule::sendMessage(record);
    }
    if (isFolderMessage(record))
        _pendingFolderMessages.insert(record.getInt(":messageId"));
    return NetModuleSoap::sendMessage(record);
}

void NetProtoKiv::removeMessage(const NetReplyData& record)
{
    // Keeps _pendingFolderMessages in step with the pool, whichever path removes a message.
    if (isFolderMessage(record))
        _pendingFolderMessages.remove(record.getInt(":messageId"));
    NetModuleSoap::removeMessage(record);
}

bool NetProtoKiv::handleMessage(NetModule::ResponseStatus status, const NetReplyData& constRecord)
{
    NetReplyData record = constRecord;
    // Already reported to its caller when the session ended.
    if (record.getBool("KIV:loggedOut"))
        return false;
    if (record.contains("soap:method") && status == Success) {
        const BSoapValue result = soapResponseStruct(record);
        const QString text = result["status"].toString();
        if (text != QLatin1String("Ok")) {
            // Every status other than "Ok" is an error: "BadToken" becomes a login error, and any
            // other value an application error.
            status = text == QLatin1String("BadToken") ? LoginError : ApplicationError;
            bDebug(5) << "handleMessage" << record.getString("soap:method") << "Status:" << text
                      << "Message error:" << result["errorMessage"].toString()
                      << "messageId:" << record.getInt(":messageId");
        }
        // Sent under a token that a new login has replaced since: no reason
        // for another login. It goes out again under the current token (the
        // validator sends it once the login under way has ended).
        // (The Logout carries the old token on purpose and is never resent.)
        if (status == LoginError && text == QLatin1String("BadToken") && isPending(record) &&
            record.getBool(":loginRequired", true) && !record.getBool(":noRetransmit") &&
            recordArgs(record)["token"].toString() != token()) {
            record.setSending(false);
            if (isLogged())
                sendMessage(record);
            return false;
        }
    }
    return NetModuleSoap::handleMessage(status, record);
}

void NetProtoKiv::messageResponse(const NetReplyData& record)
{
    // Answers without a SOAP method come from NetFile transfers.
    if (!record.contains("soap:method")) {
        httpMessageResponse(Success, record);
        return;
    }
    const QString method = record.getString("soap:method");
    const BSoapValue result = soapResponseStruct(record);
    if (soapDebug()) {
        bDebug(5) << "NetProtoKiv::messageResponse"
                  << "action" << record.getString("KIV:action") << method;
    }

    // The transfer code gets the first chance at every method; empty branches mark methods that
    // need nothing here.
    if (handleTransferResponse(method, record, result)) {
    } else if (method == QLatin1String("Auth")) {
        // A second Auth answer would replace the token of a session that is already running, so it
        // is dropped.
        if (isLogged())
            bDebug(6) << "Discarding AuthResponse because already logged!";
        else
            handleAuth(result);
    } else if (method == QLatin1String("Logout")) {
    } else if (method == QLatin1String("GetSettings")) {
        handleSettings(result["settings"]);
    } else if (method == QLatin1String("CheckEvents")) {
        // A successful poll resets the failure count that messageError uses to decide on a
        // relogin.
        _checkEventsFailures = 0;
        handleAccountBalance(result["accountBalance"]);
        handleSettings(result["settings"]);
        handleChanges(result["changes"]);
    } else if (handleFolderResponse(method, record, result)) {
    } else if (method == QLatin1String("SavePlaylist") || method == QLatin1String("Download") ||
               method == QLatin1String("UploadToken") || method == QLatin1String("FolderFiles")) {
        // Handled by the playlist, download, upload and folder-file code.
    } else if (method == QLatin1String("SetSettings") || method == QLatin1String("KivEvents")) {
    } else if (method == QLatin1String("SessionBegin")) {
        bDebug(9) << "SessionBegin";
    } else {
        qWarning() << "NetProtoKiv::messageResponse()"
                   << "unknown soap action" << method;
        printRedactedSoap(result);
    }
}

void NetProtoKiv::messageError(NetModule::ResponseStatus status, const NetReplyData& record)
{
    if (!record.contains("soap:method")) {
        httpMessageResponse(status, record);
        return;
    }
    const QString method = record.getString("soap:method");
    const BSoapValue result = soapResponseStruct(record);
    bDebug(5) << "messageError" << method << "messageId:" << record.getInt(":messageId");
    // The SOAP fault is printed only from debug level 6 on, through the redaction helper.
    if (BDebug::enabled(6)) {
        const BSoapMessage message = record.get("soap:message").value<BSoapMessage>();
        if (message.isValid() && message.isFault())
            qDebug().noquote() << Redact::text(message.faultCode().toString())
                               << Redact::text(message.faultString().toString());
    }
    const QString text = result["status"].toString();

    if (handleTransferError(status, method, record, result)) {
    } else if (method == QLatin1String("Auth")) {
        // These statuses mean the account cannot log in, so retrying is pointless: the validator
        // stops and every waiting request fails at once.
        if (text == QLatin1String("Forbidden") || text == QLatin1String("PermissionError")) {
            // The service's own words where it gives them, else what its
            // status says.
            QString reason = result["errorMessage"].toString().trimmed();
            if (reason.isEmpty())
                reason = text == QLatin1String("Forbidden")
                             ? tr("The Drommel name or the password is wrong.")
                             : tr("The service does not let this Drommel log in.");
            setLoginFailed(reason);
            // No session will come of it: what waited for it fails now.
            stopValidator();
            failRequests(pendingMessages());
        } else {
            // Any other Auth failure only marks the login as failed; nothing waiting is failed
            // here.
            setLogged(false, true);
        }
    } else if (method == QLatin1String("KivEvents")) {
        // Not sent for want of a session: kept for the next one.
        if (record.getBool("KIV:loggedOut")) {
            _offlineEvents.append(record.get("kiv:events").value<KivEventList>());
            storeOfflineEvents();
        }
    } else if (method == QLatin1String("SetSettings")) {
        qWarning() << "NetProtoKiv: SetSettings failed.";
    } else if (method == QLatin1String("CheckEvents")) {
        ++_checkEventsFailures;
        // With a repeat count of 3, the fourth failure in a row starts a relogin. Each further
        // failure does too, until a poll succeeds, while relogin itself ignores calls made during
        // a login.
        if (Settings::protoKivCheckEventsRepeatCount.get() < _checkEventsFailures)
            relogin();
    } else if (handleFolderError(status, method, record, result)) {
    }
    // The folder actions, SavePlaylist, Download and UploadToken failures are
    // handled by their own code; the others need nothing.
}

void NetProtoKiv::messageCleanup(const NetReplyData& record)
{
    // Only this request's entry: a newer one for the same upload (an
    // address asked ahead that was dropped and asked again) stays.
    if (record.getString("soap:method") == QLatin1String("UploadToken")) {
        const fileid_t id = record.getLongLong(QStringLiteral("kiv:uploadId"));
        // Compares the whole record, so the entry is removed only if it is still this request.
        if (_fileMessages.value(id) == record)
            _fileMessages.remove(id);
    }
    transferCleanup(record);
}

bool NetProtoKiv::handlePartialMessage(const NetReplyData& record)
{
    if (record.getString("soap:method") == QLatin1String("Download")) {
        // A download in a sequence passes its disposition, request id and resend timeout on to the
        // next record of the sequence before the engine continues with it.
        NetReplyDataList rest = record.get("soap:sequenceList").value<NetReplyDataList>();
        if (!rest.isEmpty()) {
            NetReplyData next = rest.first();
            const QString disposition = record.getString("kiv:downloadDisposition");
            if (!disposition.isEmpty())
                next.set("kiv:downloadDisposition", disposition);
            const QString requestId = record.getString("kiv:downloadRequestId");
            if (!requestId.isEmpty())
                next.set("kiv:downloadRequestId", requestId);
            next.set(":resentTimeout", record.getInt(":resentTimeout", 0));
        }
    }
    return NetModuleSoap::handlePartialMessage(record);
}

void NetProtoKiv::abortMessageConnection(const NetReplyData& record)
{
    bDebug(6) << "abortMessageConnection"
              << "  messageId:" << record.getInt(":messageId")
              << record.getString("KIV:action") + QLatin1Char('/') + record.getString("soap:method")
              << "timeouted:" << record.getBool(":timeout") << "aborted:" << record.isAborted();
    // A request that runs on a NetFile is aborted at the file. The SOAP layer is skipped, and a
    // time-out is passed on as timeoutAbort so the file records why it stopped.
    if (NetFile* file = dataNetFile(record)) {
        NetModule::abortMessageConnection(record);
        if (record.getBool(":timeout"))
            file->timeoutAbort();
        else
            file->abort();
        return;
    }
    NetModuleSoap::abortMessageConnection(record);
}

void NetProtoKiv::httpMessageResponse(NetModule::ResponseStatus status, const NetReplyData& record)
{
    const QString action = record.getString("KIV:action");
    bDebug(6) << "httpMessageResponse" << action << status;
    if (action == QLatin1String("resume/check") || action == QLatin1String("upload-file")) {
        NetFile* file = dataNetFile(record);
        // Without a file, the handlers get a null element.
        const QDomElement answer = file ? file->document().documentElement() : QDomElement();
        if (action == QLatin1String("resume/check"))
            handleResumeCheck(status, record, answer);
        else
            handleFile(status, record, file, answer);
        return;
    }
    qWarning() << "NetProtoKiv::httpMessageResponse()"
               << "unknown http action" << action;
}

void NetProtoKiv::finished()
{
    // Runs only as a NetFile's slot; any other sender is ignored.
    NetFile* file = qobject_cast<NetFile*>(sender());
    if (!file)
        return;
    NetReplyData record = netReplyData(file);
    // Unlinked first, so the record no longer points to a file that is finishing. It is linked
    // again around handleMessage below.
    if (!record.isNull() && dataNetFile(record) == file)
        resetDataNetFile(record);
    // Any upload entry for this file is dropped, whatever the outcome.
    const fileid_t listedId = _uploadFiles.key(file, -1);
    if (listedId != -1)
        _uploadFiles.remove(listedId);

    // A file with no record attached carries its action as a property.
    const QString action =
        record.isNull() ? file->property("action").toString() : record.getString("KIV:action");
    if (action == QLatin1String("upload-file") && BDebug::enabled(6)) {
        const QDateTime start = record.get("kiv:startTime").toDateTime();
        const qint64 seconds = start.isValid() ? start.secsTo(QDateTime::currentDateTime()) : 0;
        const qint64 size = file->totalSize();
        // For example, 10485760 bytes in 20 s gives 524288 bytes per second. A duration of 0
        // prints 0 instead of dividing.
        qDebug() << "file-upload:" << listedId << "time took:" << seconds << "content-length" << size
                 << "size/time" << (seconds > 0 ? size / seconds : 0) << "bytes/second";
    }
    bDebug(9) << "NetProtoKiv::finished"
              << "action:" << action << "status:" << file->httpStatus();
    if (action == QLatin1String("http"))
        return;
    if (action == QLatin1String("probe")) {
        // Any answer of the server but its failure to serve: the service is
        // there (a missing top page is an answer too).
        const int status = file->httpStatus();
        file->deleteLater();
        // Status 404 counts as an answer; 503 and 0, when nothing answered at all, do not.
        if (status > 0 && status < 500)
            emit serviceAnswered();
        return;
    }

    if (record.getBool("KIV:loggedOut"))
        return; // reported when the session ended
    if (file->isAborted() || record.isAborted()) {
        // Only records with a real message id are in the pool to remove.
        if (!record.isNull() && record.getInt(":messageId") > 0) {
            removeMessage(record);
            qWarning() << "NetProtoKiv::finished()  message:" << record.getInt(":messageId") << "ABORT !!!"
                       << "for fileId:" << listedId;
        }
        return;
    }

    ResponseStatus status = Success;
    int res = -9999;
    QDomElement root;
    // An HTTP error status is the server's answer, not a network failure,
    // although the reply reports it as an error too. The status code may be
    // gone with the reply by now; the error's kind still tells.
    const int code = int(file->error());
    // QNetworkReply's content errors (201 to 299) and server errors (401 to 499) stand for HTTP
    // error statuses, so they count even when the status code itself is gone.
    const bool httpError =
        file->httpStatus() > 399 || (code >= 201 && code <= 299) || (code >= 401 && code <= 499);
    // A network failure or a time-out is reported as Timeout, a passing failure.
    if ((file->error() != QNetworkReply::NoError && !httpError) || file->isTimeouted() ||
        record.getBool(":timeout")) {
        bDebug(6) << "finished"
                  << "NetFile error:" << file->error() << "NetFile timeouted:" << file->isTimeouted()
                  << "NetReplyData timeouted:" << record.getBool(":timeout");
        status = Timeout;
    } else if (isDataFlag(record, "KIV:failed") || httpError) {
        status = LoginError;
    } else {
        QByteArray body;
        file->parseXml(&body);
        root = file->document().documentElement();
        // A body that does not parse counts as a passing failure.
        if (root.isNull()) {
            bDebug(6) << "finished"
                      << "(xml-parse-error)"
                      << "action:" << action << "fileId:" << listedId << "data:" << Redact::bytes(body);
            status = Timeout;
        } else if (root.tagName() == QLatin1String("resp")) {
            bool ok = false;
            // A "res" attribute that is missing or not a number counts as 0, and so as an error.
            // Only 1 is success, and a root other than "resp" leaves the status at Success.
            res = root.attribute(QStringLiteral("res")).toInt(&ok);
            if (!ok)
                res = 0;
            if (res == 1)
                file->setStatus(QStringLiteral("OK"));
            else
                status = LoginError;
        }
    }

    if (action == QLatin1String("resume/check")) {
        // The storage server's -4, and an HTTP error that is not its refusal
        // of the request (a server error, a time-out of its own), are
        // passing failures: the upload keeps its address and offset.
        if (status == LoginError && (res == -4 || (httpError && !isHttpRefusal(file))))
            status = Timeout;
        // handleMessage and the resume handler find the file through the record. The link is
        // removed afterwards unless the handler has put another file there.
        setDataNetFile(record, file);
        handleMessage(status, record);
        if (dataNetFile(record) == file)
            resetDataNetFile(record);
    } else if (action == QLatin1String("upload-file")) {
        // Answered directly, without the engine's rules.
        handleFile(status, record, file, root);
    } else {
        qWarning() << "NetProtoKiv::finished()"
                   << "unknown action:" << action;
    }
}

void NetProtoKiv::headers()
{
    // Passed straight to the NetModule base.
    NetModule::headers();
}

void NetProtoKiv::connectionError(QNetworkReply::NetworkError code)
{
    NetFile* file = qobject_cast<NetFile*>(sender());
    bDebug(5) << "code" << code << (file ? file->errorString() : QString()) << file;
    if (!file)
        return;
    NetReplyData record = netReplyData(file);
    if (BDebug::enabled(5)) {
        qDebug() << "connectionError";
        record.debugDump();
    }
    // The handlers find the file through the record, so a record without one is linked to the
    // sender.
    if (!dataNetFile(record))
        setDataNetFile(record, file);
    _uploadFiles.remove(record.getLongLong(QStringLiteral("kiv:uploadId")));
    // A file that has stopped running is cut off from finished, so its error is reported here
    // alone.
    if (!file->isRunning())
        disconnect(file, &NetFile::replyAvailable, this, &NetProtoKiv::finished);
    messageError(Timeout, record);
}

// An HTTP error that refuses the request itself (a 4xx status): asking the
// same again will not help. Server errors, 408 and 429 pass. Without the
// status, the kind of the transfer's error tells.
bool NetProtoKiv::isHttpRefusal(const NetFile* file)
{
    // Without a file there is nothing to judge, so the failure is not treated as a refusal.
    if (!file)
        return false;
    const int status = file->httpStatus();
    // 404 refuses; 408, 429 and 503 do not.
    if (status >= 400)
        return status < 500 && status != 408 && status != 429;
    const int code = int(file->error());
    // With no status: 203 (content not found) refuses, while 299, the unknown content error, does
    // not.
    return code >= 201 && code <= 299 && code != QNetworkReply::UnknownContentError;
}

// --- record accessors -------------------------------------------------------

void NetProtoKiv::setDataFlag(NetReplyData record, const char* key, bool value)
{
    record.set(key, value);
}

bool NetProtoKiv::isDataFlag(const NetReplyData& record, const char* key)
{
    return record.getBool(key, false);
}

void NetProtoKiv::setFailed(NetReplyData record, bool failed)
{
    setDataFlag(record, "KIV:failed", failed);
}

void NetProtoKiv::setDataNetFile(NetReplyData record, QObject* file)
{
    record.set("KIV:netFile", QVariant::fromValue(file));
}

void NetProtoKiv::resetDataNetFile(NetReplyData record)
{
    record.set("KIV:netFile", QVariant::fromValue<QObject*>(nullptr));
}

NetFile* NetProtoKiv::dataNetFile(const NetReplyData& record)
{
    // Null when nothing is linked, when the link was reset, or when the object is not a NetFile.
    return qobject_cast<NetFile*>(record.get("KIV:netFile").value<QObject*>());
}

void NetProtoKiv::setNetReplyData(QObject* object, const NetReplyData& record)
{
    // A null object is skipped, and netReplyData then returns an empty record.
    if (object)
        object->setProperty("kiv:data", QVariant::fromValue(record));
}

NetReplyData NetProtoKiv::netReplyData(QObject* object)
{
    return object ? object->property("kiv:data").value<NetReplyData>() : NetReplyData();
}

// --- event polling ----------------------------------------------------------

void NetProtoKiv::sendCheckEvents()
{
    // A poll is made for the session; without one nobody waits for it, and a
    // failed poll would count towards a login nobody asked for.
    if (token().isEmpty())
        return;
    ShellServices* shell = ShellServices::instance();
    BSoapArgs args = soapArgs();
    BSoapStruct stats(BSoapQName("stats"));
    const bool uploading = shell && shell->isUploading();
    const bool playing = shell && shell->isPlaying();
    const bool downloading = shell && shell->isDownloading();
    // The shell's activity flags; without a shell, all of them are false.
    stats.append(BSoapValue(BSoapQName("isUploading"), uploading));
    stats.append(BSoapValue(BSoapQName("isPlaying"), playing));
    stats.append(BSoapValue(BSoapQName("isDownloading"), downloading));
    // Tab 2 for the uploader, 3 for the player, 4 for the downloader; otherwise 1 if the panel is
    // visible and 0 if not.
    int tab = 0;
    const QString active = shell ? shell->activeModuleName() : QString();
    if (active == QLatin1String("uploader"))
        tab = 2;
    else if (active == QLatin1String("player"))
        tab = 3;
    else if (active == QLatin1String("downloader"))
        tab = 4;
    else if (shell && shell->isPanelVisible())
        tab = 1;
    stats.arg(BSoapQName("panelSelectedTab"), tab);
    stats.arg(BSoapQName("animation"), shell && shell->isAnimationVisible() ? 2 : 0);
    args.append(stats);

    NetReplyData record = prepareSendSoap(QStringLiteral("CheckEvents"), args);
    // A missed poll is not sent again; the next one replaces it.
    record.set(":noRetransmit", true);
    newMessage(record);
    // Set after newMessage, which resets it.
    record.set(":sessionBound", true);

    _lastCheckEvents = QTime::currentTime();
    // The list is kept in descending order, so its last entry is the shortest interval.
    checkEventsTimer()->start(_checkEventsIntervals.isEmpty() ? checkEventsPeriodMs()
                                                              : _checkEventsIntervals.last());
}

void NetProtoKiv::registerCheckEventsInterval(int ms)
{
    // An empty list gives INT_MAX, so any registration counts as shorter.
    const int old = _checkEventsIntervals.isEmpty() ? INT_MAX : _checkEventsIntervals.last();
    int i = 0;
    // The list stays in descending order: 5000 inserted into [30000] gives [30000, 5000].
    // Duplicates are kept, so matched register and unregister calls balance.
    while (i < _checkEventsIntervals.size() && _checkEventsIntervals.at(i) > ms)
        ++i;
    _checkEventsIntervals.insert(i, ms);
    // While logged out only the registration is kept: a poll now would go
    // out without a session and count failures towards a login the user did
    // not ask for.
    if (_checkEventsIntervals.last() < old && isLogged()) {
        checkEventsTimer()->stop();
        sendCheckEvents();
    }
}

void NetProtoKiv::unregisterCheckEventsInterval(int ms)
{
    // Removes one matching entry. The running timer keeps its interval, and the next poll picks up
    // the new shortest one.
    _checkEventsIntervals.removeOne(ms);
}

void NetProtoKiv::handleAccountBalance(const BSoapValue& balance)
{
    if (!balance.isValid())
        return;
    bool changed = false;
    const BSoapValue transfer = balance["transfer"];
    if (transfer.isValid()) {
        if (soapDebug())
            printRedactedSoap(transfer);
        // Uses |= so all three values are parsed even after one has changed, and the signal is
        // emitted once.
        changed |= strToLongLong(&_transferValue, transfer["value"].toString());
        changed |= strToLongLong(&_transferLimit, transfer["limit"].toString());
        changed |= strToLongLong(&_transferExtra, transfer["extra"].toString());
    }
    const BSoapValue points = balance["points"];
    if (points.isValid())
        changed |= strToLongLong(&_points, points.toString());
    if (changed)
        emit accountBalanceChanged();
}

void NetProtoKiv::handleChanges(const BSoapValue& changes)
{
    if (!changes.isValid())
        return;
    bool ok = false;
    qint64 t = changes["folderModifyTime"].toString().trimmed().toLongLong(&ok);
    if (!ok)
        t = 0;
    // 0 means unknown, either on the local side (no tree loaded yet) or in the answer (missing or
    // not a number), and then nothing is compared.
    if (t == 0 || _rootFolder.folderModifyTime == 0)
        return;
    // Only a newer server time fetches the tree: with a local time of 100, an answer of 120
    // triggers it, while 100 does not.
    if (t > _rootFolder.folderModifyTime)
        sendGetFolders(0, 0);
}

void NetProtoKiv::sendStats()
{
    // Sent only when the session announcement is enabled in the settings.
    if (!Settings::protoWekivSessionEnabled.get())
        return;
    NetReplyData record =
        prepareSendSoap(QStringLiteral("SessionBegin"), accountArgs(userName(), passwordHash(), true));
    woSession(record);
    // Goes to the session host as an uncompressed message outside the SOAP session, carrying the
    // account arguments with "os".
    record.set("soap:url", QStringLiteral("http://%1/session").arg(_sessionHost));
    record.set("soap:gzip", false);
    newMessage(record);
}

void NetProtoKiv::sendCheckMusic() {}

// --- folders (the requests the session needs) -------------------------------

NetReplyData NetProtoKiv::sendGetFolders(int rootFolder, int depth)
{
    // While waitingForFolders() reports a request in flight, a second whole-tree request sends
    // nothing and returns an empty record.
    if (rootFolder == 0 && waitingForFolders() > 0)
        return NetReplyData();
    BSoapArgs args = soapArgs();
    args.arg(BSoapQName("drommelId"), _drommelId);
    args.arg(BSoapQName("folderId"), rootFolder);
    args.arg(BSoapQName("depth"), depth);
    NetReplyData record = prepareSendSoap(QStringLiteral("Folders"), args);
    // The folder id and depth are stored on the record, so they can be read back when its reply
    // arrives.
    record.set("kiv:folderId", rootFolder);
    record.set("kiv:depth", depth);
    newMessage(record);
    // Set after newMessage, which resets it, as in sendCheckEvents.
    record.set(":sessionBound", true);
    return record;
}

NetReplyData NetProtoKiv::sendGetFolders(int rootFolder)
{
    return sendGetFolders(rootFolder, 0);
}

NetReplyData NetProtoKiv::sendGetFolders()
{
    return sendGetFolders(0, 0);
}

// --- client events ----------------------------------------------------------

void NetProtoKiv::kivEvent(const QString& name, const QVariant& value)
{
    kivEvents(KivEventList(KivEvent(name, value)));
}

void NetProtoKiv::kivEvents(const KivEventList& events)
{
    // Empty lists are dropped, so nothing empty is stored or sent.
    if (events.isEmpty())
        return;
    _offlineEvents.append(events);
    // Everything queued goes out with the new events while logged in; otherwise the whole queue is
    // saved to the settings.
    if (isLogged())
        takeOfflineEvents();
    else
        storeOfflineEvents();
}

void NetProtoKiv::takeOfflineEvents()
{
    const KivEventList copy = _offlineEvents;
    // The queue and its stored copy are cleared before sending. A send that fails for want of a
    // session puts the events back through messageError.
    _offlineEvents.clear();
    Settings::protoKivKivEvents.remove();
    sendKivEvents(copy);
}

void NetProtoKiv::storeOfflineEvents()
{
    Settings::protoKivKivEvents.set(_offlineEvents.toStoredForm());
}

NetReplyData NetProtoKiv::sendKivEvents(const KivEventList& events)
{
    if (events.isEmpty())
        return NetReplyData();
    BSoapArgs args = soapArgs();
    // The timestamp is sent as 0, and each value is sent as its string form.
    args.arg(BSoapQName("timestamp"), 0);
    BSoapStruct list(BSoapQName("events"));
    for (const KivEvent& e : events) {
        BSoapStruct event(BSoapQName("Event"));
        event.arg(BSoapQName("name"), e.name);
        event.arg(BSoapQName("value"), e.value.toString());
        list.append(event);
    }
    args.append(list);
    NetReplyData record = prepareSendSoap(QStringLiteral("KivEvents"), args);
    // Marked so it does not trigger a relogin; the events themselves stay on the record so
    // messageError can queue them again.
    record.set(":noRelog", true);
    record.set("kiv:events", QVariant::fromValue(events));
    newMessage(record);
    return record;
}

NetReplyData NetProtoKiv::sendKivEvent(const QString& name, const QVariant& value)
{
    return sendKivEvents(KivEventList(KivEvent(name, value)));
}

// --- service settings -------------------------------------------------------

void NetProtoKiv::sendGetSettings()
{
    sendSoap(QStringLiteral("GetSettings"), soapArgs());
}

void NetProtoKiv::sendSetSettings(bool downloadByKiv)
{
    // An unchanged value sends nothing. The cache is updated before the request is sent.
    if (downloadByKiv == _downloadByKiv)
        return;
    _downloadByKiv = downloadByKiv;
    BSoapArgs args = soapArgs();
    BSoapStruct settingsStruct(BSoapQName("settings"));
    settingsStruct.append(BSoapValue(BSoapQName("downloadByKiv"), downloadByKiv));
    args.append(settingsStruct);
    sendSoap(QStringLiteral("SetSettings"), args);
}

void NetProtoKiv::handleSettings(const BSoapValue& settingsValue)
{
    if (!settingsValue.isValid())
        return;
    const BSoapValue v = settingsValue["downloadByKiv"];
    if (!v.isValid())
        return;
    const QString text = v.toString().trimmed().toLower();
    // Trimmed and compared case-insensitively: "TRUE " and "1" mean true, while "yes" means false.
    const bool value = text == QLatin1String("true") || text == QLatin1String("1");
    // Compared with the stored setting rather than the cache, so the shell is refreshed only when
    // the setting itself changes.
    if (value == Settings::downloaderEnabled.get())
        return;
    _downloadByKiv = value;
    Settings::downloaderEnabled.set(value);
    if (ShellServices* shell = ShellServices::instance()) {
        shell->applyConf();
        shell->acceptSettingsChange();
        shell->updateSettingsWindow();
    }
}

void NetProtoKiv::forbidOfflineQueuing()
{
    // A logged-in session keeps queuing possible.
    if (isLogged())
        return;
    _queuingPossible = false;
    emit queuingPossible(false);
}
