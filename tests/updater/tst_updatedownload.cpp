// Downloads against the local stand-in's repository, the hand-over list and
// the hand-over to the installer through the fake elevation.
// vk-test-labels: unit localservice
#include "fakes.h"
#include "inifile.h"
#include "localservicerunner.h"
#include "platform.h"
#include "repobuilder.h"
#include "uupdater.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Tests the download half of UUpdater's cycle and the hand-over that follows it, against a
// repository served by a LocalServiceRunner started once in initTestCase. standardRepo writes a
// signed list with payload lib/a and two installer programs. downloads, progress and
// abortStopsCycle run checks against it with faults injected on the service, and filesToCopyText
// calls filesToCopy directly on a parsed list. handOver, tmpFolderRefused and the last two tests
// drive doUpdate through a Platform::FakePlatform that records elevation and user launches. put,
// which quietly skips the write when the file cannot be opened, and folderSize are helpers for the
// tests.
void put(const QString& root, const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(root + "/" + path).absolutePath());
    QFile f(root + "/" + path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
}

// Sums the sizes of every regular file, hidden ones included, in all subfolders; failing downloads
// use it to show that little was left on disk.
qint64 folderSize(const QString& path)
{
    qint64 total = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// 21 bytes: "new data\n" is 9 and "second line\n" is 12.
const QByteArray payload = "new data\nsecond line\n";
// A shell script that exits with 0, served as both installer programs.
const QByteArray installerBytes = "#!/bin/sh\nexit 0\n";

} // namespace

class TestUpdateDownload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void downloads_data();
    void downloads();
    void progress();
    void filesToCopyText_data();
    void filesToCopyText();
    void handOver_data();
    void handOver();
    void tmpFolderRefused_data();
    void tmpFolderRefused();
    void abortStopsCycle();
    void staleHandOverCheckedAfresh();
    void failedStartOnTheCheckPathChecksAgain();

private:
    // gzBody: the ".gz" of lib/a as served and announced (default: the real one).
    void standardRepo(const QString& extraAttrs = QString(), bool gz = true,
                      const QByteArray& gzBody = QByteArray());
    QTemporaryDir _repo;
    LocalServiceRunner _svc;
};

void TestUpdateDownload::initTestCase()
{
    if (!RepoBuilder::haveKey())
        QSKIP("the build was given an outside repository key; no private key to sign with");
    _svc.setExtraArguments({QStringLiteral("--repository"), _repo.path()});
    QVERIFY2(_svc.start(), qPrintable(_svc.errorString()));
}

void TestUpdateDownload::cleanupTestCase()
{
    _svc.stop();
}

void TestUpdateDownload::init()
{
    // Only the linux folder is removed; everything standardRepo writes lives under it.
    QDir(_repo.path() + "/linux").removeRecursively();
    _svc.clearFaults();
    _svc.control(QStringLiteral("calls/clear"));
}

// A list with the installer program and one payload file.
void TestUpdateDownload::standardRepo(const QString& extraAttrs, bool gz, const QByteArray& gzBody)
{
    // Because the member call binds before +, the replace renames only the third element, the
    // user-privilege copy, to bin/installer-user.
    const QString body =
        "<package name='p' version='2'>" + RepoBuilder::fileElement("lib/a", payload, extraAttrs) +
        RepoBuilder::fileElement("bin/installer", installerBytes, "updater='exec'") +
        RepoBuilder::fileElement("bin/installer", installerBytes, "updater='exec' privileges='user'")
            .replace("bin/installer", "bin/installer-user") +
        "</package>";
    QString text = body;
    // With a custom gz body, the gzSize announced for lib/a is rewritten to that body's length, so
    // a gzip bomb is announced at its true compressed size. The match relies on fileElement
    // writing gzSize with double quotes.
    if (!gzBody.isEmpty())
        text.replace(QString("gzSize=\"%1\"").arg(RepoBuilder::gzip(payload).size()),
                     QString("gzSize=\"%1\"").arg(gzBody.size()));
    const QByteArray xml = RepoBuilder::list(text);
    put(_repo.path(), "linux/packages.xml", xml);
    put(_repo.path(), "linux/packages.xml.sig", RepoBuilder::sign(xml));
    put(_repo.path(), "linux/bin/installer", installerBytes);
    put(_repo.path(), "linux/bin/installer-user", installerBytes);
    put(_repo.path(), "linux/bin/installer.gz", RepoBuilder::gzip(installerBytes));
    put(_repo.path(), "linux/bin/installer-user.gz", RepoBuilder::gzip(installerBytes));
    put(_repo.path(), "linux/lib/a", payload);
    // With gz false, lib/a exists only uncompressed, so a request for the ".gz" is answered
    // without that file.
    if (gz)
        put(_repo.path(), "linux/lib/a.gz", gzBody.isEmpty() ? RepoBuilder::gzip(payload) : gzBody);
}

