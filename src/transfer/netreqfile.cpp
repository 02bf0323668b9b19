/*
 * NetReqFile is the transfer item passed between queue, protocol and views. It holds the remote
 * ids and names, the local path, size, expiry, transfer types with costs, free-form user data and
 * the live NetFile. The fields sit in a NetReqFilePrivate record held through d: getters read
 * through dd(), which falls back to one static default record when an item has none, and setters
 * go through createPrivate(), which makes the record if needed and raises its revision. The
 * revision lets the queue writer keep a finished text of the record through queueSection() until
 * something changes.
 */
#include "netreqfile.h"

#include "fileiconsource.h"
#include "netfile.h"
#include "netreqfilelist.h"
#include "settings.h"
#include "transfercore.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QMimeDatabase>
#include <QPointer>
#include <QRandomGenerator>
#include <QSharedData>
#include <QUrl>

#include <algorithm>
#include <limits>

// The record that every copy of an item shares.
class NetReqFilePrivate : public QSharedData
{
public:
    // Stored as an int and turned into NetReqFile::State by state(); None until it is set.
    int state = NetReqFile::None;
    NetRequester::TransferTypeList types;
    int action = NetRequester::DoNothing;
    QString directUrl;
    // -1 marks an unset id for fileLinkId, fileRealId, drommelId and folderId; requestId() and
    // operator== test for it.
    qint64 fileLinkId = -1;
    qint64 fileRealId = -1;
    QString fileName;
    int drommelId = -1;
    QString drommelName;
    int folderId = -1;
    QString folderName;
    QString folderPath;
    QIcon icon;
    qint64 size = 0;
    // Milliseconds since the epoch (UTC): a queue of thousands of items is
    // read and written without a trip through the local time zone per item.
    qint64 expireMs = 0;
    bool hasExpire = false;
    qint64 bytesTransmited = 0;
    // Held in a QPointer, so a NetFile deleted elsewhere reads as null and the size getters fall
    // back to size.
    QPointer<NetFile> netFile;
    QString localFolderName;
    QString localFileName;
    // -1 means not set; visibleSize() then asks the NetFile or falls back to size.
    qint64 visibleSize = -1;
    // A map rather than a hash: keys come out in one order in every run, so
    // a queue file written twice from the same items is the same file.
    QMap<QString, QVariant> userData;
    // Counts the changes of the record: the queue writer's text of it is
    // kept while the count stays.
    quint64 revision = 0;
    // The cached queue text counts only for the context and the revision stored with it; see
    // queueSection().
    QByteArray queueSection;
    QByteArray queueSectionContext;
    quint64 queueSectionRevision = 0;
    bool hasQueueSection = false;

    // Icons by lower-case file suffix, for the whole process.
    static QHash<QString, QIcon> _iconExtHash;
};

QHash<QString, QIcon> NetReqFilePrivate::_iconExtHash;

QString NetReqFile::_drommelWebPage;
QString NetReqFile::_drommelWebPageWithAuth;
bool NetReqFile::_asteriskEncoding = false;

