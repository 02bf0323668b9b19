// The check cycle against the local stand-in's repository: the signed list,
// what a check decides, redirects, and the request faults.
// vk-test-labels: unit localservice
#include "appinfo.h"
#include "inifile.h"
#include "localservicerunner.h"
#include "repobuilder.h"
#include "uupdater.h"

#include <QDir>
#include <QtTest>

// Tests the update check cycle of UUpdater against a local service that LocalServiceRunner starts
// once, serving a repository built in a temporary folder. initTestCase launches the service on
// that folder. Before each test, init empties the folder and clears the service's faults and
// recorded calls. Each test then writes packages.xml, its signature and payload files, builds an
// UpdaterSetup aimed at the service's base URL and runs one check with runCheck. Results are
// judged by the outcome text, the ordered request paths from repositoryRequests, and the updater's
// busy state and package list afterwards.
class TestUpdateCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void signedList_data();
    void signedList();
    void decisions_data();
    void decisions();
    void redirects_data();
    void redirects();
    void listFaults_data();
    void listFaults();
    void afterErrorNextStartChecks();
    void replayedListRefused_data();
    void replayedListRefused();
    void packageManagerInstallation_data();
    void packageManagerInstallation();

private:
    void clearRepo();
    // Repository folder the service serves; it lives for the whole test case, so init empties it
    // instead of replacing it.
    QTemporaryDir _repo;
    // The service is started once in initTestCase and shared by every test, so its faults and call
    // log must be reset between tests.
    LocalServiceRunner _svc;
};

void TestUpdateCheck::initTestCase()
{
    // Every test here needs a list signed with the private key, so without the key nothing can
    // run.
    if (!RepoBuilder::haveKey())
        QSKIP("the build was given an outside repository key; no private key to sign with");
    // Set before start() so the service is launched already pointing at the temporary repository.
    _svc.setExtraArguments({QStringLiteral("--repository"), _repo.path()});
    QVERIFY2(_svc.start(), qPrintable(_svc.errorString()));
}

void TestUpdateCheck::cleanupTestCase()
{
    _svc.stop();
    // decisions sets this global to point the updater at a status file; it is cleared here as well
    // so nothing that runs later sees it.
    AppInfo::applocation.clear();
}

void TestUpdateCheck::init()
{
    // Files left by the previous test would otherwise be served, and stale faults or logged calls
    // would skew what repositoryRequests returns.
    clearRepo();
    _svc.clearFaults();
    _svc.control(QStringLiteral("calls/clear"));
}

void TestUpdateCheck::clearRepo()
{
    QDir d(_repo.path());
    // Only the folder's contents are removed; the folder itself stays, because the service was
    // started with its path.
    for (const QString& e : d.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        QDir sub(d.filePath(e));
        // A QDir on a plain file does not exist, which tells folders, removed recursively, from
        // files, removed one by one.
        if (sub.exists())
            sub.removeRecursively();
        else
            d.remove(e);
    }
}

