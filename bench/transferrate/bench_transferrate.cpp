// The speed a transfer window shows, next to the throttle the stand-in holds
// the transfer to: one download through the download window or one upload
// through the upload window, logged in to the stand-in as demo, the file
// sized for about twelve seconds at the throttle. The window's speed is read
// at 5 s and at 8 s after queueing and compared with the throttle and with
// the bytes really moved (the item's count over the time), and watched every
// 100 ms for 11 s: every speed the window shows is within 10 % of the
// throttle. The upload window shows none until the speed has settled (it
// says that it measures): that is no miss, but it must show one by 8 s.
// With --files N an upload is a pass of N files of a share of that size
// each, queued together: the speed goes on across the files.
//
//   bench_transferrate --service 127.0.0.1:P --work DIR --mode download|upload --throttle B/S [--files N]
//
// Prints one line per reading with the ratio to the throttle and one with
// the span of every speed shown; the goal is a ratio within 10 % whenever a
// speed shows, and one from 5 s on (8 s for uploads). The exit status is 1
// when a reading misses.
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
        clock.start();
        for (const QString& path : paths)
            pass << w->queue(path);
        item = pass.first();
        w->slotAvailable();
    }

    int status = 0;
    // Every speed shown, watched while the readings wait.
    double lowest = -1, highest = -1;
    qint64 firstShownMs = -1;
    auto watch = [&](qint64 until) {
        while (clock.elapsed() < until) {
            waitFor([&] { return false; }, 100, 10);
            const qint64 shown = window->transmissionRate();
            if (shown < 0)
                continue;
            const double ratio = double(shown) / double(throttle);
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
        const double ratio = double(shown) / double(throttle);
        // Not shown yet is no miss for an upload at 5 s: it measures.
        const bool measuring = shown < 0 && !download && at < 8000;
        const bool ok = measuring || (ratio >= 0.9 && ratio <= 1.1);
        if (!ok)
            status = 1;
        std::printf("%-8s throttle %8lld B/s%s  at %lld s: shown %8lld B/s (%.2f of the throttle), moved on "
                    "average %8.0f B/s, state %d  (goal 0.90 .. 1.10: %s)\n",
                    what, static_cast<long long>(throttle), passText.constData(),
                    static_cast<long long>(at / 1000), static_cast<long long>(shown), ratio, real,
                    int(item.state()),
                    measuring ? "measuring"
                    : ok      ? "ok"
                              : "MISSED");
    }
    watch(11000);
    const bool spanOk = firstShownMs >= 0 && lowest >= 0.9 && highest <= 1.1;
    if (!spanOk)
        status = 1;
    std::printf(
        "%-8s throttle %8lld B/s%s  shown from %.1f s, every speed shown %.2f .. %.2f of the throttle "
        "(goal 0.90 .. 1.10: %s)\n",
        what, static_cast<long long>(throttle), passText.constData(), firstShownMs / 1000.0, lowest, highest,
        spanOk ? "ok" : "MISSED");
    std::fflush(stdout);
    // The transfer is not waited for; the stand-in drops it with its end.
    std::_Exit(status);
}
