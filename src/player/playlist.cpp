#include "playlist.h"

#include "bdebug.h"
#include "playerservices.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSaveFile>
#include <QSet>
#include <QTextStream>
#include <QUrlQuery>
#include <QVector>

#include <algorithm>
#include <limits>

namespace {

const QLatin1String kVtplsTag("#VTPLS ");
const QLatin1String kExtInf("#EXTINF:");
const QLatin1String kNone("_none_");
const qint64 kMaxSeconds = std::numeric_limits<qint64>::max() / 1000;

// The canonical folder of the playlist file; its absolute folder while that
// does not exist.
QString playlistFolder(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? folder : canonical;
}

// Seconds of an item length (milliseconds, truncated toward zero).
QString seconds(const PlaylistSnapshot::Entry& entry)
{
    return QString::number(entry.length / 1000);
}

// Characters that break a line or end a text for some reader: control
// characters (NUL, CR, LF among them) and the Unicode line separators.
bool breaksLine(QChar c)
{
    return c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
           c == QChar::ParagraphSeparator;
}

bool hasLineBreaker(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), breaksLine);
}

// One line of a playlist file holds one value: a line break inside a title
// read from a media file would otherwise add entries of its own.
QString oneLine(const QString& text)
{
    QString s = text;
    for (QChar& c : s) {
        if (breaksLine(c))
            c = QLatin1Char(' ');
    }
    return s;
}

// A URL as written in a playlist file, without its "scheme://" and without a
// trailing slash of its path.
QString withoutSchemeAndSlash(const QString& text)
{
    QString s = text;
    const int sep = s.indexOf(QLatin1String("://"));
    if (sep >= 0)
        s.remove(0, sep + 3);
    int end = s.size();
    const int query = s.indexOf(QLatin1Char('?'));
    const int fragment = s.indexOf(QLatin1Char('#'));
    if (query >= 0)
        end = query;
    if (fragment >= 0 && fragment < end)
        end = fragment;
    int cut = end;
    while (cut > 0 && s.at(cut - 1) == QLatin1Char('/'))
        --cut;
    return s.left(cut) + s.mid(end);
}

// Where a web item of a vtpls file is: an http address without its scheme;
// any other address whole, or it would come back as http or as another one.
QString webLocation(const QUrl& url)
{
    const QString text = url.toString();
    const QLatin1String http("http://");
    if (text.startsWith(http, Qt::CaseInsensitive) && !text.mid(http.size()).contains(QLatin1String("://")))
        return withoutSchemeAndSlash(text);
    return text;
}

QUrl webLocationUrl(const QString& location)
{
    if (location.contains(QLatin1String("://")))
        return QUrl(location, QUrl::TolerantMode);
    const QUrl http(QLatin1String("http://") + location, QUrl::TolerantMode);
    // An address without "//" (written whole) is no host name.
    return http.isValid() ? http : QUrl(location, QUrl::TolerantMode);
}

// A local path with exactly one leading "/".
QString rootedPath(const QString& path)
{
    // The common case, kept without a copy.
    if (path.startsWith(QLatin1Char('/')) && !path.startsWith(QLatin1String("//")))
        return path;
    int i = 0;
    while (i < path.size() && path.at(i) == QLatin1Char('/'))
        ++i;
    return QLatin1Char('/') + path.mid(i);
}

// The entry line of a local file in an M3U file. A path that would read back
// as something else (a comment, a URL, several lines) is written as a file
// URL, or behind "./".
QString m3uPathLine(const QString& path, const QString& absolute)
{
    if (path.isEmpty() || path.contains(QLatin1String("://")) || hasLineBreaker(path))
        return QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded);
    if (path.startsWith(QLatin1Char('#')))
        return QLatin1String("./") + path;
    return path;
}

// Where a service song is, as its block in a playlist file keeps it: the
// service's own host (never the placeholder, which no other program knows)
// and only the query items that name the file. The session, account and
// seed items of a fetched music address expire with the login and are asked
// for afresh whenever the song is played.
QString serviceLocation(const QUrl& url)
{
    static const QStringList kept = {QStringLiteral("id"), QStringLiteral("vid"), QStringLiteral("ext"),
                                     QStringLiteral("name")};
    QUrl clean = url;
    const QUrlQuery query(url);
    QUrlQuery lasting;
    for (const auto& item : query.queryItems(QUrl::FullyEncoded)) {
        if (kept.contains(item.first.toLower()))
            lasting.addQueryItem(item.first, item.second);
    }
    clean.setQuery(lasting.isEmpty() ? QString() : lasting.query(QUrl::FullyEncoded), QUrl::StrictMode);
    clean.setFragment(QString());
    clean.setUserInfo(QString());
    return withoutSchemeAndSlash(clean.toString(QUrl::FullyEncoded));
}

