// Browser integration in the application: the plug-in libraries loaded at
// start-up and unloaded at shutdown, and bringing the browser-side plug-ins
// in line with the user's choice whenever the settings are applied.
#include "application.h"

#include "bmessagebox.h"
#include "browserintegrationmanager.h"
#include "browserplugins.h"
#include "inifile.h"
#include "modulewindow.h"

namespace {

QString& pluginFolderOverride()
{
    static QString folder;
    return folder;
}

struct BrowserRow
{
    BrowserIntegrationManager::BrowserType type;
    const char* key;
};

const BrowserRow browserRows[] = {
    {BrowserIntegrationManager::GoogleChrome, "chrome-integrated"},
    {BrowserIntegrationManager::Opera, "opera-integrated"},
    {BrowserIntegrationManager::MozillaFirefox, "firefox-integrated"},
    {BrowserIntegrationManager::Safari, "safari-integrated"},
};

} // namespace

void Application::setBrowserPluginFolder(const QString& folder)
{
    pluginFolderOverride() = folder;
}

void Application::loadBrowserPlugins()
{
    const QString folder =
        pluginFolderOverride().isEmpty() ? BrowserPlugins::defaultFolder() : pluginFolderOverride();
    _plugins += BrowserPlugins::load(folder, _modules->downloaderWindow(), _modules->uploaderWindow(),
                                     _modules->playerWindow());
}

void Application::unloadBrowserPlugins()
{
    BrowserPlugins::unload(&_plugins);
}

void Application::applyBrowserIntegration()
{
    if (configuration()->getBool("browser-integration", "browser-integration-enabled", false))
        processBrowserInegration();
}

void Application::processBrowserInegration()
{
    if (!_browserIntegration)
        return;
    IniFile::Ini* conf = configuration();
    QList<BrowserIntegrationManager::BrowserType> install;
    QList<BrowserIntegrationManager::BrowserType> uninstall;
    for (const BrowserRow& row : browserRows) {
        const bool wanted = conf->getBool("downloader", row.key, false);
        if (wanted == _browserIntegration->isInstalled(row.type))
            continue;
        if (wanted)
            install << row.type;
        else
            uninstall << row.type;
    }
    if (!uninstall.isEmpty())
        BMessageBox::warning(
            nullptr, tr("Browser integration"),
            tr("It is recommended to close any opened browsers prior to deinstallation of plugins."),
            QMessageBox::Ok);
    const bool success = _browserIntegration->installAndUninstall(install, uninstall);
    if (!success) {
        for (const BrowserRow& row : browserRows)
            conf->set(QStringLiteral("downloader"), QLatin1String(row.key),
                      _browserIntegration->isInstalled(row.type));
    }
    emit browserIntegrationStatus(success);
}
