// The program entry of the client with one addition for the exit-code cases
// of the second-start suite: once the application object is built, the run
// ends with the exit code in VK_PROBE_EXIT_CODE. Every start appends
// "start <number of arguments>" to the file VK_PROBE_MARK and "end <code>"
// when it ends; a start that finds a line there already ends with 0, so a
// restart ends the chain.
#include "application.h"
#include "downloaderwindow.h"
#include "modules.h"
#include "programentry.h"

#include <QFile>
#include <QTimer>

int main(int argc, char** argv)
{
    registerApplicationModules();
    const QString markPath = qEnvironmentVariable("VK_PROBE_MARK");
    auto note = [&markPath](const QByteArray& line) {
        QFile mark(markPath);
        if (mark.open(QIODevice::Append))
            mark.write(line + "\n");
    };
    const bool restarted = QFile(markPath).size() > 0;
    note("start " + QByteArray::number(argc - 1));
    const int code = restarted ? 0 : qEnvironmentVariableIntValue("VK_PROBE_EXIT_CODE");
    // The last module is made late in start-up, by then the application
    // object exists: the end is scheduled for its main loop.
    Application::setModuleFactory(QStringLiteral("downloader"),
                                  [code](const QString& name, QWidget* panel, ModuleHost* host) {
                                      QTimer::singleShot(0, [code] { app->close(true, code); });
                                      return new DownloaderWindow(name, panel, host);
                                  });
    const int result = ProgramEntry::main(argc, argv);
    note("end " + QByteArray::number(result));
    return result;
}
