// The speed a transfer window shows, next to what really moved: one download
// through the download window or one upload through the upload window,
// logged in to the stand-in as demo, the file sized for about twelve seconds
// at the throttle the stand-in holds it to. The window's speed is read at
// 5 s and at 8 s after queueing and watched every 100 ms for 11 s. A
// download's speed is compared with the throttle; an upload's with what the
// stand-in really took over the time the window's speed spans (its own count
// of the body bytes it read, on its own clock, read at every look at the
// window), so that a throttle that lets more or less through than it is set
// to is no miss of the window. Every speed the window shows is within 10 %
// of that. The upload window shows none until the speed has settled (it says
// that it measures): that is no miss, but it must show one by 8 s. With
// --files N an upload is a pass of N files of a share of that size each,
// queued together: the speed goes on across the files.
//
//   bench_transferrate --service 127.0.0.1:P --work DIR --mode download|upload --throttle B/S [--files N]
//
// Prints one line per reading with the ratio to the throttle (downloads) or
// to what the stand-in took (uploads, with that next to the throttle) and
// one with the span of every speed shown; the goal is a ratio within 10 %
// whenever a speed shows, and one from 5 s on (8 s for uploads). The exit
// status is 1 when a reading misses.
#include "appinfo.h"
#include "baseapplication.h"
#include "benchsession.h"
#include "downloaderwindow.h"
#include "gallerystart.h"
#include "netreqfiletreeview.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