namespace {

// setExternal() puts this marker in both fileRealId and folderId, and isExternal() needs both
// fields to hold it.
const qint64 kExternalId = 2147483647;

// Remote file and folder names are stored without tabs and "/": they are
// names of one thing, never paths.
QString stripName(const QString& name)
{
    // E.g. "a/b\tc" becomes "abc".
    QString s = name;
    s.remove(QLatin1Char('\t'));
    s.remove(QLatin1Char('/'));
    return s;
}

QString stripPath(const QString& path)
{
    // Folder paths keep their "/" separators and lose only tabs.
    QString s = path;
    s.remove(QLatin1Char('\t'));
    return s;
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool validUserDataKeyChar(QChar c)
{
    // The characters setUserData() accepts in a key: any letter or digit, "-", "." and "_".
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char('_');
}

bool runOnlyUserDataKey(const QString& key)
{
    // The key needs at least one character after the "~": a key of "~" alone is checked as an
    // ordinary key and fails the check.
    return key.size() > 1 && key.at(0) == QLatin1Char('~');
}

} // namespace

// No record is made, so every getter returns the defaults of the static record in dd().
NetReqFile::NetReqFile() = default;

NetReqFile::NetReqFile(int drommelId, int folderId)
{
    // The new record starts at revision 1.
    createPrivate();
    d->drommelId = drommelId;
    d->folderId = folderId;
}

// A copy shares the record but asks the disk on its first fileExists().
NetReqFile::NetReqFile(const NetReqFile& other) : d(other.d) {}

NetReqFile& NetReqFile::operator=(const NetReqFile& other)
{
    // Unlike the copy constructor, assignment also takes over the cached existence results and the
    // time of the next disk check.
    d = other.d;
    _fileExists = other._fileExists;
    _folderExists = other._folderExists;
    _lastFileExistsCheck = other._lastFileExistsCheck;
    _nextFileExistsTimeStamp = other._nextFileExistsTimeStamp;
    return *this;
}

NetReqFile::~NetReqFile() = default;

// Every setter goes through here: the record changes.
NetReqFilePrivate* NetReqFile::createPrivate()
{
    if (!d)
        d = new NetReqFilePrivate;
    // The revision rises on every setter call, even one that stores the same value, so any cached
    // queue text is dropped.
    ++d->revision;
    return d.data();
}

QByteArray NetReqFile::queueSection(const QByteArray& context) const
{
    // E.g. a section stored at revision 5 is no longer returned once setSize() moves the record to
    // 6, and it is not returned either when asked for with another context.
    if (!d || !d->hasQueueSection || d->queueSectionRevision != d->revision ||
        d->queueSectionContext != context)
        return QByteArray();
    return d->queueSection;
}

// Const because it writes only the cache in the shared record. It leaves the revision as it is,
// and without a record nothing is stored.
void NetReqFile::setQueueSection(const QByteArray& context, const QByteArray& section) const
{
    if (!d)
        return;
    d->queueSection = section;
    d->queueSectionContext = context;
    d->queueSectionRevision = d->revision;
    d->hasQueueSection = true;
}

const NetReqFilePrivate& NetReqFile::dd() const
{
    // Getters on an item without a record read this one: ids of -1, empty texts, size 0.
    static const NetReqFilePrivate nullRecord;
    return d ? *d : nullRecord;
}

NetReqFile NetReqFile::downReqFile(qint64 fileLinkId)
{
    NetReqFile r;
    r.setFileLinkId(fileLinkId);
    return r;
}

// Reads the forms that requestId() writes: ".7" gives real id 7, "/a/b" a folder path, "42" link
// id 42, and "7/9" drommel id 7 with folder 9. ".x", "abc", "7/9/1" and an empty text give an item
// without any id.
NetReqFile NetReqFile::downReqFile(const QString& text)
{
    NetReqFile r;
    if (text.isEmpty())
        return r;
    const QChar first = text.at(0);
    if (first == QLatin1Char('.')) {
        if (text.size() > 1 && isDigit(text.at(1)))
            r.setFileRealId(text.mid(1).toLongLong());
        return r;
    }
    if (first == QLatin1Char('/')) {
        r.setFolderPath(text);
        return r;
    }
    if (!isDigit(first))
        return r;
    if (!text.contains(QLatin1Char('/'))) {
        r.setFileLinkId(text.toLongLong());
        return r;
    }
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() == 2 && !parts.at(0).isEmpty() && isDigit(parts.at(0).at(0)) && !parts.at(1).isEmpty() &&
        isDigit(parts.at(1).at(0))) {
        r.setDrommelId(parts.at(0).toInt());
        r.setFolderId(parts.at(1).toInt());
    }
    return r;
}

NetReqFile NetReqFile::upReqFile(const QString& localPath)
{
    NetReqFile r;
    if (localPath.isEmpty())
        return r;
    // "/home/u/a.txt" gives folder "/home/u" and name "a.txt", and "/a.txt" gives folder "/"; a
    // bare "a.txt" takes the current directory, and the remote name starts out as the local one.
    const QString path = QDir::fromNativeSeparators(localPath);
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        r.setLocalFileName(path);
        r.setLocalFolderName(QDir::currentPath());
    } else {
        r.setLocalFileName(path.mid(slash + 1));
        const QString folder = path.left(slash);
        r.setLocalFolderName(folder.isEmpty() ? QStringLiteral("/") : folder);
    }
    r.setFileName(r.localFileName());
    return r;
}

void NetReqFile::registerMetaType()
{
    // One type registered under several names, so signals and slots declared with any of these
    // spellings can carry it in queued connections.
    qRegisterMetaType<NetReqFile>("NetReqFile");
    qRegisterMetaType<NetReqFile>("DownReqFile");
    qRegisterMetaType<NetReqFile>("UpReqFile");
    qRegisterMetaType<NetReqFileList>("NetReqFileList");
    qRegisterMetaType<NetReqFileList>("DownReqFileList");
    qRegisterMetaType<NetRequester::TransferTypeItem>("NetRequester::TransferTypeItem");
    qRegisterMetaType<NetRequester::FileId>("NetRequester::FileId");
}

