#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

class QTextCodec;
class QWidget;

// Helpers of the clipboard and screenshot uploads that need nothing of the
// uploader window: the temporary folder, the HTML preview's codec, writing
// the temporary files, and saving an image to the local disk.
namespace UploadTools {

// The suffixes offered while a name is typed, in the order they are tried.
const QStringList& imageSuffixList();
QStringList textSuffixList();
QStringList htmlSuffixList();

// The cache folder + "uploader/" (ends in "/").
QString temporaryFolder();
// Creates the temporary folder with its missing parents; false when it
// cannot be made.
bool ensureTemporaryFolder();
// A path in the temporary folder for the typed name that no file holds yet.
QString temporaryPath(const QString& typedName);

// The codec of an HTML preview: the "charset=" of the first 65,536 bytes,
// UTF-8 when there is none or it names no known codec.
QTextCodec* htmlCodec(const QByteArray& html);
// The whole HTML decoded with that codec, trailing NULs removed.
QString decodeHtml(const QByteArray& html);

// Clipboard text as file content: always UTF-8, so that no character is
// lost whatever the locale's encoding.
QByteArray textFileContent(const QString& text);

// Writes the bytes unchanged as a new file; on failure *error (when given)
// gets the file's error string.
bool writeTemporaryFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// [appearance] jpeg-quality of the user settings (85 when unset).
int jpegQuality();
// [uploader] screenshot-format in lower case ("jpg" when unset).
QString screenshotFormat();

// Writes the image; the format follows the path's suffix, a quality below 0
// means the JPEG quality.
bool writeImage(const QImage& image, const QString& path, int quality);

// The save-file question. The toolkit's file dialog unless a test set its
// own answer (an empty function gives the toolkit's back).
using SaveFileNameFunction = std::function<QString(QWidget* parent, const QString& caption,
                                                   const QString& dir, const QString& filter)>;
void setSaveFileNameFunction(const SaveFileNameFunction& f);
QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);

// The user's pictures folder.
QString picturesFolder();

// The "Save to hard drive" write with its retry loop: ".jpeg" is appended to
// a path of no writable image format; a failed write asks whether to choose
// another path (Yes opens the file dialog again). True when the image was
// written; *savedPath (when given) gets the path.
bool saveImageToHdd(QWidget* parent, const QImage& image, QString path, int quality,
                    QString* savedPath = nullptr);

} // namespace UploadTools