// Parent folders are created first so nested paths such as linux/lib/a can be written. A failed
// QVERIFY returns only from this helper, so the test records the failure but carries on.
static void put(const QString& root, const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(root + "/" + path).absolutePath());
    QFile f(root + "/" + path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// By default the file is also written gzip-compressed next to the plain copy; the valid check only
// requests the ".gz", so the plain one is the fallback.
static void putRepoFile(const QString& root, const QString& path, const QByteArray& data, bool gz = true)
{
    put(root, path, data);
    if (gz)
        put(root, path + ".gz", RepoBuilder::gzip(data));
}

// The signature covers these exact bytes, so any later change to the served list makes the pair
// fail to verify.
static void putRepoList(const QString& root, const QString& folder, const QByteArray& xml)
{
    put(root, folder + "/packages.xml", xml);
    put(root, folder + "/packages.xml.sig", RepoBuilder::sign(xml));
}

void TestUpdateCheck::signedList_data()
{
    // kind picks how the list or its signature is damaged; outcome is what runCheck reports.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("outcome");
    // clang-format off
    QTest::newRow("valid") << "valid" << "available";
    // A missing signature file expects the same code as a missing list, while a signature that is
    // present but does not match expects error 6.
    QTest::newRow("no signature") << "nosig" << "error 1";
    QTest::newRow("edited list") << "edited" << "error 6";
    QTest::newRow("another key") << "otherkey" << "error 6";
    QTest::newRow("truncated signature") << "shortsig" << "error 6";
    // The bytes are validly signed, so only parsing can reject them.
    QTest::newRow("signed, not a list") << "notxml" << "error 6";
    QTest::newRow("no list") << "nolist" << "error 1";
    // clang-format on
}

void TestUpdateCheck::signedList()
{
    QFETCH(QString, kind);
    QFETCH(QString, outcome);
    const QByteArray data = "payload";
    QByteArray xml = RepoBuilder::list("<package name='p' version='1'>" +
                                       RepoBuilder::fileElement("lib/a", data).toUtf8() + "</package>");
    // Replaced before signing, so the signature matches this broken text.
    if (kind == "notxml")
        xml = "<upackages>";
    putRepoFile(_repo.path(), "linux/lib/a", data);
    if (kind != "nolist")
        put(_repo.path(), "linux/packages.xml", kind == "edited" ? QByteArray(xml).replace("p'", "q'") : xml);
    QByteArray sig = RepoBuilder::sign(xml);
    if (kind == "otherkey")
        sig = RepoBuilder::signWithOtherKey(xml);
    if (kind == "shortsig")
        sig.chop(1);
    if (kind != "nosig")
        put(_repo.path(), "linux/packages.xml.sig", sig);

    UpdaterSetup s;
    s.configure(_svc.baseUrl());
    const CheckOutcome r = runCheck(*s.updater);
    QCOMPARE(r.outcome, outcome);
    const QStringList requests = repositoryRequests(_svc);
    // A good list leads to exactly three requests in order: list, signature, then the ".gz" of its
    // one file, with no plain copy asked for.
    if (kind == "valid") {
        QCOMPARE(requests, QStringList({"/updates/linux/packages.xml", "/updates/linux/packages.xml.sig",
                                        "/updates/linux/lib/a.gz"}));
        return;
    }
    // Every failure row names packages.xml as the file at fault.
    QCOMPARE(r.file, QStringLiteral("packages.xml"));
    // Nothing the list names is fetched, and the cycle is over.
    for (const QString& path : requests)
        QVERIFY2(path.contains("packages.xml"), qPrintable(path));
    // The cycle must end on the error, leaving the updater idle with no packages, so a later start
    // checks again.
    QVERIFY(!s.updater->isBusy());
    QVERIFY(s.updater->packages().isEmpty());
}

// Each row: the repository's packages, what is installed, and what the
// check decides (with the files it fetches).
void TestUpdateCheck::decisions_data()
{
    // %A% placeholders are filled in decisions with the hash and sizes of "new data".
    QTest::addColumn<QString>("packages");  // inside <upackages>, %A% the data of lib/a
    QTest::addColumn<QString>("installed"); // the installed list, empty: none
    QTest::addColumn<QStringList>("files"); // installed files: name=content
    QTest::addColumn<QString>("status");    // the status file
    QTest::addColumn<QString>("domain");
    QTest::addColumn<bool>("checkHash");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QStringList>("fetched");

    // %SHA%, %SIZE% and %GZ% are replaced in decisions with the sha1, length and gzip length of
    // "new data".
    const QString a = "<file name='lib/a' sha1='%SHA%' size='%SIZE%' gzSize='%GZ%'/>";
    // %PRIO% is emptied unless a row substitutes a priority attribute first.
    const QString pkg = "<package name='p' version='2'%PRIO%>" + a + "</package>";
    // Installed list saying p is at version 1, older than the repository's version 2.
    const QString inst1 = "<upackages><package name='p' version='1'><status state='installed' version='1'/>"
                          "</package></upackages>";
    // Installed list saying p is already at version 2.
    const QString inst2 = "<upackages><package name='p' version='2'><status state='installed' version='2'/>"
                          "</package></upackages>";
    // old differs from the repository's data; same equals it byte for byte.
    const QStringList old = {"lib/a=old"};
    const QStringList same = {"lib/a=new data"};
    // The only fetch a fetching row expects: the compressed copy of lib/a.
    const QStringList gz = {"/updates/linux/lib/a.gz"};

    // clang-format off
    QTest::newRow("newer package, file differs") << pkg << inst1 << old << "" << "" << false << "available" << gz;
    // A newer version alone does not fetch: the installed file already matches the announced
    // digest, so the check finds nothing to do.
    QTest::newRow("newer package, file matches") << pkg << inst1 << same << "" << "" << false << "none" << QStringList();
    // With the version unchanged and hash checking off, differing content goes unnoticed.
    QTest::newRow("same version, content differs, no hash check") << pkg << inst2 << old << "" << "" << false << "none" << QStringList();
    QTest::newRow("same version, content differs, hash check") << pkg << inst2 << old << "" << "" << true << "available" << gz;
    // Without an installed list the file is compared by hash even though checkHash is false; here
    // it matches, so nothing is fetched.
    QTest::newRow("no installed list forces hashes") << pkg << "" << same << "" << "" << false << "none" << QStringList();
    QTest::newRow("no installed list, file differs") << pkg << "" << old << "" << "" << false << "available" << gz;
    // The status rows are tab-separated lines of name, a field the test leaves as x, and state; an
    // extra package is fetched only when its status says installed ok.
    QTest::newRow("extra without status skipped") << QString(pkg).replace("%PRIO%", " priority='extra'") << inst1 << old << "" << "" << false << "none" << QStringList();
    QTest::newRow("extra while installed fetched") << QString(pkg).replace("%PRIO%", " priority='extra'") << inst1 << old << "p\tx\tinstalled ok" << "" << false << "available" << gz;
    // An optional package is skipped when marked deinstalled and fetched with any other state
    // these rows show, such as hold.
    QTest::newRow("optional while deinstalled skipped") << QString(pkg).replace("%PRIO%", " priority='optional'") << inst1 << old << "p\tx\tdeinstalled" << "" << false << "none" << QStringList();
    QTest::newRow("optional otherwise fetched") << QString(pkg).replace("%PRIO%", " priority='optional'") << inst1 << old << "p\tx\thold" << "" << false << "available" << gz;
    // Packages wrapped in a domain element count only when its name equals the service domain set
    // on the updater.
    QTest::newRow("matching domain") << "<domain name='example.test'>" + pkg + "</domain>" << inst1 << old << "" << "example.test" << false << "available" << gz;
    QTest::newRow("other domain") << "<domain name='other.test'>" + pkg + "</domain>" << inst1 << old << "" << "example.test" << false << "none" << QStringList();
    // Remove, source and symlink entries expect no fetch at all: they are decided from the
    // installation folder alone.
    QTest::newRow("remove, target gone") << "<package name='p' version='2'><file name='lib/gone' remove='true'/></package>" << inst1 << old << "" << "" << false << "none" << QStringList();
    QTest::newRow("remove, target present") << "<package name='p' version='2'><file name='lib/a' remove='true'/></package>" << inst1 << old << "" << "" << false << "available" << QStringList();
    QTest::newRow("source, target present") << "<package name='p' version='2'><file name='lib/b' source='lib/a'/></package>" << inst1 << QStringList({"lib/a=x", "lib/b=x"}) << "" << "" << false << "none" << QStringList();
    QTest::newRow("source, target missing") << "<package name='p' version='2'><file name='lib/b' source='lib/a'/></package>" << inst1 << QStringList({"lib/a=x"}) << "" << "" << false << "available" << QStringList();
    QTest::newRow("symlink missing") << "<package name='p' version='2'><symlink name='lib/l' source='x' target='lib/a'/></package>" << inst1 << old << "" << "" << false << "available" << QStringList();
    // The package named after the client is weighed against the client's own version: these rows
    // expect 2.0.4 to be older than the running client and 2.0.6 newer.
    QTest::newRow("client newer than its package") << QString(pkg).replace("name='p' version='2'", "name='vantorkiv' version='2.0.4'") << "" << old << "" << "" << false << "none" << QStringList();
    QTest::newRow("client older than its package") << QString(pkg).replace("name='p' version='2'", "name='vantorkiv' version='2.0.6'") << "" << old << "" << "" << false << "available" << gz;
    // clang-format on
}

void TestUpdateCheck::decisions()
{
    QFETCH(QString, packages);
    QFETCH(QString, installed);
    QFETCH(QStringList, files);
    QFETCH(QString, status);
    QFETCH(QString, domain);
    QFETCH(bool, checkHash);
    QFETCH(QString, outcome);
    QFETCH(QStringList, fetched);

    const QByteArray data = "new data";
    // Placeholders are filled with values from data; for "new data" %SIZE% becomes 8, and %GZ% the
    // length of its gzip form.
    packages.replace("%PRIO%", "")
        .replace("%SHA%", RepoBuilder::sha1(data))
        .replace("%SIZE%", QString::number(data.size()))
        .replace("%GZ%", QString::number(RepoBuilder::gzip(data).size()));
    putRepoFile(_repo.path(), "linux/lib/a", data);
    putRepoList(_repo.path(), "linux", RepoBuilder::list(packages));

    UpdaterSetup s;
    s.configure(_svc.baseUrl());
    // Both settings must be in place before runCheck, since the check reads them as it decides.
    s.updater->setServiceDomain(domain);
    s.updater->setCheckHash(checkHash);
    // An empty installed column means no installed list is written.
    if (!installed.isEmpty())
        s.install("packages.xml", installed.toUtf8());
    for (const QString& f : files)
        s.install(f.section('=', 0, 0), f.section('=', 1).toUtf8());
    // The status file is written under this folder, where the priority rows need the check to find
    // it.
    AppInfo::applocation = s.root.path() + "/app/";
    put(AppInfo::applocation, "status", status.toUtf8());

    const CheckOutcome r = runCheck(*s.updater);
    // Cleared straight after the check, so later rows and tests do not inherit this row's status
    // file.
    AppInfo::applocation.clear();
    QCOMPARE(r.outcome, outcome);
    // mid(2) drops the list and signature requests, leaving only the payload fetches.
    QStringList requests = repositoryRequests(_svc).mid(2);
    QCOMPARE(requests, fetched);
    // Every row, including those that decide none, must record the time of the last check.
    QVERIFY(!s.settings->getString("repository", "last-update-check").isEmpty());
}

void TestUpdateCheck::redirects_data()
{
    // mode and value become a fault on the list request; firstFile is where lib/a.gz must be
    // fetched from.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("firstFile"); // the path the package's file came from
    // clang-format off
    QTest::newRow("302 moves the base, relative Location") << "redirect" << "/updates/mirror" << "available" << "/updates/mirror/linux/lib/a.gz";
    // %BASE% is replaced in redirects with the service's base URL.
    QTest::newRow("302 to an absolute http Location") << "redirect" << "%BASE%/repo/dists" << "available" << "/repo/dists/linux/lib/a.gz";
    // The "redirects" mode chains that many redirects: 10 are followed, 11 fail the check.
    QTest::newRow("10 redirects followed") << "redirects" << "10" << "available" << "/updates/linux/lib/a.gz";
    QTest::newRow("11 redirects refused") << "redirects" << "11" << "error 1" << QString();
    // A redirect to a file: URL is refused rather than followed.
    QTest::newRow("file: refused") << "redirect" << "file:///etc" << "error 1" << QString();
    // clang-format on
}

void TestUpdateCheck::redirects()
{
    QFETCH(QString, mode);
    QFETCH(QString, value);
    QFETCH(QString, outcome);
    QFETCH(QString, firstFile);
    const QByteArray data = "new data";
    const QByteArray xml = RepoBuilder::list("<package name='p' version='2'>" +
                                             RepoBuilder::fileElement("lib/a", data).toUtf8() + "</package>");
    // The real list lives only where the redirect points, so the base must move.
    for (const QString& folder : {QStringLiteral("mirror/linux"), QStringLiteral("linux")}) {
        putRepoFile(_repo.path(), folder + "/lib/a", data);
        putRepoList(_repo.path(), folder, xml);
    }
    // Turns the absolute-Location row into a URL on the running service.
    value.replace("%BASE%", _svc.baseUrl());
    // The chain mode passes -1 as the fault's last argument, the single redirect passes 1.
    _svc.addFault("repo:packages.xml", mode, value, mode == "redirects" ? -1 : 1);

    UpdaterSetup s;
    s.configure(_svc.baseUrl());
    const CheckOutcome r = runCheck(*s.updater);
    QCOMPARE(r.outcome, outcome);
    // Failing rows have no file to trace.
    if (firstFile.isEmpty())
        return;
    const QStringList requests = repositoryRequests(_svc);
    // The signature and the file must come from the base the redirect chose. For
    // /updates/mirror/linux/lib/a.gz the request before it is
    // /updates/mirror/linux/packages.xml.sig.
    QCOMPARE(requests.last(), firstFile);
    QCOMPARE(requests.at(requests.size() - 2), QString(firstFile).replace("lib/a.gz", "packages.xml.sig"));
}

void TestUpdateCheck::listFaults_data()
{
    // target names the request the fault applies to; mode and value describe the fault.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("value");
    // clang-format off
    QTest::newRow("list 404") << "repo:packages.xml" << "status" << "404";
    QTest::newRow("list 500") << "repo:packages.xml" << "status" << "500";
    // A stall of 10 outlasts the 1.5 s transfer time-out listFaults sets, so the time-out ends it.
    QTest::newRow("list stalls") << "repo:packages.xml" << "stall" << "10";
    QTest::newRow("list dropped") << "repo:packages.xml" << "drop" << "10";
    // An empty value with oversize gives a body that never ends.
    QTest::newRow("list without end") << "repo:packages.xml" << "oversize" << "";
    QTest::newRow("signature stalls") << "repo:packages.xml.sig" << "stall" << "3";
    QTest::newRow("signature too long") << "repo:packages.xml.sig" << "oversize" << "5000";
    // clang-format on
}

void TestUpdateCheck::listFaults()
{
    QFETCH(QString, target);
    QFETCH(QString, mode);
    QFETCH(QString, value);
    // A valid signed list is in place, so any failure comes from the injected fault alone.
    putRepoList(_repo.path(), "linux", RepoBuilder::list("<package name='p' version='2'/>"));
    _svc.addFault(target, mode, value);
    UpdaterSetup s;
    s.configure(_svc.baseUrl());
    // Stall rows shorten the transfer time-out to 1.5 s so the check fails long before the stall
    // ends.
    if (mode == "stall")
        s.updater->setTransferTimeout(1500);
    const CheckOutcome r = runCheck(*s.updater);
    // Every request fault ends the check with error 1 blamed on packages.xml, and the updater
    // idle.
    QCOMPARE(r.outcome, QStringLiteral("error 1"));
    QCOMPARE(r.file, QStringLiteral("packages.xml"));
    QVERIFY(!s.updater->isBusy());
    // Whatever arrived of the list is cut off below 64 KiB rather than stored whole; a file that
    // was never kept has size 0 and also passes.
    QVERIFY(QFileInfo(s.tmp() + "packages.xml").size() < 64 * 1024);
}

void TestUpdateCheck::afterErrorNextStartChecks()
{
    UpdaterSetup s;
    s.configure(_svc.baseUrl());
    // The repository is empty after init, so the first check fails.
    QCOMPARE(runCheck(*s.updater).outcome, QStringLiteral("error 1"));
    // A list is published only after the failure, so the second check can succeed only if the
    // error ended the first cycle.
    putRepoList(_repo.path(), "linux", RepoBuilder::list("<package name='p' version='2'/>"));
    // A timer tick is a start(): the cycle ended with the error, so it checks again.
    QCOMPARE(runCheck(*s.updater).outcome, QStringLiteral("none"));
}

// The list is fetched over plain HTTP: an older list, validly signed, must
// not take the installation back once a newer one was accepted.
void TestUpdateCheck::replayedListRefused_data()
{
    QTest::addColumn<qint64>("first");     // serial of the list accepted first; -2: none fetched
    QTest::addColumn<qint64>("installed"); // serial of the installed list; -1: none
    QTest::addColumn<qint64>("second");    // serial of the list fetched next; -1: none
    QTest::addColumn<QString>("outcome");
    // clang-format off
    QTest::newRow("older after newer") << qint64(5) << qint64(-1) << qint64(4) << "error 6";
    // After a list with a serial was accepted, a list without one is refused too.
    QTest::newRow("none after one") << qint64(5) << qint64(-1) << qint64(-1) << "error 6";
    QTest::newRow("same again") << qint64(5) << qint64(-1) << qint64(5) << "none";
    QTest::newRow("newer") << qint64(5) << qint64(-1) << qint64(6) << "none";
    // first -2 skips the first check; a new installation accepts a list without serial.
    QTest::newRow("fresh installation, list without serial") << qint64(-2) << qint64(-1) << qint64(-1) << "none";
    // A serial on the installed list bounds what is accepted, even with nothing recorded in the
    // settings.
    QTest::newRow("older than the installed list, fresh settings") << qint64(-2) << qint64(7) << qint64(6) << "error 6";
    // clang-format on
}

void TestUpdateCheck::replayedListRefused()
{
    QFETCH(qint64, first);
    QFETCH(qint64, installed);
    QFETCH(qint64, second);
    QFETCH(QString, outcome);
    const QString package = "<package name='p' version='1'/>";
    UpdaterSetup s;
    s.configure(_svc.baseUrl());
    // The installed list is written straight into the installation folder with the given serial
    // and no signature.
    if (installed >= 0)
        put(s.inst(), "packages.xml", RepoBuilder::list(package, "1", installed));
    // The first check must accept the list; later checks are compared against it.
    if (first > -2) {
        putRepoList(_repo.path(), "linux", RepoBuilder::list(package, "1", first));
        QCOMPARE(runCheck(*s.updater).outcome, QStringLiteral("none"));
    }
    putRepoList(_repo.path(), "linux", RepoBuilder::list(package, "1", second));
    // Registered before the check; QtTest fails the test if an ignored message is never emitted,
    // so refusals must log this warning.
    if (outcome != "none")
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("older than one accepted before"));
    QCOMPARE(runCheck(*s.updater).outcome, outcome);
    // A refusal also ends the cycle.
    QVERIFY(!s.updater->isBusy());
}

