// The mini menu at a stand-in anchor: its module buttons, placement against
// the anchor point, attaching and detaching, fading in and out by its three
// timing settings, the block property of the anchor, the module help pages
// shown from its buttons and the events of their pop-ups.
// vk-test-labels: gui
#include "../notification/notificationfixture.h"
#include "ibutton.h"
#include "minimenu.h"
#include "tutorial.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTimeLine>
#include <QTimer>
#include <QtTest>

using namespace NotificationFixture;

namespace {

void send(QObject* target, QEvent::Type type)
{
    QEvent e(type);
    QCoreApplication::sendEvent(target, &e);
}

void invoke(QObject* target, const char* method)
{
    QVERIFY(QMetaObject::invokeMethod(target, method, Qt::DirectConnection));
}

} // namespace

class TestMiniMenu : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void constructionAndWatcher();
    void buttons();
    void buttonsActivateModules();
    void position_data();
    void position();
    void attachAndDetach();
    void goesWithItsAnchor();
    void fadesByItsSettings();
    void compiledInDelays();
    void turnsBackWhileFadingOut();
    void anchorMoveFadesOutAndFollows();
    void blockHidesAndKeepsAway();
    void pressStartsTheDisappearDelay();
    void helpPageOncePerButton();
    void helpPopupEvents();

private:
    // A shown menu with the given fade duration, anchored and fully in.
    void showFully();

    QTemporaryDir _data;
    Tutorial* _tutorial = nullptr;
    QWidget* _anchor = nullptr;
    QPointer<MiniMenu> _menu;
};

void TestMiniMenu::init()
{
    setUp(_data);
    BNotificationHintManager::init();
    conf0->set("minimenu", "appear-timeout", 30);
    conf0->set("minimenu", "disappear-timeout", 40);
    conf0->set("minimenu", "animation-duration", 60);
    // The help pages are off unless the user switches them on.
    conf0->set("tutorial", "enabled", true);
    _tutorial = new Tutorial;
    _anchor = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
    _anchor->setGeometry(300, 400, 128, 128);
    _menu = new MiniMenu(nullptr);
    _menu->setTutorial(_tutorial);
}

void TestMiniMenu::cleanup()
{
    delete _menu;
    delete _anchor;
    delete _tutorial;
    tearDown();
}

void TestMiniMenu::constructionAndWatcher()
{
    QCOMPARE(_menu->objectName(), QStringLiteral("minimenu"));
    QCOMPARE(_menu->windowOpacity(), 0.0);
    QVERIFY(!_menu->isVisible());
    QCOMPARE(_menu->buttonsMask(), 0u);
    QVERIFY(!_menu->titleVisible());
    QVERIFY(!_menu->movable());
    QCOMPARE(_menu->minimumSize(), QSize(10, 10));
    // A skin reload gives windows their chrome back, but not this one.
    _menu->reloadStyles();
    QCOMPARE(_menu->buttonsMask(), 0u);
    QVERIFY(!_menu->titleVisible());
    QCOMPARE(_menu->appearAnimation()->duration(), 60);
    QCOMPARE(_menu->appearAnimation()->startFrame(), 0);
    QCOMPARE(_menu->appearAnimation()->endFrame(), 100);
    QVERIFY(_menu->appearTimer()->isSingleShot());
    bool watching = false;
    for (BNotificationEventWatcher* w : d()->watchers.values(QStringLiteral("tutorial-module")))
        watching = watching || w->receiver == _menu;
    QVERIFY(watching);
}

void TestMiniMenu::buttons()
{
    _menu->addHiddenModule("uploader");
    _menu->addHiddenModule("player");
    _menu->addHiddenModule("uploader"); // already there: nothing changes
    QCOMPARE(_menu->findChildren<IButton*>("uploader").size(), 1);
    IButton* up = _menu->moduleButton("uploader");
    QVERIFY(up);
    QCOMPARE(up->baseIconName(), QStringLiteral("uploader/logo"));
    QVERIFY(up->isCheckable());
    QVERIFY(up->isHidden());

    _menu->setModuleVisible("uploader", true);
    QVERIFY(!up->isHidden());
    QVERIFY(_menu->moduleButton("player")->isHidden());

    // A name without a button only resizes and places the menu again.
    _menu->setAnchor(_anchor);
    _menu->move(0, 0);
    _menu->setModuleVisible("nosuch", true);
    QCOMPARE(_menu->pos(), _anchor->pos());
}

