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
        QVERIFY(showBackdrop(&beneath, backdropColour(), QGuiApplication::primaryScreen()->geometry()));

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
                isBackdrop(screenPixel(corner)),
                qPrintable(QStringLiteral("corner %1, %2").arg(colourName(screenPixel(corner)), state)),
                30000);
            QTRY_VERIFY2_WITH_TIMEOUT(
                isLight(screenPixel(body)),
                qPrintable(QStringLiteral("body %1, %2").arg(colourName(screenPixel(body)), state)), 30000);
        }
    }
};

QTEST_MAIN(TestHintCompositingX11)
#include "tst_hintcompositingx11.moc"
