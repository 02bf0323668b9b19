#pragma once

#include "arglist.h"
#include "blinklistbox.h"
#include "remotecommandqueue.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class BWindow;
class KivFolderInfo;
class ModuleRegistry;
class NetProtoKiv;
class NetReqFileList;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class UUpdater;

// What routing URLs and running remote commands need of the application.
class RoutingHost
{
public:
    virtual ~RoutingHost();

    // The service's protocol object; null before the network exists.
    virtual NetProtoKiv* protoKiv() const = 0;
    // Every network module reports a login.
    virtual bool isLogged() const = 0;
    // The module windows of this start have been made (or never will be);
    // ensureModules() makes them when they are still to come.
    virtual bool areModulesMade() const = 0;
    virtual void ensureModules() = 0;
    // Sets the file-server override and shows the name.
    virtual void forceFileServer(const QString& name) = 0;
    // A later start's arguments as the commands they make, in their order:
    // its own options are taken out as a first start takes them.
    virtual QList<ArgList> commandsOfStart(const QStringList& args) const = 0;
    // The panel (boxes open in front of it while it shows) and the updater
    // (its change log); null while absent.
    virtual BWindow* panel() const = 0;
    virtual UUpdater* updater() const = 0;
};

// Everything that drives the client from outside: the remote commands of
// the command line, of later starts and of links opened elsewhere, the
// routing of URLs to the modules, drops on the panel and the mascot,
// uploads queued directly and the "info:" links.
class RemoteRouting : public QObject, public RemoteCommandHost
{
    Q_OBJECT

public:
    // Told of every hand-over to a module ("uploader", "downloader",
    // "player") with the URLs or files handed over, and of links no module
    // can use (with an empty module); the run script's milestones use it.
    using Observer = std::function<void(const QString& module, const QStringList& items)>;
    static void setObserver(const Observer& observer);

    // Takes the host.
    RemoteRouting(RoutingHost* host, ModuleRegistry* modules, QObject* parent);
    ~RemoteRouting() override;

    // The queue of remote commands waiting for their login state.
    RemoteCommandQueue* queue() const { return _queue; }
    // What reached the remote-command entry so far: the messages of later
    // starts and the command lines queued.
    QStringList receivedMessages() const { return _receivedMessages; }
    QList<ArgList> receivedCommands() const { return _receivedCommands; }
    // Keeps the waiting remote commands for the next start.
    void saveWaitingCommands();
    // While logged in, each arrival of the account's folder tree runs the
    // waiting commands.
    void loginChanged(bool logged);

    // Routes URLs from outside to the modules: local files to the uploader,
    // the service's file and folder links to the player, other service links
    // and web links to the downloader.
    void addUrls(const QList<QUrl>& urls);

    // Drops on the panel and the mascot (called from their own handlers).
    void dragEnterEvent(QDragEnterEvent* e);
    void dragMoveEvent(QDragMoveEvent* e);
    void dragLeaveEvent(QDragLeaveEvent* e);
    void dropEvent(QDropEvent* e);

    // Queues the existing files for upload into the folder; missing files
    // are skipped, and without the uploader nothing is queued.
    NetReqFileList queueUpload(const QStringList& files, const KivFolderInfo* folder);
    NetReqFileList queueUpload(const QStringList& files, int folderId);
    QList<qint64> queueUploadIds(QStringList& files, const KivFolderInfo* folder);
    QList<qint64> queueUploadIds(QStringList& files, int folderId);

    // What a remote command needs of the application.
    bool isLoginState(RemoteCommand::LoginState state) const override;
    bool isModuleEnabled(const QString& name) const override;
    int folderById(int id) const override;
    int folderByPath(const QString& path) const override;
    QString webAddress() const override;
    void uploadUrls(const QList<QUrl>& urls) override;
    void routeUrl(const QUrl& url) override;
    void playFile(const QString& text, bool startPlayback) override;
    void addFolder(int parentId, const QString& name) override;
    void removeFolder(int id, bool force) override;
    void forceFileServer(const QString& name) override;
    void refuseLink(const QString& text) override;

public slots:
    // A later start's message: its commands are queued.
    void remoteMessage(const QString& message);
    // Queues a command and schedules a dispatch.
    void remoteCommand(const ArgList& args);
    // "info:" links: "info://changelog" shows the change log.
    void infoUrlHandler(const QUrl& url);

private:
    // Names links that no module can use in a box of their own.
    void tellUnusableLinks(const QList<QUrl>& links);

    std::unique_ptr<RoutingHost> _host;
    ModuleRegistry* _modules;
    RemoteCommandQueue* _queue;
    QMetaObject::Connection _folderTreeDispatch;
    QStringList _receivedMessages;
    QList<ArgList> _receivedCommands;
    // The box of links not used.
    BLinkListBox _unusableLinks;
};
