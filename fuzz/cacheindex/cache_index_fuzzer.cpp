// Feeds arbitrary bytes to the media cache's index reader as "cache.cfg",
// in a folder that holds a few cache files. Whatever it takes must name a
// file directly in that folder, the total must be the sum of the entries,
// the order must name each entry once, and the index written back must read
// again without harm.
#include "playercachedfileinfo.h"
#include "playerservices.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void touch(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    static QTemporaryDir dir;
    static const QString folder = dir.path() + QStringLiteral("/");
    static const bool prepared = [] {
        PlayerServices::setServiceDomain(QStringLiteral("drommel.test"));
        // Files for ids 1 to 3 (complete, partial, both) so entries are taken.
        touch(folder + PlayerCacheIndex::cacheFileName(1, QStringLiteral("mp3")));
        touch(folder + PlayerCacheIndex::cacheFileName(2, QStringLiteral("ogg")) +
              QStringLiteral(".vrtzpart"));
        touch(folder + PlayerCacheIndex::cacheFileName(3, QStringLiteral("mp3")));
        touch(folder + PlayerCacheIndex::cacheFileName(3, QStringLiteral("mp3")) +
              QStringLiteral(".vrtzpart"));
        return true;
    }();
    (void)prepared;

    const QString index = folder + QStringLiteral("cache.cfg");
    {
        QFile f(index);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            abort();
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }

    PlayerCacheTable table;
    qint64 total = 0;
    QList<fileid_t> order;
    PlayerCacheIndex::readCacheFile(index, &table, &total, &order);

    qint64 sum = 0;
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        if (it.key() != it->fileId || it->size < 0)
            abort();
        if (!PlayerCacheIndex::liesDirectlyIn(it->path, folder) || !QFile::exists(it->path))
            abort();
        if (!PlayerCacheIndex::isCacheExtension(PlayerCacheIndex::extensionOfPath(it->path)))
            abort();
        sum = it->size > INT64_MAX - sum ? INT64_MAX : sum + it->size;
    }
    if (sum != total)
        abort();
    if (order.size() != table.size() || QSet<fileid_t>(order.begin(), order.end()).size() != table.size())
        abort();

    if (!PlayerCacheIndex::saveCacheFile(index, table))
        abort();
    PlayerCacheTable back;
    qint64 backTotal = 0;
    PlayerCacheIndex::readCacheFile(index, &back, &backTotal);
    if (back.size() > table.size())
        abort();
    return 0;
}
