// One measurement per run, printed as "name value unit" lines; run.sh
// alternates the runs and prints the ratios.
//   bench_playercache read <MiB> <folder>     device reads vs. QFile reads
//   bench_playercache fetch <MiB> <folder> <storage host:port> <music url>
#include "inifile.h"
#include "netprotokiv.h"
#include "playercache.h"
#include "playercachefile.h"
#include "playerservices.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <cstdio>

namespace {

qint64 peakRssKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

PlaylistItem itemFor(const QUrl& url)
{
    PlaylistItem item;
    item.setUrl(url);
    return item;
}

int readBench(qint64 mib, const QString& folder)
{
    const QUrl url(
        QStringLiteral("http://music.%1/MusicFile.aspx?id=77&ext=.mp3").arg(PlayerServices::serviceDomain()));
    const QString path = folder + QStringLiteral("/bench.mp3");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1 << 20, 'x');
        for (qint64 i = 0; i < mib; ++i) {
            PlayerCacheFile::scramble(block.data(), block.size(), 0);
            f.write(block);
        }
    }
    QByteArray buf(64 * 1024, Qt::Uninitialized);
    QElapsedTimer t;
    // The page cache is warm for both: the first pass reads it in.
    for (int pass = 0; pass < 2; ++pass) {
        QFile plain(path);
        plain.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        t.start();
        while (plain.read(buf.data(), buf.size()) > 0) {
        }
        const qint64 plainNs = t.nsecsElapsed();
        PlayerCacheFile device(itemFor(url), path);
        t.start();
        while (device.read(buf.data(), buf.size()) > 0) {
        }
        const qint64 deviceNs = t.nsecsElapsed();
        if (pass == 1) {
            printf("read_qfile %.1f MiB/s\n", mib * 1e9 / plainNs);
            printf("read_device %.1f MiB/s\n", mib * 1e9 / deviceNs);
        }
    }
    QFile::remove(path);
    return 0;
}

int fetchBench(qint64 mib, const QString& folder, const QString& storage, const QUrl& url)
{
    IniFile::Ini conf(folder + QStringLiteral("/user.ini"));
    conf.set("proto-wekiv", "webservice-redirect", true);
    conf.set("proto-wekiv", "webservice-storage-host", url.host());
    conf.set("proto-wekiv", "webservice-storage", storage);
    conf.set("player", "cache-directory", folder + QStringLiteral("/cache/"));
    conf.set("player", "max-cache-size", QString::number(Q_INT64_C(1) << 40));
    conf0 = &conf;
    const QString host = url.host();
    PlayerServices::setServiceDomain(host.mid(host.indexOf(QLatin1Char('.')) + 1));
    NetProtoKiv proto(PlayerServices::serviceDomain());
    PlayerCacheFile::setProtocol(&proto);
    PlayerCacheFile* file = PlayerCache::instance()->openCacheFile(itemFor(url));
    if (!file)
        return 1;
    int rc = 0;
    QObject::connect(file, &PlayerCacheFile::fileCached, qApp, [] { qApp->quit(); });
    QObject::connect(file, &PlayerCacheFile::error, qApp, [&rc] {
        rc = 2;
        qApp->quit();
    });
    QElapsedTimer t;
    t.start();
    file->beginDownload();
    qApp->exec();
    const qint64 ns = t.nsecsElapsed();
    if (rc == 0) {
        printf("fetch_cache %.1f MiB/s\n", file->size() / 1048576.0 * 1e9 / ns);
        printf("fetch_peak_rss_%lld %lld KiB\n", static_cast<long long>(mib),
               static_cast<long long>(peakRssKiB()));
    }
    delete file;
    delete PlayerCache::instance();
    conf0 = nullptr;
    return rc;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args.at(1) == QLatin1String("read")) {
        PlayerServices::setServiceDomain(QStringLiteral("bench.test"));
        return readBench(args.at(2).toLongLong(), args.at(3));
    }
    if (args.size() >= 6 && args.at(1) == QLatin1String("fetch"))
        return fetchBench(args.at(2).toLongLong(), args.at(3), args.at(4), QUrl(args.at(5)));
    fprintf(stderr, "usage: bench_playercache read MiB FOLDER | fetch MiB FOLDER HOST:PORT MUSIC-URL\n");
    return 2;
}
