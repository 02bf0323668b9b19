// Link intake of the download window: links become requests, each request
// gets one agreement dialog, and agreed lists enter the queue.
#include "downloaderwindow.h"

#include "bdebug.h"
#include "bwindow.h"
#include "downloadagreementwindow.h"
#include "filetools.h"
#include "modulehost.h"
#include "netprotokiv.h"
#include "netreqfiletreeview.h"
#include "settings.h"
#include "urlrouting.h"
#include "windowmanager.h"

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrlQuery>

namespace {

// At most `bytes` bytes of UTF-8, never cutting a character in two.
QString cutToUtf8Bytes(QString text, int bytes)
{
    while (text.toUtf8().size() > bytes) {
        text.chop(1);
        if (!text.isEmpty() && text.at(text.size() - 1).isHighSurrogate())
            text.chop(1);
    }
    return text;
}

// The recorded temporary file of a failed item, and nothing else: a name
// that is one plain segment inside the item's own folder and not its final
// name (which may be the user's own file), under which the engine can show
// it made the file.
void removeFailedTemp(const NetReqFile& item, bool made)
{
    const QString temp = item.userData("tempFileName").toString();
    const QString folder = item.localFolderName();
    if (!made || temp.isEmpty() || folder.isEmpty() || NetReqFile::pathSegment(temp) != temp ||
        temp == item.localFileName())
        return;
    NetReqFile::removeLocalTemp(folder + QLatin1Char('/') + temp, folder);
}

} // namespace

QString DownloaderWindow::webPageBase() const
{
    NetProtoKiv* p = proto();
    if (!p || p->mainHost().isEmpty())
        return QString();
    return QStringLiteral("http://%1/").arg(p->mainHost());
}

QUrl DownloaderWindow::pageLinkRequest(const QUrl& url, const QString& base)
{
    if (base.isEmpty() || url.scheme() != QLatin1String("http"))
        return QUrl();
    const QString text = url.toString();
    if (!text.startsWith(base))
        return QUrl();
    const QString rest = text.mid(base.size());
    QUrl request;
    if (rest.startsWith(QLatin1String("ShowVideo.aspx")) || rest.startsWith(QLatin1String("Image.aspx"))) {
        const int at = rest.indexOf(QLatin1String("?id="));
        request = QUrl(QStringLiteral("vantor://files/") + (at < 0 ? QString() : rest.mid(at + 4)));
    } else {
        // The web pages write "%" of a path as "*".
        QString path = url.path(QUrl::FullyDecoded);
        path.replace(QLatin1Char('*'), QLatin1Char('%'));
        request = QUrl(QStringLiteral("vantor://files/") + path);
        request.setQuery(url.query(QUrl::FullyEncoded), QUrl::StrictMode);
    }
    // A page link is outside input: it never picks a folder to save into
    // without asking.
    return UrlRouting::withoutSilenceDownloadPath(request);
}

QString DownloaderWindow::externalFileName(const QUrl& url)
{
    // The last path segment, decoded and without the query, as one safe
    // segment; short enough that the temporary name (".N.tmp" added) still
    // fits the file system's 255 bytes.
    const QString segment = url.path(QUrl::FullyEncoded).section(QLatin1Char('/'), -1);
    QString name = NetReqFile::pathSegment(QUrl::fromPercentEncoding(segment.toUtf8()));
    name = cutToUtf8Bytes(name, 247);
    if (name.isEmpty())
        name = tr("no_name_%1").arg(0);
    return name;
}

void DownloaderWindow::addDrommelUrl(const QUrl& url)
{
    addDrommelUrls({url});
}

ServicePayment* DownloaderWindow::askPayment(const DownReqFileList& files, NetModule* module,
                                             ModuleWindow* owner)
{
    return DownloadAgreementWindow::askPayment(files, module, owner);
}

bool DownloaderWindow::canUseLink(const QUrl& url) const
{
    // Web links (a page of the service, or any file to fetch) and the
    // service's download links with at least one file in them.
    if (url.scheme() == QLatin1String("http"))
        return true;
    return url.scheme() == QLatin1String("vantor") && url.host() == QLatin1String("files") &&
           !url.path(QUrl::FullyDecoded).mid(1).split(QLatin1Char(':'), Qt::SkipEmptyParts).isEmpty();
}

