#include "modules.h"

#include "animation.h"
#include "application.h"
#include "downloaderwindow.h"
#include "playerhost.h"
#include "playerwindow.h"
#include "settingswindow.h"
#include "uploaderwindow.h"

void registerApplicationModules()
{
    Application::setModuleFactory(QStringLiteral("uploader"), [](const QString& name, QWidget* panel) {
        return new UploaderWindow(name, panel);
    });
    Application::setModuleFactory(QStringLiteral("player"), [](const QString& name, QWidget* panel) {
        // Before the window reads its playlist: what decides a service entry.
        if (app) {
            PlayerHost::setServiceDomain(app->domain());
            PlayerHost::setProtocol(app->protoKiv());
        }
        PlayerHost::setMusicFileExtensions(Application::_supportedMusicFiles);
        return new PlayerWindow(name, panel);
    });
    Application::setModuleFactory(QStringLiteral("downloader"), [](const QString& name, QWidget* panel) {
        return new DownloaderWindow(name, panel);
    });
    Application::setSettingsWindowFactory([] { return new SettingsWindow(nullptr); });
    Application::setAnimationFactory([] { return new Animation(nullptr); });
}
