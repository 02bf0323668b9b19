// A client that a test ends by a signal at a point it names: the download
// window ("download") or the upload window ("upload") offscreen, logged in
// at a running stand-in, with its settings and queue folder given by the
// test. It reports on stdout, one line each:
//
//   ready                        logged in, the window has its queue
//   started NAME                 a download was opened
//   done NAME                    a download has its final name
//   stopped POINT NAME [k=v...]  the stop point was reached; the process now
//                                waits, frozen at that point, for its end
//   marked POINT NAME            the mark point was reached (it runs on)
//   closed                       SIGTERM handled: running items stored
//   settled                      every item is done or failed; it exits
//
// Arguments:
//   download|upload
//   --data DIR            the queue folder (kept between runs)
//   --set SECTION/KEY=V   a setting (repeatable)
//   --stop POINT          started | made | split | written:N | complete |
//                         claimed (an empty file claims the final name) |
//                         done (the queue write recording it does not land) |
//                         queuewrite:N (the first queue write after N bytes
//                         are on disk; 0: the one that records the
//                         temporary file) | posted:N (upload: N bytes sent)
//   --mark POINT          as --stop, but only reported
//   --upload PATH         (upload) a file queued into the uploads folder
//   --refuse-notes ERRNO  (download) every extended attribute call fails
//                         with ERRNO, as in a folder without user attributes
//   --no-links 1          (download) the folder's file system can neither
//                         rename without replacing nor hard-link, and has no
//                         files without a name and no extended attributes
//                         (the platform's storage fake stands for it)

#include "applicationevents.h"
#include "downloadengine.h"
#include "downloaderwindow.h"
#include "fakes.h"
#include "netfile.h"
#include "netreqfilelist.h"
#include "netreqfilemodel.h"
#include "netreqfiletreeview.h"
#include "uploaderfixture.h"

#include <QApplication>
#include <QTimer>

#include <atomic>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

struct Point
{
    QString name;
    qint64 bytes = -1;
    bool stop = false;
    // Set by the first thread that reaches the point (the engine's, or the
    // queue writer's for "done").
    std::atomic<bool> reached{false};

    bool parse(const QString& text, bool stopping)
    {
        const int colon = text.indexOf(QLatin1Char(':'));
        name = colon < 0 ? text : text.left(colon);
        bytes = colon < 0 ? -1 : text.mid(colon + 1).toLongLong();
        stop = stopping;
        return !name.isEmpty();
    }
};

Point g_point;
bool g_bytesReached = false;
NetReqFileModel* g_model = nullptr;

void say(const QString& line)
{
    const QByteArray out = line.toUtf8() + '\n';
    ::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    ::fflush(stdout);
}

// The item's remaining ranges as "offset,length,..." ("-" without any).
QString partsText(const NetReqFile& item)
{
    if (!item.hasUserData("parts"))
        return QStringLiteral("-");
    QStringList out;
    for (qint64 v : item.userData("parts").value<DownloadPartsList>())
        out << QString::number(v);
    return out.join(QLatin1Char(','));
}

// Reports the point; a stop point then holds the process right here, with
// nothing after it done, until the test ends it.
void reach(const QString& point, const QString& details)
{
    if (g_point.reached.exchange(true)) {
        // Another thread at a stop point holds as well: the process is
        // frozen there, not only the thread that came first.
        if (!g_point.stop)
            return;
        for (;;)
            ::pause();
    }
    say((g_point.stop ? QStringLiteral("stopped ") : QStringLiteral("marked ")) + point + QLatin1Char(' ') +
        details);
    if (!g_point.stop)
        return;
    for (;;)
        ::pause();
}

QString itemDetails(const NetReqFile& item)
{
    return item.fileName() + QStringLiteral(" parts=") + partsText(item) + QStringLiteral(" temp=") +
           item.userData("tempFileName").toString();
}

void downloadCheckpoint(const char* point, const NetReqFile& item)
{
    const QString name = QString::fromLatin1(point);
    if (name == QLatin1String("started"))
        say(QStringLiteral("started ") + item.fileName());
    if (name == QLatin1String("written") && g_point.bytes >= 0) {
        // Bytes written: what the live ranges say is still missing, or the
        // file's length for one connection.
        qint64 done = QFileInfo(localFilePath(item)).size();
        if (item.hasUserData(DownloadEngine::kLiveParts)) {
            const DownloadPartsList parts =
                item.userData(DownloadEngine::kLiveParts).value<DownloadPartsList>();
            done = item.size();
            for (int i = 1; i < parts.size(); i += 2)
                done -= parts.at(i);
        }
        if (done >= g_point.bytes)
            g_bytesReached = true;
    }
    if (name != g_point.name || (g_point.reached && !g_point.stop))
        return;
    if (g_point.bytes >= 0 && !g_bytesReached)
        return;
    reach(name, itemDetails(item));
}

// A write of the queue while its first item has a temporary file (and,
// with a byte count, once that many bytes are on disk).
void queueWriteHook(const QString& name)
{
    if (g_point.stop && g_point.name == QLatin1String("done")) {
        // The write that would record the item as done does not land while
        // the process holds at "done" (the writer runs on a thread of its
        // own): the next start finds the record of a running item beside
        // its finished file. The content about to land is in name~.
        NetReqFileList pending;
        if (pending.read(name + QLatin1Char('~')) && pending.size() > 0 &&
            pending.first().state() == NetReqFile::Transmited)
            reach(QStringLiteral("done"), itemDetails(pending.first()));
        return;
    }
    if (g_point.name != QLatin1String("queuewrite") || (g_point.bytes > 0 && !g_bytesReached))
        return;
    const NetReqFile item = g_model && g_model->rowCount() ? g_model->file(0) : NetReqFile();
    if (item.isNull() || item.userData("tempFileName").toString().isEmpty())
        return;
    reach(QStringLiteral("queuewrite"), itemDetails(item));
}

