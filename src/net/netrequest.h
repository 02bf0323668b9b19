#pragma once

#include <QByteArray>
#include <QHash>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

class QIODevice;
class QNetworkAccessManager;
class NetFile;

// One plain HTTP request that is not a SOAP message: a URL with its headers,
// named text parameters that travel in the query (GET) or as a form body
// (POST), and the content type of that body. The send operations start the
// transfer and hand it back wrapped in a NetFile without a Qt parent.
//
// Parameter names and values are percent-encoded in full (everything but
// letters, digits and "-._~"): a "+" left as it stands would reach a form
// server as a space.
class NetRequest : public QNetworkRequest
{
public:
    NetRequest(const QUrl& url = QUrl());
    NetRequest(const QString& url);

    // Name -> value; callers write entries directly (params["action"] = ...).
    QHash<QString, QString> params;

    void setContentTypeHeader(const QString& contentType);
    QString contentTypeHeader() const { return _contentType; }
    void addIntParam(const QString& name, int value);
    // The form body that post() last built.
    QByteArray postData() const { return _postData; }

    // url with every parameter appended to its query, after what it had.
    QUrl paramUrl(QUrl url) const;
    // name=value pairs joined by "&", percent-encoded.
    QByteArray encodedParams() const;

    // Puts the parameters into the URL (again on every call).
    NetRequest& get();
    // Builds the form body and sets Content-Type (unless the content type is
    // empty); the URL stays without the parameters.
    NetRequest& post();

    NetFile* get(QNetworkAccessManager* manager);
    NetFile* post(QNetworkAccessManager* manager);
    NetFile* post(QNetworkAccessManager* manager, QIODevice* body);
    NetFile* directGet();
    NetFile* directPost(QIODevice* body);
    NetFile* directPost(const QByteArray& body);

    // What every request of ours carries before it goes out: redirects left
    // to the network file device (its rule is the only one), and an explicit
    // Accept-Encoding ("identity" unless the caller chose one, even a blank),
    // so that Qt offers no compression of its own and bytes arrive as stored.
    static void prepare(QNetworkRequest& request);
    // Full percent-encoding of one name or value.
    static QByteArray encodeComponent(const QString& text);

private:
    QByteArray _postData;
    QString _contentType = QStringLiteral("application/x-www-form-urlencoded; charset=utf-8");
};