void TestUpdateDownload::downloads_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("outcome");
    // Only requests under /lib/ are compared, in the order the service logged them.
    QTest::addColumn<QStringList>("requests"); // payload requests, in order

    const QString gz = "/updates/linux/lib/a.gz", plain = "/updates/linux/lib/a";
    // clang-format off
    QTest::newRow("compressed copy") << "gz" << "available" << QStringList({gz});
    // When the ".gz" is not there, the plain copy is fetched next and the download still succeeds.
    QTest::newRow("no compressed copy") << "nogz" << "available" << QStringList({gz, plain});
    QTest::newRow("mode applied after decompression") << "mode" << "available" << QStringList({gz});
    QTest::newRow("sha256 given and right") << "sha256" << "available" << QStringList({gz});
    // A wrong sha256 fails on the compressed copy without falling back, as do the truncated and
    // bomb rows.
    QTest::newRow("sha256 given and wrong") << "badsha256" << "error 3" << QStringList({gz});
    QTest::newRow("truncated gz") << "truncated" << "error 3" << QStringList({gz});
    // With no ".gz" and a plain copy that differs from the announced digest, the download fails
    // with error 3.
    QTest::newRow("digest mismatch") << "mismatch" << "error 3" << QStringList({gz, plain});
    // Transfer faults hit both copies: the ".gz" fails, the plain copy is tried, and the check
    // ends with error 2.
    QTest::newRow("body larger than announced") << "oversize" << "error 2" << QStringList({gz, plain});
    QTest::newRow("body without end") << "endless" << "error 2" << QStringList({gz, plain});
    QTest::newRow("gzip bomb") << "bomb" << "error 3" << QStringList({gz});
    QTest::newRow("stall ends by time-out") << "stall" << "error 2" << QStringList({gz, plain});
    QTest::newRow("dropped connection") << "drop" << "error 2" << QStringList({gz, plain});
    // A body served without a length is still accepted.
    QTest::newRow("no length") << "nolength" << "available" << QStringList({gz});
    // clang-format on
}

