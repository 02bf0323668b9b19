// vk-test-labels: gui
// vk-test-sources: appbasefixture.cpp
// Application events: sleep and wake-up notices, the quit request, URLs
// handed to the program, and the cursor tracking of an inactive application.
#include "appbasefixture.h"

#include "applicationevents.h"

#include <QCursor>
#include <QFileOpenEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <csignal>

class EventApp : public BaseApplication
{
    Q_OBJECT
public:
    using BaseApplication::BaseApplication;
    using BaseApplication::globalMouseTrackingCheck;
    QStringList calls;
    bool refuse = false;
    // What the window system does, as the test sets it.
    bool pointerReachesInactive = false;
    bool pointerEventsReachInactiveWindows() const override { return pointerReachesInactive; }

protected:
    void systemSuspendEvent() override { calls << QStringLiteral("suspendEvent"); }
    void systemResumeEvent() override { calls << QStringLiteral("resumeEvent"); }
    void closeEvent(ApplicationCloseEvent* e) override { e->refused = refuse; }
};

// Records the Enter, Leave and MouseMove events of the widgets it watches.
class Recorder : public QObject
{
    Q_OBJECT
public:
    QStringList log;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Enter || e->type() == QEvent::Leave || e->type() == QEvent::MouseMove) {
            const char* what = e->type() == QEvent::Enter   ? "enter"
                               : e->type() == QEvent::Leave ? "leave"
                                                            : "move";
            log << o->objectName() + QLatin1Char(':') + QLatin1String(what);
            if (e->spontaneous())
                log << QStringLiteral("spontaneous!");
        }
        return false;
    }
};

class TestAppEvents : public QObject
{
    Q_OBJECT

    EventApp* app() { return static_cast<EventApp*>(BaseApplication::instance()); }

private slots:
    void suspendAndResume()
    {
        const int suspending = BaseApplication::systemSuspendingEventType();
        const int resuming = BaseApplication::systemResumingEventType();
        QVERIFY(suspending >= QEvent::User && suspending <= QEvent::MaxUser);
        QVERIFY(resuming >= QEvent::User && resuming != suspending);

        auto* source = Platform::FakeApplicationEventSource::last();
        QVERIFY(source);
        QSignalSpy sleep(app(), &BaseApplication::systemSuspending);
        QSignalSpy wake(app(), &BaseApplication::systemResuming);
        source->suspend();
        QTRY_COMPARE(sleep.count(), 1);
        QCOMPARE(app()->calls, QStringList{"suspendEvent"});
        source->resume();
        QTRY_COMPARE(wake.count(), 1);
        QCOMPARE(app()->calls, (QStringList{"suspendEvent", "resumeEvent"}));

        // A bare event of the registered type does the same.
        QCoreApplication::postEvent(app(), new QEvent(QEvent::Type(suspending)));
        QTRY_COMPARE(sleep.count(), 2);
    }

    // The system's quit request closes without asking: nobody is there to
    // answer (the desktop is logging out), and a refusal is not honoured.
    void quitRequestClosesWithoutAsking()
    {
        auto* source = Platform::FakeApplicationEventSource::last();
        QSignalSpy rejected(app(), &BaseApplication::closeRequestRejected);
        QSignalSpy closing(app(), &BaseApplication::closing);
        app()->refuse = true;
        source->requestQuit();
        app()->refuse = false;
        QCOMPARE(rejected.count(), 0);
        QCOMPARE(closing.count(), 1);
        QVERIFY(app()->isQuitRequested());
        // The quit ended every event loop of the thread; a short run of the
        // main loop lets later waits run again.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
    }

    void sigtermBecomesAQuitRequest()
    {
        Platform::SigtermWatcher watcher;
        QVERIFY(watcher.isActive());
        QSignalSpy term(&watcher, &Platform::SigtermWatcher::terminateRequested);
        ::raise(SIGTERM);
        ::raise(SIGTERM);
        QTRY_VERIFY(term.count() >= 1);
        QVERIFY(term.count() <= 2);
    }

    void sleepNoticesOfLogind()
    {
        Platform::LogindSleepWatcher watcher;
        QSignalSpy sleep(&watcher, &Platform::LogindSleepWatcher::suspending);
        QSignalSpy wake(&watcher, &Platform::LogindSleepWatcher::resuming);
        watcher.prepareForSleep(true);
        watcher.prepareForSleep(false);
        QCOMPARE(sleep.count(), 1);
        QCOMPARE(wake.count(), 1);
    }

    void fileOpenBecomesAMessage()
    {
        QSignalSpy message(app(), &BaseApplication::messageReceived);
        QFileOpenEvent e(QUrl(QStringLiteral("vantor://f/123")));
        QCoreApplication::sendEvent(app(), &e);
        QCOMPARE(message.count(), 1);
        QCOMPARE(message.at(0).at(0).toString(), QStringLiteral("vantor://f/123"));
    }

