/*
 * Builds the multipart body of an upload as a HeaderIODevice. build() reads the stamp, locale and
 * other items from the upload address's query and appends name-only parts through mimeSection().
 * It optionally adds image thumbnails from a ThumbMaker and ends with the file part's header. That
 * text becomes source 0 and the closing delimiter becomes source 2, around the local file. build()
 * then opens the device, checks the resume offset against the file's size and reports the outcome
 * in Result.
 */
#include "uploadbody.h"

#include "bdebug.h"
#include "headeriodevice.h"
#include "settings.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QObject>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {

QString queryItem(const QUrlQuery& query, const char* name)
{
    return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
}

QString number(qint64 n)
{
    return QString::number(n);
}

// A path that isImage() rejects gives an empty list, so build() sends no size or thumbnail parts
// for it.
QList<ThumbBuffer> defaultThumbMaker(const QString& path, const QList<QSize>& sizes, QSize* sourceSize,
                                     int quality, QObject* parent, QString* key)
{
    if (!isImage(path))
        return QList<ThumbBuffer>();
    return thumbImageBuffers(path, sizes, sourceSize, quality, parent, key);
}

} // namespace

QByteArray UploadBody::mimeSection(const QString& stamp, const QString& name, const QString& value,
                                   const QString& fileName, const QString& contentType)
{
    // An empty name stands for the end of the body, so the caller gets the closing delimiter
    // instead of a part.
    if (name.isEmpty())
        return closingDelimiter(stamp);
    // A part starts straight with its boundary row. The CRLF after the previous part's data comes
    // from that part's value row or from the closing delimiter's leading CRLF.
    QByteArray out = "--!ZEK" + stamp.toLatin1();
    out += "\r\nname=\"" + name.toLatin1();
    if (!fileName.isEmpty()) {
        // A line break in a local file name would end the part's name row
        // early and let the name write rows of its own.
        QString safe = fileName;
        safe.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        out += "\"; filename=\"" + safe.toUtf8();
    }
    out += "\"\r\n";
    // A given type is used as is. A plain field falls back to text/plain. The file part (a file
    // name and no type) gets no type row at all.
    if (!contentType.isEmpty())
        out += "Content-Type: " + contentType.toLatin1() + "\r\n";
    else if (fileName.isEmpty())
        out += "Content-Type: text/plain\r\n";
    out += "\r\n";
    // With an empty value the part ends at its blank row, so the bytes appended next (thumbnail
    // data, or the file itself) become its content. For example, name "time", value "5" and stamp
    // "5" give the rows --!ZEK5, name="time", Content-Type: text/plain, a blank row and 5, each
    // ending in CRLF.
    if (!value.isEmpty())
        out += value.toLatin1() + "\r\n";
    return out;
}

QByteArray UploadBody::closingDelimiter(const QString& stamp)
{
    // Starts with CRLF because the file's data ends without one.
    return "\r\n--!ZEK" + stamp.toLatin1() + "--\r\n";
}

QByteArray UploadBody::contentType(const QString& stamp)
{
    return "multipart/mixed; boundary=!ZEK" + stamp.toLatin1();
}

QList<QSize> UploadBody::thumbnailSizes()
{
    return QList<QSize>() << QSize(-550, -500) << QSize(160, 120);
}

QSize UploadBody::requestedImageSize(const QUrl& uploadUrl)
{
    // Allows spaces around the numbers and a sign on each, so " 800 x -600 " matches.
    static const QRegularExpression re(QStringLiteral("^\\s*(-?\\d+)\\s*x\\s*(-?\\d+)\\s*$"));
    const QRegularExpressionMatch m = re.match(queryItem(QUrlQuery(uploadUrl), "imageSize"));
    bool okW = false, okH = false;
    const int w = m.hasMatch() ? m.captured(1).toInt(&okW) : 0;
    const int h = m.hasMatch() ? m.captured(2).toInt(&okH) : 0;
    // No match, or a number too large for int (toInt() then fails), gives (-1, -1). "800x-600"
    // gives (-800, -600): each value is made negative whatever its sign.
    if (!okW || !okH)
        return QSize(-1, -1);
    return QSize(-qAbs(w), -qAbs(h));
}

QString UploadBody::clientText(const QString& appName, const QString& appVersion)
{
    return QStringLiteral("%1-%2").arg(appName, appVersion);
}

int UploadBody::thumbQualitySetting()
{
    // The big-thumb quality is the computed default, so thumb-quality falls back to it when the
    // user's file lacks its own value.
    const int big = Settings::protoKivBigThumbQuality.get();
    return Settings::protoKivThumbQuality.get(big);
}

bool UploadBody::forceThumbnailsSetting()
{
    return Settings::protoWekivForceGenerateThumbnails.get();
}

