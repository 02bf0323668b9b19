/*
 * Makes JPEG thumbnails of an image at a list of sizes, either as files in a thumbs folder under
 * the cache location or as in-memory buffers, and loads skin pixmaps and icons through
 * QPixmapCache. buildThumbImages does the work behind getThumbs, thumbImageBuffers and
 * thumbImageBuffersWoCache. Cached files are named from a content key plus the magnitude of the
 * requested size. Sizes are taken in the caller's order: the first one wanted is decoded at
 * reduced size by the reader, and each later one is scaled from the one before it. The pixmap
 * helpers store every fallback they try under the primary name's key.
 */
#include "itools.h"

#include "appinfo.h"
#include "filetools.h"
#include "imagereaderdevice.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPixmapCache>
#include <QSaveFile>

// load_pixmap and load_icon join a root, a name and this suffix into both the resource path and
// the cache key, e.g. ":/skin/" + "open" + ".png".
QString skinResourceMapRoot = QStringLiteral(":/skin/");
QString skinAltResourceMapRoot = QStringLiteral(":/pixmaps/");
QString skinPixmapSuffix = QStringLiteral(".png");

namespace {

// Readers below this size are probed directly; larger ones through the
// capped view.
constexpr qint64 kSmallImageBytes = 2097152;

// A negative component marks a size wanted only when the source is larger; its magnitude is the
// box.
QSize absSize(const QSize& s)
{
    return QSize(qAbs(s.width()), qAbs(s.height()));
}

// A size with any side zero or negative counts as no bound in getAvailableThumbs.
bool isValidSize(const QSize& s)
{
    return s.width() > 0 && s.height() > 0;
}

// A size with a negative component is wanted only when the source exceeds
// its box in width or height.
bool isSkipped(const QSize& requested, const QSize& source)
{
    // Example: requested (-200,-200) with a 150x100 source is skipped, but with a 300x100 source
    // it is made. An unknown source of (-1,-1) skips every size that has a negative side.
    return (requested.width() < 0 || requested.height() < 0) && qAbs(requested.width()) >= source.width() &&
           qAbs(requested.height()) >= source.height();
}

// True when the cached file exists; with no parent that is the only check. Otherwise the whole
// file goes into a parent-owned buffer, is checked as an image, and its size is read. False makes
// the caller decode and write the thumbnail again.
bool loadThumbData(const QString& path, const QSize& requested, QObject* parent, QList<ThumbBuffer>& buffers)
{
    if (path.isEmpty() || !QFile::exists(path))
        return false;
    if (!parent)
        return true; // the caller only wants the file
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QBuffer* buffer = new QBuffer(parent);
    buffer->setData(f.readAll());
    if (buffer->data().isEmpty() || !isImage(buffer)) {
        delete buffer; // made again by the caller, and the file written over
        return false;
    }
    QSize size;
    {
        // Scoped so the reader is gone before the buffer is closed and handed on.
        QImageReader reader(buffer);
        size = reader.size();
    }
    buffer->close();
    // The size recorded is the cached image's own size; requested may still carry negative sides.
    buffers << ThumbBuffer(buffer, size, requested);
    return true;
}

void writeCacheFile(const QString& path, const QByteArray& bytes)
{
    // Written whole or not at all: a reader never sees half a thumbnail.
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size())
        f.commit();
}

// Quality is clamped to 30..100 (10 becomes 30). With a parent the encoded buffer is kept and the
// same bytes go to the cache file. Without one, the file is written only when encoding succeeds.
void saveThumbData(const QImage& image, const QString& path, const QSize& size, const QSize& requested,
                   int quality, QObject* parent, QList<ThumbBuffer>& buffers, bool useCache)
{
    quality = qBound(30, quality, 100);
    if (parent) {
        QBuffer* buffer = new QBuffer(parent);
        buffer->open(QIODevice::WriteOnly);
        image.save(buffer, "jpeg", quality);
        buffer->close();
        buffers << ThumbBuffer(buffer, size, requested);
        if (useCache && !path.isEmpty())
            writeCacheFile(path, buffer->data());
    } else if (useCache && !path.isEmpty()) {
        QBuffer encoded;
        encoded.open(QIODevice::WriteOnly);
        if (image.save(&encoded, "jpeg", quality))
            writeCacheFile(path, encoded.data());
    }
}

} // namespace