void TestUpdateCheck::packageManagerInstallation_data()
{
    QTest::addColumn<QString>("installation"); // "{home}": a folder of the user's
    QTest::addColumn<bool>("owned");
    // Installed, the program lies in <prefix>/lib/vantorkiv: the installation
    // folder is <prefix>/lib, and the prefix decides.
    QTest::newRow("/usr") << "/usr" << true;
    QTest::newRow("/usr/lib") << "/usr/lib" << true;
    QTest::newRow("/usr/local/lib") << "/usr/local/lib" << true;
    QTest::newRow("/lib") << "/lib" << true;
    QTest::newRow("/opt/vantorkiv/lib") << "/opt/vantorkiv/lib" << false;
    QTest::newRow("a home folder") << "{home}/.local/lib" << false;
}

void TestUpdateCheck::packageManagerInstallation()
{
    QFETCH(QString, installation);
    QFETCH(bool, owned);
    UpdaterSetup s;
    s.configure(_svc.baseUrl());
    // {home} becomes a folder under the setup's own root, outside any system prefix.
    s.updater->setInstallLocation(installation.replace("{home}", s.root.path()));
    if (owned)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("belongs to the system's package manager"));
    // Not owned: the check asks the (empty) repository.
    QCOMPARE(runCheck(*s.updater).outcome, QString(owned ? "none" : "error 1"));
    // An owned installation decides none without any repository request; the others ask the empty
    // repository and fail with error 1.
    QCOMPARE(repositoryRequests(_svc).isEmpty(), owned);
    QVERIFY(!s.updater->isBusy());
}

QTEST_GUILESS_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