    void cursorTracking()
    {
        // P holds C and D side by side.
        QWidget p;
        p.setObjectName("P");
        p.setGeometry(100, 100, 200, 100);
        QWidget c(&p);
        c.setObjectName("C");
        c.setGeometry(0, 0, 100, 100);
        QWidget d(&p);
        d.setObjectName("D");
        d.setGeometry(100, 0, 100, 100);
        d.setMouseTracking(true);
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        Recorder rec;
        for (QWidget* w : {&p, &c, &d})
            w->installEventFilter(&rec);

        app()->setGlobalMouseTrackingEnabled(true);
        QCursor::setPos(150, 150);
        if (QApplication::widgetAt(QCursor::pos()) != &c)
            QSKIP("this platform does not report the widget under the cursor");
        rec.log.clear();
        app()->globalMouseTrackingCheck();
        QCOMPARE(rec.log, (QStringList{"P:enter", "C:enter"}));
        QCOMPARE(app()->hoverChain(), (QList<QWidget*>{&p, &c}));

        // From C to its sibling D: C leaves, D enters, P sees neither.
        rec.log.clear();
        QCursor::setPos(250, 150);
        app()->globalMouseTrackingCheck();
        QCOMPARE(rec.log, (QStringList{"C:leave", "D:enter"}));
        QCOMPARE(app()->hoverChain(), (QList<QWidget*>{&p, &d}));

        // Resting: nothing; moving within D: a move for D only (tracking on).
        rec.log.clear();
        app()->globalMouseTrackingCheck();
        QVERIFY(rec.log.isEmpty());
        QCursor::setPos(260, 160);
        app()->globalMouseTrackingCheck();
        QCOMPARE(rec.log, QStringList{"D:move"});

        // Leaving every window: Leave innermost first.
        rec.log.clear();
        QCursor::setPos(900, 900);
        app()->globalMouseTrackingCheck();
        QCOMPARE(rec.log, (QStringList{"D:leave", "P:leave"}));
        QVERIFY(app()->hoverChain().isEmpty());

        // Activation empties the chain without Leave.
        QCursor::setPos(150, 150);
        app()->globalMouseTrackingCheck();
        rec.log.clear();
        QEvent activate(QEvent::ApplicationActivate);
        QCoreApplication::sendEvent(app(), &activate);
        QVERIFY(app()->hoverChain().isEmpty());
        QVERIFY(rec.log.isEmpty());

        // A widget deleted while in the chain is skipped.
        app()->globalMouseTrackingCheck();
        QCOMPARE(app()->hoverChain().size(), 2);
        {
            QWidget* gone = new QWidget(&c);
            gone->setObjectName("gone");
            gone->setGeometry(0, 0, 100, 100);
            gone->show();
            app()->globalMouseTrackingCheck();
            QCOMPARE(app()->hoverChain().size(), 3);
            delete gone;
        }
        rec.log.clear();
        QCursor::setPos(151, 151);
        app()->globalMouseTrackingCheck();
        QCOMPARE(app()->hoverChain(), (QList<QWidget*>{&p, &c}));

        app()->setGlobalMouseTrackingEnabled(false);
        QVERIFY(!app()->isGlobalMouseTrackingEnabled());
        QVERIFY(app()->hoverChain().isEmpty());
    }

    // The cursor is polled only while the application is inactive, one of
    // its windows shows, and the window system does not send the pointer's
    // events itself.
    void cursorPolledOnlyWhenNeeded_data()
    {
        QTest::addColumn<bool>("systemSends");
        QTest::addColumn<bool>("windowShows");
        QTest::addColumn<bool>("polled");
        QTest::newRow("the window system sends pointer events") << true << true << false;
        QTest::newRow("a window shows") << false << true << true;
        QTest::newRow("no window shows") << false << false << false;
    }
    void cursorPolledOnlyWhenNeeded()
    {
        QFETCH(bool, systemSends);
        QFETCH(bool, windowShows);
        QFETCH(bool, polled);
        app()->pointerReachesInactive = systemSends;
        app()->setGlobalMouseTrackingEnabled(true);
        QWidget w;
        w.setGeometry(100, 100, 200, 100);
        if (windowShows) {
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
        }
        QEvent deactivate(QEvent::ApplicationDeactivate);
        QCoreApplication::sendEvent(app(), &deactivate);
        QCOMPARE(app()->isGlobalMouseTrackingActive(), polled);
        if (!systemSends) {
            // Once no window shows, the poll's next step ends it; the next
            // deactivation with a window shown starts it again.
            w.hide();
            QTRY_VERIFY(!app()->isGlobalMouseTrackingActive());
            w.show();
            QCoreApplication::sendEvent(app(), &deactivate);
            QVERIFY(app()->isGlobalMouseTrackingActive());
        } else {
            w.hide();
            QCoreApplication::sendEvent(app(), &deactivate);
            w.show();
            QVERIFY(!app()->isGlobalMouseTrackingActive());
        }
        // Activation ends it.
        QEvent activate(QEvent::ApplicationActivate);
        QCoreApplication::sendEvent(app(), &activate);
        QVERIFY(!app()->isGlobalMouseTrackingActive());
        app()->pointerReachesInactive = false;
        app()->setGlobalMouseTrackingEnabled(false);
    }
};

APPBASE_TEST_MAIN(TestAppEvents, EventApp)
#include "tst_appevents.moc"
