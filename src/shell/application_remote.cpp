// Everything that drives the client from outside: the remote commands of
// the command line, of later starts and of links opened elsewhere, the
// routing of URLs to the modules, and drops on the panel and the mascot.
#include "application.h"

#include "bdebug.h"
#include "kivfolder.h"
#include "modulewindow.h"
#include "netmanager.h"
#include "netprotokiv.h"
#include "urlrouting.h"

#include <QDragEnterEvent>
#include <QMimeData>

namespace {

QStringList urlTexts(const QList<QUrl>& urls)
{
    QStringList texts;
    for (const QUrl& u : urls)
        texts << u.toString();
    return texts;
}

// The class each module window must have before anything is handed to it.
const char* moduleClass(const QString& name)
{
    if (name == QLatin1String("uploader"))
        return "UploaderWindow";
    if (name == QLatin1String("downloader"))
        return "DownloaderWindow";
    if (name == QLatin1String("player"))
        return "PlayerWindow";
    return nullptr;
}

} // namespace

// --- remote commands -------------------------------------------------------------

void Application::remoteMessage(const QString& message)
{
    _receivedRemoteMessages << message;
    bDebug(6).noquote() << "remoteMessage:" << message;
    _remoteQueue->enqueueMessage(message);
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
        return true;
    case RemoteCommand::FolderTreeState:
        return proto && proto->isQueuingPossible();
    case RemoteCommand::LoggedInState:
        return proto && proto->isLogged() && proto->isQueuingPossible() && _netManager &&
               _netManager->isLogged();
    }
    return false;
}

ModuleWindow* Application::moduleOfClass(const QString& name) const
{
    ModuleWindow* window = moduleWindow(name);
    const char* cls = moduleClass(name);
    return window && cls && window->inherits(cls) ? window : nullptr;
}

bool Application::isModuleEnabled(const QString& name) const
{
    return moduleOfClass(name) != nullptr;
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
    NetProtoKiv* proto = protoKiv();
    return proto ? proto->webServiceUrl() : QString();
}

void Application::uploadUrl(const QUrl& url)
{
    if (ModuleWindow* uploader = moduleOfClass(QStringLiteral("uploader")))
        QMetaObject::invokeMethod(uploader, "addUrl", Qt::DirectConnection, Q_ARG(QUrl, url),
                                  Q_ARG(bool, false));
}

void Application::routeUrl(const QUrl& url)
{
    addUrl(url);
}

void Application::playFile(const QString& text, bool startPlayback)
{
    if (ModuleWindow* player = moduleOfClass(QStringLiteral("player")))
        QMetaObject::invokeMethod(player, "addFile", Qt::DirectConnection, Q_ARG(QString, text),
                                  Q_ARG(bool, startPlayback));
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

void Application::forceFileServer(const QString& name)
{
    _fileServerOverride = true;
    displayFileServerOverride(name);
}

// --- URL routing --------------------------------------------------------------------

void Application::addUrls(const QList<QUrl>& urls)
{
    if (urls.isEmpty())
        return;
    bDebug(6).noquote() << "addUrls" << urlTexts(urls).join(QLatin1Char(' '));
    const UrlRouting::Routes routes = UrlRouting::sort(urls, protoKiv() != nullptr);
    // A list whose module is switched off is dropped without a word.
    if (!routes.upload.isEmpty()) {
        if (ModuleWindow* uploader = moduleOfClass(QStringLiteral("uploader")))
            QMetaObject::invokeMethod(uploader, "addUrls", Qt::DirectConnection,
                                      Q_ARG(QList<QUrl>, routes.upload), Q_ARG(bool, false));
    }
    if (!routes.download.isEmpty()) {
        if (ModuleWindow* downloader = moduleOfClass(QStringLiteral("downloader")))
            QMetaObject::invokeMethod(downloader, "addDrommelUrls", Qt::DirectConnection,
                                      Q_ARG(QList<QUrl>, routes.download));
    }
    if (!routes.player.isEmpty()) {
        if (ModuleWindow* player = moduleOfClass(QStringLiteral("player")))
            QMetaObject::invokeMethod(player, "addDrommelUrls", Qt::DirectConnection,
                                      Q_ARG(QList<QUrl>, routes.player));
    }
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
