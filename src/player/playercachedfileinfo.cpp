/*
 * Names cache files, and reads and writes the cache index. A file's name is the MD5 of a key line
 * built from its id and a checked extension, so readCacheFile can rebuild each entry's path from
 * the key it reads, preferring the complete file to the partial one. indexContent writes the
 * layout the reader expects: a count line, then for each entry a key line, last-access seconds and
 * a recorded size. liesDirectlyIn guards every deletion by comparing canonical folders.
 */
#include "playercachedfileinfo.h"

#include "filetools.h"
#include "playerservices.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <limits>

namespace PlayerCacheIndex {

const char* const partialSuffix = ".vrtzpart";
const char* const indexFileName = "cache.cfg";

namespace {

// Last access times beyond the year 9999 are taken as that year: the date
// type cannot hold more, and the order of such entries does not matter.
const quint64 kMaxSeconds = 253402300799ULL;

// Only the final '\n' goes; the number lines are trimmed again by their callers, the key line is
// not.
QByteArray readLineChopped(QFile& file)
{
    QByteArray line = file.readLine();
    if (line.endsWith('\n'))
        line.chop(1);
    return line;
}

// Clamps instead of wrapping: a = max − 10 and b = 20 give max, not a negative total.
qint64 saturatedAdd(qint64 a, qint64 b)
{
    if (b > 0 && a > std::numeric_limits<qint64>::max() - b)
        return std::numeric_limits<qint64>::max();
    return a + b;
}

} // namespace

QString musicHost()
{
    return QStringLiteral("music.") + PlayerServices::serviceDomain();
}

QString keyLine(fileid_t id, const QString& extension)
{
    return musicHost() +
           QStringLiteral("/MusicFile.aspx?vantor_id={vantorid}&sess_id={sessid}&seed={seed}&id=%1&ext=.%2")
               .arg(id)
               .arg(extension);
}

QString keyHash(const QString& line)
{
    return QString::fromLatin1(QCryptographicHash::hash(line.toLatin1(), QCryptographicHash::Md5).toHex());
}

bool isCacheExtension(const QString& extension)
{
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    return valid.match(extension).hasMatch();
}

QString cacheExtension(const QString& extension)
{
    return isCacheExtension(extension) ? extension : QString();
}

// The extension is filtered before it enters both the key line and the name, so the reader, which
// rebuilds the key from id and ext, arrives at the same file.
QString cacheFileName(fileid_t id, const QString& extension)
{
    const QString ext = cacheExtension(extension);
    const QString hash = keyHash(keyLine(id, ext));
    return ext.isEmpty() ? hash : hash + QLatin1Char('.') + ext;
}

// "/c/abc.mp3.vrtzpart" gives "mp3"; "/c/abc" gives an empty string.
QString extensionOfPath(const QString& path)
{
    QString name = QFileInfo(path).fileName();
    if (name.endsWith(QLatin1String(partialSuffix)))
        name.chop(int(qstrlen(partialSuffix)));
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

void readCacheFile(const QString& path, PlayerCacheTable* table, qint64* total, QList<fileid_t>* order)
{
    if (!table)
        return;
    // Entry paths are rebuilt in the index file's own folder, whatever the paths were when it was
    // written.
    const QString dir = QFileInfo(path).absolutePath() + QLatin1Char('/');
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    bool ok = false;
    // A first line that is not a number leaves the table untouched.
    const qint64 count = readLineChopped(file).trimmed().toLongLong(&ok);
    if (!ok)
        return;
    // The count bounds the loop, and so does the end of the file. Any field that does not parse
    // ends the reading, but entries taken so far stay.
    for (qint64 i = 0; i < count && !file.atEnd(); ++i) {
        const QByteArray key = readLineChopped(file);
        const quint64 seconds = readLineChopped(file).trimmed().toULongLong(&ok);
        if (!ok)
            break;
        qint64 size = readLineChopped(file).trimmed().toLongLong(&ok);
        if (!ok)
            break;
        const QString keyText = QString::fromLatin1(key);
        const QUrlQuery query(QUrl(QStringLiteral("http://") + keyText));
        const fileid_t id = query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded).toLongLong(&ok);
        if (!ok)
            break;
        QString ext = query.queryItemValue(QStringLiteral("ext"), QUrl::FullyDecoded);
        if (ext.startsWith(QLatin1Char('.')))
            ext.remove(0, 1);
        // An entry whose extension cannot name a cache file names none; a
        // song without one has a file without one.
        if (!ext.isEmpty() && !isCacheExtension(ext))
            continue;
        QString filePath = dir + keyHash(keyText);
        if (!ext.isEmpty())
            filePath += QLatin1Char('.') + ext;
        // The complete file wins; only when it is missing is the partial name tried.
        if (!QFileInfo::exists(filePath))
            filePath += QLatin1String(partialSuffix);
        const bool exists = QFileInfo::exists(filePath);
        // An id with no file on disk is skipped, unless the table already holds it. Then it stays
        // with size 0.
        if (!exists && !table->contains(id))
            continue;
        PlayerCachedFileInfo& entry = (*table)[id];
        // entry.fileId equals id only for an entry taken earlier; a fresh entry still holds -1.
        if (total && entry.fileId == id)
            *total -= entry.size; // an id read twice counts once
        if (exists)
            entry.path = filePath;
        entry.fileId = id;
        entry.lastAccess = QDateTime::fromSecsSinceEpoch(qint64(qMin(seconds, kMaxSeconds)), Qt::UTC);
        // Sizes below zero (-1 marks an unknown one) are recorded as 0, and
        // none is taken as larger than its file: a damaged index must not
        // make the trim empty the rest of the cache.
        entry.size = qMax<qint64>(0, size);
        // Only a complete file keeps a recorded size as its expected size; a partial one gets -1.
        const bool complete = exists && !filePath.endsWith(QLatin1String(partialSuffix));
        entry.expectedSize = complete && entry.size > 0 ? entry.size : -1;
        // Recorded 5000 bytes over a 3000-byte file gives size 3000, while expectedSize keeps 5000
        // for recordedSize().
        if (exists)
            entry.size = qMin(entry.size, QFileInfo(filePath).size());
        else
            entry.size = 0;
        if (total)
            *total = saturatedAdd(*total, entry.size);
    }
    if (order) {
        QList<PlayerCachedFileInfo> entries = table->values();
        // Equal access times fall back to the id, so ties always come out in the same order.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const PlayerCachedFileInfo& a, const PlayerCachedFileInfo& b) {
                             if (a.lastAccess != b.lastAccess)
                                 return a < b;
                             return a.fileId < b.fileId;
                         });
        for (const PlayerCachedFileInfo& entry : entries)
            order->append(entry.fileId);
    }
}