bool settled(const NetReqFile& item)
{
    return item.state() == NetReqFile::Transmited || item.state() == NetReqFile::Error;
}

bool allSettled(NetReqFileModel* model)
{
    if (model->rowCount() == 0)
        return false;
    for (int row = 0; row < model->rowCount(); ++row)
        if (!settled(model->file(row)))
            return false;
    return true;
}

QString settledText(NetReqFileModel* model)
{
    QStringList out;
    for (int row = 0; row < model->rowCount(); ++row) {
        const NetReqFile item = model->file(row);
        out << item.fileName() + QLatin1Char('=') + QString::number(int(item.state()));
    }
    return out.join(QLatin1Char(' '));
}

int fail(const QString& why)
{
    say(QStringLiteral("failed ") + why);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QStringList args = application.arguments().mid(1);
    if (args.isEmpty())
        return fail(QStringLiteral("no mode"));
    const QString mode = args.takeFirst();
    QVariantMap values;
    QString data;
    QStringList uploads;
    Platform::FakeStorage noLinks;
    bool useNoLinks = false;
    while (!args.isEmpty()) {
        const QString option = args.takeFirst();
        if (args.isEmpty())
            return fail(QStringLiteral("no value for ") + option);
        const QString value = args.takeFirst();
        if (option == QLatin1String("--data")) {
            data = value;
        } else if (option == QLatin1String("--set")) {
            const int eq = value.indexOf(QLatin1Char('='));
            values.insert(value.left(eq), value.mid(eq + 1));
        } else if (option == QLatin1String("--stop") || option == QLatin1String("--mark")) {
            g_point.parse(value, option == QLatin1String("--stop"));
        } else if (option == QLatin1String("--upload")) {
            uploads << value;
        } else if (option == QLatin1String("--refuse-notes")) {
            DownloadEngine::setRangeNotesRefused(value.toInt());
        } else if (option == QLatin1String("--no-links")) {
            useNoLinks = value.toInt() != 0;
        } else {
            return fail(QStringLiteral("unknown option ") + option);
        }
    }
    if (data.isEmpty())
        return fail(QStringLiteral("no queue folder"));
    if (useNoLinks) {
        noLinks.actAsFolderWithoutLinks();
        Platform::setStorage(&noLinks);
    }

    registerTransferTypes();
    DownloadPartsList::registerMetaType();
    NetFile::setResumeDelay(50);
    AppInfo::datalocation = data;
    AppInfo::cachelocation = data + QStringLiteral("/cache");
    QDir().mkpath(AppInfo::cachelocation);
    FakeShell shell;
    TempConf conf(values);
    ProbeProto proto(QStringLiteral("vantor.test"));
    if (!loginDemo(&proto, 60000))
        return fail(QStringLiteral("no login"));
    Platform::SigtermWatcher sigterm;

    std::unique_ptr<TransmissionWindow> window;
    NetReqFileModel* model = nullptr;
    if (mode == QLatin1String("download")) {
        DownloaderWindow::setCheckpointHook(downloadCheckpoint);
        auto* w = new DownloaderWindow(QStringLiteral("downloader"), nullptr);
        window.reset(w);
        w->setNetProtoKiv(&proto);
        w->loggedChanged(true);
        model = w->netReqFileTreeView()->_fileModel;
        QObject::connect(w, &DownloaderWindow::fileDownloaded,
                         [](const NetReqFile& item) { say(QStringLiteral("done ") + item.fileName()); });
    } else if (mode == QLatin1String("upload")) {
        if (!waitForFolderTree(&proto, demoUploadsFolder(), 60000) ||
            !QTest::qWaitFor([&proto] { return proto.isQueuingPossible(); }, 60000))
            return fail(QStringLiteral("no folder tree"));
        auto* w = new TestUploader;
        window.reset(w);
        w->setNetProtoKiv(&proto);
        w->loggedChanged(true);
        for (const QString& path : uploads)
            w->queue(path, demoUploadsFolder());
        model = w->view()->_fileModel;
        // Polled: the upload runner has no point of its own to stop at.
        auto* poll = new QTimer(w);
        QObject::connect(poll, &QTimer::timeout, [model] {
            if (g_point.name != QLatin1String("posted"))
                return;
            for (int row = 0; row < model->rowCount(); ++row) {
                const NetReqFile item = model->file(row);
                if (item.state() == NetReqFile::Transmiting && item.bytesTransmited() >= g_point.bytes)
                    reach(QStringLiteral("posted"), item.fileName() + QStringLiteral(" bytes=") +
                                                        QString::number(item.bytesTransmited()));
            }
        });
        poll->start(5);
        w->runner()->slotAvailable();
    } else {
        return fail(QStringLiteral("unknown mode ") + mode);
    }
    g_model = model;
    NetReqFileList::setWriteHook(queueWriteHook);

    QObject::connect(&sigterm, &Platform::SigtermWatcher::terminateRequested, [&] {
        window->moduleClosing();
        say(QStringLiteral("closed"));
        application.quit();
    });
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!allSettled(model))
            return;
        watch.stop();
        say(QStringLiteral("settled ") + settledText(model));
        application.quit();
    });
    watch.start(20);
    say(QStringLiteral("ready"));
    const int rc = application.exec();
    NetReqFileList::setWriteHook(nullptr);
    DownloaderWindow::setCheckpointHook(nullptr);
    window.reset();
    Platform::setStorage(nullptr);
    return rc;
}
