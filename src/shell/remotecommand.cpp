#include "remotecommand.h"

#include "urlrouting.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {

const QLatin1String kFilePrefix("file:");
const QLatin1String kFileUrlPrefix("file://");

QString slashes(const QString& path)
{
    return QDir::fromNativeSeparators(path);
}

// The option name of the current argument; empty for a plain argument.
QString option(const ArgList& a)
{
    return a.opt();
}

// Reads a decimal folder id: -1 means no folder; not a number changes nothing.
void readFolderId(const QString& value, RemoteCommand::FolderRef* ref)
{
    bool ok = false;
    const int id = value.toInt(&ok, 10);
    if (!ok)
        return;
    ref->kind = id == -1 ? RemoteCommand::FolderRef::None : RemoteCommand::FolderRef::Id;
    ref->id = id;
    ref->path.clear();
}

RemoteCommand::FolderRef folderAt(const QString& path, RemoteCommand::FolderRef::Kind kind)
{
    RemoteCommand::FolderRef ref;
    ref.kind = kind;
    ref.path = path;
    return ref;
}

void parseUpload(ArgList a, RemoteCommand* cmd)
{
    RemoteCommand::FolderRef target;
    do {
        const QString opt = option(a);
        QString path;
        bool hasPath = false;
        if (opt.isEmpty()) {
            path = a.arg();
            hasPath = true;
        } else if (opt == QLatin1String("-u") && a.hasOptArg()) {
            path = a.optArg();
            hasPath = true;
        } else if (opt == QLatin1String("--folder-id")) {
            readFolderId(a.optArg(), &target);
        } else if (opt == QLatin1String("--folder") || opt == QLatin1String("-f")) {
            target = folderAt(a.optArg(), RemoteCommand::FolderRef::Path);
        }
        // Any other option ("--upload", "--upload=PATH") is skipped whole.
        if (hasPath)
            cmd->uploads << RemoteCommand::UploadItem{path, target};
    } while (a.next());
}

void parseDownload(ArgList a, RemoteCommand* cmd)
{
    QString outDir;
    do {
        const QString opt = option(a);
        QString text;
        bool hasUrl = false;
        if (opt.isEmpty()) {
            text = a.arg();
            hasUrl = true;
        } else if (opt == QLatin1String("-d") && a.hasOptArg()) {
            text = a.optArg();
            hasUrl = true;
        } else if (opt == QLatin1String("--out-dir") || opt == QLatin1String("-O")) {
            outDir = slashes(a.optArg());
        }
        if (hasUrl) {
            // Only an output folder of this command makes a download silent;
            // whatever the URL itself carried is dropped.
            const QUrl url(text, QUrl::TolerantMode);
            cmd->downloads << (outDir.isEmpty() ? UrlRouting::withoutSilenceDownloadPath(url)
                                                : UrlRouting::withSilenceDownloadPath(url, outDir));
        }
    } while (a.next());
}

void parseFolders(ArgList a, RemoteCommand* cmd)
{
    // "--folders create X" and "--folders=create X" both leave X current.
    const QString sub = a.optArg();
    a.next();
    cmd->kind = RemoteCommand::FolderOther;
    if (sub == QLatin1String("create")) {
        cmd->kind = RemoteCommand::FolderCreate;
        while (!a.isEmpty() && !option(a).isEmpty())
            a.next();
        if (!a.isEmpty())
            cmd->folderPath = slashes(a.arg());
    } else if (sub == QLatin1String("remove")) {
        cmd->kind = RemoteCommand::FolderRemove;
        if (a.isEmpty())
            return;
        do {
            const QString opt = option(a);
            if (opt == QLatin1String("--force")) {
                cmd->force = true;
            } else if (opt == QLatin1String("--folder-id")) {
                // A value that is no number chooses nothing.
                RemoteCommand::FolderRef ref;
                ref.kind = RemoteCommand::FolderRef::PlainPath;
                readFolderId(a.optArg(), &ref);
                if (ref.kind != RemoteCommand::FolderRef::PlainPath)
                    cmd->removeSteps << ref;
            } else if (opt == QLatin1String("--folder")) {
                cmd->removeSteps << folderAt(a.optArg(), RemoteCommand::FolderRef::Path);
            } else if (opt.isEmpty()) {
                cmd->removeSteps << folderAt(a.arg(), RemoteCommand::FolderRef::PlainPath);
            }
        } while (a.next());
    }
}

