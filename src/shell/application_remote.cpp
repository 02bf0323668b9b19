// Everything that drives the client from outside: the remote commands of
// the command line, of later starts and of links opened elsewhere, the
// routing of URLs to the modules, and drops on the panel and the mascot.
#include "application.h"

#include "bdebug.h"
#include "bmessagebox.h"
#include "kivfolder.h"
#include "kivfolderinfo.h"
#include "moduletargets.h"
#include "modulewindow.h"
#include "netmanager.h"
#include "netprotokiv.h"
#include "netreqfilelist.h"
#include "urlrouting.h"
#include "uupdater.h"
#include "vantorkiv.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>

namespace {

QStringList urlTexts(const QList<QUrl>& urls)
{
    QStringList texts;
    for (const QUrl& u : urls)
        texts << u.toString();
    return texts;
}

Application::RoutingObserver& routingObserver()
{
    static Application::RoutingObserver observer;
    return observer;
}

void reportRouting(const QString& module, const QStringList& items)
{
    if (routingObserver())
        routingObserver()(module, items);
}

} // namespace

void Application::setRoutingObserver(const RoutingObserver& observer)
{
    routingObserver() = observer;
}

// --- remote commands -------------------------------------------------------------

void Application::remoteMessage(const QString& message)
{
    _receivedRemoteMessages << message;
    bDebug(6).noquote() << "remoteMessage:" << message;
    // A later start's options are read as its first start reads them: they
    // never reach a command as its arguments.
    const StartCommand command = commandOfStart(RemoteMessage::split(message));
    if (!command.fileServer.isEmpty())
        _remoteQueue->enqueue(ArgList(QStringList{QStringLiteral("--file-server"), command.fileServer}));
    if (!command.args.isEmpty())
        _remoteQueue->enqueue(ArgList(command.args));
}

void Application::remoteCommand(const ArgList& args)
{
    _receivedRemoteCommands << args;
    bDebug(6).noquote() << "remoteCommand:" << args.join(QLatin1Char(' '));
    _remoteQueue->enqueue(args);
}

bool Application::isLoginState(RemoteCommand::LoginState state) const
{
    NetProtoKiv* proto = protoKiv();
    switch (state) {
    case RemoteCommand::NoLoginState:
        // Commands wait for the module windows as others wait for the login.
        return !_modulesPending;
    case RemoteCommand::FolderTreeState:
        return !_modulesPending && proto && proto->isQueuingPossible();
    case RemoteCommand::LoggedInState:
        return !_modulesPending && proto && proto->isLogged() && proto->isQueuingPossible() && _netManager &&
               _netManager->isLogged();
    }
    return false;
}

bool Application::isModuleEnabled(const QString& name) const
{
    return _modules->contains(name);
}

int Application::folderById(int id) const
{
    NetProtoKiv* proto = protoKiv();
    if (!proto)
        return -1;
    const KivFolder* folder = proto->rootFolder()->folder(id);
    return folder ? folder->id() : -1;
}

int Application::folderByPath(const QString& path) const
{
    NetProtoKiv* proto = protoKiv();
    if (!proto)
        return -1;
    const KivFolder* folder = proto->rootFolder()->folderByPath(path);
    return folder ? folder->id() : -1;
}

QString Application::webAddress() const
{
    // The web pages' address, not the login page (which holds the session
    // token): links of the service's pages are compared with its host.
    NetProtoKiv* proto = protoKiv();
    return proto ? proto->webAddress() : QString();
}

void Application::uploadUrls(const QList<QUrl>& urls)
{
    ensureModules();
    if (UploadTarget* uploader = _modules->uploader()) {
        for (const QUrl& url : urls)
            reportRouting(ModuleRegistry::uploaderName(), {url.toString()});
        // One call, so that one folder choice serves the whole command. The
        // uploader queues a batch from its last address back to its first:
        // handed over in reverse, the files queue in the command's order.
        QList<QUrl> reversed;
        reversed.reserve(urls.size());
        for (auto it = urls.crbegin(); it != urls.crend(); ++it)
            reversed << *it;
        uploader->addUrls(reversed, false);
    }
}

