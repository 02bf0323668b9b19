#include "playercache.h"

#include "appinfo.h"
#include "baseapplication.h"
#include "playercachefile.h"
#include "playlistitem.h"
#include "settings.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

PlayerCache* PlayerCache::_instance = nullptr;

namespace {

const qint64 kDefaultMaxCacheSize = Q_INT64_C(10737418240);

QString defaultCachePath()
{
    QString base = AppInfo::cachelocation;
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QLatin1Char('/');
    return base + QStringLiteral("player/");
}

} // namespace

PlayerCache* PlayerCache::instance()
{
    if (!_instance)
        _instance = new PlayerCache();
    return _instance;
}

PlayerCache::PlayerCache() : QObject(nullptr)
{
    qRegisterMetaType<PlayerCacheFile::Error>("PlayerCacheFile::Error");
    qRegisterMetaType<fileid_t>("fileid_t");
    // Read on the next turn of the event loop, not inside the first caller.
    QTimer::singleShot(0, this, &PlayerCache::init);
}

PlayerCache::~PlayerCache()
{
    save();
    if (_instance == this)
        _instance = nullptr;
}

void PlayerCache::init()
{
    // A cache file opened before this turn of the event loop read the index
    // already; reading it again would drop that file's new entry.
    if (!_loaded)
        read();
    Settings::playerCacheVersion.set(2);
    Settings::save();
}

// Always a clean absolute folder ending in "/": file names are appended to
// it, and one without the "/" would put them beside the folder, out of the
// index's and the trim's reach.
QString PlayerCache::playerCachePath() const
{
    QString path = Settings::playerCacheDirectory.get(defaultCachePath());
    if (path.isEmpty())
        path = defaultCachePath();
    path = QDir::cleanPath(QDir::fromNativeSeparators(path));
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

void PlayerCache::resetCachePath()
{
    // On disk at once: after a crash, or a cancel of a settings change open
    // meanwhile, the folder the user turned away from must not come back.
    const auto& key = Settings::playerCacheDirectory;
    if (!BaseApplication::storeSettingNow(key.section(), key.name(), QVariant()))
        qWarning() << "resetCachePath: the user settings could not be written";
}

bool PlayerCache::isFitFolder(const QString& folder, QString* why)
{
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    const QString shown = QDir::toNativeSeparators(clean);
    QString problem;
    struct stat st;
    if (::stat(QFile::encodeName(clean).constData(), &st) != 0) {
        if (errno == ENOENT)
            return true; // made for the user alone when first needed
        problem = errno == ENOTDIR ? tr("\"%1\" is not a folder.").arg(shown)
                                   : tr("The folder \"%1\" cannot be read.").arg(shown);
    } else if (!S_ISDIR(st.st_mode)) {
        problem = tr("\"%1\" is not a folder.").arg(shown);
    } else if (st.st_uid != ::geteuid()) {
        problem = tr("The folder \"%1\" belongs to another user.").arg(shown);
    } else if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        problem = tr("Other users can write to the folder \"%1\".").arg(shown);
    } else {
        return true;
    }
    if (why)
        *why = problem;
    return false;
}

bool PlayerCache::makeFolder(const QString& folder, QString* why)
{
    const QString clean = QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(folder)).absoluteFilePath());
    if (QFileInfo(clean).isDir())
        return true;
    QString at;
    for (const QString& part : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        at += QLatin1Char('/') + part;
        // Songs the user heard are nobody else's business.
        if (::mkdir(QFile::encodeName(at).constData(), 0700) != 0 && errno != EEXIST) {
            if (why)
                *why = tr("The folder \"%1\" cannot be made: %2.")
                           .arg(QDir::toNativeSeparators(at), qt_error_string(errno));
            return false;
        }
    }
    if (QFileInfo(clean).isDir())
        return true;
    if (why)
        *why = tr("\"%1\" is not a folder.").arg(QDir::toNativeSeparators(clean));
    return false;
}

void PlayerCache::read()
{
    _cachedFiles.clear();
    _totalCacheSize = 0;
    _accessOrder.clear();
    // The cache does not work in a folder that others can write: nothing of
    // it is read, removed or written there (and the index is read once the
    // folder is fit again).
    _loaded = isFitFolder(playerCachePath());
    if (!_loaded)
        return;
    readCacheFile(indexPath());
    checkCacheSize();
}

void PlayerCache::save()
{
    // Until the index was read, the one in memory is not the cache's: writing
    // it would lose every entry on disk.
    if (!_loaded || !isFitFolder(playerCachePath()))
        return;
    saveCacheFile(indexPath(), _cachedFiles);
}

QString PlayerCache::indexPath() const
{
    QString folder = playerCachePath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + QLatin1String(PlayerCacheIndex::indexFileName);
}

void PlayerCache::readCacheFile(const QString& path, PlayerCacheTable* table, qint64* total,
                                QList<fileid_t>* order)
{
    if (!table) {
        table = &_cachedFiles;
        total = &_totalCacheSize;
        order = &_accessOrder;
    }
    PlayerCacheIndex::readCacheFile(path, table, total, order);
}

void PlayerCache::saveCacheFile(const QString& path, const PlayerCacheTable& table)
{
    // An index that cannot be written is skipped: the one in memory stays.
    PlayerCacheIndex::saveCacheFile(path, table);
}

