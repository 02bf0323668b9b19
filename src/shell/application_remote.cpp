// The application's side of the remote commands and the URL routing: what
// they ask of it, and the forwarders of the operations others call by
// their names.
#include "application.h"
#include "application_p.h"

#include "netreqfilelist.h"
#include "remoterouting.h"
#include "vantorkiv.h"

namespace {

// Answers the routing's questions by passing each one to the application it was given. It keeps
// that pointer without owning it, so the application must outlive this host.
class ApplicationRoutingHost : public RoutingHost
{
public:
    explicit ApplicationRoutingHost(Application* application) : _app(application) {}

    NetProtoKiv* protoKiv() const override { return _app->protoKiv(); }
    bool isLogged() const override { return _app->isLogged(); }
    bool areModulesMade() const override { return _app->areModulesMade(); }
    void ensureModules() override { _app->ensureModules(); }
    void forceFileServer(const QString& name) override { _app->forceFileServer(name); }
    // Splits a start's arguments into at most two commands: a "--file-server" pair first, then
    // whatever commandOfStart left over. For example, a command with fileServer "s3" and args
    // {"a.mp3"} gives [["--file-server","s3"],["a.mp3"]]. A start that has neither gives an empty
    // list.
    QList<ArgList> commandsOfStart(const QStringList& args) const override
    {
        const Application::StartCommand command = Application::commandOfStart(args);
        QList<ArgList> commands;
        if (!command.fileServer.isEmpty())
            commands << ArgList(QStringList{QStringLiteral("--file-server"), command.fileServer});
        if (!command.args.isEmpty())
            commands << ArgList(command.args);
        return commands;
    }
    BWindow* panel() const override { return _app->panel(); }
    UUpdater* updater() const override { return _app->updater(); }

private:
    Application* _app;
};

} // namespace

// The caller takes the new host. It is made with new and no parent, so nothing here deletes it.
RoutingHost* createApplicationRoutingHost(Application* application)
{
    return new ApplicationRoutingHost(application);
}

// These forwarders leave the work to the routing object and do not check _routing for null, so it
// must be set before any command, URL, upload or drag reaches them.
void Application::remoteCommand(const ArgList& args)
{
    _routing->remoteCommand(args);
}

void Application::forceFileServer(const QString& name)
{
    // The module windows are made first, so that displayFileServerOverride finds the uploader to
    // pass the name to.
    ensureModules();
    // Set before the display call, which does nothing while the flag is false.
    _fileServerOverride = true;
    displayFileServerOverride(name);
}

void Application::addUrls(const QList<QUrl>& urls)
{
    _routing->addUrls(urls);
}

NetReqFileList Application::queueUpload(const QStringList& files, int folderId)
{
    return _routing->queueUpload(files, folderId);
}

QList<qint64> Application::queueUploadIds(QStringList& files, int folderId)
{
    return _routing->queueUploadIds(files, folderId);
}

void Application::dragEnterEvent(QDragEnterEvent* e)
{
    _routing->dragEnterEvent(e);
}

void Application::dragMoveEvent(QDragMoveEvent* e)
{
    _routing->dragMoveEvent(e);
}

void Application::dragLeaveEvent(QDragLeaveEvent* e)
{
    _routing->dragLeaveEvent(e);
}

void Application::dropEvent(QDropEvent* e)
{
    _routing->dropEvent(e);
}
