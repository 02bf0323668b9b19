// The package list reader, the client's writer of installed versions, the
// release notes and the check period.
#include "appinfo.h"
#include "uupdater.h"

#include <QDomDocument>
#include <QTemporaryDir>
#include <QtTest>

// Every test row gets its own temporary folder as AppInfo::applocation. statusFile places its
// "status" file there before the list is parsed.
class TestUPackages : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void reader_data();
    void reader();
    void unsafePathsKeepPackageOut_data();
    void unsafePathsKeepPackageOut();
    void fileAttributes();
    void modeBits_data();
    void modeBits();
    void statusFile_data();
    void statusFile();
    void writerRoundTrip();
    void writerFailsOnUnknownPackage();
    void changelog_data();
    void changelog();
    void changelogLanguage_data();
    void changelogLanguage();
    void period_data();
    void period();

private:
    QTemporaryDir* _dir = nullptr;
    QString write(const QByteArray& xml);
};

void TestUPackages::init()
{
    _dir = new QTemporaryDir;
    // The trailing slash matters because statusFile appends "status" directly to this path.
    AppInfo::applocation = _dir->path() + QLatin1Char('/');
}

void TestUPackages::cleanup()
{
    delete _dir;
    _dir = nullptr;
    AppInfo::applocation.clear();
}

QString TestUPackages::write(const QByteArray& xml)
{
    // Each call overwrites the same packages.xml, and whether the open succeeds is not checked.
    const QString path = _dir->path() + QStringLiteral("/packages.xml");
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(xml);
    return path;
}

// "name=version:file,file;..." of the list, sorted by name.
static QString summary(const UPackages& list)
{
    // A package with no version or no files still produces an entry, such as "b=:". An empty list
    // gives an empty string.
    QStringList out;
    for (const UPackage* p : list.packages)
        out << p->name + QLatin1Char('=') + p->version.text() + QLatin1Char(':') + p->files.keys().join(',');
    return out.join(';');
}

void TestUPackages::reader_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("expected");

    // clang-format off
    QTest::newRow("not xml") << QByteArray("<upackages>") << QString() << false << QString();
    QTest::newRow("wrong root") << QByteArray("<packages/>") << QString() << false << QString();
    QTest::newRow("empty list") << QByteArray("<upackages/>") << QString() << true << QString();
    // The second package "a" replaces the first one completely, including its files, so x is gone
    // and only y remains.
    QTest::newRow("later duplicate wins") << QByteArray("<upackages><package name='a' version='1'><file name='x'/></package><package name='a' version='2'><file name='y'/></package></upackages>") << QString() << true << "a=2:y";
    // The domain that matches the service domain is read after the top-level packages, so its
    // version 3 of "a" overrides version 1.
    QTest::newRow("later duplicate in matching domain wins") << QByteArray("<upackages><package name='a' version='1'/><domain name='example.test'><package name='a' version='3'/></domain></upackages>") << "example.test" << true << "a=3:";
    // Packages in any other domain never enter the list, and that includes "b", which exists only
    // there.
    QTest::newRow("other domain ignored") << QByteArray("<upackages><package name='a' version='1'/><domain name='other.test'><package name='a' version='3'/><package name='b'/></domain></upackages>") << "example.test" << true << "a=1:";
    // An empty service domain does not match a domain whose name is empty.
    QTest::newRow("no domain set ignores every domain") << QByteArray("<upackages><domain name=''><package name='b'/></domain></upackages>") << QString() << true << QString();
    QTest::newRow("package without name dropped") << QByteArray("<upackages><package version='1'/><package name='b'/></upackages>") << QString() << true << "b=:";
    // The symlink has no name, so the whole package "a" is dropped while "b" is kept.
    QTest::newRow("file without name drops package") << QByteArray("<upackages><package name='a'><file name='x'/><symlink target='t'/></package><package name='b'/></upackages>") << QString() << true << "b=:";
    QTest::newRow("unknown elements ignored") << QByteArray("<upackages><junk/><package name='a'><junk name='q'/><file name='d/x'/></package></upackages>") << QString() << true << "a=:d/x";
    // clang-format on
}

