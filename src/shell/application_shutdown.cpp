// Taking the client down after the main loop, in a fixed order.
#include "application.h"

#include "bdebug.h"
#include "bdesktop.h"
#include "bguistats.h"
#include "bnotificationhintmanager.h"
#include "browserintegrationmanager.h"
#include "mascotbase.h"
#include "minimenu.h"
#include "modulewindow.h"
#include "settingswindowbase.h"
#include "shellservices.h"
#include "thumbnailremover.h"
#include "uupdater.h"
#include "vantorkiv.h"

#include <QMenu>

namespace {
std::function<void(const QString&)>& shutdownStepListener()
{
    static std::function<void(const QString&)> listener;
    return listener;
}
} // namespace

void Application::setShutdownStepListener(std::function<void(const QString&)> listener)
{
    shutdownStepListener() = std::move(listener);
}

void Application::shutdownStep(const QString& step)
{
    if (shutdownStepListener())
        shutdownStepListener()(step);
    bDebug(7) << "~Application" << step;
}

Application::~Application()
{
    shutdownStep(QStringLiteral("thumbnails"));
    ThumbnailRemoverInterface::setInstance(nullptr);
    delete _thumbnailRemover;
    _thumbnailRemover = nullptr;

    shutdownStep(QStringLiteral("plugins"));
    unloadBrowserPlugins();

    shutdownStep(QStringLiteral("autostart"));
    BDesktop::setAutostartEnabled(configuration()->getBool("application", "autostart", false));

    shutdownStep(QStringLiteral("tray"));
    if (_systray)
        _systray->hide();

    shutdownStep(QStringLiteral("panel"));
    if (_panel) {
        _panel->hide();
        delete _panel;
        _panel = nullptr;
    }

    shutdownStep(QStringLiteral("mascot"));
    delete _animation;
    _animation = nullptr;
    shutdownStep(QStringLiteral("updater"));
    delete _updater;
    _updater = nullptr;
    shutdownStep(QStringLiteral("traymenu"));
    delete _systrayMenu;
    _systrayMenu = nullptr;
    delete _pendingSystrayMenu.data();

    shutdownStep(QStringLiteral("modules"));
    for (ModuleWindow* w : _modules->takeAll())
        delete w;

    shutdownStep(QStringLiteral("settings"));
    _settingsWindowGone = true;
    delete _settingsWindow;
    _settingsWindow = nullptr;
    delete _browserIntegration;
    _browserIntegration = nullptr;
    delete _miniMenu;
    _miniMenu = nullptr;

    shutdownStep(QStringLiteral("notifications"));
    BNotificationHintManager::deinit();
    BGuiStats::deinit();

    // The protocol object asks these questions until the manager goes with
    // the other children below.
    if (ShellServices::instance() == _shellServices)
        ShellServices::setInstance(nullptr);

    shutdownStep(QStringLiteral("base"));
    if (app == this)
        app = nullptr;
}
