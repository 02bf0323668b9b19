/*
 * Fills the application's factory tables so that it can build, by name, the uploader, player and
 * downloader windows, and also the settings window and the mascot. It must run before the
 * Application object is made, as both program entries do. Each factory receives the module name,
 * the panel and the host, and returns a new window.
 */
#include "modules.h"

#include "animation.h"
#include "application.h"
#include "modulehost.h"
#include "downloaderwindow.h"
#include "playerhost.h"
#include "playerwindow.h"
#include "playlistitem.h"
#include "settingswindow.h"
#include "shellsettingshost.h"
#include "uploaderwindow.h"

void registerApplicationModules()
{
    // Playlist items travel through queued connections of the player; the
    // type is the player's, registered with its module.
    PlaylistItem::registerMetaType();
    // Every module factory passes its three arguments straight to the window's constructor.
    Application::setModuleFactory(QStringLiteral("uploader"),
                                  [](const QString& name, QWidget* panel, ModuleHost* host) {
                                      return new UploaderWindow(name, panel, host);
                                  });
    Application::setModuleFactory(
        QStringLiteral("player"), [](const QString& name, QWidget* panel, ModuleHost* host) {
            // What decides a service entry of its playlist.
            const PlayerHost playerHost(host ? host->domain() : QString(), Application::_supportedMusicFiles,
                                        host ? host->protoKiv() : nullptr);
            return new PlayerWindow(name, panel, host, playerHost);
        });
    Application::setModuleFactory(QStringLiteral("downloader"),
                                  [](const QString& name, QWidget* panel, ModuleHost* host) {
                                      return new DownloaderWindow(name, panel, host);
                                  });
    // The host is made without a parent and then given the window as its parent, so deleting the
    // window deletes the host too.
    Application::setSettingsWindowFactory([](ModuleHost* moduleHost) {
        auto* host = new ShellSettingsHost(app);
        auto* window = new SettingsWindow(host, nullptr, moduleHost);
        host->setParent(window);
        return window;
    });
    // Each call makes a new mascot for the host it is given.
    Application::setAnimationFactory([](ModuleHost* host) { return new Animation(host); });
}
