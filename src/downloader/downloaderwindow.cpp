/*
 * Records the calls of the window's operations in _calls as text, one entry per call with its
 * arguments, and turns changes of the busy flag into the module's start and finish signals. The
 * constructor only titles the window and puts a label in its content frame.
 */
#include "downloaderwindow.h"

#include "standinlabel.h"

DownloaderWindow::DownloaderWindow(const QString& name, QWidget* panel)
    : ModuleWindow(name, tr("Downloading files"), panel)
{
    addStandInLabel(contentFrame(), tr("Downloading files"));
}

void DownloaderWindow::setNetProtoKiv(NetProtoKiv* proto)
{
    _proto = proto;
    _calls << QStringLiteral("setNetProtoKiv");
}

void DownloaderWindow::forceDropQueue()
{
    _calls << QStringLiteral("forceDropQueue");
}

void DownloaderWindow::addDrommelUrls(const QList<QUrl>& urls)
{
    QStringList texts;
    for (const QUrl& u : urls)
        texts << u.toString();
    // For two URLs a and b the entry reads "addDrommelUrls a b"; an empty list leaves
    // "addDrommelUrls " with its trailing space.
    _calls << QStringLiteral("addDrommelUrls ") + texts.join(QLatin1Char(' '));
}

void DownloaderWindow::setBusy(bool busy)
{
    // Repeating the current value emits nothing, so start and finish signals alternate.
    if (busy == _busy)
        return;
    _busy = busy;
    if (busy)
        emit moduleStartWork();
    else
        emit moduleFinishedWork();
}

void DownloaderWindow::setShutdownSystem(bool on)
{
    // The flag goes through QString::arg(int), so it is written as 1 or 0.
    _calls << QStringLiteral("setShutdownSystem %1").arg(on);
}

void DownloaderWindow::setShutdownSystemMode(int mode)
{
    _calls << QStringLiteral("setShutdownSystemMode %1").arg(mode);
}

void DownloaderWindow::setShutdownSystemEnabled(bool enabled)
{
    _calls << QStringLiteral("setShutdownSystemEnabled %1").arg(enabled);
}
