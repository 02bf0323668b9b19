// The program as a user starts it, in separate processes: a second start
// hands its quoted arguments to the running client's remote-command entry
// and ends with 0, "--standalone" runs an independent client, and SIGTERM
// closes the client through its ordered shutdown with exit code 0.
// vk-test-labels: unit gui process
#include "inifile.h"
#include "programentry.h"
#include "testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

const int startTimeoutMs = 60000;

// A throw-away home for the started programs, with its own runtime folder
// so that parallel suites never meet each other's running client.
class Sandbox
{
public:
    Sandbox()
    {
        for (const char* d : {"home", "config", "data", "cache", "runtime"})
            QDir().mkpath(_dir.filePath(QLatin1String(d)));
        QFile::setPermissions(_dir.filePath("runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString path(const QString& name) const { return _dir.filePath(name); }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", path("home"));
        env.insert("XDG_CONFIG_HOME", path("config"));
        env.insert("XDG_DATA_HOME", path("data"));
        env.insert("XDG_CACHE_HOME", path("cache"));
        env.insert("XDG_RUNTIME_DIR", path("runtime"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("LC_ALL", "C.UTF-8");
        env.remove("DISPLAY");
        return env;
    }
    // Settings of a client that shows its panel and checks for no update.
    QString writeSettings(const QString& name) const
    {
        IniFile::Ini conf(path(name));
        conf.set("panel", "panel-at-start", "show");
        conf.set("repository", "updater", false);
        conf.write();
        return path(name);
    }

private:
    QTemporaryDir _dir;
};

class Client
{
public:
    explicit Client(const Sandbox& box)
    {
        _proc.setProcessEnvironment(box.environment());
        _proc.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~Client()
    {
        if (_proc.state() != QProcess::NotRunning) {
            _proc.kill();
            _proc.waitForFinished(10000);
        }
    }
    void start(const QStringList& args) { _proc.start(TestEnv::binDir() + "/VantorKiv", args); }
    QString output()
    {
        _out += QString::fromUtf8(_proc.readAll());
        return _out;
    }
    // Waits for a line that holds the text, after `from` characters.
    bool waitFor(const QString& text, int from = 0, int timeoutMs = startTimeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (output().indexOf(text, from) >= 0)
                return true;
            if (_proc.state() == QProcess::NotRunning)
                return output().indexOf(text, from) >= 0;
            _proc.waitForReadyRead(100);
        }
        return false;
    }
    bool terminate(int* exitCode)
    {
        ::kill(pid_t(_proc.processId()), SIGTERM);
        if (!_proc.waitForFinished(startTimeoutMs))
            return false;
        output();
        *exitCode = _proc.exitStatus() == QProcess::NormalExit ? _proc.exitCode() : -1;
        return true;
    }
    QProcess& process() { return _proc; }

private:
    QProcess _proc;
    QString _out;
};

// Runs a second start with the arguments, in the sandbox's home folder (the
// running client works elsewhere); its exit code (-1 when it hung).
int secondStart(const Sandbox& box, const QStringList& args)
{
    QProcess p;
    p.setProcessEnvironment(box.environment());
    p.setWorkingDirectory(box.path("home"));
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(TestEnv::binDir() + "/VantorKiv", args);
    if (!p.waitForFinished(startTimeoutMs)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

class TestSecondStart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void quoting_data();
    void quoting();
    void handOver_data();
    void handOver();
    void startWithoutArgumentsSendsNothing();
    void startOfOptionsAloneSendsNothingToRun();
    void helpPrintsAndStartsNothing();
    void standaloneRunsAnIndependentClient();
    void sigtermClosesWithTheOrderedShutdown();
    void waitingUpdateWithoutACheckDoesNotHoldStartUp();
    void exitCodes_data();
    void exitCodes();

private:
    std::unique_ptr<Sandbox> _box;
    std::unique_ptr<Client> _client;
};

void TestSecondStart::initTestCase()
{
    _box.reset(new Sandbox);
    _client.reset(new Client(*_box));
    _client->start({"--config", _box->writeSettings("conf.ini")});
    // The command line of the start itself reaches the remote-command entry
    // late in start-up: the client listens by then.
    QVERIFY2(_client->waitFor("remoteCommand:"), qPrintable(_client->output()));
}

void TestSecondStart::cleanupTestCase()
{
    _client.reset();
    _box.reset();
}

void TestSecondStart::quoting_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("none") << QStringList() << QString();
    QTest::newRow("plain") << QStringList{"-d", "x"} << QStringLiteral("\"-d\" \"x\"");
    QTest::newRow("quotes and backslashes")
        << QStringList{"a\"b", "c\\d"} << QStringLiteral("\"a\\\"b\" \"c\\\\d\"");
    QTest::newRow("backslash before quote") << QStringList{"\\\""} << QStringLiteral("\"\\\\\\\"\"");
    QTest::newRow("empty") << QStringList{""} << QStringLiteral("\"\"");
    QTest::newRow("bare url") << QStringList{"vantor://file/12/a b"}
                              << QStringLiteral("\"vantor://file/12/a b\"");
}

void TestSecondStart::quoting()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QCOMPARE(ProgramEntry::quoteArguments(args), message);
}

// Local paths arrive absolute, made so against the second start's working
// folder: the running client works in another one.
void TestSecondStart::handOver_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("sent"); // "@" stands for the second start's folder
    QTest::newRow("quotes and backslashes") << QStringList{"a\"b", "c\\d"} << QStringList{"@/a\"b", "@/c\\d"};
    QTest::newRow("empty") << QStringList{""} << QStringList{""};
    QTest::newRow("bare url") << QStringList{"vantor://folder/7"} << QStringList{"vantor://folder/7"};
    QTest::newRow("non-ascii") << QStringList{"-u", "/tmp/Łódź ä.txt"}
                               << QStringList{"-u", "/tmp/Łódź ä.txt"};
    QTest::newRow("relative upload") << QStringList{"-u", "Łódź ä.txt", "--folder", "Docs"}
                                     << QStringList{"-u", "@/Łódź ä.txt", "--folder", "Docs"};
    QTest::newRow("relative files to play")
        << QStringList{"-p", "x.mp3", "sub/y.mp3"} << QStringList{"-p", "@/x.mp3", "@/sub/y.mp3"};
    QTest::newRow("relative output folder") << QStringList{"-d", "-O", "dl", "vantor://files/5"}
                                            << QStringList{"-d", "-O", "@/dl", "vantor://files/5"};
    // A later start's options are read as options, as in a first start.
    QTest::newRow("settings file, then an upload")
        << QStringList{"--config", "conf.ini", "-u", "file.wav"} << QStringList{"-u", "@/file.wav"};
    QTest::newRow("debug level among the files")
        << QStringList{"-p", "x.mp3", "--debug", "9", "y.mp3"} << QStringList{"-p", "@/x.mp3", "@/y.mp3"};
}

void TestSecondStart::handOver()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, sent);
    QVERIFY(QDir::currentPath() != QDir(_box->path("home")).canonicalPath());
    sent.replaceInStrings("@", QDir(_box->path("home")).canonicalPath());
    const int from = _client->output().size();
    QCOMPARE(secondStart(*_box, args), 0);
    const QString line = "remoteMessage: " + ProgramEntry::quoteArguments(sent) + "\n";
    QVERIFY2(_client->waitFor(line, from), qPrintable(_client->output().mid(from)));
    QCOMPARE(_client->output().mid(from).count("remoteMessage:"), 1);
}