// Clamping each side to at least 1 keeps extreme shapes valid: 4000x10 fitted into 100x100 gives
// 100x0, returned as 100x1.
QSize scaleSize(const QSize& size, const QSize& box, Qt::AspectRatioMode mode)
{
    QSize s = size;
    s.scale(box, mode);
    return QSize(qMax(1, s.width()), qMax(1, s.height()));
}

bool isImage(const QString& path)
{
    ImageReaderDevice device(path);
    if (!device.isOpen())
        return false;
    QImageReader reader(&device);
    return reader.canRead();
}

// Leaves the device as it found it: an open device is put back at its old position, and a closed
// one is opened and closed again. The view and reader are scoped so they are gone before that
// restore.
bool isImage(QIODevice* device)
{
    if (!device)
        return false;
    const bool wasOpen = device->isOpen();
    qint64 position = 0;
    if (wasOpen)
        position = device->pos();
    else if (!device->open(QIODevice::ReadOnly))
        return false;
    bool result;
    {
        ImageReaderDevice view(device);
        QImageReader reader(&view);
        result = reader.canRead();
    }
    if (wasOpen)
        device->seek(position);
    else
        device->close();
    return result;
}

// A reader with no device reports a size of -1 and takes the direct path.
bool isImage(QImageReader& reader)
{
    QIODevice* device = reader.device();
    const qint64 size = device ? device->size() : -1;
    if (size <= kSmallImageBytes)
        return reader.canRead();
    return isImage(device);
}

bool canWriteImage(const QString& path)
{
    // Only the part after the last slash is searched for a dot, so "/a.b/photo" has no extension
    // and gives false, while "/a/photo.JPG" is looked up as "jpg".
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    return QImageWriter::supportedImageFormats().contains(name.mid(dot + 1).toLatin1().toLower());
}

// The check accepts only lowercase hex, e.g. an uppercase "A" anywhere rejects the key.
bool isValidThumbKey(const QString& key)
{
    // Keys come back from queue files; only the form we make ourselves may
    // become part of a file name or a deletion pattern.
    if (key.size() != 32)
        return false;
    for (const QChar c : key) {
        const ushort u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f')))
            return false;
    }
    return true;
}

QString thumbKeyForFile(const QString& path)
{
    // An unreadable file names no image (the digest would be of the path alone).
    if (path.isEmpty() || !QFileInfo(path).isReadable())
        return QString();
    // toHex gives lowercase digits, so this key passes isValidThumbKey only when the digest is 16
    // bytes long.
    return QString::fromLatin1(MD5CheckSumFromFilePath(path, true).toHex());
}

QString thumbsFolder()
{
    // Without a cache folder there is no cache: never fall back to the
    // working folder.
    QString base = AppInfo::cachelocation;
    if (base.isEmpty())
        return QString();
    // e.g. "/cache" and "/cache/" both give "/cache/thumbs/".
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + QLatin1String("thumbs/");
}

// Sides are taken as magnitudes, so (-200,-150) and (200,150) share the file "<key>_200x150.jpg".
// Empty for a bad key or when there is no cache folder.
QString thumbPath(const QString& key, const QSize& size)
{
    const QString folder = thumbsFolder();
    if (!isValidThumbKey(key) || folder.isEmpty())
        return QString();
    return folder + key + QLatin1Char('_') + QString::number(qAbs(size.width())) + QLatin1Char('x') +
           QString::number(qAbs(size.height())) + QLatin1String(".jpg");
}

bool isThumbExist(const QString& key, const QSize& size)
{
    const QString path = thumbPath(key, size);
    return !path.isEmpty() && QFile::exists(path);
}

