#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QPair>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

class QBuffer;
class QIODevice;
class QImageReader;
class QObject;

// Roots of the skin pictures: the active skin's resource tree, the default
// pictures compiled into the program, and the picture suffix.
extern QString skinResourceMapRoot;    // ":/skin/"
extern QString skinAltResourceMapRoot; // ":/pixmaps/"
extern QString skinPixmapSuffix;       // ".png"

// One encoded thumbnail handed to a caller.
struct ThumbBuffer
{
    QBuffer* buffer = nullptr; // JPEG bytes; owned by the parent the caller gave
    QSize size;                // pixel size of the encoded image
    QSize requestedSize;       // the size that was asked for

    ThumbBuffer() = default;
    ThumbBuffer(QBuffer* b, const QSize& s, const QSize& requested)
        : buffer(b), size(s), requestedSize(requested)
    {
    }
};

// Requested thumbnail sizes: the absolute values are the bounding box; a
// negative component means "only when the source is larger than the box".
// A thumbnail keeps the aspect ratio and is never enlarged beyond the source.

// The size scaled into the box, each component at least 1.
QSize scaleSize(const QSize& size, const QSize& box, Qt::AspectRatioMode mode);

// Cheap tests whether a source holds a readable image (format probes read
// at most a few MiB).
bool isImage(const QString& path);
bool isImage(QIODevice* device);
bool isImage(QImageReader& reader);
// Whether the file's suffix names a format the program can write.
bool canWriteImage(const QString& path);

// Thumbnail cache in the cache folder ("thumbs/"). A key names one source
// image: 32 lower-case hexadecimal digits. Anything else is treated as an
// empty key and never reaches the file system.
bool isValidThumbKey(const QString& key);
// The key of a file: MD5 of the MD5 of its bytes followed by the MD5 of its
// UTF-8 path, in lower-case hex; empty when the file cannot be read.
QString thumbKeyForFile(const QString& path);
QString thumbsFolder();
QString thumbPath(const QString& key, const QSize& size);
bool isThumbExist(const QString& key, const QSize& size);
QStringList getAvailableThumbs(const QString& key, const QSize& minSize = QSize(),
                               const QSize& maxSize = QSize());
void removeThumb(const QString& key, const QSize& size = QSize());

// Cached thumbnail files of the sizes (list them largest first), made when
// missing; a null entry for a size that is skipped. The key, when given and
// valid, names the source; it receives the key used.
QStringList getThumbs(const QString& source, const QList<QSize>& sizes, int quality, QString* key = nullptr);
QString getThumb(const QString& source, const QSize& size, int quality, QString* key = nullptr);

// Thumbnails as in-memory JPEG buffers owned by the parent.
QList<ThumbBuffer> thumbImageBuffers(const QString& source, const QList<QSize>& sizes, QSize* sourceSize,
                                     int quality, QObject* parent, QString* key = nullptr);
QList<ThumbBuffer> thumbImageBuffersWoCache(const QString& source, const QList<QSize>& sizes,
                                            QSize* sourceSize, int quality, QObject* parent);
QImage thumbImage(QImageReader& reader, const QSize& maxSize, QSize* sourceSize = nullptr);
QBuffer* thumbImageBuffer(QImageReader& reader, const QSize& maxSize, QSize* sourceSize, int quality,
                          QObject* parent);

// The common path of the thumbnail functions above: the cache paths and the
// buffers (only with a parent).
QPair<QStringList, QList<ThumbBuffer>> buildThumbImages(const QString& source, QImageReader& reader,
                                                        const QList<QSize>& sizes, QSize* sourceSize,
                                                        int quality, QObject* parent, QString* key,
                                                        bool useCache);

// Skin pictures through the process-wide pixmap cache (GUI thread only).
bool isPixmapCached(const QString& key);
QPixmap cachedPixmap(const QString& key, const QString& file = QString());
QPixmap load_pixmap(const QString& name, const QString& alternative = QString(), bool useDefaults = true);
QIcon load_icon(const QString& name, const QString& alternative = QString());