void TestUpdateDownload::downloads()
{
    QFETCH(QString, kind);
    QFETCH(QString, outcome);
    QFETCH(QStringList, requests);
    // Hex sha256 of payload, announced for the sha256 row.
    const QString sha256 =
        QString::fromLatin1(QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex());
    QString attrs;
    if (kind == "mode")
        attrs = "mode='755'";
    else if (kind == "sha256")
        attrs = "sha256='" + sha256 + "'";
    else if (kind == "badsha256")
        attrs = "sha256='" + QString(64, '0') + "'";
    // 64 MiB of zeros squeezed into a small ".gz", announced as such, for a file of 21 bytes.
    const QByteArray bomb =
        kind == "bomb" ? RepoBuilder::gzip(QByteArray(64 * 1024 * 1024, '\0')) : QByteArray();
    // The nogz and mismatch rows serve no ".gz"; for the bomb row the compressed zeros become the
    // served ".gz".
    standardRepo(attrs, kind != "nogz" && kind != "mismatch", bomb);
    if (kind == "truncated")
        put(_repo.path(), "linux/lib/a.gz", RepoBuilder::gzip(payload).left(20));
    if (kind == "mismatch")
        put(_repo.path(), "linux/lib/a", "other data");
    // Each entry maps a row to the fault mode and value put on both copies, so the fallback to the
    // plain file fails the same way.
    const QMap<QString, QPair<QString, QString>> faults = {
        {"oversize", {"oversize", "100"}}, {"endless", {"oversize", ""}},  {"stall", {"stall", "5"}},
        {"drop", {"drop", "5"}},           {"nolength", {"nolength", ""}},
    };
    if (faults.contains(kind)) {
        _svc.addFault("repo:a.gz", faults[kind].first, faults[kind].second);
        _svc.addFault("repo:a", faults[kind].first, faults[kind].second);
    }

    UpdaterSetup s;
    s.configure(_svc.baseUrl());
    // The time-out ends the stalled copies (the stand-in holds them for a
    // minute); it counts for the list and its signature too, which a loaded
    // machine may serve slowly: it must not end those instead.
    if (kind == "stall")
        s.updater->setTransferTimeout(5000);
    const CheckOutcome r = runCheck(*s.updater);
    QCOMPARE(r.outcome, outcome);
    // The stand-in may log a request after the client gave up on it.
    const auto payloadRequests = [&] {
        QStringList got;
        for (const QString& p : repositoryRequests(_svc)) {
            if (p.contains("/lib/"))
                got << p;
        }
        return got;
    };
    // Retried for up to 30 s, since late entries may still arrive in the log.
    QTRY_COMPARE_WITH_TIMEOUT(payloadRequests(), requests, 30000);
    if (outcome != "available") {
        QCOMPARE(r.file, QStringLiteral("lib/a"));
        QVERIFY(!s.updater->isBusy());
        // Under 1 MiB even for the bomb, so the 64 MiB of zeros were never written out.
        QVERIFY2(folderSize(s.tmp()) < 1024 * 1024, "the update folder stays small");
        // A failed download leaves no hand-over list behind.
        QVERIFY(!QFile::exists(s.tmp() + "files-to-copy"));
        return;
    }
    QCOMPARE(readAll(s.tmp() + "lib/a"), payload);
    // The ".gz" is kept only when it was the single copy fetched; after a fallback to the plain
    // file none is expected.
    QCOMPARE(QFile::exists(s.tmp() + "lib/a.gz"), requests.size() == 1);
    if (kind == "mode")
        QCOMPARE(int(QFile::permissions(s.tmp() + "lib/a") & 0x7777), 0x7755);
    const QByteArray handOver = readAll(s.tmp() + "files-to-copy");
    // Hand-over lines are the temporary source, a tab and the installation destination; the
    // installer's line leads the text, or lib/a's line must be in it.
    QVERIFY(handOver.startsWith((s.tmp() + "bin/installer\t" + s.inst() + "bin/installer\n").toUtf8()) ||
            handOver.contains((s.tmp() + "lib/a\t" + s.inst() + "lib/a\n").toUtf8()));
    // The text ends with the "!" line that copies the temporary packages.xml into place, then an
    // empty line.
    QVERIFY(handOver.endsWith(("!\t" + s.tmp() + "packages.xml\t" + s.inst() + "packages.xml\n\n").toUtf8()));
    // The temporary list records the versions to be installed.
    UPackages recorded;
    QVERIFY(s.updater->parsePackagesXml(s.tmp() + "packages.xml", &recorded));
    // The temporary list already marks p as installed at the new version 2.
    QCOMPARE(recorded.package("p")->installedVersion.text(), QStringLiteral("2"));
}

void TestUpdateDownload::progress()
{
    standardRepo();
    UpdaterSetup s;
    s.configure(_svc.baseUrl());
    QList<qint64> done, totals;
    QStringList files;
    // The signal carries bytes done, the total, the package and the file being fetched.
    connect(s.updater.get(), &UUpdater::downloadProgress, this,
            [&](qint64 d, qint64 t, const UPackageInfo& info, const QString& file) {
                done << d;
                totals << t;
                files << file;
                QCOMPARE(info.name, QStringLiteral("p"));
            });
    QCOMPARE(runCheck(*s.updater).outcome, QStringLiteral("available"));
    QVERIFY(!totals.isEmpty());
    // The total stays the same for the whole cycle, done never goes down, and the last report
    // equals the total.
    const qint64 total = totals.first();
    for (qint64 t : totals)
        QCOMPARE(t, total);
    for (int i = 1; i < done.size(); ++i)
        QVERIFY(done.at(i) >= done.at(i - 1));
    QCOMPARE(done.last(), total);
    // Both the payload and the installer must show up in the reports.
    QVERIFY(files.contains("lib/a") && files.contains("bin/installer"));
}