QString NetReqFile::requestId() const
{
    if (!d)
        return QString();
    // The first id that is set wins: with link id 42 and real id 7 the result is "42". ".7" comes
    // only when there is no link id, then "drommel/folder", then the folder path, and the result
    // is empty when none is set.
    if (d->fileLinkId != -1)
        return QString::number(d->fileLinkId);
    if (d->fileRealId != -1)
        return QLatin1Char('.') + QString::number(d->fileRealId);
    if (d->drommelId != -1 && d->folderId != -1)
        return QStringLiteral("%1/%2").arg(d->drommelId).arg(d->folderId);
    if (!d->folderPath.isEmpty())
        return d->folderPath;
    return QString();
}

QString NetReqFile::request() const
{
    const QString id = requestId();
    if (id.isEmpty())
        return QString();
    // The id and the type list joined by ":"; an item with no id gives an empty text, even if it
    // has types.
    return id + QLatin1Char(':') + typeListToString();
}

bool NetReqFile::operator==(const NetReqFile& other) const
{
    // Two items that share one record are equal at once.
    if (d == other.d)
        return true;
    // The ids compared as numbers where both items have the same kind of
    // id: the queue's lists are searched with this at every start and end
    // of a transfer, and making both strings each time cost more than the
    // transfer of a small file.
    if (d && other.d) {
        if (d->fileLinkId != -1 && other.d->fileLinkId != -1)
            return d->fileLinkId == other.d->fileLinkId;
        if (d->fileLinkId == -1 && other.d->fileLinkId == -1 && d->fileRealId != -1 &&
            other.d->fileRealId != -1)
            return d->fileRealId == other.d->fileRealId;
    }
    // Mixed kinds of id fall back to the texts: link id 42 and an item with only real id 42
    // compare "42" with ".42" and are unequal.
    return requestId() == other.requestId();
}

bool NetReqFile::operator<(const NetReqFile& other) const
{
    // Ordered by link id alone, so unset link ids (-1) sort first; an item without a record is
    // neither less nor greater than any other.
    if (!d || !other.d)
        return false;
    return d->fileLinkId < other.d->fileLinkId;
}

bool NetReqFile::isExternal() const
{
    return dd().fileRealId == kExternalId && dd().folderId == kExternalId;
}

void NetReqFile::setExternal()
{
    createPrivate();
    d->fileRealId = kExternalId;
    d->folderId = kExternalId;
}

// --- plain accessors ---

NetReqFile::State NetReqFile::state() const
{
    return State(dd().state);
}

void NetReqFile::setState(State state)
{
    createPrivate()->state = state;
    // Clearing the icon makes the next fileIcon() look it up again.
    if (state == Transmited)
        d->icon = QIcon();
}

NetRequester::Action NetReqFile::action() const
{
    return NetRequester::Action(dd().action);
}

void NetReqFile::setAction(NetRequester::Action action)
{
    createPrivate()->action = action;
}

QString NetReqFile::directUrl() const
{
    return dd().directUrl;
}

void NetReqFile::setDirectUrl(const QString& url)
{
    createPrivate()->directUrl = url;
}

qint64 NetReqFile::fileLinkId() const
{
    return dd().fileLinkId;
}

void NetReqFile::setFileLinkId(qint64 id)
{
    createPrivate()->fileLinkId = id;
}

qint64 NetReqFile::fileRealId() const
{
    return dd().fileRealId;
}

void NetReqFile::setFileRealId(qint64 id)
{
    createPrivate()->fileRealId = id;
}

QString NetReqFile::fileName() const
{
    return dd().fileName;
}

void NetReqFile::setFileName(const QString& name)
{
    createPrivate()->fileName = stripName(name);
}

int NetReqFile::drommelId() const
{
    return dd().drommelId;
}

void NetReqFile::setDrommelId(int id)
{
    createPrivate()->drommelId = id;
}

QString NetReqFile::drommelName() const
{
    return dd().drommelName;
}

void NetReqFile::setDrommelName(const QString& name)
{
    createPrivate()->drommelName = name;
}

int NetReqFile::folderId() const
{
    return dd().folderId;
}

void NetReqFile::setFolderId(int id)
{
    createPrivate()->folderId = id;
}

