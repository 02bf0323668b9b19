// Browser integration in the application: the plug-in libraries loaded at
// start-up and unloaded at shutdown, and bringing the browser-side plug-ins
// in line with the user's choice whenever the settings are applied.
#include "application.h"

#include "bmessagebox.h"
#include "browserintegrationmanager.h"
#include "browserplugins.h"
#include "modulewindow.h"
#include "settings.h"

namespace {

// Holds the folder given to setBrowserPluginFolder in a function-local static; while it is empty,
// loadBrowserPlugins uses BrowserPlugins::defaultFolder().
QString& pluginFolderOverride()
{
    static QString folder;
    return folder;
}

struct BrowserRow
{
    BrowserIntegrationManager::BrowserType type;
    const Settings::Key<bool>* integrated;
};

// processBrowserIntegration walks these four rows in this order, comparing each browser's setting
// with what the manager reports as installed.
const BrowserRow browserRows[] = {
    {BrowserIntegrationManager::GoogleChrome, &Settings::downloaderChromeIntegrated},
    {BrowserIntegrationManager::Opera, &Settings::downloaderOperaIntegrated},
    {BrowserIntegrationManager::MozillaFirefox, &Settings::downloaderFirefoxIntegrated},
    {BrowserIntegrationManager::Safari, &Settings::downloaderSafariIntegrated},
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
    // Appends to _plugins, so a second call keeps the entries of the first.
    _plugins += BrowserPlugins::load(folder, _modules->downloaderWindow(), _modules->uploaderWindow(),
                                     _modules->playerWindow());
}

void Application::unloadBrowserPlugins()
{
    BrowserPlugins::unload(&_plugins);
}

void Application::applyBrowserIntegration()
{
    if (Settings::browserIntegrationBrowserIntegrationEnabled.get())
        processBrowserIntegration();
}

void Application::processBrowserIntegration()
{
    // Nothing is changed before the integration manager exists.
    if (!_browserIntegration)
        return;
    QList<BrowserIntegrationManager::BrowserType> install;
    QList<BrowserIntegrationManager::BrowserType> uninstall;
    for (const BrowserRow& row : browserRows) {
        const bool wanted = row.integrated->get();
        // A row whose setting already matches the installed state goes into neither list; for
        // example, Chrome wanted and already installed is skipped.
        if (wanted == _browserIntegration->isInstalled(row.type))
            continue;
        if (wanted)
            install << row.type;
        else
            uninstall << row.type;
    }
    // The warning shows only when at least one plug-in is to be removed.
    if (!uninstall.isEmpty())
        BMessageBox::warning(
            nullptr, tr("Browser integration"),
            tr("It is recommended to close any opened browsers prior to deinstallation of plugins."),
            QMessageBox::Ok);
    const bool success = _browserIntegration->installAndUninstall(install, uninstall);
    // On failure each setting is reset to the installed state the manager reports, so the settings
    // match the browsers again.
    if (!success) {
        for (const BrowserRow& row : browserRows)
            row.integrated->set(_browserIntegration->isInstalled(row.type));
    }
    // Emitted on every call that reaches this point, even when both lists were empty.
    emit browserIntegrationStatus(success);
}
