// Uploads of what is not a file yet: the clipboard's image, addresses, HTML
// or text, and screen grabs. Each gets a name from the user, is written into
// the uploader's temporary folder and queued as a temporary upload, which the
// runner deletes once it is uploaded.
#include "uploaderwindow.h"

#include "bmessagebox.h"
#include "inputfilenamedialog.h"
#include "itools.h"
#include "modulehost.h"
#include "screengrabber.h"
#include "settings.h"
#include "shelltray.h"
#include "uploadtools.h"

#include <QApplication>
#include <QDir>
#include <QMimeData>

namespace {

// The host's JPEG quality is used when a host is present, otherwise the UploadTools default.
int jpegQuality(const ModuleHost* host)
{
    return host ? host->jpegQuality() : UploadTools::jpegQuality();
}

// The setting holds a quality name. The host maps it when present; otherwise ShellTray maps it,
// with the JPEG quality passed as the second argument.
int screenshotQuality(const ModuleHost* host)
{
    const QString name = Settings::uploaderScreenshotQuality.get();
    return host ? host->imageQualityFromName(name) : ShellTray::imageQualityFromName(name, jpegQuality(host));
}

// The dialog's title and prompts are translated when it shows them.
const char* const defaultTitle = QT_TRANSLATE_NOOP("UploaderWindow", "Upload file");

} // namespace

// --- name dialogs

QString UploaderWindow::uploadingImageFileNameDialog(const QString& title, const QString& prompt,
                                                     const QPixmap& pixmap)
{
    // The pixmap is shown as a preview, and an empty title falls back to defaultTitle. A cancelled
    // dialog returns an empty string, which every caller treats as "upload nothing"; an accepted
    // one returns the name with a suffix from the image list added.
    InputFileNameDialog dialog(QStringLiteral("uploadingFileNameDialog"),
                               title.isEmpty() ? QLatin1String(defaultTitle) : title, prompt, pixmap,
                               serviceDomain(), this);
    dialog.setAutoSuffixList(UploadTools::imageSuffixList());
    return dialog.exec() == QDialog::Accepted ? dialog.lineEditTextWithSuffix() : QString();
}

QString UploaderWindow::uploadingTextFileNameDialog(const QString& title, const QString& prompt,
                                                    const QString& text)
{
    InputFileNameDialog dialog(QStringLiteral("uploadingFileNameDialog"),
                               title.isEmpty() ? QLatin1String(defaultTitle) : title, prompt, text, true,
                               serviceDomain(), this);
    dialog.setAutoSuffixList(UploadTools::textSuffixList());
    return dialog.exec() == QDialog::Accepted ? dialog.lineEditTextWithSuffix() : QString();
}

QString UploaderWindow::uploadingHtmlFileNameDialog(const QString& title, const QString& prompt,
                                                    const QByteArray& html)
{
    InputFileNameDialog dialog(QStringLiteral("uploadingFileNameDialog"),
                               title.isEmpty() ? QLatin1String(defaultTitle) : title, prompt,
                               UploadTools::decodeHtml(html), false, serviceDomain(), this);
    dialog.setAutoSuffixList(UploadTools::htmlSuffixList());
    return dialog.exec() == QDialog::Accepted ? dialog.lineEditTextWithSuffix() : QString();
}

// Accepts any image type a QImage can be built from; a quality below zero means the default JPEG
// quality. Only the QImage instantiation is emitted here, so other Image types need their own
// explicit instantiation.
template <typename Image> bool UploaderWindow::saveImageToHdd(const Image& image, QString path, int quality)
{
    return UploadTools::saveImageToHdd(this, QImage(image), path,
                                       quality < 0 ? jpegQuality(host()) : quality);
}
template bool UploaderWindow::saveImageToHdd<QImage>(const QImage&, QString, int);

// --- writing and queueing

void UploaderWindow::uploadImage(const QImage& image, const QString& name, int quality)
{
    // An absolute name is a local save target: the image is written there and nothing is queued.
    if (QDir::isAbsolutePath(name)) {
        saveImageToHdd(image, name, quality);
        return;
    }
    QString uploadName = name;
    // A name that canWriteImage rejects gets ".jpeg" added, e.g. "shot.xyz" becomes
    // "shot.xyz.jpeg". The longer name is also the upload name.
    if (!canWriteImage(uploadName))
        uploadName += QLatin1String(".jpeg");
    const QString path = UploadTools::temporaryPath(uploadName);
    // A failed write ends quietly: there is nothing the user could change.
    if (!UploadTools::writeImage(image, path, quality < 0 ? jpegQuality(host()) : quality))
        return;
    queueUploadTemporary(path, uploadName, nullptr);
}