void TestSecondStart::startWithoutArgumentsSendsNothing()
{
    const int from = _client->output().size();
    QCOMPARE(secondStart(*_box, {}), 0);
    // A later start with an argument shows where the stream stands.
    QCOMPARE(secondStart(*_box, {"vantor://marker"}), 0);
    QVERIFY(_client->waitFor("remoteMessage: \"vantor://marker\"", from));
    QCOMPARE(_client->output().mid(from).count("remoteMessage:"), 1);
    QCOMPARE(_client->process().state(), QProcess::Running);
}

void TestSecondStart::startOfOptionsAloneSendsNothingToRun()
{
    const int from = _client->output().size();
    QCOMPARE(secondStart(*_box, {"--config", _box->path("conf.ini"), "--debug", "3"}), 0);
    QCOMPARE(secondStart(*_box, {"vantor://marker2"}), 0);
    QVERIFY(_client->waitFor("remoteMessage: \"vantor://marker2\"", from));
    QCOMPARE(_client->output().mid(from).count("remoteMessage:"), 1);
}

// "--help" prints the options and ends: no client starts (nothing written,
// no login item, no update check) and a running one hears nothing.
void TestSecondStart::helpPrintsAndStartsNothing()
{
    Sandbox fresh;
    for (const Sandbox* box : {&fresh, _box.get()}) {
        const int from = _client->output().size();
        QProcess p;
        p.setProcessEnvironment(box->environment());
        p.setWorkingDirectory(box->path("home"));
        p.start(TestEnv::binDir() + "/VantorKiv",
                {"--config", box->path("help.ini"), "--data-location", box->path("help-data"), "--help"});
        QVERIFY(p.waitForFinished(startTimeoutMs));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(out.startsWith("Usage: VantorKiv"), qPrintable(out));
        QVERIFY(out.contains("--upload"));
        QVERIFY(!QFile::exists(box->path("help.ini")));
        QVERIFY(!QFile::exists(box->path("help-data")));
        if (box == &fresh)
            QVERIFY(!QFile::exists(box->path("config/autostart")));
        if (box == _box.get()) {
            QCOMPARE(secondStart(*_box, {"vantor://marker3"}), 0);
            QVERIFY(_client->waitFor("remoteMessage: \"vantor://marker3\"", from));
            QCOMPARE(_client->output().mid(from).count("remoteMessage:"), 1);
        }
    }
}

