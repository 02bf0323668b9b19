// Program starts reach the platform layer with exactly the program and the
// argument list given; results come back unchanged.
#include "bprocess.h"
#include "fakes.h"

#include <QtTest>

class TstBProcess : public QObject
{
    Q_OBJECT

private slots:
    void administratorStart()
    {
        // The checks rely on starts made while fakes exists being recorded in fakes.elevation and
        // fakes.userLauncher.
        Platform::FakePlatform fakes;
        const QStringList args{"/tmp/vantorkiv.tmp/files-to-copy", "0123abcd", "/opt/vk/bin/VantorKiv",
                               "/opt/vk"};
        // ExtraData(0, args) carries the argument list, which must arrive unchanged as a list
        // rather than joined into one string.
        QCOMPARE(BProcess::runAsAdministrator("/tmp/vantorkiv.tmp/installer", BProcess::ExtraData(0, args)),
                 0);
        QCOMPARE(fakes.elevation.calls.size(), 1);
        QCOMPARE(fakes.elevation.calls.first().program, QString("/tmp/vantorkiv.tmp/installer"));
        QCOMPARE(fakes.elevation.calls.first().arguments, args);
        // An administrator start must not also go through the desktop-user route.
        QVERIFY(fakes.userLauncher.calls.isEmpty());
    }

    void desktopUserStart()
    {
        Platform::FakePlatform fakes;
        const QStringList args{"--update=success"};
        // A path with a space and embedded quotes must reach the launcher as the same single
        // string, neither split nor re-quoted.
        QCOMPARE(BProcess::runAsDesktopUser("/opt/vk dir/bin/Vantor \"Kiv\"", BProcess::ExtraData(0, args)),
                 0);
        QCOMPARE(fakes.userLauncher.calls,
                 (QList<Platform::ProgramStart>{{"/opt/vk dir/bin/Vantor \"Kiv\"", args}}));
        QVERIFY(fakes.elevation.calls.isEmpty());
        // A default ExtraData gives an empty argument list.
        QCOMPARE(BProcess::runAsDesktopUser("/opt/vk/bin/VantorKiv", BProcess::ExtraData()), 0);
        QCOMPARE(fakes.userLauncher.calls.last().arguments, QStringList());
    }

    void resultsPassThrough_data()
    {
        QTest::addColumn<int>("result");
        QTest::newRow("started") << 0;
        QTest::newRow("no authorization") << -1;
        QTest::newRow("cancelled") << -2;
        QTest::newRow("failed") << -3;
    }
    void resultsPassThrough()
    {
        QFETCH(int, result);
        Platform::FakePlatform fakes;
        // Both routes are given the same value, so each call must return it unchanged, including
        // the negative ones.
        fakes.elevation.result = result;
        fakes.userLauncher.result = result;
        QCOMPARE(BProcess::runAsAdministrator("/x", BProcess::ExtraData(0, {"--plugmode"})), result);
        QCOMPARE(BProcess::runAsDesktopUser("/x", BProcess::ExtraData()), result);
    }

    void callStack()
    {
        const QString stack = BProcess::printCallStack();
        // Two or more newlines mean more than one frame is listed; on failure the whole stack is
        // printed as the message.
        QVERIFY(stack.count('\n') >= 2);
        // Frames of the shared Qt library carry readable C++ names.
        QVERIFY2(stack.contains("QTest::"), qPrintable(stack));
    }
};

QTEST_GUILESS_MAIN(TstBProcess)
#include "tst_bprocess.moc"
