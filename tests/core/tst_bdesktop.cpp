// The desktop helpers: login item, power requests and the file manager
// through fakes (and the login item once for real in a throw-away config
// folder), and the screen geometry helpers.
#include "appinfo.h"
#include "bdesktop.h"
#include "fakes.h"
#include "screenlayout.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

// Exercises BDesktop against fakes and a replaced screen layout, plus one real autostart write
// into a temporary config folder.
class TstBDesktop : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_config;

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        // The real autostart test writes under this folder, so it must be set before any slot
        // runs.
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        // These feed the login item: its id is the lowercased appname, "vantorkiv", and its name
        // is apptitle.
        AppInfo::appname = "VantorKiv";
        AppInfo::apptitle = "Vantor Kiv";
    }

    void autostartThroughTheFake()
    {
        // While fakes is in scope BDesktop's platform calls go to it. The next slot builds none
        // and writes a real file.
        Platform::FakePlatform fakes;
        QVERIFY(!BDesktop::isAutostartEnabled());
        QVERIFY(BDesktop::setAutostartEnabled(true));
        // Enabling again while already enabled leaves one entry and still only one write.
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
        // The first disable counts as the second write; disabling again writes nothing more.
        QCOMPARE(fakes.loginItem.writes, 2);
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
        // The Exec line holds the running program's path in local file-name encoding.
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
        // The fake's result is passed back unchanged, and its calls list keeps the order of
        // requests.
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
        // A missing file or an empty path fails without reaching the file manager.
        QVERIFY(fakes.fileManager.shown.isEmpty());

        QVERIFY(QDir::setCurrent(dir.path()));
        QVERIFY(BDesktop::showFileOnHardDrive("./song one.mp3"));
        // A relative path is resolved against the current folder, and the file manager receives
        // the absolute path.
        QCOMPARE(fakes.fileManager.shown, QStringList{path});
        fakes.fileManager.result = false;
        // A failing file manager makes the call return false.
        QVERIFY(!BDesktop::showFileOnHardDrive(path));
    }

    void fitIntoArea_data()
    {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QRect>("result");
        const QRect inside(100, 100, 200, 100);
        QTest::newRow("inside stays") << inside << inside;
        // Edges outside the area are cut back, not moved. The area is x 0..799, y 30..569, so the
        // left edge -50 becomes 0 while the right edge 149 stays, giving a width of 150.
        QTest::newRow("left edge moves in") << QRect(-50, 100, 200, 100) << QRect(0, 100, 150, 100);
        QTest::newRow("top edge moves in") << QRect(100, 10, 200, 100) << QRect(100, 30, 200, 80);
        // Right edge 899 is cut to 799 (width 100), bottom 699 to 569 (height 70).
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
        // Index -1 selects the primary screen.
        QCOMPARE(BDesktop::screenGeometry(-1), primary->geometry());
        QCOMPARE(BDesktop::availableGeometry(-1), primary->availableGeometry());
        // An index equal to the count is out of range and gives an empty rectangle.
        QCOMPARE(BDesktop::screenGeometry(BDesktop::screenCount()), QRect());
        QRegion all;
        for (const QScreen* s : QGuiApplication::screens())
            all += s->geometry();
        // With true the region is the union of whole screens, and desktopRect() is its bounding
        // box, which contains the work-area version.
        QCOMPARE(BDesktop::desktopRegion(true), all);
        QCOMPARE(BDesktop::desktopRect(true), all.boundingRect());
        QVERIFY(BDesktop::desktopRect(true).contains(BDesktop::desktopRect(false)));
    }

    // The usable area is the screen's whole work area: panels on the top,
    // the bottom or either side all stay clear, not only one on the left.
    void availableAreaKeepsPanelsOnEveryEdgeClear_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("workArea");
        const QRect full(0, 0, 1920, 1080);
        // clang-format off
        QTest::newRow("no panel") << full << full;
        QTest::newRow("top bar and bottom task bar") << full << QRect(0, 32, 1920, 1000);
        QTest::newRow("dock on the left") << full << QRect(64, 0, 1856, 1080);
        QTest::newRow("dock on the right") << full << QRect(0, 0, 1856, 1080);
        QTest::newRow("every edge") << full << QRect(48, 27, 1820, 1005);
        QTest::newRow("second screen to the right") << QRect(1920, -200, 1280, 1024) << QRect(1920, -160, 1280, 944);
        // clang-format on
    }
    void availableAreaKeepsPanelsOnEveryEdgeClear()
    {
        QFETCH(QRect, screen);
        QFETCH(QRect, workArea);
        // The override stands in for the real screens in every BDesktop query until it goes out of
        // scope.
        ScreenLayoutOverride layout({{screen, workArea}});
        QCOMPARE(BDesktop::screenCount(), 1);
        QCOMPARE(BDesktop::screenGeometry(0), screen);
        QCOMPARE(BDesktop::screenGeometry(-1), screen);
        QCOMPARE(BDesktop::availableGeometry(0), workArea);
        QCOMPARE(BDesktop::availableGeometry(-1), workArea);
        QCOMPARE(BDesktop::desktopRect(false), workArea);
        // A rectangle as large as the screen is fitted inside every panel.
        QCOMPARE(BDesktop::fitIntoArea(screen, BDesktop::availableGeometry(0)), workArea);
    }

    void severalScreens()
    {
        // The primary screen with a top bar and a bottom task bar; a second
        // screen to its right, higher up, with a dock on its left.
        const BDesktop::Screen primary{QRect(0, 0, 1920, 1080), QRect(0, 32, 1920, 1000)};
        const BDesktop::Screen second{QRect(1920, -200, 1280, 1024), QRect(1984, -200, 1216, 1024)};
        ScreenLayoutOverride layout({primary, second});
        QCOMPARE(BDesktop::screenCount(), 2);
        QCOMPARE(BDesktop::screenGeometry(-1), primary.geometry);
        QCOMPARE(BDesktop::availableGeometry(1), second.available);
        QCOMPARE(BDesktop::screenGeometry(2), QRect());
        QCOMPARE(BDesktop::availableGeometry(2), QRect());
        QCOMPARE(BDesktop::desktopRegion(true), QRegion(primary.geometry) + second.geometry);
        QCOMPARE(BDesktop::desktopRegion(false), QRegion(primary.available) + second.available);
        // Union of x 0..3199 and y -200..1079: width 3200, height 1280.
        QCOMPARE(BDesktop::desktopRect(true), QRect(0, -200, 3200, 1280));
        // Work areas span y -200 (second screen's top) to 1031 (primary task bar's edge), a height
        // of 1232. x still runs 0..3199.
        QCOMPARE(BDesktop::desktopRect(false), QRect(0, -200, 3200, 1232));
        QCOMPARE(BDesktop::screenNumber(QPoint(100, 100)), 0);
        QCOMPARE(BDesktop::screenNumber(QPoint(2000, -100)), 1);
        QCOMPARE(BDesktop::screenNumber(QPoint(5000, 5000)), 0); // off every screen: the primary
    }

    void layoutCleared()
    {
        {
            ScreenLayoutOverride layout({{QRect(0, 0, 10, 10), QRect(0, 0, 10, 10)}});
            QVERIFY(BDesktop::hasScreenLayout());
        }
        QVERIFY(!BDesktop::hasScreenLayout());
        // Once the override is gone, BDesktop answers from the real screens again.
        QCOMPARE(BDesktop::screenGeometry(-1), QGuiApplication::primaryScreen()->geometry());
        QCOMPARE(BDesktop::screenCount(), QGuiApplication::screens().size());
        {
            // An empty layout still replaces the real screens: zero screens, an empty rectangle
            // for -1, and -1 for any point instead of the primary.
            ScreenLayoutOverride none({});
            QCOMPARE(BDesktop::screenCount(), 0);
            QCOMPARE(BDesktop::screenGeometry(-1), QRect());
            QCOMPARE(BDesktop::screenNumber(QPoint()), -1);
        }
    }
};

int main(int argc, char** argv)
{
    // Offscreen unless the environment chooses a platform, set before QGuiApplication exists.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TstBDesktop test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_bdesktop.moc"