void TestUpdateDownload::filesToCopyText_data()
{
    QTest::addColumn<QString>("files"); // file elements of package p
    // Flags apply to the named file; :d means downloaded, :u up to date, and files not named have
    // neither.
    QTest::addColumn<QString>("flags"); // name:flag,... with d downloaded, u up to date
    QTest::addColumn<QStringList>("installed");
    // $T and $D are replaced in filesToCopyText with the temporary and installation folders.
    QTest::addColumn<QString>("expected"); // $T temporary folder, $D installation

    // Every expected text ends with this line for the list itself.
    const QString last = "!\t$Tpackages.xml\t$Dpackages.xml\n";
    // clang-format off
    QTest::newRow("downloaded file") << "<file name='lib/a' sha1='x'/>" << "lib/a:d" << QStringList() << "$Tlib/a\t$Dlib/a\n" + last;
    QTest::newRow("up to date file") << "<file name='lib/a' sha1='x'/>" << "lib/a:u" << QStringList() << last;
    // "-" deletes the installed destination, then the next line copies the source over it inside
    // the installation.
    QTest::newRow("remove and source") << "<file name='lib/b' remove='true' source='lib/a'/>" << "" << QStringList({"lib/b"}) << "-\t$Dlib/b\n$Dlib/a\t$Dlib/b\n" + last;
    // Without a sha1 an exec source yields only a "|" line for the destination; with one, the copy
    // line comes first.
    QTest::newRow("exec source no sha1") << "<file name='bin/x' source='bin/y' exec='true'/>" << "" << QStringList() << "|\t$Dbin/x\n" + last;
    QTest::newRow("exec source with sha1") << "<file name='bin/x' source='bin/y' exec='true' sha1='s'/>" << "" << QStringList() << "$Dbin/y\t$Dbin/x\n|\t$Dbin/x\n" + last;
    // A source entry whose destination already exists produces no line.
    QTest::newRow("source, destination exists") << "<file name='lib/b' source='lib/a'/>" << "" << QStringList({"lib/b"}) << last;
    // A symlink with a source gives an "@" line: the target as written, then the link's path.
    QTest::newRow("symlink with source") << "<symlink name='lib/l' source='s' target='lib/a'/>" << "" << QStringList() << "@\tlib/a\t$Dlib/l\n" + last;
    QTest::newRow("symlink exec with source") << "<symlink name='lib/l' source='s' target='lib/a' exec='true'/>" << "" << QStringList() << "|\t$Dlib/l\n" + last;
    // A symlink without a source produces nothing.
    QTest::newRow("symlink without source") << "<symlink name='lib/l' target='lib/a'/>" << "" << QStringList() << last;
    QTest::newRow("downloaded exec without source") << "<file name='bin/x' sha1='s' exec='true'/>" << "bin/x:d" << QStringList() << "$Tbin/x\t$Dbin/x\n" + last;
    QTest::newRow("removed file") << "<file name='lib/a' remove='true'/>" << "" << QStringList({"lib/a"}) << "-\t$Dlib/a\n" + last;
    // clang-format on
}

void TestUpdateDownload::filesToCopyText()
{
    QFETCH(QString, files);
    QFETCH(QString, flags);
    QFETCH(QStringList, installed);
    QFETCH(QString, expected);
    UpdaterSetup s;
    // No request is made: filesToCopy only reads the parsed list and the folders.
    s.configure(QStringLiteral("http://127.0.0.1:9"));
    for (const QString& f : installed)
        s.install(f, "x");
    put(s.root.path(), "list.xml",
        ("<upackages><package name='p' version='1'>" + files + "</package></upackages>").toUtf8());
    UUpdater& u = *s.updater;
    // Parsing loads the list into the updater, which filesToCopy then reads.
    QVERIFY(u.parsePackagesXml(s.root.path() + "/list.xml"));
    // The package is marked downloaded; its files get their flags from the row below.
    u.packages().package("p")->downloaded = true;
    for (const QString& flag : flags.split(',', Qt::SkipEmptyParts)) {
        UFile* f = u.uFile("p", flag.section(':', 0, 0));
        QVERIFY(f);
        // A file named without :d or :u gets both flags cleared.
        f->downloaded = flag.endsWith(":d");
        f->uptodate = flag.endsWith(":u");
    }
    bool ok = false;
    // The expected text is written with $T and $D and expanded here before the comparison.
    QCOMPARE(u.filesToCopy(QString(), &ok), expected.replace("$T", s.tmp()).replace("$D", s.inst()));
    QVERIFY(ok);
}

