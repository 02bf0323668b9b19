#include "remoterouting.h"

#include "baseapplication.h"
#include "bdebug.h"
#include "bmessagebox.h"
#include "bwindow.h"
#include "kivfolder.h"
#include "kivfolderinfo.h"
#include "moduleregistry.h"
#include "moduletargets.h"
#include "netprotokiv.h"
#include "netreqfilelist.h"
#include "remotecommand.h"
#include "settings.h"
#include "shelltext.h"
#include "shelltray.h"
#include "urlrouting.h"
#include "uupdater.h"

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

RemoteRouting::Observer& routingObserver()
{
    static RemoteRouting::Observer observer;
    return observer;
}

void reportRouting(const QString& module, const QStringList& items)
{
    if (routingObserver())
        routingObserver()(module, items);
}

} // namespace

RoutingHost::~RoutingHost() = default;

void RemoteRouting::setObserver(const Observer& observer)
{
    routingObserver() = observer;
}

RemoteRouting::RemoteRouting(RoutingHost* host, ModuleRegistry* modules, QObject* parent)
    : QObject(parent), _host(host), _modules(modules), _queue(new RemoteCommandQueue(this, this)),
      _unusableLinks(QStringLiteral("unusableLinksBox"), QMessageBox::Warning,
                     [](int count, const QString& list) {
                         const QString program = ShellTray::appTitle();
                         return count == 1 ? shellTr("%1 cannot use this link:\n%2").arg(program, list)
                                           : shellTr("%1 cannot use these links:\n%2").arg(program, list);
                     })
{
}

RemoteRouting::~RemoteRouting()
{
    // The queue asks this host to the end; it goes first.
    delete _queue;
    _queue = nullptr;
}

// --- remote commands -------------------------------------------------------------

void RemoteRouting::remoteMessage(const QString& message)
{
    _receivedMessages << message;
    bDebug(6).noquote() << "remoteMessage:" << message;
    // A later start's options are read as its first start reads them: they
    // never reach a command as its arguments.
    for (const ArgList& command : _host->commandsOfStart(RemoteMessage::split(message)))
        _queue->enqueue(command);
}

void RemoteRouting::remoteCommand(const ArgList& args)
{
    _receivedCommands << args;
    bDebug(6).noquote() << "remoteCommand:" << args.join(QLatin1Char(' '));
    _queue->enqueue(args);
}

void RemoteRouting::saveWaitingCommands()
{
    QStringList pending;
    for (const auto& entry : _queue->entries())
        pending << entry.second;
    if (!pending.isEmpty())
        Settings::applicationRemoteCommand.set(pending);
}

void RemoteRouting::loginChanged(bool logged)
{
    NetProtoKiv* proto = _host->protoKiv();
    if (logged && proto) {
        // Each arrival of the folder tree runs the waiting commands. Made on
        // every login, not only while commands wait: a command that comes
        // between the login and the tree would otherwise wait for the next
        // command or login.
        if (!_folderTreeDispatch)
            _folderTreeDispatch = connect(proto, &NetProtoKiv::foldersAvailable, _queue,
                                          &RemoteCommandQueue::dispatch, Qt::QueuedConnection);
    } else if (!logged && _folderTreeDispatch) {
        disconnect(_folderTreeDispatch);
        _folderTreeDispatch = {};
    }
}

bool RemoteRouting::isLoginState(RemoteCommand::LoginState state) const
{
    // Commands wait for the module windows as others wait for the login.
    if (!_host->areModulesMade())
        return false;
    NetProtoKiv* proto = _host->protoKiv();
    switch (state) {
    case RemoteCommand::NoLoginState:
        return true;
    case RemoteCommand::FolderTreeState:
        return proto && proto->isQueuingPossible();
    case RemoteCommand::LoggedInState:
        return proto && proto->isLogged() && proto->isQueuingPossible() && _host->isLogged();
    }
    return false;
}

bool RemoteRouting::isModuleEnabled(const QString& name) const
{
    return _modules->contains(name);
}

int RemoteRouting::folderById(int id) const
{
    NetProtoKiv* proto = _host->protoKiv();
    if (!proto)
        return -1;
    const KivFolder* folder = proto->rootFolder()->folder(id);
    return folder ? folder->id() : -1;
}

int RemoteRouting::folderByPath(const QString& path) const
{
    NetProtoKiv* proto = _host->protoKiv();
    if (!proto)
        return -1;
    const KivFolder* folder = proto->rootFolder()->folderByPath(path);
    return folder ? folder->id() : -1;
}

QString RemoteRouting::webAddress() const
{
    // The web pages' address, not the login page (which holds the session
    // token): links of the service's pages are compared with its host.
    NetProtoKiv* proto = _host->protoKiv();
    return proto ? proto->webAddress() : QString();
}

