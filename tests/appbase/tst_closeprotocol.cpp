// vk-test-labels: gui
// vk-test-sources: appbasefixture.cpp
#include "appbasefixture.h"

#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

// An application whose own close handler can refuse.
class CloseApp : public BaseApplication
{
    Q_OBJECT
public:
    using BaseApplication::BaseApplication;
    // Set by a test to make the application's own close handler refuse.
    bool refuse = false;
    // Counts calls of closeEvent, so tests can tell whether the application was asked.
    int asked = 0;

protected:
    void closeEvent(ApplicationCloseEvent* e) override
    {
        ++asked;
        // This only ever sets refused; a refusal from an earlier handler is never cleared here.
        if (refuse)
            e->refused = true;
    }
};

// A close observer that records what it saw.
class Observer : public QObject, public ApplicationCloseObserver
{
    Q_OBJECT
public:
    // The log is not owned and must outlive the observer; each test declares its log before its
    // observers.
    explicit Observer(bool refuse, QList<QString>* log, const QString& name) : _refuse(refuse), _log(log)
    {
        setObjectName(name);
    }
    void closeRequest(ApplicationCloseEvent* e) override
    {
        // Logs before refusing, so each entry shows whether an earlier observer had already
        // refused.
        _log->append(objectName() +
                     (e->refused ? QStringLiteral(":seen-refused") : QStringLiteral(":clear")));
        if (_refuse)
            e->refused = true;
    }

private:
    bool _refuse;
    QList<QString>* _log;
};

class TestCloseProtocol : public QObject
{
    Q_OBJECT

    CloseApp* app() { return static_cast<CloseApp*>(BaseApplication::instance()); }

private slots:
    void init()
    {
        // One application object serves every test, so the flags and observers left by the
        // previous test are reset here.
        app()->refuse = false;
        app()->asked = 0;
        for (QObject* o : app()->closeEventObservers())
            app()->removeCloseEventObserver(o);
    }

    void firstRefusalStillAsksTheRest()
    {
        QList<QString> log;
        Observer a(true, &log, QStringLiteral("a"));
        Observer b(false, &log, QStringLiteral("b"));
        app()->addCloseEventObserver(&a);
        app()->addCloseEventObserver(&b);
        QSignalSpy rejected(app(), &BaseApplication::closeRequestRejected);
        QSignalSpy closing(app(), &BaseApplication::closing);
        // Observer a refuses first, but b is still asked and sees the event already refused.
        app()->close();
        QCOMPARE(log, (QList<QString>{"a:clear", "b:seen-refused"}));
        QCOMPARE(rejected.count(), 1);
        QCOMPARE(closing.count(), 0);
        QVERIFY(!app()->isQuitRequested());
        // A later close asks everybody again.
        app()->close();
        QCOMPARE(log.size(), 4);
    }

    void applicationRefusalAsksNoObserver()
    {
        QList<QString> log;
        Observer a(false, &log, QStringLiteral("a"));
        app()->addCloseEventObserver(&a);
        app()->refuse = true;
        // The application's own handler runs first, and its refusal ends canQuit before any
        // observer is asked.
        QVERIFY(!app()->canQuit());
        QCOMPARE(app()->asked, 1);
        QVERIFY(log.isEmpty());
    }

    void registrationRefusals()
    {
        QList<QString> log;
        Observer a(false, &log, QStringLiteral("twice"));
        app()->addCloseEventObserver(&a);
        // ignoreMessage matches the warning's exact text, so these strings must be spelled exactly
        // as the emitted ones.
        QTest::ignoreMessage(QtWarningMsg,
                             "BaseApplication::addCloseEventObserver : object \"twice\" is already observer");
        app()->addCloseEventObserver(&a);
        QCOMPARE(app()->closeEventObservers().size(), 1);

        QTest::ignoreMessage(QtWarningMsg, "BaseApplication::addCloseEventObserver : observer is NULL");
        // A null observer and a null second argument give the same warning and register nothing.
        app()->addCloseEventObserver(nullptr, nullptr);
        QTest::ignoreMessage(QtWarningMsg, "BaseApplication::addCloseEventObserver : observer is NULL");
        app()->addCloseEventObserver(&a, nullptr);

        QThread other;
        Observer far(false, &log, QStringLiteral("far"));
        // The observer's thread is checked when it is added, and an observer living in another
        // thread is refused.
        far.moveToThread(&other);
        QTest::ignoreMessage(
            QtWarningMsg,
            "BaseApplication::addCloseEventObserver : oserver lives outside application thread");
        app()->addCloseEventObserver(&far);
        // After all the refused calls, only the first registration remains.
        QCOMPARE(app()->closeEventObservers(), QList<QObject*>{&a});
    }

