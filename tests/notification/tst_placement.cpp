// Where pop-ups appear: desktop corners, a tray icon (and its fall-back), a
// widget's hot spot and frame, a widget's content, columns, the visible
// limit, offsets, following a moved widget, waiting pop-ups of a destroyed
// widget, and a layout of two screens.
// vk-test-labels: gui
#include "notificationfixture.h"
#include "screenlayout.h"

#include <QtTest>

using namespace NotificationFixture;
typedef BNotificationHintManager M;

namespace {

const QRect kScreen(0, 0, 1280, 800);
const QRect kAvail(0, 0, 1280, 770);

BNotificationHintWidget* post(QObject* sender, const QString& name = QStringLiteral("n"))
{
    BNotification n(name, sender);
    n.setTitle("Title %1", {name});
    n.setText("Some text");
    hintManager->showMessage(n);
    const int before = d()->shown.size() + d()->waiting.size();
    process();
    for (BNotificationHintWidget* w : qAsConst(d()->shown))
        if (w->name() == name)
            return w;
    for (BNotificationHintWidget* w : qAsConst(d()->waiting))
        if (w->name() == name)
            return w;
    Q_UNUSED(before);
    return nullptr;
}

} // namespace

class TestPlacement : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void desktopCorners_data();
    void desktopCorners();
    void stackAndNewColumn();
    void maxVisibleHoldsBack();
    void offsets();
    void tray_data();
    void tray();
    void trayInvalidFallsBack();
    void widgetHotSpot();
    void widgetFrameChoosesRoomyCorner();
    void widgetContent();
    void followsMovedWidget();
    void waitingKeepWaitingOnNewTarget();
    void waitingDiesWithWidget();
    void twoScreens();

private:
    QTemporaryDir _data;
    QScopedPointer<ScreenLayoutOverride> _screens;
};

void TestPlacement::init()
{
    setUp(_data);
    _screens.reset(new ScreenLayoutOverride({{kScreen, kAvail}}));
    BNotificationHintManager::init();
    QVERIFY(hintManager->setHintRegion(M::TopRight));
}

void TestPlacement::cleanup()
{
    tearDown();
    _screens.reset();
}

void TestPlacement::desktopCorners_data()
{
    QTest::addColumn<int>("region");
    QTest::addColumn<QString>("anchor");
    // The top-left corner of a desktop at the origin is a real place: the
    // pop-up is shown there, not held back as if there were no room.
    QTest::newRow("top left") << int(M::TopLeft) << "TopLeft";
    QTest::newRow("top right") << int(M::TopRight) << "TopRight";
    QTest::newRow("bottom left") << int(M::BottomLeft) << "BottomLeft";
    QTest::newRow("bottom right") << int(M::BottomRight) << "BottomRight";
}

void TestPlacement::desktopCorners()
{
    QFETCH(int, region);
    QFETCH(QString, anchor);
    QVERIFY(hintManager->setHintRegion(M::Region(region)));
    QCOMPARE(hintManager->objectName(), QStringLiteral("BNotificationHintManagerDesktop"));
    BNotificationHintWidget* w = post(this);
    QVERIFY(w && w->isVisible());
    QCOMPARE(w->width(), 300); // the skin's width
    const QRect g = w->frameGeometry();
    const bool left = region == M::TopLeft || region == M::BottomLeft;
    const bool top = region == M::TopLeft || region == M::TopRight;
    QCOMPARE(g.x(), left ? 0 : 1279 - 300);
    QCOMPARE(g.y(), top ? 0 : 769 - g.height());
    QCOMPARE(w->property("region").toString(), QStringLiteral("Desktop"));
    QCOMPARE(w->property("anchor").toString(), anchor);
    QVERIFY(w->property("first").toBool());
}

void TestPlacement::stackAndNewColumn()
{
    BNotificationHintWidget* first = post(this, "a");
    BNotificationHintWidget* second = post(this, "b");
    const int h = first->height();
    QCOMPARE(second->pos(), QPoint(979, h + 5));
    QVERIFY(!second->property("first").toBool());
    // Fill the column; the next one starts a new column to the left.
    QList<BNotificationHintWidget*> all{first, second};
    int i = 0;
    while (all.last()->x() == 979 && i < 50)
        all << post(this, QStringLiteral("n%1").arg(i++));
    BNotificationHintWidget* next = all.last();
    QCOMPARE(next->pos(), QPoint(979 - 300 - 5, 0));
    BNotificationHintWidget* above = all.at(all.size() - 2);
    QVERIFY(above->frameGeometry().bottom() <= 769);
    QVERIFY(above->y() + 2 * h + 5 > 769);
    // A hidden pop-up frees its slot for the next one.
    hintManager->instantHideMessage(QStringLiteral("a"));
    BNotificationHintWidget* again = post(this, "z");
    QCOMPARE(again->pos(), QPoint(979, 0));
}