QString localPathLine(const PlaylistSnapshot::Entry& entry)
{
    return entry.localPath.isEmpty() ? QString(kNone) : oneLine(entry.localPath);
}

// Seconds text times 1000; false when it is no number or too large.
bool parseSeconds(const QStringRef& text, qint64* length)
{
    bool ok = false;
    const qint64 secs = text.toLongLong(&ok, 10);
    if (!ok || secs > kMaxSeconds || secs < -kMaxSeconds)
        return false;
    *length = secs * 1000;
    return true;
}

// Reads the next line into *rest when it begins with the prefix.
bool vtplsLine(QTextStream& in, QString* rest, int prefixLength = 7)
{
    const QString line = in.readLine();
    if (!line.startsWith(QLatin1String("#VTPLS")) || (prefixLength == 7 && !line.startsWith(kVtplsTag)))
        return false;
    *rest = line.mid(7);
    return true;
}

} // namespace

// Which entry paths of a playlist name folders. A long list names its songs
// in a few album folders: each folder is listed once (the listing says which
// names are folders, a link only is looked up), instead of one look-up on
// disk per song.
class PlaylistFolderProbe
{
public:
    bool isDir(const QString& path)
    {
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        const QStringRef name = path.midRef(slash + 1);
        if (slash < 0 || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            return QFileInfo(path).isDir();
        const int length = qMax(1, slash);
        if (!_last || path.leftRef(length) != _lastParent) {
            // Looked up without a copy of the folder's name; kept with one.
            _key.setRawData(path.constData(), length);
            auto it = _parents.find(_key);
            if (it == _parents.end()) {
                const QString parent(path.constData(), length);
                it = _parents.insert(parent, listing(parent));
            }
            _lastParent = it.key();
            _last = &it.value();
        }
        switch (_last->kind) {
        case Parent::Missing:
            // Nothing lies in a folder that is not there.
            return false;
        case Parent::Listed:
            return !_last->folders.isEmpty() && _last->folders.contains(name.toString());
        default:
            return QFileInfo(path).isDir();
        }
    }

private:
    struct Parent
    {
        enum Kind { Missing, Listed, Unlisted } kind = Unlisted;
        QSet<QString> folders;
    };

    static Parent listing(const QString& folder)
    {
        Parent parent;
        const QFileInfo info(folder);
        if (!info.exists()) {
            parent.kind = Parent::Missing;
            return parent;
        }
        // A folder that may be passed through but not read is asked name by
        // name.
        if (!info.isDir() || !info.isReadable())
            return parent;
        parent.kind = Parent::Listed;
        QDirIterator it(folder, QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            it.next();
            parent.folders.insert(it.fileName());
        }
        return parent;
    }

    QHash<QString, Parent> _parents;
    QString _key;
    QString _lastParent;
    const Parent* _last = nullptr;
};

Playlist::Playlist() = default;

Playlist::Playlist(const QString& path)
{
    setPath(path);
}

Playlist::Playlist(const PlaylistItem& item)
{
    append(item);
}

int Playlist::formatForPath(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("m3u"))
        return M3uFormat;
    if (suffix == QLatin1String("m3u8"))
        return M3u8Format;
    if (suffix == QLatin1String("vtpls"))
        return VtplsFormat;
    if (suffix == QLatin1String("pls"))
        return PlsFormat;
    return UnknownFormat;
}

void Playlist::setPath(const QString& path)
{
    if (path == _path)
        return;
    _path = path;
    _format = formatForPath(path);
}

QString Playlist::errorString() const
{
    return errorString(_error, _path);
}

QString Playlist::errorString(int error, const QString& path)
{
    switch (error) {
    case NoError:
        return QCoreApplication::translate("QObject", "No error occurred.");
    case UnsupportedFormatError:
        return QCoreApplication::translate("QObject", "Unsupported playlist format.");
    case CorruptedError:
        return QCoreApplication::translate("QObject", "Playlist file is corrupted.");
    case FileError:
        return QCoreApplication::translate("QObject", "Can't open file \"%1\".")
            .arg(QDir::toNativeSeparators(path));
    case NoFileError:
        return QCoreApplication::translate("QObject", "No file given.");
    case EmptyError:
        return QCoreApplication::translate("QObject", "The playlist file holds no entries.");
    default:
        return QString();
    }
}

int Playlist::read()
{
    if (_path.isEmpty()) {
        _error = NoFileError;
        return _error;
    }
    QFile file(_path);
    if (!file.open(QIODevice::ReadOnly)) {
        _error = FileError;
        return _error;
    }
    return read(&file);
}

