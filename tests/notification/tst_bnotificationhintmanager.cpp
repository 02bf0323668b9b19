// The pop-up manager and its pop-ups: queueing and grouping, hiding by id
// and name, the queue interval, hint-skin loading and its fall-backs, the
// tray balloon, actions from links and buttons, fading, and event watchers.
// vk-test-labels: gui
#include "notificationfixture.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QResource>
#include <QSignalSpy>
#include <QTimeLine>
#include <QUiLoader>
#include <QtTest>

using namespace NotificationFixture;

namespace {

// Stands in for a module that posts notifications. It records the arguments of act, counts calls
// to plain, and keeps the types of the events its watcher slot receives.
class Module : public QObject
{
    Q_OBJECT
public:
    QList<QVariantList> calls;
    int plainCalls = 0;
    QList<QEvent::Type> events;
public slots:
    void act(const QVariantList& args) { calls << args; }
    void plain() { ++plainCalls; }
    void notificationEventWatcher(BNotificationId id, QEvent* e)
    {
        Q_UNUSED(id);
        events << e->type();
    }
};

// The skin stays registered after the manager is gone; these cases want none.
void dropSkin()
{
    // Same as tearDown; used before setUp is run again with a different resource folder.
    tearDown();
}

// Uses the name as the title argument so each pop-up title differs. Argument 0 of the text is
// marked plain, and the grouped forms take their count from the pop-up: with 2 they read
// "Downloaded 2 files" and "2 files are ready".
BNotification note(QObject* sender, const QString& name, bool group = false)
{
    BNotification n(name, sender);
    n.setTitle("Downloaded %1", {name});
    n.setText("File %1 is ready", {QStringLiteral("a.txt")}, {0});
    n.setGroupedTitle("Downloaded %n files");
    n.setGroupedText("%n files are ready");
    n.group = group;
    return n;
}

// Finds a widget of the loaded form by object name; returns null if the skin's form has no such
// label.
QLabel* label(QWidget* w, const char* name)
{
    return w->findChild<QLabel*>(QLatin1String(name));
}

} // namespace

class TestBNotificationHintManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void formLoaderMadeOnFirstPopup();
    void groupedBurstIsOnePopup();
    void ungroupedNeverJoins();
    void groupJoinsShownPopup();
    void burstIsFoldedIntoOneMore();
    void hideByIdFades();
    void hideByNameDropsQueued();
    void instantHideKeepsQueued();
    void queueInterval_data();
    void queueInterval();
    void queueTimerRunsOnlyForAQueue();
    void missingSkinFallsBackToDefault();
    void skinFromDataFolderFirst();
    void noSkinNoTrayDropsQuietly();
    void noSkinWithTrayGivesBalloons();
    void linkAndButtonRunActions();
    void sameIdDifferentCase();
    void decorationScaled();
    void fadeInThenHide();
    void hoverHoldsPersistentIgnored();
    void eventWatchers();
    void goneReceiverRunsNothing();

private:
    // One data folder serves every case; cases that write files into it remove them again.
    QTemporaryDir _data;
    Module _module;
};

// Every case starts with a new manager that uses the "simple" skin from the build tree and the
// TopRight region; setHintRegion succeeds only when a valid skin is loaded.
void TestBNotificationHintManager::init()
{
    setUp(_data);
    BNotificationHintManager::init();
    QVERIFY(hintManager);
    QCOMPARE(hintManager->skinName(), QStringLiteral("simple"));
    QVERIFY(hintManager->setHintRegion(BNotificationHintManager::TopRight));
    // _module lives as long as the test object, so what it recorded is cleared before each case.
    _module.calls.clear();
    _module.plainCalls = 0;
    _module.events.clear();
}

// tearDown must leave hintManager null, which shows that deinit destroys the manager.
void TestBNotificationHintManager::cleanup()
{
    tearDown();
    QVERIFY(!hintManager);
}