QString NetReqFile::folderName() const
{
    return dd().folderName;
}

void NetReqFile::setFolderName(const QString& name)
{
    createPrivate()->folderName = stripName(name);
}

QString NetReqFile::folderPath() const
{
    return dd().folderPath;
}

void NetReqFile::setFolderPath(const QString& path)
{
    createPrivate()->folderPath = stripPath(path);
}

qint64 NetReqFile::size() const
{
    return dd().size;
}

void NetReqFile::setSize(qint64 size)
{
    createPrivate()->size = size;
}

qint64 NetReqFile::bytesTransmited() const
{
    return dd().bytesTransmited;
}

void NetReqFile::setBytesTransmited(qint64 bytes)
{
    createPrivate()->bytesTransmited = bytes;
}

NetFile* NetReqFile::netFile() const
{
    return dd().netFile.data();
}

void NetReqFile::setNetFile(NetFile* netFile)
{
    // Clearing the NetFile of an item without a record does not create one.
    if (!netFile && !d)
        return;
    createPrivate()->netFile = netFile;
}

QString NetReqFile::localFolderName() const
{
    return dd().localFolderName;
}

void NetReqFile::setLocalFolderName(const QString& name)
{
    createPrivate()->localFolderName = name;
}

QString NetReqFile::localFileName() const
{
    return dd().localFileName;
}

void NetReqFile::setLocalFileName(const QString& name)
{
    createPrivate();
    // The icon is dropped only when the name really changes, since the suffix may then differ.
    if (d->localFileName != name)
        d->icon = QIcon();
    d->localFileName = name;
}

QDateTime NetReqFile::expire() const
{
    const NetReqFilePrivate& r = dd();
    // An item without expiry gives an invalid QDateTime; otherwise the time is in UTC.
    return r.hasExpire ? QDateTime::fromMSecsSinceEpoch(r.expireMs, Qt::UTC) : QDateTime();
}

bool NetReqFile::hasExpire() const
{
    return dd().hasExpire;
}

qint64 NetReqFile::expireSecsSinceEpoch() const
{
    // Gives 0 when no expiry is set, since expireMs then stays 0.
    return dd().expireMs / 1000;
}

void NetReqFile::setExpire(time_t time)
{
    // A time from a server or a queue file may lie beyond what milliseconds
    // can count: it is held at the last time that can, which is as good as
    // never for a link.
    constexpr qint64 latest = std::numeric_limits<qint64>::max() / 1000;
    // The bounds are the qint64 limits divided by 1000, so multiplying the clamped seconds by 1000
    // cannot overflow.
    constexpr qint64 earliest = std::numeric_limits<qint64>::min() / 1000;
    NetReqFilePrivate* p = createPrivate();
    p->expireMs = qBound(earliest, qint64(time), latest) * 1000;
    p->hasExpire = true;
}

void NetReqFile::setExpire(const QDateTime& time)
{
    NetReqFilePrivate* p = createPrivate();
    p->hasExpire = time.isValid();
    p->expireMs = p->hasExpire ? time.toMSecsSinceEpoch() : 0;
}

void NetReqFile::setExpire(const QString& text, bool allowNumbers)
{
    // With allowNumbers, a positive integer is taken as seconds since the epoch. "0" or "-5" are
    // not taken; they fall through to the date form, which they do not match, so the expiry stays
    // as it was.
    if (allowNumbers) {
        bool ok = false;
        // Seconds past 2038 do not fit an int.
        const qint64 n = text.toLongLong(&ok);
        if (ok && n > 0) {
            setExpire(time_t(n));
            return;
        }
    }
    const QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!t.isNull())
        setExpire(t);
}

qint64 NetReqFile::visibleSize() const
{
    const NetReqFilePrivate& r = dd();
    // An explicit visible size of 0 or more wins, then the live NetFile's total, then the stored
    // size.
    if (r.visibleSize >= 0)
        return r.visibleSize;
    if (r.netFile)
        return r.netFile->totalSize();
    return r.size;
}

void NetReqFile::setVisibleSize(qint64 size)
{
    createPrivate()->visibleSize = size;
}

void NetReqFile::setFileIcon(const QIcon& icon)
{
    createPrivate()->icon = icon;
}