// A local file argument: "-p" in front means "add without playing", a
// "file:" in front is dropped. The path is made absolute against the
// working folder, so the file that was tested is the file that is used.
RemoteCommand::LocalFile localFile(const QString& argument, bool playUnlessP)
{
    RemoteCommand::LocalFile f;
    QString text = slashes(argument);
    f.startPlayback = playUnlessP;
    if (text.startsWith(QLatin1String("-p"))) {
        text = text.mid(2);
        f.startPlayback = false;
    } else if (text.startsWith(kFilePrefix)) {
        text = text.mid(kFilePrefix.size());
    }
    f.path = text;
    return f;
}

void parsePlay(ArgList a, RemoteCommand* cmd)
{
    if (option(a) == QLatin1String("-p") && !a.next())
        return;
    if (a.isEmpty())
        return;
    do {
        cmd->playFiles << localFile(a.arg(), false);
    } while (a.next());
}

// "vantor://file:ID" and "vantor://folder:ID" are the old spellings of
// "vantor://file/ID" and "vantor://folder/ID".
QString vantorLinkText(const QString& argument)
{
    QString text = argument;
    if (text.startsWith(QLatin1String("vantor://file:")) ||
        text.startsWith(QLatin1String("vantor://folder:"))) {
        const int colon = text.indexOf(QLatin1Char(':'), 9);
        if (colon >= 0)
            text[colon] = QLatin1Char('/');
        if (text.endsWith(QLatin1Char('/')))
            text.chop(1);
    }
    return text;
}

void parseLinks(ArgList a, RemoteCommand* cmd)
{
    if (a.isEmpty())
        return;
    do {
        RemoteCommand::LinkItem item;
        item.argument = a.arg();
        if (item.argument.startsWith(QLatin1String("vantor://"))) {
            // A link from a web page chooses no local folder.
            item.isLink = true;
            item.link = UrlRouting::withoutSilenceDownloadPath(QUrl(vantorLinkText(item.argument)));
        } else {
            item.file = localFile(item.argument, true);
        }
        cmd->links << item;
    } while (a.next());
}

} // namespace

RemoteCommand::LoginState RemoteCommand::needs() const
{
    switch (kind) {
    case Upload:
    case Download:
    case Links:
        return FolderTreeState;
    case FolderCreate:
    case FolderRemove:
    case FolderOther:
        return LoggedInState;
    case Empty:
    case FileServer:
    case Play:
        break;
    }
    return NoLoginState;
}

QString RemoteCommand::module() const
{
    switch (kind) {
    case Upload:
        return QStringLiteral("uploader");
    case Download:
        return QStringLiteral("downloader");
    case Play:
        return QStringLiteral("player");
    default:
        break;
    }
    return QString();
}

RemoteCommand RemoteCommand::parse(const ArgList& args)
{
    RemoteCommand cmd;
    ArgList a(args);
    if (a.isEmpty())
        return cmd;
    const QString opt = option(a);
    if (opt == QLatin1String("-u") || opt == QLatin1String("--upload")) {
        cmd.kind = Upload;
        parseUpload(a, &cmd);
    } else if (opt == QLatin1String("-d") || opt == QLatin1String("--download")) {
        cmd.kind = Download;
        parseDownload(a, &cmd);
    } else if (opt == QLatin1String("--folders")) {
        parseFolders(a, &cmd);
    } else if (opt == QLatin1String("--file-server")) {
        cmd.kind = FileServer;
        if (a.hasOptArg())
            cmd.fileServer = a.optArg();
    } else if (opt == QLatin1String("-p") || a.arg().startsWith(QLatin1String("-p"))) {
        cmd.kind = Play;
        parsePlay(a, &cmd);
    } else {
        cmd.kind = Links;
        parseLinks(a, &cmd);
    }
    return cmd;
}

