// A pop-up on a real X display while a compositing manager starts and ends:
// its rounded corners show the window beneath it, never black, with and
// without the compositor, and its body shows its own colour.
// vk-test-labels: x11
#include "notificationfixture.h"
#include "windowmanager.h"
#include "x11compositor.h"

#include <QtTest>

using namespace NotificationFixture;
using namespace X11Compositing;

class TestHintCompositingX11 : public QObject
{
    Q_OBJECT

    QTemporaryDir _data;
    QObject _sender;

    // The window beneath: a strong blue, far from black and from the
    // pop-up's light body.
    static bool backdrop(QRgb c) { return qRed(c) < 60 && qGreen(c) < 110 && qBlue(c) > 150; }
    static bool light(QRgb c) { return qRed(c) > 180 && qGreen(c) > 180 && qBlue(c) > 180; }
    static QString colour(QRgb c) { return QColor(c).name(); }

private slots:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
                 "needs an X display: the test command runs this suite under Xvfb");
        setUp(_data);
    }

    void cleanupTestCase() { tearDown(); }

    void cornersShowWhatLiesBeneath()
    {
        LinuxWindowManager wm;
        QVERIFY2(!wm.hasCompositeManager(), "the suite's display has a compositing manager already");
        X11Compositor compositor(&wm);
        QWidget beneath;
        QVERIFY(showBackdrop(&beneath, QColor(30, 70, 200), QGuiApplication::primaryScreen()->geometry()));

        BNotificationHintManager::init();
        QVERIFY(hintManager->setHintRegion(BNotificationHintManager::TopRight));
        BNotification n(QStringLiteral("saved"), &_sender);
        n.persistent = true;
        n.setTitle("Uploaded 113 files");
        hintManager->showMessage(n);
        process();
        QVERIFY(!d()->shown.isEmpty());
        BNotificationHintWidget* w = d()->shown.last();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // The skin rounds the corners by 8 pixels: the corner pixel is clear,
        // the bottom margin's middle is the body.
        const QPoint corner = w->mapToGlobal(QPoint(1, w->height() - 2));
        const QPoint body = w->mapToGlobal(QPoint(w->width() / 2, w->height() - 3));

        // As shown, then as a compositor starts, then as it ends.
        bool composited = false;
        for (int round = 0; round < 3; ++round) {
            if (round > 0) {
                composited = !composited;
                const QString fault = compositor.set(composited);
                QVERIFY2(fault.isEmpty(), qPrintable(fault));
            }
            const char* state = composited ? "composited" : "not composited";
            QTRY_VERIFY2_WITH_TIMEOUT(
                backdrop(screenPixel(corner)),
                qPrintable(QStringLiteral("corner %1, %2").arg(colour(screenPixel(corner)), state)), 30000);
            QTRY_VERIFY2_WITH_TIMEOUT(
                light(screenPixel(body)),
                qPrintable(QStringLiteral("body %1, %2").arg(colour(screenPixel(body)), state)), 30000);
        }
    }
};

QTEST_MAIN(TestHintCompositingX11)
#include "tst_hintcompositingx11.moc"
