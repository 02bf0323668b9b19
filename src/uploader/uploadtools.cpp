/*
 * Shared helpers for the clipboard and screenshot uploads, each standing alone apart from two
 * links. The HTML codec is picked by scanning the bytes for a "charset=" value, and decodeHtml
 * runs that codec over the whole input. Image writes take the user's JPEG quality whenever a
 * negative quality is passed. saveImageToHdd loops over write, error question and save-file
 * question, and the save-file question goes through a replaceable function so that no real dialog
 * has to open.
 */
#include "uploadtools.h"

#include "appinfo.h"
#include "bmessagebox.h"
#include "filetools.h"
#include "itools.h"
#include "settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextCodec>

namespace UploadTools {

namespace {

// The replacement question set by setSaveFileNameFunction; while it is empty, getSaveFileName
// opens the toolkit's dialog.
SaveFileNameFunction s_saveFileName;

// The bytes "charset=" names: an optional opening quote, then everything up
// to the next quote, blank, ";" or ">" (or the end of what was searched).
QByteArray charsetName(const QByteArray& head)
{
    // The key is matched case-sensitively, and only its first occurrence counts.
    static const QByteArray key("charset=");
    const int at = head.indexOf(key);
    if (at < 0)
        return QByteArray();
    // Example: in `<meta charset="utf-8">` begin skips the opening quote and end stops at the
    // closing one, giving "utf-8"; in `content="text/html; charset=ISO-8859-1"` the scan stops at
    // the attribute's closing quote, giving "ISO-8859-1".
    int begin = at + key.size();
    if (begin < head.size() && (head.at(begin) == '"' || head.at(begin) == '\''))
        ++begin;
    int end = begin;
    while (end < head.size()) {
        const char c = head.at(end);
        if (c == '"' || c == '\'' || c == ';' || c == '>' || c == ' ' || c == '\t' || c == '\r' || c == '\n')
            break;
        ++end;
    }
    // An empty value, as in `charset=""`, gives an empty name, which htmlCodec turns into UTF-8.
    return head.mid(begin, end - begin);
}

} // namespace

const QStringList& imageSuffixList()
{
    static const QStringList list{QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".png"),
                                  QStringLiteral(".bmp")};
    return list;
}

QStringList textSuffixList()
{
    return {QStringLiteral(".txt")};
}

QStringList htmlSuffixList()
{
    return {QStringLiteral(".html")};
}

QString temporaryFolder()
{
    return AppInfo::cachelocation + QStringLiteral("uploader/");
}

bool ensureTemporaryFolder()
{
    return QDir().mkpath(temporaryFolder());
}

QString temporaryPath(const QString& typedName)
{
    const QDir folder(temporaryFolder());
    return folder.absoluteFilePath(uniqueFileName(folder, typedName));
}

QTextCodec* htmlCodec(const QByteArray& html)
{
    const QByteArray name = charsetName(html.left(65536));
    // codecForName returns null for a name it does not know, so both an absent and an unknown name
    // end at UTF-8.
    QTextCodec* codec = name.isEmpty() ? nullptr : QTextCodec::codecForName(name);
    return codec ? codec : QTextCodec::codecForName("UTF-8");
}

QString decodeHtml(const QByteArray& html)
{
    QString text = htmlCodec(html)->toUnicode(html);
    // Only null characters at the very end are cut; any inside the text stay.
    int n = text.size();
    while (n > 0 && text.at(n - 1).isNull())
        --n;
    text.truncate(n);
    return text;
}

QByteArray textFileContent(const QString& text)
{
    return text.toUtf8();
}

bool writeTemporaryFile(const QString& path, const QByteArray& bytes, QString* error)
{
    // QSaveFile writes to a temporary file and replaces the target only at commit, so a failed
    // write leaves no partial file at the path.
    QSaveFile file(path);
    // A short write counts as a failure as well, and no commit happens then.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

int jpegQuality()
{
    return Settings::appearanceJpegQuality.get();
}

QString screenshotFormat()
{
    return Settings::uploaderScreenshotFormat.get().toLower();
}

bool writeImage(const QImage& image, const QString& path, int quality)
{
    // With no format given, the image writer picks one from the path's suffix.
    return image.save(path, nullptr, quality < 0 ? jpegQuality() : quality);
}

void setSaveFileNameFunction(const SaveFileNameFunction& f)
{
    s_saveFileName = f;
}

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    if (s_saveFileName)
        return s_saveFileName(parent, caption, dir, filter);
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString picturesFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

bool saveImageToHdd(QWidget* parent, const QImage& image, QString path, int quality, QString* savedPath)
{
    for (;;) {
        // Example: a path "shot" that canWriteImage rejects becomes "shot.jpeg"; a path chosen in
        // the dialog goes through the same check on the next round.
        if (!canWriteImage(path))
            path += QLatin1String(".jpeg");
        if (writeImage(image, path, quality)) {
            if (savedPath)
                *savedPath = path;
            return true;
        }
        // Yes is the default button, so pressing Enter leads to another path.
        const int answer = BMessageBox::critical(
            parent, QCoreApplication::translate("UploaderWindow", "Error writing image to hard drive"),
            QCoreApplication::translate(
                "UploaderWindow",
                "An error occurred while saving image to hard drive. Do you want to choose another path?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        if (answer != QMessageBox::Yes)
            return false;
        path = getSaveFileName(
            parent, QCoreApplication::translate("UploaderWindow", "Save image to hard drive"),
            picturesFolder(), QCoreApplication::translate("UploaderWindow", "Images (*.png *.bmp *.jpg)"));
        // An empty name means the dialog was cancelled, which ends the loop without a write.
        if (path.isEmpty())
            return false;
    }
}

} // namespace UploadTools
