// The desktop helpers: login item, power requests and the file manager
// through fakes (and the login item once for real in a throw-away config
// folder), and the screen geometry helpers.
#include "appinfo.h"
#include "bdesktop.h"
#include "fakes.h"
#include "inifile.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

class TstBDesktop : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_config;

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        AppInfo::appname = "VantorKiv";
        AppInfo::apptitle = "Vantor Kiv";
    }

    void settingNames()
    {
        QCOMPARE(QString(BDesktop::settingsGroup), QString("application"));
        QCOMPARE(QString(BDesktop::autostartKey), QString("autostart"));
    }

    void autostartThroughTheFake()
    {
        Platform::FakePlatform fakes;
        QVERIFY(!BDesktop::isAutostartEnabled());
        QVERIFY(BDesktop::setAutostartEnabled(true));
        QVERIFY(BDesktop::setAutostartEnabled(true));
        QCOMPARE(fakes.loginItem.entries.size(), 1);
        QCOMPARE(fakes.loginItem.writes, 1);
        const Platform::LoginItemEntry e = fakes.loginItem.entries.first();
        QCOMPARE(e.id, QString("vantorkiv"));
        QCOMPARE(e.name, QString("Vantor Kiv"));
        QCOMPARE(e.program, QCoreApplication::applicationFilePath());
        QVERIFY(BDesktop::isAutostartEnabled());
        QVERIFY(BDesktop::setAutostartEnabled(false));
        QVERIFY(fakes.loginItem.entries.isEmpty());
        QVERIFY(BDesktop::setAutostartEnabled(false));
        QCOMPARE(fakes.loginItem.writes, 2);
    }

    void autostartIsStoredInTheUserSettings()
    {
        Platform::FakePlatform fakes;
        QVERIFY(BDesktop::setAutostartEnabled(true)); // no user settings yet: nothing to store
        IniFile::Ini settings(nullptr);
        conf0 = &settings;
        QVERIFY(BDesktop::setAutostartEnabled(false));
        QVERIFY(settings.hasVariable("application", "autostart"));
        QCOMPARE(settings.getBool("application", "autostart", true), false);
        QVERIFY(BDesktop::setAutostartEnabled(true));
        QCOMPARE(settings.getBool("application", "autostart", false), true);
        conf0 = nullptr;
        QVERIFY(BDesktop::setAutostartEnabled(false));
    }

    void autostartInATemporaryConfigFolder()
    {
        const QString file = m_config.path() + "/autostart/vantorkiv.desktop";
        QVERIFY(BDesktop::setAutostartEnabled(true));
        QVERIFY(QFile::exists(file));
        QVERIFY(BDesktop::isAutostartEnabled());
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(text.contains("Name=Vantor Kiv\n"));
        QVERIFY(text.contains("Exec=" + QFile::encodeName(QCoreApplication::applicationFilePath()) + "\n"));
        QVERIFY(BDesktop::setAutostartEnabled(false));
        QVERIFY(!QFile::exists(file));
        QVERIFY(!BDesktop::isAutostartEnabled());
    }

    void power()
    {
        Platform::FakePlatform fakes;
        QCOMPARE(BDesktop::shutdownSystem(), 0);
        QCOMPARE(fakes.power.calls, QStringList{"PowerOff"});
        fakes.power.result = 5;
        QCOMPARE(BDesktop::suspendSystem(), 5);
        QCOMPARE(fakes.power.calls, (QStringList{"PowerOff", "Suspend"}));
    }

    void showFile()
    {
        Platform::FakePlatform fakes;
        QTemporaryDir dir;
        const QString path = dir.filePath("song one.mp3");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();

        QVERIFY(!BDesktop::showFileOnHardDrive(dir.filePath("missing.mp3")));
        QVERIFY(!BDesktop::showFileOnHardDrive(QString()));
        QVERIFY(fakes.fileManager.shown.isEmpty());

        QVERIFY(QDir::setCurrent(dir.path()));
        QVERIFY(BDesktop::showFileOnHardDrive("./song one.mp3"));
        QCOMPARE(fakes.fileManager.shown, QStringList{path});
        fakes.fileManager.result = false;
        QVERIFY(!BDesktop::showFileOnHardDrive(path));
    }

    void fitIntoArea_data()
    {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QRect>("result");
        const QRect inside(100, 100, 200, 100);
        QTest::newRow("inside stays") << inside << inside;
        QTest::newRow("left edge moves in") << QRect(-50, 100, 200, 100) << QRect(0, 100, 150, 100);
        QTest::newRow("top edge moves in") << QRect(100, 10, 200, 100) << QRect(100, 30, 200, 80);
        QTest::newRow("right and bottom") << QRect(700, 500, 200, 200) << QRect(700, 500, 100, 70);
        QTest::newRow("larger than area") << QRect(-10, -10, 1000, 1000) << QRect(0, 30, 800, 540);
    }
    void fitIntoArea()
    {
        QFETCH(QRect, rect);
        QFETCH(QRect, result);
        QCOMPARE(BDesktop::fitIntoArea(rect, QRect(0, 30, 800, 540)), result);
    }

    void screens()
    {
        QVERIFY(BDesktop::screenCount() >= 1);
        const QScreen* primary = QGuiApplication::primaryScreen();
        QCOMPARE(BDesktop::screenGeometry(-1), primary->geometry());
        QCOMPARE(BDesktop::availableGeometry(-1), primary->availableGeometry());
        QCOMPARE(BDesktop::screenGeometry(BDesktop::screenCount()), QRect());
        QRegion all;
        for (const QScreen* s : QGuiApplication::screens())
            all += s->geometry();
        QCOMPARE(BDesktop::desktopRegion(true), all);
        QCOMPARE(BDesktop::desktopRect(true), all.boundingRect());
        QVERIFY(BDesktop::desktopRect(true).contains(BDesktop::desktopRect(false)));
    }
};

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TstBDesktop test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_bdesktop.moc"
