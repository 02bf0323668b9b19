#pragma once
// Starts the client's application object inside a test process, offscreen,
// on settings and data in the test's own folder, with the build tree's
// base.ini, the program's modules and the generated skin; runs the suite and
// takes the client down again.
#include "application.h"
#include "modules.h"

#include <QByteArray>
#include <QList>
#include <QTest>

#include <vector>

template <typename Suite> int runShellSuite(const char* name, const QString& workDir, int argc, char** argv)
{
    BaseApplication::mainInit(
        QStringLiteral("%1%2").arg(QLatin1String(name)).arg(QCoreApplication::applicationPid()),
        QStringLiteral("2.0.5"));
    registerApplicationModules();
    QList<QByteArray> args = {argv[0],
                              "--base-config",
                              VK_BINARY_DIR "/bin/base.ini",
                              "--config",
                              (workDir + "/conf.ini").toLocal8Bit(),
                              "--data-location",
                              (workDir + "/data").toLocal8Bit(),
                              "--nolog",
                              "--skin=green2"};
    std::vector<char*> appArgv;
    for (QByteArray& a : args)
        appArgv.push_back(a.data());
    appArgv.push_back(nullptr);
    int appArgc = int(args.size());

    auto* application = new Application(appArgc, appArgv.data(), true);
    application->init(appArgc, appArgv.data());
    int result = 0;
    {
        Suite tests;
        result = QTest::qExec(&tests, argc, argv);
    }
    delete application;
    return result;
}