// Lists the key's files sorted by name, not by size. Without a valid bound every match is returned
// unparsed.
QStringList getAvailableThumbs(const QString& key, const QSize& minSize, const QSize& maxSize)
{
    const QString folder = thumbsFolder();
    if (!isValidThumbKey(key) || folder.isEmpty())
        return QStringList();
    const QDir dir(folder);
    const QStringList names =
        dir.entryList(QStringList() << QStringLiteral("%1_*x*.%2").arg(key, QStringLiteral("jpg")),
                      QDir::Files, QDir::Name | QDir::IgnoreCase);
    const bool useMin = isValidSize(minSize);
    const bool useMax = isValidSize(maxSize);
    QStringList result;
    for (const QString& name : names) {
        if (useMin || useMax) {
            // The size comes from the text between the last underscore and the first dot; a part
            // that is not a number reads as 0.
            QString dims = name.mid(name.lastIndexOf(QLatin1Char('_')) + 1);
            dims = dims.left(dims.indexOf(QLatin1Char('.')));
            const int x = dims.indexOf(QLatin1Char('x'));
            const int w = dims.left(x).toInt();
            const int h = dims.mid(x + 1).toInt();
            if (w <= 0 && h <= 0)
                continue;
            // A file is dropped only when both sides lie below the minimum, or both above the
            // maximum: with a minimum of 200x200, a 150x300 file is kept.
            if (useMin && w < minSize.width() && h < minSize.height())
                continue;
            if (useMax && w > maxSize.width() && h > maxSize.height())
                continue;
        }
        result << dir.filePath(name);
    }
    return result;
}

void removeThumb(const QString& key, const QSize& size)
{
    if (!isValidThumbKey(key))
        return;
    // Only a size with both sides positive removes a single file. Any other size, including
    // (-200,-200), removes every thumbnail of the key.
    if (size.width() >= 1 && size.height() >= 1) {
        const QString path = thumbPath(key, size);
        if (!path.isEmpty())
            QFile::remove(path);
        return;
    }
    for (const QString& path : getAvailableThumbs(key))
        QFile::remove(path);
}

