// The update run of the installer, in-process on temporary installations:
// the hand-over list's lines, its checks and refusals, what the user sees
// and how the client is started again.
#include "fakes.h"
#include "installer.h"
#include "installertestkit.h"
#include "listsignature.h"
#include "repobuilder.h"

#include <QDomDocument>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

#include <sys/stat.h>

// Runs the installer's update path in-process against a temporary installation made by
// InstallFixture, with a fake launcher that records client starts. Each run row writes a hand-over
// list of tab-separated lines and computes its SHA-1 digest. It then signs a package list through
// RepoBuilder unless the row says otherwise, and applies its setup steps. install() then runs, and
// the row checks errors(), the box, the restart argument, the progress reports and the files. The
// namespace helpers produce package-list XML whose serials count from ListSignature::buildFloor().
// Other tests cover refused command lines, scheduling by start(), the window title and the
// unattended run.
Q_DECLARE_METATYPE(QList<int>)

namespace {

// The content of {upd}/a, which the rows copy. has: checks compare installed files against it.
const QByteArray payload = "new content\n";
// An installed package list with no serial and no status. Rows that fail expect it to survive byte
// for byte.
const QByteArray oldPackages = "<upackages><package name='p' version='1'/></upackages>\n";

// The root of a list of that serial (-1: none), counted from the serial of
// the list this build is released with.
QString listRoot(qint64 serial)
{
    // For example, a serial of 7 gives <upackages serial='7'>, while -1 gives a root with no
    // serial attribute.
    return serial < 0 ? QString("<upackages>") : QString("<upackages serial='%1'>").arg(serial);
}

// Wraps the file entries in a one-package list at version 2 under the given root. Without a root
// argument, the list carries exactly the build's floor serial.
QString packagesXml(const QString& files, const QString& root = listRoot(ListSignature::buildFloor()))
{
    return "<?xml version='1.0'?>\n" + root + "\n<package name='p' version='2'>" + files +
           "</package>\n</upackages>\n";
}

// The package list the updater would have signed for the lines: every copy
// from the update folder with the digest of what lies there, every other line
// as the list's own entry.
QByteArray listFor(const InstallFixture& fx, const QByteArray& lines)
{
    QString files;
    const QString inst = fx.inst + "/";
    // Gives the path below the installation folder, or an empty string for any path outside it.
    // For example, "{inst}/lib/a" gives "lib/a". Callers skip empty names, so lines aimed outside
    // the installation get no entry.
    const auto relative = [&](const QString& path) {
        return path.startsWith(inst) ? path.mid(inst.size()) : QString();
    };
    for (QString line : QString::fromUtf8(lines).split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        QStringList f = line.split('\t');
        // A leading "!" marks the line that installs the package list. It is dropped here, and the
        // rest is read like any other copy line.
        if (f.value(0) == "!")
            f.removeFirst();
        const QString kind = f.value(0);
        // "-" and "|" lines name a path in field 1. They become either a removal entry or a
        // command entry whose source is its own name.
        if (kind == "-" || kind == "|") {
            const QString name = relative(f.value(1));
            if (!name.isEmpty())
                files += kind == "-" ? QString("<file name='%1' remove='true'/>").arg(name)
                                     : QString("<file name='%1' source='%1' exec='true'/>").arg(name);
        } else if (kind == "@") {
            // "@" lines hold the link target in field 1 and the link path in field 2. The entry
            // takes the relative name of the path and keeps the target verbatim.
            const QString name = relative(f.value(2));
            if (!name.isEmpty())
                files += QString("<symlink name='%1' target='%2' source='%1'/>").arg(name, f.value(1));
        } else {
            const QString name = relative(f.value(1));
            if (name.isEmpty())
                continue;
            // A copy from the update folder is recorded with the SHA-1 of the bytes lying there
            // now, so setup must write the source before this runs. A source that cannot be read
            // gets the digest of no bytes.
            if (kind.startsWith(fx.upd + "/")) {
                QFile source(kind);
                const QByteArray data = source.open(QIODevice::ReadOnly) ? source.readAll() : QByteArray();
                files += QString("<file name='%1' sha1='%2'/>").arg(name, InstallFixture::sha1(data));
            } else if (!relative(kind).isEmpty()) {
                files += QString("<file name='%1' source='%2'/>").arg(name, relative(kind));
            }
        }
    }
    return packagesXml(files).toUtf8();
}

} // namespace

class TestInstallerRun : public QObject
{
    Q_OBJECT

private slots:
    void run_data();
    void run();
    void refusals_data();
    void refusals();
    void startSchedulesTheRun();
    void titleFromBaseSettings_data();
    void titleFromBaseSettings();
    void unattendedRunShowsNoBox();
};

