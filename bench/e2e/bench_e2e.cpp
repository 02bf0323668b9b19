// Upload and download of one large file through the local stand-in with the
// client's own code: the upload protocol over the direct HTTP/1.0 client and
// the ranged GET through the network file device. Prints throughput and the
// peak resident memory of each phase (the peak is reset between phases).
//
// It also prepares the same transfers for curl (run.sh runs them): a second
// upload token's request body, written to a file, with the POST URL and
// content type, and the download address of the uploaded file.
//
//   bench_e2e --service 127.0.0.1:P --file PATH --work DIR [--connections N]

#include "headeriodevice.h"
#include "inifile.h"
#include "kivfolder.h"
#include "netfile.h"
#include "netprotokiv.h"
#include "transferdriver.h"
#include "uploadbody.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>

#include <cstdio>
#include <functional>
#include <memory>

using TransferDriver::RangedFetch;

namespace {

// Short steps: the measured times end when the wait sees the end.
bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    // Gives back the condition's value when the wait ends; the callers below mostly ignore it and
    // check their own state afterwards, so a timeout shows up as an unset id, address or error.
    return TransferDriver::waitFor(done, timeoutMs, 5);
}

// Peak resident set since the last reset, in KiB.
qint64 peakKiB()
{
    // Linux only: where /proc is missing the open fails and -1 comes back, which line() then
    // prints as a negative peak.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

void resetPeak()
{
    // Writing "5" to clear_refs resets the kernel's peak resident set to the current one; if the
    // file cannot be opened nothing is reset, and the next peak then includes earlier phases.
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

void line(const char* what, qint64 bytes, qint64 ms, qint64 kib)
{
    // Example: 1073741824 bytes in 2000 ms is 1024 MiB over 2 s, so 512 MiB/s; a time of 0 ms
    // prints 0 instead of dividing by zero.
    const double mibs = ms > 0 ? double(bytes) / (1 << 20) / (double(ms) / 1000.0) : 0.0;
    std::printf("%-28s %8.1f MiB/s  %7.2f s  peak %6.1f MiB\n", what, mibs, ms / 1000.0, kib / 1024.0);
    // Flushed so each phase's line is out before the next long phase starts, even when stdout is a
    // pipe.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vantorkiv"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.0.5"));
    QCommandLineParser cli;
    const QCommandLineOption serviceOpt(QStringLiteral("service"), QStringLiteral("host:port"),
                                        QStringLiteral("a"));
    const QCommandLineOption fileOpt(QStringLiteral("file"), QStringLiteral("file to send"),
                                     QStringLiteral("p"));
    const QCommandLineOption workOpt(QStringLiteral("work"), QStringLiteral("work folder"),
                                     QStringLiteral("d"));
    const QCommandLineOption connOpt(QStringLiteral("connections"), QStringLiteral("download connections"),
                                     QStringLiteral("n"), QStringLiteral("1"));
    cli.addOptions({serviceOpt, fileOpt, workOpt, connOpt});
    cli.addHelpOption();
    cli.process(app);
    const QString service = cli.value(serviceOpt);
    const QString source = cli.value(fileOpt);
    const QString work = cli.value(workOpt);
    const int connections = qMax(1, cli.value(connOpt).toInt());
    // A missing or empty --file gives size 0 and so falls into the usage message below.
    const qint64 size = QFileInfo(source).size();
    if (service.isEmpty() || size <= 0 || work.isEmpty()) {
        std::printf("usage: bench_e2e --service host:port --file PATH --work DIR [--connections N]\n");
        return 2;
    }

    IniFile::Ini settings(QDir(work).filePath(QStringLiteral("bench-conf.ini")));
    settings.setDelayedWrite(0, 0);
    settings.set(QStringLiteral("proto-wekiv"), QStringLiteral("webservice-redirect"), true);
    settings.set(QStringLiteral("proto-wekiv"), QStringLiteral("webservice-main"), service);
    settings.set(QStringLiteral("proto-wekiv"), QStringLiteral("webservice-session"), service);
    settings.set(QStringLiteral("proto-kiv"), QStringLiteral("direct-upload"), true);
    settings.set(QStringLiteral("network"), QStringLiteral("connection-timeout"), 120);
    // The session reads these settings through conf0; the proto is destroyed before conf0 is
    // cleared and before settings itself goes out of scope at return.
    conf0 = &settings;
    // Lets fileid_t travel through queued signal connections.
    qRegisterMetaType<fileid_t>("fileid_t");

    std::unique_ptr<NetProtoKiv> proto(new NetProtoKiv(QStringLiteral("vantor.local")));
    proto->setUser(QStringLiteral("demo"), QStringLiteral("demo"));
    proto->login();
    // Both the login and folder 1006, the upload target, must be in the tree within 30 s.
    if (!waitFor([&] { return proto->isLogged() && proto->rootFolder()->folder(1006); }, 30000)) {
        std::printf("no session or no folder tree\n");
        return 1;
    }

    // Our upload.
    fileid_t fileId = 0;
    QString error;
    // The third argument is the uploaded file's id; fileId stays 0 until it arrives, which is what
    // the wait below looks for.
    QObject::connect(proto.get(), &NetProtoKiv::fileUploaded,
                     [&](fileid_t, int, fileid_t id, const QString&) { fileId = id; });
    QObject::connect(proto.get(), &NetProtoKiv::uploadError,
                     [&](fileid_t, NetFile*, QIODevice*, NetProtoKiv::ErrorCode code, const QString& text) {
                         error = QStringLiteral("%1 %2").arg(int(code)).arg(text);
                     });
    UpReqFile item = NetReqFile::upReqFile(source);
    item.setFolderId(1006);
    item.setFileLinkId(1);
    item.setFileName(QStringLiteral("bench-%1.bin").arg(QCoreApplication::applicationPid()));
    // The peak is reset just before the clock starts, so the upload's figure leaves out what the
    // login used.
    resetPeak();
    QElapsedTimer clock;
    clock.start();
    proto->uploadFile(item);
    // One hour at most; a timeout with no uploadError leaves error empty and prints "upload
    // failed: " with no reason.
    waitFor([&] { return fileId > 0 || !error.isEmpty(); }, 3600000);
    if (fileId <= 0) {
        std::printf("upload failed: %s\n", qPrintable(error));
        return 1;
    }
    line("ours upload (direct)", size, clock.elapsed(), peakKiB());

    // Its download address.
    NetReqFileList offered;
    bool answered = false;
    QObject::connect(proto.get(), &NetProtoKiv::fileListAvailable,
                     [&](const DownReqFileList& list, const NetReplyData&) {
                         offered = list;
                         answered = true;
                     });
    NetReqFileList request;
    request << NetReqFile::downReqFile(fileId);
    // Only the first offered entry and its direct address are used.
    proto->sendDownloadList(request);
    waitFor([&] { return answered; }, 60000);
    if (offered.isEmpty() || offered.first().directUrl().isEmpty()) {
        std::printf("no download address\n");
        return 1;
    }
    const QString url = offered.first().directUrl();

    // Our download: the owner connection and N-1 ranged parts; the bytes are
    // written at their places like the downloader does.
    const QString target = QDir(work).filePath(QStringLiteral("ours-download.bin"));
    {
        resetPeak();
        clock.restart();
        // --connections 4 gives the owner connection plus 3 ranged parts; the default 1 gives no
        // parts.
        RangedFetch fetch(proto.get(), url, size, target, connections - 1);
        fetch.wait(3600000, 5);
        // Time and byte count are taken before fetch leaves the block, so its teardown is not
        // timed.
        const qint64 ms = clock.elapsed();
        const qint64 written = fetch.written();
        line(connections > 1 ? "ours download (parts)" : "ours download (1 conn)", written, ms, peakKiB());
        // An incomplete download is reported but does not end the run or change the exit code.
        if (written != size)
            std::printf("download incomplete: %lld of %lld\n", qint64(written), qint64(size));
    }

    // curl's turn, prepared here: a fresh token and the same body layout.
    QUrl address;
    QObject::connect(proto.get(), &NetProtoKiv::uploadUploadUrlAvailable,
                     [&](fileid_t, const QUrl& u) { address = u; });
    // A second token under its own name, so curl's upload does not reuse ours.
    proto->sendUploadToken(1006, QStringLiteral("bench-curl-%1.bin").arg(QCoreApplication::applicationPid()),
                           2);
    // The address stays invalid until uploadUploadUrlAvailable sets it.
    waitFor([&] { return address.isValid(); }, 60000);
    UploadBody::Request body;
    body.uploadUrl = address;
    body.localPath = source;
    body.drommelId = proto->drommelId();
    body.client = UploadBody::clientText(QStringLiteral("vantorkiv"), QStringLiteral("2.0.5"));
    const UploadBody::Result built = UploadBody::build(body);
    if (!built.isOk()) {
        std::printf("no body for curl\n");
        return 1;
    }
    QFile bodyFile(QDir(work).filePath(QStringLiteral("curl-body.bin")));
    bodyFile.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray chunk(1 << 20, '\0');
    for (;;) {
        // The body is copied 1 MiB at a time, so the whole body is never held in memory at once.
        const qint64 n = built.device->read(chunk.data(), chunk.size());
        if (n <= 0)
            break;
        bodyFile.write(chunk.constData(), n);
    }
    bodyFile.close();
    // The body device is deleted here once it has been read to its end.
    delete built.device;
    // The stamp query item of the upload address is what the content type is made from, so curl
    // sends the type matching the body.
    const QString stamp = QUrlQuery(address).queryItemValue(QStringLiteral("stamp"));
    QFile env(QDir(work).filePath(QStringLiteral("curl.env")));
    env.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // Shell-style assignments in single quotes; post_url is rebuilt from authority and path only,
    // so the upload address's query is not in it.
    env.write(QStringLiteral("post_url='http://%1%2'\ncontent_type='%3'\nget_url='%4'\n")
                  .arg(address.authority(), address.path(),
                       QString::fromLatin1(UploadBody::contentType(stamp)), url)
                  .toUtf8());
    env.close();

    proto->logout();
    // The condition never holds, so this is a plain 200 ms of event loop after the logout, before
    // the proto is destroyed.
    waitFor([] { return false; }, 200);
    proto.reset();
    conf0 = nullptr;
    return 0;
}
