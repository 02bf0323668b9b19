/*
 * Sends SOAP calls through the request engine and routes their parsed answers back into its answer
 * rules. A send builds a record of method, arguments and action, and newMessage() numbers and
 * pools it. The overridden sendMessage() then refreshes the token, builds the envelope and posts
 * it through the SOAP manager. It ties the reply to the record in both directions: the reply holds
 * the record as a property, and the record holds the reply under "soap:reply".
 * soapResponseHandler() recovers the record from the reply, stores the parsed message and calls
 * handleMessage(). For a multi-part send, handleMessage() then launches the next part, carrying
 * the remaining parts along.
 */
#include "netmodulesoap.h"

#include "bdebug.h"
#include "redact.h"
#include "settings.h"

#include <QNetworkReply>
#include <QRandomGenerator>
#include <QUrl>

namespace {

bool soapDebug()
{
    return Settings::networkSoapDebug.get();
}

bool soapUseGzip()
{
    return Settings::networkSoapUseGzip.get();
}

bool isSoapRecord(const NetReplyData& record)
{
    return record.contains("soap:method");
}

QObject* recordReply(const NetReplyData& record)
{
    return record.get("soap:reply").value<QObject*>();
}

} // namespace

NetModuleSoap::NetModuleSoap(QObject* parent) : NetModule(parent)
{
    // Registered so that BSoapMessage can travel through queued signals and QVariant. Gzip starts
    // from the setting, and sendMessage() sets it again for each record, where "soap:gzip" may
    // override it.
    qRegisterMetaType<BSoapMessage>("BSoapMessage");
    _soap.setCompressData(soapUseGzip());
    connect(&_soap, &BSoapManager::responseReady, this, &NetModuleSoap::soapResponseHandler);
}

NetModuleSoap::~NetModuleSoap()
{
    // The manager outlives this body; answers of replies it deletes must not
    // reach the overrides of a class that is already gone.
    disconnect(&_soap, nullptr, this, nullptr);
    // Runs after the disconnect, so replies that are deleted while the pool is emptied reach no
    // override.
    clearMessages();
}

void NetModuleSoap::setService(const QString& url, const QString& methodNamespace, const QString& actionBase)
{
    _serviceUrl = url;
    _methodNamespace = methodNamespace;
    _actionBase = actionBase;
}

BSoapArgs NetModuleSoap::soapArgs() const
{
    // Every send's arguments start with the token, which is an empty string before a login;
    // sendMessage() treats that empty token as "made without a session".
    BSoapArgs args;
    args.arg(BSoapQName("token"), token());
    return args;
}

BSoapValue NetModuleSoap::soapResponseStruct(const NetReplyData& record) const
{
    const BSoapMessage message = record.get("soap:message").value<BSoapMessage>();
    // Callers can index the result without checking it, because an unparsed or missing answer
    // gives an empty struct.
    if (message.isValid())
        return message;
    return BSoapValue(BSoapValue::Struct);
}

BSoapValue NetModuleSoap::recordArgs(const NetReplyData& record)
{
    const QVariant v = record.get("soap:args");
    // Records made by prepareSendSoap() hold BSoapArgs, and any other stored value is read as a
    // plain BSoapValue.
    if (v.userType() == qMetaTypeId<BSoapArgs>())
        return v.value<BSoapArgs>();
    return v.value<BSoapValue>();
}

// --- sends -----------------------------------------------------------------

NetReplyData NetModuleSoap::prepareSendSoap(const QString& method, const BSoapArgs& args,
                                            const QString& actionUrl)
{
    // Only the keys sendMessage() reads are set here; the engine adds its ":" keys when the record
    // enters the pool.
    NetReplyData record;
    record.set("soap:args", QVariant::fromValue(args));
    record.set("soap:method", method);
    record.set("soap:actionUrl", actionUrl);
    return record;
}

NetReplyData NetModuleSoap::sendSoap(const QString& method, const BSoapArgs& args, const QString& actionUrl)
{
    NetReplyData record = prepareSendSoap(method, args, actionUrl);
    // Its return is ignored; the caller matches the answer by the returned handle, which is the
    // same record that was pooled.
    newMessage(record);
    return record;
}

NetReplyData NetModuleSoap::sendSoap(const char* method, const BSoapArgs& args, const QString& actionUrl)
{
    return sendSoap(QString::fromLatin1(method), args, actionUrl);
}

NetReplyData NetModuleSoap::sendSequencedSoap(const QString& method, const BSoapValueList& parts,
                                              const QString& actionUrl)
{
    return sendSoap(method, parts, true, actionUrl);
}

