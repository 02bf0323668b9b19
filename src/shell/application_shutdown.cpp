// Taking the client down after the main loop, in a fixed order.
#include "application.h"

#include "bdesktop.h"
#include "bguistats.h"
#include "bnotificationhintmanager.h"
#include "browserintegrationmanager.h"
#include "mascotbase.h"
#include "minimenu.h"
#include "modulewindow.h"
#include "settings.h"
#include "settingswindowbase.h"
#include "shellservices.h"
#include "shutdownsequence.h"
#include "thumbnailremover.h"
#include "shellupdates.h"
#include "vantorkiv.h"

void Application::setShutdownStepListener(std::function<void(const QString&)> listener)
{
    // The listener is handed to ShutdownSequence as a whole, not to one sequence, so it must be
    // set before the destructor builds its steps.
    ShutdownSequence::setListener(std::move(listener));
}

Application::~Application()
{
    // The steps run in the order they are added, all at once when run() is called. Later steps
    // depend on earlier ones; for instance, the panel and the tray are gone before the module
    // windows are deleted.
    ShutdownSequence steps;
    steps.add(QStringLiteral("thumbnails"), [this] {
        // Unregistered before the delete, so nothing reaches the remover through the interface
        // while it is being destroyed.
        ThumbnailRemoverInterface::setInstance(nullptr);
        delete _thumbnailRemover;
        _thumbnailRemover = nullptr;
    });
    steps.add(QStringLiteral("plugins"), [this] { unloadBrowserPlugins(); });
    // The autostart entry is written again from the saved setting on the way out.
    steps.add(QStringLiteral("autostart"), [this] { setAutostart(Settings::applicationAutostart.get()); });
    steps.add(QStringLiteral("tray"), [this] { _tray->hide(); });
    steps.add(QStringLiteral("panel"), [this] {
        if (_panel) {
            _panel->hide();
            delete _panel;
            _panel = nullptr;
        }
    });
    steps.add(QStringLiteral("mascot"), [this] {
        delete _animation;
        _animation = nullptr;
    });
    steps.add(QStringLiteral("updater"), [this] { _updates->deleteUpdater(); });
    steps.add(QStringLiteral("traymenu"), [this] { _tray->deleteMenus(); });
    steps.add(QStringLiteral("modules"), [this] {
        for (ModuleWindow* w : _modules->takeAll())
            delete w;
    });
    steps.add(QStringLiteral("settings"), [this] {
        // Once this flag is set, settingsWindow() returns the null pointer instead of making a new
        // window during the steps that follow.
        _settingsWindowGone = true;
        delete _settingsWindow;
        _settingsWindow = nullptr;
        delete _browserIntegration;
        _browserIntegration = nullptr;
        delete _miniMenu;
        _miniMenu = nullptr;
    });
    steps.add(QStringLiteral("notifications"), [this] {
        BNotificationHintManager::deinit();
        BGuiStats::deinit();
        // The protocol object asks these questions until the manager goes
        // with the other children below.
        if (ShellServices::instance() == _shellServices)
            ShellServices::setInstance(nullptr);
    });
    steps.add(QStringLiteral("base"), [this] {
        // Cleared only while app still points at this object, so another application set meanwhile
        // keeps its pointer.
        if (app == this)
            app = nullptr;
    });
    steps.run();
}
