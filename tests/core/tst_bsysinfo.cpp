// System facts and the keyboard-state stand-in.
#include "binput.h"
#include "bsysinfo.h"
#include "fakes.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

class TstBSysInfo : public QObject
{
    Q_OBJECT

private slots:
    void osInfo()
    {
        {
            Platform::FakePlatform fakes;
            // The three kernel version parts are joined with dots after the fixed greeting, as in
            // 6.1.76.
            fakes.systemInfo.kernel = {6, 1, 76};
            QCOMPARE(BSysInfo::OSInfoString(), QString("Hello, I'm Linux! 6.1.76"));
        }
        // Outside the block fakes no longer exists, so only the shape of the string from the
        // running system is checked.
        QVERIFY(QRegularExpression("^Hello, I'm Linux! [1-9][0-9]*\\.[0-9]+\\.[0-9]+$")
                    .match(BSysInfo::OSInfoString())
                    .hasMatch());
    }

    void userName()
    {
        const QByteArray saved = qgetenv("USER");
        // Both the value and whether USER was set are kept, so that the variable can be restored
        // as it was.
        const bool wasSet = qEnvironmentVariableIsSet("USER");
        qputenv("USER", "tester");
        QCOMPARE(BSysInfo::userName(), QString("tester"));
        qunsetenv("USER");
        // With USER unset the result is a null QString, not just an empty one.
        QVERIFY(BSysInfo::userName().isNull());
        if (wasSet)
            qputenv("USER", saved);
    }

    void freeSpace()
    {
        Platform::FakePlatform fakes;
        fakes.systemInfo.freeBytes = 1000;
        fakes.systemInfo.totalBytes = 5000;
        // With neither output pointer the call fails, and the empty storagePaths shows that no
        // storage was queried.
        QVERIFY(!BSysInfo::getFreeSpace("/data", nullptr, nullptr));
        QVERIFY(fakes.systemInfo.storagePaths.isEmpty());
        quint64 free = 0, total = 0;
        // Passing only the free pointer is allowed.
        QVERIFY(BSysInfo::getFreeSpace("/data", &free));
        QCOMPARE(free, quint64(1000));
        QVERIFY(BSysInfo::getFreeSpace("/data", &free, &total));
        QCOMPARE(total, quint64(5000));
        // Unreadable storage makes the call fail even when both pointers are given.
        fakes.systemInfo.storageReadable = false;
        QVERIFY(!BSysInfo::getFreeSpace("/data", &free, &total));
    }

    void freeSpaceOfARealFolder()
    {
        // A real temporary folder with no FakePlatform in scope, so the numbers come from the file
        // system.
        QTemporaryDir dir;
        quint64 free = 0, total = 0;
        QVERIFY(BSysInfo::getFreeSpace(dir.path(), &free, &total));
        QVERIFY(total > 0 && free <= total);
    }

    void keyStateIsUnavailable()
    {
        BInput::KeyState state;
        // The value 7 shows that a failed lookup leaves the caller's state as it was.
        state.toggled = 7;
        QVERIFY(!BInput::getKeyState(Qt::Key_CapsLock, &state));
        QCOMPARE(int(state.toggled), 7);
        // The state pointer may be left out.
        QVERIFY(!BInput::getKeyState(Qt::Key_CapsLock));
    }
};

QTEST_GUILESS_MAIN(TstBSysInfo)
#include "tst_bsysinfo.moc"