QIcon NetReqFile::fileIcon() const
{
    if (!d)
        return QIcon();
    // A stored icon is returned as it is. With no local name there is nothing to look up, and the
    // stored icon comes back, possibly null.
    if (!d->icon.isNull() || d->localFileName.isEmpty())
        return d->icon;

    // The icon comes from the MIME type of the name (or of the file when it
    // is there); nothing is written to disk for it.
    const QString path = localPath();
    // completeSuffix takes everything after the first dot, so "a.tar.gz" gives "tar.gz"; an empty
    // suffix is never cached or looked up.
    const QString suffix = QFileInfo(d->localFileName).completeSuffix().toLower();
    const QIcon cached = NetReqFilePrivate::_iconExtHash.value(suffix);
    if (!suffix.isEmpty() && !cached.isNull()) {
        d->icon = cached;
        return d->icon;
    }
    static QMimeDatabase mimeDb;
    const QFileInfo info(path);
    // An existing file is typed by its name and content, a missing one by its extension alone.
    const QMimeType mime = info.exists()
                               ? mimeDb.mimeTypeForFile(info)
                               : mimeDb.mimeTypeForFile(d->localFileName, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(mime.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(mime.genericIconName());
    if (icon.isNull()) {
        // The generic icon is not remembered per suffix. Without an icon
        // theme (a minimal desktop, the offscreen platform) the style's
        // generic file or folder icon stands in, so no row goes without one.
        const bool folder = info.isDir();
        d->icon = QIcon::fromTheme(folder ? QStringLiteral("folder") : QStringLiteral("text-x-generic"));
        if (d->icon.isNull())
            d->icon = folder ? FileIconSource::genericFolderIcon() : FileIconSource::genericFileIcon();
        return d->icon;
    }
    // Only theme icons found through the MIME type are shared per suffix.
    if (!suffix.isEmpty())
        NetReqFilePrivate::_iconExtHash.insert(suffix, icon);
    d->icon = icon;
    return d->icon;
}

// --- safe local names ---

QString NetReqFile::pathSegment(const QString& name)
{
    return TransferCore::safePathSegment(name);
}

QString NetReqFile::folderPathSegments() const
{
    QStringList out;
    // "/a//b/" gives the two made-safe segments joined as "a/b", with no leading or trailing "/".
    const QStringList parts = folderPath().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts)
        out << pathSegment(part);
    return out.join(QLatin1Char('/'));
}

// --- derived values ---

QString NetReqFile::localPath() const
{
    if (!d)
        return QString();
    // With folder "/x" and name "f" this gives "/x/f"; without a folder it gives the bare name.
    if (!d->localFolderName.isEmpty())
        return d->localFolderName + QLatin1Char('/') + d->localFileName;
    return d->localFileName;
}

void NetReqFile::setLocalFilePath(const QString& path)
{
    // Unlike upReqFile(), a path without "/" leaves the folder empty instead of taking the current
    // directory, and native separators are not converted.
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        setLocalFolderName(QString());
        setLocalFileName(path);
        return;
    }
    const QString folder = path.left(slash);
    setLocalFolderName(folder.isEmpty() ? QStringLiteral("/") : folder);
    setLocalFileName(path.mid(slash + 1));
}

qint64 NetReqFile::totalSize() const
{
    const NetReqFilePrivate& r = dd();
    // Falls back to the stored size when there is no NetFile, whereas netFileTotalSize() gives 0.
    return r.netFile ? r.netFile->totalSize() : r.size;
}

qint64 NetReqFile::netFileTotalSize() const
{
    const NetFile* f = dd().netFile.data();
    return f ? f->totalSize() : 0;
}

qint64 NetReqFile::netFileBytesTransfered() const
{
    const NetFile* f = dd().netFile.data();
    // Bytes of earlier sessions plus those of the current one; 0 when there is no NetFile.
    return f ? f->totalBytesPreviouslyTransfered() + f->bytesTransfered() : 0;
}

qint64 NetReqFile::netFileRate() const
{
    const NetFile* f = dd().netFile.data();
    return f ? f->rate() : 0;
}

// --- transfer types ---

NetRequester::TransferTypeList NetReqFile::typeList() const
{
    return dd().types;
}

NetRequester::TransferType NetReqFile::type() const
{
    const NetRequester::TransferTypeList& t = dd().types;
    // The last entry of the list, which addType() keeps sorted; unknown when the list is empty.
    return t.isEmpty() ? NetRequester::unknown : NetRequester::TransferType(t.last().type);
}

bool NetReqFile::isType(NetRequester::TransferType type) const
{
    for (const NetRequester::TransferTypeItem& i : dd().types) {
        if (i.type == type)
            return true;
    }
    return false;
}