void TestSecondStart::standaloneRunsAnIndependentClient()
{
    const int from = _client->output().size();
    Client other(*_box);
    other.start({"--config", _box->writeSettings("other.ini"), "--data-location", _box->path("other-data"),
                 "--standalone", "-d", "y"});
    QVERIFY2(other.waitFor("remoteCommand: -d y"), qPrintable(other.output()));
    QCOMPARE(other.process().state(), QProcess::Running);
    int code = -1;
    QVERIFY(other.terminate(&code));
    QCOMPARE(code, 0);
    QCOMPARE(_client->output().mid(from).count("remoteMessage:"), 0);
    // The first client still takes messages.
    QCOMPARE(secondStart(*_box, {"vantor://after"}), 0);
    QVERIFY(_client->waitFor("remoteMessage: \"vantor://after\"", from));
}

void TestSecondStart::sigtermClosesWithTheOrderedShutdown()
{
    int code = -1;
    QVERIFY(_client->terminate(&code));
    QCOMPARE(code, 0);
    QVERIFY(_client->output().contains("-----   end   -----"));
    // Written when the panel hid during the shutdown.
    IniFile::Ini conf(_box->path("conf.ini"));
    QVERIFY(conf.getRect("panel", "geometry", QRect()).isValid());
    // The next start is a client of its own again.
    Client next(*_box);
    next.start({"--config", _box->path("conf.ini"), "again"});
    QVERIFY2(next.waitFor("remoteCommand: again"), qPrintable(next.output()));
    QVERIFY(next.terminate(&code));
    QCOMPARE(code, 0);
}

void TestSecondStart::waitingUpdateWithoutACheckDoesNotHoldStartUp()
{
    // An update marked as waiting, with periodic checks off: no check runs
    // that could hand it over, so start-up must not wait for one.
    Sandbox box;
    IniFile::Ini conf(box.writeSettings("conf.ini"));
    conf.set("repository", "updater", true);
    conf.set("repository", "updater-period", 0);
    conf.set("repository", "do-update", true);
    conf.write();
    Client client(box);
    client.start({"--config", box.path("conf.ini"), "x"});
    QVERIFY2(client.waitFor("remoteCommand: x"), qPrintable(client.output()));
    int code = -1;
    QVERIFY(client.terminate(&code));
    QCOMPARE(code, 0);
}

void TestSecondStart::exitCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("starts");
    QTest::newRow("zero") << 0 << 1;
    QTest::newRow("seven") << 7 << 1;
    QTest::newRow("restart") << 1337 << 2;
}

void TestSecondStart::exitCodes()
{
    QFETCH(int, code);
    QFETCH(int, starts);
    Sandbox box;
    // The restarted program has no options: the settings in its data folder
    // keep it from checking for updates.
    QDir().mkpath(box.path("data/VantorKiv"));
    QFile::copy(box.writeSettings("conf.ini"), box.path("data/VantorKiv/conf.ini"));
    QProcessEnvironment env = box.environment();
    env.insert("VK_PROBE_MARK", box.path("starts"));
    env.insert("VK_PROBE_EXIT_CODE", QString::number(code));
    QProcess p;
    p.setProcessEnvironment(env);
    // The restarted program inherits the output: a pipe nobody reads any
    // more would stop it.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral(VK_BINARY_DIR "/tests/vantor-shell-exitprobe"), {"--nolog", "first"});
    QVERIFY(p.waitForFinished(startTimeoutMs));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // The system keeps the low eight bits of an exit code.
    QCOMPARE(p.exitCode(), code & 0xff);
    auto lines = [&box] {
        QFile f(box.path("starts"));
        QStringList l = f.open(QIODevice::ReadOnly)
                            ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                            : QStringList();
        l.sort();
        return l;
    };
    QStringList expected = {"end " + QString::number(code), "start 2"};
    // The restart is a start of its own, without arguments, and ends by itself.
    if (starts > 1)
        expected = QStringList{"end 0", "end " + QString::number(code), "start 0", "start 2"};
    QTRY_COMPARE_WITH_TIMEOUT(lines(), expected, startTimeoutMs);
}

QTEST_GUILESS_MAIN(TestSecondStart)
#include "tst_secondstart.moc"
