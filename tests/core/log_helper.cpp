// Child program of the log suite. Usage:
//   vk_log_helper fatal <log path> <fatal action>   logs one line, then a fatal message
//   vk_log_helper echo <log path>                    logs one line with the echo on
#include <QCoreApplication>

#include "messageoutput.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    MessageOutput::install(args.at(2));
    MessageOutput* log = MessageOutput::instance();
    log->setUnbuffered(true);
    if (args.at(1) == QLatin1String("echo")) {
        log->setEchoToStderr(true);
        qWarning("echoed line");
        return 0;
    }
    if (args.at(1) == QLatin1String("fatal") && args.size() > 3) {
        log->setFatalAction(args.at(3).toInt());
        qDebug("before the end");
        qFatal("the end %s", "now");
        return 0; // not reached
    }
    return 2;
}
