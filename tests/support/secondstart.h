#pragma once

// For the suites whose client, running in the suite's process, takes the
// arguments of the built program started a second time, as a user's second
// start hands them over.
#include "application.h"
#include "remotecommand.h"
#include "remoterouting.h"
#include "singleinstance.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

namespace SecondStart {

// The client and the second starts meet in a runtime folder of the suite
// alone, made below `dir`: the client takes the program's own name there, so
// that the built program started a second time finds it. False when the
// folder is not the private one the single-instance peer uses.
inline bool useOwnRuntimeFolder(const QString& dir)
{
    const QString runtime = dir + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    if (SingleInstance::runtimeFolder() == runtime + QLatin1Char('/'))
        return true;
    qWarning("FAIL: the suite's runtime folder %s is not private", qPrintable(runtime));
    return false;
}

// Starts the built program a second time: it hands its arguments to the
// running client of this process and ends once they are taken. A failure
// fails the running case (QTest::currentTestFailed()).
inline void handOver(const QStringList& args, int timeoutMs)
{
    const int messagesBefore = app->remoteRouting()->receivedMessages().size();
    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(TestEnv::binDir() + QStringLiteral("/VantorKiv"), args);
    // It waits for the running client's answer, which this loop gives.
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, timeoutMs);
    QVERIFY2(second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0,
             second.readAll().constData());
    QTRY_COMPARE_WITH_TIMEOUT(app->remoteRouting()->receivedMessages().mid(messagesBefore),
                              QStringList{RemoteMessage::join(args)}, timeoutMs);
}

} // namespace SecondStart