// Returns cache paths and buffers. When caching, paths has one entry per requested size, empty
// where a size was skipped or could not be made. Buffers are filled only when a parent is given.
QPair<QStringList, QList<ThumbBuffer>> buildThumbImages(const QString& source, QImageReader& reader,
                                                        const QList<QSize>& sizes, QSize* sourceSize,
                                                        int quality, QObject* parent, QString* key,
                                                        bool useCache)
{
    using Result = QPair<QStringList, QList<ThumbBuffer>>;
    if (sizes.isEmpty())
        return Result();
    if (!reader.device())
        reader.setFileName(source);

    const bool image = isImage(reader);
    // Without a parent a non-image source continues, so a valid stored key can still find existing
    // cached files.
    if (parent && !image)
        return Result();

    QString usedKey;
    if (useCache) {
        // A stored key that is not of our own form counts as no key.
        if (key && isValidThumbKey(*key))
            usedKey = *key;
        else if (image)
            usedKey = thumbKeyForFile(source);
        if (usedKey.isEmpty())
            return Result();
        QDir().mkpath(thumbsFolder());
    }

    // Unknown source size becomes (-1,-1); then no positive size triggers a scaled decode.
    QSize srcSize = image ? reader.size() : QSize(-1, -1);
    if (!srcSize.isValid())
        srcSize = QSize(-1, -1);

    QStringList paths;
    QList<ThumbBuffer> buffers;

    int first = -1;
    for (int i = 0; i < sizes.size(); ++i) {
        if (isSkipped(sizes.at(i), srcSize)) {
            // Placeholders keep paths aligned with sizes by index.
            if (useCache)
                paths << QString();
            continue;
        }
        first = i;
        break;
    }
    if (first < 0)
        return Result();

    // The first (largest) thumbnail is decoded at reduced size by the reader.
    const QSize firstRequested = sizes.at(first);
    const QString firstPath = useCache ? thumbPath(usedKey, firstRequested) : QString();
    if (useCache)
        paths << firstPath;
    QImage current;
    // The source is decoded only on a cache miss. Example: a 4000x3000 source with 800x800 first
    // gives a decode at 800x600. A 600x400 source is decoded at full size and never enlarged.
    if (!(useCache && loadThumbData(firstPath, firstRequested, parent, buffers))) {
        const QSize box = absSize(firstRequested);
        if (box.width() < srcSize.width() || box.height() < srcSize.height())
            reader.setScaledSize(scaleSize(srcSize, box, Qt::KeepAspectRatio));
        current = reader.read();
        if (current.isNull())
            return Result();
        saveThumbData(current, firstPath, current.size(), firstRequested, quality, parent, buffers, useCache);
    }
    // When the reader could not tell the source size, the decoded image's size stands in.
    if ((srcSize.width() <= 0 || srcSize.height() <= 0) && !current.isNull())
        srcSize = current.size();

    // Each later one is scaled from the one before it, never from the source.
    QString previousPath = firstPath;
    for (int i = first + 1; i < sizes.size(); ++i) {
        const QSize requested = sizes.at(i);
        if (isSkipped(requested, srcSize)) {
            if (useCache)
                paths << QString();
            continue;
        }
        const QSize box = absSize(requested);
        QString path;
        if (useCache) {
            path = thumbPath(usedKey, requested);
            paths << path;
            if (loadThumbData(path, requested, parent, buffers)) {
                previousPath = path;
                continue;
            }
        }
        // A null current means the previous thumbnail came from the cache, so it is read back from
        // its file. The full source is the last resort.
        if (current.isNull()) {
            QImageReader bigger(previousPath);
            current = bigger.read();
            if (current.isNull()) {
                qWarning() << Q_FUNC_INFO << "Can't load bigger thumbnail" << previousPath;
                QImageReader full(source);
                current = full.read();
            }
            if (current.isNull()) {
                if (useCache)
                    paths.last() = QString(); // nothing to make it from
                continue;
            }
            if (srcSize.width() <= 0 || srcSize.height() <= 0)
                srcSize = current.size();
        }
        QImage thumb = current;
        // The test uses the source size while the scaling uses the previous image. Example: source
        // 4000x3000, previous 800x600, box 200x200 gives 200x150. When the source fits the box,
        // the previous image is reused unscaled.
        if (srcSize.width() > box.width() || srcSize.height() > box.height())
            thumb = current.scaled(scaleSize(current.size(), box, Qt::KeepAspectRatio), Qt::IgnoreAspectRatio,
                                   Qt::SmoothTransformation);
        saveThumbData(thumb, path, thumb.size(), requested, quality, parent, buffers, useCache);
        current = thumb;
        previousPath = path;
    }

    // Hands back the key actually used, which may have been computed from the file.
    if (key && useCache)
        *key = usedKey;
    if (sourceSize)
        *sourceSize = srcSize;
    return Result(paths, buffers);
}

// With no parent, a cached file is only checked for existence, never read.
QStringList getThumbs(const QString& source, const QList<QSize>& sizes, int quality, QString* key)
{
    const QString folder = thumbsFolder();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return QStringList();
    QImageReader reader;
    return buildThumbImages(source, reader, sizes, nullptr, quality, nullptr, key, true).first;
}

QString getThumb(const QString& source, const QSize& size, int quality, QString* key)
{
    // Empty when the thumbnail was skipped or could not be made.
    return getThumbs(source, QList<QSize>() << size, quality, key).value(0);
}

QList<ThumbBuffer> thumbImageBuffers(const QString& source, const QList<QSize>& sizes, QSize* sourceSize,
                                     int quality, QObject* parent, QString* key)
{
    if (sizes.isEmpty())
        return QList<ThumbBuffer>();
    QImageReader reader(source);
    return buildThumbImages(source, reader, sizes, sourceSize, quality, parent, key, true).second;
}