void TestUPackages::reader()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, domain);
    QFETCH(bool, ok);
    QFETCH(QString, expected);
    UUpdater u;
    u.setServiceDomain(domain);
    UPackages list;
    // ok is checked even on the failing rows, and in those rows the list must also stay empty.
    QCOMPARE(u.parsePackagesXml(write(xml), &list), ok);
    QCOMPARE(summary(list), expected);
}

void TestUPackages::unsafePathsKeepPackageOut_data()
{
    QTest::addColumn<QString>("element");
    QTest::newRow("tab in name") << "<file name='a&#9;b'/>";
    QTest::newRow("newline in name") << "<file name='a&#10;|&#9;/bin/sh'/>";
    QTest::newRow("dotdot name") << "<file name='../../etc/passwd'/>";
    QTest::newRow("absolute name") << "<file name='/etc/passwd'/>";
    QTest::newRow("unclean name") << "<file name='a//b'/>";
    QTest::newRow("dot segment") << "<file name='./a'/>";
    QTest::newRow("dotdot source") << "<file name='a' source='../x'/>";
    QTest::newRow("absolute source") << "<file name='a' source='/bin/sh'/>";
    QTest::newRow("tab in source") << "<file name='a' source='x&#9;y'/>";
    QTest::newRow("absolute target") << "<symlink name='a' source='s' target='/etc'/>";
    QTest::newRow("newline in target") << "<symlink name='a' source='s' target='x&#10;y'/>";
}

// Each row puts one unsafe path into the package "bad". Only that package is dropped, and "good"
// still arrives whole.
void TestUPackages::unsafePathsKeepPackageOut()
{
    QFETCH(QString, element);
    UUpdater u;
    UPackages list;
    const QByteArray xml = "<upackages><package name='bad'>" + element.toUtf8() +
                           "</package><package name='good'><file name='lib/ok'/></package></upackages>";
    // QTest fails the test if an expected message never appears, so both warnings are required as
    // well.
    QTest::ignoreMessage(QtWarningMsg, "uupdater: File parse failed in package \"bad\"");
    QTest::ignoreMessage(QtWarningMsg, "uupdater: Package parse failed");
    QVERIFY(u.parsePackagesXml(write(xml), &list));
    QCOMPARE(summary(list), QStringLiteral("good=:lib/ok"));
}

void TestUPackages::fileAttributes()
{
    UUpdater u;
    UPackages list;
    // The list has two releases, two status elements and three entries, so the test checks which
    // of them win.
    QVERIFY(u.parsePackagesXml(
        write("<upackages><release version='2.1'/><release version='9'/>"
              "<package name='p' version='1.0' remove='true' priority='extra'>"
              "<status state='installed' version='0.9'/><status state='removed' version='0.1'/>"
              "<file name='big' sha1='ABC' size='2147483648' gzSize='-5' offline='true' restart='true' "
              "updater='exec' privileges='user'/>"
              "<file name='gz' size='10' gzSize='4'/>"
              "<symlink name='ln' target='lib/x' source='s' sha1='ignored' size='9' exec='true'/>"
              "</package></upackages>"),
        &list));
    // The first release element wins, which is why 9 is ignored.
    QCOMPARE(list.release.text(), QStringLiteral("2.1"));
    const UPackage* p = list.package("p");
    QVERIFY(p);
    QVERIFY(p->remove);
    QCOMPARE(p->priority, QStringLiteral("extra"));
    // The status with state "installed" sets the installed version, and the "removed" one does
    // not.
    QCOMPARE(p->installedVersion.text(), QStringLiteral("0.9"));
    const UFile* big = p->file("big");
    // 2147483648 does not fit in a 32-bit int, so the size reads as 0. The negative gzSize is kept
    // as it stands.
    QCOMPARE(big->size, qint64(0));
    QCOMPARE(big->gzSize, qint64(-5));
    QCOMPARE(big->sha1, QByteArray("ABC"));
    // updater='exec' sets updaterExec but not updater.
    QVERIFY(big->offline && big->restart && big->updaterExec && !big->updater);
    QCOMPARE(big->privileges, QStringLiteral("user"));
    const UFile* ln = p->file("ln");
    // A symlink ignores the sha1 and size it is given.
    QVERIFY(ln->symlink && ln->exec && ln->sha1.isEmpty() && ln->size == 0);
    QCOMPARE(ln->target, QStringLiteral("lib/x"));
    // A file without a privileges attribute gets "admin".
    QCOMPARE(p->file("gz")->privileges, QStringLiteral("admin"));
    // Download sizes: compressed first counts gzSize; a symlink or a source file needs no download.
    QCOMPARE(list.downloadSize, qint64(-5 + 4));
}

