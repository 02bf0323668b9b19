// The download window's engine on a loopback web server: queued items with
// plain web addresses are started by the window's own scheduler and written
// by its own reader, as in the program. One measurement per process, so the
// resident memory of each is its own.
//
//   bench_downloader --out DIR --connections N [--read-delay MS] URL...
//       every URL one item; prints bytes, seconds, MiB/s and memory
//   bench_downloader --out DIR --slots N --small-slots M URL...
//       many small items over N ordinary + M small-file slots
//   bench_downloader --out DIR --limit KIB URL...
//       the items share the download limit; prints the mean rate and the
//       slowest and fastest 1 s window of the sum
//   ... --queue DIR
//       the items are kept in a queue file in DIR, written as the program
//       writes it; prints the number of queue writes. When DIR holds a queue
//       already (a run that was killed), the window takes it up as the
//       program does at a login and goes on with its items: the URLs then
//       only say what the run is about.
//
// Output lines are "key value" pairs run.sh reads. Memory: "rss-start" is
// the resident set once the window is up, "rss-peak" the high-water mark
// during the transfers (reset just before), "rss-growth" their difference.
// With VK_BENCH_SAMPLES set, every sample of the items' byte counts is
// printed too ("# ms bytes...").
#include "appinfo.h"
#include "baseapplication.h"
#include "connectionreceiver.h"
#include "downloaderwindow.h"
#include "gallerystart.h"
#include "inifile.h"
#include "netreqfilelist.h"
#include "netreqfilemodel.h"
#include "netprotokiv.h"
#include "netreqfiletreeview.h"
#include "ratewindows.h"
#include "systools.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkConfigurationManager>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// A session without a service: the engine only needs to see one, the
// addresses it fetches are plain web addresses.
class BenchProto : public NetProtoKiv
{
public:
    using NetProtoKiv::NetProtoKiv;
    void pretendLoggedIn()
    {
        setToken(QStringLiteral("bench-session"));
        setLogged(true, false);
    }
};

// The window with a queue file of its own, as after a login.
class BenchWindow : public DownloaderWindow
{
public:
    using DownloaderWindow::DownloaderWindow;
    // Reads the queue as a login does: what a killed run left is taken up.
    // The bench's session has no account (-1), and without one the window
    // keeps no queue file: nothing would be recorded while items run, and a
    // killed run would leave nothing to resume. Once read, the queue is
    // kept as a logged-in account's is (its file stays the one just read).
    void useQueue()
    {
        _queueAccountId = -2;
        reloadQueue();
        _queueAccountId = -2;
    }
    const NetReqFileList& queued() { return netReqFileTreeView()->_fileModel->list(); }
};

