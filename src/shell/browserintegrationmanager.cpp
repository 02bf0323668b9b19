/*
 * Finds where each browser keeps its plug-ins and turns install and uninstall lists into one
 * command for the privileged installer program. installAndUninstall first asks for the
 * installation folder of each browser to install into that has none yet, and derives its plug-in
 * folder with detrminePluginPath. buildCommand then checks every path and assembles the arguments,
 * and only after that is the installer started. The steps share the browser folders, the plug-in
 * file name, the program folder and the installer path; every instance shares the one folder
 * question.
 */
#include "browserintegrationmanager.h"

#include "bdebug.h"
#include "bfiledialog.h"
#include "bprocess.h"
#include "platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

// A function-local static, so a question once set holds for every manager until it is set again;
// an empty function means the file dialog is used.
BrowserIntegrationManager::FolderQuestion& folderQuestion()
{
    static BrowserIntegrationManager::FolderQuestion question;
    return question;
}

// Empty and relative paths are refused alike, so a cancelled folder question or a relative setting
// never reaches the installer.
bool usablePath(const QString& path)
{
    return !path.isEmpty() && QDir::isAbsolutePath(path);
}

} // namespace

void BrowserIntegrationManager::setFolderQuestion(const FolderQuestion& question)
{
    folderQuestion() = question;
}

BrowserIntegrationManager::BrowserIntegrationManager(QWidget* widget)
    : QObject(nullptr), _widget(widget), _installerPath(Platform::installedInstallerPath())
{
    // canonicalFilePath is empty for a path that does not exist; then the plain absolute path is
    // kept, so the folder is still absolute.
    const QString program = QCoreApplication::applicationDirPath();
    const QString real = QFileInfo(program).canonicalFilePath();
    _programFolder = real.isEmpty() ? QDir(program).absolutePath() : real;
}

QString BrowserIntegrationManager::browserName(BrowserType type) const
{
    switch (type) {
    case Opera:
        return QStringLiteral("Opera");
    case GoogleChrome:
        return QStringLiteral("Google Chrome");
    case MozillaFirefox:
        return QStringLiteral("Mozilla Firefox");
    case Safari:
        return QStringLiteral("Safari");
    }
    return QStringLiteral("No name");
}

// Without an installation folder nothing happens and the plug-in path stays as it was. Example:
// Opera at /opt/opera gets /opt/opera/program/plugins, while Safari's folder ends in the
// capitalised Plugins.
void BrowserIntegrationManager::detrminePluginPath(BrowserType type)
{
    BrowserData& data = _browsers[type];
    if (data.browserPath.isEmpty())
        return;
    switch (type) {
    case Opera:
        data.pluginPath = data.browserPath + QStringLiteral("/program/plugins");
        break;
    case GoogleChrome:
    case MozillaFirefox:
        data.pluginPath = data.browserPath + QStringLiteral("/plugins");
        break;
    case Safari:
        data.pluginPath = data.browserPath + QStringLiteral("/Plugins");
        break;
    }
}

bool BrowserIntegrationManager::pluginFileNameUsable() const
{
    // A plain name: it is joined to folders on both sides of the copy.
    return !_pluginFileName.isEmpty() && !_pluginFileName.contains(QLatin1Char('/')) &&
           _pluginFileName != QLatin1String(".") && _pluginFileName != QLatin1String("..");
}

// Example: plug-in path /opt/opera/program/plugins and file name plugin.bin give
// /opt/opera/program/plugins/plugin.bin. A browser never located yields an empty BrowserData and
// so an empty answer.
QString BrowserIntegrationManager::installedFilePath(BrowserType type) const
{
    const BrowserData data = _browsers.value(type);
    if (!usablePath(data.pluginPath) || !pluginFileNameUsable())
        return QString();
    return data.pluginPath + QLatin1Char('/') + _pluginFileName;
}

bool BrowserIntegrationManager::isInstalled(BrowserType type) const
{
    if (_browsers.value(type).browserPath.isEmpty())
        return false;
    // Without a file name the path would name the plug-in folder itself.
    const QString path = installedFilePath(type);
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// Produces --plugmode, then "--install source destination" for each browser to install and
// "--uninstall path" for each to remove. The list is cleared first and assigned only at the end,
// so a refusal always leaves it empty. cleanPath collapses any ".." in the source path.
bool BrowserIntegrationManager::buildCommand(const QList<BrowserType>& install,
                                             const QList<BrowserType>& uninstall,
                                             QStringList* arguments) const
{
    arguments->clear();
    // Two empty lists need no installer: this is success with no arguments.
    if (install.isEmpty() && uninstall.isEmpty())
        return true;
    if (!pluginFileNameUsable() || !usablePath(_programFolder))
        return false;
    QStringList args{QStringLiteral("--plugmode")};
    const QString source =
        QDir::cleanPath(_programFolder + QStringLiteral("/gmplugins/integration/") + _pluginFileName);
    for (BrowserType type : install) {
        const QString destination = installedFilePath(type);
        if (destination.isEmpty())
            return false; // a browser left out counts as a failure
        args << QStringLiteral("--install") << source << destination;
    }
    for (BrowserType type : uninstall) {
        const QString path = installedFilePath(type);
        if (path.isEmpty())
            return false;
        args << QStringLiteral("--uninstall") << path;
    }
    *arguments = args;
    return true;
}

bool BrowserIntegrationManager::installAndUninstall(const QList<BrowserType>& install,
                                                    const QList<BrowserType>& uninstall)
{
    // Only browsers to install are asked about. A cancelled question stores an empty folder, which
    // leaves no plug-in path, so buildCommand then refuses.
    for (BrowserType type : install) {
        if (!_browsers.value(type).browserPath.isEmpty())
            continue;
        const QString caption =
            tr("Locate browser installation folder") + QLatin1Char(' ') + browserName(type);
        QString folder;
        if (folderQuestion())
            folder = folderQuestion()(_widget, caption);
        else
            folder =
                BFileDialog::getExistingDirectory(_widget, caption, QString(), QFileDialog::ShowDirsOnly);
        _browsers[type].browserPath = folder;
        detrminePluginPath(type);
    }

    QStringList arguments;
    if (!buildCommand(install, uninstall, &arguments)) {
        bDebug(3) << "BrowserIntegrationManager: refused to start the installer:"
                  << "a plug-in path is empty or relative";
        return false;
    }
    // Any non-empty list yields at least three arguments, so fewer than two can only mean both
    // lists were empty and there is nothing to run.
    if (arguments.size() < 2)
        return true;
    if (!usablePath(_installerPath))
        return false;
    // Success means the installer was started, not that it finished copying; any other result from
    // runAsAdministrator gives false.
    const int result = BProcess::runAsAdministrator(_installerPath, BProcess::ExtraData(0, arguments));
    bDebug(6) << "BrowserIntegrationManager: installer" << arguments << "->" << result;
    return result == BProcess::Started;
}
