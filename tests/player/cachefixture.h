#pragma once

#include "playlistitem.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

// Fixtures of the media cache: names computed here independently of the
// cache's own code, so a change in the naming shows as a failing test.
namespace CacheFixture {

inline const char* domain()
{
    return "drommel.test";
}

inline QString keyLine(qint64 id, const QString& ext)
{
    return QStringLiteral(
               "music.%1/MusicFile.aspx?vantor_id={vantorid}&sess_id={sessid}&seed={seed}&id=%2&ext=.%3")
        .arg(QLatin1String(domain()))
        .arg(id)
        .arg(ext);
}

// A song without an extension (or with one no file name may carry) has a
// cache file without one.
inline QString name(qint64 id, const QString& ext)
{
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(keyLine(id, ext).toLatin1(), QCryptographicHash::Md5).toHex());
    return ext.isEmpty() ? hash : hash + QLatin1Char('.') + ext;
}

// One index entry as the index file holds it.
inline QByteArray entry(qint64 id, const QString& ext, quint64 seconds, qint64 size)
{
    return keyLine(id, ext).toLatin1() + '\n' + QByteArray::number(seconds) + '\n' +
           QByteArray::number(size) + '\n';
}

inline PlaylistItem musicItem(qint64 id, const QString& ext)
{
    PlaylistItem item;
    item.setUrl(QUrl(QStringLiteral("http://music.%1/MusicFile.aspx?id=%2&ext=.%3")
                         .arg(QLatin1String(domain()))
                         .arg(id)
                         .arg(ext)));
    return item;
}

} // namespace CacheFixture
