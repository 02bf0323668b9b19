#include "modules.h"

#include "animation.h"
#include "application.h"
#include "downloaderwindow.h"
#include "playerwindow.h"
#include "settingswindow.h"
#include "shellsettingshost.h"
#include "uploaderwindow.h"

void registerApplicationModules()
{
    Application::setModuleFactory(QStringLiteral("uploader"), [](const QString& name, QWidget* panel) {
        return new UploaderWindow(name, panel);
    });
    Application::setModuleFactory(QStringLiteral("player"), [](const QString& name, QWidget* panel) {
        return new PlayerWindow(name, panel);
    });
    Application::setModuleFactory(QStringLiteral("downloader"), [](const QString& name, QWidget* panel) {
        return new DownloaderWindow(name, panel);
    });
    Application::setSettingsWindowFactory([] {
        auto* host = new ShellSettingsHost(app);
        auto* window = new SettingsWindow(host, nullptr);
        host->setParent(window);
        return window;
    });
    Application::setAnimationFactory([] { return new Animation(nullptr); });
}