NetReplyData NetModuleSoap::sendSequencedSoap(const char* method, const BSoapValueList& parts,
                                              const QString& actionUrl)
{
    return sendSoap(QString::fromLatin1(method), parts, true, actionUrl);
}

NetReplyData NetModuleSoap::sendSoapSequence(const QString& method, const BSoapValueList& parts,
                                             const QString& actionUrl)
{
    return sendSoap(method, parts, false, actionUrl);
}

NetReplyData NetModuleSoap::sendSoapSequence(const char* method, const BSoapValueList& parts,
                                             const QString& actionUrl)
{
    return sendSoap(QString::fromLatin1(method), parts, false, actionUrl);
}

NetReplyData NetModuleSoap::sendSoap(const QString& method, const BSoapValueList& parts, bool sequenced,
                                     const QString& actionUrl)
{
    // With no parts there is no first record to pool, so the caller gets a null handle.
    if (parts.isEmpty()) {
        qWarning() << "NetModuleSoap::sendSoap" << method << "without parts: nothing sent";
        return NetReplyData();
    }
    // One stamp for the whole send; the service joins the parts by it.
    const QString stamp = QString::number(QRandomGenerator::global()->generate() & 0x7fffffffu);
    // Each part gets its own full argument list: the token, then an optional sequence struct with
    // the shared stamp, index i and count, then the part's data. For example, 3 parts give part
    // values 0, 1 and 2, each with count 3.
    const int count = parts.size();
    NetReplyDataList records;
    for (int i = 0; i < count; ++i) {
        BSoapArgs args = soapArgs();
        if (sequenced) {
            BSoapStruct sequence(BSoapQName("sequence"));
            sequence.arg(BSoapQName("stamp"), stamp)
                ->arg(BSoapQName("part"), i)
                ->arg(BSoapQName("count"), count);
            args.append(sequence);
        }
        const BSoapValue& part = parts.at(i);
        // A struct or array part is flattened, so its children become top-level arguments; a
        // scalar part is appended as it is.
        if (part.isStruct() || part.isArray()) {
            for (const BSoapValue& child : part)
                args.append(child);
        } else {
            args.append(part);
        }
        NetReplyData record = prepareSendSoap(method, args, actionUrl);
        record.set("soap:sequenced", sequenced);
        records.append(record);
    }
    // Only the first record is pooled now, and the rest ride along under "soap:sequenceList". With
    // 3 parts, the first carries 2 records; handleMessage() sends the next one when an answer
    // arrives.
    NetReplyData first = records.takeFirst();
    first.set("soap:sequenceList", QVariant::fromValue(records));
    newMessage(first);
    return first;
}

bool NetModuleSoap::sendMessage(const NetReplyData& constRecord)
{
    NetReplyData record = constRecord;
    // Runs the engine's bookkeeping first; records without "soap:method" (plain GET/POST records)
    // need nothing more here.
    NetModule::sendMessage(record);
    if (!isSoapRecord(record))
        return true;

    const QString callActionBase = record.getString("soap:actionUrl");
    const QString method = record.getString("soap:method");
    BSoapValue args = recordArgs(record);

    // A resend after a new login carries the new session's token, and so
    // does a request made before the session existed (its token is empty);
    // the arguments in the record share the change.
    const BSoapValue sentToken = args["token"];
    const bool madeWithoutSession = sentToken.isValid() && sentToken.toString().isEmpty();
    // For example, a record with ":relogCount" 1 is resent with the token of the new session. No
    // replacement happens while the module has no token, so the old value stays.
    if ((record.getInt(":relogCount") > 0 || record.getInt(":repeatCount") > 0 || madeWithoutSession) &&
        !token().isEmpty())
        args.set(BSoapQName("token"), token());

    const QUrl url(record.contains("soap:url") ? record.getString("soap:url") : _serviceUrl);
    const QString ns =
        record.contains("soap:methodUrl") ? record.getString("soap:methodUrl") : _methodNamespace;
    QString action = callActionBase.isNull() ? _actionBase : callActionBase;
    // The slash is added only when missing: base "urn:svc" and method "Login" give
    // "urn:svc/Login", and "urn:svc/" gives the same.
    if (!action.endsWith(QLatin1Char('/')))
        action += QLatin1Char('/');
    action += method;

    // The address's own scheme stands: an https service stays https.
    const bool https = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    // QUrl reports -1 for a missing port, which becomes 0 here.
    _soap.setHost(url.host(), https, url.port() > 0 ? url.port() : 0);
    _soap.setCompressData(record.getBool("soap:gzip", soapUseGzip()));

    BSoapMessage message(args);
    message.setMethod(method, ns);
    const bool debug = soapDebug();
    if (debug)
        qDebug() << Redact::text(_soap.toXmlString(message, -1));

    _soap.setAction(action);
    QNetworkReply* reply = _soap.submitRequest(message, url.path(QUrl::FullyDecoded));
    // This property is how soapResponseHandler() finds the record again. The record is a shared
    // handle, so the "soap:reply" entry set next is visible through the property too.
    reply->setProperty("message", QVariant::fromValue(record));
    record.set("soap:reply", QVariant::fromValue<QObject*>(reply));
    // Never leave a dangling reply in the record, whoever deletes it.
    connect(reply, &QObject::destroyed, this, [record](QObject* gone) mutable {
        // The lambda holds its own handle, which keeps the record alive until the reply is gone.
        // It removes the key only if it still names this reply, so a newer reply stored by a
        // resend survives.
        if (recordReply(record) == gone)
            record.remove("soap:reply");
    });

    if (debug)
        qDebug().nospace().noquote() << moduleName() << " message SENT (try " << record.getInt(":repeatCount")
                                     << " relogs " << record.getInt(":relogCount")
                                     << "). ID: " << record.getInt(":messageId") << " (\"" << method << "\")";
    return true;
}