int NetReqFile::cost(NetRequester::TransferType type) const
{
    for (const NetRequester::TransferTypeItem& i : dd().types) {
        if (i.type == type)
            return i.cost;
    }
    return 0;
}

bool NetReqFile::isCost() const
{
    for (const NetRequester::TransferTypeItem& i : dd().types) {
        if (i.cost != 0)
            return true;
    }
    return false;
}

void NetReqFile::setType(NetRequester::TransferType type)
{
    createPrivate();
    // If the list already holds just this type, its cost is kept; otherwise the list is replaced
    // by this type at cost 0.
    if (d->types.size() == 1 && d->types.first().type == type)
        return;
    d->types.clear();
    d->types.append(NetRequester::TransferTypeItem(type, 0));
}

void NetReqFile::setCost(NetRequester::TransferType type, int cost)
{
    createPrivate();
    // Sets the cost of an existing entry, or appends a new one without re-sorting, unlike
    // addType().
    for (NetRequester::TransferTypeItem& i : d->types) {
        if (i.type == type) {
            i.cost = cost;
            return;
        }
    }
    d->types.append(NetRequester::TransferTypeItem(type, cost));
}

void NetReqFile::addType(NetRequester::TransferType type, int cost)
{
    createPrivate();
    for (NetRequester::TransferTypeItem& i : d->types) {
        if (i.type == type) {
            // Costs of a repeated type add up.
            i.cost += cost;
            return;
        }
    }
    d->types.append(NetRequester::TransferTypeItem(type, cost));
    std::stable_sort(d->types.begin(), d->types.end());
}

void NetReqFile::setType(const QString& text)
{
    createPrivate();
    d->types.clear();
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        QString name = part;
        int cost = 0;
        // The last dot splits name from cost: "a.5" gives a at 5, "x.y.3" gives "x.y" at 3, and a
        // part without a dot costs 0. Through addType(), "a.2,a.3" ends as a at 5.
        const int dot = part.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0) {
            name = part.left(dot);
            cost = part.mid(dot + 1).toInt();
        }
        addType(NetRequester::transferType(name), cost);
    }
}

QString NetReqFile::typeListToString() const
{
    QStringList out;
    for (const NetRequester::TransferTypeItem& i : dd().types) {
        // Types outside the range own..points are left out and a cost of 0 is not written, so the
        // output has the form that setType(const QString&) reads.
        if (i.type < NetRequester::own || i.type > NetRequester::points)
            continue;
        QString s = NetRequester::transferTypeName(NetRequester::TransferType(i.type));
        if (i.cost != 0)
            s += QLatin1Char('.') + QString::number(i.cost);
        out << s;
    }
    return out.join(QLatin1Char(','));
}

int NetReqFile::compareCosts(const NetReqFile& other) const
{
    for (int t = 0; t < NetRequester::__TransferTypeMax; ++t) {
        if (cost(NetRequester::TransferType(t)) != other.cost(NetRequester::TransferType(t)))
            return 6;
    }
    return 1;
}

// --- user data ---

void NetReqFile::setUserData(const QString& key, const QVariant& value)
{
    // An invalid value removes the key. The revision is raised by hand, so no record is created
    // just for a removal.
    if (!value.isValid()) {
        if (d) {
            d->userData.remove(key);
            ++d->revision;
        }
        return;
    }
    createPrivate();
    // Only keys not yet present are checked. Each bad character logs one warning, the value is
    // stored anyway, and its text goes through TransferCore::redact() before it is logged.
    if (!d->userData.contains(key)) {
        // A leading "~" marks what belongs to a running transfer and is never
        // stored; the rest of such a key follows the rule of every key.
        const int first = runOnlyUserDataKey(key) ? 1 : 0;
        for (int i = first; i < key.size(); ++i) {
            if (validUserDataKeyChar(key.at(i)))
                continue;
            QString shown;
            QDebug(&shown) << value;
            qWarning("%s ASSERT: %d User data key contains invalid characters \"%s\" %s", Q_FUNC_INFO,
                     __LINE__, qPrintable(key.left(100)), qPrintable(TransferCore::redact(shown)));
        }
    }
    d->userData.insert(key, value);
}

QVariant NetReqFile::userData(const QString& key) const
{
    // A missing key gives an invalid QVariant.
    return dd().userData.value(key);
}

bool NetReqFile::hasUserData(const QString& key) const
{
    return dd().userData.contains(key);
}