// Each row holds setup steps, the hand-over list with placeholders, the exact errors, the restart
// argument, the file checks, and the expected number of updateProgress reports. run() reads setup
// steps as "KIND:PATH=VALUE" or as bare words. Checks use the same form with has, gone, link,
// status, mode, contains and lacks.
void TestInstallerRun::run_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QString>("restart"); // the client's argument, or "none"
    QTest::addColumn<QStringList>("checks");
    QTest::addColumn<int>("steps"); // progress reports, -1: not counted

    const QString oldList = QString::fromUtf8(oldPackages);
    // Rows built on base have the update file {upd}/a and an installed package list without a
    // serial.
    const QStringList base = {"file:{upd}/a=" + QString::fromUtf8(payload),
                              "file:{inst}/packages.xml=" + oldList};

    // Whitespace-only lines and '#' lines are skipped once trimmed, including the indented
    // comment. The one progress report is the final one, at 100.
    QTest::newRow("comments and empty lines only")
        << base << "# nothing\n\n   # indented comment\n\t\n"
        << QStringList() << "--update=success" << QStringList{"has:{inst}/packages.xml=" + oldList} << 1;

    // One line of each kind: a copy, a link, two removals of which one is a folder tree, and the
    // "!" line. After it, the installed list gains an installed status for version 2, while the
    // copy left in the update folder gets none.
    QTest::newRow("copy, link, removals and the list recorded")
        << (base +
            QStringList{"file:{inst}/old.txt=x", "dir:{inst}/share/gone/deep",
                        "file:{inst}/share/gone/deep/f=1",
                        "file:{upd}/packages.xml=" +
                            packagesXml("<file name='lib/a' sha1='" + InstallFixture::sha1(payload) +
                                        "'/><symlink name='bin/a-link' target='../lib/a' source='lib/a'/>"
                                        "<file name='old.txt' remove='true'/>"
                                        "<file name='share/gone' remove='true'/>")})
        << "{upd}/a\t{inst}/lib/a\n@\t../lib/a\t{inst}/bin/a-link\n-\t{inst}/old.txt\n-\t{inst}/share/gone\n"
           "!\t{upd}/packages.xml\t{inst}/packages.xml\n"
        << QStringList() << "--update=success"
        << QStringList{"has:{inst}/lib/a=" + QString::fromUtf8(payload),
                       "link:{inst}/bin/a-link=../lib/a",
                       "gone:{inst}/old.txt",
                       "gone:{inst}/share/gone",
                       "status:{inst}/packages.xml=2",
                       "lacks:{upd}/packages.xml=<status"}
        << 6;

    // The "!" line itself succeeds, but lib/a is not installed with the digest the list gives. The
    // list is therefore written without a status entry.
    QTest::newRow("list whose files do not verify keeps no status")
        << (base + QStringList{"file:{upd}/packages.xml=" +
                               packagesXml("<file name='lib/a' sha1='" + QString(40, '0') + "'/>")})
        << "!\t{upd}/packages.xml\t{inst}/packages.xml\n"
        << QStringList() << "--update=success"
        << QStringList{"contains:{inst}/packages.xml=name=\"p\"", "lacks:{inst}/packages.xml=<status"} << 2;

    // A folder tree lying at the destination is replaced by the copied file.
    QTest::newRow("copy onto a folder replaces the folder")
        << (base + QStringList{"file:{inst}/share/thing/inner/f=1"}) << "{upd}/a\t{inst}/share/thing\n"
        << QStringList() << "--update=success"
        << QStringList{"has:{inst}/share/thing=" + QString::fromUtf8(payload)} << 2;

    QTest::newRow("removing a missing path does nothing")
        << base << "-\t{inst}/nothing-here\n"
        << QStringList() << "--update=success" << QStringList() << 1;

    // Once a line has failed, the later "!" line is skipped and the old package list stays. The
    // client is restarted with --update=failed.
    QTest::newRow("a failed copy makes the list line skip")
        << base << "{upd}/missing\t{inst}/x\n!\t{upd}/a\t{inst}/packages.xml\n"
        << QStringList{"Could not copy file from {upd}/missing to {inst}/x\n",
                       "{inst}/packages.xml skipped due to previous errors\n"}
        << "--update=failed" << QStringList{"has:{inst}/packages.xml=" + oldList, "gone:{inst}/x"} << 2;

    // blocker is a plain file, so no subfolder can be made under it. This copy error carries a
    // code in parentheses, which the missing-source error above does not.
    QTest::newRow("a copy into a missing folder that cannot be made")
        << (base + QStringList{"file:{inst}/blocker=x"}) << "{upd}/a\t{inst}/blocker/sub/f\n"
        << QStringList{"Could not copy file from {upd}/a to {inst}/blocker/sub/f (2)\n"} << "--update=failed"
        << QStringList() << 2;

    // A destination outside {inst} is forbidden before anything is written. The errors end with a
    // line naming the installation folder, which has no trailing newline.
    QTest::newRow("destination outside the installation")
        << base << "{upd}/a\t{out}/a\n"
        << QStringList{"Forbidden file operation on {out}/a\n", "Destination directory: {inst}/"}
        << "--update=failed" << QStringList{"gone:{out}/a"} << 1;

    QTest::newRow("relative destination")
        << base << "{upd}/a\tinst/a\n"
        << QStringList{"Forbidden file operation on inst/a\n", "Destination directory: {inst}/"}
        << "--update=failed" << QStringList() << 1;

    // {inst}/share is a link to {out}, so the destination only looks as if it were inside. The
    // error names the resolved path under {out}.
    QTest::newRow("a link inside escaping to a folder outside")
        << (base + QStringList{"link:{inst}/share={out}"}) << "{upd}/a\t{inst}/share/a\n"
        << QStringList{"Forbidden file operation on {out}/a\n", "Destination directory: {inst}/"}
        << "--update=failed" << QStringList{"gone:{out}/a"} << 1;

    // Both the copy onto the link and its removal are forbidden, and each is reported with the
    // link's resolved target. The link and the file it points to both remain.
    QTest::newRow("a link inside escaping to a file outside")
        << (base + QStringList{"file:{out}/victim=keep", "link:{inst}/lib/a={out}/victim"})
        << "{upd}/a\t{inst}/lib/a\n-\t{inst}/lib/a\n"
        << QStringList{"Forbidden file operation on {out}/victim\n",
                       "Forbidden file operation on {out}/victim\n", "Destination directory: {inst}/"}
        << "--update=failed" << QStringList{"has:{out}/victim=keep", "link:{inst}/lib/a={out}/victim"} << 1;

    // The link's target does not exist. The copy replaces the link with a regular file and creates
    // nothing at the target.
    QTest::newRow("a dangling link is replaced, not followed")
        << (base + QStringList{"link:{inst}/lib/a={out}/created"}) << "{upd}/a\t{inst}/lib/a\n"
        << QStringList() << "--update=success"
        << QStringList{"has:{inst}/lib/a=" + QString::fromUtf8(payload), "gone:{out}/created"} << 2;

    // A source must lie in the update folder or in the installation; {out} is neither.
    QTest::newRow("source outside the update and the installation")
        << (base + QStringList{"file:{out}/secret=s"}) << "{out}/secret\t{inst}/s\n"
        << QStringList{"Forbidden source {out}/secret\n"} << "--update=failed" << QStringList{"gone:{inst}/s"}
        << 2;

    // The link lies inside the update folder but points outside it. The error names the link path
    // as given.
    QTest::newRow("source that is a link to a file outside")
        << (base + QStringList{"file:{out}/secret=s", "link:{upd}/ln={out}/secret"}) << "{upd}/ln\t{inst}/s\n"
        << QStringList{"Forbidden source {upd}/ln\n"} << "--update=failed" << QStringList{"gone:{inst}/s"}
        << 2;

    // A copy whose source is inside the installation is allowed, and listFor records it by source
    // name.
    QTest::newRow("source from the installation")
        << (base + QStringList{"file:{inst}/lib/orig=o"}) << "{inst}/lib/orig\t{inst}/lib/copy\n"
        << QStringList() << "--update=success" << QStringList{"has:{inst}/lib/copy=o"} << 2;

    // The package list in the update folder gives a different sha1 for lib/a. The copy is refused
    // and the installed lib/a keeps its old bytes.
    QTest::newRow("copy not matching the list's sha1")
        << (base +
            QStringList{"file:{inst}/lib/a=old",
                        "file:{upd}/packages.xml=" +
                            packagesXml("<file name='lib/a' sha1='" + InstallFixture::sha1("other") + "'/>")})
        << "{upd}/a\t{inst}/lib/a\n"
        << QStringList{"File {upd}/a does not match the package list\n"} << "--update=failed"
        << QStringList{"has:{inst}/lib/a=old"} << 2;

    // The sha1 is all zero digits but the sha256 is correct, and the copy still succeeds. The next
    // row shows the reverse failing, so when both are given, sha256 decides.
    QTest::newRow("copy matching sha256, which wins over sha1")
        << (base + QStringList{"file:{upd}/packages.xml=" +
                               packagesXml("<file name='lib/a' sha1='" + QString(40, '0') + "' sha256='" +
                                           InstallFixture::sha256(payload) + "'/>")})
        << "{upd}/a\t{inst}/lib/a\n"
        << QStringList() << "--update=success"
        << QStringList{"has:{inst}/lib/a=" + QString::fromUtf8(payload)} << 2;

    QTest::newRow("copy not matching sha256")
        << (base + QStringList{"file:{upd}/packages.xml=" +
                               packagesXml("<file name='lib/a' sha1='" + InstallFixture::sha1(payload) +
                                           "' sha256='" + QString(64, '0') + "'/>")})
        << "{upd}/a\t{inst}/lib/a\n"
        << QStringList{"File {upd}/a does not match the package list\n"} << "--update=failed"
        << QStringList{"gone:{inst}/lib/a"} << 2;

    // A failing command's output is added as a second error, with each line indented by two
    // spaces. With no output, as in the next row, the first error ends with a newline instead.
    QTest::newRow("command printing two lines and exiting 3")
        << (base + QStringList{"exec:{inst}/bin/cmd=#!/bin/sh\necho one\necho two\nexit 3\n"})
        << "|\t{inst}/bin/cmd\n"
        << QStringList{"Error in command {inst}/bin/cmd: exit code 3", "  one\n  two\n"} << "--update=failed"
        << QStringList() << 2;

    QTest::newRow("command failing without output")
        << (base + QStringList{"exec:{inst}/bin/cmd=#!/bin/sh\nexit 2\n"}) << "|\t{inst}/bin/cmd\n"
        << QStringList{"Error in command {inst}/bin/cmd: exit code 2\n"} << "--update=failed" << QStringList()
        << 2;

    // The signed list names a command and no arguments: the unsigned
    // hand-over cannot add any to what runs as root.
    const QString recordArgs =
        "exec:{inst}/bin/cmd=#!/bin/sh\necho \"$#\" > \"$(dirname \"$0\")/args\"\nprintf '%s|' \"$@\" >> "
        "\"$(dirname \"$0\")/args\"\n";
    // The script writes its argument count, then each argument followed by '|', into an args file
    // beside itself. With no arguments, printf still runs its format once, so the file reads "0",
    // newline, "|".
    QTest::newRow("command runs without arguments")
        << (base + QStringList{recordArgs}) << "|\t{inst}/bin/cmd\n"
        << QStringList() << "--update=success" << QStringList{"has:{inst}/bin/args=0\n|"} << 2;
    // Any field after the command path is refused before the command starts, whatever it contains.
    // args is never written, and only the final progress report is counted.
    for (const char* arguments : {"--attacker-chosen", "$(id)", ";rm -rf /", "a b\t\tc"}) {
        QTest::addRow("command with hand-over arguments %s", arguments)
            << (base + QStringList{recordArgs}) << QString("|\t{inst}/bin/cmd\t") + arguments + "\n"
            << QStringList{"Refused to run {inst}/bin/cmd with arguments the signed package list does not "
                           "give\n"}
            << "--update=failed" << QStringList{"gone:{inst}/bin/args"} << 1;
    }

    // The script sends itself SIGSEGV, which is reported as a crash rather than as an exit code.
    QTest::newRow("crashing command")
        << (base + QStringList{"exec:{inst}/bin/cmd=#!/bin/sh\nkill -SEGV $$\n"}) << "|\t{inst}/bin/cmd\n"
        << QStringList{"Command {inst}/bin/cmd crashed\n"} << "--update=failed" << QStringList() << 2;

    QTest::newRow("command not found")
        << base << "|\t{inst}/bin/none\n"
        << QStringList{"Command {inst}/bin/none not found\n"} << "--update=failed" << QStringList() << 2;

    // The file exists but lacks execute permission, so the command cannot be started.
    QTest::newRow("command that cannot be started")
        << (base + QStringList{"file:{inst}/bin/cmd=not executable"}) << "|\t{inst}/bin/cmd\n"
        << QStringList{"Command {inst}/bin/cmd could not be started\n"} << "--update=failed" << QStringList()
        << 2;

    QTest::newRow("command outside the installation")
        << (base + QStringList{"exec:{out}/cmd=#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n"})
        << "|\t{out}/cmd\n"
        << QStringList{"Forbidden file operation on {out}/cmd\n", "Destination directory: {inst}/"}
        << "--update=failed" << QStringList{"gone:{out}/ran"} << 1;

    // A failed copy to this destination file name is not reported, and the run still counts as a
    // success.
    QTest::newRow("crashsender.exe failures stay silent")
        << base << "{upd}/missing\t{inst}/bin/CrashSender.exe\n"
        << QStringList() << "--update=success" << QStringList() << 2;

    // As with the copy into blocker, the link error carries a code in parentheses.
    QTest::newRow("link that cannot be made")
        << (base + QStringList{"file:{inst}/blocker=x"}) << "@\ttarget\t{inst}/blocker/sub/l\n"
        << QStringList{"Could not link file target target to {inst}/blocker/sub/l (2)\n"} << "--update=failed"
        << QStringList() << 2;

    // The "edit" step appends a line after the digest was taken. The list then fails its digest
    // check before any line runs, so there are no progress reports.
    QTest::newRow("edited after the hand-over")
        << (base + QStringList{"edit"}) << "{upd}/a\t{inst}/lib/a\n"
        << QStringList{"The update list {upd}/files-to-copy does not match its digest\n"} << "--update=failed"
        << QStringList{"gone:{inst}/lib/a"} << 0;

    // A digest that is not of the expected form fails the same check as an edited list.
    QTest::newRow("digest not 40 hex digits")
        << (base + QStringList{"digest:xyz"}) << "{upd}/a\t{inst}/lib/a\n"
        << QStringList{"The update list {upd}/files-to-copy does not match its digest\n"} << "--update=failed"
        << QStringList{"gone:{inst}/lib/a"} << 0;

    // The same digest in capitals is accepted, so the comparison ignores letter case.
    QTest::newRow("upper-case digest of the same bytes")
        << (base + QStringList{"digest:upper"}) << "{upd}/a\t{inst}/lib/a\n"
        << QStringList() << "--update=success"
        << QStringList{"has:{inst}/lib/a=" + QString::fromUtf8(payload)} << 2;

    // The list path does not exist. When the list cannot be opened, the client is not restarted at
    // all.
    QTest::newRow("list that cannot be opened")
        << (base + QStringList{"list:{upd}/no-such-list"}) << ""
        << QStringList{"Could not open file {upd}/no-such-list\n"} << "none" << QStringList() << 0;

    // The list path is a link to a readable file, but it is still not opened.
    QTest::newRow("list that is a link")
        << (base + QStringList{"file:{out}/list=", "list:{upd}/list-link", "link:{upd}/list-link={out}/list"})
        << "" << QStringList{"Could not open file {upd}/list-link\n"} << "none" << QStringList() << 0;

    // As uid 0 with no PKEXEC_UID, there is no user to start the client as. The restart fails with
    // an error and nothing is launched.
    QTest::newRow("root with no invoking user starts nothing")
        << (base + QStringList{"identity:root"}) << "# nothing\n"
        << QStringList{"Could not start process {own}/VantorKiv: no desktop user to start it as\n"} << "none"
        << QStringList() << 1;

    // PKEXEC_UID names the user the client is started as, so the restart goes through.
    QTest::newRow("root started through pkexec") << (base + QStringList{"identity:pkexec"}) << "# nothing\n"
                                                 << QStringList() << "--update=success" << QStringList() << 1;

    // The fake launcher reports a failed start. The launch was still attempted, with
    // --update=success, and its failure becomes the only error.
    QTest::newRow("client start fails") << (base + QStringList{"launcher:fail"}) << "# nothing\n"
                                        << QStringList{"Could not start process {own}/VantorKiv (error -3)\n"}
                                        << "--update=success" << QStringList() << 1;

    // Whoever may start the installer can write a list and its digest: only
    // the package list the repository signed says what an update may do.
    const QString notSigned = "The package list of the update is not signed by the repository\n";
    // "unsigned" writes no signed list. In these three rows the whole update is refused before any
    // line runs.
    QTest::newRow("no signed package list")
        << (base + QStringList{"unsigned"}) << "{upd}/a\t{inst}/lib/a\n"
        << QStringList{notSigned} << "--update=failed" << QStringList{"gone:{inst}/lib/a"} << 0;
    QTest::newRow("package list signed with another key")
        << (base + QStringList{"otherkey"}) << "{upd}/a\t{inst}/lib/a\n"
        << QStringList{notSigned} << "--update=failed" << QStringList{"gone:{inst}/lib/a"} << 0;
    QTest::newRow("signed package list edited")
        << (base + QStringList{"tampered"}) << "{upd}/a\t{inst}/lib/a\n"
        << QStringList{notSigned} << "--update=failed" << QStringList{"gone:{inst}/lib/a"} << 0;
    // The floor is the serial of the list this build is released with; installed5 puts the
    // installed list five serials above it.
    const qint64 floor = ListSignature::buildFloor();
    const QString installed5 = "file:{inst}/packages.xml=" + listRoot(floor + 5) + "</upackages>";
    // An update list one serial below the installed list is refused.
    QTest::newRow("signed list older than the installed one")
        << QStringList{"file:{upd}/a=" + QString::fromUtf8(payload), installed5,
                       "file:{upd}/packages.xml=" +
                           packagesXml("<file name='lib/a' sha1='" + InstallFixture::sha1(payload) + "'/>",
                                       listRoot(floor + 4))}
        << "{upd}/a\t{inst}/lib/a\n"
        << QStringList{"The package list of the update is older than the installed one\n"}
        << "--update=failed" << QStringList{"gone:{inst}/lib/a"} << 0;
    // The installer's own floor: the list it was released with.
    const QString belowBuild =
        "The package list of the update is older than the one this installer was built with\n";
    // A signed list without a serial is judged against the build's floor and refused, even though
    // a list with a serial is installed.
    QTest::newRow("signed list without serial after one with")
        << QStringList{"file:{upd}/a=" + QString::fromUtf8(payload), installed5,
                       "file:{upd}/packages.xml=" +
                           packagesXml("<file name='lib/a' sha1='" + InstallFixture::sha1(payload) + "'/>",
                                       listRoot(-1))}
        << "{upd}/a\t{inst}/lib/a\n"
        << QStringList{belowBuild} << "--update=failed" << QStringList{"gone:{inst}/lib/a"} << 0;
    // An equal serial is accepted, and the installed list takes the new serial along with an
    // installed status.
    QTest::newRow("signed list of the same serial, installed with it")
        << QStringList{"file:{upd}/a=" + QString::fromUtf8(payload), installed5,
                       "file:{upd}/packages.xml=" +
                           packagesXml("<file name='lib/a' sha1='" + InstallFixture::sha1(payload) + "'/>",
                                       listRoot(floor + 5))}
        << "{upd}/a\t{inst}/lib/a\n!\t{upd}/packages.xml\t{inst}/packages.xml\n"
        << QStringList() << "--update=success"
        << QStringList{"has:{inst}/lib/a=" + QString::fromUtf8(payload),
                       "contains:{inst}/packages.xml=serial=\"" + QString::number(floor + 5) + "\"",
                       "status:{inst}/packages.xml=2"}
        << 3;
    // Nothing installed to compare with, or nothing readable: an old list
    // signed long ago is still refused.
    const struct
    {
        // The name used in the row tag.
        const char* installed;
        // Steps that leave the installed list missing, without a serial, a folder, or a link to a
        // list under {out}.
        QStringList setup;
    } noInstalledSerial[] = {
        {"missing", {}},
        {"without serial", {"file:{inst}/packages.xml=" + oldList}},
        {"unreadable", {"dir:{inst}/packages.xml"}},
        {"a link",
         {"file:{out}/list=" + listRoot(floor + 5) + "</upackages>", "link:{inst}/packages.xml={out}/list"}}};
    // Each installed case is paired with a serial one below the floor and with no serial at all.
    // All eight rows are refused against the build's floor, whatever the installed list says.
    for (const auto& installed : noInstalledSerial) {
        for (const qint64 serial : {floor - 1, qint64(-1)}) {
            QTest::addRow("signed list of serial %lld, installed list %s", serial, installed.installed)
                << (QStringList{
                        "file:{upd}/a=" + QString::fromUtf8(payload),
                        "file:{upd}/packages.xml=" +
                            packagesXml("<file name='lib/a' sha1='" + InstallFixture::sha1(payload) + "'/>",
                                        listRoot(serial))} +
                    installed.setup)
                << "{upd}/a\t{inst}/lib/a\n"
                << QStringList{belowBuild} << "--update=failed" << QStringList{"gone:{inst}/lib/a"} << 0;
        }
    }
    // A signed list naming only lib/a, for the rows that try to do more than it allows.
    const QString signedA = "file:{upd}/packages.xml=" +
                            packagesXml("<file name='lib/a' sha1='" + InstallFixture::sha1(payload) + "'/>");
    // The copy the list names goes through, while the unnamed one is refused. The refusal does not
    // undo the earlier copy, and the existing file at bin/VantorKiv keeps its contents.
    QTest::newRow("copy the signed list does not name")
        << (base + QStringList{signedA}) << "{upd}/a\t{inst}/lib/a\n{upd}/a\t{inst}/bin/VantorKiv\n"
        << QStringList{"{inst}/bin/VantorKiv is not part of the signed package list\n"} << "--update=failed"
        << QStringList{"has:{inst}/lib/a=" + QString::fromUtf8(payload),
                       "has:{inst}/bin/VantorKiv=#!/bin/sh\nexit 0\n"}
        << 2;
    // The command is not in the signed list, so it never runs and no ran file appears.
    QTest::newRow("command the signed list does not run")
        << (base + QStringList{signedA, "exec:{inst}/bin/cmd=#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n"})
        << "|\t{inst}/bin/cmd\n"
        << QStringList{"{inst}/bin/cmd is not part of the signed package list\n"} << "--update=failed"
        << QStringList{"gone:{inst}/bin/ran"} << 1;
    QTest::newRow("link the signed list does not make")
        << (base + QStringList{signedA}) << "@\t/bin/sh\t{inst}/bin/VantorKiv\n"
        << QStringList{"{inst}/bin/VantorKiv is not part of the signed package list\n"} << "--update=failed"
        << QStringList{"has:{inst}/bin/VantorKiv=#!/bin/sh\nexit 0\n"} << 1;
    QTest::newRow("removal the signed list does not ask for")
        << (base + QStringList{signedA}) << "-\t{inst}/bin/VantorKiv\n"
        << QStringList{"{inst}/bin/VantorKiv is not part of the signed package list\n"} << "--update=failed"
        << QStringList{"has:{inst}/bin/VantorKiv=#!/bin/sh\nexit 0\n"} << 1;
    // The "!" line names a forged source, but the installed list comes from the signed list. The
    // forged package therefore never appears.
    QTest::newRow("the installed list is the signed one, whatever the line's source")
        << (base +
            QStringList{signedA, "file:{upd}/forged.xml=<upackages><package name='evil'/></upackages>"})
        << "!\t{upd}/forged.xml\t{inst}/packages.xml\n"
        << QStringList() << "--update=success"
        << QStringList{"lacks:{inst}/packages.xml=evil", "contains:{inst}/packages.xml=name=\"p\""} << 2;

    // A FIFO where a file is read: refused at once, never waited on.
    QTest::newRow("hand-over list that is a FIFO")
        << (base + QStringList{"list:{upd}/fifo-list", "fifo:{upd}/fifo-list"}) << ""
        << QStringList{"Could not open file {upd}/fifo-list\n"} << "none" << QStringList() << 0;
    // "signedfifo" replaces the signed list with a FIFO after it has been written. This is
    // reported as if no signature existed.
    QTest::newRow("signed list that is a FIFO")
        << (base + QStringList{"signedfifo"}) << "{upd}/a\t{inst}/lib/a\n"
        << QStringList{notSigned} << "--update=failed" << QStringList{"gone:{inst}/lib/a"} << 0;
    // A FIFO as the payload makes the copy fail instead of blocking.
    QTest::newRow("payload that is a FIFO")
        << (base + QStringList{signedA, "fifo:{upd}/a"}) << "{upd}/a\t{inst}/lib/a\n"
        << QStringList{"Could not copy file from {upd}/a to {inst}/lib/a\n"} << "--update=failed"
        << QStringList{"gone:{inst}/lib/a"} << 2;
    // A FIFO where lib/b should be cannot be checked against its digest, so the list is installed
    // without a status.
    QTest::newRow("installed file that is a FIFO keeps the list without status")
        << (base +
            QStringList{"file:{upd}/packages.xml=" +
                            packagesXml("<file name='lib/b' sha1='" + InstallFixture::sha1(payload) + "'/>"),
                        "fifo:{inst}/lib/b"})
        << "!\t{upd}/packages.xml\t{inst}/packages.xml\n"
        << QStringList() << "--update=success"
        << QStringList{"contains:{inst}/packages.xml=name=\"p\"", "lacks:{inst}/packages.xml=<status"} << 2;

    // Nothing the installer writes can be changed by anyone but root, however
    // writable its source was and whatever the umask it was started with.
    QTest::newRow("world-writable sources installed 0755 and 0644, folders 0755")
        << (base + QStringList{"umask:0", "chmod:{upd}/a=777", "file:{upd}/b=b", "chmod:{upd}/b=666",
                               "file:{upd}/c=c", "chmod:{upd}/c=775"})
        << "{upd}/a\t{inst}/lib/new/deeper/a\n{upd}/b\t{inst}/lib/b\n{upd}/c\t{inst}/lib/c\n"
        << QStringList() << "--update=success"
        << QStringList{"mode:{inst}/lib/new/deeper/a=755", "mode:{inst}/lib/b=644", "mode:{inst}/lib/c=755",
                       "mode:{inst}/lib/new/deeper=755", "mode:{inst}/lib/new=755"}
        << 4;
}