void TestUPackages::modeBits_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("bits");
    // In the expected values, each octal digit fills one hex nibble and the owner digit appears
    // twice. For example, 755 becomes 0x7755.
    QTest::newRow("755") << "755" << 0x7755;
    QTest::newRow("644") << "644" << 0x6644;
    QTest::newRow("0") << "0" << 0;
    // A mode that cannot be parsed gives no bits at all.
    QTest::newRow("not hex") << "rwx" << 0;
    // Never writable by anyone but the owner: others could change a program
    // that root and other users run.
    QTest::newRow("777 loses group and other write") << "777" << 0x7755;
    QTest::newRow("666 loses group and other write") << "666" << 0x6644;
    QTest::newRow("775 loses group write") << "775" << 0x7755;
    // 002 holds only a bit that is always removed, so nothing remains.
    QTest::newRow("002 gives nothing") << "002" << 0;
}

void TestUPackages::modeBits()
{
    QFETCH(QString, mode);
    QFETCH(int, bits);
    UFile f;
    f.setFileMode(mode);
    QCOMPARE(int(f.mode), bits);
}

void TestUPackages::statusFile_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QString>("expected");
    // clang-format off
    QTest::newRow("three fields") << QByteArray("p\tx\tinstalled ok\n") << "installed ok";
    // Once the empty middle field is dropped, the line no longer provides a status.
    QTest::newRow("empty field dropped") << QByteArray("p\t\tinstalled\n") << QString();
    QTest::newRow("unknown package") << QByteArray("q\tx\tinstalled\n") << QString();
    // Lines are trimmed before they are split, and a later line for the same package replaces the
    // earlier one.
    QTest::newRow("trimmed, later line") << QByteArray("p\tx\tfirst\n  p\ty\tdeinstalled  \n") << "deinstalled";
    // clang-format on
}

void TestUPackages::statusFile()
{
    QFETCH(QByteArray, status);
    QFETCH(QString, expected);
    // The status file has to exist before parsing, because the parser reads it next to the list.
    QFile f(AppInfo::applocation + "status");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(status);
    f.close();
    UUpdater u;
    UPackages list;
    QVERIFY(u.parsePackagesXml(write("<upackages><package name='p'/></upackages>"), &list));
    QCOMPARE(list.package("p")->status, expected);
}

