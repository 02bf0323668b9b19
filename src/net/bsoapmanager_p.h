#pragma once

#include "bsoapmanager.h"
#include "keepalivehttpclient.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

class BSoapManagerPrivate : public QNetworkAccessManager
{
    Q_OBJECT
public:
    explicit BSoapManagerPrivate(BSoapManager* owner);

    BSoapManager* owner;
    QUrl hostUrl;
    QString action;
    bool compressData = false;
    bool ignoreSslErrors = false;
    BSoapSettings settings;
    // Plain-HTTP calls without a proxy go through this client of our own;
    // https and proxied calls through the access manager, which speaks both.
    KeepAliveHttpClient* transport;

    bool ownTransportServes(const QUrl& url) const;

private:
    friend class BSoapManager;
private slots:
    void soapReplyFinished();
    void soapReplyError(QNetworkReply::NetworkError code);
};
