// A walk through one whole transfer with the client's own protocol code,
// printed step by step: log in, show the account's folder tree, upload a
// generated file into a folder (interrupted half way and resumed from where
// the storage server stopped), ask for it with both download exchanges, fetch
// it back by ranged GETs and compare the checksums.
//
//   vantor-demo-transfer --service 127.0.0.1:8090 [--user demo] [--password demo]
//                        [--folder Uploads] [--size-mib 20] [--work DIR]

#include "inifile.h"
#include "kivfolder.h"
#include "netfile.h"
#include "netprotokiv.h"
#include "settings.h"
#include "transferdriver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace TransferDriver;

namespace {

// Flushes after each line so that every step shows up at once, even when stdout is a pipe.
void say(const QString& text)
{
    std::printf("%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

// One decimal place: 20971520 bytes print as "20.0 MiB" and 1572864 as "1.5 MiB".
QString mib(qint64 bytes)
{
    return QStringLiteral("%1 MiB").arg(double(bytes) / (1 << 20), 0, 'f', 1);
}

// Prints the children of the given folder depth first, two spaces of indent per level; the folder
// passed in is not printed, so the root never appears.
void printTree(const KivFolder* folder, int depth)
{
    for (const KivFolder* child : folder->childList) {
        say(QStringLiteral("   %1%2  (id %3)")
                .arg(QString(depth * 2, QLatin1Char(' ')), child->name())
                .arg(child->id()));
        printTree(child, depth + 1);
    }
}

// Searches depth first in list order and tests each child before descending into it; of two
// folders with the same name, the first one met wins, and nullptr means none matched.
const KivFolder* findFolder(const KivFolder* folder, const QString& name)
{
    for (const KivFolder* child : folder->childList) {
        if (child->name() == name)
            return child;
        if (const KivFolder* found = findFolder(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

// Returns 2 without --service. Returns 1 as soon as login, the folder lookup, the upload or the
// download offer fails, and 1 at the end when the fetch or the checksum failed; otherwise 0.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vantorkiv"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.0.5"));
    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Uploads a file with a resume and downloads it again."));
    cli.addHelpOption();
    const QCommandLineOption serviceOpt(QStringLiteral("service"), QStringLiteral("host:port of the service"),
                                        QStringLiteral("address"));
    const QCommandLineOption userOpt(QStringLiteral("user"), QStringLiteral("account name"),
                                     QStringLiteral("name"), QStringLiteral("demo"));
    const QCommandLineOption passOpt(QStringLiteral("password"), QStringLiteral("password"),
                                     QStringLiteral("password"), QStringLiteral("demo"));
    const QCommandLineOption folderOpt(QStringLiteral("folder"), QStringLiteral("destination folder name"),
                                       QStringLiteral("name"), QStringLiteral("Uploads"));
    const QCommandLineOption sizeOpt(QStringLiteral("size-mib"), QStringLiteral("size of the file"),
                                     QStringLiteral("MiB"), QStringLiteral("20"));
    const QCommandLineOption workOpt(QStringLiteral("work"), QStringLiteral("folder for the files"),
                                     QStringLiteral("dir"));
    cli.addOptions({serviceOpt, userOpt, passOpt, folderOpt, sizeOpt, workOpt});
    cli.process(app);
    if (!cli.isSet(serviceOpt)) {
        say(QStringLiteral("--service host:port is required"));
        return 2;
    }
    const QString service = cli.value(serviceOpt);
    // A non-numeric, zero or negative --size-mib gives 1 MiB; the default 20 becomes 20 << 20 =
    // 20971520 bytes.
    const qint64 size = qMax<qint64>(1, cli.value(sizeOpt).toLongLong()) << 20;

    // The temporary folder is removed when main returns; with --work the given folder is created
    // if needed and kept.
    QTemporaryDir tempDir;
    const QString work = cli.isSet(workOpt) ? cli.value(workOpt) : tempDir.path();
    QDir().mkpath(work);

    // Settings of this run only: the client pointed at the given service.
    IniFile::Ini settings(QDir(work).filePath(QStringLiteral("demo-conf.ini")));
    settings.setDelayedWrite(0, 0);
    // conf0 points at this stack object, so each early return below clears it before settings is
    // destroyed.
    conf0 = &settings;
    Settings::protoWekivWebserviceRedirect.set(true);
    Settings::protoWekivWebserviceMain.set(service);
    Settings::protoWekivWebserviceSession.set(service);
    Settings::protoKivDirectUpload.set(true);
    Settings::networkConnectionTimeout.set(60);
    Settings::networkSequenceSoap.set(true);
    Settings::networkSequenceSoapDownloadRequestChunkSize.set(2000);
    // Registered so that fileid_t can travel as an argument of queued signals.
    qRegisterMetaType<fileid_t>("fileid_t");

    std::unique_ptr<NetProtoKiv> proto(new NetProtoKiv(QStringLiteral("vantor.local")));
    int failures = 0;
    // Each failure is printed and counted; the count decides the exit code at the end.
    auto fail = [&](const QString& text) {
        say(QStringLiteral("   FAILED: ") + text);
        ++failures;
    };

    // 1. Login.
    say(QStringLiteral("== Logging in to %1 as \"%2\"").arg(service, cli.value(userOpt)));
    proto->setUser(cli.value(userOpt), cli.value(passOpt));
    bool loginEnded = false;
    // Either signal ends the wait. Whether a session exists is then taken from isLogged(), so a
    // time-out and a refused login both report no session.
    QObject::connect(proto.get(), &NetModule::logged, [&](bool) { loginEnded = true; });
    QObject::connect(proto.get(), &NetModule::loginFailed, [&] { loginEnded = true; });
    proto->login();
    if (!waitFor([&] { return loginEnded; }, 20000) || !proto->isLogged()) {
        fail(QStringLiteral("no session"));
        conf0 = nullptr;
        return 1;
    }
    say(QStringLiteral("   logged in: account %1 (\"%2\")")
            .arg(proto->drommelId())
            .arg(proto->drommelName()));

    // 2. Folder tree.
    waitFor([&] { return !proto->rootFolder()->childList.isEmpty(); }, 20000);
    say(QStringLiteral("== Folder tree"));
    printTree(proto->rootFolder(), 0);
    const KivFolder* folder = findFolder(proto->rootFolder(), cli.value(folderOpt));
    if (!folder) {
        fail(QStringLiteral("no folder \"%1\"").arg(cli.value(folderOpt)));
        conf0 = nullptr;
        return 1;
    }

    // 3. Upload, interrupted half way and resumed.
    const QString source = QDir(work).filePath(QStringLiteral("demo-upload.bin"));
    // The time of day in the name gives a new remote name to runs made at different seconds.
    const QString remoteName = QStringLiteral("demo upload %1.bin")
                                   .arg(QDateTime::currentDateTime().toString(QStringLiteral("hhmmss")));
    if (!writeRandomFile(source, size, 20261214)) {
        fail(QStringLiteral("cannot write %1").arg(source));
        conf0 = nullptr;
        return 1;
    }
    const QByteArray sourceSum = sha256Of(source);
    say(QStringLiteral("== Uploading %1 (%2) into \"%3\" as \"%4\"")
            .arg(source, mib(size), folder->name(), remoteName));
    // The handlers below ignore the id argument, since only this one upload is made.
    const fileid_t uploadId = 1;
    UpReqFile item = NetReqFile::upReqFile(source);
    item.setFolderId(folder->id());
    item.setFileLinkId(uploadId);
    item.setFileName(remoteName);

    QUrl address;
    qint64 resumedAt = -1;
    fileid_t fileId = 0;
    QString errorText;
    bool interrupted = false;
    // Each handler records one outcome: the address to resume at, the offset the storage server
    // holds, the new file id, or an error text.
    QObject::connect(proto.get(), &NetProtoKiv::uploadResuming,
                     [&](fileid_t, NetFile*, qint64, const QUrl& url) { address = url; });
    QObject::connect(proto.get(), &NetProtoKiv::uploadCanResumeAt,
                     [&](fileid_t, qint64 offset) { resumedAt = offset; });
    QObject::connect(proto.get(), &NetProtoKiv::fileUploaded,
                     [&](fileid_t, int, fileid_t id, const QString&) { fileId = id; });
    QObject::connect(proto.get(), &NetProtoKiv::uploadError,
                     [&](fileid_t, NetFile*, QIODevice*, NetProtoKiv::ErrorCode code, const QString& text) {
                         // The first network error is taken as the scripted cut and leaves
                         // errorText empty, so the resume branch below can run. Any other code, or
                         // a second network error, is recorded as a failure.
                         if (!interrupted && code == NetProtoKiv::NetworkError) {
                             interrupted = true;
                             say(QStringLiteral("   the connection broke off (as scripted)"));
                             return;
                         }
                         errorText = QStringLiteral("code %1 %2").arg(int(code)).arg(text);
                     });
    // The stand-in is told to stop reading the first upload half way, as a
    // dropped connection would.
    {
        QNetworkAccessManager control;
        // Asks for the first upload to be cut after half the size, e.g. 10485760 bytes of a 20 MiB
        // file. If this request fails, nothing is printed and the upload goes ahead without an
        // arranged cut.
        QNetworkRequest request(QUrl(QStringLiteral("http://%1/_control/fault").arg(service)));
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QStringLiteral("application/x-www-form-urlencoded"));
        QNetworkReply* reply = control.post(
            request, QStringLiteral("target=upload&mode=cut&count=1&value=%1").arg(size / 2).toLatin1());
        waitFor([reply] { return reply->isFinished(); }, 10000);
        if (reply->error() == QNetworkReply::NoError)
            say(QStringLiteral("   (the storage server will stop reading after %1)").arg(mib(size / 2)));
        delete reply;
    }
    QElapsedTimer clock;
    clock.start();
    proto->uploadFile(item);
    // Waits up to five minutes for the cut, the finished upload or a real error.
    waitFor([&] { return interrupted || fileId > 0 || !errorText.isEmpty(); }, 300000);
    // Resumes only when the first attempt ended without an id or an error and the uploader gave an
    // address. If the fault request had no effect, fileId is already set and this is skipped.
    if (fileId == 0 && errorText.isEmpty() && address.isValid()) {
        // The uploader keeps the address; the next attempt asks the storage
        // server how much it holds and sends the rest.
        item.setDirectUrl(QString::fromLatin1(address.toEncoded()));
        say(QStringLiteral("   resuming: asking the storage server how much it holds"));
        proto->uploadFile(item, remoteName);
        waitFor([&] { return fileId > 0 || !errorText.isEmpty(); }, 300000);
        // resumedAt stays -1 when the server never reported an offset, and then nothing is
        // printed.
        if (resumedAt >= 0)
            say(QStringLiteral("   the storage server holds %1; sending the rest").arg(mib(resumedAt)));
    }
    // A zero id covers a cut without a resume address, a time-out and an error; "no answer" is
    // shown when no error text came.
    if (fileId <= 0) {
        fail(QStringLiteral("upload: %1").arg(errorText.isEmpty() ? QStringLiteral("no answer") : errorText));
        conf0 = nullptr;
        return 1;
    }
    // The time includes the cut and the resume.
    say(QStringLiteral("   uploaded in %1 s: file id %2")
            .arg(clock.elapsed() / 1000.0, 0, 'f', 1)
            .arg(fileId));

    // 4. Download: the list, the agreement, the ranged fetch.
    say(QStringLiteral("== Asking for the file (list, then agreement)"));
    // The service answers twice through the same signal: first an offer for the bare id, then,
    // once the offer is sent back, the agreement that carries the direct address.
    NetReqFileList answer;
    bool answered = false;
    QObject::connect(proto.get(), &NetProtoKiv::fileListAvailable,
                     [&](const DownReqFileList& list, const NetReplyData&) {
                         answer = list;
                         answered = true;
                     });
    NetReqFileList request;
    request << NetReqFile::downReqFile(fileId);
    proto->sendDownloadList(request);
    waitFor([&] { return answered; }, 30000);
    if (answer.isEmpty()) {
        fail(QStringLiteral("the service offered nothing"));
        conf0 = nullptr;
        return 1;
    }
    say(QStringLiteral("   offered: \"%1\", %2, transfer: %3")
            .arg(answer.first().fileName(), mib(answer.first().size()), answer.first().typeListToString()));
    const NetReqFileList offered = answer;
    // Reset before the second request, so the first answer cannot satisfy the second wait or the
    // checks after it.
    answered = false;
    answer.clear();
    proto->sendDownloadList(offered);
    waitFor([&] { return answered; }, 30000);
    if (answer.isEmpty() || answer.first().directUrl().isEmpty()) {
        fail(QStringLiteral("no address after the agreement"));
        conf0 = nullptr;
        return 1;
    }
    const NetReqFile agreed = answer.first();
    const QString target = QDir(work).filePath(QStringLiteral("downloaded-") + agreed.fileNameSegment());
    say(QStringLiteral("== Downloading to %1").arg(target));
    clock.restart();
    // Three part connections besides the first. The summary counts partsMade() + 1 because
    // creating a part can fail.
    RangedFetch fetch(proto.get(), agreed.directUrl(), agreed.size(), target, 3);
    // A failed fetch is counted, but the run goes on, so the checksum step below still runs and
    // reports the mismatch.
    if (!fetch.wait(300000)) {
        fail(QStringLiteral("download: %1").arg(fetch.errorString()));
    } else {
        say(QStringLiteral("   %1 in %2 s over %3 connections")
                .arg(mib(agreed.size()))
                .arg(clock.elapsed() / 1000.0, 0, 'f', 1)
                .arg(fetch.partsMade() + 1));
    }

    // 5. Checksums.
    const QByteArray downloadedSum = sha256Of(target);
    say(QStringLiteral("== SHA-256 uploaded:   %1").arg(QString::fromLatin1(sourceSum)));
    say(QStringLiteral("   SHA-256 downloaded: %1").arg(QString::fromLatin1(downloadedSum)));
    // An unreadable download gives an empty sum, which differs from a readable source's sum and
    // counts as a further failure.
    if (sourceSum != downloadedSum)
        fail(QStringLiteral("the checksums differ"));
    else
        say(QStringLiteral("   equal"));

    proto->logout();
    // The condition never holds, so this runs the event loop for about 300 ms and gives the logout
    // request time to go out.
    waitFor([] { return false; }, 300);
    // The protocol object is destroyed while conf0 still points at the settings; conf0 is cleared
    // only afterwards.
    proto.reset();
    conf0 = nullptr;
    // The generated and downloaded files are deleted even with --work; the settings file stays.
    QFile::remove(source);
    QFile::remove(target);
    say(failures ? QStringLiteral("== Done with failures") : QStringLiteral("== Done"));
    return failures ? 1 : 0;
}