// Writes the hand-over list at {upd}/files-to-copy along with its digest, applies the setup steps,
// and adds the signed package list. It then runs install() synchronously and checks every outcome.
// FIFOs made by setup are started before install() and stopped after it; a true result from stop()
// fails the row with the message given.
void TestInstallerRun::run()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, list);
    QFETCH(QStringList, errors);
    QFETCH(QString, restart);
    QFETCH(QStringList, checks);
    QFETCH(int, steps);

    InstallFixture fx;
    Platform::FakePlatform platform;
    QString listPath = fx.upd + "/files-to-copy";
    const QByteArray listBytes = fx.expand(list).toUtf8();
    QVERIFY(fx.write(listPath, listBytes));
    // The digest of the bytes as written. The "edit" and "digest:" steps later change the file or
    // this value.
    QString digest = InstallFixture::sha1(listBytes);
    uid_t uid = 1000;
    QProcessEnvironment env;
    QString signing = "signed";
    // mode_t(-1) marks that no umask step ran, so the process umask is restored only when one did.
    mode_t umaskBefore = mode_t(-1);
    // The FIFO guards are held in this vector so they stay alive until the row ends.
    std::vector<std::unique_ptr<FifoGuard>> fifos;
    const auto makeFifo = [&](const QString& path) {
        fifos.push_back(std::make_unique<FifoGuard>(path));
        return fifos.back()->made();
    };
    for (const QString& rawStep : setup) {
        const QString step = fx.expand(rawStep);
        // A step is split at its first colon and its first '='. A bare word such as "edit" has no
        // colon, so indexOf gives -1, and both kind and rest become the whole step.
        const int colon = step.indexOf(':');
        const QString kind = step.left(colon);
        const QString rest = step.mid(colon + 1);
        const QString path = rest.section('=', 0, 0);
        const QString value = rest.section('=', 1);
        // For chmod, the value's digits are read as hex so that they land on Qt's user, group and
        // other flags, and the user digit is also shifted onto the owner flags. For example, "666"
        // becomes 0x666 | 0x6000. The umask step reads its value as octal.
        if (kind == "file")
            QVERIFY(fx.write(path, value.toUtf8()));
        else if (kind == "exec")
            QVERIFY(fx.writeExec(path, value.toUtf8()));
        else if (kind == "dir")
            QVERIFY(QDir().mkpath(path));
        else if (kind == "link") {
            // The parent folder is made first, so links can be placed in folders that setup did
            // not otherwise create.
            QDir().mkpath(QFileInfo(path).absolutePath());
            QVERIFY(QFile::link(value, path));
        } else if (step == "edit")
            QVERIFY(fx.write(listPath, listBytes + "{upd}/a\t{inst}/bin/VantorKiv\n"));
        else if (kind == "digest")
            digest = rest == "upper" ? digest.toUpper() : rest;
        else if (kind == "list")
            listPath = rest;
        else if (step == "unsigned" || step == "otherkey" || step == "tampered")
            signing = step;
        else if (kind == "chmod")
            QVERIFY(QFile::setPermissions(path,
                                          QFileDevice::Permissions(value.toInt(nullptr, 16) |
                                                                   (value.toInt(nullptr, 16) & 0x700) << 4)));
        else if (kind == "fifo")
            QVERIFY(makeFifo(rest));
        else if (step == "signedfifo")
            continue; // once the signed list is there
        else if (kind == "umask")
            umaskBefore = ::umask(mode_t(rest.toInt(nullptr, 8)));
        else if (step == "identity:root")
            uid = 0;
        else if (step == "identity:pkexec") {
            // Root started with PKEXEC_UID set, which gives the installer a user to restart the
            // client as.
            uid = 0;
            env.insert("PKEXEC_UID", "1000");
        } else if (step == "launcher:fail")
            platform.userLauncher.result = Platform::StartFailed;
        else
            QFAIL(qPrintable("unknown step " + step));
    }

    // The package list the update was made from, signed as the updater
    // keeps it beside the hand-over list.
    if (signing != "unsigned") {
        // A package list the row wrote in the update folder is signed as it is. Otherwise listFor
        // derives one from the hand-over lines.
        QFile own(fx.upd + "/packages.xml");
        QByteArray signedList = own.open(QIODevice::ReadOnly) ? own.readAll() : listFor(fx, listBytes);
        RepoBuilder::putSignedHandOverList(fx.upd, signedList);
        // The signature file is replaced with one made by a different key over the same bytes.
        if (signing == "otherkey")
            QVERIFY(fx.write(fx.upd + "/signed-packages.xml.sig", RepoBuilder::signWithOtherKey(signedList)));
        // The entry is added after the list was signed, so the file on disk no longer matches its
        // signature.
        if (signing == "tampered")
            QVERIFY(fx.write(fx.upd + "/signed-packages.xml",
                             signedList.replace("</package>", "<file name='bin/VantorKiv' sha1='" +
                                                                  InstallFixture::sha1(payload).toUtf8() +
                                                                  "'/></package>")));
    }

    // Made only now, once the signed list exists, so the FIFO takes its place.
    if (setup.contains("signedfifo"))
        QVERIFY(makeFifo(fx.upd + "/signed-packages.xml"));

    // The arguments in order are the list path, the digest, the client program and the
    // installation folder.
    Installer installer({listPath, digest, fx.client, fx.inst});
    installer.setOwnFolder(fx.own);
    installer.setIdentity(uid, env);
    QSignalSpy progress(&installer, &Installer::updateProgress);
    QSignalSpy finished(&installer, &Installer::finished);
    BoxRecorder boxes;
    for (const auto& fifo : fifos)
        fifo->start();
    installer.install();
    if (umaskBefore != mode_t(-1))
        ::umask(umaskBefore);
    for (const auto& fifo : fifos)
        QVERIFY2(!fifo->stop(), "the installer waited on a FIFO until the suite opened its other end");

    const QStringList expected = fx.expand(errors);
    // Errors are compared exactly, trailing newlines included.
    QCOMPARE(installer.errors(), expected);
    QCOMPARE(finished.count(), 1);
    if (expected.isEmpty()) {
        QCOMPARE(boxes.boxes.size(), 0);
    } else {
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.at(0).errors, expected.join('\n'));
        QCOMPARE(boxes.boxes.at(0).title, QString("VantorKiv - Update error!"));
        QCOMPARE(boxes.boxes.at(0).hint,
                 QString("In many cases, logging with administrator rights solves the problem."));
    }
    if (restart == "none") {
        QVERIFY(platform.userLauncher.calls.isEmpty());
    } else {
        QCOMPARE(platform.userLauncher.calls.size(), 1);
        QCOMPARE(platform.userLauncher.calls.at(0).program, fx.client);
        // The client receives exactly one argument, which reports the run's outcome.
        QCOMPARE(platform.userLauncher.calls.at(0).arguments, QStringList{restart});
    }
    if (steps >= 0) {
        QCOMPARE(progress.count(), steps);
        // The last report must be 100 whenever any were expected.
        if (steps > 0)
            QCOMPARE(progress.last().at(0).toInt(), 100);
    }
    for (const QString& rawCheck : checks) {
        const QString check = fx.expand(rawCheck);
        const int colon = check.indexOf(':');
        const QString kind = check.left(colon);
        const QString path = check.mid(colon + 1).section('=', 0, 0);
        const QString value = check.mid(colon + 1).section('=', 1);
        const QFileInfo fi(path);
        if (kind == "has") {
            QVERIFY2(fi.isFile() && !fi.isSymLink(), qPrintable(path));
            QCOMPARE(QString::fromUtf8(InstallFixture::read(path)), value);
        } else if (kind == "gone") {
            QVERIFY2(!fi.exists() && !fi.isSymLink(), qPrintable(path));
        } else if (kind == "link") {
            QVERIFY2(fi.isSymLink(), qPrintable(path));
            // QFile::symLinkTarget gives an absolute path, so the expected value is the row's
            // target resolved against the link's folder. For example, "../lib/a" from {inst}/bin
            // becomes {inst}/lib/a.
            QCOMPARE(QFile::symLinkTarget(path),
                     QDir::cleanPath(QDir(fi.absolutePath()).absoluteFilePath(value)));
        } else if (kind == "status") {
            QDomDocument doc;
            QVERIFY(doc.setContent(InstallFixture::read(path)));
            // The status is read from the first package element of the list.
            const QDomElement status =
                doc.documentElement().firstChildElement("package").firstChildElement("status");
            QCOMPARE(status.attribute("state"), QString("installed"));
            QCOMPARE(status.attribute("version"), value);
        } else if (kind == "mode") {
            struct stat st;
            QVERIFY2(::lstat(QFile::encodeName(path).constData(), &st) == 0, qPrintable(path));
            // lstat reports a link's own mode rather than its target's. The mask keeps the
            // permission bits, and they are printed in octal, so a regular file 0100755 compares
            // as "755".
            QCOMPARE(QString::number(st.st_mode & 07777, 8), value);
        } else if (kind == "contains") {
            QVERIFY2(InstallFixture::read(path).contains(value.toUtf8()),
                     InstallFixture::read(path).constData());
        } else if (kind == "lacks") {
            QVERIFY2(!InstallFixture::read(path).contains(value.toUtf8()),
                     InstallFixture::read(path).constData());
        } else {
            QFAIL(qPrintable("unknown check " + check));
        }
    }
}

