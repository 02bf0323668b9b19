#include "programentry.h"

#include "application.h"
#include "bdebug.h"
#include "remotecommand.h"
#include "singleinstance.h"
#include "spawn.h"

#include <QDir>

#include <cstring>

void Breakpad::Disable() {}

QString ProgramEntry::quoteArguments(const QStringList& arguments)
{
    return RemoteMessage::join(arguments);
}

bool ProgramEntry::canStart(int& argc, char** argv)
{
    for (int i = 0; i < argc; ++i) {
        if (QString::fromLocal8Bit(argv[i]) == QLatin1String("--standalone"))
            return true;
    }
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const QString id = AppInfo::mutexname.isEmpty() ? AppInfo::appname : AppInfo::mutexname;
    // A start without arguments sends only the reopen notice, which brings
    // the running client forward and runs nothing.
    // Local paths are made absolute here: the running client has a working
    // folder of its own.
    const QString message = args.isEmpty()
                                ? QString()
                                : quoteArguments(RemoteCommand::withAbsolutePaths(args, QDir::currentPath()));
    // However the running client answers, this process ends.
    return SingleInstance::gate(id, message, 1000) == SingleInstance::NotRunning;
}

int ProgramEntry::run(int& argc, char** argv, QString* restartPath)
{
    Application application(argc, argv, true);
    if (restartPath)
        *restartPath = QCoreApplication::applicationFilePath();
    application.init(argc, argv);
    if (application.isQuitRequested())
        return 0;
    if (application.configuration()->getBool("breakpad", "disable-on-exit", false))
        BaseApplication::exitDoneCB = Breakpad::Disable;
    return QApplication::exec();
}

int ProgramEntry::main(int argc, char** argv)
{
    BaseApplication::mainInit(QStringLiteral("VantorKiv"), QStringLiteral("2.0.5"));
    if (!canStart(argc, argv))
        return 0;
    QString program;
    const int code = run(argc, argv, &program);
    if (code == Application::restartExitCode) {
        bDebug(6) << "main"
                  << "Restarting:" << program;
        // The program's own file, not argv[0]: a lookup in PATH could find
        // another program of that name.
        Platform::Spawn::Options options;
        options.program = program;
        if (!program.isEmpty())
            Platform::Spawn::startDetached(options);
    }
    return code;
}