UploadBody::Result UploadBody::build(const Request& request, QObject* parent, const ThumbMaker& thumbMaker)
{
    Result result;
    const QUrlQuery query(request.uploadUrl);
    const QString stamp = queryItem(query, "stamp");
    const QString locale = queryItem(query, "locale");
    const QSize imageSize = requestedImageSize(request.uploadUrl);

    QByteArray head;
    head += mimeSection(stamp, QStringLiteral("vantor_id"), number(request.drommelId), QString(), QString());
    head +=
        mimeSection(stamp, QStringLiteral("folder_id"), queryItem(query, "folderId"), QString(), QString());
    head += mimeSection(stamp, QStringLiteral("key"), queryItem(query, "key"), QString(), QString());
    head += mimeSection(stamp, QStringLiteral("time"), stamp, QString(), QString());
    if (request.offset != 0)
        head +=
            mimeSection(stamp, QStringLiteral("resume_from"), number(request.offset), QString(), QString());

    const bool makeThumbnails = request.makeThumbnails || forceThumbnailsSetting();
    if (makeThumbnails) {
        // The buffers live only while their bytes are copied into the body.
        QObject holder;
        QSize sourceSize(-1, -1);
        const ThumbMaker& maker = thumbMaker ? thumbMaker : ThumbMaker(defaultThumbMaker);
        const QList<ThumbBuffer> thumbs = maker(request.localPath, thumbnailSizes(), &sourceSize,
                                                request.thumbQuality, &holder, &result.thumbKey);
        result.sourceSize = sourceSize;
        result.thumbCount = thumbs.size();
        bDebug(11) << "sendUploadFile"
                   << "generateThumbnails:" << makeThumbnails << "imageSize:" << imageSize
                   << "thumbs:" << thumbs.size();
        for (const ThumbBuffer& t : thumbs)
            bDebug(15) << "  - "
                       << "requested:" << t.requestedSize << "size:" << t.size;
        // Fewer than two buffers sends no size or thumbnail parts at all. Otherwise the last
        // buffer is the small thumbnail and the one before it the medium, in the order of
        // thumbnailSizes().
        if (thumbs.size() >= 2) {
            const ThumbBuffer& small = thumbs.last();
            const ThumbBuffer& medium = thumbs.at(thumbs.size() - 2);
            head +=
                mimeSection(stamp, QStringLiteral("width"), number(sourceSize.width()), QString(), QString());
            head += mimeSection(stamp, QStringLiteral("height"), number(sourceSize.height()), QString(),
                                QString());
            head += mimeSection(stamp, QStringLiteral("th_width"), number(small.size.width()), QString(),
                                QString());
            head += mimeSection(stamp, QStringLiteral("th_height"), number(small.size.height()), QString(),
                                QString());
            head += mimeSection(stamp, QStringLiteral("thumb"), QString(), QString(),
                                QStringLiteral("image/jpeg"));
            // The thumbnail bytes are the part's value, closed with CRLF; a missing buffer still
            // gives an empty, terminated part.
            head += (small.buffer ? small.buffer->data() : QByteArray()) + "\r\n";
            // Sent only when the medium is smaller than the source in some dimension. For a
            // 400x300 source whose medium came back 400x300 the part is left out, while a 550x400
            // medium from a 1100x800 source is sent.
            if (medium.size.width() < sourceSize.width() || medium.size.height() < sourceSize.height()) {
                head += mimeSection(stamp, QStringLiteral("medthumb"), QString(), QString(),
                                    QStringLiteral("image/jpeg"));
                head += (medium.buffer ? medium.buffer->data() : QByteArray()) + "\r\n";
            }
            result.thumbnailsSent = true;
        }
    }

    head += mimeSection(stamp, QStringLiteral("client"), request.client, QString(), QString());
    if (!locale.isEmpty())
        head += mimeSection(stamp, QStringLiteral("locale"), locale, QString(), QString());
    // The file part comes last in source 0 and has an empty value, so the file's bytes from the
    // offset follow its blank row directly. Its file name comes from the address's fileName item,
    // not from localPath.
    head += mimeSection(stamp, QStringLiteral("file"), QString(), queryItem(query, "fileName"), QString());

    // Stored in the result before opening, so a failure still hands the closed device back for the
    // caller's report.
    auto* body = new HeaderIODevice(request.localPath, request.offset, -1, parent);
    body->setSource(0, head, 0, -1);
    body->setSource(2, closingDelimiter(stamp), 0, -1);
    result.device = body;

    if (!body->open(QIODevice::ReadOnly)) {
        const QString error = body->errorString();
        bDebug(3) << "Can't open"
                  << "file: " << request.localPath << error;
        result.status = CannotOpen;
        result.errorText =
            QCoreApplication::translate("NetProtoKiv", "Can't open file \"%1\" for reading: %2",
                                        "sendUploadFile: upload error, no source file / no access to file")
                .arg(request.localPath, error);
        return result;
    }
    // Resuming past the end would post a negative length.
    const qint64 fileSize = body->sourceOriginalSize(1);
    // An offset equal to the file's size is allowed and sends no file bytes. For a 1000-byte file,
    // offset 1000 is Ok, while 1001 or any negative offset is OffsetPastEnd.
    if (request.offset < 0 || request.offset > fileSize) {
        body->close();
        result.status = OffsetPastEnd;
        result.errorText =
            QCoreApplication::translate("NetProtoKiv", "File \"%1\" is shorter than the uploaded part",
                                        "sendUploadFile: resume offset past the end of the file")
                .arg(request.localPath);
        return result;
    }
    result.status = Ok;
    return result;
}