// Command lines that must not run an update at all.
void TestInstallerRun::refusals_data()
{
    // The rows below compare against "{own}/VantorKiv", which is the fixture's client program and
    // is accepted as such.
    QTest::addColumn<QString>("folder"); // the fourth argument; "-": none
    QTest::addColumn<QString>("client"); // the third argument
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<bool>("restarted");

    const QString ok = "{own}/VantorKiv";
    // When the folder is refused, the client is still restarted, with --update=failed. When the
    // client itself is refused, the last three rows expect nothing to start.
    QTest::newRow("no installation folder")
        << "-" << ok << QStringList() << QStringList{"Refused update: no installation folder given\n"}
        << true;
    QTest::newRow("relative folder")
        << "inst" << ok << QStringList()
        << QStringList{"Refused update: the installation folder inst/ is not an absolute path\n"} << true;
    QTest::newRow("the root folder")
        << "/" << ok << QStringList()
        << QStringList{"Refused update: the installation folder / is a system folder\n"} << true;
    QTest::newRow("/usr") << "/usr" << ok << QStringList()
                          << QStringList{"Refused update: the installation folder /usr/ is a system folder\n"}
                          << true;
    QTest::newRow("/usr/local/")
        << "/usr/local/" << ok << QStringList()
        << QStringList{"Refused update: the installation folder /usr/local/ is a system "
                       "folder\n"}
        << true;
    // The program lies in <prefix>/lib/vantorkiv: the installation folder of
    // a distribution's package is <prefix>/lib.
    QTest::newRow("/usr/lib")
        << "/usr/lib" << ok << QStringList()
        << QStringList{"Refused update: the installation folder /usr/lib/ is a system folder\n"} << true;
    QTest::newRow("/usr/local/lib")
        << "/usr/local/lib" << ok << QStringList()
        << QStringList{"Refused update: the installation folder /usr/local/lib/ is a system folder\n"}
        << true;
    // A path under /opt is not treated as a system folder. It does not exist, so it is refused as
    // a link or missing folder instead.
    QTest::newRow("/opt/vantorkiv/lib: no system folder")
        << "/opt/vantorkiv-none/lib" << ok << QStringList()
        << QStringList{"Refused update: the installation folder /opt/vantorkiv-none/lib/ is a link or "
                       "missing\n"}
        << true;
    QTest::newRow("a home folder: no system folder")
        << "{root}/home/user/vantorkiv/lib" << ok << QStringList()
        << QStringList{"Refused update: the installation folder {root}/home/user/vantorkiv/lib/ is a link or "
                       "missing\n"}
        << true;
    // {root}/inst-link, made by the "link" step, is a link to the real installation, and it is
    // refused as a link.
    QTest::newRow("a link to the installation")
        << "{root}/inst-link" << ok << QStringList{"link"}
        << QStringList{"Refused update: the installation folder {root}/inst-link/ is a link or missing\n"}
        << true;
    // {out} exists but is not the installation folder this installer belongs to.
    QTest::newRow("another installation")
        << "{out}" << ok << QStringList()
        << QStringList{"Refused update: the installation folder {out}/ is not the one of this installer\n"}
        << true;
    QTest::newRow("client missing")
        << "{inst}"
        << "{own}/NoClient" << QStringList()
        << QStringList{"Refused update: {own}/NoClient is not the client program of this installation\n"}
        << false;
    QTest::newRow("client not executable")
        << "{inst}"
        << "{own}/plain" << QStringList{"plain"}
        << QStringList{"Refused update: {own}/plain is not the client program of this installation\n"}
        << false;
    QTest::newRow("client outside the installer's folder")
        << "{inst}"
        << "{out}/VantorKiv" << QStringList{"outclient"}
        << QStringList{"Refused update: {out}/VantorKiv is not the client program of this installation\n"}
        << false;
}