// Queue files may be written on the writer's own thread.
std::atomic<int> queueWrites{0};
void countQueueWrite(const QString&)
{
    ++queueWrites;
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

    QCommandLineParser cli;
    const QCommandLineOption outOpt(QStringLiteral("out"), QStringLiteral("download folder"),
                                    QStringLiteral("dir"));
    const QCommandLineOption connOpt(QStringLiteral("connections"), QStringLiteral("connections per item"),
                                     QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption delayOpt(QStringLiteral("read-delay"), QStringLiteral("read delay, ms"),
                                      QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption slotsOpt(QStringLiteral("slots"), QStringLiteral("ordinary slots"),
                                      QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption smallOpt(QStringLiteral("small-slots"), QStringLiteral("small-file slots"),
                                      QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption limitOpt(QStringLiteral("limit"), QStringLiteral("shared limit, KiB/s"),
                                      QStringLiteral("kib"), QStringLiteral("0"));
    const QCommandLineOption sizeOpt(QStringLiteral("size"), QStringLiteral("size of each item when known"),
                                     QStringLiteral("bytes"), QStringLiteral("0"));
    const QCommandLineOption queueOpt(QStringLiteral("queue"), QStringLiteral("queue file folder"),
                                      QStringLiteral("dir"));
    const QCommandLineOption copyOpt(QStringLiteral("copy"),
                                     QStringLiteral("receive by read and write, not by splice"));
    cli.addOptions({outOpt, connOpt, delayOpt, slotsOpt, smallOpt, limitOpt, sizeOpt, queueOpt, copyOpt});
    cli.addPositionalArgument(QStringLiteral("url"), QStringLiteral("addresses"));
    cli.process(arguments);
    const QString out = cli.value(outOpt);
    const QStringList urls = cli.positionalArguments();
    if (out.isEmpty() || urls.isEmpty()) {
        std::fprintf(stderr, "usage: bench_downloader --out DIR [options] URL...\n");
        return 2;
    }
    const int connections = qMax(1, cli.value(connOpt).toInt());
    if (cli.isSet(copyOpt))
        ConnectionReceiver::setDefaultMethod(ConnectionReceiver::Copy);
    const int limit = cli.value(limitOpt).toInt();

    IniFile::Ini& conf = *conf0;
    // The program's own defaults behind the settings below, as users have
    // them (without them every setting falls to its code default).
    conf.setDefaultIni(QStringLiteral(":/default/defconf.ini"));
    // As the program does at its start: no bearer plug-ins behind the
    // network access managers.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    withoutPluginFolders([] { QNetworkConfigurationManager(); });
    QT_WARNING_POP
    conf.set("downloader", "read-delay", cli.value(delayOpt).toInt());
    conf.set("downloader", "connection-count", connections);
    conf.set("downloader", "max-connection-count", connections);
    conf.set("downloader", "available-slots", cli.value(slotsOpt).toInt());
    conf.set("downloader", "force-download", true);
    conf.set("downloader", "force-download-slots", cli.value(smallOpt).toInt());
    conf.set("downloader", "download-still-timeout", 60);
    conf.set("downloader", "limit-download-enabled", limit > 0);
    conf.set("downloader", "limit-download-value", limit);
    // Nothing of the session may leave the machine.
    conf.set("proto-wekiv", "webservice-main", "127.0.0.1:9");
    conf.set("proto-wekiv", "webservice-session", "127.0.0.1:9");

    BenchProto proto(QStringLiteral("vantor.local"));
    proto.pretendLoggedIn();
    BenchWindow window(QStringLiteral("downloader"), nullptr);
    window.setNetProtoKiv(&proto);
    window.loggedChanged(true);
    if (cli.isSet(queueOpt)) {
        AppInfo::datalocation = cli.value(queueOpt);
        window.useQueue();
        NetReqFileList::setWriteHook(countQueueWrite);
    }
    window.setDownloadLimitFromConf();

    const qint64 size = cli.value(sizeOpt).toLongLong();
    QList<NetReqFile> items;
    const bool resumed = cli.isSet(queueOpt) && !window.queued().isEmpty();
    if (resumed)
        items = window.queued();
    qint64 id = 1;
    for (const QString& u : resumed ? QStringList() : urls) {
        NetReqFile item = NetReqFile::downReqFile(id++);
        item.setExternal();
        const QString name = QUrl(u).fileName();
        item.setFileName(name);
        item.setLocalFolderName(out);
        item.setLocalFileName(name);
        item.setSize(size);
        item.setDirectUrl(u);
        item.setAction(NetRequester::Queue);
        items << item;
    }

    const long rssStart = BenchRate::statusKiB("VmRSS:");
    BenchRate::resetPeak();
    QElapsedTimer clock;
    clock.start();
    for (const NetReqFile& item : resumed ? QList<NetReqFile>() : items) {
        window.netReqFileTreeView()->append(item, NetReqFile::Queued);
        window.updateTransmissionFile(item, QStringLiteral("add"), false);
    }
    window.slotAvailable();

    // The sum of the bytes written, sampled; the limit's windows are taken
    // from these samples.
    BenchRate::Samples samples;
    qint64 firstEndMs = -1;
    int settled = 0, failed = 0;
    QTimer poll;
    poll.setInterval(limit > 0 ? 50 : 20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        qint64 bytes = 0;
        settled = failed = 0;
        for (const NetReqFile& item : items) {
            bytes += item.bytesTransmited();
            if (item.state() == NetReqFile::Transmited)
                ++settled;
            else if (item.state() == NetReqFile::Error) {
                ++settled;
                ++failed;
            }
        }
        if (settled > 0 && firstEndMs < 0)
            firstEndMs = clock.elapsed();
        samples.emplace_back(clock.elapsed(), bytes);
        if (qEnvironmentVariableIsSet("VK_BENCH_SAMPLES")) {
            std::printf("# %lld", static_cast<long long>(clock.elapsed()));
            for (const NetReqFile& item : items)
                std::printf(" %lld", static_cast<long long>(item.bytesTransmited()));
            std::printf("\n");
        }
        if (settled == items.size())
            app.exit(0);
    });
    // The end of the last download ends the run at once, not at a poll.
    int downloaded = 0;
    QObject::connect(&window, &DownloaderWindow::fileDownloaded, [&] {
        if (++downloaded == items.size())
            app.exit(0);
    });
    poll.start();
    app.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    const long peak = BenchRate::statusKiB("VmHWM:");
    poll.stop();

    qint64 total = 0;
    for (const NetReqFile& item : items) {
        total += QFileInfo(item.localPath()).size();
        if (item.state() == NetReqFile::Error)
            std::printf("error %s: %s\n", qPrintable(item.fileName()),
                        qPrintable(item.userData("errorCode").toString()));
    }
    std::printf("items %d\nfailed %d\nbytes %lld\nseconds %.3f\nmibs %.1f\n", int(items.size()), failed,
                static_cast<long long>(total), seconds, total / 1048576.0 / seconds);
    std::printf("per-item-ms %.2f\n", seconds * 1000 / items.size());
    // The writes handed to the writer's thread are done before they count.
    NetReqFileList::waitForBackgroundWrites();
    std::printf("queue-writes %d\n", queueWrites.load());
    std::printf("rss-start %.1f\nrss-peak %.1f\nrss-growth %.1f\n", rssStart / 1024.0, peak / 1024.0,
                (peak - rssStart) / 1024.0);
    if (limit > 0) {
        // Over the whole run, and while every transfer ran: up to the poll
        // before the first end, since an ending transfer writes the bytes
        // still buffered at once.
        BenchRate::print("limit", BenchRate::windows(samples));
        BenchRate::print("limit-steady", BenchRate::windows(samples, firstEndMs - 1));
    }
    std::fflush(stdout);
    return failed ? 1 : 0;
}
