// Uploads through the uploader window against the local stand-in, as in the
// program: a session logged in as demo, the files queued into the demo
// uploads folder, the window's scheduler starting them and the protocol
// object posting them to the stand-in's storage. One measurement per process.
//
//   bench_uploadwindow --service 127.0.0.1:P --data DIR --work DIR [--slots N]
//                      [--limit KIB] [--curl] FILE...
//
// Prints "key value" lines: the time from queueing to the last upload
// settled, MiB/s, the time per file and where it goes (waiting for the
// upload address: scheduler and token request; posting the body; the rest
// between one file's end and the next one's address), the resident memory
// (growth over the uploads and peak, the peak reset before them), with
// --limit the mean and the slowest and fastest 1 s window of the sum. Every
// stored copy's SHA-256 is compared with its source (read from the
// stand-in's data folder).
//
// --curl then prepares the same posts for curl: a fresh upload address per
// file and its multipart body, written to WORK/curl-N.body with a line
// "N post_url content_type" in WORK/curl.list, and the name each is stored
// under with its source in WORK/curl.sources.
#include "appinfo.h"
#include "baseapplication.h"
#include "benchsession.h"
#include "gallerystart.h"
#include "headeriodevice.h"
#include "inifile.h"
#include "kivfolder.h"
#include "netfile.h"
#include "netprotokiv.h"
#include "netreqfilemodel.h"
#include "netreqfiletreeview.h"
#include "ratewindows.h"
#include "transferdriver.h"
#include "uploadbody.h"
#include "uploaderwindow.h"

#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

const int kUploadsFolder = BenchUploader::kUploadsFolder;

QByteArray sha256(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result();
}

