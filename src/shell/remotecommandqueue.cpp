/*
 * Holds remote commands as (state asked for, arguments) pairs and runs them in arrival order
 * through the host. Each enqueue schedules a dispatch from the event loop. Dispatch parses the
 * head command, checks the host's login state and module, and then hands it to the host according
 * to its kind. A command that must wait goes back to the head and stops the dispatch. Folder
 * references are turned into folder ids by the host only when the command runs.
 */
#include "remotecommandqueue.h"

#include "bdebug.h"
#include "urlrouting.h"

#include <QFileInfo>
#include <QTimer>

RemoteCommandHost::~RemoteCommandHost() = default;

// By default a refused link is dropped without telling anyone.
void RemoteCommandHost::refuseLink(const QString&) {}

RemoteCommandQueue::RemoteCommandQueue(RemoteCommandHost* host, QObject* parent)
    : QObject(parent), _host(host)
{
}

void RemoteCommandQueue::enqueueMessage(const QString& message)
{
    enqueue(ArgList(RemoteMessage::split(message)));
}

void RemoteCommandQueue::enqueue(const ArgList& args)
{
    // The state stays NoLoginState until execute has tried the command once.
    _queue.append(Entry(RemoteCommand::NoLoginState, args));
    // Never inside the handler that received the command.
    QTimer::singleShot(0, this, &RemoteCommandQueue::dispatch);
}

void RemoteCommandQueue::dispatch()
{
    // Guards against a nested dispatch, for example one started while a host call runs, which
    // would take entries from the same queue.
    if (_dispatching)
        return;
    _dispatching = true;
    while (!_queue.isEmpty()) {
        Entry entry = _queue.takeFirst();
        // execute writes the needed state into the entry, so entries() can report it. Putting the
        // entry back at the head keeps the order and holds back every command behind it.
        if (!execute(entry.second, &entry.first)) {
            _queue.prepend(entry);
            break;
        }
    }
    _dispatching = false;
    emit dispatched();
}

bool RemoteCommandQueue::execute(const ArgList& args, RemoteCommand::LoginState* request)
{
    const QStringList list(args);
    // An empty argument list counts as run, but it emits no executed signal.
    if (list.isEmpty())
        return true;
    const RemoteCommand cmd = RemoteCommand::parse(args);
    bDebug(3) << "executeRemoteCommand" << list << "command:" << int(cmd.kind) << "first:" << list.first();
    // A file-server command never waits: it skips the login and module checks and leaves *request
    // untouched.
    if (cmd.kind != RemoteCommand::FileServer) {
        if (request)
            *request = cmd.needs();
        if (!_host->isLoginState(cmd.needs()))
            return false;
        const QString module = cmd.module();
        if (!module.isEmpty() && !_host->isModuleEnabled(module))
            return false;
    }
    run(cmd);
    emit executed(list);
    return true;
}

int RemoteCommandQueue::resolve(const RemoteCommand::FolderRef& ref) const
{
    switch (ref.kind) {
    case RemoteCommand::FolderRef::None:
        return -1;
    case RemoteCommand::FolderRef::Id:
        // An id of -1 means no folder, so the host is not asked.
        return ref.id == -1 ? -1 : _host->folderById(ref.id);
    case RemoteCommand::FolderRef::Path:
    case RemoteCommand::FolderRef::PlainPath:
        return _host->folderByPath(ref.path);
    }
    return -1;
}

void RemoteCommandQueue::run(const RemoteCommand& cmd)
{
    switch (cmd.kind) {
    case RemoteCommand::Empty:
    case RemoteCommand::FolderOther:
        break;
    case RemoteCommand::Upload: {
        QList<QUrl> urls;
        for (const RemoteCommand::UploadItem& item : cmd.uploads) {
            // Paths that do not exist are skipped without a message.
            if (item.path.isEmpty() || !QFileInfo::exists(item.path))
                continue;
            // A None folder resolves to -1, which uploadUrl takes as no target folder.
            urls << RemoteCommand::uploadUrl(item.path, resolve(item.folder));
        }
        if (!urls.isEmpty())
            _host->uploadUrls(urls);
        break;
    }
    case RemoteCommand::Download:
        for (const QUrl& url : cmd.downloads)
            _host->routeUrl(url);
        break;
    case RemoteCommand::FolderCreate: {
        if (cmd.folderPath.isEmpty())
            break;
        // For folderPath "Music/New" the parent is "Music" and the name is "New". An unknown
        // parent does nothing.
        const int parent = _host->folderByPath(cmd.folderParent());
        if (parent != -1)
            _host->addFolder(parent, cmd.folderName());
        break;
    }
    case RemoteCommand::FolderRemove: {
        // Each step that is not skipped overwrites the choice, and a step that fails to resolve
        // resets it to -1. For steps [Id 5, PlainPath "x"], the path is used only when folder 5 is
        // missing.
        int folder = -1;
        for (const RemoteCommand::FolderRef& step : cmd.removeSteps) {
            // A plain path counts only while no folder is chosen.
            if (step.kind == RemoteCommand::FolderRef::PlainPath && folder != -1)
                continue;
            folder = resolve(step);
        }
        if (folder != -1)
            _host->removeFolder(folder, cmd.force);
        break;
    }
    case RemoteCommand::FileServer:
        if (!cmd.fileServer.isEmpty())
            _host->forceFileServer(cmd.fileServer);
        break;
    case RemoteCommand::Play:
        for (const RemoteCommand::LocalFile& f : cmd.playFiles) {
            if (f.path.isEmpty() || !QFileInfo(f.path).isFile())
                continue;
            _host->playFile(RemoteCommand::playerFileText(f.path), false);
        }
        break;
    case RemoteCommand::Links:
        bDebug(3) << "other commands";
        for (const RemoteCommand::LinkItem& item : cmd.links) {
            bDebug(3) << "parsing..."
                      << "arg" << item.argument;
            if (item.isLink) {
                _host->routeUrl(item.link);
                continue;
            }
            // A page of the service's web site: its host is the web host or
            // one below it ("www."), as for links dropped on the panel.
            const QUrl web(item.argument, QUrl::StrictMode);
            if ((web.scheme() == QLatin1String("http") || web.scheme() == QLatin1String("https")) &&
                UrlRouting::isServiceHost(web.host(), QUrl(_host->webAddress()).host())) {
                _host->routeUrl(UrlRouting::withoutSilenceDownloadPath(QUrl(item.argument)));
                continue;
            }
            // A link of another site or scheme is no local file: the user
            // hears that it was not used.
            if (RemoteCommand::isAddress(item.argument) && !QFileInfo(item.file.path).isFile()) {
                _host->refuseLink(item.argument);
                continue;
            }
            // Without the player a local file is dropped.
            if (item.file.path.isEmpty() || !QFileInfo(item.file.path).isFile() ||
                !_host->isModuleEnabled(QStringLiteral("player")))
                continue;
            _host->playFile(RemoteCommand::playerFileText(item.file.path), item.file.startPlayback);
        }
        break;
    }
}
