#include "playercache.h"

#include "appinfo.h"
#include "inifile.h"
#include "playercachefile.h"
#include "playlistitem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

PlayerCache* PlayerCache::_instance = nullptr;

namespace {

const char* const kSection = "player";
const qint64 kDefaultMaxCacheSize = Q_INT64_C(10737418240);

IniFile::Ini* conf()
{
    return conf0 ? conf0 : &__noConf0;
}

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
    if (conf0) {
        conf0->set(kSection, "cache-version", 2);
        conf0->write();
    }
}

// Always a clean absolute folder ending in "/": file names are appended to
// it, and one without the "/" would put them beside the folder, out of the
// index's and the trim's reach.
QString PlayerCache::playerCachePath() const
{
    QString path = conf()->getString(kSection, "cache-directory", defaultCachePath());
    if (path.isEmpty())
        path = defaultCachePath();
    path = QDir::cleanPath(QDir::fromNativeSeparators(path));
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

void PlayerCache::resetCachePath()
{
    if (conf0)
        conf0->remove(QString::fromLatin1(kSection), QStringLiteral("cache-directory"));
}

void PlayerCache::read()
{
    _cachedFiles.clear();
    _totalCacheSize = 0;
    _accessOrder.clear();
    readCacheFile(indexPath());
    _loaded = true;
    checkCacheSize();
}

void PlayerCache::save()
{
    // Until the index was read, the one in memory is not the cache's: writing
    // it would lose every entry on disk.
    if (!_loaded)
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
}

void PlayerCache::checkCacheSize()
{
    if (trim(playerCachePath()))
        save();
}

bool PlayerCache::trim(const QString& folder)
{
    const qint64 limit = conf()->getQInt64(kSection, "max-cache-size", kDefaultMaxCacheSize);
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

PlayerCacheFile* PlayerCache::openCacheFile(const PlaylistItem& item)
{
    if (item.type() != PlaylistItem::DrommelType)
        return nullptr;
    const QString ext = item.data(PlaylistItem::ExtensionRole).toString();
    const fileid_t id = item.fileId();
    const QString name = PlayerCacheIndex::cacheFileName(id, ext);
    const QString folder = playerCachePath();
    if (!_loaded)
        read();

    auto it = _cachedFiles.find(id);
    if (it == _cachedFiles.end() || !QFileInfo::exists(it->path)) {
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

    QDir dir(folder);
    if (!dir.exists() && dir.mkpath(QStringLiteral("."))) {
        // Songs the user heard are nobody else's business.
        QFile::setPermissions(dir.absolutePath(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // The folder first: the index goes into it.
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
