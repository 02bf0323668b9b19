#pragma once
// Starts the client's application object inside a test process, offscreen,
// on settings and data in the test's own folder, with the build tree's
// base.ini, the program's modules and the generated skin; runs the suite and
// takes the client down again.
#include "application.h"
#include "fakes.h"
#include "inifile.h"
#include "localservicerunner.h"
#include "moduleswait.h"
#include "shelltestmodules.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QList>
#include <QTest>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

// The client's command line on the test's folder: the build tree's base.ini,
// settings and data in the folder, the generated skin. `logging` stands in
// place of "--nolog" for suites that read the client's log.
class ShellArguments
{
public:
    ShellArguments(const char* program, const QString& workDir, const QList<QByteArray>& extra = {},
                   const QList<QByteArray>& logging = {"--nolog"})
    {
        _args = {program,
                 "--base-config",
                 VK_BINARY_DIR "/bin/base.ini",
                 "--config",
                 (workDir + "/conf.ini").toLocal8Bit(),
                 "--data-location",
                 (workDir + "/data").toLocal8Bit()};
        _args += logging;
        _args += "--skin=green2";
        _args += extra;
        for (QByteArray& a : _args)
            _argv.push_back(a.data());
        _argv.push_back(nullptr);
        _argc = int(_args.size());
    }
    ShellArguments(const ShellArguments&) = delete;
    ShellArguments& operator=(const ShellArguments&) = delete;

    // The client keeps a reference to the count: it lives as long as this.
    int& argc() { return _argc; }
    char** argv() { return _argv.data(); }

private:
    QList<QByteArray> _args;
    std::vector<char*> _argv;
    int _argc = 0;
};

// What the client asked of its login window: how often (a request while
// the window is open counts too) and the form of the last request. The
// suites' start attaches it to their client.
struct LoginWindowRequests
{
    int count = 0;
    bool lastFailed = false;

    static LoginWindowRequests& instance()
    {
        static LoginWindowRequests requests;
        return requests;
    }
    static void attach(Application* application)
    {
        QObject::connect(application, &Application::loginWindowRequested, application, [](bool failed) {
            ++instance().count;
            instance().lastFailed = failed;
        });
    }
};

inline int loginWindowRequests()
{
    return LoginWindowRequests::instance().count;
}

struct ShellSuiteSetting
{
    QString section;
    QString key;
    QVariant value;
};

struct ShellSuiteOptions
{
    // Added after the common arguments.
    QList<QByteArray> extraArguments;
    // Written to the user settings file before the client starts.
    QList<ShellSuiteSetting> settings;
    // When set: the stand-in with the demo account is started, its client
    // settings copied into the configuration, the demo login stored as a
    // user who logged in before would have it, and the stand-in is kept
    // here for the suite until the client is gone.
    LocalServiceRunner** service = nullptr;
    // Runs on the constructed client just before its init.
    std::function<void(Application*)> beforeInit;
    // The suite does not run when the client asked to quit during init.
    bool skipWhenQuitting = false;
    // The application's name, which also names its single-instance peer;
    // empty: the suite's name and the process id, so that no other process
    // ever takes it for its own running client.
    QString applicationName;
    // Runs after the recording stand-ins are registered: a suite that wants
    // some of the program's own windows registers their factories here.
    std::function<void()> registerModules;
    // The suite starts once the module windows are made; cleared, it starts
    // right after init, before the event loop made them.
    bool waitForModules = true;
};

template <typename Suite>
int runShellSuite(const char* name, const QString& workDir, const ShellSuiteOptions& options, int argc,
                  char** argv)
{
    // No suite registers the client with the desktop for real.
    Platform::FakeDefaultApplications defaultApplications;
    Platform::setDefaultApplications(&defaultApplications);
    QDir().mkpath(workDir + "/config");
    // The shipped default writes a login item: into this folder only.
    qputenv("XDG_CONFIG_HOME", (workDir + "/config").toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!options.settings.isEmpty()) {
        IniFile::Ini conf(workDir + "/conf.ini");
        for (const ShellSuiteSetting& s : options.settings)
            conf.set(s.section, s.key, s.value);
        conf.write();
    }

    BaseApplication::mainInit(
        options.applicationName.isEmpty()
            ? QStringLiteral("%1%2").arg(QLatin1String(name)).arg(QCoreApplication::applicationPid())
            : options.applicationName,
        QStringLiteral("2.0.5"));
    ShellTestModules::registerAll();
    if (options.registerModules)
        options.registerModules();
    ShellArguments args(argv[0], workDir, options.extraArguments);
    auto* application = new Application(args.argc(), args.argv(), true);
    LoginWindowRequests::attach(application);
    // Outlives the client, which may still talk to it while going down.
    std::unique_ptr<LocalServiceRunner> svc;
    if (options.service) {
        svc.reset(new LocalServiceRunner(LocalServiceRunner::demoFixture()));
        *options.service = svc.get();
        if (svc->start()) {
            const QVariantMap settings = svc->clientSettings();
            for (auto it = settings.cbegin(); it != settings.cend(); ++it)
                application->configuration()->set(it.key().section('/', 0, 0), it.key().section('/', 1),
                                                  it.value());
        }
        application->configuration()->set("userinfo", "login", "demo");
        application->configuration()->set(
            "userinfo", "password-hash",
            QString::fromLatin1(QCryptographicHash::hash("demo", QCryptographicHash::Md5).toHex()));
    }
    if (options.beforeInit)
        options.beforeInit(application);
    application->init(args.argc(), args.argv());
    if (options.waitForModules)
        waitForModules(application);
    int result = 1;
    if (!options.skipWhenQuitting || !application->isQuitRequested()) {
        Suite tests;
        result = QTest::qExec(&tests, argc, argv);
    }
    delete application;
    Platform::setDefaultApplications(nullptr);
    return result;
}