void TestUPackages::writerRoundTrip()
{
    UUpdater u;
    u.setServiceDomain("example.test");
    const QString path =
        write("<upackages><package name='a' version='2'><file name='x'/>"
              "<status state='old' version='0'/></package>"
              "<domain name='example.test'><package name='b' version='3'/></domain>"
              "<domain name='other.test'><package name='zzz' version='3'/></domain></upackages>");
    QVERIFY(u.parsePackagesXml(path));
    // Only "a" is changed in memory. "b" keeps its default installed version.
    u.packages().package("a")->installedVersion = Version("2");
    // The list file is rewritten in place, which replaces the status that "a" had before.
    QVERIFY(u.setInstalledVersions(path));
    UPackages back;
    QVERIFY(u.parsePackagesXml(path, &back));
    QCOMPARE(back.package("a")->installedVersion.text(), QStringLiteral("2"));
    // "b" is given a status with the state "installed" but no version, so its version reads back
    // empty.
    QCOMPARE(back.package("b")->installedVersion.text(), QString());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // The rewritten file indents each package element by one space.
    QVERIFY(text.contains("\n <package"));
    QVERIFY(!text.contains("state=\"old\""));
    QDomDocument doc;
    QVERIFY(doc.setContent(text));
    // The first domain element is example.test. Its package "b" must now start with the new status
    // element.
    const QDomElement b = doc.documentElement().firstChildElement("domain").firstChildElement("package");
    QCOMPARE(b.firstChildElement().tagName(), QStringLiteral("status"));
    QCOMPARE(b.firstChildElement().attribute("state"), QStringLiteral("installed"));
}

void TestUPackages::writerFailsOnUnknownPackage()
{
    UUpdater u;
    // This updater has never parsed a list, so it knows no package "a".
    const QString path = write("<upackages><package name='a'/></upackages>");
    const QByteArray before = "<upackages><package name='a'/></upackages>";
    QTest::ignoreMessage(QtWarningMsg, "uupdater: No package \"a\"");
    QVERIFY(!u.setInstalledVersions(path));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // After the failure the file must be byte for byte what was written before.
    QCOMPARE(f.readAll(), before);
}

void TestUPackages::changelog_data()
{
    QTest::addColumn<QByteArray>("notes");
    QTest::addColumn<QString>("upper");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<bool>("block");
    QTest::addColumn<QString>("html");

    // The versions are out of order, so the test checks the sort: 2.0.10 must come after 2.0.5
    // when compared by numbers, not by text.
    const QByteArray order = "<version version='2.0.5'><changes>five</changes></version>"
                             "<version version='1.9'><changes>nine</changes></version>"
                             "<version version='2.0.10'><changes>ten</changes></version>";
    // clang-format off
    QTest::newRow("newest first") << order << "3" << "" << false << "<b>2.0.10</b><br/>ten<br/>\n<b>2.0.5</b><br/>five<br/>\n<b>1.9</b><br/>nine";
    // Between 2.0.5 and 2.1, only 2.0.10 is kept. The lower bound itself, 2.0.5, is left out.
    QTest::newRow("only newer than the client, in blocks") << order << "2.1" << "2.0.5" << true << "<div class=\"version\"><b>2.0.10</b><br/>ten</div>";
    const QByteArray group = "<version version='2.0'><changes>group</changes>"
                             "<version version='2.0.5'><changes>a</changes></version>"
                             "<version version='2.0.6'><changes>b</changes></version></version>";
    // The group's own text never appears; only its nested entries are compared with the bounds.
    QTest::newRow("group stands for its entries") << group << "2.0.6" << "2.0.5" << true << "<div class=\"version\"><b>2.0.6</b><br/>b</div>";
    QTest::newRow("empty entry keeps its separator") << group << "2.0.6" << "2.0.5" << false << "<b>2.0.6</b><br/>b<br/>\n";
    // Each line of the changes is trimmed, blank lines at the edges are dropped, and the lines are
    // joined with "<br/>\n".
    QTest::newRow("two lines") << QByteArray("<version version='1'><changes>\n one\ntwo \n</changes></version>") << "1" << "0" << false << "<b>1</b><br/>one<br/>\ntwo";
    // Version 3 has no changes of its own, so it is dropped together with its nested 3.1, and only
    // 1 is left.
    QTest::newRow("no changes drops nested") << QByteArray("<version version='3'><version version='3.1'><changes>x</changes></version></version><version version='1'><changes>one</changes></version>") << "9" << "" << false << "<b>1</b><br/>one";
    // Tags inside the changes are removed and their text is kept, which gives "a b".
    QTest::newRow("markup passes through") << QByteArray("<version version='1'><changes>a <i>b</i></changes></version>") << "1" << "" << false << "<b>1</b><br/>a b";
    // Even in block mode, an empty changelog produces an empty string.
    QTest::newRow("empty changelog") << QByteArray() << "1" << "" << true << QString();
    // clang-format on
}

