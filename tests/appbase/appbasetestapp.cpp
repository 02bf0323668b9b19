// A small program on the application base for the start-up suite. It starts
// like the client: the single-instance gate first, then the application
// object. It prints "READY" once started, "MESSAGE:<text>" for each message
// from a later start, "REOPEN" for each reopen event, "SHOWN" when its
// hidden activation window is shown and "CONF:<value>" of [test] key, and
// ends on SIGTERM.
//
// Environment: VK_TESTAPP_NAME (program name), VK_TESTAPP_VERSION,
// VK_TESTAPP_OPEN_CHANGE=1 (leave a settings change open at the end).
#include "applicationevents.h"
#include "baseapplication.h"
#include "inifile.h"
#include "singleinstance.h"

#include <QEvent>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace {

QString quote(QString arg)
{
    arg.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    arg.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + arg + QLatin1Char('"');
}

void say(const QString& line)
{
    fprintf(stdout, "%s\n", line.toUtf8().constData());
    fflush(stdout);
}

class ShowReporter : public QObject
{
public:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            say(QStringLiteral("SHOWN"));
        return QObject::eventFilter(o, e);
    }
};

} // namespace

int main(int argc, char** argv)
{
    BaseApplication::mainInit(qEnvironmentVariable("VK_TESTAPP_NAME", QStringLiteral("VkAppbaseTestApp")),
                              qEnvironmentVariable("VK_TESTAPP_VERSION", QStringLiteral("1.0")));

    bool standalone = false;
    QStringList quoted;
    for (int i = 1; i < argc; ++i) {
        standalone = standalone || std::strcmp(argv[i], "--standalone") == 0;
        quoted << quote(QString::fromLocal8Bit(argv[i]));
    }
    if (!standalone) {
        const QString id =
            BaseApplication::mutexname.isEmpty() ? BaseApplication::appname : BaseApplication::mutexname;
        // The client waits 1000 ms; the suites run on busy machines.
        const SingleInstance::GateResult r = SingleInstance::gate(id, quoted.join(QLatin1Char(' ')), 30000);
        if (r != SingleInstance::NotRunning) {
            say(QStringLiteral("FORWARDED %1").arg(int(r)));
            return r == SingleInstance::Running ? 0 : 3;
        }
    }

    // SIGTERM for real; the sleep notices are not wanted here.
    Platform::setApplicationEventSourceFactory(
        [](QObject* parent) { return new Platform::LinuxApplicationEventSource(parent, false); });
    // No skins here: no warning box.
    BaseApplication::_silent = true;

    BaseApplication::exitDoneCB = [] { say(QStringLiteral("EXITDONE")); };

    BaseApplication app(BaseApplication::appname, argc, argv, true);
    QObject::connect(&app, &BaseApplication::messageReceived,
                     [](const QString& message) { say(QStringLiteral("MESSAGE:") + message); });
    QObject::connect(&app, &BaseApplication::dockIconClicked, [] { say(QStringLiteral("REOPEN")); });
    app.updatePreCheck();
    app.initGui();
    QWidget window;
    ShowReporter reporter;
    window.installEventFilter(&reporter);
    app.setActivationWindow(&window);
    say(QStringLiteral("CONF:") + conf0->getString("test", "key", QString()));
    if (qEnvironmentVariableIntValue("VK_TESTAPP_OPEN_CHANGE") == 1) {
        app.initSettingsChange();
        conf0->set(QStringLiteral("test"), QStringLiteral("key"), QStringLiteral("edited"));
    }
    QStringList rest;
    for (int i = 1; i < argc; ++i)
        rest << QString::fromLocal8Bit(argv[i]);
    say(QStringLiteral("READY ") + rest.join(QLatin1Char(' ')));
    int rc = 0;
    if (!app.isQuitRequested())
        rc = app.exec();
    return rc;
}
