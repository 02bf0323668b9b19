// Pop-ups and the user's open menus: a pop-up that comes while a menu is
// open (the tray's, during a long upload) leaves the menu open.
// vk-test-labels: gui
#include "notificationfixture.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QtTest>

using namespace NotificationFixture;

class TestHintsAndMenus : public QObject
{
    Q_OBJECT

private slots:
    // Each row starts from a fresh fixture over the temporary directory, with pop-ups placed in
    // the desktop's top-right corner; cleanup tears it down again.
    void init()
    {
        setUp(_data);
        BNotificationHintManager::init();
        QVERIFY(hintManager);
        QVERIFY(hintManager->setHintRegion(BNotificationHintManager::TopRight));
    }
    void cleanup() { tearDown(); }

    // The check runs once with a fading pop-up and once with a persistent one.
    void popupLeavesAnOpenMenuOpen_data()
    {
        QTest::addColumn<bool>("persistent");
        QTest::newRow("fading") << false;
        QTest::newRow("persistent") << true;
    }
    void popupLeavesAnOpenMenuOpen()
    {
        QFETCH(bool, persistent);
        QMenu menu;
        menu.addAction(QStringLiteral("Quit"));
        menu.popup(QPoint(40, 40));
        // The menu must be the active popup before any pop-up arrives, so the same comparison
        // afterwards shows the pop-up did not take that place.
        QTRY_VERIFY(menu.isVisible());
        QCOMPARE(QApplication::activePopupWidget(), &menu);

        BNotification n(QStringLiteral("file-uploaded"), this);
        n.setTitle("Uploaded %1 files", {QStringLiteral("3")});
        n.setText("Uploaded");
        n.persistent = persistent;
        hintManager->showMessage(n);
        process();
        QCOMPARE(d()->shown.size(), 1);
        // QPointer turns null if the pop-up is destroyed, so the wait below never reads a deleted
        // widget.
        QPointer<BNotificationHintWidget> popup = d()->shown.first();
        QTRY_VERIFY(popup && popup->isVisible());
        // Events posted while the pop-up appeared are handled before the menu is checked.
        QCoreApplication::processEvents();

        QVERIFY(menu.isVisible());
        QCOMPARE(QApplication::activePopupWidget(), &menu);
        // Closing the menu leaves no active popup for the next row.
        menu.hide();
    }

private:
    QTemporaryDir _data;
};

QTEST_MAIN(TestHintsAndMenus)
#include "tst_hintsandmenus.moc"
