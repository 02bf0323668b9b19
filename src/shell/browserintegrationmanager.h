#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Installs and removes the browser-side plug-in in the browsers' own plug-in
// folders. That needs administrator rights, so the privileged installer
// program does the copying and removing; this object only builds its
// command line and starts it.
//
// The command line holds only absolute paths: the source inside the
// program's own plug-in folder, the destinations inside the folders the
// user located. Without a plug-in file name, or when the user does not
// locate a browser, nothing is started and the answer is a failure.
class BrowserIntegrationManager : public QObject
{
    Q_OBJECT
public:
    enum BrowserType { Opera = 0, GoogleChrome = 1, MozillaFirefox = 2, Safari = 3 };
    Q_ENUM(BrowserType)

    struct BrowserData
    {
        QString browserPath; // the browser's installation folder
        QString pluginPath;  // its plug-in folder
    };

    // Asks the user for a browser's installation folder; empty when cancelled.
    using FolderQuestion = std::function<QString(QWidget* parent, const QString& caption)>;
    // Tests answer the question themselves; an empty function puts the file
    // dialog back.
    static void setFolderQuestion(const FolderQuestion& question);

    // The widget is the parent of the folder question (the panel).
    explicit BrowserIntegrationManager(QWidget* widget = nullptr);

    QString browserName(BrowserType type) const;
    void detrminePluginPath(BrowserType type);
    bool isInstalled(BrowserType type) const;
    BrowserData browserData(BrowserType type) const { return _browsers.value(type); }

    // The file name of the browser-side plug-in, a plain name inside the
    // program's "gmplugins/integration/" folder.
    void setPluginFileName(const QString& name) { _pluginFileName = name; }
    QString pluginFileName() const { return _pluginFileName; }
    // The absolute program folder, whose "gmplugins/integration/" holds the
    // plug-in to copy (default: the running program's, resolved).
    void setProgramFolder(const QString& folder) { _programFolder = folder; }
    QString programFolder() const { return _programFolder; }
    // The installer program that gets the command (default: the installed one).
    void setInstallerPath(const QString& path) { _installerPath = path; }
    QString installerPath() const { return _installerPath; }

    // True when nothing had to be done or the installer was started.
    bool installAndUninstall(const QList<BrowserType>& install, const QList<BrowserType>& uninstall);
    bool install(const QList<BrowserType>& list) { return installAndUninstall(list, {}); }
    bool uninstall(const QList<BrowserType>& list) { return installAndUninstall({}, list); }
    void initialize() {}

    // The installer's arguments for the lists; false (and nothing to run)
    // when any path would be empty or relative or the file name is unusable.
    bool buildCommand(const QList<BrowserType>& install, const QList<BrowserType>& uninstall,
                      QStringList* arguments) const;

private:
    bool pluginFileNameUsable() const;
    QString installedFilePath(BrowserType type) const;

    QHash<BrowserType, BrowserData> _browsers;
    QString _pluginFileName;
    QWidget* _widget = nullptr;
    QString _programFolder;
    QString _installerPath;
};

inline uint qHash(BrowserIntegrationManager::BrowserType type, uint seed = 0)
{
    return ::qHash(int(type), seed);
}
