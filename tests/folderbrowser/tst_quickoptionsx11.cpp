// A folder's quick options card on a real X display without a compositing
// manager. Escape puts the card away and the window it was opened from,
// which stays open, has the keyboard again. Filled for the root after a
// folder with more options, the card shows at the root's own size, with the
// window beneath at its rounded corners: never black, never the last
// folder's card.
// vk-test-labels: x11
#include "folderoptions.h"
#include "greenskin.h"
#include "kivfolder.h"
#include "windowmanager.h"
#include "x11screen.h"

#include <QApplication>
#include <QDialog>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

using namespace X11Compositing;

class TestQuickOptionsX11 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
                 "needs an X display: the test command runs this suite under Xvfb");
        QVERIFY(GreenSkin::applyStyleSheet());
    }

    void escapeThenTheRoot()
    {
        LinuxWindowManager wm;
        QVERIFY2(!wm.hasCompositeManager(), "the suite's display has a compositing manager");
        KivRootFolder root;
        root.info.name = QStringLiteral("Demo");
        root.setId(0);
        KivFolder* music = root.add(5, QStringLiteral("Music"));
        music->setPassword(QStringLiteral("secret"));

        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QWidget beneath;
        QVERIFY(showBackdrop(&beneath, backdropColour(), screen));
        QDialog dialog;
        auto* opener = new QTreeView(&dialog);
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.setGeometry(40, 40, 300, 200);
        dialog.show();
        // No window manager hands out the keyboard here.
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));

        QSize rootSize;
        {
            FolderQuickOptions fresh;
            fresh.setFolder(&root);
            fresh.move(screen.center());
            fresh.show();
            QVERIFY(QTest::qWaitForWindowExposed(&fresh));
            rootSize = fresh.size();
        }
        QVERIFY(dialog.isActiveWindow());

        // Opened from the tree as the view opens it, over the backdrop.
        auto* card = new FolderQuickOptions(opener);
        card->setFolder(music);
        card->move(screen.center());
        card->show();
        card->activateWindow();
        card->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(card));
        QVERIFY(card->size() != rootSize);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(card->isHidden());
        QTRY_VERIFY(dialog.isActiveWindow());
        QTRY_VERIFY(opener->hasFocus());
        QVERIFY(dialog.isVisible());
        QVERIFY(finished.isEmpty());

        card->setFolder(&root);
        card->show();
        QVERIFY(QTest::qWaitForWindowExposed(card));
        QCOMPARE(card->size(), rootSize);
        // The skin rounds the corners by 6 pixels: the corner pixels are
        // clear, the bottom margin's middle is the body.
        const QPoint corners[] = {card->mapToGlobal(QPoint(1, 1)),
                                  card->mapToGlobal(QPoint(card->width() - 2, card->height() - 2))};
        const QPoint body = card->mapToGlobal(QPoint(card->width() / 2, card->height() - 3));
        for (const QPoint& corner : corners)
            QTRY_VERIFY2_WITH_TIMEOUT(
                isBackdrop(screenPixel(corner)),
                qPrintable(QStringLiteral("corner %1").arg(colourName(screenPixel(corner)))), 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(isLight(screenPixel(body)),
                                  qPrintable(QStringLiteral("body %1").arg(colourName(screenPixel(body)))),
                                  30000);
    }
};

QTEST_MAIN(TestQuickOptionsX11)
#include "tst_quickoptionsx11.moc"
