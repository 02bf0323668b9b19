#pragma once

#include "filestocopy.h"
#include "installedversions.h"
#include "safefile.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <sys/types.h>

class QDialog;
class QProgressDialog;

// The privileged installer: installs an update from the updater's hand-over
// list, switches the update channel, or installs and removes browser
// plug-in files, and starts the client again. The program's application
// object holds one; everything it does is here so that it runs in-process.
class Installer : public QObject
{
    Q_OBJECT
public:
    enum Mode { UpdateMode = 0, PluginMode = 1 };

    struct PlugCommand
    {
        QString command;       // "--install" or any other word
        QStringList arguments; // source and destination, or one path
        bool operator==(const PlugCommand& o) const
        {
            return command == o.command && arguments == o.arguments;
        }
    };

    // The arguments after the program path.
    explicit Installer(const QStringList& arguments, QObject* parent = nullptr);

    static QString version() { return QStringLiteral("0.4.2"); }
    static constexpr int updateDelayMs = 3000;
    static constexpr int pluginDelayMs = 500;

    // The plug-in commands from the second argument on.
    static QList<PlugCommand> detectPluginCommands(const QStringList& arguments);

    // Where the installer itself lies; the client shares the folder and the
    // installation is the folder above it. Default: the running program's.
    void setOwnFolder(const QString& folder);
    QString ownFolder() const { return _ownFolder; }
    // Nobody can answer a box (no visible display): errors and the version
    // go to the standard streams instead.
    void setUnattended(bool on) { _unattended = on; }
    bool isUnattended() const { return _unattended; }
    // Who we run as, for the start of the client (default: the process's).
    void setIdentity(uid_t effectiveUid, const QProcessEnvironment& environment);
    // The browsers' plug-in folders accepted as destinations (default: the
    // platform's fixed list, with the user's own ones unless we run as root).
    void setPluginFolders(const QStringList& folders)
    {
        _pluginFolders = folders;
        _pluginFoldersSet = true;
    }
    QStringList pluginFolders() const;

    // What the command line asked for.
    QString listPath() const { return _listPath; }
    QString digest() const { return _digest; }
    QString installationFolder() const { return _installFolder; }
    QString title() const;
    bool isSetDist() const { return _setDist; }
    bool isVersionRequest() const { return _version; }
    int mode() const { return _mode; }
    QList<PlugCommand> plugCommands() const { return _plugCommands; }
    QStringList errors() const { return _errors; }
    int exitCode() const { return _exitCode; }

    // True when there is a job, scheduled on the event loop; "--version" and
    // a channel switch are done here and answer false.
    bool start();

    QProgressDialog* createProgressDialog() const;
    // The error dialog (not shown); for the screens and their pictures.
    QDialog* createErrorDialog(const QStringList& errors) const;
    // Shows the errors in the modal dialog; nothing for an empty list.
    void showErrorMessage(const QStringList& errors);

    // The toolkit's plug-in folders for this run: the installation's own
    // first, then the others; as root, only folders nobody else can write.
    static QStringList pluginFolders(const QStringList& current, const QString& ownFolder, bool asRoot);
    // True when no one but root can change the folder or any above it.
    static bool onlyRootCanWrite(const QString& folder);

    // Checks on the update's command line; empty when it may go ahead.
    QStringList refusals() const;
    bool clientAcceptable() const;
    static bool channelAcceptable(const QString& channel);

    // The files beside the hand-over list: the package list as the
    // repository signed it, and its signature.
    static QString signedListName() { return QStringLiteral("signed-packages.xml"); }
    static QString signedSignatureName() { return QStringLiteral("signed-packages.xml.sig"); }
    // Checks the signed list beside the hand-over with the repository's key
    // built into the program (or the given raw key) and against the serial of
    // the installed list; empty with the list's bytes in `list` when it holds.
    QString checkSignedList(QByteArray* list, const QByteArray& publicKey = QByteArray()) const;
    // The same on bytes: the list, its signature and the installed list.
    static QString checkSignedList(const QByteArray& list, const QByteArray& signature,
                                   const QByteArray& installedList,
                                   const QByteArray& publicKey = QByteArray());
    // Tests only: the key the update's list must be signed with.
    void setPublicKey(const QByteArray& key) { _publicKey = key; }

public slots:
    void install();
    void doPluginCommands();

signals:
    void updateProgress(int percent);
    void updateStatus(const QString& text);
    // The job is done; the application quits with the code.
    void finished(int exitCode);

private:
    void processEvents();
    void switchChannel();
    void showVersion();
    bool runLine(const FilesToCopy::Line& line);
    bool permitted(const FilesToCopy::Line& line);
    void runCommand(const FilesToCopy::Line& line);
    bool removeAt(const QString& destination, bool isRemoval);
    void installAt(const FilesToCopy::Line& line);
    void restartClient();
    void finish();
    QString pluginFolder() const;

    QString _ownFolder;
    QString _listPath;
    QString _digest;
    QString _clientPath;
    QString _installFolder; // as given, ending in "/"
    bool _setDist = false;
    bool _version = false;
    int _mode = UpdateMode;
    QList<PlugCommand> _plugCommands;
    bool _unattended = false;
    uid_t _euid;
    QProcessEnvironment _env;
    QStringList _pluginFolders;
    bool _pluginFoldersSet = false;
    int _exitCode = 0;

    // One update run.
    QStringList _errors;
    bool _forbidden = false;
    QString _installReal;   // the installation's real path, ending in "/"
    QString _listFolder;    // the hand-over list's real folder, ending in "/"
    QByteArray _signedList; // the verified package list
    InstalledVersions::Permissions _permitted;
    QByteArray _publicKey;
};