void DownloaderWindow::addDrommelUrls(const QList<QUrl>& urls)
{
    QStringList texts;
    for (const QUrl& u : urls)
        texts << u.toString();
    bDebug(4) << "downloader checking urls";
    for (QUrl url : urls) {
        bDebug(5) << "parsing" << url << url.host() << url.scheme();
        const QUrl page = proto() ? pageLinkRequest(url, webPageBase()) : QUrl();
        if (page.isValid() && !page.isEmpty()) {
            url = page;
        } else if (url.scheme() == QLatin1String("http")) {
            // The output folder of a download command rides on the link to
            // reach here; it is ours, never the outside server's.
            const QString silentPath = QDir::fromNativeSeparators(
                QUrlQuery(url).queryItemValue(UrlRouting::silenceDownloadPathKey(), QUrl::FullyDecoded));
            url = UrlRouting::withoutSilenceDownloadPath(url);
            NetReqFile item;
            item.setDirectUrl(url.toString());
            item.setFileName(url.toString().section(QLatin1Char('/'), -1));
            item.setExternal();
            if (!Settings::downloaderExternalLinkAgreement.get()) {
                // Straight into the queue; no dialog is made that nobody would show or free.
                const QStringList history = DownloadAgreementWindow::folderHistory();
                QString folder = !silentPath.isEmpty() ? silentPath
                                 : history.isEmpty()   ? QString()
                                                       : history.first();
                if (folder.isEmpty() && host())
                    folder = host()->defaultAppDownloadFolder();
                if (folder.isEmpty()) {
                    bDebug(2) << "downloader: no folder for" << url;
                    continue;
                }
                item.setLocalFolderName(folder);
                item.setLocalFileName(
                    QFileInfo(uniqueFileName(QDir(folder), externalFileName(url))).fileName());
                requestAgreementFinish(NetReqFileList() << item);
                continue;
            }
            DownloadAgreementWindow* dialog = newRequestBegin(url, silentPath);
            _processingWindow->hide();
            dialog->addNonAgreeableRequest(item);
            continue;
        }
        if (url.scheme() != QLatin1String("vantor") || url.host() != QLatin1String("files"))
            continue;
        const QString silentPath =
            QUrlQuery(url).queryItemValue(UrlRouting::silenceDownloadPathKey(), QUrl::FullyDecoded);
        url = UrlRouting::withoutSilenceDownloadPath(url);
        if (DownloadAgreementWindow* open = agreementWindow(url.toString())) {
            bDebug(4) << "Window already created" << open;
            if (open->isVisible() && WindowManager::_instance)
                WindowManager::_instance->setForegroundWindow(open);
            continue;
        }
        bDebug(4) << "Creating request" << url;
        DownloadAgreementWindow* dialog = newRequestBegin(url, silentPath);
        const QStringList ids =
            url.path(QUrl::FullyDecoded).mid(1).split(QLatin1Char(':'), Qt::SkipEmptyParts);
        for (const QString& id : ids)
            addDrommelFile(dialog, id);
        newRequestEnd(dialog);
    }
}

bool DownloaderWindow::addDrommelFile(DownloadAgreementWindow* window, const QString& id)
{
    const NetReqFile item = NetReqFile::downReqFile(id);
    if (!window || item.isNull())
        return false;
    window->addRequest(item);
    return true;
}