    void deletedObserverLeavesTheList()
    {
        QList<QString> log;
        auto* a = new Observer(false, &log, QStringLiteral("a"));
        app()->addCloseEventObserver(a);
        QCOMPARE(app()->closeEventObservers().size(), 1);
        // Deleting a registered observer removes it without any explicit call.
        delete a;
        QVERIFY(app()->closeEventObservers().isEmpty());
        QVERIFY(app()->canQuit());
    }

    void observerMovedAwayIsDropped()
    {
        QList<QString> log;
        Observer a(false, &log, QStringLiteral("a"));
        app()->addCloseEventObserver(&a);
        QThread other;
        // The observer moves after it was registered; canQuit then drops it instead of asking it.
        a.moveToThread(&other);
        QTest::ignoreMessage(QtWarningMsg, "");
        QVERIFY(app()->canQuit());
        QVERIFY(log.isEmpty());
        QVERIFY(app()->closeEventObservers().isEmpty());
    }

    void menuBarActions()
    {
        QMenuBar* bar = app()->menuBar();
        QVERIFY(bar);
        // The bar holds one menu with three actions, and triggering each fires about, settings and
        // close once.
        QCOMPARE(bar->actions().size(), 1);
        const QList<QAction*> actions = bar->actions().first()->menu()->actions();
        QCOMPARE(actions.size(), 3);
        QSignalSpy about(app(), &BaseApplication::applicationAboutRequested);
        QSignalSpy settings(app(), &BaseApplication::applicationSettingsRequested);
        QSignalSpy rejected(app(), &BaseApplication::closeRequestRejected);
        for (QAction* a : actions) {
            if (a->menuRole() == QAction::AboutRole)
                QCOMPARE(a->text(), BaseApplication::appname + "...");
            if (a->menuRole() == QAction::QuitRole)
                app()->refuse = true; // the menu's quit is an ordinary close
            a->trigger();
        }
        QCOMPARE(about.count(), 1);
        QCOMPARE(settings.count(), 1);
        // Triggering quit while the application refuses gives one rejection and no quit request.
        QCOMPARE(rejected.count(), 1);
        QVERIFY(!app()->isQuitRequested());
    }

    // Last: it leaves the quit flag set for good.
    void forcedCloseAsksNobodyAndEndsTheLoop()
    {
        QList<QString> log;
        Observer a(true, &log, QStringLiteral("a"));
        app()->addCloseEventObserver(&a);
        app()->refuse = true;
        QSignalSpy closing(app(), &BaseApplication::closing);
        // Queued on a zero timer so that close runs once exec's event loop is running; true forces
        // the close and 5 becomes exec's return code.
        QTimer::singleShot(0, app(), [] { BaseApplication::instance()->close(true, 5); });
        const int rc = app()->exec();
        QCOMPARE(rc, 5);
        QCOMPARE(closing.count(), 1);
        // The forced close skips the application handler and every observer, even though both
        // would refuse.
        QCOMPARE(app()->asked, 0);
        QVERIFY(log.isEmpty());
        QVERIFY(app()->isQuitRequested());
    }
};

// Builds a CloseApp as the application, which the static_cast in app() relies on.
APPBASE_TEST_MAIN(TestCloseProtocol, CloseApp)
#include "tst_closeprotocol.moc"