void TestInstallerRun::refusals()
{
    QFETCH(QString, folder);
    QFETCH(QString, client);
    QFETCH(QStringList, setup);
    QFETCH(QStringList, errors);
    QFETCH(bool, restarted);

    InstallFixture fx;
    Platform::FakePlatform platform;
    // The hand-over list would overwrite packages.xml, so finding its bytes unchanged afterwards
    // shows that the update never ran.
    QVERIFY(fx.write(fx.inst + "/packages.xml", oldPackages));
    QVERIFY(fx.write(fx.upd + "/a", payload));
    const QByteArray list = fx.expand("{upd}/a\t{inst}/packages.xml\n").toUtf8();
    QVERIFY(fx.write(fx.upd + "/files-to-copy", list));
    if (setup.contains("link"))
        QVERIFY(QFile::link(fx.inst, fx.root + "/inst-link"));
    if (setup.contains("plain"))
        QVERIFY(fx.write(fx.own + "/plain", "x"));
    if (setup.contains("outclient"))
        QVERIFY(fx.writeExec(fx.out + "/VantorKiv", "#!/bin/sh\n"));

    // The digest is correct, so each refusal comes from the client or folder argument alone.
    QStringList args = {fx.upd + "/files-to-copy", InstallFixture::sha1(list), fx.expand(client)};
    if (folder != "-")
        args << fx.expand(folder);
    Installer installer(args);
    installer.setOwnFolder(fx.own);
    installer.setIdentity(1000, QProcessEnvironment());
    BoxRecorder boxes;
    installer.install();

    QCOMPARE(installer.errors(), fx.expand(errors));
    // Every refused command line shows exactly one box.
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(InstallFixture::read(fx.inst + "/packages.xml"), oldPackages);
    if (restarted) {
        QCOMPARE(platform.userLauncher.calls.size(), 1);
        QCOMPARE(platform.userLauncher.calls.at(0).arguments, QStringList{"--update=failed"});
    } else {
        QVERIFY(platform.userLauncher.calls.isEmpty());
    }
}

