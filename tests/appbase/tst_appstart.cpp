// vk-test-labels: integration
// vk-test-sources: appbasefixture.cpp
// Starts the small program on the application base in throw-away folders:
// first start, hand-over to a running instance, standalone runs, the signed
// base settings check, the log backup on upgrade.
#include "appbasefixture.h"
#include "testfiles.h"

#include "inifile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

// Bound in milliseconds for every wait on a child: the search for an output line, the end after
// SIGTERM, and the end after a kill in the destructor.
const int waitMs = 60000;

// Holds one started child and the standard output read from it so far. The destructor kills a
// child that is still running, so a check that fails and leaves the test early does not leave
// instances behind that later starts could hand their arguments to.
class Started
{
public:
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    // All standard output read so far. Both waitFor and terminate append to it, and the tests
    // search and count in it afterwards.
    QByteArray out;

    // Reads until a line beginning with the prefix arrived; the line.
    QByteArray waitFor(const QByteArray& prefix)
    {
        // One timer spans all passes, so the limit is for the whole search and does not restart
        // with each read.
        QElapsedTimer t;
        t.start();
        for (;;) {
            // The whole buffer is split again on each pass, so a line read during an earlier wait
            // is still found. Repeated calls with the same prefix return the earliest matching
            // line. For example, waitFor("MESSAGE:") returns the first message even when a second
            // one has already arrived.
            const QList<QByteArray> lines = out.split('\n');
            for (const QByteArray& l : lines) {
                // A line counts only once its newline has arrived. The piece after the last
                // newline is still incomplete, so a buffer ending in "READY ke" does not return
                // early as "READY ke" when "READY keep" is still on its way.
                if (l.startsWith(prefix) && out.contains(l + '\n'))
                    return l;
            }
            // The buffer is searched once more before giving up. The result is a null array on
            // time-out or when the child has stopped, and callers test it with isNull.
            if (t.elapsed() > waitMs || process->state() == QProcess::NotRunning)
                return QByteArray();
            // Waits at most 200 ms so that the time limit and the child's state are checked again
            // often.
            process->waitForReadyRead(200);
            out += process->readAllStandardOutput();
        }
    }
    // Asks the child to quit with SIGTERM. Returns true only if it ended within the limit by a
    // normal exit with code 0, and false if it was no longer running.
    bool terminate()
    {
        if (process->state() == QProcess::NotRunning)
            return false;
        ::kill(pid_t(process->processId()), SIGTERM);
        const bool ended = process->waitForFinished(waitMs);
        // Reads what the child wrote while shutting down, so lines such as EXITDONE are in the
        // buffer.
        out += process->readAllStandardOutput();
        return ended && process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    }
    ~Started()
    {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(waitMs);
        }
    }
};

} // namespace

// Each test slot runs in its own pair of folders under one temporary directory, set up fresh by
// init.
class TestAppStart : public QObject
{
    Q_OBJECT

    QTemporaryDir _tmp;
    // Both folder paths end in '/', so file names are added to them directly.
    QString _dir;  // program folder
    QString _data; // data folder
    // Built from this test's process id and the case number. Each case, and each concurrent test
    // run, therefore gets its own program name.
    QString _name;
    // Raised in init before every slot and every data row, so rows of a data-driven slot also get
    // separate folders.
    int _case = 0;

    QString program() const { return _dir + "vk_appbase_testapp"; }

    // Starts the copied program with its name and version passed through the environment. The
    // offscreen platform lets it run without a display. Separate channels keep standard error out
    // of the standard output that waitFor parses. The version defaults to "1.0"; the upgrade test
    // passes others.
    void start(Started& s, const QStringList& args, const QString& version = "1.0", bool openChange = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("VK_TESTAPP_NAME", _name);
        env.insert("VK_TESTAPP_VERSION", version);
        if (openChange)
            env.insert("VK_TESTAPP_OPEN_CHANGE", "1");
        s.process->setProcessEnvironment(env);
        s.process->setWorkingDirectory(_dir);
        s.process->setProcessChannelMode(QProcess::SeparateChannels);
        s.process->start(program(), args);
    }

