// The mascot on a real X display while a compositing manager starts and
// ends: the display tells the window-manager layer at once, and the mascot
// shows what its frame draws over the window beneath it, never a black
// square, with and without the compositor.
// vk-test-labels: x11
#include "animation.h"
#include "inifile.h"
#include "mascottestpackages.h"
#include "windowmanager.h"
#include "x11compositor.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

using namespace X11Compositing;

class TestMascotCompositingX11 : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _tmp;
    QString _anim;

    static bool white(QRgb c) { return qRed(c) > 230 && qGreen(c) > 230 && qBlue(c) > 230; }
    // The frames are green and blue in turn.
    static bool frameColour(QRgb c) { return qRed(c) < 60 && (qGreen(c) > 150 || qBlue(c) > 150); }

private slots:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
                 "needs an X display: the test command runs this suite under Xvfb");
        QVERIFY(_tmp.isValid());
        conf0 = new IniFile::Ini();
        // One package: a 256 x 256 frame whose left half is clear and whose
        // right half is opaque, played for as long as the mascot is idle.
        _anim = _tmp.filePath(QStringLiteral("res/files/anim"));
        const QString work = _tmp.filePath(QStringLiteral("work"));
        QVERIFY(QDir().mkpath(_anim));
        QVERIFY(MascotTestPackages::writeText(
            work + QStringLiteral("/pacIdle.xml"),
            "<?xml version=\"1.0\"?><opml version=\"1.0\"><package name=\"idle\" idle=\"true\">"
            "<animation name=\"in\"><conditions enter=\"true\" duration=\"100\"/>"
            "<file>f0</file><file>f1</file></animation></package></opml>"));
        QVERIFY(MascotTestPackages::writeFrame(work + QStringLiteral("/jpeg/f0"), Animation::animSize,
                                               Qt::green));
        QVERIFY(
            MascotTestPackages::writeFrame(work + QStringLiteral("/jpeg/f1"), Animation::animSize, Qt::blue));
        QVERIFY(MascotTestPackages::packFolder(work, _anim + QStringLiteral("/pacIdle.anim")));
    }

    void compositorStartsAndEnds()
    {
        LinuxWindowManager wm;
        QVERIFY2(!wm.hasCompositeManager(), "the suite's display has a compositing manager already");
        X11Compositor compositor(&wm);

        // A white window beneath the mascot: what its clear half shows.
        QWidget backdrop;
        QVERIFY(showBackdrop(&backdrop, Qt::white, QRect(100, 100, 400, 400)));

        Animation m(nullptr, nullptr, _anim);
        m.move(150, 150);
        m.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m));
        QTRY_VERIFY_WITH_TIMEOUT(!m.currentFrame().isNull(), 30000);
        const QPoint clear = m.mapToGlobal(QPoint(20, 128));
        const QPoint opaque = m.mapToGlobal(QPoint(230, 128));
        QTRY_VERIFY_WITH_TIMEOUT(white(screenPixel(clear)), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(frameColour(screenPixel(opaque)), 30000);

        for (const bool composited : {true, false, true, false}) {
            const QString fault = compositor.set(composited);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
            // The translucent square, or the shape of the frame.
            QCOMPARE(m.windowHandle()->mask() == QRegion(m.rect()), composited);
            QTRY_VERIFY2_WITH_TIMEOUT(white(screenPixel(clear)), composited ? "composited" : "not composited",
                                      30000);
            QTRY_VERIFY_WITH_TIMEOUT(frameColour(screenPixel(opaque)), 30000);
        }
    }
};

QTEST_MAIN(TestMascotCompositingX11)
#include "tst_mascotcompositingx11.moc"