void TestMiniMenu::buttonsActivateModules()
{
    _menu->addHiddenModule("player");
    QSignalSpy spy(_menu.data(), &MiniMenu::moduleActivated);
    _menu->moduleActivate("player", true);
    QVERIFY(_menu->moduleButton("player")->isChecked());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("player"));
    QCOMPARE(spy.at(0).at(1).toBool(), true);
    _menu->moduleActivate("player", true); // unchanged: nothing emitted
    QCOMPARE(spy.count(), 1);
    _menu->moduleActivate("nosuch", true);
    QCOMPARE(spy.count(), 1);
    _menu->moduleButton("player")->click();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(1).toBool(), false);
}

void TestMiniMenu::position_data()
{
    QTest::addColumn<int>("alignment");
    QTest::addColumn<QPoint>("topLeft");
    // Anchor at (300, 400), offset (10, 20): the point is (310, 420); the
    // menu is 40 x 30.
    // clang-format off
    QTest::newRow("top left") << 0 << QPoint(310, 420);
    QTest::newRow("bottom") << int(Qt::AlignBottom) << QPoint(310, 391);
    QTest::newRow("vertical centre") << int(Qt::AlignVCenter) << QPoint(310, 405);
    QTest::newRow("right") << int(Qt::AlignRight) << QPoint(271, 420);
    QTest::newRow("horizontal centre") << int(Qt::AlignHCenter) << QPoint(290, 420);
    QTest::newRow("bottom and horizontal centre") << int(Qt::AlignBottom | Qt::AlignHCenter) << QPoint(290, 391);
    QTest::newRow("bottom wins over vertical centre") << int(Qt::AlignBottom | Qt::AlignVCenter | Qt::AlignRight) << QPoint(271, 391);
    // clang-format on
}

void TestMiniMenu::position()
{
    QFETCH(int, alignment);
    QFETCH(QPoint, topLeft);
    _menu->resize(40, 30);
    _menu->setAnchor(_anchor);
    _menu->setAnchorOffset(QSize(10, 20));
    _menu->setProperty("anchorOffsetPoint", QVariant::fromValue(Qt::Alignment(alignment)));
    QCOMPARE(_menu->anchorOffsetPoint(), Qt::Alignment(alignment));
    QCOMPARE(_menu->anchorOffset(), QSize(10, 20));
    QCOMPARE(_menu->pos(), topLeft);
    const QRect r = _menu->geometry();
    if (alignment & Qt::AlignBottom)
        QCOMPARE(r.bottom(), 420);
    if ((alignment & Qt::AlignHCenter) && !(alignment & Qt::AlignRight))
        QCOMPARE(r.center().x(), 309); // a 40-pixel row has its centre left of the point

    // Sized again while shown (a skin gives it its look), it stays on its point.
    _anchor->show();
    _menu->show();
    _menu->resize(60, 50);
    if (alignment & Qt::AlignBottom)
        QCOMPARE(_menu->geometry().bottom(), 420);
    else if (!(alignment & Qt::AlignVCenter))
        QCOMPARE(_menu->y(), 420);
    if (alignment & Qt::AlignRight)
        QCOMPARE(_menu->geometry().right(), 310);
}

void TestMiniMenu::attachAndDetach()
{
    const Qt::WindowFlags own = _menu->windowFlags();
    QVERIFY(!_anchor->hasMouseTracking());
    _menu->setAnchor(_anchor);
    QCOMPARE(_menu->parentWidget(), _anchor);
    QVERIFY(_menu->isWindow());
    QCOMPARE(_menu->windowFlags(), _anchor->windowFlags());
    QVERIFY(_anchor->hasMouseTracking());

    // The current anchor again: nothing happens, not even a new placement.
    _menu->move(5, 5);
    _menu->setAnchor(_anchor);
    QCOMPARE(_menu->pos(), QPoint(5, 5));

    _menu->setAnchor(nullptr);
    QVERIFY(!_menu->parentWidget());
    QCOMPARE(_menu->windowFlags(), own);
    QVERIFY(!_anchor->hasMouseTracking());
    // Detached, the anchor's events no longer reach the menu.
    send(_anchor, QEvent::Enter);
    QVERIFY(!_menu->appearTimer()->isActive());
}