// start() only schedules the run. It returns true before anything is launched, and the restart
// happens once the event loop has run the update, which finished signals within a minute.
void TestInstallerRun::startSchedulesTheRun()
{
    InstallFixture fx;
    Platform::FakePlatform platform;
    const QByteArray list = "# empty\n";
    QVERIFY(fx.write(fx.upd + "/files-to-copy", list));
    // A signed package list is put in place, so the empty run passes the signature check and goes
    // on to restart the client.
    RepoBuilder::putSignedHandOverList(fx.upd, RepoBuilder::list(QString()));
    Installer installer({fx.upd + "/files-to-copy", InstallFixture::sha1(list), fx.client, fx.inst});
    installer.setOwnFolder(fx.own);
    installer.setIdentity(1000, QProcessEnvironment());
    QSignalSpy finished(&installer, &Installer::finished);
    QVERIFY(installer.start());
    QVERIFY(platform.userLauncher.calls.isEmpty());
    QVERIFY(finished.wait(60000));
    QCOMPARE(platform.userLauncher.calls.size(), 1);

    // Fewer than three arguments: nothing to do.
    QVERIFY(!Installer({"a", "b"}).start());
    QVERIFY(!Installer(QStringList()).start());
}

void TestInstallerRun::titleFromBaseSettings_data()
{
    QTest::addColumn<QByteArray>("baseIni");
    QTest::addColumn<QString>("title");
    // The box and progress titles use base.ini's [main] title when it has one, and otherwise the
    // client's file name.
    QTest::newRow("title given") << QByteArray("[main]\ntitle=Drommel Kiv\n") << "Drommel Kiv";
    QTest::newRow("no title: the client's name") << QByteArray("[main]\nname=x\n") << "VantorKiv";
    QTest::newRow("no base settings") << QByteArray() << "VantorKiv";
    // We may run as root: the settings beside another program are not read.
    QTest::newRow("client of no installation of ours")
        << QByteArray("[main]\ntitle=Drommel Kiv\n") << "other";
}

