#include <QtTest>

#include "appinfo.h"
#include "testenv.h"

// The suites must never write into the real home folder.
class TestAppInfo : public QObject
{
    Q_OBJECT
private slots:
    void sandboxed() { QVERIFY2(TestEnv::isSandboxed(), qPrintable(QDir::homePath())); }
    void emptyUntilFixed() { QVERIFY(AppInfo::datalocation.isEmpty()); }
};

QTEST_GUILESS_MAIN(TestAppInfo)
#include "tst_appinfo.moc"