// The stand-in's file tree of the demo account: file id -> real id.
QHash<qint64, qint64> storedRealIds(const QString& service)
{
    QNetworkAccessManager nam;
    nam.setProxy(QNetworkProxy::NoProxy);
    QNetworkReply* reply =
        nam.get(QNetworkRequest(QUrl(QStringLiteral("http://%1/_control/tree?login=demo").arg(service))));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QJsonObject tree = QJsonDocument::fromJson(reply->readAll()).object();
    delete reply;
    QHash<qint64, qint64> ids;
    std::function<void(const QJsonObject&)> walk = [&](const QJsonObject& f) {
        for (const QJsonValue& v : f.value(QStringLiteral("files")).toArray())
            ids.insert(qint64(v.toObject().value(QStringLiteral("id")).toDouble()),
                       qint64(v.toObject().value(QStringLiteral("realId")).toDouble()));
        for (const QJsonValue& v : f.value(QStringLiteral("folders")).toArray())
            walk(v.toObject());
    };
    walk(tree);
    return ids;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application object is given its own start options: ours are read
    // from the real command line.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    GalleryApplication gallery(argv[0], QStringLiteral("green2"));
    BaseApplication& app = gallery.app();
    AppInfo::cachelocation = gallery.filePath(QStringLiteral("cache"));
    QDir().mkpath(AppInfo::cachelocation);

    QCommandLineParser cli;
    const QCommandLineOption serviceOpt(QStringLiteral("service"), QStringLiteral("host:port"),
                                        QStringLiteral("a"));
    const QCommandLineOption dataOpt(QStringLiteral("data"), QStringLiteral("the stand-in's data"),
                                     QStringLiteral("d"));
    const QCommandLineOption workOpt(QStringLiteral("work"), QStringLiteral("work folder"),
                                     QStringLiteral("d"));
    const QCommandLineOption slotsOpt(QStringLiteral("slots"), QStringLiteral("upload slots"),
                                      QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption limitOpt(QStringLiteral("limit"), QStringLiteral("shared limit, KiB/s"),
                                      QStringLiteral("kib"), QStringLiteral("0"));
    const QCommandLineOption curlOpt(QStringLiteral("curl"), QStringLiteral("prepare the posts for curl"));
    cli.addOptions({serviceOpt, dataOpt, workOpt, slotsOpt, limitOpt, curlOpt});
    cli.addPositionalArgument(QStringLiteral("file"), QStringLiteral("files to upload"));
    cli.process(arguments);
    const QString service = cli.value(serviceOpt);
    const QString work = cli.value(workOpt);
    const QStringList files = cli.positionalArguments();
    const int limit = cli.value(limitOpt).toInt();
    if (service.isEmpty() || work.isEmpty() || files.isEmpty()) {
        std::fprintf(stderr, "usage: bench_uploadwindow --service HOST:PORT --data DIR --work DIR FILE...\n");
        return 2;
    }

    BenchSession::pointAtStandIn(service);
    IniFile::Ini& conf = *conf0;
    conf.set("network", "connection-timeout", 120);
    conf.set("uploader", "available-slots", cli.value(slotsOpt).toInt());
    conf.set("uploader", "global-pause", false);
    conf.set("uploader", "reduce-jpeg", false);
    conf.set("uploader", "uploaded-list-limit", 1000);
    conf.set("uploader", "limit-upload-enabled", limit > 0);
    conf.set("uploader", "limit-upload-value", limit);

    NetProtoKiv proto(QStringLiteral("vantor.local"));
    if (!BenchSession::logInDemo(proto)) {
        std::printf("no session or no folder tree\n");
        return 1;
    }
    BenchUploader window;
    window.setNetProtoKiv(&proto);
    window.loggedChanged(true);
    window.confChanged();

    // Where the time of each file goes: its address came at `address`, its
    // post started at `posted` and ended at `done` (ms on the clock). An
    // address asked ahead comes before the post starts.
    QElapsedTimer clock;
    QHash<qint64, qint64> address, posted, done;
    QObject::connect(&proto, &NetProtoKiv::uploadUploadUrlAvailable,
                     [&](fileid_t id, const QUrl&) { address.insert(id, clock.elapsed()); });
    QObject::connect(&proto, &NetProtoKiv::uploadResuming, [&](fileid_t id, NetFile*, qint64, const QUrl&) {
        if (!posted.contains(id))
            posted.insert(id, clock.elapsed());
    });
    QObject::connect(&proto, &NetProtoKiv::fileUploaded,
                     [&](fileid_t id, int, fileid_t, const QString&) { done.insert(id, clock.elapsed()); });

    qint64 bytes = 0;
    for (const QString& f : files)
        bytes += QFileInfo(f).size();
    const long rssStart = BenchRate::statusKiB("VmRSS:");
    BenchRate::resetPeak();
    clock.start();
    QList<NetReqFile> items;
    QList<qint64> localIds;
    for (const QString& f : files) {
        items << window.queue(f);
        localIds << items.last().fileLinkId();
    }
    window.slotAvailable();

    BenchRate::Samples samples;
    qint64 firstEndMs = -1;
    int failed = 0;
    QTimer poll;
    poll.setInterval(limit > 0 ? 50 : 20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        qint64 sum = 0;
        int settled = 0;
        failed = 0;
        for (const NetReqFile& item : items) {
            sum += item.state() == NetReqFile::Transmited ? item.size() : item.bytesTransmited();
            if (item.state() == NetReqFile::Transmited)
                ++settled;
            else if (item.state() == NetReqFile::Error) {
                ++settled;
                ++failed;
            }
        }
        if (settled > 0 && firstEndMs < 0)
            firstEndMs = clock.elapsed();
        samples.emplace_back(clock.elapsed(), sum);
        if (settled == items.size())
            app.exit(0);
    });
    // The end of the last upload ends the run at once, not at a poll (the
    // window has taken the answer by then: it was connected first).
    int uploaded = 0;
    QObject::connect(&proto, &NetProtoKiv::fileUploaded, [&] {
        if (++uploaded == items.size())
            app.exit(0);
    });
    poll.start();
    app.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    const long peak = BenchRate::statusKiB("VmHWM:");
    poll.stop();

    // Per file, in the order they ended.
    struct Span
    {
        qint64 address, posted, done;
    };
    std::vector<Span> spans;
    for (qint64 id : localIds)
        if (address.contains(id) && done.contains(id))
            spans.push_back({address.value(id), posted.value(id, address.value(id)), done.value(id)});
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.done < b.done; });
    double tokenWait = 0, post = 0;
    for (size_t i = 0; i < spans.size(); ++i) {
        post += spans[i].done - qMax(spans[i].address, spans[i].posted);
        // From the previous file's end (or the start) to this one's address.
        tokenWait += qMax<qint64>(0, spans[i].address - (i ? spans[i - 1].done : 0));
    }
    const double n = qMax<size_t>(1, spans.size());
    std::printf("files %d\nfailed %d\nbytes %lld\nseconds %.3f\nmibs %.2f\nper-file-ms %.2f\n",
                int(items.size()), failed, static_cast<long long>(bytes), seconds,
                bytes / 1048576.0 / seconds, seconds * 1000 / items.size());
    std::printf("address-wait-ms %.2f\npost-ms %.2f\n", tokenWait / n, post / n);
    std::printf("rss-start %.1f\nrss-peak %.1f\nrss-growth %.1f\n", rssStart / 1024.0, peak / 1024.0,
                (peak - rssStart) / 1024.0);
    if (limit > 0) {
        // Over the whole run, and while every transfer ran: up to the poll
        // before the first end, since an ending transfer writes the bytes
        // still buffered at once.
        BenchRate::print("limit", BenchRate::windows(samples));
        BenchRate::print("limit-steady", BenchRate::windows(samples, firstEndMs - 1));
    }
    for (const NetReqFile& item : items)
        if (item.state() == NetReqFile::Error)
            std::printf("error %s: %s\n", qPrintable(item.fileName()),
                        qPrintable(item.userData("errorCode").toString()));
    std::fflush(stdout);

    // The stored copies.
    const QHash<qint64, qint64> realIds = storedRealIds(service);
    int mismatches = 0;
    for (const NetReqFile& item : items) {
        const qint64 realId = realIds.value(item.fileLinkId());
        if (item.state() != NetReqFile::Transmited || !realId ||
            sha256(cli.value(dataOpt) + QStringLiteral("/blobs/%1").arg(realId)) != sha256(item.localPath()))
            ++mismatches;
    }
    std::printf("sha256-mismatches %d\n", mismatches);

    if (cli.isSet(curlOpt)) {
        QFile list(QDir(work).filePath(QStringLiteral("curl.list")));
        list.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // The name each of curl's uploads is stored under and its source, for
        // the check of the stored copies.
        QFile sources(QDir(work).filePath(QStringLiteral("curl.sources")));
        sources.open(QIODevice::WriteOnly | QIODevice::Truncate);
        int k = 0;
        for (const QString& f : files) {
            QUrl to;
            auto c = QObject::connect(&proto, &NetProtoKiv::uploadUploadUrlAvailable,
                                      [&](fileid_t, const QUrl& u) { to = u; });
            // Unique over the runs against one stand-in: a name taken by an
            // earlier round would be stored under another one.
            const QString storedName = QStringLiteral("curl-%1-%2-%3")
                                           .arg(QCoreApplication::applicationPid())
                                           .arg(k)
                                           .arg(QFileInfo(f).fileName());
            sources.write(
                (storedName + QLatin1Char('\t') + QFileInfo(f).absoluteFilePath() + QLatin1Char('\n'))
                    .toUtf8());
            proto.sendUploadToken(kUploadsFolder, storedName, 2);
            TransferDriver::waitFor([&] { return to.isValid(); }, 60000, 2);
            QObject::disconnect(c);
            if (!to.isValid()) {
                std::printf("no upload address for curl\n");
                return 1;
            }
            UploadBody::Request body;
            body.uploadUrl = to;
            body.localPath = f;
            body.drommelId = proto.drommelId();
            body.client = UploadBody::clientText(QStringLiteral("vantorkiv"), QStringLiteral("2.0.5"));
            const UploadBody::Result built = UploadBody::build(body);
            if (!built.isOk()) {
                std::printf("no body for curl\n");
                return 1;
            }
            const QString bodyPath = QDir(work).filePath(QStringLiteral("curl-%1.body").arg(k));
            QFile out(bodyPath);
            out.open(QIODevice::WriteOnly | QIODevice::Truncate);
            QByteArray chunk(1 << 20, '\0');
            for (;;) {
                const qint64 got = built.device->read(chunk.data(), chunk.size());
                if (got <= 0)
                    break;
                out.write(chunk.constData(), got);
            }
            out.close();
            delete built.device;
            const QString stamp = QUrlQuery(to).queryItemValue(QStringLiteral("stamp"));
            list.write(QStringLiteral("%1 http://%2%3 %4\n")
                           .arg(bodyPath, to.authority(), to.path(),
                                QString::fromLatin1(UploadBody::contentType(stamp)).remove(QLatin1Char(' ')))
                           .toUtf8());
            ++k;
        }
    }
    return failed || mismatches ? 1 : 0;
}
