#pragma once

#include "arglist.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// A command that reaches the client from outside (its command line, a
// second start, a vantor:// link), read into what it asks for. Reading needs
// nothing of the running client; what depends on it (the account's folders,
// which files exist, the service's web address) is looked up when the
// command runs (RemoteCommandQueue).
struct RemoteCommand
{
    // The login state a command waits for; the values are those the
    // application uses for its queue.
    enum LoginState { NoLoginState = 0, FolderTreeState = 1, LoggedInState = 2 };

    enum Kind {
        Empty,        // no argument at all
        Upload,       // -u, --upload
        Download,     // -d, --download
        FolderCreate, // --folders create
        FolderRemove, // --folders remove
        FolderOther,  // --folders with any other subcommand: does nothing
        FileServer,   // --file-server
        Play,         // -p
        Links         // anything else: links and local files
    };

    // A remote folder as a command names it.
    struct FolderRef
    {
        enum Kind {
            None,     // no folder (the uploader's current one)
            Id,       // the account folder with this id, none when missing
            Path,     // the folder at this path from the account root, none when missing
            PlainPath // remove only: a path that counts while no folder is chosen yet
        };
        Kind kind = None;
        int id = -1;
        QString path;

        bool operator==(const FolderRef& o) const { return kind == o.kind && id == o.id && path == o.path; }
    };

    // One path of an upload with the folder in force when it was given.
    struct UploadItem
    {
        QString path;
        FolderRef folder;
    };

    // One local file of the play command or of the links command.
    struct LocalFile
    {
        QString path; // tested for existence (relative to the working folder)
        bool startPlayback = false;
    };

    // One argument of the links command.
    struct LinkItem
    {
        // A vantor:// link, in its final form.
        bool isLink = false;
        QUrl link;
        // The argument as given: a web link of the service when it begins
        // with the service's web address, else a local file.
        QString argument;
        LocalFile file;
    };

    Kind kind = Empty;

    QList<UploadItem> uploads;    // Upload
    QList<QUrl> downloads;        // Download: final URLs, in order
    QString folderPath;           // FolderCreate: the new folder's whole path
    QList<FolderRef> removeSteps; // FolderRemove: the folder choices in order
    bool force = false;           // FolderRemove
    QString fileServer;           // FileServer: empty does nothing
    QList<LocalFile> playFiles;   // Play
    QList<LinkItem> links;        // Links

    // The state the command waits for, and the module it needs ("" none).
    LoginState needs() const;
    QString module() const;

    // FolderCreate: the parent's path and the new folder's name.
    QString folderParent() const { return folderPath.section(QLatin1Char('/'), 0, -2); }
    QString folderName() const { return folderPath.section(QLatin1Char('/'), -1); }

    // Reads a copy of the list as it stands: a list that has already passed
    // a "--" reads everything after it as plain arguments.
    static RemoteCommand parse(const ArgList& args);

    // The arguments of a second start as it sends them: every local path
    // (upload paths, a download's output folder, files to play or open) is
    // made absolute against the sender's working folder, which the running
    // client does not know. Everything else stays as it was given.
    static QStringList withAbsolutePaths(const QStringList& args, const QString& workingFolder);

    // Whether an argument is an address ("scheme://..."), never a local file.
    static bool isAddress(const QString& argument);

    // The text of a local file in the form the player takes ("file://" and an
    // absolute path).
    static QString playerFileText(const QString& path);
    // The address under which a local path is handed to the uploader, with
    // the target folder's id when there is one (folderId >= 0 or below -1).
    static QUrl uploadUrl(const QString& path, int folderId);
};

namespace RemoteMessage {

// The message of a second start back into its arguments: a message enclosed
// in double quotes holds quoted arguments separated by one blank, with
// backslashes doubled and double quotes escaped; any other message (the bare
// URL of a link opened in a browser) is one argument.
QStringList split(const QString& message);

// The sending side's form of the arguments (the inverse of split).
QString join(const QStringList& args);

} // namespace RemoteMessage