bool isIndexFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // An empty file counts as an index, so it may be replaced.
    if (file.size() == 0)
        return true;
    bool ok = false;
    readLineChopped(file).trimmed().toLongLong(&ok);
    return ok;
}

QByteArray indexContent(const PlayerCacheTable& table)
{
    // The count is the table's size, which matches the entries written below.
    QByteArray out = QByteArray::number(table.size()) + '\n';
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        const PlayerCachedFileInfo& entry = it.value();
        out += keyLine(entry.fileId, extensionOfPath(entry.path)).toLatin1() + '\n';
        // An invalid or pre-epoch access time is written as 0.
        out += QByteArray::number(entry.lastAccess.isValid()
                                      ? quint64(qMax<qint64>(0, entry.lastAccess.toSecsSinceEpoch()))
                                      : quint64(0)) +
               '\n';
        // recordedSize() writes the expected size when one is known, not the possibly smaller size
        // on disk.
        out += QByteArray::number(entry.recordedSize()) + '\n';
    }
    return out;
}

bool saveCacheFile(const QString& path, const PlayerCacheTable& table)
{
    // Which songs the user heard is nobody else's business.
    return writeToFile(path, indexContent(table), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool liesDirectlyIn(const QString& path, const QString& folder)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // canonicalPath() is empty for a folder that does not exist, so such a path never matches.
    const QString parent = QDir(info.absolutePath()).canonicalPath();
    const QString cache = QDir(folder).canonicalPath();
    return !parent.isEmpty() && parent == cache;
}

} // namespace PlayerCacheIndex