    // Writes a signed base.ini beside the program. The data location is this case's data folder
    // unless the caller's entries already set one. Returns the writer's result.
    bool signedBase(const QMap<QString, QString>& app = {})
    {
        QMap<QString, QString> a = app;
        if (!a.contains("data-location"))
            a.insert("data-location", _data);
        return AppbaseFixture::writeSignedBaseIni(
            _dir + "base.ini", {{"title", "Tester"}, {"name", _name}, {"domain", "x.de"}}, a);
    }

private slots:
    void init()
    {
        ++_case;
        // Example: the third case gets ".../case3/prog/" and ".../case3/data/". The data folder is
        // not created here, so a test can check that the program creates it.
        _dir = _tmp.path() + QStringLiteral("/case%1/prog/").arg(_case);
        _data = _tmp.path() + QStringLiteral("/case%1/data/").arg(_case);
        _name = QStringLiteral("VkAppStart%1-%2").arg(QCoreApplication::applicationPid()).arg(_case);
        QVERIFY(QDir().mkpath(_dir));
        // VK_BINARY_DIR comes from the build. The binary is copied so that it runs from the case
        // folder, where the base.ini and conf.ini written beside it are read.
        const QString built = QStringLiteral(VK_BINARY_DIR "/tests/appbase-app/vk_appbase_testapp");
        QVERIFY2(QFile::copy(built, program()), qPrintable(built));
        // Gives the owner execute rights on the copy, so it can be started.
        QFile::setPermissions(program(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void firstStartAndHandOver()
    {
        QVERIFY(signedBase());
        {
            QFile conf(_dir + "conf.ini");
            QVERIFY(conf.open(QIODevice::WriteOnly));
            conf.write("[test]\nkey=shipped\n");
        }
        // The first start must find no data folder; that is what makes it a first start.
        QVERIFY(!QFileInfo::exists(_data));
        Started first;
        start(first, {});
        // On failure, both output channels are shown.
        QVERIFY2(!first.waitFor("READY").isNull(), first.out + first.process->readAllStandardError());
        QCOMPARE(first.waitFor("CONF:"), QByteArray("CONF:shipped"));
        QVERIFY(QFileInfo(_data).isDir());
        // The first start copied the shipped conf.ini into the new data folder.
        QCOMPARE(IniFile::Ini(_data + "conf.ini").getString("test", "key"), QStringLiteral("shipped"));
        const QByteArray log = TestFiles::readAll(_data + "message.log");
        QVERIFY(log.contains("-----  start  -----"));
        QVERIFY(log.contains("App name: \"" + _name.toUtf8() + "\" title: \"Tester\""));
        QVERIFY(log.contains("Data location: \"" + _data.toUtf8() + "\""));

        // A second start without arguments is the reopen event: the running
        // instance comes forward and runs nothing.
        Started bare;
        start(bare, {});
        // The bare start must end by itself with code 0, having passed the reopen on to the first
        // instance.
        QVERIFY(bare.process->waitForFinished(waitMs));
        QCOMPARE(bare.process->exitCode(), 0);
        QVERIFY(bare.process->readAllStandardOutput().startsWith("FORWARDED"));
        QCOMPARE(first.waitFor("REOPEN"), QByteArray("REOPEN"));
        QCOMPARE(first.waitFor("SHOWN"), QByteArray("SHOWN"));
        // A reopen delivers no argument message.
        QVERIFY2(!first.out.contains("MESSAGE:"), first.out);

        // A second start hands its arguments over as one message and ends.
        Started second;
        start(second, {"--upload", "a file.txt", "vantor://x"});
        QVERIFY(second.process->waitForFinished(waitMs));
        QCOMPARE(second.process->exitCode(), 0);
        QVERIFY(second.process->readAllStandardOutput().startsWith("FORWARDED"));
        // Each argument arrives quoted, and the one with a space stays a single argument.
        QCOMPARE(first.waitFor("MESSAGE:"), QByteArray("MESSAGE:\"--upload\" \"a file.txt\" \"vantor://x\""));

        // A standalone start runs on its own and does not listen.
        Started standalone;
        start(standalone, {"--standalone", "keep"});
        // The READY line echoes the plain argument, not the option.
        QCOMPARE(standalone.waitFor("READY"), QByteArray("READY keep"));
        Started third;
        start(third, {"again"});
        QVERIFY(third.process->waitForFinished(waitMs));
        QCOMPARE(third.process->exitCode(), 0);
        // "again" reaches the first instance, not the standalone one, even though the standalone
        // instance is running.
        QCOMPARE(first.waitFor("MESSAGE:\"again\""), QByteArray("MESSAGE:\"again\""));
        QVERIFY(!standalone.out.contains("MESSAGE:"));
        // Exactly two messages and one reopen have reached the first instance over the whole test.
        QCOMPARE(first.out.count("MESSAGE:"), 2);
        QCOMPARE(first.out.count("REOPEN"), 1);

        QVERIFY(standalone.terminate());
        QVERIFY(first.terminate());
        // After a normal quit the log holds the end mark.
        QVERIFY(TestFiles::readAll(_data + "message.log").contains("-----   end   -----"));
        QVERIFY(first.out.contains("EXITDONE"));

        // The copy is what later starts read.
        {
            QFile conf(_dir + "conf.ini");
            QVERIFY(conf.open(QIODevice::WriteOnly));
            conf.write("[test]\nkey=changed beside the program\n");
        }
        Started again;
        start(again, {});
        // The start still reads "shipped", so it uses the copy in the data folder, not the changed
        // file beside the program.
        QCOMPARE(again.waitFor("CONF:"), QByteArray("CONF:shipped"));
        QVERIFY(again.terminate());
    }

    void openSettingsChangeRevertedOnQuit()
    {
        QVERIFY(signedBase());
        {
            QFile conf(_dir + "conf.ini");
            QVERIFY(conf.open(QIODevice::WriteOnly));
            conf.write("[test]\nkey=kept\n");
        }
        Started s;
        // Runs with VK_TESTAPP_OPEN_CHANGE set. Only the end state is checked: after a normal
        // quit, the data copy still holds the shipped value.
        start(s, {}, "1.0", true);
        QVERIFY(!s.waitFor("READY").isNull());
        QVERIFY(s.terminate());
        QCOMPARE(IniFile::Ini(_data + "conf.ini").getString("test", "key"), QStringLiteral("kept"));
    }

    void upgradeMovesTheLogIntoBackup()
    {
        QVERIFY(signedBase());
        Started one;
        start(one, {}, "1.0");
        QVERIFY(!one.waitFor("READY").isNull());
        QVERIFY(one.terminate());
        const QByteArray firstLog = TestFiles::readAll(_data + "message.log");
        // The log records the program version in quotes.
        QVERIFY(firstLog.contains("\"1.0\""));

        // Same version: no backup.
        Started same;
        start(same, {}, "1.0");
        QVERIFY(!same.waitFor("READY").isNull());
        QVERIFY(same.terminate());
        QVERIFY(!QFileInfo::exists(_data + "backup/message_0001.log"));

        Started two;
        start(two, {}, "2.0");
        QVERIFY(!two.waitFor("READY").isNull());
        QVERIFY(two.terminate());
        const QByteArray backup = TestFiles::readAll(_data + "backup/message_0001.log");
        // startsWith and not equality: the same-version run appended to the log before the move.
        // The new log lacks the first run's first line, so the old text was moved, not copied.
        QVERIFY(backup.startsWith(firstLog));
        QVERIFY(!TestFiles::readAll(_data + "message.log").contains(firstLog.left(firstLog.indexOf('\n'))));
    }

    // The log's size limit comes from the settings: a log that reaches it
    // goes into the backup folder under the backup names, and a new one
    // begins.
    void fullLogMovesIntoBackup()
    {
        QVERIFY(signedBase());
        // The data folder is made in advance so that conf.ini can be placed in it directly. No
        // conf.ini lies beside the program in this case.
        QVERIFY(QDir().mkpath(_data));
        {
            QFile conf(_data + "conf.ini");
            QVERIFY(conf.open(QIODevice::WriteOnly));
            conf.write("[debug]\nlog-max-size=2000\n");
        }
        // Four runs, each adding start and end lines, push the log past the 2000-byte limit.
        for (int run = 0; run < 4; ++run) {
            Started s;
            start(s, {});
            QVERIFY(!s.waitFor("READY").isNull());
            QVERIFY(s.terminate());
        }
        const QString backup = _data + "backup/message_0001.log";
        QVERIFY(QFileInfo::exists(backup));
        for (const QString& log : {backup, _data + "message.log"}) {
            const QByteArray text = TestFiles::readAll(log);
            // Both the backup and the new log stay within the limit, and each has at least one
            // start mark.
            QVERIFY2(!text.isEmpty() && text.size() <= 2000, qPrintable(log));
            QVERIFY2(text.contains("-----  start  -----"), qPrintable(log));
        }
    }

    void noLogWritesNoLog()
    {
        QVERIFY(signedBase());
        Started s;
        // --nolog wins even though --log with an unwritable path follows it, and the run still
        // reaches READY.
        start(s, {"x", "--nolog", "--log", "/nonexistent/elsewhere.log"});
        QCOMPARE(s.waitFor("READY"), QByteArray("READY x"));
        QVERIFY(s.terminate());
        // The data folder is still created; only the log and its backup folder are left out.
        QVERIFY(QFileInfo(_data).isDir());
        QVERIFY(!QFileInfo::exists(_data + "message.log"));
        QVERIFY(!QFileInfo::exists(_data + "backup"));
    }

    void logOption()
    {
        QVERIFY(signedBase());
        Started s;
        const QString log = _dir + "elsewhere.log";
        start(s, {"--log", log});
        QVERIFY(!s.waitFor("READY").isNull());
        QVERIFY(s.terminate());
        QVERIFY(TestFiles::readAll(log).contains("-----  start  -----"));
        // With --log, the data folder gets no log.
        QVERIFY(!QFileInfo::exists(_data + "message.log"));
    }

    void badBaseSettingsStopBeforeAnyWindow_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("tampered title") << "tampered";
        QTest::newRow("missing file") << "missing";
        QTest::newRow("no signature") << "unsigned";
    }

    void badBaseSettingsStopBeforeAnyWindow()
    {
        QFETCH(QString, how);
        // "missing" writes no base.ini. "tampered" changes a signed value after signing.
        // "unsigned" renames every "key=" entry in the file.
        if (how != "missing") {
            QVERIFY(signedBase());
            QFile f(_dir + "base.ini");
            QVERIFY(f.open(QIODevice::ReadOnly));
            QByteArray text = f.readAll();
            f.close();
            if (how == "tampered")
                text.replace("title=Tester", "title=Tester2");
            else
                text.replace("key=", "nokey=");
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text);
        }
        Started s;
        start(s, {"--debug", "5", "--standalone"});
        // The run must end by itself, without terminate.
        QVERIFY(s.process->waitForFinished(waitMs));
        const QByteArray err = s.process->readAllStandardError();
        // Either a crash or a non-zero exit code is accepted as the stop.
        QVERIFY(s.process->exitStatus() == QProcess::CrashExit || s.process->exitCode() != 0);
        QVERIFY2(err.contains("HACKING! base.ini/main corrupted."), err);
        QVERIFY(!s.process->readAllStandardOutput().contains("READY"));
        // The check fails before anything is written: no data folder, and no READY line.
        QVERIFY(!QFileInfo::exists(_data));
    }
};

// The test itself needs no GUI; the children get the offscreen platform through their environment.
QTEST_GUILESS_MAIN(TestAppStart)
#include "tst_appstart.moc"
