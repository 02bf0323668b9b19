// One measurement per run, printed as "name value unit" lines; run.sh
// alternates the runs and prints the ratios.
//   bench_playercache read <MiB> <folder>     device reads vs. QFile reads
//   bench_playercache fetch <MiB> <folder> <storage host:port> <music url>
#include "bare_playbin.h"
#include "inifile.h"
#include "netprotokiv.h"
#include "playercache.h"
#include "playercachefile.h"
#include "playerservices.h"
#include "qgstreamer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Returns the process's peak resident set size (the VmHWM line of /proc/self/status) in KiB, or -1
// if the file cannot be opened or has no such line. For example, "VmHWM:\t  81234 kB" becomes
// "81234 kB" after the label is cut and trimmed, and the first space-separated field gives 81234.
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

// Builds an item that carries only the URL, which is all openCacheFile and the PlayerCacheFile
// constructor are given here.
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
        // Writes mib blocks of 1 MiB, each passed in place through PlayerCacheFile::scramble at
        // offset 0 before it is written, so the file is mib MiB long. With mib 0 the file is
        // empty.
        QByteArray block(1 << 20, 'x');
        for (qint64 i = 0; i < mib; ++i) {
            PlayerCacheFile::scramble(block.data(), block.size(), 0);
            f.write(block);
        }
    }
    // Both readers use the same 64 KiB buffer, so the two rates differ only in how each reader
    // gets its bytes.
    QByteArray buf(64 * 1024, Qt::Uninitialized);
    QElapsedTimer t;
    // The page cache is warm for both: the first pass reads it in.
    for (int pass = 0; pass < 2; ++pass) {
        QFile plain(path);
        // Unbuffered keeps QFile from adding its own buffer copy, which gives the plain read as
        // little overhead as it can have.
        plain.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        t.start();
        // Reads until read returns 0 at the end of the file, or -1 on an error.
        while (plain.read(buf.data(), buf.size()) > 0) {
        }
        const qint64 plainNs = t.nsecsElapsed();
        PlayerCacheFile device(itemFor(url), path);
        t.start();
        while (device.read(buf.data(), buf.size()) > 0) {
        }
        const qint64 deviceNs = t.nsecsElapsed();
        // Only the second pass is printed, so both rates are taken over bytes the first pass
        // already brought into memory.
        if (pass == 1) {
            // The rate is mib * 1e9 / nanoseconds. For example, 100 MiB read in 0.5e9 ns gives 200
            // MiB/s.
            printf("read_qfile %.1f MiB/s\n", mib * 1e9 / plainNs);
            printf("read_device %.1f MiB/s\n", mib * 1e9 / deviceNs);
        }
    }
    QFile::remove(path);
    return 0;
}

int fetchBench(qint64 mib, const QString& folder, const QString& storage, const QUrl& url)
{
    // The ini points the protocol at the given storage host and puts the cache in the folder. The
    // size limit 1 << 40 is written as a decimal string.
    IniFile::Ini conf(folder + QStringLiteral("/user.ini"));
    conf.set("proto-wekiv", "webservice-redirect", true);
    conf.set("proto-wekiv", "webservice-storage-host", url.host());
    conf.set("proto-wekiv", "webservice-storage", storage);
    conf.set("player", "cache-directory", folder + QStringLiteral("/cache/"));
    conf.set("player", "max-cache-size", QString::number(Q_INT64_C(1) << 40));
    // conf0 refers to this local ini only until the end of the function, where it is set back to
    // nullptr after the cache has been deleted.
    conf0 = &conf;
    const QString host = url.host();
    // The domain is the host after its first dot, so "music.example.org" gives "example.org". A
    // host without a dot gives indexOf -1, and mid(0) keeps the whole host.
    PlayerServices::setServiceDomain(host.mid(host.indexOf(QLatin1Char('.')) + 1));
    NetProtoKiv proto(PlayerServices::serviceDomain());
    PlayerCacheFile::setProtocol(&proto);
    PlayerCacheFile* file = PlayerCache::instance()->openCacheFile(itemFor(url));
    if (!file)
        return 1;
    int rc = 0;
    // The event loop runs until the file reports that it is cached, or reports an error, which
    // sets rc to 2.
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
        // The rate uses the file's final size in bytes. For example, 50 MiB in 2e9 ns gives 25
        // MiB/s. The peak line carries mib in its name, so runs of different sizes print distinct
        // names.
        printf("fetch_cache %.1f MiB/s\n", file->size() / 1048576.0 * 1e9 / ns);
        printf("fetch_peak_rss_%lld %lld KiB\n", static_cast<long long>(mib),
               static_cast<long long>(peakRssKiB()));
    }
    // The file is deleted before the cache instance that opened it.
    delete file;
    delete PlayerCache::instance();
    conf0 = nullptr;
    return rc;
}