void TestUPackages::changelog()
{
    QFETCH(QByteArray, notes);
    QFETCH(QString, upper);
    QFETCH(QString, lower);
    QFETCH(bool, block);
    QFETCH(QString, html);
    UUpdater u;
    // Only this row logs the warning, and an expected message that never appears would fail the
    // other rows.
    if (QTest::currentDataTag() == QByteArray("no changes drops nested"))
        QTest::ignoreMessage(QtWarningMsg, "parsePackagesXml No changes in \"3\"");
    QVERIFY(
        u.parsePackagesXml(write("<upackages><changelog lang='en'>" + notes + "</changelog></upackages>")));
    // The language is chosen here, and the change log is read after it has been set.
    u.localeChanged("en");
    QCOMPARE(u.changeLog().changelogRich(Version(upper), Version(lower), block), html);
}

void TestUPackages::changelogLanguage_data()
{
    QTest::addColumn<QByteArray>("langs");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");
    const QByteArray both =
        "<changelog lang='en'><version version='1'><changes>en</changes></version></changelog>"
        "<changelog lang='pl'><version version='1'><changes>pl</changes></version></changelog>";
    // clang-format off
    QTest::newRow("pl_PL finds pl") << both << "pl_PL" << "pl";
    QTest::newRow("de_DE falls to en") << both << "de_DE" << "en";
    const QByteArray unnamed = "<changelog><version version='1'><changes>any</changes></version></changelog>";
    // A changelog without a lang attribute is used for any locale.
    QTest::newRow("unnamed for every locale") << unnamed << "de_DE" << "any";
    // The only changelog is in another language and there is no fallback, so there are no entries.
    QTest::newRow("nothing") << QByteArray("<changelog lang='fr'/>") << "de_DE" << QString();
    // clang-format on
}

void TestUPackages::changelogLanguage()
{
    QFETCH(QByteArray, langs);
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    UUpdater u;
    QVERIFY(u.parsePackagesXml(write("<upackages>" + langs + "</upackages>")));
    u.localeChanged(locale);
    const UUpdaterChangeLog& log = u.changeLog();
    QCOMPARE(log.entries.isEmpty() ? QString() : log.entries.first().text, expected);
    // The default locale decides when none is given.
    QLocale::setDefault(QLocale(locale));
    // With no argument, the default locale set just above decides. The next line restores C so
    // that later tests are not affected.
    u.localeChanged();
    QCOMPARE(log.entries.isEmpty() ? QString() : u.changeLog().entries.first().text, expected);
    QLocale::setDefault(QLocale::c());
}

void TestUPackages::period_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("active");
    // Values below 30 seconds are raised to 30.
    QTest::newRow("raised to 30") << 10 << 30 << true;
    QTest::newRow("as given") << 3600 << 3600 << true;
    // Values above 366 days of 86400 seconds, which is 31622400, are cut down to that limit.
    QTest::newRow("limited to 366 days") << 40000000 << 31622400 << true;
    // Zero stops the checks. A fresh updater reports 0, but the active check below shows that an
    // earlier interval is kept.
    QTest::newRow("0 stops, keeps interval") << 0 << 0 << false;
}

void TestUPackages::period()
{
    QFETCH(int, seconds);
    QFETCH(int, expected);
    QFETCH(bool, active);
    UUpdater u;
    u.setPeriod(seconds);
    QCOMPARE(u.period(), expected);
    // For a stopping value, an interval of 600 is set first, and the value must not replace it.
    if (!active) {
        u.setPeriod(600);
        u.setPeriod(seconds);
        QCOMPARE(u.period(), 600);
    }
}

QTEST_GUILESS_MAIN(TestUPackages)
#include "tst_upackages.moc"
