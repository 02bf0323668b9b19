/*
 * Runs the whole program from main. A request for help is printed and nothing starts. Otherwise a
 * single-instance gate hands a later start's command, quoted by RemoteMessage::join, to the
 * running client and ends the process. The first client builds the application and runs its event
 * loop; on the restart exit code the program's own file is started again, detached.
 */
#include "programentry.h"

#include "application.h"
#include "bdebug.h"
#include "remotecommand.h"
#include "settings.h"
#include "singleinstance.h"
#include "spawn.h"

#include <QDir>

#include <cstdio>
#include <cstring>

// Does nothing; run() installs it as the exit callback when the setting asks.
void Breakpad::Disable() {}

QString ProgramEntry::quoteArguments(const QStringList& arguments)
{
    return RemoteMessage::join(arguments);
}

bool ProgramEntry::wantsHelp(const QStringList& arguments)
{
    // The scan stops at "--": {"--","-h"} gives false, {"-u","x","--help"} gives true.
    for (const QString& a : arguments) {
        if (a == QLatin1String("--"))
            return false;
        if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            return true;
    }
    return false;
}

QString ProgramEntry::helpText()
{
    return QStringLiteral("Usage: VantorKiv [OPTION]... [COMMAND]\n"
                          "The desktop client of the file-hosting service. A start while the client runs\n"
                          "hands its command to the running client and ends.\n"
                          "\n"
                          "Options:\n"
                          "  -h, --help               show this help and end\n"
                          "  --standalone             run beside a running client (no hand-over)\n"
                          "  --config FILE            the user settings file\n"
                          "  --base-config FILE       the base settings file (default: base.ini beside\n"
                          "                           the program)\n"
                          "  --data-location FOLDER   the folder of the user's data\n"
                          "  --debug LEVEL            the debug level (0 and up)\n"
                          "  --nodebug, --no-debug    no debug output\n"
                          "  --log FILE               the log file\n"
                          "  --nolog, --no-log        no log file\n"
                          "  --silent                 no warning box about missing skins\n"
                          "  --skin NAME              the skin (kept in the settings)\n"
                          "  --file-server NAME       the file server every upload goes to\n"
                          "  --install                the first start after an installation\n"
                          "\n"
                          "Commands (one per start):\n"
                          "  -u, --upload PATH...     upload files and folders; before paths:\n"
                          "      -f, --folder FOLDER  into the folder of that path in your space\n"
                          "      --folder-id ID       into the folder of that id\n"
                          "  -d, --download LINK...   download links of the service; before links:\n"
                          "      -O, --out-dir FOLDER into that local folder, without asking\n"
                          "  --folders create PATH    make a folder in your space\n"
                          "  --folders remove [--force] PATH | --folder PATH | --folder-id ID\n"
                          "                           remove a folder of your space\n"
                          "  -p FILE...               add local files to the playlist\n"
                          "  LINK | FILE...           open vantor:// links and links of the service's\n"
                          "                           web pages; play local files\n");
}

QString ProgramEntry::secondStartMessage(const QStringList& arguments, const QString& workingFolder)
{
    const Application::StartCommand command = Application::commandOfStart(arguments);
    // Local paths are made absolute here: the running client has a working
    // folder of its own.
    QStringList sent = RemoteCommand::withAbsolutePaths(command.args, workingFolder);
    // The file server goes in front as its own pair of arguments, so ["-u","/w/a"] with server S
    // becomes "--file-server" S "-u" "/w/a".
    if (!command.fileServer.isEmpty())
        sent = QStringList{QStringLiteral("--file-server"), command.fileServer} + sent;
    // An empty list makes an empty message, not a pair of quotes.
    return sent.isEmpty() ? QString() : quoteArguments(sent);
}

bool ProgramEntry::canStart(int& argc, char** argv)
{
    // "--standalone" skips the gate entirely; the scan starts at argv[0].
    for (int i = 0; i < argc; ++i) {
        if (QString::fromLocal8Bit(argv[i]) == QLatin1String("--standalone"))
            return true;
    }
    QStringList args;
    // The program name is left out, as secondStartMessage expects.
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // The gate's name is mutexname, or appname when mutexname is empty.
    const QString id = AppInfo::mutexname.isEmpty() ? AppInfo::appname : AppInfo::mutexname;
    // A start without a command sends only the reopen notice, which brings
    // the running client forward and runs nothing.
    const QString message = secondStartMessage(args, QDir::currentPath());
    // However the running client answers, this process ends.
    return SingleInstance::gate(id, message, 1000) == SingleInstance::NotRunning;
}

int ProgramEntry::run(int& argc, char** argv, QString* restartPath)
{
    // The application lives on this frame and is destroyed when run returns, after the event loop.
    Application application(argc, argv, true);
    // The path is read before init, so it is there even when init ends early.
    if (restartPath)
        *restartPath = QCoreApplication::applicationFilePath();
    application.init(argc, argv);
    // Start-up may close the client before the loop runs; that counts as a normal end.
    if (application.isQuitRequested())
        return 0;
    if (Settings::breakpadDisableOnExit.get())
        BaseApplication::exitDoneCB = Breakpad::Disable;
    return QApplication::exec();
}

int ProgramEntry::main(int argc, char** argv)
{
    // Program name and version are set before anything reads them.
    BaseApplication::mainInit(QStringLiteral("VantorKiv"), QStringLiteral("2.0.5"));
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // Help is answered before the gate, so it never reaches a running client.
    if (wantsHelp(args)) {
        std::fputs(helpText().toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
        return 0;
    }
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
        // An empty path starts nothing; the restart code is still returned.
        if (!program.isEmpty())
            Platform::Spawn::startDetached(options);
    }
    return code;
}