bool PlayerCache::deleteCacheFile(const QString& path, const QString& folder) const
{
    if (path.isEmpty() || !PlayerCacheIndex::liesDirectlyIn(path, folder))
        return false;
    return QFile::remove(path);
}

void PlayerCache::setEntrySize(PlayerCachedFileInfo& entry, qint64 size)
{
    _totalCacheSize += qMax<qint64>(0, size) - entry.size;
    entry.size = qMax<qint64>(0, size);
    // Sizes come from complete files: what such a file must hold from now on.
    entry.expectedSize = entry.size > 0 ? entry.size : -1;
}

void PlayerCache::checkCacheSize()
{
    if (trim(playerCachePath()))
        save();
}

bool PlayerCache::trim(const QString& folder)
{
    const qint64 limit = Settings::playerMaxCacheSize.get();
    bool removed = false;
    while (_totalCacheSize > limit && _cachedFiles.size() > 1 && !_accessOrder.isEmpty()) {
        const fileid_t id = _accessOrder.takeFirst();
        const auto it = _cachedFiles.find(id);
        if (it == _cachedFiles.end())
            continue;
        const PlayerCachedFileInfo entry = it.value();
        _cachedFiles.erase(it);
        deleteCacheFile(entry.path, folder);
        _totalCacheSize -= entry.size;
        removed = true;
    }
    return removed;
}

bool PlayerCache::isDamaged(const PlayerCachedFileInfo& entry) const
{
    if (entry.path.endsWith(QLatin1String(PlayerCacheIndex::partialSuffix)))
        return false;
    struct stat st;
    if (::lstat(QFile::encodeName(entry.path).constData(), &st) != 0)
        return false; // missing: fetched again as it is
    if (!S_ISREG(st.st_mode))
        return true;
    const qint64 expected = entry.recordedSize();
    return st.st_size == 0 || (expected > 0 && qint64(st.st_size) != expected);
}

PlayerCacheFile* PlayerCache::openCacheFile(const PlaylistItem& item)
{
    if (item.type() != PlaylistItem::DrommelType)
        return nullptr;
    const QString ext = item.data(PlaylistItem::ExtensionRole).toString();
    const fileid_t id = item.fileId();
    const QString name = PlayerCacheIndex::cacheFileName(id, ext);
    const QString folder = playerCachePath();
    _folderProblem.clear();
    // The folder first: the index goes into it.
    QString why;
    if (!makeFolder(folder, &why) || !isFitFolder(folder, &why)) {
        qWarning().noquote() << "openCacheFile:" << why;
        _folderProblem = why;
        // A device that cannot open: the caller offers the default folder.
        return new PlayerCacheFile(item, QString(), nullptr);
    }
    if (!_loaded)
        read();

    auto it = _cachedFiles.find(id);
    const bool damaged = it != _cachedFiles.end() && isDamaged(*it);
    if (damaged) {
        qWarning() << "openCacheFile"
                   << "damaged cache file, fetched again:" << it->path;
        deleteCacheFile(it->path, folder);
        _totalCacheSize -= it->size;
        it->size = 0;
        it->expectedSize = -1;
    }
    if (damaged || it == _cachedFiles.end() || !QFileInfo::exists(it->path)) {
        const QString path = folder + name;
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            deleteCacheFile(path, folder);
        if (it == _cachedFiles.end())
            it = _cachedFiles.insert(id, PlayerCachedFileInfo());
        it->path = path + QLatin1String(PlayerCacheIndex::partialSuffix);
        it->fileId = id;
    }
    _accessOrder.removeOne(id);
    _accessOrder.append(id);
    it->lastAccess = QDateTime::currentDateTimeUtc();
    const QString path = it->path;
    // Whatever else sits under the name (a link, a pipe) goes: the device
    // opens regular files only, and never through a link.
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode))
        deleteCacheFile(path, folder);
    save();

    auto* file = new PlayerCacheFile(item, path, nullptr);
    connect(file, &PlayerCacheFile::fileCached, this, &PlayerCache::fileCached);
    connect(file, &PlayerCacheFile::updateCacheFileSize, this, &PlayerCache::updateFileSize);
    return file;
}

bool PlayerCache::removeFile(fileid_t id)
{
    const auto it = _cachedFiles.find(id);
    if (it == _cachedFiles.end())
        return false;
    const PlayerCachedFileInfo entry = it.value();
    _cachedFiles.erase(it);
    _accessOrder.removeAll(id);
    _totalCacheSize -= entry.size;
    deleteCacheFile(entry.path, playerCachePath());
    save();
    return true;
}

void PlayerCache::fileCached()
{
    auto* file = qobject_cast<PlayerCacheFile*>(sender());
    if (!file)
        return;
    const auto it = _cachedFiles.find(file->playlistItem().fileId());
    if (it == _cachedFiles.end())
        return;
    if (it->path.endsWith(QLatin1String(PlayerCacheIndex::partialSuffix)))
        it->path.chop(int(qstrlen(PlayerCacheIndex::partialSuffix)));
    setEntrySize(*it, file->size());
    checkCacheSize();
    save();
}

void PlayerCache::updateFileSize(fileid_t id, qint64 size)
{
    const auto it = _cachedFiles.find(id);
    if (it == _cachedFiles.end())
        return;
    setEntrySize(*it, size);
    checkCacheSize();
}