using BenchSession::control;
using TransferDriver::waitFor;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    GalleryApplication gallery(argv[0], QStringLiteral("green2"));
    AppInfo::cachelocation = gallery.filePath(QStringLiteral("cache"));
    QDir().mkpath(AppInfo::cachelocation);

    QCommandLineParser cli;
    const QCommandLineOption serviceOpt(QStringLiteral("service"), QStringLiteral("host:port"),
                                        QStringLiteral("a"));
    const QCommandLineOption workOpt(QStringLiteral("work"), QStringLiteral("work folder"),
                                     QStringLiteral("d"));
    const QCommandLineOption modeOpt(QStringLiteral("mode"), QStringLiteral("download or upload"),
                                     QStringLiteral("m"), QStringLiteral("download"));
    const QCommandLineOption throttleOpt(QStringLiteral("throttle"), QStringLiteral("bytes per second"),
                                         QStringLiteral("n"), QStringLiteral("300000"));
    const QCommandLineOption filesOpt(QStringLiteral("files"), QStringLiteral("files of an upload pass"),
                                      QStringLiteral("n"), QStringLiteral("1"));
    cli.addOptions({serviceOpt, workOpt, modeOpt, throttleOpt, filesOpt});
    cli.process(arguments);
    const QString service = cli.value(serviceOpt);
    const QString work = cli.value(workOpt);
    const bool download = cli.value(modeOpt) == QLatin1String("download");
    const qint64 throttle = cli.value(throttleOpt).toLongLong();
    const int files = download ? 1 : cli.value(filesOpt).toInt();
    if (service.isEmpty() || work.isEmpty() || throttle <= 0 || files < 1) {
        std::fprintf(stderr,
                     "usage: bench_transferrate --service HOST:PORT --work DIR --mode download|upload "
                     "--throttle B/S [--files N]\n");
        return 2;
    }
    AppInfo::datalocation = work + QStringLiteral("/data");
    QDir().mkpath(AppInfo::datalocation);

    // The settings a user has: one connection, one slot, no limit.
    BenchSession::pointAtStandIn(service);
    IniFile::Ini& conf = *conf0;
    conf.set("uploader", "available-slots", 1);
    conf.set("uploader", "global-pause", false);
    conf.set("uploader", "reduce-jpeg", false);
    conf.set("downloader", "global-pause", false);

    NetProtoKiv proto(QStringLiteral("vantor.local"));
    if (!BenchSession::logInDemo(proto)) {
        std::printf("no session or no folder tree\n");
        return 1;
    }
    control(service, QStringLiteral("faults/clear"));

    const QByteArray passText = files > 1 ? QStringLiteral(", %1 files").arg(files).toLatin1() : QByteArray();
    // About twelve seconds of bytes at the throttle.
    const qint64 size = throttle * 12;
    const char* what = download ? "download" : "upload";
    std::unique_ptr<TransmissionWindow> window;
    // What the stand-in really took of an upload: its count of the body
    // bytes it read, on its own clock in ms, at each look at the window.
    std::vector<std::pair<qint64, qint64>> took;
    auto sampleTook = [&] {
        if (download)
            return;
        const QJsonObject t = control(service, QStringLiteral("traffic"));
        took.emplace_back(qint64(t.value(QStringLiteral("ms")).toDouble()),
                          qint64(t.value(QStringLiteral("uploadBytes")).toDouble()));
    };
    // Its rate over the last `spanMs` (from the start while that is shorter),
    // or -1 before any time has passed.
    auto tookRate = [&](qint64 spanMs) -> double {
        if (took.size() < 2)
            return -1;
        const auto& last = took.back();
        auto from = took.front();
        for (const auto& sample : took) {
            if (sample.first > last.first - spanMs)
                break;
            from = sample;
        }
        return last.first > from.first
                   ? double(last.second - from.second) * 1000.0 / double(last.first - from.first)
                   : -1;
    };
    NetReqFile item;
    NetReqFileList pass;
    QUrlQuery fault;
    fault.addQueryItem(QStringLiteral("target"), download ? QStringLiteral("get") : QStringLiteral("upload"));
    fault.addQueryItem(QStringLiteral("mode"), QStringLiteral("throttle"));
    fault.addQueryItem(QStringLiteral("value"), QString::number(throttle));
    fault.addQueryItem(QStringLiteral("count"), QStringLiteral("-1"));
    control(service, QStringLiteral("fault"), fault);
    QElapsedTimer clock;
    if (download) {
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("login"), QStringLiteral("demo"));
        q.addQueryItem(QStringLiteral("folder"), QStringLiteral("0"));
        q.addQueryItem(QStringLiteral("name"), QStringLiteral("rate.bin"));
        q.addQueryItem(QStringLiteral("size"), QString::number(size));
        const qint64 id =
            qint64(control(service, QStringLiteral("file"), q).value(QStringLiteral("id")).toDouble());
        QUrlQuery u;
        u.addQueryItem(QStringLiteral("link"), QString::number(id));
        const QString url =
            control(service, QStringLiteral("url"), u).value(QStringLiteral("url")).toString();
        item = NetReqFile::downReqFile(id);
        item.setFileLinkId(id);
        item.setFileName(QStringLiteral("rate.bin"));
        item.setFolderId(1);
        item.setFolderPath(QStringLiteral("/Demo"));
        item.setDrommelId(1);
        item.setLocalFolderName(work);
        item.setLocalFileName(QStringLiteral("rate.bin"));
        item.setSize(size);
        item.setAction(NetRequester::Queue);
        item.setDirectUrl(url);
        auto* w = new DownloaderWindow(QStringLiteral("downloader"), nullptr);
        window.reset(w);
        w->setNetProtoKiv(&proto);
        w->loggedChanged(true);
        clock.start();
        w->netReqFileTreeView()->append(item, NetReqFile::Queued);
        w->updateTransmissionFile(item, QStringLiteral("add"), true);
        w->slotAvailable();
    } else {
        auto* w = new BenchUploader;
        window.reset(w);
        w->setNetProtoKiv(&proto);
        w->loggedChanged(true);
        QStringList paths;
        for (int i = 0; i < files; ++i) {
            paths << work + QStringLiteral("/rate%1.bin").arg(i);
            if (!TransferDriver::writeRandomFile(paths.last(), size / files,
                                                 QRandomGenerator::global()->generate()))
                return 1;
        }
        // A POST of an earlier run may still be reading what its client
        // sent before it ended: the count begins once the stand-in is quiet.
        QElapsedTimer quiet;
        quiet.start();
        for (qint64 before = -1; quiet.elapsed() < 60000;) {
            sampleTook();
            if (took.back().second == before)
                break;
            before = took.back().second;
            waitFor([&] { return false; }, 500, 10);
        }
        took.clear();
        sampleTook();
        clock.start();
        for (const QString& path : paths)
            pass << w->queue(path);
        item = pass.first();
        w->slotAvailable();
    }

    int status = 0;
    // The speed the window shows is compared with this: the throttle for a
    // download, what the stand-in took over the window's span for an upload.
    const qint64 spanMs = window->rateMeter().windowMs();
    auto reference = [&]() { return download ? double(throttle) : tookRate(spanMs); };
    // The most the stand-in took over a whole span, against the throttle.
    double tookHighest = -1;
    // Every speed shown, watched while the readings wait.
    double lowest = -1, highest = -1;
    qint64 firstShownMs = -1;
    auto watch = [&](qint64 until) {
        while (clock.elapsed() < until) {
            waitFor([&] { return false; }, 100, 10);
            sampleTook();
            const qint64 shown = window->transmissionRate();
            if (!download && took.back().first - took.front().first >= spanMs)
                tookHighest = qMax(tookHighest, tookRate(spanMs) / double(throttle));
            const double against = reference();
            if (shown < 0 || against <= 0)
                continue;
            const double ratio = double(shown) / against;
            if (firstShownMs < 0)
                firstShownMs = clock.elapsed();
            lowest = lowest < 0 ? ratio : qMin(lowest, ratio);
            highest = qMax(highest, ratio);
        }
    };
    for (const qint64 at : {5000, 8000}) {
        watch(at);
        const qint64 shown = window->transmissionRate();
        qint64 moved = item.bytesTransmited();
        for (int i = 1; i < pass.size(); ++i)
            moved += pass.at(i).bytesTransmited();
        const double real = moved * 1000.0 / double(clock.elapsed());
        const double against = reference();
        const double ratio = against > 0 ? double(shown) / against : -1;
        // Not shown yet is no miss for an upload at 5 s: it measures.
        const bool measuring = shown < 0 && !download && at < 8000;
        const bool ok = measuring || (ratio >= 0.9 && ratio <= 1.1);
        if (!ok)
            status = 1;
        const QByteArray tookText = download
                                        ? QByteArray("the throttle")
                                        : QStringLiteral("what the service took, %1 B/s = %2 of the throttle")
                                              .arg(against, 0, 'f', 0)
                                              .arg(against / double(throttle), 0, 'f', 3)
                                              .toLatin1();
        std::printf("%-8s throttle %8lld B/s%s  at %lld s: shown %8lld B/s (%.3f of %s), moved on "
                    "average %8.0f B/s, state %d  (goal 0.90 .. 1.10: %s)\n",
                    what, static_cast<long long>(throttle), passText.constData(),
                    static_cast<long long>(at / 1000), static_cast<long long>(shown), ratio,
                    tookText.constData(), real, int(item.state()),
                    measuring ? "measuring"
                    : ok      ? "ok"
                              : "MISSED");
    }
    watch(11000);
    const bool spanOk = firstShownMs >= 0 && lowest >= 0.9 && highest <= 1.1;
    if (!spanOk)
        status = 1;
    const QByteArray tookText =
        download ? QByteArray("the throttle")
                 : QStringLiteral("what the service took (which took at most %1 of the throttle over %2 s)")
                       .arg(tookHighest, 0, 'f', 3)
                       .arg(spanMs / 1000.0)
                       .toLatin1();
    std::printf("%-8s throttle %8lld B/s%s  shown from %.1f s, every speed shown %.3f .. %.3f of %s (goal "
                "0.90 .. 1.10: %s)\n",
                what, static_cast<long long>(throttle), passText.constData(), firstShownMs / 1000.0, lowest,
                highest, tookText.constData(), spanOk ? "ok" : "MISSED");
    std::fflush(stdout);
    // The transfer is not waited for: the stand-in drops it with its end,
    // once it has read what was on the way (the next upload waits for that).
    std::_Exit(status);
}