void Application::routeUrl(const QUrl& url)
{
    addUrl(url);
}

void Application::playFile(const QString& text, bool startPlayback)
{
    ensureModules();
    if (MusicTarget* player = _modules->player()) {
        reportRouting(ModuleRegistry::playerName(), {text});
        player->addFile(text, startPlayback);
    }
}

void Application::addFolder(int parentId, const QString& name)
{
    if (NetProtoKiv* proto = protoKiv())
        proto->sendFolderAdd(parentId, name, -1);
}

void Application::removeFolder(int id, bool force)
{
    if (NetProtoKiv* proto = protoKiv())
        proto->sendFolderRemove(id, force);
}

void Application::refuseLink(const QString& text)
{
    tellUnusableLinks({QUrl(text)});
}

void Application::forceFileServer(const QString& name)
{
    ensureModules();
    _fileServerOverride = true;
    displayFileServerOverride(name);
}

// --- URL routing --------------------------------------------------------------------

void Application::addUrls(const QList<QUrl>& urls)
{
    if (urls.isEmpty())
        return;
    ensureModules();
    bDebug(6).noquote() << "addUrls" << urlTexts(urls).join(QLatin1Char(' '));
    const UrlRouting::Routes routes = UrlRouting::sort(urls, protoKiv() != nullptr);
    // A list whose module is switched off is dropped without a word. Each
    // module decides what it takes of its list; a link it cannot use, and
    // a link of no scheme the client handles, is named to the user.
    QList<QUrl> unusable = routes.dropped;
    const auto handOver = [this, &unusable](const QString& name, const QList<QUrl>& links) {
        ServiceLinkTarget* module = links.isEmpty() ? nullptr : _modules->serviceLinkTarget(name);
        if (!module)
            return;
        for (const QUrl& link : links) {
            if (!module->canUseLink(link))
                unusable << link;
        }
        reportRouting(name, urlTexts(links));
        module->addDrommelUrls(links);
    };
    if (!routes.upload.isEmpty()) {
        if (UploadTarget* uploader = _modules->uploader()) {
            reportRouting(ModuleRegistry::uploaderName(), urlTexts(routes.upload));
            uploader->addUrls(routes.upload, false);
        }
    }
    handOver(ModuleRegistry::downloaderName(), routes.download);
    handOver(ModuleRegistry::playerName(), routes.player);
    tellUnusableLinks(unusable);
}