QStringList NetReqFile::userDataKeys() const
{
    return dd().userData.keys();
}

// --- local file operations ---

bool NetReqFile::fileExists(bool force) const
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Between checks the cached answer is returned unless force is set; this cache lives in the
    // object, not in the shared record.
    if (!force && now < _nextFileExistsTimeStamp)
        return _fileExists;
    const QString path = localPath();
    const QFileInfo info(path);
    _fileExists = !path.isEmpty() && info.exists();
    if (d) {
        // The disk check records the modification date in the user data, null when the file is
        // gone, and raises the revision, so cached queue text is dropped.
        d->userData.insert(QStringLiteral("__privateModificationDate"),
                           _fileExists ? info.lastModified() : QDateTime());
        ++d->revision;
    }
    _lastFileExistsCheck = now;
    // The period divides: a setting of 0 or below must not.
    const int period = std::max(1, Settings::applicationNextFileExistsCheckPeriod.get());
    const int r = int(QRandomGenerator::global()->bounded(quint32(period)));
    // The next check comes 5 to 60 seconds later: a random r below the period, raised to at least
    // 5 and capped at 60. With a period of 30, r=3 gives 5 s and r=20 gives 20 s; with a period of
    // 1000, r=400 gives 60 s.
    _nextFileExistsTimeStamp = now + std::max(5, std::min(60, r));
    // The folder counts as present whenever the file is.
    _folderExists = _fileExists || (!localFolderName().isEmpty() && QFileInfo::exists(localFolderName()));
    return _fileExists;
}

bool NetReqFile::removeLocalTemp(const QString& path, const QString& tempFolder)
{
    // Inside means below the folder: "T/tmp2/f" is not inside "T/tmp". The
    // file's folder and the temporary folder are compared as they really
    // are on the disk, so a linked folder in the temporary folder cannot
    // lead the deletion elsewhere. (A link to a file is removed itself,
    // never its target.)
    const QString folder = QFileInfo(tempFolder).canonicalFilePath();
    const QFileInfo file(QDir::cleanPath(path));
    const QString fileFolder = file.absoluteDir().canonicalPath();
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const QString real = fileFolder + QLatin1Char('/') + file.fileName();
    // With temp folder /tmp/T, "/tmp/T/sub/f" passes. "/tmp/T" itself is refused, since its folder
    // is /tmp, and so is any path whose own folder or temp folder does not exist and so has no
    // canonical path.
    if (tempFolder.isEmpty() || path.isEmpty() || folder.isEmpty() || fileFolder.isEmpty() ||
        file.fileName().isEmpty() || !real.startsWith(prefix) || real.size() <= prefix.size()) {
        qWarning() << "removeLocalTemp"
                   << "\nDeleting file outside TEMP folder!" << QDir::cleanPath(path)
                   << QDir::cleanPath(tempFolder) << "\n";
        return false;
    }
    return QFile::remove(real);
}

bool NetReqFile::removeLocalTemp(const QString& tempFolder) const
{
    if (!d)
        return false;
    // The copy named by sourceFilePath is removed only after the item's own file was, and the
    // result is that of the last removal tried.
    bool result = removeLocalTemp(localPath(), tempFolder);
    if (result && hasUserData("sourceFilePath"))
        result = removeLocalTemp(userData("sourceFilePath").toString(), tempFolder);
    return result;
}

// --- thumbnails ---

QStringList NetReqFile::getThumbs(const QList<QSize>& sizes) const
{
    QByteArray md5;
    const bool exists = fileExists(true);
    // The stored MD5 is handed on unless the file exists and its recorded date differs from
    // "modificationDate"; in that case md5 starts empty.
    if (!(exists && userData("__privateModificationDate") != userData("modificationDate")))
        md5 = userData("MD5").toByteArray();
    const int quality = Settings::appearanceThumbQuality.get();
    const QStringList paths = TransferCore::getThumbs(localPath(), sizes, quality, &md5);
    // A digest is written back only when the file still exists; the const_cast lets this const
    // method update the record.
    if (!md5.isEmpty() && fileExists(true))
        const_cast<NetReqFile*>(this)->setUserData("MD5", md5);
    return paths;
}

QString NetReqFile::getThumb(const QSize& size) const
{
    const QStringList paths = getThumbs(QList<QSize>() << size);
    // Empty when no thumbnail path came back.
    return paths.isEmpty() ? QString() : paths.first();
}

