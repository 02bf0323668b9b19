// The application's side of the tray and the context menus: what they ask
// of it, and the forwarders of the operations others call by their names.
#include "application.h"
#include "application_p.h"

#include "bloginwindow.h"
#include "mascotbase.h"
#include "netprotokiv.h"
#include "vantorkiv.h"

namespace {

// Adapts the Application to the TrayHost interface, so the tray reads state and starts actions
// only through these overrides, each of which forwards to one Application member.
class ApplicationTrayHost : public TrayHost
{
public:
    explicit ApplicationTrayHost(Application* application) : _app(application) {}

    bool isLogged() const override { return _app->isLogged(); }
    bool isLogging() const override { return _app->isLogging(); }
    QString domain() const override { return _app->domain(); }
    QString accountName() const override
    {
        // While the application has no protocol object, the account name is an empty string.
        NetProtoKiv* proto = _app->protoKiv();
        return proto ? proto->userName() : QString();
    }
    BWindow* panel() const override { return _app->panel(); }
    QWidget* mascot() const override { return _app->animation(); }
    // Hands back whatever openLoginWindow returns, while showLogin below calls loginWindow
    // instead.
    QWidget* loginWindow() const override { return _app->openLoginWindow(); }

    void activatePanel() override { _app->activatePanelWindow(); }
    void togglePanel() override { _app->togglePanelWindow(); }
    void openWebUser() override { _app->openWebUser(); }
    void openWebHome() override { _app->openWebHome(); }
    void setMascotVisible(bool visible) override { _app->animationToggleVisible(visible); }
    void openSettings() override { _app->settingsOpen(); }
    void about() override { _app->about(); }
    void showHelp() override { _app->showHelp(); }
    void logout() override { _app->logout(); }
    void showLogin() override { _app->loginWindow(); }
    // Quitting from the tray is close called with no arguments.
    void quit() override { _app->close(); }

private:
    Application* _app;
};

} // namespace

// The host is allocated with new and is given no parent here. It keeps only the raw pointer, so
// the application must outlive it.
TrayHost* createApplicationTrayHost(Application* application)
{
    return new ApplicationTrayHost(application);
}

// Each busy query asks the module registry about one module by its registered name.
bool Application::isUploading() const
{
    return _modules->isBusy(ModuleRegistry::uploaderName());
}

bool Application::isDownloading() const
{
    return _modules->isBusy(ModuleRegistry::downloaderName());
}

bool Application::isPlaying() const
{
    return _modules->isBusy(ModuleRegistry::playerName());
}

QMenu* Application::buildContextMenu(PopupMenuType type, QWidget* parent)
{
    return _tray->buildContextMenu(type, parent);
}

void Application::panelMenuRequest(const QPoint& pos)
{
    _tray->panelMenuRequest(pos);
}

void Application::connectionBlink()
{
    _tray->connectionBlink();
}