void NetModuleSoap::abortMessageConnection(const NetReplyData& record)
{
    if (!isSoapRecord(record)) {
        NetModule::abortMessageConnection(record);
        return;
    }
    // Its answer then arrives as a fault.
    if (auto* reply = qobject_cast<QNetworkReply*>(recordReply(record)))
        reply->abort();
}

void NetModuleSoap::removeMessage(const NetReplyData& constRecord)
{
    NetReplyData record = constRecord;
    // The arguments are dropped from the shared table, so every holder of the handle stops seeing
    // them once the message leaves the pool.
    if (isSoapRecord(record))
        record.remove("soap:args");
    NetModule::removeMessage(record);
}

// --- answers ---------------------------------------------------------------

void NetModuleSoap::soapResponseHandler(const BSoapMessage& message)
{
    QNetworkReply* reply = message.networkReply();
    NetReplyData record;
    if (reply)
        record = reply->property("message").value<NetReplyData>();
    // Both faults and unparsable answers count as LoginError, so the engine may log in again and
    // resend.
    const ResponseStatus status = (message.isFault() || !message.isValid()) ? LoginError : Success;
    if (record.isNull()) {
        // Not one of ours: the engine warns and ignores it.
        handleMessage(status, record);
        return;
    }

    if (soapDebug()) {
        qDebug().nospace().noquote() << moduleName() << " message being PROCESSED: \""
                                     << record.getString("soap:method")
                                     << "\" ID: " << record.getInt(":messageId") << " for: \""
                                     << message.name().name() << "\" response: " << int(status);
        if (BDebug::enabled(8))
            qDebug() << Redact::text(_soap.toXmlString(message, 2));
    }

    record.set("soap:message", QVariant::fromValue(message));
    handleMessage(status, record);
    // The reply key is cleared only if handling did not resend the message; a resend stores a new
    // reply, and that one stays.
    if (reply && recordReply(record) == reply)
        record.remove("soap:reply");
}

bool NetModuleSoap::handleMessage(NetModule::ResponseStatus status, const NetReplyData& constRecord)
{
    NetReplyData record = constRecord;
    NetReplyDataList rest = record.get("soap:sequenceList").value<NetReplyDataList>();
    // Plain sends have no "soap:sequenced" key and default to true, but with no list they already
    // leave at the early return below.
    const bool sequenced = record.getBool("soap:sequenced", true);

    // Failures and the last part (no list left) follow the engine's normal rules. In a sequenced
    // send, only that last answer reaches the caller.
    if (status != Success || rest.isEmpty())
        return NetModule::handleMessage(status, record);

    if (sequenced) {
        // Nothing is delivered for this part; a late answer of a part that
        // left the pool (logout, relogin) does not start the next one.
        if (!isPending(record)) {
            qWarning() << "handleMessage"
                       << "Message NOT in pool" << record.getInt(":messageId");
            return false;
        }
    } else if (!NetModule::handleMessage(status, record)) {
        return false;
    }

    // The answered part leaves the pool before the next one is pooled. The next part gets whatever
    // list remains, and the final part gets none, so its answer is delivered.
    record.setSending(false);
    removeMessage(record);
    handlePartialMessage(record);
    NetReplyData next = rest.takeFirst();
    if (!rest.isEmpty())
        next.set("soap:sequenceList", QVariant::fromValue(rest));
    return newMessage(next);
}