void TestInstallerRun::titleFromBaseSettings()
{
    QFETCH(QByteArray, baseIni);
    QFETCH(QString, title);
    InstallFixture fx;
    // The last row is chosen by its tag: it puts base.ini and an executable named "other" in
    // {out}, so its title is that program's name.
    const bool other = QTest::currentDataTag() == QLatin1String("client of no installation of ours");
    const QString folder = other ? fx.out : fx.own;
    if (!baseIni.isEmpty())
        QVERIFY(fx.write(folder + "/base.ini", baseIni));
    const QString client = other ? fx.out + "/other" : fx.client;
    if (other)
        QVERIFY(fx.writeExec(client, "#!/bin/sh\n"));
    // A digest is given but nothing runs here, so it is never checked.
    Installer installer({fx.upd + "/files-to-copy", QString(40, '0'), client, fx.inst});
    installer.setOwnFolder(fx.own);
    QCOMPARE(installer.title(), title);
    // The installation folder is kept with a trailing slash.
    QCOMPARE(installer.installationFolder(), fx.inst + "/");
    // The progress dialog has no parent and is owned here. It follows the installer's updateStatus
    // and updateProgress signals, which the test emits by hand.
    std::unique_ptr<QProgressDialog> progress(installer.createProgressDialog());
    QCOMPARE(progress->windowTitle(), title + " - update");
    QCOMPARE(progress->labelText(), QString("Preparing update"));
    QCOMPARE(progress->maximum(), 100);
    QVERIFY(!progress->parent());
    emit installer.updateStatus("Installing file: x");
    emit installer.updateProgress(40);
    QCOMPARE(progress->labelText(), QString("Installing file: x"));
    QCOMPARE(progress->value(), 40);
}

