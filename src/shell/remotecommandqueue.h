#pragma once

#include "arglist.h"
#include "remotecommand.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

// What running a remote command needs of the application: its login state,
// its modules, the account's folders and the hand-over to the modules and
// the protocol object.
class RemoteCommandHost
{
public:
    virtual ~RemoteCommandHost();

    // NoLoginState always; FolderTreeState once the account's folder tree
    // has arrived since the last login; LoggedInState when also logged in
    // and every network module reports a login.
    virtual bool isLoginState(RemoteCommand::LoginState state) const = 0;
    // The module ("uploader", "downloader", "player") exists, is enabled
    // and is of its expected class.
    virtual bool isModuleEnabled(const QString& name) const = 0;

    // The account folder with that id, or -1 when the account has none.
    virtual int folderById(int id) const = 0;
    // The folder at a "/"-separated path from the account root (a path
    // beginning "//" names the account first), or -1 when there is none.
    virtual int folderByPath(const QString& path) const = 0;
    // The address of the service's web pages ("http://" + web host + "/"),
    // not its login page; empty without a protocol object.
    virtual QString webAddress() const = 0;

    // The uploader's addUrls(urls, false): the files of one command at once,
    // so that one folder choice serves them all.
    virtual void uploadUrls(const QList<QUrl>& urls) = 0;
    // The application's URL routing (addUrl).
    virtual void routeUrl(const QUrl& url) = 0;
    // The player's addFile(text, startPlayback).
    virtual void playFile(const QString& text, bool startPlayback) = 0;
    // NetProtoKiv::sendFolderAdd(parentId, name, -1), reply not awaited.
    virtual void addFolder(int parentId, const QString& name) = 0;
    // NetProtoKiv::sendFolderRemove(id, force), reply not awaited.
    virtual void removeFolder(int id, bool force) = 0;
    // Sets the file-server override and shows the name.
    virtual void forceFileServer(const QString& name) = 0;
    // A link the client cannot use (of another web site or scheme): the
    // user is told.
    virtual void refuseLink(const QString& text);
};

// The first-in first-out queue of remote commands. Each command waits for
// the login state it needs (and for its module); a waiting command holds
// back every command behind it. Every new command schedules a dispatch from
// the event loop; the application also dispatches on each arrival of the
// account's folder tree while commands wait after a login.
class RemoteCommandQueue : public QObject
{
    Q_OBJECT

public:
    using Entry = QPair<RemoteCommand::LoginState, ArgList>;

    explicit RemoteCommandQueue(RemoteCommandHost* host, QObject* parent = nullptr);

    bool isEmpty() const { return _queue.isEmpty(); }
    int size() const { return _queue.size(); }
    // The waiting commands with the state each asked for when last tried
    // (NoLoginState when not tried yet), head first.
    QList<Entry> entries() const { return _queue; }

    // Runs one command now: false, with *request set to what it needs, when
    // it has to wait; true when it ran (also when it did nothing).
    bool execute(const ArgList& args, RemoteCommand::LoginState* request);

public slots:
    // A second start's message, split into its arguments and queued.
    void enqueueMessage(const QString& message);
    // Queues a command and schedules a dispatch.
    void enqueue(const ArgList& args);
    // Runs commands from the head until one has to wait.
    void dispatch();

signals:
    // A command ran (after the host received what it asked for).
    void executed(const QStringList& args);
    // A dispatch has run as far as it could.
    void dispatched();

private:
    void run(const RemoteCommand& cmd);
    int resolve(const RemoteCommand::FolderRef& ref) const;

    RemoteCommandHost* _host;
    QList<Entry> _queue;
    bool _dispatching = false;
};