void TestPlacement::maxVisibleHoldsBack()
{
    hintManager->setMaxHintsVisible(-3);
    QCOMPARE(hintManager->maxHintsVisible(), 0);
    hintManager->setMaxHintsVisible(2);
    BNotificationHintWidget* a = post(this, "a");
    post(this, "b");
    BNotificationHintWidget* c = post(this, "c");
    QCOMPARE(d()->shown.size(), 2);
    QCOMPARE(d()->waiting, QList<BNotificationHintWidget*>{c});
    QVERIFY(!c->isVisible());
    hintManager->hideMessage(a->id());
    QTRY_VERIFY_WITH_TIMEOUT(c->isVisible(), 10000);
    QVERIFY(d()->waiting.isEmpty());
    QCOMPARE(c->pos(), QPoint(979, 0));
}

void TestPlacement::offsets()
{
    QCOMPARE(hintManager->topLeftOffset(), QSize());
    QVERIFY(!hintManager->topLeftOffset().isValid());
    hintManager->setTopRightOffset(QSize(0, 20));
    QCOMPARE(hintManager->property("topRightOffset").toSize(), QSize(0, 20));
    QCOMPARE(post(this)->pos(), QPoint(979, 20));
    QVERIFY(hintManager->setProperty("hintWidgetSpacing", QSize(7, 9)));
    BNotificationHintWidget* w = post(this, "second");
    QCOMPARE(w->y(), 20 + d()->shown.first()->height() + 9);
}

void TestPlacement::tray_data()
{
    QTest::addColumn<QRect>("icon");
    QTest::addColumn<QString>("anchor");
    QTest::addColumn<QPoint>("expected"); // x; y, or -1 for "above the icon"
    QTest::newRow("menu bar, right") << QRect(1250, 0, 22, 22) << "TopRight" << QPoint(1271 - 300, 21);
    QTest::newRow("menu bar, left") << QRect(20, 0, 22, 22) << "TopLeft" << QPoint(20, 21);
    QTest::newRow("panel, right") << QRect(1250, 775, 22, 22) << "BottomRight" << QPoint(1271 - 300, -1);
    QTest::newRow("panel, left") << QRect(20, 775, 22, 22) << "BottomLeft" << QPoint(20, -1);
}

void TestPlacement::tray()
{
    QFETCH(QRect, icon);
    QFETCH(QString, anchor);
    QFETCH(QPoint, expected);
    FakeTray tray;
    tray.rect = icon;
    QVERIFY(hintManager->setHintRegion(&tray));
    QCOMPARE(hintManager->objectName(), QStringLiteral("BNotificationHintManagerTray"));
    BNotificationHintWidget* w = post(this);
    QCOMPARE(w->property("region").toString(), QStringLiteral("Tray"));
    QCOMPARE(w->property("anchor").toString(), anchor);
    QCOMPARE(w->x(), expected.x());
    QCOMPARE(w->y(), expected.y() >= 0 ? expected.y() : icon.top() - w->height());
    QVERIFY(tray.balloons.isEmpty());
    hintManager->setHintRegion(M::TopRight); // before the fake goes away
}

void TestPlacement::trayInvalidFallsBack()
{
    FakeTray tray; // no geometry
    QVERIFY(hintManager->setHintRegion(&tray));
    BNotificationHintWidget* w = post(this);
    QCOMPARE(w->property("region").toString(), QStringLiteral("Desktop"));
    QCOMPARE(w->pos(), QPoint(979, 0));
    QCOMPARE(hintManager->objectName(), QStringLiteral("BNotificationHintManagerDesktop"));
    QCOMPARE(hintManager->region(), M::TopRight);
}

void TestPlacement::widgetHotSpot()
{
    QWidget mascot;
    mascot.setGeometry(100, 100, 200, 200);
    mascot.setProperty("notificationHotSpot", QSize(40, 30));
    mascot.setProperty("notificationHotSpotSize", QSize(20, 20));
    mascot.show();
    QVERIFY(hintManager->setHintRegion(&mascot));
    QCOMPARE(hintManager->objectName(), QStringLiteral("BNotificationHintManagerWidget"));
    BNotificationHintWidget* w = post(this);
    const QPoint g = mascot.mapToGlobal(QPoint(40, 30));
    QCOMPARE(w->pos(), g + QPoint(10, 10));
    QCOMPARE(w->property("region").toString(), QStringLiteral("Widget"));
    QCOMPARE(w->property("anchor").toString(), QStringLiteral("TopLeft"));
    QCOMPARE(w->parentWidget(), &mascot);
    QVERIFY(w->isWindow());
    hintManager->setHintRegion(M::TopRight);
}

void TestPlacement::widgetFrameChoosesRoomyCorner()
{
    QWidget mascot;
    mascot.setGeometry(1000, 600, 200, 150);
    mascot.show();
    QVERIFY(hintManager->setHintRegion(&mascot));
    BNotificationHintWidget* w = post(this);
    const QRect f = mascot.frameGeometry();
    QCOMPARE(w->property("anchor").toString(), QStringLiteral("BottomRight"));
    QCOMPARE(w->pos(), QPoint(f.left() - 300, f.bottom() - w->height()));
    hintManager->setHintRegion(M::TopRight);
}