void TestMiniMenu::goesWithItsAnchor()
{
    _menu->setAnchor(_anchor);
    delete _anchor;
    _anchor = nullptr;
    QVERIFY(_menu.isNull());

    // A menu that goes first gives the anchor its tracking back.
    _anchor = new QWidget;
    _menu = new MiniMenu(nullptr);
    _menu->setAnchor(_anchor);
    QVERIFY(_anchor->hasMouseTracking());
    delete _menu;
    QVERIFY(!_anchor->hasMouseTracking());
    send(_anchor, QEvent::Enter);
}

void TestMiniMenu::showFully()
{
    _menu->addHiddenModule("uploader");
    _menu->setModuleVisible("uploader", true);
    _menu->setAnchor(_anchor);
    _anchor->show();
    send(_anchor, QEvent::Enter);
    QVERIFY(_menu->appearTimer()->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(_menu->isVisible(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(_menu->appearAnimation()->state(), QTimeLine::NotRunning, 30000);
    QCOMPARE(_menu->windowOpacity(), 1.0);
    QVERIFY(_menu->isShown());
}

void TestMiniMenu::fadesByItsSettings()
{
    _menu->setAnchor(_anchor);
    send(_anchor, QEvent::Enter);
    QCOMPARE(_menu->appearTimer()->interval(), 30);
    _menu->appearTimer()->stop();
    send(_anchor, QEvent::MouseMove);
    QCOMPARE(_menu->appearTimer()->interval(), 30);
    QVERIFY(_menu->appearTimer()->isActive());

    showFully();
    // The mouse on the mascot or the menu keeps it.
    send(_menu, QEvent::Enter);
    QVERIFY(!_menu->appearTimer()->isActive());

    // Leaving starts the disappear delay, then the fade out hides it.
    send(_anchor, QEvent::Leave);
    QCOMPARE(_menu->appearTimer()->interval(), 40);
    QVERIFY(_menu->appearTimer()->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(_menu->appearAnimation()->direction() == QTimeLine::Backward, 30000);
    QVERIFY(!_menu->isShown());
    QTRY_VERIFY_WITH_TIMEOUT(!_menu->isVisible(), 30000);
    QCOMPARE(_menu->windowOpacity(), 0.0);

    // Leaving a hidden menu stops a pending appearance.
    send(_anchor, QEvent::Enter);
    send(_anchor, QEvent::Leave);
    QVERIFY(!_menu->appearTimer()->isActive());
}

void TestMiniMenu::compiledInDelays()
{
    conf0->clear();
    delete _menu;
    _menu = new MiniMenu(nullptr);
    QCOMPARE(_menu->appearAnimation()->duration(), 500);
    _menu->setAnchor(_anchor);
    send(_anchor, QEvent::Enter);
    // One delay for every appearance, the anchor's as a notification's.
    QCOMPARE(_menu->appearTimer()->interval(), 250);
    _menu->appearTimer()->stop();
    BNotificationId id = 1;
    QEvent enter(QEvent::Enter);
    _menu->notificationEventWatcher(id, &enter);
    QCOMPARE(_menu->appearTimer()->interval(), 250);
    _menu->appearTimer()->stop();
    invoke(_menu, "startAnimation");
    _menu->appearAnimation()->setCurrentTime(500);
    invoke(_menu, "animationFinished");
    send(_anchor, QEvent::Leave);
    QCOMPARE(_menu->appearTimer()->interval(), 1500);
}

void TestMiniMenu::turnsBackWhileFadingOut()
{
    conf0->set("minimenu", "animation-duration", 600000);
    delete _menu;
    _menu = new MiniMenu(nullptr);
    _menu->setAnchor(_anchor);
    QTimeLine* fade = _menu->appearAnimation();

    invoke(_menu, "startAnimation");
    QVERIFY(_menu->isVisible());
    QCOMPARE(fade->direction(), QTimeLine::Forward);
    fade->setCurrentTime(240000); // 40 % of the time in
    QVERIFY(fade->currentFrame() > 0 && fade->currentFrame() < 100);
    QVERIFY(qAbs(_menu->windowOpacity() - fade->currentFrame() / 100.0) < 0.01);

    invoke(_menu, "startAnimation"); // fade out from where it stands
    QCOMPARE(fade->direction(), QTimeLine::Backward);
    QVERIFY(fade->currentTime() >= 235000 && fade->currentTime() <= 240000);
    QVERIFY(!_menu->isShown());

    // Entering the mascot again turns it back in after the appear delay.
    send(_anchor, QEvent::Enter);
    QVERIFY(_menu->appearTimer()->isActive());
    QTRY_COMPARE_WITH_TIMEOUT(fade->direction(), QTimeLine::Forward, 30000);
    // Turned from where it stood, not begun anew nor set to its end: the
    // ten-minute fade leaves a wide margin for a busy machine, which may
    // let it run a while either way before this line.
    QVERIFY2(fade->currentTime() >= 180000 && fade->currentTime() <= 300000,
             qPrintable(QString::number(fade->currentTime())));
    QCOMPARE(fade->state(), QTimeLine::Running);
    QVERIFY(_menu->isShown());
}

void TestMiniMenu::anchorMoveFadesOutAndFollows()
{
    _menu->setProperty("anchorOffsetPoint", QVariant::fromValue(Qt::Alignment(Qt::AlignBottom)));
    showFully();
    _anchor->move(600, 500);
    QCOMPARE(_menu->geometry().bottom(), 500);
    QCOMPARE(_menu->x(), 600);
    QCOMPARE(_menu->appearAnimation()->direction(), QTimeLine::Backward);
    QTRY_VERIFY_WITH_TIMEOUT(!_menu->isVisible(), 30000);
}

void TestMiniMenu::blockHidesAndKeepsAway()
{
    showFully();
    _anchor->setProperty("MiniMenuBlock", true);
    QVERIFY(!_menu->isVisible());
    send(_anchor, QEvent::Enter);
    QVERIFY(!_menu->appearTimer()->isActive());
    // Nor does a module button show its page.
    send(_menu->moduleButton("uploader"), QEvent::Enter);
    QVERIFY(_tutorial->currentPage().isEmpty());

    _anchor->setProperty("MiniMenuBlock", false);
    send(_anchor, QEvent::Enter);
    QVERIFY(_menu->appearTimer()->isActive());
}

void TestMiniMenu::pressStartsTheDisappearDelay()
{
    showFully();
    send(_menu, QEvent::MouseButtonPress);
    QCOMPARE(_menu->appearTimer()->interval(), 40);
    QVERIFY(_menu->appearTimer()->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(!_menu->isVisible(), 30000);
}

void TestMiniMenu::helpPageOncePerButton()
{
    showFully();
    IButton* up = _menu->moduleButton("uploader");
    send(up, QEvent::Enter);
    QCOMPARE(_tutorial->currentPage(), QStringLiteral("uploader"));
    QCOMPARE(_tutorial->currentGroup(), QStringLiteral("module"));

    // The same button again shows nothing new.
    _tutorial->hidePage();
    send(up, QEvent::Enter);
    QVERIFY(_tutorial->currentPage().isEmpty());

    // A fade out forgets the button and hides the module pages.
    send(up, QEvent::Leave);
    _tutorial->showPage("uploader");
    invoke(_menu, "startAnimation");
    QVERIFY(_tutorial->currentPage().isEmpty());
    send(up, QEvent::Enter);
    QCOMPARE(_tutorial->currentPage(), QStringLiteral("uploader"));
}

void TestMiniMenu::helpPopupEvents()
{
    _menu->setAnchor(_anchor);
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    QEvent other(QEvent::MouseMove);
    _menu->notificationEventWatcher(1, &enter);
    QVERIFY(_menu->appearTimer()->isActive());
    QCOMPARE(_menu->appearTimer()->interval(), 30);
    _menu->notificationEventWatcher(1, &leave); // not shown: stops
    QVERIFY(!_menu->appearTimer()->isActive());
    _menu->notificationEventWatcher(1, &other);
    QVERIFY(!_menu->appearTimer()->isActive());

    showFully();
    _menu->notificationEventWatcher(1, &leave);
    QCOMPARE(_menu->appearTimer()->interval(), 40);
    QVERIFY(_menu->appearTimer()->isActive());
    _menu->notificationEventWatcher(1, &enter); // back on the pop-up: stays
    QVERIFY(!_menu->appearTimer()->isActive());
}

QTEST_MAIN(TestMiniMenu)
#include "tst_minimenu.moc"