QStringList RemoteCommand::withAbsolutePaths(const QStringList& args, const QString& workingFolder)
{
    // Walks the arguments as parse() reads them, rewriting in place the ones
    // it takes for local paths; options keep their form ("-uPATH" stays
    // attached, "--out-dir DIR" separate).
    QStringList out = args;
    ArgList a(args);
    if (a.isEmpty())
        return out;
    const QDir folder(workingFolder);
    const int total = args.size();
    // Arguments leave the list only at its front ("--" too): the current
    // one's place in the original list follows from what remains.
    const auto here = [&a, total] { return total - a.size(); };
    const auto absolute = [&folder](const QString& path) -> QString {
        return path.isEmpty() || !QDir::isRelativePath(slashes(path)) ? path : folder.absoluteFilePath(path);
    };
    // A file to play or open, with the "-p" or "file:" in front that
    // localFile() takes off.
    const auto file = [&absolute](const QString& text) -> QString {
        for (const QLatin1String prefix : {QLatin1String("-p"), kFilePrefix}) {
            if (text.startsWith(prefix))
                return QString(prefix) + absolute(text.mid(prefix.size()));
        }
        return absolute(text);
    };

    const QString opt = option(a);
    if (opt == QLatin1String("-u") || opt == QLatin1String("--upload")) {
        do {
            const int i = here();
            const QString o = option(a);
            if (o.isEmpty()) {
                out[i] = absolute(a.arg());
            } else if (o == QLatin1String("-u") && a.hasOptArg()) {
                out[i] = o + absolute(a.optArg());
            } else if (o == QLatin1String("--folder-id") || o == QLatin1String("--folder") ||
                       o == QLatin1String("-f")) {
                a.optArg(); // the folder's value is no local path
            }
        } while (a.next());
    } else if (opt == QLatin1String("-d") || opt == QLatin1String("--download")) {
        do {
            const int i = here();
            const QString o = option(a);
            if (o == QLatin1String("--out-dir") || o == QLatin1String("-O")) {
                const bool attached = a.hasOptDirectArg();
                const QString dir = a.optArg();
                if (attached)
                    out[i] = a.arg().left(a.arg().size() - dir.size()) + absolute(dir);
                else if (i + 1 < total)
                    out[i + 1] = absolute(dir);
            }
        } while (a.next());
    } else if (opt == QLatin1String("-p") || a.arg().startsWith(QLatin1String("-p"))) {
        if (option(a) == QLatin1String("-p") && !a.next())
            return out;
        do {
            out[here()] = file(a.arg());
        } while (a.next());
    } else if (opt != QLatin1String("--folders") && opt != QLatin1String("--file-server")) {
        do {
            const QString arg = a.arg();
            // An address is no local file: a link of the service's web
            // pages stays as it was given.
            if (!isAddress(arg))
                out[here()] = file(arg);
        } while (a.next());
    }
    return out;
}

bool RemoteCommand::isAddress(const QString& argument)
{
    static const QRegularExpression address(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return argument.contains(address);
}

QString RemoteCommand::playerFileText(const QString& path)
{
    if (path.startsWith(kFileUrlPrefix))
        return path;
    return kFileUrlPrefix + QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QUrl RemoteCommand::uploadUrl(const QString& path, int folderId)
{
    // The path goes in decoded: "?", "#" and "%" in a file name stay part of
    // the name instead of starting a query or an escape.
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    url.setPath(QDir::cleanPath(QFileInfo(slashes(path)).absoluteFilePath()), QUrl::DecodedMode);
    if (folderId != -1) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("folderId"), QString::number(folderId));
        url.setQuery(query);
    }
    return url;
}

namespace RemoteMessage {

namespace {

// Reads the sender's form exactly: quoted arguments, one blank between
// them, "\\" and "\"" inside. False for anything the sender cannot have
// written.
bool readQuoted(const QString& message, QStringList* out)
{
    const int n = message.size();
    int i = 0;
    while (i < n) {
        if (message.at(i) != QLatin1Char('"'))
            return false;
        QString arg;
        ++i;
        for (;;) {
            if (i >= n)
                return false;
            const QChar c = message.at(i);
            if (c == QLatin1Char('"'))
                break;
            if (c == QLatin1Char('\\')) {
                if (i + 1 >= n)
                    return false;
                const QChar next = message.at(i + 1);
                if (next != QLatin1Char('\\') && next != QLatin1Char('"'))
                    return false;
                arg += next;
                i += 2;
                continue;
            }
            arg += c;
            ++i;
        }
        ++i; // the closing quote
        out->append(arg);
        if (i == n)
            return true;
        if (message.at(i) != QLatin1Char(' ') || i + 1 >= n)
            return false;
        ++i;
    }
    return false;
}

} // namespace

QStringList split(const QString& message)
{
    if (message.size() < 2 || !message.startsWith(QLatin1Char('"')) || !message.endsWith(QLatin1Char('"')))
        return QStringList{message};
    // Cutting at every quote-blank-quote would also cut an argument that
    // ends in a quote and a blank; the sender's form is read exactly first.
    QStringList exact;
    if (readQuoted(message, &exact))
        return exact;
    QStringList parts = message.mid(1, message.size() - 2).split(QStringLiteral("\" \""));
    for (QString& part : parts) {
        part.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        part.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    }
    return parts;
}

QString join(const QStringList& args)
{
    QStringList quoted;
    quoted.reserve(args.size());
    for (QString a : args) {
        a.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        a.replace(QLatin1Char('"'), QStringLiteral("\\\""));
        quoted << QLatin1Char('"') + a + QLatin1Char('"');
    }
    return quoted.join(QLatin1Char(' '));
}

} // namespace RemoteMessage