void TestPlacement::widgetContent()
{
    QWidget window;
    window.setGeometry(200, 150, 600, 400);
    window.show();
    QVERIFY(hintManager->setHintRegion(&window, M::BottomRight));
    QCOMPARE(hintManager->objectName(), QStringLiteral("BNotificationHintManagerWidgetContent"));
    BNotificationHintWidget* w = post(this);
    QCOMPARE(w->property("region").toString(), QStringLiteral("WidgetContent"));
    QCOMPARE(w->pos(), QPoint(799 - 300, 549 - w->height()));
    // A null widget falls back to the desktop corner.
    QVERIFY(hintManager->setHintRegion(static_cast<QWidget*>(nullptr), M::TopLeft));
    QCOMPARE(hintManager->objectName(), QStringLiteral("BNotificationHintManagerDesktop"));
    QCOMPARE(w->pos(), QPoint(979, 0)); // shown pop-ups were placed anew
}

void TestPlacement::followsMovedWidget()
{
    QWidget mascot;
    mascot.setWindowFlags(Qt::FramelessWindowHint); // as the mascot is
    mascot.setGeometry(100, 100, 200, 200);
    mascot.setProperty("notificationHotSpot", QSize(40, 30));
    mascot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mascot));
    QCoreApplication::processEvents();
    QVERIFY(hintManager->setHintRegion(&mascot));
    BNotificationHintWidget* w = post(this);
    const QPoint before = w->pos();
    mascot.move(150, 120);
    QTRY_COMPARE_WITH_TIMEOUT(w->pos(), before + QPoint(50, 20), 10000);
    hintManager->setHintRegion(M::TopRight);
}

void TestPlacement::waitingKeepWaitingOnNewTarget()
{
    hintManager->setMaxHintsVisible(1);
    post(this, "a");
    BNotificationHintWidget* b = post(this, "b");
    QCOMPARE(d()->waiting.size(), 1);
    FakeTray tray;
    tray.rect = QRect(1250, 0, 22, 22);
    QVERIFY(hintManager->setHintRegion(&tray));
    QCOMPARE(d()->waiting, QList<BNotificationHintWidget*>{b});
    QCOMPARE(b->parentWidget(), hintManager);
    QWidget mascot;
    mascot.setGeometry(100, 100, 200, 200);
    QVERIFY(hintManager->setHintRegion(&mascot));
    QCOMPARE(b->parentWidget(), &mascot);
    QVERIFY(b->isWindow());
    QVERIFY(hintManager->setHintRegion(M::TopLeft));
    QCOMPARE(b->parentWidget(), &mascot); // a desktop corner keeps the parent
    hintManager->setHintRegion(M::TopRight);
    b->setParent(nullptr);
    delete b;
}

void TestPlacement::waitingDiesWithWidget()
{
    auto* mascot = new QWidget;
    mascot->setGeometry(100, 100, 200, 200);
    mascot->show();
    QVERIFY(hintManager->setHintRegion(mascot));
    hintManager->setMaxHintsVisible(1);
    post(this, "a");
    post(this, "b");
    QCOMPARE(d()->waiting.size(), 1);
    delete mascot;
    QVERIFY(d()->shown.isEmpty());
    QVERIFY(d()->waiting.isEmpty());
    QVERIFY(hintManager->setHintRegion(M::TopRight));
    // Nothing stale is touched afterwards.
    hintManager->hideMessage(QStringLiteral("b"));
    BNotificationHintWidget* c = post(this, "c");
    QVERIFY(c && c->isVisible());
}

void TestPlacement::twoScreens()
{
    _screens.reset();
    const QRect second(1280, 0, 1024, 768);
    _screens.reset(new ScreenLayoutOverride({{kScreen, kAvail}, {second, second}}));
    // Desktop corners stay on the primary screen.
    QVERIFY(hintManager->setHintRegion(M::BottomRight));
    BNotificationHintWidget* w = post(this, "desk");
    QCOMPARE(w->frameGeometry().right(), 1279 - 1);
    hintManager->instantHideMessage(QStringLiteral("desk"));
    // A widget on the second screen uses that screen's quarters.
    QWidget mascot;
    mascot.setGeometry(1500, 500, 100, 100);
    mascot.setProperty("notificationHotSpot", QSize(10, 10));
    mascot.show();
    QVERIFY(hintManager->setHintRegion(&mascot));
    BNotificationHintWidget* m = post(this, "mascot");
    QCOMPARE(m->property("anchor").toString(), QStringLiteral("BottomLeft"));
    const QPoint g = mascot.mapToGlobal(QPoint(10, 10));
    QCOMPARE(m->pos(), QPoint(g.x(), g.y() - m->height()));
    hintManager->setHintRegion(M::TopRight);
}

QTEST_MAIN(TestPlacement)
#include "tst_placement.moc"
