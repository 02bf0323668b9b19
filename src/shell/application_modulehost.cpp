// What a module may ask of the application: the shell's side of the host
// interface that every module window, the settings window and the mascot get
// when they are made.
#include "application.h"
#include "application_p.h"

#include "modulehost.h"
#include "moduleregistry.h"
#include "netreqfilelist.h"
#include "servicepayment.h"
#include "settingswindowbase.h"

namespace {

// Each override forwards its call to the Application the host was made with and adds nothing of
// its own, so a module reaches the application only through the ModuleHost interface.
class ApplicationModuleHost : public ModuleHost
{
public:
    // Each Application signal is connected to the ModuleHost signal of the same name, so the host
    // re-emits it, and a module that holds only the host still hears about logins, configuration
    // and skin changes, proxy changes, the logo overlay and new context menus.
    explicit ApplicationModuleHost(Application* application) : ModuleHost(application), _app(application)
    {
        connect(application, &Application::logged, this, &ModuleHost::logged);
        connect(application, &BaseApplication::confChanged, this, &ModuleHost::confChanged);
        connect(application, &BaseApplication::preSkinChanged, this, &ModuleHost::preSkinChanged);
        connect(application, &Application::connectionProxyChanged, this, &ModuleHost::connectionProxyChanged);
        connect(application, &Application::logoOverlayIconChanged, this, &ModuleHost::logoOverlayIconChanged);
        connect(application, &Application::contextMenuCreated, this, &ModuleHost::contextMenuCreated);
    }

    NetProtoKiv* protoKiv() const override { return _app->protoKiv(); }
    bool isLogged() const override { return _app->isLogged(); }
    bool isLogging() const override { return _app->isLogging(); }
    bool isQueuingPossible() const override { return _app->isQueuingPossible(); }
    QString domain() const override { return _app->domain(); }

    QString defaultAppDownloadFolder() const override { return _app->defaultAppDownloadFolder(); }
    void setLastUsedFolders(const QString& key, const QStringList& folders) override
    {
        _app->setLastUsedFolders(key, folders);
    }
    // Only the names "uploader" and "downloader" are recognised; any other module name is silently
    // ignored. The path goes into static members of Application, which every Application instance
    // shares.
    void setQueueFilePath(const QString& module, const QString& path) override
    {
        if (module == QLatin1String("uploader"))
            Application::_uploaderFilePath = path;
        else if (module == QLatin1String("downloader"))
            Application::_downloaderFilePath = path;
    }

    void postNotification(const BNotification& notification) override
    {
        _app->postNotification(notification);
    }
    void showDesktopMessage(const QString& title, const QString& message) override
    {
        _app->showDesktopMessage(title, message);
    }

    // The caller gets only the size of what Application::queueUpload returns, not the container
    // itself; an empty result gives 0.
    int queueUpload(const QStringList& files, int folderId) override
    {
        return _app->queueUpload(files, folderId).size();
    }
    // When the registry has no payment target, the result is nullptr, and the caller must handle
    // that.
    ServicePayment* askPayment(const NetReqFileList& files, NetModule* module, ModuleWindow* owner) override
    {
        PaymentTarget* target = _app->modules()->payments();
        return target ? target->askPayment(files, module, owner) : nullptr;
    }
    // The flag passed to moduleActivate is always true, so a module can activate another module
    // through the host but never deactivate one.
    void activateModule(const QString& name) override { _app->moduleActivate(name, true); }
    void activateApplication(QWidget* window) override { _app->activateApplication(window); }

    void openSettings(const QString& page) override { _app->settingsOpen(page); }
    SettingsWindowBase* settingsWindow() const override;
    void forceSetting(const QString& section, const QString& key, const QVariant& value) override
    {
        _app->forceSetting(section, key, value);
    }
    void dragEnterEvent(QDragEnterEvent* event) override { _app->dragEnterEvent(event); }
    void dragMoveEvent(QDragMoveEvent* event) override { _app->dragMoveEvent(event); }
    void dragLeaveEvent(QDragLeaveEvent* event) override { _app->dragLeaveEvent(event); }
    void dropEvent(QDropEvent* event) override { _app->dropEvent(event); }
    void setShutdownSystem(bool on) override { _app->setShutdownSystem(on); }
    void setShutdownSystemMode(int mode) override { _app->setShutdownSystemMode(mode); }

    int jpegQuality() const override { return _app->jpegQuality(); }
    int imageQualityFromName(const QString& name) const override { return _app->imageQualityFromName(name); }

private:
    // Every forwarder dereferences this pointer without checking it, so it must not be null for
    // the host's lifetime.
    Application* _app;
};

SettingsWindowBase* ApplicationModuleHost::settingsWindow() const
{
    return _app->settingsWindow();
}

} // namespace

// Each call makes a new host, and its constructor sets up a fresh set of signal connections.
ModuleHost* createApplicationModuleHost(Application* application)
{
    return new ApplicationModuleHost(application);
}