void TestUpdateDownload::handOver_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("outcome"); // "delegated" or "error N"
    // doUpdateAfter is whether the do-update setting must still be set after doUpdate.
    QTest::addColumn<bool>("doUpdateAfter");

    // clang-format off
    QTest::newRow("admin: the installed installer") << "admin" << "delegated" << false;
    QTest::newRow("deferred, by a new updater") << "deferred" << "delegated" << false;
    QTest::newRow("user mode: unelevated") << "user" << "delegated" << false;
    // Only the failures to start the installer keep do-update set, so a later attempt can try
    // again.
    QTest::newRow("start refused") << "refused" << "error 7" << true;
    QTest::newRow("no installer for the mode") << "noinstaller" << "error 7" << true;
    QTest::newRow("hand-over list gone") << "nolist" << "error 8" << false;
    // The payload is checked again at hand-over, and the hand-over list itself is too.
    QTest::newRow("payload changed after download") << "changed" << "error 3" << false;
    QTest::newRow("line added to the hand-over") << "added" << "error 6" << false;
    // clang-format on
}

void TestUpdateDownload::handOver()
{
    QFETCH(QString, kind);
    QFETCH(QString, outcome);
    QFETCH(bool, doUpdateAfter);
    standardRepo();
    Platform::FakePlatform fakes;
    UpdaterSetup s;
    s.configure(_svc.baseUrl());
    if (kind == "user")
        s.updater->setMode("user");
    if (kind == "noinstaller")
        s.updater->setMode("nobody");
    QCOMPARE(runCheck(*s.updater).outcome, QStringLiteral("available"));
    s.settings->set("repository", "do-update", true); // as the application does
    const QString handOverPath = s.tmp() + "files-to-copy";
    if (kind == "refused")
        fakes.elevation.result = Platform::AuthorizationCancelled;
    if (kind == "nolist")
        QFile::remove(handOverPath);
    if (kind == "changed")
        put(s.tmp(), "lib/a", "changed after the download");
    if (kind == "added") {
        QFile f(handOverPath);
        QVERIFY(f.open(QIODevice::Append));
        // Appends one extra "|" line to the hand-over list.
        f.write(("|\t" + s.inst() + "lib/a\n").toUtf8());
    }
    UUpdater* u = s.updater.get();
    std::unique_ptr<UUpdater> fresh;
    // A fresh updater told only the two folders must find the waiting update on disk, without a
    // check of its own.
    if (kind == "deferred") {
        fresh.reset(new UUpdater);
        fresh->setTmpLocation(s.tmp());
        fresh->setInstallLocation(s.inst());
        u = fresh.get();
    }
    QString result;
    connect(u, &UUpdater::updateDelegated, this, [&] { result = "delegated"; });
    connect(u, &UUpdater::updateError, this,
            [&](int code, const QString&) { result = QString("error %1").arg(code); });
    // Read before doUpdate, since the expected arguments carry this content's sha1.
    const QByteArray listBytes = readAll(handOverPath);
    u->doUpdate();
    // Compared straight after the call, so the outcome signal must come during doUpdate.
    QCOMPARE(result, outcome);
    QCOMPARE(s.settings->getBool("repository", "do-update"), doUpdateAfter);
    // Every failed hand-over ends the cycle: a later check runs.
    if (outcome.startsWith("error"))
        QVERIFY(!u->isBusy());
    // Installer arguments: the hand-over path, its sha1 in hex, the running program and the
    // canonical installation folder.
    const QStringList expectedArgs = {
        handOverPath,
        QString::fromLatin1(QCryptographicHash::hash(listBytes, QCryptographicHash::Sha1).toHex()),
        QCoreApplication::applicationFilePath(), QDir(s.inst()).canonicalPath()};
    if (kind == "admin" || kind == "deferred" || kind == "refused") {
        QCOMPARE(fakes.elevation.calls.size(), 1);
        // Elevation runs the installer at its installed path, not a downloaded copy.
        QCOMPARE(fakes.elevation.calls.first().program, Platform::installedInstallerPath());
        QCOMPARE(fakes.elevation.calls.first().arguments, expectedArgs);
        QVERIFY(fakes.userLauncher.calls.isEmpty());
    } else if (kind == "user") {
        QVERIFY(fakes.elevation.calls.isEmpty());
        QCOMPARE(fakes.userLauncher.calls.size(), 1);
        // User mode launches bin/installer-user from the installation folder, with the same
        // arguments.
        QCOMPARE(fakes.userLauncher.calls.first().program, s.inst() + "bin/installer-user");
        QCOMPARE(fakes.userLauncher.calls.first().arguments, expectedArgs);
    } else {
        // Failures found before launch reach neither launcher.
        QVERIFY(fakes.elevation.calls.isEmpty());
        QVERIFY(fakes.userLauncher.calls.isEmpty());
    }
}