void TestBNotificationHintManager::formLoaderMadeOnFirstPopup()
{
    // Making the form loader loads every form plug-in installed: the
    // manager's start leaves it for the first form it reads (the skin check
    // of the hint region or a pop-up), and that one loader serves them all.
    QVERIFY(BNotificationHintWidget::_uiLoader);
    // A QPointer, so a loader deleted with the manager reads as null later.
    const QPointer<QUiLoader> first = BNotificationHintWidget::_uiLoader;
    hintManager->showMessage(note(&_module, "a"));
    hintManager->showMessage(note(&_module, "b"));
    // Shows both notifications now instead of waiting the 5000 ms queue interval set by setUp.
    process();
    QCOMPARE(d()->shown.size(), 2);
    QVERIFY(label(d()->shown.first(), "title"));
    QVERIFY(label(d()->shown.last(), "title"));
    // Both pop-ups were built with the loader that already existed; no second one was made.
    QVERIFY(BNotificationHintWidget::_uiLoader == first);
    // It goes with the manager; a later manager makes its own, again lazily.
    tearDown();
    // The loader is destroyed together with the manager.
    QVERIFY(!BNotificationHintWidget::_uiLoader);
    setUp(_data);
    BNotificationHintManager::init();
    QCOMPARE(hintManager->skinName(), QStringLiteral("simple"));
    // The new manager has resolved its skin but has not yet made a loader.
    QVERIFY(!BNotificationHintWidget::_uiLoader);
    hintManager->showMessage(note(&_module, "c"));
    // showMessage only queues the notification; the loader is made when process builds the first
    // pop-up.
    QVERIFY(!BNotificationHintWidget::_uiLoader);
    process();
    QVERIFY(BNotificationHintWidget::_uiLoader);
    QCOMPARE(d()->shown.size(), 1);
    QVERIFY(label(d()->shown.first(), "title"));
}

void TestBNotificationHintManager::groupedBurstIsOnePopup()
{
    // While it is queued, a grouped notification with the same name gets the same id as the first
    // one.
    const BNotificationId a = hintManager->showMessage(note(&_module, "file-downloaded", true));
    const BNotificationId b = hintManager->showMessage(note(&_module, "file-downloaded", true));
    QCOMPARE(a, b);
    process();
    QCOMPARE(d()->shown.size(), 1);
    BNotificationHintWidget* w = d()->shown.first();
    // Both joined one pop-up, and its count of 2 is the n of the grouped title and text.
    QCOMPARE(w->count(), 2);
    QCOMPARE(w->id(), a);
    QVERIFY(w->isVisible());
    QCOMPARE(label(w, "title")->text(), QStringLiteral("Downloaded 2 files"));
    QCOMPARE(label(w, "text")->text(), QStringLiteral("2 files are ready"));
    // The next id goes on from there.
    QCOMPARE(hintManager->showMessage(note(&_module, "other")), a + 1);
}

void TestBNotificationHintManager::ungroupedNeverJoins()
{
    // Without the group flag, the same name still gets a new id and a pop-up of its own.
    const BNotificationId a = hintManager->showMessage(note(&_module, "file-downloaded"));
    const BNotificationId b = hintManager->showMessage(note(&_module, "file-downloaded"));
    QVERIFY(a != b);
    process();
    QCOMPARE(d()->shown.size(), 2);
    // A single notification uses the ungrouped forms, filled with the name and "a.txt".
    QCOMPARE(label(d()->shown.first(), "title")->text(), QStringLiteral("Downloaded file-downloaded"));
    QCOMPARE(label(d()->shown.first(), "text")->text(), QStringLiteral("File a.txt is ready"));
}

void TestBNotificationHintManager::groupJoinsShownPopup()
{
    const BNotificationId a = hintManager->showMessage(note(&_module, "g", true));
    process();
    BNotificationHintWidget* w = d()->shown.first();
    // Waits until the fade-in has finished and the hide countdown has started.
    QTRY_VERIFY_WITH_TIMEOUT(w->hideTimer()->isActive(), 10000); // faded in
    QCOMPARE(hintManager->showMessage(note(&_module, "g", true)), a);
    QCOMPARE(hintManager->showMessage(note(&_module, "g", true)), a);
    // PreciseTimer makes remainingTime exact enough to compare. The timer is restarted and then
    // waits 50 ms, so before is about 50 ms below the full interval.
    w->hideTimer()->setTimerType(Qt::PreciseTimer); // exact remaining times
    w->hideTimer()->start();
    QTest::qWait(50);
    const int before = w->hideTimer()->remainingTime();
    // The two queued grouped notifications join the pop-up already shown: 1 + 2 gives a count of
    // 3.
    process();
    QCOMPARE(d()->shown.size(), 1);
    QCOMPARE(w->count(), 3);
    QCOMPARE(label(w, "title")->text(), QStringLiteral("Downloaded 3 files"));
    // The refresh restarted the full countdown.
    QVERIFY(w->hideTimer()->remainingTime() > before);
}