// Writes the bytes into the temporary folder under the given name and queues them. On failure a
// warning shows the full target path and the error text, and nothing is queued.
void UploaderWindow::uploadTemporaryBytes(const QByteArray& bytes, const QString& name)
{
    const QString path = UploadTools::temporaryPath(name);
    QString error;
    if (!UploadTools::writeTemporaryFile(path, bytes, &error)) {
        BMessageBox::warning(this, tr("An error occurred"),
                             tr("Can't save temporary file %1: %2")
                                 .arg(QDir(UploadTools::temporaryFolder()).absoluteFilePath(name), error),
                             QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }
    queueUploadTemporary(path, name, nullptr);
}

// --- clipboard

void UploaderWindow::uploadClipboard(QClipboard::Mode mode)
{
    // The temporary folder is made sure of even when the clipboard is empty. Formats are tried in
    // the order image, addresses, HTML, text, so a clipboard holding both an image and text
    // uploads only the image. Addresses go straight to addUrls without a name dialog.
    QClipboard* clipboard = QApplication::clipboard();
    const QMimeData* data = clipboard->mimeData(mode);
    UploadTools::ensureTemporaryFolder();
    if (!data)
        return;

    if (data->hasImage()) {
        const QImage image = clipboard->image(mode);
        const QString name = uploadingImageFileNameDialog(
            QString(), QStringLiteral("Type name for uploaded image"), QPixmap::fromImage(image));
        if (!name.isEmpty())
            uploadImage(image, name, -1);
    } else if (data->hasUrls()) {
        addUrls(data->urls(), true);
    } else if (data->hasHtml()) {
        // The bytes as the clipboard holds them, whatever their charset.
        const QByteArray html = data->data(QStringLiteral("text/html"));
        QString name =
            uploadingHtmlFileNameDialog(QString(), QStringLiteral("Type name for uploaded HTML file"), html);
        if (name.isEmpty())
            return;
        // A name without a dot gets ".html", e.g. "notes" becomes "notes.html", while "notes.txt"
        // is kept as typed.
        if (!name.contains(QLatin1Char('.')))
            name += QLatin1String(".html");
        uploadTemporaryBytes(html, name);
    } else if (data->hasText()) {
        const QString text = data->text();
        const QString name = uploadingTextFileNameDialog(
            QString(), QStringLiteral("Type name for uploaded text file (eg. mytext.txt)"), text);
        if (!name.isEmpty())
            uploadTemporaryBytes(UploadTools::textFileContent(text), name);
    }
}

// --- screenshots

void UploaderWindow::uploadScreenshot(int mode)
{
    // The overlay would cover the open file dialog: the window only comes
    // forward.
    if (_fileDialogOpen) {
        if (host())
            host()->activateApplication(this);
        else
            activateWindow();
        return;
    }
    // A mode of zero or below grabs a part of the screen; a positive mode grabs the whole screen.
    // A null pixmap ends the upload with nothing queued.
    const QPixmap pixmap = mode <= 0 ? ScreenGrabber::grabScreenPart() : ScreenGrabber::grabScreen();
    if (pixmap.isNull())
        return;
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    UploadTools::ensureTemporaryFolder();

    // The "screenshot" animation event is on only while the name dialog is open.
    emit addAnimationEvent(QStringLiteral("screenshot"), true);
    QString name = uploadingImageFileNameDialog(
        QString(), QStringLiteral("Type name of uploaded screenshot file"), pixmap);
    emit removeAnimationEvent(QStringLiteral("screenshot"));
    if (name.isEmpty())
        return;

    // Picks the quality from the final suffix. With format "png": "a.png" gets the screenshot
    // quality, "a.jpg" keeps the JPEG quality, and "a" becomes "a.png" with the screenshot
    // quality. If the result still can't be written, ".jpg" is added and the JPEG quality is used.
    int quality = jpegQuality(host());
    const QString format = UploadTools::screenshotFormat();
    if (name.contains(QLatin1Char('.')) && canWriteImage(name)) {
        // The suffix comparison is case-sensitive, so "A.PNG" with format "png" keeps the JPEG
        // quality.
        if (name.mid(name.lastIndexOf(QLatin1Char('.')) + 1) == format)
            quality = screenshotQuality(host());
    } else {
        name += QLatin1Char('.') + format;
        quality = screenshotQuality(host());
    }
    if (!canWriteImage(name)) {
        name += QLatin1String(".jpg");
        quality = jpegQuality(host());
    }
    uploadImage(image, name, quality);
}
