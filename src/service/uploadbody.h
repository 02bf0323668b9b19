#pragma once

#include "itools.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <QUrl>
#include <functional>

class HeaderIODevice;
class QObject;

// The multipart body of an upload POST to the storage server, in the
// client's own layout: a boundary of "!ZEK" and the upload's stamp, parts
// that carry only a name row, optional thumbnails of images, the file from an
// offset and the closing delimiter. The body is a HeaderIODevice: source 0
// holds the parts up to the file part's header, source 1 the file (read by
// name in steps, never held whole), source 2 the closing delimiter.
class UploadBody
{
public:
    // What one body is built from.
    struct Request
    {
        // "http://" server "/file/" with the query items key, stamp,
        // folderId, fileName and optionally imageSize and locale.
        QUrl uploadUrl;
        QString localPath;
        qint64 offset = 0;
        int drommelId = -1;
        // "%1-%2": the program name and version (see clientText()).
        QString client;
        bool makeThumbnails = false;
        int thumbQuality = 82;
    };

    enum Status {
        Ok = 0,
        // The file cannot be opened for reading (missing, no access).
        CannotOpen = 1,
        // The file is shorter than the offset: there is nothing to resume.
        OffsetPastEnd = 2,
    };

    struct Result
    {
        Status status = CannotOpen;
        // Opened read-only when the status is Ok; also given (closed) on a
        // failure, for the caller's error report. Owned by the given parent,
        // or by the caller when none was given.
        HeaderIODevice* device = nullptr;
        // The translated message of a failure.
        QString errorText;
        // The thumbnail cache key of the source image (for "kiv:md5").
        QString thumbKey;
        QSize sourceSize;
        int thumbCount = 0;
        bool thumbnailsSent = false;
        bool isOk() const { return status == Ok; }
    };

    // Makes thumbnails: the same contract as thumbImageBuffers (buffers owned
    // by the parent, one per size that applies).
    using ThumbMaker =
        std::function<QList<ThumbBuffer>(const QString& path, const QList<QSize>& sizes, QSize* sourceSize,
                                         int quality, QObject* parent, QString* key)>;

    // Builds the body and opens it. `thumbMaker` replaces the thumbnail
    // tools (tests); the default makes them for images only, through the
    // thumbnail cache.
    static Result build(const Request& request, QObject* parent = nullptr, const ThumbMaker& thumbMaker = {});

    // One part: rows of the boundary, name, file name, content type and
    // value; with an empty name the closing delimiter.
    static QByteArray mimeSection(const QString& stamp, const QString& name, const QString& value,
                                  const QString& fileName, const QString& contentType);
    static QByteArray closingDelimiter(const QString& stamp);
    // "multipart/mixed; boundary=!ZEK" + stamp.
    static QByteArray contentType(const QString& stamp);
    // Requested thumbnail sizes: the medium one only for larger sources, then
    // the small one.
    static QList<QSize> thumbnailSizes();
    // The address's "imageSize" ("WxH") as (-|W|, -|H|), else (-1, -1).
    static QSize requestedImageSize(const QUrl& uploadUrl);
    static QString clientText(const QString& appName, const QString& appVersion);

    // Settings the protocol object passes in: [proto-kiv] thumb-quality
    // (default: big-thumb-quality, default 82) and [proto-wekiv]
    // force-generate-thumbnails.
    static int thumbQualitySetting();
    static bool forceThumbnailsSetting();
};