// Thousands of distinct notifications at once (a failed batch) build a
// bounded number of pop-ups; the rest are counted in one "and N more".
void TestBNotificationHintManager::burstIsFoldedIntoOneMore()
{
    // The most pop-ups the manager builds for separate notifications; later ones go into the
    // overflow pop-up.
    const int limit = BNotificationHintManagerPrivate::kMaxHints;
    // Counts every hint widget the manager owns, whether shown or waiting.
    const auto popups = [] { return hintManager->findChildren<BNotificationHintWidget*>().size(); };
    const BNotificationId grouped = hintManager->showMessage(note(&_module, "g", true));
    for (int i = 0; i < 5000; ++i)
        hintManager->showMessage(note(&_module, QStringLiteral("n%1").arg(i)));
    process();
    // limit pop-ups plus one overflow pop-up. shown and waiting together also hold limit + 1, so
    // the overflow pop-up is one of them.
    QCOMPARE(popups(), limit + 1);
    QCOMPARE(d()->shown.size() + d()->waiting.size(), limit + 1);
    QPointer<BNotificationHintWidget> more = d()->overflow.data();
    QVERIFY(more);
    QCOMPARE(more->name(), QStringLiteral("more-notifications"));
    QCOMPARE(label(more, "title")->text(), QStringLiteral("More notifications"));
    // 5001 notifications arrived (the grouped one plus 5000). limit of them got pop-ups, and the
    // rest, 5001 - limit, are counted.
    QCOMPARE(label(more, "text")->text(), QStringLiteral("…and %1 more").arg(5001 - limit));

    // A grouped one still joins its pop-up; new ones add to the count.
    QCOMPARE(hintManager->showMessage(note(&_module, "g", true)), grouped);
    for (int i = 0; i < 10; ++i)
        hintManager->showMessage(note(&_module, QStringLiteral("m%1").arg(i)));
    process();
    QCOMPARE(popups(), limit + 1);
    QVERIFY(d()->overflow == more);
    // The same overflow pop-up is reused, and the 10 new ones raise its count to 5011 - limit.
    QCOMPARE(label(more, "text")->text(), QStringLiteral("…and %1 more").arg(5011 - limit));
    for (BNotificationHintWidget* w : qAsConst(d()->shown))
        if (w->name() == QLatin1String("g"))
            QCOMPARE(w->count(), 2);

    // Once it has gone, the next burst counts anew.
    hintManager->instantHideMessage(QStringLiteral("more-notifications"));
    for (int i = 0; i < 3; ++i)
        hintManager->showMessage(note(&_module, QStringLiteral("k%1").arg(i)));
    process();
    QVERIFY(d()->overflow && d()->overflow != more);
    QCOMPARE(label(d()->overflow, "text")->text(), QStringLiteral("…and 3 more"));
}

void TestBNotificationHintManager::hideByIdFades()
{
    const BNotificationId a = hintManager->showMessage(note(&_module, "x"));
    process();
    // A QPointer, so the check can see when the faded pop-up has been deleted.
    QPointer<BNotificationHintWidget> w = d()->shown.first();
    QSignalSpy hidden(w.data(), &BNotificationHintWidget::hidden);
    // Hiding by id starts a fade-out: the pop-up reports isHiding but stays visible until the
    // hidden signal, and is then deleted and removed from shown.
    hintManager->hideMessage(a);
    QVERIFY(w->isHiding());
    QVERIFY(w->isVisible()); // fading, not gone
    QVERIFY(hidden.wait(10000));
    QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 10000);
    QVERIFY(d()->shown.isEmpty());
    // A queued one is dropped by id, and an unknown id does nothing.
    const BNotificationId b = hintManager->showMessage(note(&_module, "y"));
    // An id with no notification does nothing; b is still queued until the next line drops it.
    hintManager->hideMessage(b + 100);
    hintManager->hideMessage(b);
    QVERIFY(d()->queue.isEmpty());
}