QStringList NetReqFile::getAvailableThumbs(const QSize& min, const QSize& max) const
{
    return TransferCore::getAvailableThumbs(userData("MD5").toByteArray(), min, max);
}

void NetReqFile::removeThumbs() const
{
    const QStringList files = getAvailableThumbs(QSize(-1, -1), QSize(-1, -1));
    for (const QString& f : files)
        QFile::remove(f);
}

bool NetReqFile::isImage() const
{
    return TransferCore::isImage(localPath());
}

// --- web addresses ---

namespace {

QString encodeName(const QString& text)
{
    // "/" and " " are left as they are; buildUrl() turns the spaces into "+" at its end.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArray("/ ")));
}

} // namespace

QString NetReqFile::buildUrl(const QString& pattern) const
{
    if (!d)
        return QString();
    QString url = pattern;
    // Asterisk mode comes from the class-wide switch or from "${*}" in the pattern, which is then
    // removed.
    const bool asterisk = _asteriskEncoding || url.contains(QLatin1String("${*}"));
    url.replace(QLatin1String("${w}"), _drommelWebPage);
    url.replace(QLatin1String("${w.auth}"),
                _drommelWebPageWithAuth.isEmpty() ? _drommelWebPage : _drommelWebPageWithAuth);
    // Numeric placeholders are written as they are, including -1 when an id is unset.
    url.replace(QLatin1String("${U}"), QString::number(d->drommelId));
    url.replace(QLatin1String("${D}"), QString::number(d->folderId));
    url.replace(QLatin1String("${F}"), QString::number(d->fileLinkId));
    url.replace(QLatin1String("${u}"), d->drommelName);
    const struct
    {
        const char* placeholder;
        QString value;
    } names[] = {{"${d}", d->folderName}, {"${p}", d->folderPath}, {"${f}", d->fileName}};
    if (asterisk) {
        url.remove(QLatin1String("${*}"));
        for (const auto& n : names) {
            url.replace(QLatin1String(n.placeholder), encodeName(n.value));
            // After each name, every "%" in the whole address becomes "*", including any in the
            // pattern or the web page. A file name "a b&c" ends as "a+b*26c" in this mode and as
            // "a+b%26c" otherwise.
            url.replace(QLatin1Char('%'), QLatin1Char('*'));
        }
    } else {
        for (const auto& n : names)
            url.replace(QLatin1String(n.placeholder), encodeName(n.value));
    }
    url.replace(QLatin1Char(' '), QLatin1Char('+'));
    return url;
}

QString NetReqFile::fileUrl(bool signIn, const QString& pattern) const
{
    // Any non-null pattern is used, even an empty one, which gives an empty address.
    if (!pattern.isNull())
        return buildUrl(pattern);
    const QString host = QLatin1String(signIn ? "w.auth" : "w");
    if (!folderPath().isEmpty())
        return buildUrl(QStringLiteral("http://${%1}${p}/${f}").arg(host));
    return buildUrl(QStringLiteral("http://${%1}/${u}?fid=${F}").arg(host));
}

QString NetReqFile::folderUrl(bool signIn, const QString& pattern) const
{
    if (!pattern.isNull())
        return buildUrl(pattern);
    const QString host = QLatin1String(signIn ? "w.auth" : "w");
    return buildUrl(QStringLiteral("http://${%1}${p}").arg(host));
}

// --- diagnostics ---

const char* NetReqFile::stateName(int state)
{
    static const char* const names[] = {"None",   "Request",    "Queued", "Transmiting",
                                        "Paused", "Transmited", "Error",  "Suspended"};
    if (state < 0 || state > Suspended)
        return "???";
    return names[state];
}

QDebug operator<<(QDebug debug, const NetReqFile& item)
{
    // The saver restores the stream's spacing and quoting after this item.
    QDebugStateSaver saver(debug);
    debug.nospace().quote() << "NetReqFile(id=" << item.fileLinkId();
    // The real id is printed only when it is set.
    if (item.fileRealId() != -1)
        debug << ",realId=" << item.fileRealId();
    debug << ",state=" << int(item.state()) << ":" << NetReqFile::stateName(item.state());
    debug << ",action=" << int(item.action()) << ":" << NetRequester::actionName(item.action());
    debug << ",fileName=" << item.fileName();
    debug << ",folder=" << item.folderId() << ":" << item.folderPath();
    debug << ",localPath=" << item.localPath();
    debug << ",size=" << item.size() << ")";
    return debug;
}
