#pragma once

#include "bsoapmanager.h"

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

private:
    friend class BSoapManager;
private slots:
    void soapReplyFinished();
    void soapReplyError(QNetworkReply::NetworkError code);
};
