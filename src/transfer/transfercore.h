#pragma once

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

// The few services of the core runtime that transfer items use, in one place.
namespace TransferCore {

// One safe local path segment made from a remote name.
QString safePathSegment(const QString& name);
// Cached thumbnails of a local file; key is the thumbnail key (in and out).
QStringList getThumbs(const QString& path, const QList<QSize>& sizes, int quality, QByteArray* key);
QStringList getAvailableThumbs(const QByteArray& key, const QSize& min, const QSize& max);
bool isImage(const QString& path);
// Masks secrets in text bound for the log.
QString redact(const QString& text);

} // namespace TransferCore
