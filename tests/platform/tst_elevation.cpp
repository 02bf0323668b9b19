// Administrator starts through pkexec, driven against stand-in pkexec
// programs: the real one is never run.
#include "linuxbackends.h"
#include "scripttools.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

using namespace Platform;

class TstElevation : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    pid_t m_lingering = 0; // a started program still running, ended by cleanup()
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // A stand-in that behaves like pkexec after a granted password.
        QVERIFY(ScriptTools::writeScript(path("pkexec-grant"), "exec \"$@\"\n"));
        // Exits 126, the code exitCodes maps to AuthorizationCancelled, as when the password
        // dialog is dismissed.
        QVERIFY(ScriptTools::writeScript(path("pkexec-dismiss"), "exit 126\n"));
        // Exits 127 with a refusal on stderr, which maps to NoAuthorization.
        QVERIFY(ScriptTools::writeScript(path("pkexec-refuse"), "echo 'Not authorized' >&2\nexit 127\n"));
        // The recorder writes its arguments to a temporary file and then moves it to $RECORD, so
        // the record appears only once it is complete.
        QVERIFY(ScriptTools::writeScript(path("recorder"), ScriptTools::recorderBody()));
        // The same recorder, but it ends in exec sleep, so the process id it wrote to $RECORD.pid
        // keeps running.
        QVERIFY(ScriptTools::writeScript(path("lingering"), ScriptTools::recorderBody(true)));
        qputenv("LINGER_WHILE", QByteArray::number(QCoreApplication::applicationPid()));
        // An empty file with no execute permission, used by the not-executable row.
        QFile plain(path("not-executable"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
    }

    void cleanup()
    {
        // Ends the program that returnsWhileTheProgramRuns left running. The reset keeps a later
        // cleanup from signalling a process id the system may have reused.
        if (m_lingering > 0)
            ::kill(m_lingering, SIGTERM);
        m_lingering = 0;
    }

    void argumentList()
    {
        const QString program = path("recorder");
        const QStringList args{"--install", "a b", "$(touch x)", "-x", ""};
        // Arguments pass through unquoted and unchanged, including the empty one. "$(touch x)"
        // stays literal text because no shell reads the list.
        QCOMPARE(pkexecArguments(program, args), QStringList{program} + args);
        // A relative program is made absolute, so it can never pass for one of
        // pkexec's own options.
        QDir::setCurrent(m_dir.path());
        // With the current folder set to m_dir, "recorder" resolves to m_dir's recorder.
        QCOMPARE(pkexecArguments("recorder", {}), QStringList{path("recorder")});
        // The path is also cleaned as text, so the folder sub never has to exist.
        QCOMPARE(pkexecArguments("./sub/../recorder", {"--help"}), (QStringList{path("recorder"), "--help"}));
    }

    void exitCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("result");
        QTest::newRow("dismissed") << 126 << int(AuthorizationCancelled);
        QTest::newRow("not authorised") << 127 << int(NoAuthorization);
        QTest::newRow("program ended ok") << 0 << int(Started);
        // Any other exit code means pkexec ran the program, so a failure of the program itself
        // still counts as Started.
        QTest::newRow("program failed") << 1 << int(Started);
    }
    void exitCodes()
    {
        QFETCH(int, code);
        QFETCH(int, result);
        QCOMPARE(pkexecExitToResult(code), result);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("pkexec");
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("result");
        // clang-format off
        QTest::newRow("dialog dismissed") << "pkexec-dismiss" << "recorder" << int(AuthorizationCancelled);
        QTest::newRow("not authorised") << "pkexec-refuse" << "recorder" << int(NoAuthorization);
        // A pkexec that cannot be found is reported as NoAuthorization, not StartFailed.
        QTest::newRow("pkexec missing") << "no-such-pkexec" << "recorder" << int(NoAuthorization);
        QTest::newRow("program missing") << "pkexec-grant" << "no-such-program" << int(StartFailed);
        QTest::newRow("program not executable") << "pkexec-grant" << "not-executable" << int(StartFailed);
        // clang-format on
    }
    void refusals()
    {
        QFETCH(QString, pkexec);
        QFETCH(QString, program);
        QFETCH(int, result);
        const QString record = path("refusal-record");
        qputenv("RECORD", record.toLocal8Bit());
        PkexecElevation elevation(path(pkexec));
        QCOMPARE(elevation.runAsAdministrator(path(program), {"--x"}), result);
        // None of these rows may run the recorder, so no record file may appear. All rows share
        // one record path.
        QVERIFY(!QFile::exists(record));
    }

    void startsWithExactArguments()
    {
        const QString record = path("granted-record");
        qputenv("RECORD", record.toLocal8Bit());
        // Spaces, quotes, backticks, $, ; and * would all change if a shell read them. The empty
        // argument checks that nothing is dropped.
        const QStringList args{"--set-dist", "beta channel", "$HOME", "`id`", "a;b", "", "'q'", "*"};
        PkexecElevation elevation(path("pkexec-grant"));
        QCOMPARE(elevation.runAsAdministrator(path("recorder"), args), int(Started));
        // The call returns once the program has started, so the test polls for the record the
        // recorder writes.
        QVERIFY(ScriptTools::waitForFile(record));
        // readRecord splits the NUL-separated record back into a list, so equality proves each
        // argument reached the program byte for byte.
        QCOMPARE(ScriptTools::readRecord(record), args);
    }

    void returnsWhileTheProgramRuns()
    {
        // The program keeps running after the start: the call must not wait
        // for its end.
        const QString record = path("lingering-record");
        qputenv("RECORD", record.toLocal8Bit());
        PkexecElevation elevation(path("pkexec-grant"));
        QCOMPARE(elevation.runAsAdministrator(path("lingering"), {"one"}), int(Started));
        // The script ends with exec, so the process id written here stays the id of the sleep that
        // follows.
        QVERIFY(ScriptTools::waitForFile(record + ".pid"));
        QFile pidFile(record + ".pid");
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        // Stored before the checks, so cleanup() ends the program even if a check below fails.
        m_lingering = pid_t(pidFile.readAll().trimmed().toLongLong());
        QVERIFY(m_lingering > 0);
        // Signal 0 only tests that the process exists; nothing is delivered.
        QCOMPARE(::kill(m_lingering, 0), 0); // still running
    }
};

QTEST_GUILESS_MAIN(TstElevation)
#include "tst_elevation.moc"