DownloadAgreementWindow* DownloaderWindow::newRequestBegin(const QUrl& url, const QString& silentPath)
{
    bDebug(4) << "newRequestBegin" << url;
    reloadStylesEvent();
    auto* dialog = new DownloadAgreementWindow(url, this, silentPath);
    _agreementWindows.insert(url.toString(), dialog);
    NetProtoKiv* p = proto();
    connect(dialog, &DownloadAgreementWindow::moduleRaised, this, &ModuleWindow::moduleRaised);
    connect(dialog, &DownloadAgreementWindow::requestAgreement, this,
            &DownloaderWindow::requestAgreementSlot);
    if (p)
        connect(p, &NetProtoKiv::fileListAvailable, dialog, &DownloadAgreementWindow::fileListAvailable);
    connect(dialog, &DownloadAgreementWindow::requestAgreementFinished, this,
            &DownloaderWindow::requestAgreementFinish);
    connect(dialog, &QDialog::rejected, this, &DownloaderWindow::requestAgreementCleanup);
    connect(dialog, &DownloadAgreementWindow::requestAgreementFinished, this,
            &DownloaderWindow::requestAgreementFinished);
    connect(dialog, &DownloadAgreementWindow::requestAgreement, this, &DownloaderWindow::requestAgreement);
    // The dialogs have no parent: they go with the window.
    connect(this, &QObject::destroyed, dialog, [dialog] { delete dialog; });
    dialog->setNetModule(p);
    BWindow::moveWidgetToScreenCenter(_processingWindow, dockPanel() ? dockPanel() : this, QSize(-1, -1));
    if (WindowManager::_instance)
        WindowManager::_instance->setForegroundWindow(_processingWindow);
    else
        _processingWindow->show();
    return dialog;
}

void DownloaderWindow::newRequestEnd(DownloadAgreementWindow* window)
{
    if (!window)
        return;
    window->addRequestEnd();
    emit newRequest(window->requestList());
}

DownloadAgreementWindow* DownloaderWindow::agreementWindow(const QString& urlText) const
{
    return _agreementWindows.value(urlText).data();
}

int DownloaderWindow::agreementWindowCount() const
{
    int n = 0;
    for (const auto& w : _agreementWindows)
        n += w ? 1 : 0;
    return n;
}

void DownloaderWindow::requestAgreementSlot(const DownReqFileList& requestList)
{
    auto* dialog = qobject_cast<DownloadAgreementWindow*>(sender());
    NetProtoKiv* p = proto();
    if (!dialog || !p)
        return;
    dialog->setRequestRecord(p->sendDownloadList(requestList));
}

void DownloaderWindow::requestAgreementFinish(const DownReqFileList& requestList)
{
    if (!requestList.isEmpty()) {
        NetReqFileList taken;
        for (NetReqFile item : requestList) {
            const NetReqFile queued = _view->fileWithId(item.fileLinkId());
            if (queued.isNull()) {
                taken << item;
                continue;
            }
            if (queued.state() != NetReqFile::Transmited && queued.state() != NetReqFile::Error)
                continue;
            if (queued.state() == NetReqFile::Error)
                removeFailedTemp(queued, _engine->madeTempFile(queued));
            item.setState(NetReqFile::Queued);
            updateTransmissionFile(queued, QStringLiteral("remove"), false);
            _view->remove(queued);
            taken << item;
        }
        const NetReqFile::State state = isGloballyPaused() ? NetReqFile::Paused : NetReqFile::Queued;
        for (const NetReqFile& item : taken)
            _view->append(item, state);
        updateTransmissionFiles(taken, QStringLiteral("add"), false);
        scheduleNextTransmission();
        updateProgressUI();
        writeQueue();
        // The new download shows itself: the tab of its rows, wherever the
        // user left the window.
        if (!taken.isEmpty())
            showTabOf(taken.first());
        if (host())
            host()->activateModule(moduleName());
    }
    requestAgreementCleanup();
}

void DownloaderWindow::requestAgreementCleanup()
{
    auto* dialog = qobject_cast<DownloadAgreementWindow*>(sender());
    if (!dialog)
        return;
    // Only the dialog's own entry: a later request for the same text may
    // have taken the key.
    const QString key = dialog->requestUrl().toString();
    if (_agreementWindows.value(key) == dialog)
        _agreementWindows.remove(key);
    for (auto it = _agreementWindows.begin(); it != _agreementWindows.end();)
        it = it.value() ? std::next(it) : _agreementWindows.erase(it);
}

void DownloaderWindow::dropEvent(QDropEvent* event)
{
    if (!event->mimeData() || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    for (const QUrl& url : event->mimeData()->urls())
        addDrommelUrl(UrlRouting::withoutSilenceDownloadPath(url));
}