void TestBNotificationHintManager::hideByNameDropsQueued()
{
    hintManager->showMessage(note(&_module, "x"));
    process();
    QPointer<BNotificationHintWidget> w = d()->shown.first();
    hintManager->showMessage(note(&_module, "x"));
    hintManager->showMessage(note(&_module, "y"));
    // Hiding by name fades the shown "x" and drops the queued "x". Queue entries are pairs whose
    // second member is the notification, so only "y" is left.
    hintManager->hideMessage(QStringLiteral("x"));
    QCOMPARE(d()->queue.size(), 1);
    QCOMPARE(d()->queue.first().second.name, QStringLiteral("y"));
    QVERIFY(w->isHiding());
    QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 10000);
}

void TestBNotificationHintManager::instantHideKeepsQueued()
{
    hintManager->showMessage(note(&_module, "x"));
    process();
    QPointer<BNotificationHintWidget> w = d()->shown.first();
    hintManager->showMessage(note(&_module, "x"));
    // An instant hide hides the shown "x" at once but keeps the queued one, and the next process
    // shows it.
    hintManager->instantHideMessage(QStringLiteral("x"));
    QVERIFY(!w->isVisible());
    QVERIFY(d()->shown.isEmpty());
    QCOMPARE(d()->queue.size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 10000);
    process();
    QCOMPARE(d()->shown.size(), 1);
}

void TestBNotificationHintManager::queueInterval_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("expected");
    // Unset uses the default of 1500 ms. Values below 150 are raised to 150 and values above 5000
    // are lowered to 5000, so 50 gives 150 and 100000 gives 5000.
    QTest::newRow("unset") << QVariant() << 1500;
    QTest::newRow("below") << QVariant(50) << 150;
    QTest::newRow("above") << QVariant(100000) << 5000;
    QTest::newRow("inside") << QVariant(700) << 700;
}

void TestBNotificationHintManager::queueInterval()
{
    QFETCH(QVariant, value);
    QFETCH(int, expected);
    // The manager reads the interval when it is created, so it is rebuilt after the setting
    // changes. conf0 itself survives tearDown.
    tearDown();
    conf0->set(QStringLiteral("notificationp"), QStringLiteral("process-queue-interval"), value);
    BNotificationHintManager::init();
    QCOMPARE(d()->queueTimer.interval(), expected);
}

void TestBNotificationHintManager::queueTimerRunsOnlyForAQueue()
{
    // An empty queue wakes nobody; the first notification starts one
    // interval, which serves what came within it together.
    tearDown();
    conf0->set(QStringLiteral("notificationp"), QStringLiteral("process-queue-interval"), 150);
    BNotificationHintManager::init();
    QVERIFY(hintManager->setHintRegion(BNotificationHintManager::TopRight));
    // With nothing queued the timer is not running.
    QVERIFY(!d()->queueTimer.isActive());
    hintManager->showMessage(note(&_module, "file-downloaded", true));
    // The first notification starts one interval; what arrives within it is served together.
    QVERIFY(d()->queueTimer.isActive());
    hintManager->showMessage(note(&_module, "file-downloaded", true));
    // Waits for the 150 ms timer to serve both notifications as one pop-up with a count of 2. The
    // timer then stops because the queue is empty.
    QTRY_VERIFY(d()->queue.isEmpty());
    QCOMPARE(d()->shown.size(), 1);
    QCOMPARE(d()->shown.first()->count(), 2);
    QVERIFY(!d()->queueTimer.isActive());
}

void TestBNotificationHintManager::missingSkinFallsBackToDefault()
{
    // An unknown skin falls back to "simple", while the settings still record the name that was
    // asked for.
    hintManager->loadHintSkin(QStringLiteral("no-such-skin"));
    QCOMPARE(hintManager->skinName(), QStringLiteral("simple"));
    QCOMPARE(conf0->getString("appearance", "hintskin"), QStringLiteral("no-such-skin"));
    // The default skin's style sheet has rules for the pop-up class.
    QVERIFY(hintManager->styleSheet().contains(QLatin1String("BNotificationHintWidget")));
    // An empty name never creates the key.
    conf0->remove(QStringLiteral("appearance"), QStringLiteral("hintskin"));
    // An empty name leaves the settings key uncreated and the skin still valid.
    hintManager->loadHintSkin(QString());
    QVERIFY(!conf0->hasVariable("appearance", "hintskin"));
    QVERIFY(hintManager->hasValidSkin());
}

