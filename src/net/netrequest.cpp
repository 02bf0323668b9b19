/*
 * Builds and sends plain HTTP requests. Named parameters are percent-encoded into "name=value&…"
 * text; get() appends that text to the URL query, and post() stores it as the form body along with
 * the content type. Each send method first applies get() or post(), then prepare(), and wraps the
 * started reply in a parentless NetFile. The direct variants use a DirectNetworkReply in place of
 * a QNetworkAccessManager. The variants taking a QIODevice body also hand that device to the
 * NetFile.
 */
#include "netrequest.h"

#include "directnetworkreply.h"
#include "netfile.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

NetRequest::NetRequest(const QUrl& url) : QNetworkRequest(url) {}

NetRequest::NetRequest(const QString& url) : QNetworkRequest(QUrl(url)) {}

void NetRequest::setContentTypeHeader(const QString& contentType)
{
    _contentType = contentType;
}

void NetRequest::addIntParam(const QString& name, int value)
{
    params[name] = QString::number(value);
}

QByteArray NetRequest::encodeComponent(const QString& text)
{
    return QUrl::toPercentEncoding(text);
}

QByteArray NetRequest::encodedParams() const
{
    QByteArray out;
    // Pairs come out in QHash order, not insertion order. For example, name "a b" with value "1+1"
    // becomes "a%20b=1%2B1".
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        if (!out.isEmpty())
            out += '&';
        out += encodeComponent(it.key());
        out += '=';
        out += encodeComponent(it.value());
    }
    return out;
}

QUrl NetRequest::paramUrl(QUrl url) const
{
    if (params.isEmpty())
        return url;
    // The query is read fully encoded so that existing escapes join the new pairs unchanged: "x=1"
    // with params {a: "2"} gives "x=1&a=2".
    QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    if (!query.isEmpty())
        query += '&';
    query += encodedParams();
    // Strict: the already encoded text is taken as it stands ("%2B" stays).
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

NetRequest& NetRequest::get()
{
    setUrl(paramUrl(url()));
    return *this;
}

NetRequest& NetRequest::post()
{
    // The body is rebuilt from params on each call. When a QIODevice body is sent, this text is
    // still built, but the device is what goes out.
    _postData = encodedParams();
    if (!_contentType.isEmpty())
        setHeader(QNetworkRequest::ContentTypeHeader, _contentType);
    return *this;
}

void NetRequest::prepare(QNetworkRequest& request)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!request.hasRawHeader("Accept-Encoding"))
        request.setRawHeader("Accept-Encoding", "identity");
}

NetFile* NetRequest::get(QNetworkAccessManager* manager)
{
    get();
    prepare(*this);
    return new NetFile(manager->get(*this), nullptr);
}

NetFile* NetRequest::post(QNetworkAccessManager* manager)
{
    post();
    prepare(*this);
    return new NetFile(manager->post(*this, _postData), nullptr);
}

NetFile* NetRequest::post(QNetworkAccessManager* manager, QIODevice* body)
{
    post();
    prepare(*this);
    auto* file = new NetFile(manager->post(*this, body), nullptr);
    file->setLocalDevice(body);
    return file;
}

NetFile* NetRequest::directGet()
{
    get();
    prepare(*this);
    return new NetFile(new DirectNetworkReply(*this, QNetworkAccessManager::GetOperation), nullptr);
}

NetFile* NetRequest::directPost(QIODevice* body)
{
    // The reply starts with an empty request and receives this one only after post() and
    // prepare(), so it carries the content type, redirect policy and Accept-Encoding.
    auto* reply = new DirectNetworkReply(QNetworkRequest(), QNetworkAccessManager::UnknownOperation);
    post();
    prepare(*this);
    reply->setRequest(*this);
    reply->post(body);
    auto* file = new NetFile(reply, nullptr);
    file->setLocalDevice(body);
    return file;
}

NetFile* NetRequest::directPost(const QByteArray& body)
{
    auto* reply = new DirectNetworkReply(QNetworkRequest(), QNetworkAccessManager::UnknownOperation);
    post();
    prepare(*this);
    reply->setRequest(*this);
    reply->post(body);
    return new NetFile(reply, nullptr);
}
