#pragma once

// What an upload left on the local stand-in of the service, for suites that
// check it from outside the client: an account's folders by their path below
// the account's root folder ("/Uploads/Trip/2010"), and the SHA-256 of the
// bytes stored for each file of a folder, by name, to compare with the
// local folder the files came from.
#include "localservicerunner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QUrlQuery>

#include <functional>

namespace StandInTree {

inline QByteArray sha256(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result();
}

inline QHash<QString, QJsonObject> folders(LocalServiceRunner& svc, const QString& login)
{
    QHash<QString, QJsonObject> out;
    std::function<void(const QJsonObject&)> walk = [&](const QJsonObject& f) {
        // The stand-in's path starts with the root folder's own name.
        out.insert(QLatin1Char('/') + f.value(QStringLiteral("path")).toString().section(QLatin1Char('/'), 2),
                   f);
        for (const QJsonValue& v : f.value(QStringLiteral("folders")).toArray())
            walk(v.toObject());
    };
    walk(svc.control(QStringLiteral("tree"), QUrlQuery{{QStringLiteral("login"), login}}, false).object());
    return out;
}

// The paths of the folder and of every folder below it, sorted.
inline QStringList folderPaths(LocalServiceRunner& svc, const QString& login, const QString& top)
{
    QStringList out;
    for (const QString& p : folders(svc, login).keys())
        if (p == top || p.startsWith(top + QLatin1Char('/')))
            out << p;
    out.sort();
    return out;
}

// Name and SHA-256 of each file the stand-in holds in the folder.
inline QHash<QString, QByteArray> storedFiles(LocalServiceRunner& svc, const QString& login,
                                              const QString& path)
{
    QHash<QString, QByteArray> out;
    const QJsonObject folder = folders(svc, login).value(path);
    for (const QJsonValue& v : folder.value(QStringLiteral("files")).toArray()) {
        const QJsonObject f = v.toObject();
        const qint64 realId = qint64(f.value(QStringLiteral("realId")).toDouble());
        out.insert(f.value(QStringLiteral("name")).toString(),
                   sha256(svc.dataDir() + QStringLiteral("/blobs/%1").arg(realId)));
    }
    return out;
}

// The same for the visible files that lie directly in a local folder.
inline QHash<QString, QByteArray> localFiles(const QString& folder)
{
    QHash<QString, QByteArray> out;
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files))
        out.insert(f.fileName(), sha256(f.filePath()));
    return out;
}

} // namespace StandInTree
