// Starts as the desktop user: an argument list straight to the program,
// never script or shell text; the choice of user when running as root.
#include "linuxbackends.h"
#include "scripttools.h"

#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <unistd.h>

using namespace Platform;

// Each test starts the recorder script through the launcher, or calls the user-choice and
// environment functions directly with an environment, an euid and a runtime root built inside the
// test.
class TstUserLauncher : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The recorder is written once; each row of programPathIsNeverShellText links a
        // differently named program to it.
        QVERIFY(ScriptTools::writeScript(path("recorder"), ScriptTools::recorderBody()));
        // Whoever runs the suite, the start must not change users.
        qunsetenv("PKEXEC_UID");
        qunsetenv("SUDO_UID");
    }

    void programPathIsNeverShellText_data()
    {
        QTest::addColumn<QString>("name");
        // If a name were ever run through a shell, these rows would split the command, change the
        // quoting or create a file named injected.
        QTest::newRow("spaces") << "my program";
        QTest::newRow("quotes") << "say \"hi\" 'there'";
        QTest::newRow("command substitution") << "x$(touch injected)`touch injected`";
        QTest::newRow("separators") << "a;touch injected&&b|c";
    }
    void programPathIsNeverShellText()
    {
        QFETCH(QString, name);
        const QString program = path(name);
        QVERIFY(QFile::link(path("recorder"), program));
        // The record file name is built from the hash of the row's name, so each row checks its
        // own record and not one left by an earlier row.
        const QString record = path("record-" + QString::number(qHash(name)));
        qputenv("RECORD", record.toLocal8Bit());
        // The arguments must arrive exactly as given, each as one entry: the space kept, $HOME not
        // expanded, and the empty string not dropped.
        const QStringList args{"--update=success", "two words", "$HOME", ""};
        DirectUserLauncher launcher;
        QCOMPARE(launcher.runAsDesktopUser(program, args), int(Started));
        QVERIFY(ScriptTools::waitForFile(record));
        QCOMPARE(ScriptTools::readRecord(record), args);
        QVERIFY(!QFile::exists(path("injected")));
        // Both folders are checked, because a shell would run touch in its working directory.
        QVERIFY(!QFile::exists(QDir::current().filePath("injected")));
    }

    void missingProgramFails()
    {
        DirectUserLauncher launcher;
        // A file that does not exist, an empty path and a folder all return StartFailed.
        QCOMPARE(launcher.runAsDesktopUser(path("absent"), {}), int(StartFailed));
        QCOMPARE(launcher.runAsDesktopUser(QString(), {}), int(StartFailed));
        QCOMPARE(launcher.runAsDesktopUser(m_dir.path(), {}), int(StartFailed));
    }

    void chosenUser_data()
    {
        QTest::addColumn<uint>("euid");
        QTest::addColumn<QString>("pkexecUid");
        QTest::addColumn<QString>("sudoUid");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<uint>("uid");
        // clang-format off
        QTest::newRow("not root: ourselves") << 1000u << "65534" << "" << true << false << 0u;
        QTest::newRow("root without invoker") << 0u << "" << "" << true << false << 0u;
        QTest::newRow("pkexec invoker") << 0u << "65534" << "" << true << true << 65534u;
        QTest::newRow("sudo invoker") << 0u << "" << "65534" << true << true << 65534u;
        QTest::newRow("pkexec wins over sudo") << 0u << "65534" << "0" << true << true << 65534u;
        QTest::newRow("invoker is root") << 0u << "0" << "" << true << false << 0u;
        QTest::newRow("malformed") << 0u << "65534x" << "" << false << false << 0u;
        QTest::newRow("negative") << 0u << "-1" << "" << false << false << 0u;
        QTest::newRow("unknown user") << 0u << "3999999999" << "" << false << false << 0u;
        // clang-format on
    }
    void chosenUser()
    {
        QFETCH(uint, euid);
        QFETCH(QString, pkexecUid);
        QFETCH(QString, sudoUid);
        QFETCH(bool, ok);
        QFETCH(bool, drop);
        QFETCH(uint, uid);
        // Rows that switch users need an account for the expected uid on this machine.
        if (drop && !::getpwuid(uid))
            QSKIP("no account with that id on this system");
        QProcessEnvironment env;
        if (!pkexecUid.isEmpty())
            env.insert("PKEXEC_UID", pkexecUid);
        if (!sudoUid.isEmpty())
            env.insert("SUDO_UID", sudoUid);
        DesktopUser user;
        QCOMPARE(resolveDesktopUser(env, euid, &user), ok);
        QCOMPARE(user.drop, drop);
        if (drop) {
            // When the user is switched, uid, gid, name and home must match that account's passwd
            // entry, and the group list must not be empty.
            const struct passwd* pw = ::getpwuid(uid);
            QCOMPARE(uint(user.uid), uid);
            QCOMPARE(user.gid, pw->pw_gid);
            QCOMPARE(user.name, QString::fromLocal8Bit(pw->pw_name));
            QCOMPARE(user.home, QString::fromLocal8Bit(pw->pw_dir));
            QVERIFY(!user.groups.empty());
        }
    }

    void environmentOfTheDesktopUser()
    {
        QTemporaryDir runtimeRoot;
        QVERIFY(runtimeRoot.isValid());
        DesktopUser user;
        user.drop = true;
        user.uid = ::geteuid(); // a folder we own stands for the user's session folder
        user.name = "someone";
        user.home = "/home/someone";
        user.shell = "/bin/bash";
        QProcessEnvironment env;
        env.insert("PKEXEC_UID", "1000");
        env.insert("SUDO_USER", "someone");
        env.insert("HOME", "/root");
        env.insert("USER", "root");
        env.insert("XDG_RUNTIME_DIR", "/run/user/0");
        env.insert("DISPLAY", ":0");
        env.insert("LANG", "C.UTF-8");

        // With no session folder under the root yet, XDG_RUNTIME_DIR and DBUS_SESSION_BUS_ADDRESS
        // are dropped, and so are PKEXEC_UID and every SUDO_ variable; HOME, USER, LOGNAME and
        // SHELL come from the user, while DISPLAY and LANG pass through unchanged.
        QStringList out = desktopUserEnvironment(env, user, runtimeRoot.path());
        QVERIFY(out.contains("HOME=/home/someone"));
        QVERIFY(out.contains("USER=someone"));
        QVERIFY(out.contains("LOGNAME=someone"));
        QVERIFY(out.contains("SHELL=/bin/bash"));
        QVERIFY(out.contains("DISPLAY=:0"));
        QVERIFY(out.contains("LANG=C.UTF-8"));
        for (const QString& e : out) {
            QVERIFY2(!e.startsWith("PKEXEC_UID=") && !e.startsWith("SUDO_"), qPrintable(e));
            QVERIFY2(!e.startsWith("XDG_RUNTIME_DIR=") && !e.startsWith("DBUS_SESSION_BUS_ADDRESS="),
                     qPrintable(e));
        }

        // Once root/<uid>/bus exists, both variables point into that session folder.
        const QString session = runtimeRoot.path() + "/" + QString::number(user.uid);
        QVERIFY(QDir().mkpath(session));
        QFile bus(session + "/bus");
        QVERIFY(bus.open(QIODevice::WriteOnly));
        bus.close();
        out = desktopUserEnvironment(env, user, runtimeRoot.path());
        QVERIFY(out.contains("XDG_RUNTIME_DIR=" + session));
        QVERIFY(out.contains("DBUS_SESSION_BUS_ADDRESS=unix:path=" + session + "/bus"));
    }
};

QTEST_GUILESS_MAIN(TstUserLauncher)
#include "tst_userlauncher.moc"