void RemoteRouting::uploadUrls(const QList<QUrl>& urls)
{
    _host->ensureModules();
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

void RemoteRouting::routeUrl(const QUrl& url)
{
    addUrls({url});
}

void RemoteRouting::playFile(const QString& text, bool startPlayback)
{
    _host->ensureModules();
    if (MusicTarget* player = _modules->player()) {
        reportRouting(ModuleRegistry::playerName(), {text});
        player->addFile(text, startPlayback);
    }
}

void RemoteRouting::addFolder(int parentId, const QString& name)
{
    if (NetProtoKiv* proto = _host->protoKiv())
        proto->sendFolderAdd(parentId, name, -1);
}

void RemoteRouting::removeFolder(int id, bool force)
{
    if (NetProtoKiv* proto = _host->protoKiv())
        proto->sendFolderRemove(id, force);
}

void RemoteRouting::refuseLink(const QString& text)
{
    tellUnusableLinks({QUrl(text)});
}

void RemoteRouting::forceFileServer(const QString& name)
{
    _host->forceFileServer(name);
}

// --- URL routing --------------------------------------------------------------------

void RemoteRouting::addUrls(const QList<QUrl>& urls)
{
    if (urls.isEmpty())
        return;
    _host->ensureModules();
    bDebug(6).noquote() << "addUrls" << urlTexts(urls).join(QLatin1Char(' '));
    const UrlRouting::Routes routes = UrlRouting::sort(urls, _host->protoKiv() != nullptr);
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

void RemoteRouting::tellUnusableLinks(const QList<QUrl>& links)
{
    if (links.isEmpty())
        return;
    bDebug(4).noquote() << "Application: links not used:" << urlTexts(links).join(QLatin1Char(' '));
    reportRouting(QString(), urlTexts(links));
    // Told while it runs (a remote command, a drop): the commands behind are
    // not held back.
    BWindow* panel = _host->panel();
    _unusableLinks.tell(links, shellTr("Link not used"), nullptr,
                        panel && panel->isVisible() ? panel : nullptr);
}

// --- drops on the panel and the mascot ------------------------------------------------

void RemoteRouting::dragEnterEvent(QDragEnterEvent* e)
{
    bDebug(6).noquote() << "dragEnterEvent" << urlTexts(e->mimeData()->urls()).join(QLatin1Char(' '));
    // Nothing can be dropped before the account's folder tree has arrived.
    NetProtoKiv* proto = _host->protoKiv();
    if (proto && proto->isQueuingPossible())
        e->accept();
    else
        e->ignore();
}

void RemoteRouting::dragMoveEvent(QDragMoveEvent* e)
{
    e->accept();
    if (!e->mimeData()->hasUrls()) {
        e->setDropAction(Qt::IgnoreAction);
        return;
    }
    e->setDropAction(UrlRouting::dropAction(e->mimeData()->urls(), _host->protoKiv() != nullptr,
                                            QUrl(webAddress()).host()));
}

void RemoteRouting::dragLeaveEvent(QDragLeaveEvent* e)
{
    bDebug(6) << "dragLeaveEvent";
    e->accept();
}

void RemoteRouting::dropEvent(QDropEvent* e)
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

NetReqFileList RemoteRouting::queueUpload(const QStringList& files, const KivFolderInfo* folder)
{
    NetReqFileList queued;
    _host->ensureModules();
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
        reportRouting(ModuleRegistry::uploaderName(), handed);
    return queued;
}

NetReqFileList RemoteRouting::queueUpload(const QStringList& files, int folderId)
{
    NetProtoKiv* proto = _host->protoKiv();
    const KivFolderInfo folder = proto ? proto->folderInfo(folderId) : KivFolderInfo();
    return queueUpload(files, &folder);
}

QList<qint64> RemoteRouting::queueUploadIds(QStringList& files, const KivFolderInfo* folder)
{
    QList<qint64> ids;
    for (const NetReqFile& item : queueUpload(files, folder))
        ids << item.fileLinkId();
    return ids;
}

QList<qint64> RemoteRouting::queueUploadIds(QStringList& files, int folderId)
{
    QList<qint64> ids;
    for (const NetReqFile& item : queueUpload(files, folderId))
        ids << item.fileLinkId();
    return ids;
}

// --- info links -------------------------------------------------------------------------

void RemoteRouting::infoUrlHandler(const QUrl& url)
{
    bDebug(8) << "infoUrlHandler" << url;
    if (url.host() != QLatin1String("changelog"))
        return;
    const QString version = BaseApplication::appversion.text();
    const QString heading =
        QStringLiteral(
            "<center><div style=\"font-size:large\"><b>vantorkiv2</b><br>%1</div>"
            "<div style=\"margin-top:3px\">(<i>%2</i>)</div><div style=\"margin-top:1ex\"></center>")
            .arg(version, version);
    auto* box = new BMessageBox(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box->setIcon(QMessageBox::Information);
    box->setWindowTitle(shellTr("ChangeLog", "window title"));
    box->setText(heading);
    box->setStandardButtons(QMessageBox::Ok);
    if (UUpdater* updater = _host->updater()) {
        auto* area = new QScrollArea;
        auto* label =
            new QLabel(updater->changeLog().changelogRich(updater->clientVersion(), Version(), true));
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
