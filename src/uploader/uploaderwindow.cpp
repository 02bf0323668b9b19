/*
 * An UploaderWindow with a placeholder label that writes each call as a line of text into _calls
 * instead of doing the work, so a caller can check which calls came and with what arguments. Only
 * setBusy and setForcedFileServer keep state and emit signals; queueUpload returns a default
 * NetReqFile.
 */
#include "uploaderwindow.h"

#include "standinlabel.h"

UploaderWindow::UploaderWindow(const QString& name, QWidget* panel)
    : ModuleWindow(name, tr("Uploading files"), panel)
{
    addStandInLabel(contentFrame(), tr("Uploading files"));
}

void UploaderWindow::forceDropQueue()
{
    _calls << QStringLiteral("forceDropQueue");
}

void UploaderWindow::addUrls(const QList<QUrl>& urls, bool temporary)
{
    QStringList texts;
    for (const QUrl& u : urls)
        texts << u.toString();
    // The urls follow the flag, joined by single spaces; two urls give one line holding both.
    _calls << QStringLiteral("addUrls %1 ").arg(temporary) + texts.join(QLatin1Char(' '));
}

void UploaderWindow::addUrl(const QUrl& url, bool temporary)
{
    // A single url is recorded exactly like a one-element list.
    addUrls({url}, temporary);
}

NetReqFile UploaderWindow::queueUpload(const QString& path, const KivFolderInfo*)
{
    _calls << QStringLiteral("queueUpload ") + path;
    return NetReqFile();
}

void UploaderWindow::setBusy(bool busy)
{
    // Signals only on a change: two setBusy(true) calls in a row emit moduleStartWork once.
    if (busy == _busy)
        return;
    _busy = busy;
    if (busy)
        emit moduleStartWork();
    else
        emit moduleFinishedWork();
}

void UploaderWindow::setForcedFileServer(const QString& name)
{
    // Recorded before the equality check, so a repeated name is logged every time though only a
    // change emits.
    _calls << QStringLiteral("setForcedFileServer ") + name;
    if (name == _forcedFileServer)
        return;
    _forcedFileServer = name;
    emit forcedFileServerChanged(name);
}

void UploaderWindow::addFilesDialog()
{
    _calls << QStringLiteral("addFilesDialog");
}

void UploaderWindow::uploadScreenshot()
{
    _calls << QStringLiteral("uploadScreenshot");
}

void UploaderWindow::contextMenuCreated(QMenu*, int type, QAction*)
{
    _calls << QStringLiteral("contextMenuCreated %1").arg(type);
}

void UploaderWindow::setShutdownSystem(bool on)
{
    _calls << QStringLiteral("setShutdownSystem %1").arg(on);
}

void UploaderWindow::setShutdownSystemMode(int mode)
{
    _calls << QStringLiteral("setShutdownSystemMode %1").arg(mode);
}

void UploaderWindow::setShutdownSystemEnabled(bool enabled)
{
    _calls << QStringLiteral("setShutdownSystemEnabled %1").arg(enabled);
}