// Never reads or writes the cache and takes no key.
QList<ThumbBuffer> thumbImageBuffersWoCache(const QString& source, const QList<QSize>& sizes,
                                            QSize* sourceSize, int quality, QObject* parent)
{
    if (sizes.isEmpty())
        return QList<ThumbBuffer>();
    QImageReader reader(source);
    return buildThumbImages(source, reader, sizes, sourceSize, quality, parent, nullptr, false).second;
}

// The reported source size is the reader's, and decoding is scaled only when the image exceeds
// maxSize in either side.
QImage thumbImage(QImageReader& reader, const QSize& maxSize, QSize* sourceSize)
{
    if (!isImage(reader))
        return QImage();
    const QSize size = reader.size();
    if (sourceSize)
        *sourceSize = size;
    if (size.width() > maxSize.width() || size.height() > maxSize.height())
        reader.setScaledSize(scaleSize(size, maxSize, Qt::KeepAspectRatio));
    return reader.read();
}

// The caller owns the result through parent. Quality goes to save unclamped, unlike saveThumbData.
QBuffer* thumbImageBuffer(QImageReader& reader, const QSize& maxSize, QSize* sourceSize, int quality,
                          QObject* parent)
{
    const QImage image = thumbImage(reader, maxSize, sourceSize);
    if (image.isNull())
        return nullptr;
    QBuffer* buffer = new QBuffer(parent);
    buffer->open(QIODevice::WriteOnly);
    image.save(buffer, "jpeg", quality);
    buffer->close();
    return buffer;
}

bool isPixmapCached(const QString& key)
{
    QPixmap pm;
    return QPixmapCache::find(key, &pm);
}

// With no file, the key itself is the path to load. A pixmap loaded from another file is still
// stored under key.
QPixmap cachedPixmap(const QString& key, const QString& file)
{
    QPixmap pm;
    // A null entry stands for "not found yet": a later call with another
    // file may still fill the key (the fallbacks of load_pixmap rely on it).
    if (QPixmapCache::find(key, &pm) && !pm.isNull())
        return pm;
    pm = QPixmap();
    const QString path = file.isEmpty() ? key : file;
    if (QFile::exists(path))
        pm.load(path);
    QPixmapCache::insert(key, pm);
    return pm;
}

// Tries four paths in order, all cached under the name's key. For "open" with alternative
// "folder": ":/skin/open.png", ":/skin/folder.png", then, with defaults, ":/pixmaps/open.png" and
// ":/pixmaps/folder.png".
QPixmap load_pixmap(const QString& name, const QString& alternative, bool useDefaults)
{
    if (name.isEmpty() && alternative.isEmpty())
        return QPixmap();
    const QString key = skinResourceMapRoot + name + skinPixmapSuffix;
    QPixmap pm = cachedPixmap(key);
    if (pm.isNull())
        pm = cachedPixmap(key, skinResourceMapRoot + alternative + skinPixmapSuffix);
    if (pm.isNull() && useDefaults)
        pm = cachedPixmap(key, skinAltResourceMapRoot + name + skinPixmapSuffix);
    if (pm.isNull() && useDefaults)
        pm = cachedPixmap(key, skinAltResourceMapRoot + alternative + skinPixmapSuffix);
    if (pm.isNull())
        QPixmapCache::insert(name, pm);
    return pm;
}

// Looks only under the skin root and skips an empty alternative. When nothing loads, the icon is
// empty; otherwise it holds the pixmap for the Normal, Off state only.
QIcon load_icon(const QString& name, const QString& alternative)
{
    if (name.isEmpty() && alternative.isEmpty())
        return QIcon();
    const QString key = skinResourceMapRoot + name + skinPixmapSuffix;
    QPixmap pm = cachedPixmap(key);
    if (pm.isNull() && !alternative.isEmpty())
        pm = cachedPixmap(key, skinResourceMapRoot + alternative + skinPixmapSuffix);
    QIcon icon;
    if (!pm.isNull())
        icon.addPixmap(pm, QIcon::Normal, QIcon::Off);
    return icon;
}