// With no display anybody sees, the errors go to the error stream and the
// run ends with a non-zero code instead of waiting on a box.
void TestInstallerRun::unattendedRunShowsNoBox()
{
    InstallFixture fx;
    Platform::FakePlatform platform;
    // The copy's source does not exist, so the run fails with one error.
    const QByteArray list = fx.expand("{upd}/missing\t{inst}/x\n").toUtf8();
    QVERIFY(fx.write(fx.upd + "/files-to-copy", list));
    Installer installer({fx.upd + "/files-to-copy", InstallFixture::sha1(list), fx.client, fx.inst});
    installer.setOwnFolder(fx.own);
    installer.setIdentity(1000, QProcessEnvironment());
    installer.setUnattended(true);
    QSignalSpy finished(&installer, &Installer::finished);
    BoxRecorder boxes;
    installer.install();
    QCOMPARE(boxes.boxes.size(), 0);
    QCOMPARE(finished.count(), 1);
    // The exit code carried by finished is 1 for this failed unattended run.
    QCOMPARE(finished.at(0).at(0).toInt(), 1);
    // Even with no box shown, the client is restarted and told the update failed.
    QCOMPARE(platform.userLauncher.calls.at(0).arguments, QStringList{"--update=failed"});
}

QTEST_MAIN(TestInstallerRun)
#include "tst_installerrun.moc"
