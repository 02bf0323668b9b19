// The whole update path: the updater checks the stand-in's repository,
// downloads and hands over; the built installer, started through the pkexec
// backend with a stand-in pkexec, installs into a temporary installation
// offscreen and starts the client (a recorder) again.
// vk-test-labels: unit localservice
#include "fakes.h"
#include "linuxbackends.h"
#include "listsignature.h"
#include "localservicerunner.h"
#include "platform.h"
#include "repobuilder.h"
#include "scripttools.h"
#include "uupdater.h"

#include <QCryptographicHash>
#include <QDir>
#include <QtTest>

#include <functional>

#include <sys/stat.h>

namespace {

const QByteArray oldContent = "old content\n";
const QByteArray newContent = "new content\n";
const QByteArray postScript = "#!/bin/sh\nprintf '%s|' \"$@\" > \"$(dirname \"$0\")/../post-ran\"\n";

bool writeFile(const QString& path, const QByteArray& data, bool exec = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        return false;
    f.close();
    return !exec || f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                     QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

// The pkexec backend, pointed at a stand-in that runs the program as we
// are, naming us as the invoking user as pkexec does, without a display.
// The program is the installer copied into the installation (the updater
// asks for the installed one) and the client is the installation's.
class HandOverElevation : public Platform::Elevation
{
public:
    QString pkexec, installer, client;
    std::function<void(const QStringList&)> beforeStart;
    QList<QStringList> calls;

    int runAsAdministrator(const QString& program, const QStringList& arguments) override
    {
        Q_UNUSED(program);
        QStringList args = arguments;
        if (args.size() >= 3)
            args[2] = client;
        calls << args;
        if (beforeStart)
            beforeStart(args);
        return Platform::PkexecElevation(pkexec).runAsAdministrator(installer, args);
    }
};

// The content of a file, or a mark when it cannot be read.
QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TestInstallerEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void updateInstallsAndRestarts();
    void listEditedAfterHandOver();
    void nothingInstalledWritableByOthers();
    void listNotSignedRefusedByTheInstaller();
    void replayedListRefusedAfterNewer();

private:
    // Repository, installation and updater; the check finds the update.
    // False when any of it failed.
    bool prepare(UpdaterSetup& s, const QString& postMode = "755",
                 qint64 serial = ListSignature::buildFloor());
    void prepareSteps(UpdaterSetup& s, const QString& postMode, qint64 serial);
    QString record(UpdaterSetup& s) const { return s.root.path() + "/client-record"; }
    // The update handed over; the arguments the installer started the
    // client again with.
    QStringList updateAndRestart(UpdaterSetup& s);
    // The installation as it was before the update.
    void verifyNothingInstalled(const QString& inst);

    QTemporaryDir _repo;
    QTemporaryDir _scripts;
    LocalServiceRunner _svc;
    QByteArray _installer;
    HandOverElevation _elevation;
};

void TestInstallerEndToEnd::initTestCase()
{
    if (!RepoBuilder::haveKey())
        QSKIP("the build was given an outside repository key; no private key to sign with");
    QFile built(VK_BINARY_DIR "/bin/installer");
    QVERIFY2(built.open(QIODevice::ReadOnly), "the installer program is built with the suites");
    _installer = built.readAll();
    _elevation.pkexec = _scripts.path() + "/pkexec";
    QVERIFY(writeFile(_elevation.pkexec,
                      "#!/bin/sh\nPKEXEC_UID=$(id -u) QT_QPA_PLATFORM=offscreen exec \"$@\"\n", true));
    _svc.setExtraArguments({"--repository", _repo.path()});
    QVERIFY2(_svc.start(), qPrintable(_svc.errorString()));
    Platform::setElevation(&_elevation);
}

void TestInstallerEndToEnd::cleanupTestCase()
{
    Platform::setElevation(nullptr);
    _svc.stop();
}

void TestInstallerEndToEnd::init()
{
    QDir(_repo.path() + "/linux").removeRecursively();
    _elevation.calls.clear();
    _elevation.beforeStart = nullptr;
}

bool TestInstallerEndToEnd::prepare(UpdaterSetup& s, const QString& postMode, qint64 serial)
{
    prepareSteps(s, postMode, serial);
    return !QTest::currentTestFailed();
}

void TestInstallerEndToEnd::prepareSteps(UpdaterSetup& s, const QString& postMode, qint64 serial)
{
    const QString installerSha1 =
        QString::fromLatin1(QCryptographicHash::hash(_installer, QCryptographicHash::Sha1).toHex());
    const QString installerElement =
        QString("<file name='bin/installer' sha1='%1' size='%2' updater='exec'/>")
            .arg(installerSha1)
            .arg(_installer.size());
    // Version 2: a changed file, a removal, a link and a command brought
    // along, the installer itself unchanged.
    const QByteArray list =
        RepoBuilder::list("<package name='p' version='2'>" + RepoBuilder::fileElement("lib/a", newContent) +
                              RepoBuilder::fileElement("lib/post.sh", postScript, "mode='" + postMode + "'") +
                              installerElement +
                              "<file name='old.txt' remove='true'/>"
                              "<symlink name='a-link' target='lib/a' source='lib/a'/>" +
                              QString("<file name='bin/post.sh' source='lib/post.sh' exec='true' sha1='%1'/>")
                                  .arg(RepoBuilder::sha1(postScript)) +
                              "</package>",
                          "2.1", serial);
    const auto put = [this](const QString& name, const QByteArray& data) {
        QVERIFY(writeFile(_repo.path() + "/linux/" + name, data));
    };
    put("packages.xml", list);
    put("packages.xml.sig", RepoBuilder::sign(list));
    put("lib/a", newContent);
    put("lib/a.gz", RepoBuilder::gzip(newContent));
    put("lib/post.sh", postScript);
    put("lib/post.sh.gz", RepoBuilder::gzip(postScript));

    s.configure(_svc.baseUrl());
    const QString inst = s.inst();
    QVERIFY(writeFile(inst + "bin/installer", _installer, true));
    QVERIFY(writeFile(inst + "bin/VantorKiv",
                      "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + record(s).toUtf8() + ".tmp'\nmv '" +
                          record(s).toUtf8() + ".tmp' '" + record(s).toUtf8() + "'\n",
                      true));
    QVERIFY(writeFile(inst + "lib/a", oldContent));
    QVERIFY(writeFile(inst + "old.txt", "to be removed\n"));
    QVERIFY(writeFile(inst + "packages.xml",
                      "<upackages><package name='p' version='1'><status state='installed' version='1'/>"
                      "<file name='lib/a' sha1='" +
                          RepoBuilder::sha1(oldContent).toUtf8() + "'/>" + installerElement.toUtf8() +
                          "</package></upackages>\n"));
    _elevation.installer = QFileInfo(inst + "bin/installer").canonicalFilePath();
    _elevation.client = QFileInfo(inst + "bin/VantorKiv").canonicalFilePath();

    const CheckOutcome r = runCheck(*s.updater);
    QCOMPARE(r.outcome, QString("available"));
}

QStringList TestInstallerEndToEnd::updateAndRestart(UpdaterSetup& s)
{
    s.updater->doUpdate();
    if (!ScriptTools::waitForFile(record(s), 120000))
        return {"the installer never started the client again"};
    return ScriptTools::readRecord(record(s));
}

void TestInstallerEndToEnd::verifyNothingInstalled(const QString& inst)
{
    QCOMPARE(contentOf(inst + "lib/a"), oldContent);
    QVERIFY(QFileInfo::exists(inst + "old.txt"));
    QVERIFY(!QFileInfo::exists(inst + "a-link"));
    QVERIFY(!QFileInfo::exists(inst + "post-ran"));
    QVERIFY(contentOf(inst + "packages.xml").contains("version='1'"));
}

void TestInstallerEndToEnd::updateInstallsAndRestarts()
{
    UpdaterSetup s;
    if (!prepare(s))
        return;
    const QString inst = s.inst();
    const QByteArray installedBefore = contentOf(inst + "packages.xml");

    QSignalSpy delegated(s.updater.get(), &UUpdater::updateDelegated);
    QCOMPARE(updateAndRestart(s), QStringList{"--update=success"});
    QCOMPARE(delegated.count(), 1);
    QCOMPARE(_elevation.calls.size(), 1);
    QCOMPARE(_elevation.calls.at(0).size(), 4);

    QCOMPARE(contentOf(inst + "lib/a"), newContent);
    QVERIFY(!QFileInfo::exists(inst + "old.txt"));
    QVERIFY(QFileInfo(inst + "a-link").isSymLink());
    QCOMPARE(QFile::symLinkTarget(inst + "a-link"), QFileInfo(inst + "lib/a").canonicalFilePath());
    QVERIFY2(QFileInfo::exists(inst + "post-ran"), "the command of the update did not run");
    QVERIFY(QFileInfo(inst + "bin/post.sh").isExecutable());

    // The installed list is the repository's, with the versions recorded.
    const QByteArray now = contentOf(inst + "packages.xml");
    QVERIFY(now != installedBefore);
    QDomDocument doc;
    QVERIFY(doc.setContent(now));
    const QDomElement status = doc.documentElement().firstChildElement("package").firstChildElement("status");
    QCOMPARE(status.attribute("state"), QString("installed"));
    QCOMPARE(status.attribute("version"), QString("2"));

    // The next check finds nothing to do.
    s.updater->reset();
    QCOMPARE(runCheck(*s.updater).outcome, QString("none"));
}

void TestInstallerEndToEnd::listEditedAfterHandOver()
{
    UpdaterSetup s;
    if (!prepare(s))
        return;
    const QString inst = s.inst();
    // Once the updater has taken the list's digest, a line is slipped in.
    _elevation.beforeStart = [&](const QStringList& args) {
        QFile list(QDir::fromNativeSeparators(args.at(0)));
        if (list.open(QIODevice::Append))
            list.write(QDir::toNativeSeparators(inst + "lib/a").toUtf8() + "\t" +
                       QDir::toNativeSeparators(inst + "bin/VantorKiv").toUtf8() + "\n");
    };
    QCOMPARE(updateAndRestart(s), QStringList{"--update=failed"});
    QCOMPARE(_elevation.calls.size(), 1);
    verifyNothingInstalled(inst);
}

// A list asking for mode 777, and a umask that lets everything through:
// what lands in the installation is for nobody but root to change.
void TestInstallerEndToEnd::nothingInstalledWritableByOthers()
{
    const mode_t before = ::umask(0);
    UpdaterSetup s;
    const QStringList restarted = prepare(s, "777") ? updateAndRestart(s) : QStringList();
    ::umask(before);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(restarted, QStringList{"--update=success"});
    const auto mode = [](const QString& path) {
        struct stat st;
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? QString::number(st.st_mode & 07777, 8)
                                                                      : QString("missing");
    };
    QCOMPARE(mode(s.tmp() + "lib/post.sh"), QString("755"));
    QCOMPARE(mode(s.inst() + "lib/post.sh"), QString("755"));
    QCOMPARE(mode(s.inst() + "bin/post.sh"), QString("755"));
    QCOMPARE(mode(s.inst() + "lib/a"), QString("644"));
    QCOMPARE(mode(s.inst() + "packages.xml"), QString("644"));
}

// The client hands over with the right digest, but the package list beside
// the hand-over is not the repository's: the installer itself refuses.
void TestInstallerEndToEnd::listNotSignedRefusedByTheInstaller()
{
    UpdaterSetup s;
    if (!prepare(s))
        return;
    const QString inst = s.inst();
    _elevation.beforeStart = [&](const QStringList& args) {
        const QString folder = QFileInfo(QDir::fromNativeSeparators(args.at(0))).absolutePath();
        QFile list(folder + "/signed-packages.xml");
        QVERIFY(list.open(QIODevice::ReadOnly));
        const QByteArray forged = list.readAll().replace(
            "</package>",
            "<file name='bin/VantorKiv' sha1='" + RepoBuilder::sha1(newContent).toUtf8() + "'/></package>");
        list.close();
        QVERIFY(writeFile(folder + "/signed-packages.xml", forged));
        QVERIFY(writeFile(folder + "/signed-packages.xml.sig", RepoBuilder::signWithOtherKey(forged)));
    };
    QCOMPARE(updateAndRestart(s), QStringList{"--update=failed"});
    QCOMPARE(_elevation.calls.size(), 1);
    verifyNothingInstalled(inst);
}

// After an update from a list, the repository serves the validly signed
// list of the serial before it again (with another version): refused.
void TestInstallerEndToEnd::replayedListRefusedAfterNewer()
{
    const qint64 floor = ListSignature::buildFloor();
    UpdaterSetup s;
    if (!prepare(s, "755", floor + 1))
        return;
    QCOMPARE(updateAndRestart(s), QStringList{"--update=success"});

    const QByteArray old = RepoBuilder::list("<package name='p' version='3'>" +
                                                 RepoBuilder::fileElement("lib/a", oldContent) + "</package>",
                                             "3", floor);
    QVERIFY(writeFile(_repo.path() + "/linux/packages.xml", old));
    QVERIFY(writeFile(_repo.path() + "/linux/packages.xml.sig", RepoBuilder::sign(old)));
    s.updater->reset();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("older than one accepted before"));
    QCOMPARE(runCheck(*s.updater).outcome, QString("error 6"));
    // Also for a client whose settings are new: the installed list knows.
    UpdaterSetup fresh;
    fresh.configure(_svc.baseUrl());
    fresh.updater->setInstallLocation(s.inst());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("older than one accepted before"));
    QCOMPARE(runCheck(*fresh.updater).outcome, QString("error 6"));
    QCOMPARE(contentOf(s.inst() + "lib/a"), newContent);
}

QTEST_MAIN(TestInstallerEndToEnd)
#include "tst_installerendtoend.moc"
