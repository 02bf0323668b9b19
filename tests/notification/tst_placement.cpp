// Where pop-ups appear: desktop corners, a tray icon (and its fall-back), a
// widget's hot spot and frame, a widget's content, columns, the visible
// limit, offsets, following a moved widget, waiting pop-ups of a destroyed
// widget, a layout of two screens, and a batch of pop-ups with wrapped
// texts, also one that grows while it shows, wholly in the work area.
// vk-test-labels: gui
#include "notificationfixture.h"
#include "screenlayout.h"

#include <QtTest>

using namespace NotificationFixture;
typedef BNotificationHintManager M;

namespace {

const QRect kScreen(0, 0, 1280, 800);
const QRect kAvail(0, 0, 1280, 770);

// The pop-up of that name, shown or waiting, once the queue was served.
BNotificationHintWidget* served(const BNotification& n)
{
    hintManager->showMessage(n);
    process();
    for (const QList<BNotificationHintWidget*>* list : {&d()->shown, &d()->waiting})
        for (BNotificationHintWidget* w : *list)
            if (w->name() == n.name)
                return w;
    return nullptr;
}

BNotificationHintWidget* post(QObject* sender, const QString& name = QStringLiteral("n"))
{
    BNotification n(name, sender);
    n.setTitle("Title %1", {name});
    n.setText("Some text");
    return served(n);
}

// A text that wraps to about `lines` lines in a pop-up 300 pixels wide.
QString wrappingText(int lines)
{
    QStringList words;
    for (int i = 0; i < lines * 7; ++i)
        words << QStringLiteral("word%1").arg(i);
    return words.join(QLatin1Char(' '));
}

BNotificationHintWidget* postText(QObject* sender, const QString& name, const QString& title,
                                  const QString& text, bool group = false)
{
    BNotification n(name, sender);
    n.group = group;
    n.setTitle("%1", {title});
    if (!text.isEmpty())
        n.setText("%1", {text});
    n.setGroupedTitle("Added music files");
    n.setGroupedText("Added %n music files");
    return served(n);
}

// Every shown pop-up lies wholly in the area, none over another, each as
// tall as its texts need at its width.
void verifyShownInside(const QRect& area)
{
    const QList<BNotificationHintWidget*> shown = d()->shown;
    for (int i = 0; i < shown.size(); ++i) {
        const QRect g = shown.at(i)->frameGeometry();
        const QString where = QStringLiteral("pop-up %1 (%2) at %3,%4 %5x%6, work area %7,%8 %9x%10")
                                  .arg(i)
                                  .arg(shown.at(i)->name())
                                  .arg(g.x())
                                  .arg(g.y())
                                  .arg(g.width())
                                  .arg(g.height())
                                  .arg(area.x())
                                  .arg(area.y())
                                  .arg(area.width())
                                  .arg(area.height());
        QVERIFY2(area.contains(g), qPrintable(where));
        for (int j = 0; j < i; ++j)
            QVERIFY2(!g.intersects(shown.at(j)->frameGeometry()), qPrintable(where));
        QVERIFY2(shown.at(i)->size() == shown.at(i)->fittedSize(), qPrintable(where));
    }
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
    void batchInsideWorkArea_data();
    void batchInsideWorkArea();
    void grownPopupStaysInside();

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
    // x; y, or -1 for "above the icon", -2 for "on the work area's bottom
    // edge" (an icon in a panel outside the work area: the pop-up does not
    // cover the panel).
    QTest::addColumn<QPoint>("expected");
    QTest::newRow("menu bar, right") << QRect(1250, 0, 22, 22) << "TopRight" << QPoint(1271 - 300, 21);
    QTest::newRow("menu bar, left") << QRect(20, 0, 22, 22) << "TopLeft" << QPoint(20, 21);
    QTest::newRow("panel, right") << QRect(1250, 775, 22, 22) << "BottomRight" << QPoint(1271 - 300, -2);
    QTest::newRow("panel, left") << QRect(20, 775, 22, 22) << "BottomLeft" << QPoint(20, -2);
    QTest::newRow("above the panel") << QRect(1250, 740, 22, 22) << "BottomRight" << QPoint(1271 - 300, -1);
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
    const int bottom = expected.y() == -1 ? icon.top() : kAvail.bottom() + 1;
    QCOMPARE(w->y(), expected.y() >= 0 ? expected.y() : bottom - w->height());
    QVERIFY(kAvail.contains(w->frameGeometry()));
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

void TestPlacement::batchInsideWorkArea_data()
{
    QTest::addColumn<int>("region");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("work");
    // clang-format off
    QTest::newRow("bottom right, 800 pixels, no panel") << int(M::BottomRight) << QRect(0, 0, 1280, 800) << QRect(0, 0, 1280, 800);
    QTest::newRow("bottom right, panel below") << int(M::BottomRight) << QRect(0, 0, 1280, 800) << QRect(0, 0, 1280, 770);
    QTest::newRow("bottom left, panel at the left") << int(M::BottomLeft) << QRect(0, 0, 1024, 768) << QRect(48, 0, 976, 768);
    QTest::newRow("top right, panel above") << int(M::TopRight) << QRect(0, 0, 1280, 800) << QRect(0, 30, 1280, 770);
    QTest::newRow("top left, small screen") << int(M::TopLeft) << QRect(0, 0, 800, 600) << QRect(0, 0, 800, 600);
    // clang-format on
}

// A batch of pop-ups whose texts wrap over one to five lines at the skin's
// width: each is placed at the size it shows with, the first as well.
void TestPlacement::batchInsideWorkArea()
{
    QFETCH(int, region);
    QFETCH(QRect, screen);
    QFETCH(QRect, work);
    _screens.reset();
    _screens.reset(new ScreenLayoutOverride({{screen, work}}));
    QVERIFY(hintManager->setHintRegion(M::Region(region)));
    for (int i = 0; i < 12; ++i) {
        const QString title = i % 3 == 0
                                  ? QStringLiteral("Added the music file of a long name number %1").arg(i)
                                  : QStringLiteral("Added %1").arg(i);
        BNotificationHintWidget* w =
            postText(this, QStringLiteral("n%1").arg(i), title, wrappingText(1 + i % 5));
        QVERIFY(w);
        // Shown, or waiting where the work area is full.
        QVERIFY(d()->shown.contains(w) != d()->waiting.contains(w));
        if (d()->shown.contains(w))
            QTRY_VERIFY(w->isVisible());
        verifyShownInside(work);
        if (QTest::currentTestFailed())
            return;
    }
    QVERIFY(d()->shown.first()->property("first").toBool());
    hintManager->setHintRegion(M::TopRight);
}

// A grouped pop-up whose text changes while it shows (a batch of added
// files counted into the first one's pop-up) keeps to the work area and
// to its neighbours, at the size its new text needs.
void TestPlacement::grownPopupStaysInside()
{
    _screens.reset();
    const QRect work(0, 0, 1280, 800);
    _screens.reset(new ScreenLayoutOverride({{work, work}}));
    QVERIFY(hintManager->setHintRegion(M::BottomRight));
    // The first of the batch takes the corner, another pop-up comes above.
    BNotificationHintWidget* grouped = postText(
        this, QStringLiteral("batch"), QStringLiteral("Added 1 music file"), QStringLiteral("a.flac"), true);
    BNotificationHintWidget* above =
        postText(this, QStringLiteral("above"), QStringLiteral("Above"), QStringLiteral("Short"));
    QVERIFY(grouped && above);
    QTRY_VERIFY(grouped->isVisible() && above->isVisible());
    const int before = grouped->height();
    verifyShownInside(work);
    if (QTest::currentTestFailed())
        return;
    // The rest of the batch joins the first; its pop-up now says the count,
    // with a longer text than before.
    for (int i = 0; i < 40; ++i) {
        BNotification n(QStringLiteral("batch"), this);
        n.group = true;
        n.setTitle("%1", {QStringLiteral("Added 1 music file")});
        n.setText("%1", {QStringLiteral("b.flac")});
        n.setGroupedTitle("Added music files");
        n.setGroupedText(QT_TRANSLATE_NOOP("TestPlacement", "Added %n music files, the last of them %1"),
                         {wrappingText(3)});
        hintManager->showMessage(n);
    }
    process();
    QVERIFY(grouped->height() > before);
    verifyShownInside(work);
    hintManager->setHintRegion(M::TopRight);
}

QTEST_MAIN(TestPlacement)
#include "tst_placement.moc"