// Time from "play" to the engine's PlayingState for a song of the music
// host that is not cached yet: through the cache (a fresh cache folder each
// round; playback starts once enough is on disk) next to a bare playbin on
// the same address, alternating which goes first. The service's music
// request before the download (one SOAP exchange) is left out of both.
int startBench(int rounds, const QString& folder, const QString& storage, const QUrl& url)
{
    const QString host = url.host();
    PlayerServices::setServiceDomain(host.mid(host.indexOf(QLatin1Char('.')) + 1));
    QGStreamer::setAudioSinkDescription(QStringLiteral("fakesink sync=true"));
    QUrl direct = url;
    const QUrl server = QUrl::fromUserInput(QStringLiteral("http://") + storage);
    direct.setHost(server.host());
    direct.setPort(server.port());
    BarePlaybin* bare = bare_playbin_new("fakesink sync=true");
    // One engine for every round, as the player window keeps one for every
    // song (the bare playbin, too, is made once).
    QGStreamer engine;
    std::vector<double> ours, theirs;
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            // Round 0 gives side 0 to the cache and side 1 to the playbin; round 1 reverses this,
            // and so on.
            const bool cacheSide = (side == 0) == (round % 2 == 0);
            if (!cacheSide) {
                const double ms = bare_playbin_uri_ms(bare, direct.toEncoded().constData());
                if (ms < 0)
                    return 3;
                theirs.push_back(ms);
                continue;
            }
            // Each round gets a fresh folder, so the song is never already cached when the cache
            // side starts.
            const QString dir = folder + QStringLiteral("/start%1").arg(round);
            IniFile::Ini conf(dir + QStringLiteral("/user.ini"));
            conf.set("proto-wekiv", "webservice-redirect", true);
            conf.set("proto-wekiv", "webservice-storage-host", host);
            conf.set("proto-wekiv", "webservice-storage", storage);
            conf.set("player", "cache-directory", dir + QStringLiteral("/cache/"));
            conf0 = &conf;
            NetProtoKiv proto(PlayerServices::serviceDomain());
            PlayerCacheFile::setProtocol(&proto);
            // The connections of this round end with it.
            QObject round;
            PlayerCacheFile* file = PlayerCache::instance()->openCacheFile(itemFor(url));
            if (!file)
                return 1;
            QElapsedTimer t;
            double ms = -1;
            double handed = -1;
            const auto startWhenReady = [&] {
                if (getenv("VK_BENCH_TRACE"))
                    fprintf(stderr, "  ready? %.1f ms device=%p ready=%d\n", t.nsecsElapsed() / 1e6,
                            (void*)engine.device(), int(file->streamIsReady()));
                // The file is handed to the engine at most once. Progress and readyRead can arrive
                // in either order, and the engine must not have a device yet, and the stream must
                // report that it is ready.
                if (ms < 0 && !engine.device() && file->streamIsReady()) {
                    handed = t.nsecsElapsed() / 1e6;
                    engine.setSource(file);
                    engine.play();
                }
            };
            QObject::connect(file, &PlayerCacheFile::downloadProgress, &round, startWhenReady);
            QObject::connect(file, &QIODevice::readyRead, &round, startWhenReady);
            QObject::connect(&engine, &QGStreamer::stateChanged, &round, [&](QGStreamer::State s) {
                if (getenv("VK_BENCH_TRACE"))
                    fprintf(stderr, "  state %d at %.1f ms\n", int(s), t.nsecsElapsed() / 1e6);
                // Only the first PlayingState is timed; it ends the event loop.
                if (s == QGStreamer::PlayingState && ms < 0) {
                    ms = t.nsecsElapsed() / 1e6;
                    qApp->quit();
                }
            });
            // An error ends the loop with ms still at -1, so the function returns 2 after cleanup.
            QObject::connect(file, &PlayerCacheFile::error, qApp, [] { qApp->quit(); });
            t.start();
            file->beginDownload();
            qApp->exec();
            // The engine stops and drops its source before the file it reads from is deleted.
            engine.stop();
            engine.setSource(QUrl());
            delete file;
            delete PlayerCache::instance();
            PlayerCacheFile::setProtocol(nullptr);
            conf0 = nullptr;
            if (ms < 0)
                return 2;
            if (getenv("VK_BENCH_VERBOSE"))
                fprintf(stderr, "handed to the engine after %.1f ms, playing after %.1f ms\n", handed, ms);
            ours.push_back(ms);
        }
    }
    bare_playbin_free(bare);
    // Takes the upper middle for an even count: {1,2,3,4} gives the element at index 2, which is
    // 3. main passes at least 1 round, so neither vector is empty.
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    printf("start_cache %.1f ms (median of %d)\n", median(ours), rounds);
    printf("start_playbin %.1f ms (median of %d)\n", median(theirs), rounds);
    printf("cache/playbin start ratio %.2f (goal <= 1.2)\n", median(ours) / median(theirs));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args.at(1) == QLatin1String("read")) {
        // readBench builds its URL from the service domain, so read mode sets one first.
        PlayerServices::setServiceDomain(QStringLiteral("bench.test"));
        return readBench(args.at(2).toLongLong(), args.at(3));
    }
    if (args.size() >= 6 && args.at(1) == QLatin1String("fetch"))
        return fetchBench(args.at(2).toLongLong(), args.at(3), args.at(4), QUrl(args.at(5)));
    if (args.size() >= 6 && args.at(1) == QLatin1String("start"))
        return startBench(qMax(1, args.at(2).toInt()), args.at(3), args.at(4), QUrl(args.at(5)));
    // Any other command line, or one with too few arguments, prints usage and returns 2.
    fprintf(stderr, "usage: bench_playercache read MiB FOLDER | fetch MiB FOLDER HOST:PORT MUSIC-URL\n"
                    "       | start ROUNDS FOLDER HOST:PORT MUSIC-URL\n");
    return 2;
}
