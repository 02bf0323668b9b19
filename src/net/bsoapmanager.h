#pragma once

#include "bsoapmessage.h"

#include <QObject>
#include <QUrl>

class BSoapManagerPrivate;
class QNetworkReply;

// Posts SOAP messages over HTTP, optionally with gzip bodies, and hands back
// each parsed reply (or failure) through responseReady().
class BSoapManager : public QObject
{
    Q_OBJECT
public:
    explicit BSoapManager(QObject* parent = nullptr);
    ~BSoapManager() override;

    void setHost(const QString& host, bool https, int port);
    QUrl hostUrl() const;
    void setAction(const QString& action);
    QString action() const;
    void setCompressData(bool compress);
    bool compressData() const;
    // Off unless a caller turns it on: then every later request accepts a
    // certificate that fails verification (the client never does; it is for
    // a test or private service whose certificate the caller vouches for).
    void ignoreSslErrors(bool ignore);
    bool isIgnoringSslErrors() const;

    // Posts the message to `path` on the host. The reply is deleted from the
    // event loop once its answer was delivered.
    QNetworkReply* submitRequest(const BSoapMessage& message, const QString& path);

    QByteArray toXmlByteArray(const BSoapMessage& message, int indent) const;
    QString toXmlString(const BSoapMessage& message, int indent) const;
    BSoapMessage parseXmlDocument(const QString& text) const;

    // gzip stream of `data`; an empty array when compression failed.
    static QByteArray gzipCompress(const QByteArray& data);

signals:
    void responseReady(const BSoapMessage& message);

private:
    friend class BSoapManagerPrivate;
    BSoapManagerPrivate* d;
};