int Playlist::read(QIODevice* device)
{
    QTextStream in(device);
    _error = NoError;
    switch (_format) {
    case M3uFormat:
        readM3u(in);
        break;
    case M3u8Format:
        in.setCodec("UTF-8");
        readM3u(in);
        break;
    case VtplsFormat:
        readVtpls(in);
        break;
    case PlsFormat:
        readPls(in);
        break;
    default:
        _error = UnsupportedFormatError;
        break;
    }
    return _error != NoError ? _error : count();
}

int Playlist::write()
{
    _error = NoError;
    const int result = snapshot().write();
    if (result < 0)
        _error = result;
    return result;
}

PlaylistSnapshot Playlist::snapshot() const
{
    PlaylistSnapshot out;
    out.path = _path;
    out.format = _format;
    out.entries.reserve(count());
    for (const PlaylistItem& item : *this) {
        PlaylistSnapshot::Entry e;
        e.valid = item.isValid();
        e.type = item.type();
        e.state = item.state();
        e.url = item.url();
        if (e.type == PlaylistItem::DrommelType)
            e.serviceLocation = serviceLocation(item.url());
        e.localPath = item.localPath();
        e.display = item.display();
        e.length = item.length();
        e.fileId = item.fileId();
        e.canPurchase = item.canPurchase();
        out.entries.append(e);
    }
    return out;
}

// --- M3U ------------------------------------------------------------------

