/*
 * Turns messages into SOAP requests, gzips their bodies on request, and posts them either through
 * its own plain-HTTP client or through the access manager that the private part is. Host, action,
 * compression and the certificate switch are stored on the private part and read at each submit.
 * Each reply's answer is parsed once: finished() handles a reply without error, errorOccurred()
 * one with an error. Either way the owner's responseReady() carries the result and the reply is
 * deleted from the event loop.
 */
#include "bsoapmanager.h"

#include "bsoapmanager_p.h"

#include <QDebug>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QSslError>

#include <zlib.h>

// The private part is itself the access manager and a QObject child of the manager; the transport
// is in turn its child.
BSoapManagerPrivate::BSoapManagerPrivate(BSoapManager* owner)
    : QNetworkAccessManager(owner), owner(owner), transport(new KeepAliveHttpClient(this))
{
}

bool BSoapManagerPrivate::ownTransportServes(const QUrl& url) const
{
    // Any scheme but http, compared without case, goes to the access manager, which also handles
    // https.
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0)
        return false;
    // The proxy the access manager would take for this address: its own,
    // else what the application's proxy settings answer for it.
    QNetworkProxy chosen = proxy();
    if (chosen.type() == QNetworkProxy::DefaultProxy)
        chosen = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url)).value(0);
    return chosen.type() == QNetworkProxy::NoProxy;
}

void BSoapManagerPrivate::soapReplyFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    // A failed reply is left to soapReplyError(), so that each reply is parsed and delivered only
    // once.
    if (!reply || reply->error() != QNetworkReply::NoError)
        return;
    const BSoapMessage message = BSoapMessage::parseSoap(settings, nullptr, reply, false);
    emit owner->responseReady(message);
    reply->deleteLater();
}

void BSoapManagerPrivate::soapReplyError(QNetworkReply::NetworkError code)
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply || code == QNetworkReply::NoError)
        return;
    // forceFault marks the message as a fault even when the body held a well-formed answer.
    const BSoapMessage message = BSoapMessage::parseSoap(settings, nullptr, reply, true);
    emit owner->responseReady(message);
    reply->deleteLater();
}

BSoapManager::BSoapManager(QObject* parent) : QObject(parent), d(new BSoapManagerPrivate(this)) {}

BSoapManager::~BSoapManager() = default; // d is a child object

void BSoapManager::setHost(const QString& host, bool https, int port)
{
    QUrl url;
    url.setScheme(https ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(host);
    // Port 0 leaves the URL without a port, so the scheme's default applies.
    if (port != 0)
        url.setPort(port);
    d->hostUrl = url;
}

QUrl BSoapManager::hostUrl() const
{
    return d->hostUrl;
}

void BSoapManager::setAction(const QString& action)
{
    d->action = action;
}

QString BSoapManager::action() const
{
    return d->action;
}

void BSoapManager::setCompressData(bool compress)
{
    d->compressData = compress;
}

bool BSoapManager::compressData() const
{
    return d->compressData;
}

void BSoapManager::ignoreSslErrors(bool ignore)
{
    // Warns only when the switch turns on, not on repeated true calls.
    if (ignore && !d->ignoreSslErrors)
        qWarning() << "BSoapManager: certificate errors of later requests are ignored";
    d->ignoreSslErrors = ignore;
}

bool BSoapManager::isIgnoringSslErrors() const
{
    return d->ignoreSslErrors;
}

QByteArray BSoapManager::gzipCompress(const QByteArray& data)
{
    z_stream strm = {};
    // Window bits 31: deflate with the gzip wrapper.
    if (deflateInit2(&strm, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    // deflateBound after deflateInit2 counts the gzip header and trailer,
    // which compressBound does not: one pass always fits.
    const uLong bound = deflateBound(&strm, uLong(data.size()));
    QByteArray out(int(bound), Qt::Uninitialized);
    strm.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    strm.avail_in = uInt(data.size());
    strm.next_out = reinterpret_cast<Bytef*>(out.data());
    strm.avail_out = uInt(out.size());
    const int rc = deflate(&strm, Z_FINISH);
    const uLong produced = strm.total_out;
    const int endRc = deflateEnd(&strm);
    // Even empty input yields gzip header and trailer bytes, so zero output is a failure and an
    // empty result only ever means failure.
    if (rc != Z_STREAM_END || endRc != Z_OK || produced == 0)
        return QByteArray();
    out.truncate(int(produced));
    return out;
}

QNetworkReply* BSoapManager::submitRequest(const BSoapMessage& message, const QString& path)
{
    QUrl url = d->hostUrl;
    // setPath replaces any path on the host URL, so each call posts to the given path on the
    // stored host.
    url.setPath(path);
    QNetworkRequest request(url);
    request.setRawHeader("SOAPAction", d->action.toLatin1());

    // Indent -1 writes the envelope without line breaks or indentation.
    QByteArray body = message.toXmlByteArray(d->settings, -1);
    QString contentType = BSoapMessage::soapContentType;
    if (d->compressData) {
        const QByteArray packed = gzipCompress(body);
        // When compression fails, the plain body goes out with the plain content type and no
        // Content-Encoding header.
        if (!packed.isEmpty()) {
            body = packed;
            request.setRawHeader("Content-Encoding", "gzip");
            contentType = BSoapMessage::soapGzipContentType;
        }
    }
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);

    const bool own = d->ownTransportServes(url);
    // The proxy check runs for each request, so a later change to the proxy settings moves later
    // requests to the other path.
    QNetworkReply* reply = own ? d->transport->post(request, body) : d->post(request, body);
    QObject::connect(reply, &QNetworkReply::finished, d, &BSoapManagerPrivate::soapReplyFinished);
    QObject::connect(reply, &QNetworkReply::errorOccurred, d, &BSoapManagerPrivate::soapReplyError);
    // Replies from the own client are plain http, which has no certificates to ignore.
    if (d->ignoreSslErrors && !own) {
        // Only this reply's errors: the manager reports those of every reply.
        QObject::connect(d, &QNetworkAccessManager::sslErrors, reply,
                         [reply](QNetworkReply* which, const QList<QSslError>&) {
                             // The receiver is the reply, so this connection ends when the reply
                             // is deleted.
                             if (which == reply)
                                 reply->ignoreSslErrors();
                         });
    }
    return reply;
}

QByteArray BSoapManager::toXmlByteArray(const BSoapMessage& message, int indent) const
{
    return message.toXmlByteArray(d->settings, indent);
}

QString BSoapManager::toXmlString(const BSoapMessage& message, int indent) const
{
    return message.toXmlString(d->settings, indent);
}

BSoapMessage BSoapManager::parseXmlDocument(const QString& text) const
{
    // The text parse has no options of its own; the settings only travel.
    return BSoapMessage::parseXmlDocument(text);
}
