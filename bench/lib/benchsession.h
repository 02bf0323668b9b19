#pragma once

// The session the service benchmarks share: the settings that point the
// client at the stand-in, the demo account logged in with its uploads folder
// in the tree, and the stand-in's control requests (faults, files,
// addresses). The program links vktransferdriver.

#include "benchuploader.h"
#include "inifile.h"
#include "netfile.h" // transferdriver.h uses it whole
#include "netprotokiv.h"
#include "transferdriver.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QUrlQuery>

namespace BenchSession {

// The stand-in on `service` (host:port) for every address of the service,
// uploads posted straight to its storage.
inline void pointAtStandIn(const QString& service)
{
    IniFile::Ini& conf = *conf0;
    conf.set("proto-wekiv", "webservice-redirect", true);
    conf.set("proto-wekiv", "webservice-main", service);
    conf.set("proto-wekiv", "webservice-session", service);
    conf.set("proto-kiv", "direct-upload", true);
}

// Logs in as demo; true once the session is up, the uploads folder is in the
// tree and files can be queued, within a minute.
inline bool logInDemo(NetProtoKiv& proto)
{
    proto.setUser(QStringLiteral("demo"), QStringLiteral("demo"));
    proto.login();
    return TransferDriver::waitFor(
        [&] {
            return proto.isLogged() && proto.rootFolder()->folder(BenchUploader::kUploadsFolder) &&
                   proto.isQueuingPossible();
        },
        60000);
}

// Posts a control request of the stand-in ("_control/<path>") and returns
// its JSON answer.
inline QJsonObject control(const QString& service, const QString& path, const QUrlQuery& query = QUrlQuery())
{
    QNetworkAccessManager nam;
    nam.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(QStringLiteral("http://%1/_control/%2").arg(service, path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    QNetworkReply* reply = nam.post(request, query.toString(QUrl::FullyEncoded).toUtf8());
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    delete reply;
    return answer;
}

} // namespace BenchSession