void Playlist::readM3u(QTextStream& in)
{
    const QString folder = playlistFolder(_path);
    PlaylistFolderProbe folders;
    while (!in.atEnd()) {
        QString line = in.readLine();
        if (line.isEmpty())
            continue;

        if (line.startsWith(kVtplsTag)) {
            bool ok = false;
            int state = line.mid(7).toInt(&ok, 10);
            QString rest;
            if (!ok || !vtplsLine(in, &rest)) {
                _error = CorruptedError;
                return;
            }
            PlaylistItem item;
            item.setUrl(QUrl(QLatin1String("http://") + rest, QUrl::TolerantMode));
            if (state == PlaylistItem::NoConnectionState || state == PlaylistItem::DownloadingState)
                state = PlaylistItem::OkState;
            item.setState(PlaylistItem::State(state));
            if (!item.isValid()) {
                bDebug(6) << "Invalid item read:" << rest << state;
                _error = CorruptedError;
                return;
            }
            QString local, display, length, id;
            if (!vtplsLine(in, &local, 6) || !vtplsLine(in, &display) || !vtplsLine(in, &length) ||
                !vtplsLine(in, &id)) {
                _error = CorruptedError;
                return;
            }
            // The cache alone says where a service song lies on this
            // machine: a path from a file could name any file of the user.
            item.setDisplay(display);
            bool idOk = false;
            const int secs = length.toInt(&ok, 10);
            const qint64 fileId = id.toLongLong(&idOk, 10);
            if (!ok || !idOk || item.type() != PlaylistItem::DrommelType) {
                _error = CorruptedError;
                return;
            }
            item.setLength(qint64(secs) * 1000);
            item.setFileId(fileId);
            append(item);
            continue;
        }

        qint64 length = -1;
        QString display;
        bool described = false;
        if (line.startsWith(kExtInf)) {
            const int comma = line.indexOf(QLatin1Char(','), kExtInf.size());
            if (!parseSeconds(line.midRef(kExtInf.size(), comma < 0 ? -1 : comma - kExtInf.size()),
                              &length)) {
                _error = CorruptedError;
                return;
            }
            if (comma >= 0)
                display = line.mid(comma + 1);
            described = true;
            // The entry is the next line that holds anything: an empty entry
            // would name the playlist's own folder.
            line.clear();
            while (!in.atEnd() && line.isEmpty())
                line = in.readLine();
            if (line.isEmpty())
                return;
        } else if (line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (!addM3uEntry(line, folder, described ? length : -1, display, folders)) {
            _error = CorruptedError;
            return;
        }
    }
}

bool Playlist::addM3uEntry(const QString& line, const QString& folder, qint64 length, const QString& display,
                           PlaylistFolderProbe& folders)
{
    const int scheme = line.indexOf(QLatin1String("://"));
    QUrl url;
    if (scheme < 0) {
        QString path = line;
        if (!path.startsWith(QLatin1Char('/')) && QDir::isRelativePath(path))
            path = folder + QLatin1Char('/') + path;
        if (folders.isDir(path)) {
            // Only music: the playlist may later be uploaded file by file.
            const QDir dir(QFileInfo(path).absoluteFilePath());
            const QString base = rootedPath(dir.absolutePath());
            const QStringList names = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
            for (const QString& name : names) {
                if (!PlayerServices::isMusicFile(name))
                    continue;
                PlaylistItem item;
                item.setUrl(QUrl::fromLocalFile(base + QLatin1Char('/') + name));
                item.setDisplay(QFileInfo(name).baseName());
                if (item.isValid())
                    append(item);
            }
            return true;
        }
        url = QUrl::fromLocalFile(rootedPath(path));
    } else if (scheme <= 1) {
        // Extra leading slashes would name a network host ("//host/...")
        // or, three and more, no file at all.
        url = QUrl::fromLocalFile(rootedPath(line.mid(3)));
    } else {
        url = QUrl(line, QUrl::TolerantMode);
    }

    PlaylistItem item;
    item.setUrl(url);
    if (!item.isValid()) {
        qWarning().noquote() << "parseM3UFile"
                             << "Skiping invalid item: dataChunk:"
                             << QString(QLatin1Char('"') + line + QLatin1Char('"'));
        return false;
    }
    if (length != -1 || !display.isEmpty()) {
        item.setLength(length);
        item.setDisplay(display);
    }
    append(item);
    return true;
}

// --- vtpls ----------------------------------------------------------------

void Playlist::readVtpls(QTextStream& in)
{
    bool ok = false;
    const int expected = in.readLine().toInt(&ok, 10);
    if (!ok) {
        _error = CorruptedError;
        return;
    }
    const int before = count();
    bool converted = true;
    while (!in.atEnd()) {
        bool typeOk = false, stateOk = false;
        const int type = in.readLine().toInt(&typeOk, 10);
        int state = in.readLine().toInt(&stateOk, 10);
        const QString location = in.readLine();
        if (!typeOk || !stateOk) {
            converted = false;
            break;
        }
        QUrl url;
        if (type == PlaylistItem::DrommelType)
            url = QUrl(QLatin1String("http://") + location, QUrl::TolerantMode);
        else if (type == PlaylistItem::LocalType && location.startsWith(QLatin1String("file:")))
            url = QUrl(location); // a path with a line break
        else if (type == PlaylistItem::LocalType)
            url = QUrl::fromLocalFile(rootedPath(location));
        else if (type == PlaylistItem::WebType)
            url = webLocationUrl(location);
        else
            break;
        PlaylistItem item;
        item.setUrl(url);
        if (!item.isValid()) {
            qWarning().noquote() << "parseVTPLSFile"
                                 << "Invalid data chunk"
                                 << QString(QLatin1Char('"') + location + QLatin1Char('"'));
            _error = CorruptedError;
            break;
        }
        if (item.type() != type)
            break;
        if (state == PlaylistItem::DownloadingState)
            state = PlaylistItem::OkState;
        item.setState(PlaylistItem::State(state));
        const QString local = in.readLine();
        const QString display = in.readLine();
        bool lengthOk = false, idOk = false;
        const int secs = in.readLine().toInt(&lengthOk, 10);
        const qint64 fileId = in.readLine().toLongLong(&idOk, 10);
        if (!lengthOk || !idOk) {
            converted = false;
            break;
        }
        // The cache alone says where a service song lies on this machine:
        // a path from a file could name any file of the user.
        if (item.type() != PlaylistItem::DrommelType)
            item.setLocalPath(local == QLatin1String(kNone) ? QString() : local);
        item.setDisplay(display);
        item.setLength(qint64(secs) * 1000);
        item.setFileId(fileId);
        append(item);
    }
    if (converted && count() - before == expected && _error == NoError)
        return;
    // Items that were here before this read stay.
    erase(begin() + before, end());
    if (_error == NoError)
        _error = CorruptedError;
}

// --- writing -------------------------------------------------------------

namespace {

// The layout of Playlist's M3U files; CorruptedError at an invalid entry.
int writeM3u(QTextStream& out, const PlaylistSnapshot& list)
{
    const QString folder = playlistFolder(list.path) + QLatin1Char('/');
    out << "#EXTM3U\n";
    for (const PlaylistSnapshot::Entry& e : list.entries) {
        if (!e.valid)
            return Playlist::CorruptedError;
        out << "\n";
        switch (e.type) {
        case PlaylistItem::LocalType: {
            out << kExtInf << seconds(e) << ',' << oneLine(e.display) << '\n';
            const QString local = e.url.toLocalFile();
            const QFileInfo info(local);
            const QString canonical = info.exists() ? info.canonicalFilePath() : QString();
            // Inside the playlist's folder only: a sibling folder whose name
            // begins like it is not inside.
            if (!canonical.isEmpty() && canonical.startsWith(folder))
                out << m3uPathLine(canonical.mid(folder.size()), canonical) << '\n';
            else
                out << m3uPathLine(local, local) << '\n';
            break;
        }
        case PlaylistItem::DrommelType:
            out << kVtplsTag << e.state << '\n';
            out << kVtplsTag << e.serviceLocation << '\n';
            out << kVtplsTag << localPathLine(e) << '\n';
            out << kVtplsTag << oneLine(e.display) << '\n';
            out << kVtplsTag << seconds(e) << '\n';
            out << kVtplsTag << e.fileId << '\n';
            break;
        default: {
            out << kExtInf << seconds(e) << ',' << oneLine(e.display) << '\n';
            const QString text = e.url.toString();
            out << (hasLineBreaker(text) ? e.url.toString(QUrl::FullyEncoded) : text) << '\n';
            break;
        }
        }
    }
    return Playlist::NoError;
}

// The layout of vtpls files; CorruptedError at an invalid entry.
int writeVtpls(QTextStream& out, const PlaylistSnapshot& list)
{
    out << list.entries.size() << '\n';
    for (const PlaylistSnapshot::Entry& e : list.entries) {
        if (!e.valid)
            return Playlist::CorruptedError;
        QString location;
        if (e.type == PlaylistItem::LocalType)
            location = rootedPath(e.url.toLocalFile());
        else if (e.type == PlaylistItem::DrommelType)
            location = e.serviceLocation;
        else
            location = webLocation(e.url);
        // The format is one value a line: a path with a line break goes as
        // a file URL.
        if (e.type == PlaylistItem::LocalType && hasLineBreaker(location))
            location = QUrl::fromLocalFile(location).toString(QUrl::FullyEncoded);
        out << e.type << '\n'
            << e.state << '\n'
            << location << '\n'
            << localPathLine(e) << '\n'
            << oneLine(e.display) << '\n'
            << seconds(e) << '\n'
            << e.fileId << '\n';
    }
    return Playlist::NoError;
}

} // namespace

int PlaylistSnapshot::write() const
{
    if (path.isEmpty())
        return Playlist::NoFileError;
    if (format != Playlist::M3uFormat && format != Playlist::M3u8Format && format != Playlist::VtplsFormat)
        return Playlist::UnsupportedFormatError;
    // The current playlist is rewritten at every change: a crash or a bad
    // item must leave the previous file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Playlist::FileError;
    QTextStream out(&file);
    out.setGenerateByteOrderMark(false);
    if (format == Playlist::M3u8Format)
        out.setCodec("UTF-8");
    int error = format == Playlist::VtplsFormat ? writeVtpls(out, *this) : writeM3u(out, *this);
    out.flush();
    if (error == Playlist::NoError && out.status() != QTextStream::Ok)
        error = Playlist::FileError;
    if (error != Playlist::NoError) {
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return Playlist::FileError;
    return entries.size();
}

// --- PLS ------------------------------------------------------------------

void Playlist::readPls(QTextStream& in)
{
    static const char* const words[] = {"file", "title", "length"};
    QMap<int, QVector<QPair<QString, QString>>> entries;
    bool inPlaylist = false;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (!inPlaylist) {
            inPlaylist = line.toLower() == QLatin1String("[playlist]");
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).toLower();
        for (const char* word : words) {
            const int n = int(qstrlen(word));
            if (!key.startsWith(QLatin1String(word)))
                continue;
            bool ok = false;
            const int entry = key.mid(n).toInt(&ok, 10);
            if (ok)
                entries[entry].append(qMakePair(QString::fromLatin1(word), line.mid(eq + 1)));
            break;
        }
    }
    const QString folder = playlistFolder(_path);
    PlaylistFolderProbe folders;
    for (const auto& pairs : qAsConst(entries)) {
        QString location, display;
        qint64 length = -1;
        for (const auto& pair : pairs) {
            if (pair.first == QLatin1String("file")) {
                location = pair.second;
            } else if (pair.first == QLatin1String("title")) {
                display = pair.second;
            } else {
                // Lengths are seconds; -1 says the length is unknown.
                qint64 ms = 0;
                if (parseSeconds(QStringRef(&pair.second), &ms))
                    length = ms < 0 ? -1 : ms;
            }
        }
        // A location is an address or a path, absolute or relative to the
        // playlist's folder, as in an M3U file; one that names nothing
        // usable is skipped.
        if (!location.isEmpty())
            addM3uEntry(location, folder, length, display, folders);
    }
}