void Application::tellUnusableLinks(const QList<QUrl>& links)
{
    if (links.isEmpty())
        return;
    bDebug(4).noquote() << "Application: links not used:" << urlTexts(links).join(QLatin1Char(' '));
    reportRouting(QString(), urlTexts(links));
    // The links come from outside: shown as text, each cut to a length that
    // keeps the box on the screen.
    for (const QUrl& link : links) {
        QString text = link.toDisplayString();
        if (text.size() > 100)
            text = text.left(99) + QChar(0x2026);
        _unusableLinks << text;
    }
    const QString program = apptitle.isEmpty() ? appname : apptitle;
    const QString list = _unusableLinks.join(QLatin1Char('\n'));
    const QString text = _unusableLinks.size() == 1 ? tr("%1 cannot use this link:\n%2").arg(program, list)
                                                    : tr("%1 cannot use these links:\n%2").arg(program, list);
    // Told while it runs (a remote command, a drop): the box is shown, not
    // run, so the commands behind are not held back; later links join it.
    if (_unusableLinksBox) {
        _unusableLinksBox->setText(text);
        _unusableLinksBox->adjustSize();
        _unusableLinksBox->raise();
        return;
    }
    auto* box = new BMessageBox(QMessageBox::Warning, tr("Link not used"), text, QMessageBox::Ok, nullptr);
    box->setObjectName(QStringLiteral("unusableLinksBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (QLabel* label = box->textLabel())
        label->setTextFormat(Qt::PlainText);
    connect(box, &QObject::destroyed, this, [this] { _unusableLinks.clear(); });
    _unusableLinksBox = box;
    BWindow::showInFront(box, _panel && _panel->isVisible() ? _panel : nullptr);
}

// --- drops on the panel and the mascot ------------------------------------------------

void Application::dragEnterEvent(QDragEnterEvent* e)
{
    bDebug(6).noquote() << "dragEnterEvent" << urlTexts(e->mimeData()->urls()).join(QLatin1Char(' '));
    // Nothing can be dropped before the account's folder tree has arrived.
    if (isQueuingPossible())
        e->accept();
    else
        e->ignore();
}

void Application::dragMoveEvent(QDragMoveEvent* e)
{
    e->accept();
    if (!e->mimeData()->hasUrls()) {
        e->setDropAction(Qt::IgnoreAction);
        return;
    }
    e->setDropAction(
        UrlRouting::dropAction(e->mimeData()->urls(), protoKiv() != nullptr, QUrl(webAddress()).host()));
}

void Application::dragLeaveEvent(QDragLeaveEvent* e)
{
    bDebug(6) << "dragLeaveEvent";
    e->accept();
}

void Application::dropEvent(QDropEvent* e)
{
    const QMimeData* data = e->mimeData();
    bDebug(6).noquote() << "dropEvent" << urlTexts(data->urls()).join(QLatin1Char(' '));
    if (!data->hasUrls())
        return;
    e->accept();
    // A link from a web page must not pick a local folder for its download.
    addUrls(UrlRouting::fromOutside(data->urls()));
}

// --- uploads queued directly ----------------------------------------------------------

NetReqFileList Application::queueUpload(const QStringList& files, const KivFolderInfo* folder)
{
    NetReqFileList queued;
    ensureModules();
    UploadTarget* uploader = _modules->uploader();
    if (!uploader)
        return queued;
    QStringList handed;
    for (const QString& path : files) {
        if (!QFileInfo::exists(path))
            continue;
        const NetReqFile item = uploader->queueUpload(path, folder);
        if (!item.isNull()) {
            queued.append(item);
            handed << path;
        }
    }
    if (!handed.isEmpty())
        reportRouting(QStringLiteral("uploader"), handed);
    return queued;
}

NetReqFileList Application::queueUpload(const QStringList& files, int folderId)
{
    NetProtoKiv* proto = protoKiv();
    const KivFolderInfo folder = proto ? proto->folderInfo(folderId) : KivFolderInfo();
    return queueUpload(files, &folder);
}

QList<qint64> Application::queueUploadIds(QStringList& files, const KivFolderInfo* folder)
{
    QList<qint64> ids;
    for (const NetReqFile& item : queueUpload(files, folder))
        ids << item.fileLinkId();
    return ids;
}

QList<qint64> Application::queueUploadIds(QStringList& files, int folderId)
{
    QList<qint64> ids;
    for (const NetReqFile& item : queueUpload(files, folderId))
        ids << item.fileLinkId();
    return ids;
}

// --- info links -------------------------------------------------------------------------

void Application::infoUrlHandler(const QUrl& url)
{
    bDebug(8) << "infoUrlHandler" << url;
    if (url.host() != QLatin1String("changelog"))
        return;
    const QString version = appversion.text();
    const QString heading =
        QStringLiteral(
            "<center><div style=\"font-size:large\"><b>vantorkiv2</b><br>%1</div>"
            "<div style=\"margin-top:3px\">(<i>%2</i>)</div><div style=\"margin-top:1ex\"></center>")
            .arg(version, version);
    auto* box = new BMessageBox(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box->setIcon(QMessageBox::Information);
    box->setWindowTitle(tr("ChangeLog", "window title"));
    box->setText(heading);
    box->setStandardButtons(QMessageBox::Ok);
    if (_updater) {
        auto* area = new QScrollArea;
        auto* label =
            new QLabel(_updater->changeLog().changelogRich(_updater->clientVersion(), Version(), true));
        label->setObjectName(QStringLiteral("changelog"));
        // The change log comes from the update repository: shown, never
        // followed or loaded from.
        label->setTextFormat(Qt::RichText);
        label->setOpenExternalLinks(false);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        area->setWidget(label);
        box->addWidget(area, 0, Qt::Alignment());
    }
    box->exec();
    delete box;
}