void TestBNotificationHintManager::skinFromDataFolderFirst()
{
    // A hint skin file in the data folder that does not register (not a
    // resource file) is passed over for the one of the resources folder.
    QDir().mkpath(_data.path() + QStringLiteral("/skins/hint"));
    QFile f(_data.path() + QStringLiteral("/skins/hint/simple.hintskin"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a resource file");
    f.close();
    hintManager->reloadHintSkin();
    QCOMPARE(hintManager->skinName(), QStringLiteral("simple"));
    // The file in the data folder fails to register as a resource, so the resource folder's copy
    // is used.
    QCOMPARE(d()->registeredFile, shareDir() + QStringLiteral("skins/hint/simple.hintskin"));
    QFile::remove(f.fileName());
    // A good file there wins.
    QVERIFY(QFile::copy(shareDir() + QStringLiteral("skins/hint/simple.hintskin"), f.fileName()));
    hintManager->reloadHintSkin();
    // A real skin file in the data folder takes precedence over the resource copy.
    QCOMPARE(d()->registeredFile, f.fileName());
    QFile::remove(f.fileName());
}

void TestBNotificationHintManager::noSkinNoTrayDropsQuietly()
{
    dropSkin();
    QTemporaryDir emptyRes;
    // An empty resource folder leaves no form file and no skin anywhere.
    setUp(_data, emptyRes.path() + QLatin1Char('/'));
    QVERIFY(!QFile::exists(BNotificationHintWidget::formPath()));
    // setUp set BaseApplication::_silent, so the missing skin is not reported in a message box.
    BNotificationHintManager::init(); // silent: no box
    QVERIFY(hintManager->skinName().isEmpty());
    QVERIFY(!hintManager->hasValidSkin());
    // Without a skin no screen region is accepted; the object name marks this invalid mode.
    QVERIFY(!hintManager->setHintRegion(BNotificationHintManager::BottomLeft));
    QCOMPARE(hintManager->objectName(), QStringLiteral("BNotificationHintManagerInvalid"));
    // With neither a skin nor a tray, the notification is dropped: nothing is shown, waiting or
    // queued.
    hintManager->showMessage(note(&_module, "x"));
    process();
    QVERIFY(d()->shown.isEmpty());
    QVERIFY(d()->waiting.isEmpty());
    QVERIFY(d()->queue.isEmpty());
}

void TestBNotificationHintManager::noSkinWithTrayGivesBalloons()
{
    dropSkin();
    QTemporaryDir emptyRes;
    setUp(_data, emptyRes.path() + QLatin1Char('/'));
    BNotificationHintManager::init();
    FakeTray tray;
    tray.rect = QRect(10, 10, 22, 22);
    // A tray is accepted as the region even without a skin; notifications then become tray
    // balloons.
    QVERIFY(hintManager->setHintRegion(&tray));
    QCOMPARE(hintManager->objectName(), QStringLiteral("BNotificationHintManagerTray"));
    hintManager->showMessage(note(&_module, "x"));
    hintManager->showMessage(note(&_module, "y"));
    process();
    // One balloon per notification, each with the Information icon and a 10000 ms duration, and no
    // pop-up widgets.
    QCOMPARE(tray.balloons.size(), 2);
    QCOMPARE(tray.balloons.first().title, QStringLiteral("Downloaded x"));
    QCOMPARE(tray.balloons.first().message, QStringLiteral("File a.txt is ready"));
    QCOMPARE(tray.balloons.first().icon, int(QSystemTrayIcon::Information));
    QCOMPARE(tray.balloons.first().msecs, 10000);
    QVERIFY(d()->shown.isEmpty());
}

void TestBNotificationHintManager::linkAndButtonRunActions()
{
    BNotification n = note(&_module, "acts");
    // The link ids "Open/file" and "Test/" differ in case and in the trailing slash from the
    // action ids "open/file" and "TEST", yet the checks below show that both links reach their
    // actions.
    n.setText("<a href=\"tooltipaction://Open/file\">open</a> <a href=\"tooltipaction://Test/\">t</a>");
    BNotificationAction open(QStringLiteral("open/file"));
    // The list given here is passed to Module::act each time the action runs.
    open.setHandler(&_module, &Module::act, {1, QStringLiteral("two")});
    open.hideOnInvoke = false;
    BNotificationAction test(QStringLiteral("TEST"));
    test.setHandler(&_module, &Module::plain);
    // An action with a button gets a button in the box, labelled with its text.
    test.button = QDialogButtonBox::Ok;
    test.text = QStringLiteral("Do it");
    test.hideOnInvoke = false;
    // Has a Cancel button but no handler; it keeps the default hideOnInvoke of true.
    BNotificationAction noRecv(QStringLiteral("none"));
    noRecv.button = QDialogButtonBox::Cancel;
    n.actions << open << test << noRecv;
    hintManager->showMessage(n);
    process();
    BNotificationHintWidget* w = d()->shown.first();
    QLabel* text = label(w, "text");
    emit text->linkActivated(QStringLiteral("tooltipaction://Open/file"));
    QCOMPARE(_module.calls.size(), 1);
    QCOMPARE(_module.calls.first(), (QVariantList{1, QStringLiteral("two")}));
    emit text->linkActivated(QStringLiteral("tooltipaction://Test/"));
    QCOMPARE(_module.plainCalls, 1);
    auto* box = w->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    // Only the two actions with buttons appear in the box; "open/file" has none.
    QCOMPARE(box->buttons().size(), 2);
    QAbstractButton* ok = box->button(QDialogButtonBox::Ok);
    QCOMPARE(ok->text(), QStringLiteral("Do it"));
    ok->click();
    QCOMPARE(_module.plainCalls, 2);
    // hideOnInvoke is false for "TEST", so the pop-up stays.
    QVERIFY(!w->isHiding());
    // An unknown link id and an action without receiver change nothing but
    // the fade-out of the latter.
    emit text->linkActivated(QStringLiteral("tooltipaction://nothing/"));
    box->button(QDialogButtonBox::Cancel)->click();
    QVERIFY(w->isHiding());
    QCOMPARE(_module.calls.size(), 1);
}

void TestBNotificationHintManager::goneReceiverRunsNothing()
{
    auto* gone = new Module;
    BNotification n = note(&_module, "gone");
    BNotificationAction a(QStringLiteral("go"));
    a.button = QDialogButtonBox::Ok;
    a.setHandler(gone, &Module::plain);
    a.hideOnInvoke = false;
    n.actions << a;
    hintManager->showMessage(n);
    process();
    auto* box = d()->shown.first()->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    // The receiver is deleted while the pop-up is still shown. The click below must not run its
    // handler, and with hideOnInvoke false the pop-up must stay.
    delete gone; // a pop-up can outlive the module that posted it
    box->button(QDialogButtonBox::Ok)->click();
    QVERIFY(!d()->shown.first()->isHiding());
}

void TestBNotificationHintManager::sameIdDifferentCase()
{
    BNotification n = note(&_module, "case");
    BNotificationAction a(QStringLiteral("Go"));
    a.button = QDialogButtonBox::Yes;
    a.setHandler(&_module, &Module::act, {QStringLiteral("first")});
    // Has the same id as "Go" apart from case. Both buttons stay, but clicking Yes runs the
    // handler with "second", so the later action's handler is the one used.
    BNotificationAction b(QStringLiteral("GO"));
    b.button = QDialogButtonBox::No;
    b.setHandler(&_module, &Module::act, {QStringLiteral("second")});
    n.actions << a << b;
    hintManager->showMessage(n);
    process();
    auto* box = d()->shown.first()->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QCOMPARE(box->buttons().size(), 2);
    box->button(QDialogButtonBox::Yes)->click();
    QCOMPARE(_module.calls.last(), QVariantList{QStringLiteral("second")});
    // No actions: no button box.
    hintManager->showMessage(note(&_module, "plain"));
    process();
    for (BNotificationHintWidget* w : qAsConst(d()->shown))
        if (w->name() == QLatin1String("plain"))
            QVERIFY(w->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->isHidden());
}

void TestBNotificationHintManager::decorationScaled()
{
    // A 200x100 image is scaled to fit 48 pixels wide with its ratio kept, giving 48x24.
    QPixmap pm(200, 100);
    pm.fill(Qt::red);
    BNotification n(QStringLiteral("pic"), pm, &_module);
    hintManager->showMessage(n);
    process();
    QLabel* deco = label(d()->shown.first(), "decoration");
    QVERIFY(deco->isVisible());
    QCOMPARE(deco->pixmap(Qt::ReturnByValue).size(), QSize(48, 24));
    // When the image file is missing, the decoration label is hidden.
    BNotification missing(QStringLiteral("pic2"), QStringLiteral("/no/such.png"), &_module);
    hintManager->showMessage(missing);
    process();
    for (BNotificationHintWidget* w : qAsConst(d()->shown))
        if (w->name() == QLatin1String("pic2"))
            QVERIFY(label(w, "decoration")->isHidden());
}

void TestBNotificationHintManager::fadeInThenHide()
{
    // A setting of 1 yields a 1000 ms hide countdown, as checked below, and the fade takes 200 ms.
    conf0->set(QStringLiteral("notification-hint"), QStringLiteral("hint-timeout"), 1);
    hintManager->showMessage(note(&_module, "fade"));
    process();
    QPointer<BNotificationHintWidget> w = d()->shown.first();
    QCOMPARE(w->hideTimer()->interval(), 1000);
    QCOMPARE(w->timeLine()->duration(), 200);
    // First the fade-in must end (countdown running or already fading out); then the pop-up must
    // be deleted.
    QTRY_VERIFY_WITH_TIMEOUT(w->hideTimer()->isActive() || w->isHiding(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 20000);
    QVERIFY(d()->shown.isEmpty());
}

void TestBNotificationHintManager::hoverHoldsPersistentIgnored()
{
    BNotification p = note(&_module, "persistent");
    p.persistent = true;
    hintManager->showMessage(p);
    hintManager->showMessage(note(&_module, "normal"));
    process();
    // Pop-ups are listed in the order their notifications were queued.
    BNotificationHintWidget* pw = d()->shown.at(0);
    BNotificationHintWidget* nw = d()->shown.at(1);
    // A persistent pop-up finishes its fade-in at full opacity and never starts a hide countdown.
    QTRY_VERIFY_WITH_TIMEOUT(pw->timeLine()->state() == QTimeLine::NotRunning, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(nw->hideTimer()->isActive(), 10000);
    QCOMPARE(pw->opacity(), 1.0);
    QVERIFY(!pw->hideTimer()->isActive());
    QEvent enter(QEvent::Enter);
    // Entering a normal pop-up stops its countdown and brings it back to full opacity; the short
    // wait checks that the countdown does not restart while the pointer is over it.
    QApplication::sendEvent(nw, &enter);
    QVERIFY(!nw->hideTimer()->isActive());
    QTRY_COMPARE_WITH_TIMEOUT(nw->opacity(), 1.0, 10000);
    QTest::qWait(50);
    QVERIFY(!nw->hideTimer()->isActive());
    QEvent leave(QEvent::Leave);
    // Leaving restarts the countdown, and the opacity returns to about 0.8.
    QApplication::sendEvent(nw, &leave);
    QTRY_VERIFY_WITH_TIMEOUT(nw->hideTimer()->isActive(), 10000);
    QVERIFY(qAbs(nw->opacity() - 0.8) < 0.02);
    // A persistent pop-up ignores the hover: no countdown and no change of opacity.
    QApplication::sendEvent(pw, &enter);
    QVERIFY(!pw->hideTimer()->isActive());
    QCOMPARE(pw->opacity(), 1.0);
}

void TestBNotificationHintManager::eventWatchers()
{
    // Registration is refused for an empty name, a null receiver or an empty handler.
    QVERIFY(!hintManager->registerEventWatcher(QString(), &_module, &Module::notificationEventWatcher));
    QVERIFY(!hintManager->registerEventWatcher(QStringLiteral("w"), static_cast<Module*>(nullptr),
                                               &Module::notificationEventWatcher));
    QVERIFY(!hintManager->registerEventWatcher(QStringLiteral("w"), &_module,
                                               BNotificationEventWatcher::Handler()));
    QVERIFY(
        hintManager->registerEventWatcher(QStringLiteral("w"), &_module, &Module::notificationEventWatcher));
    auto* gone = new Module;
    // A second receiver for the same name adds a second entry.
    QVERIFY(hintManager->registerEventWatcher(QStringLiteral("w"), gone, &Module::notificationEventWatcher));
    QCOMPARE(d()->watchers.size(), 2);
    // Deleting a receiver removes its entry at once.
    delete gone;
    QCOMPARE(d()->watchers.size(), 1); // swept on destruction
    hintManager->showMessage(note(&_module, "w"));
    process();
    QEvent enter(QEvent::Enter);
    // The Enter event on the pop-up named "w" reaches the watcher registered for "w".
    QApplication::sendEvent(d()->shown.first(), &enter);
    QVERIFY(_module.events.contains(QEvent::Enter));
}

// Creates a full QApplication, which the pop-up widgets need.
QTEST_MAIN(TestBNotificationHintManager)
#include "tst_bnotificationhintmanager.moc"