void TestUpdateDownload::tmpFolderRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a link") << "link";
    QTest::newRow("open to others") << "open";
    QTest::newRow("a file") << "file";
}

void TestUpdateDownload::tmpFolderRefused()
{
    QFETCH(QString, kind);
    standardRepo();
    Platform::FakePlatform fakes;
    UpdaterSetup s;
    s.configure(_svc.baseUrl());
    QString tmp = s.tmp();
    // tmp() ends with "/"; the separator is dropped so the link or folder is made at that path
    // itself.
    tmp.chop(1);
    if (kind == "link") {
        QDir().mkpath(s.root.path() + "/elsewhere");
        QVERIFY(QFile::link(s.root.path() + "/elsewhere", tmp));
    } else if (kind == "open") {
        QVERIFY(QDir().mkpath(tmp));
        // Permissions 0777 leave the folder writable by everyone.
        QVERIFY(chmod(QFile::encodeName(tmp).constData(), 0777) == 0);
    } else {
        // A plain file named tmp sits where the temporary folder belongs.
        put(s.root.path(), "tmp", "x");
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Temporary folder refused"));
    QCOMPARE(runCheck(*s.updater).outcome, QStringLiteral("error 1"));
    // The check fails before a single request reaches the service.
    QVERIFY(repositoryRequests(_svc).isEmpty());
    // A waiting hand-over in such a folder is dropped.
    s.settings->set("repository", "do-update", true);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Temporary folder refused"));
    QSignalSpy errors(s.updater.get(), &UUpdater::updateError);
    s.updater->doUpdate();
    QCOMPARE(errors.size(), 1);
    // Error 8, as in the handOver row where the hand-over list is gone.
    QCOMPARE(errors.first().first().toInt(), 8);
    // The waiting hand-over is dropped from the settings and never started.
    QVERIFY(!s.settings->getBool("repository", "do-update"));
    QVERIFY(fakes.elevation.calls.isEmpty());
}

void TestUpdateDownload::abortStopsCycle()
{
    standardRepo();
    // The compressed payload stalls, so the cycle is still inside its download when abort() is
    // called.
    _svc.addFault("repo:a.gz", "stall", "5");
    UpdaterSetup s;
    s.configure(_svc.baseUrl());
    QSignalSpy aborted(s.updater.get(), &UUpdater::updateAborted);
    QSignalSpy progress(s.updater.get(), &UUpdater::downloadProgress);
    QSignalSpy errors(s.updater.get(), &UUpdater::updateError);
    s.updater->start();
    // Waits until the stalled request has reached the service.
    QTRY_VERIFY_WITH_TIMEOUT(repositoryRequests(_svc).contains("/updates/linux/lib/a.gz"), 60000);
    s.updater->abort();
    QCOMPARE(aborted.size(), 1);
    // After abort the updater still reports busy, with no update pending, until reset.
    QVERIFY(s.updater->isBusy());
    QVERIFY(!s.updater->isUpdatePending());
    s.updater->update(); // nothing until a new cycle
    s.updater->start();
    QTest::qWait(200);
    // Neither update() nor a second start() makes a request during the next 200 ms: the aborted
    // cycle keeps the updater from starting again.
    QCOMPARE(repositoryRequests(_svc).last(), QStringLiteral("/updates/linux/lib/a.gz"));
    QVERIFY(errors.isEmpty());
    // reset ends the aborted cycle and empties the package list.
    s.updater->reset();
    QVERIFY(!s.updater->isBusy());
    QVERIFY(s.updater->packages().isEmpty());
}

// A new version published between the download and the hand-over: the
// waiting update is dropped without a word and the new one fetched.
void TestUpdateDownload::staleHandOverCheckedAfresh()
{
    standardRepo();
    Platform::FakePlatform fakes;
    UpdaterSetup s;
    s.configure(_svc.baseUrl());
    QCOMPARE(runCheck(*s.updater).outcome, QStringLiteral("available"));
    s.settings->set("repository", "do-update", true); // as the application does
    // reset ends the cycle, while do-update stays set as a waiting hand-over.
    s.updater->reset();

    const QByteArray newer = "version three\n";
    // Version 3 with new lib/a content, published with serial 2.
    const QByteArray xml = RepoBuilder::list(
        "<package name='p' version='3'>" + RepoBuilder::fileElement("lib/a", newer) +
            RepoBuilder::fileElement("bin/installer", installerBytes, "updater='exec'") + "</package>",
        "3", 2);
    put(_repo.path(), "linux/packages.xml", xml);
    put(_repo.path(), "linux/packages.xml.sig", RepoBuilder::sign(xml));
    put(_repo.path(), "linux/lib/a", newer);
    put(_repo.path(), "linux/lib/a.gz", RepoBuilder::gzip(newer));

    QSignalSpy errors(s.updater.get(), &UUpdater::updateError);
    QCOMPARE(runCheck(*s.updater).outcome, QStringLiteral("available"));
    QVERIFY(errors.isEmpty());
    QVERIFY(fakes.elevation.calls.isEmpty());
    // The stale hand-over was dropped: no elevation, no error, and do-update cleared.
    QVERIFY(!s.settings->getBool("repository", "do-update"));
    QCOMPARE(readAll(s.tmp() + "lib/a"), newer);
    // The new hand-over list names the freshly fetched payload.
    QVERIFY(readAll(s.tmp() + "files-to-copy").contains((s.tmp() + "lib/a").toUtf8()));
    // The list the installer checks is the new one, as signed.
    QCOMPARE(readAll(s.tmp() + "signed-packages.xml"), xml);
    QCOMPARE(readAll(s.tmp() + "signed-packages.xml.sig"), RepoBuilder::sign(xml));
}

// A hand-over the check could not start keeps waiting, and the next check
// tries it again instead of finding the updater busy for good.
void TestUpdateDownload::failedStartOnTheCheckPathChecksAgain()
{
    standardRepo();
    Platform::FakePlatform fakes;
    UpdaterSetup s;
    s.configure(_svc.baseUrl());
    QCOMPARE(runCheck(*s.updater).outcome, QStringLiteral("available"));
    s.settings->set("repository", "do-update", true);
    s.updater->reset();
    // The check path will find do-update set and try the hand-over, which the fake elevation now
    // cancels.
    fakes.elevation.result = Platform::AuthorizationCancelled;
    QCOMPARE(runCheck(*s.updater).outcome, QStringLiteral("error 7"));
    QVERIFY(!s.updater->isBusy());
    // The refusal keeps the update waiting and leaves the updater idle.
    QVERIFY(s.settings->getBool("repository", "do-update"));
    QCOMPARE(fakes.elevation.calls.size(), 1);

    // With elevation now succeeding, a plain start() retries the hand-over, delegates it, and
    // clears do-update.
    fakes.elevation.result = Platform::Started;
    QSignalSpy delegated(s.updater.get(), &UUpdater::updateDelegated);
    s.updater->start();
    QTRY_COMPARE_WITH_TIMEOUT(delegated.size(), 1, 60000);
    QCOMPARE(fakes.elevation.calls.size(), 2);
    QVERIFY(!s.settings->getBool("repository", "do-update"));
}

QTEST_GUILESS_MAIN(TestUpdateDownload)
#include "tst_updatedownload.moc"
