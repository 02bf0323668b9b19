/*
 * Forwards what the transfer code needs from the core runtime to the global helpers. It converts
 * the thumbnail key between QByteArray and Latin-1 QString around each call.
 */
#include "transfercore.h"

#include "filetools.h"
#include "itools.h"
#include "redact.h"

QString TransferCore::safePathSegment(const QString& name)
{
    return validateFileName(name);
}

QStringList TransferCore::getThumbs(const QString& path, const QList<QSize>& sizes, int quality,
                                    QByteArray* key)
{
    // With a null key pointer a null string is passed, and the key the helper produces is dropped.
    QString k = key ? QString::fromLatin1(*key) : QString();
    const QStringList paths = ::getThumbs(path, sizes, quality, &k);
    if (key)
        *key = k.toLatin1();
    return paths;
}

QStringList TransferCore::getAvailableThumbs(const QByteArray& key, const QSize& min, const QSize& max)
{
    return ::getAvailableThumbs(QString::fromLatin1(key), min, max);
}

bool TransferCore::isImage(const QString& path)
{
    return ::isImage(path);
}

QString TransferCore::redact(const QString& text)
{
    return Redact::text(text);
}
