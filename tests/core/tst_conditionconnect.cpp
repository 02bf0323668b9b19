/*
 * Tests ConditionConnect as a gate between a sender signal and a receiver slot: a registered
 * trigger calls the trigger handler's ask() slot and emits disableWidget(true), and the receiver
 * runs only if the handler then emits accepted; either answer is followed by disableWidget(false).
 * Sender, Receiver and Handler are minimal objects for this, and Handler answers inside ask() or
 * waits until the test emits for it. The cases cover answers given at once or later, triggers
 * arriving while one is pending, queued delivery, destruction of the sender, receiver, handler or
 * guard at different stages, a shared id, double registration, invalid arguments and signals with
 * parameters.
 */
#include <QtTest>

#include "conditionconnect.h"

// A sender standing in for a button of a module window.
class Sender : public QObject
{
    Q_OBJECT
public:
    // The object name counts: sharedIdDeliversLastRegistered shows that two senders with the same
    // class, name and signal share one id.
    explicit Sender(const QString& name, QObject* parent = nullptr) : QObject(parent) { setObjectName(name); }
signals:
    void clicked();
    void valueChanged(int value);
    // The default argument lets toggled be emitted with no arguments, which signalArguments
    // depends on.
    void toggled(bool on = false);
};

class Receiver : public QObject
{
    Q_OBJECT
public:
    int calls = 0;
    // An object that run() deletes during delivery; it is reset to null so that a second call does
    // not delete it again.
    QObject* deleteOnCall = nullptr;
public slots:
    void run()
    {
        ++calls;
        delete deleteOnCall;
        deleteOnCall = nullptr;
    }
    void runWithValue(int) { ++calls; }
};

// Answers at once or when told to.
class Handler : public QObject
{
    Q_OBJECT
public:
    // AcceptNow and RejectNow answer inside ask(), so the outcome is settled before the trigger
    // emission returns; Later leaves the guard pending until the test emits.
    enum Mode { AcceptNow, RejectNow, Later };
    Mode mode = Later;
    int asked = 0;
public slots:
    void ask()
    {
        ++asked;
        if (mode == AcceptNow)
            emit accepted();
        else if (mode == RejectNow)
            emit rejected();
    }
signals:
    void accepted();
    void rejected();
};
// Needed so that Handler::Mode can be a QTest data column.
Q_DECLARE_METATYPE(Handler::Mode)

namespace {

// Collects the bool argument of each disableWidget emission in order, for example {true, false}
// for a disable followed by a re-enable.
QList<bool> disableValues(const QSignalSpy& spy)
{
    QList<bool> values;
    for (const QList<QVariant>& call : spy)
        values << call.at(0).toBool();
    return values;
}

void setHandler(ConditionConnect& guard, Handler& handler)
{
    // ask() runs on each trigger, and accepted and rejected are the two answers the guard waits
    // for.
    guard.setTriggerHandler(&handler, SLOT(ask()), SIGNAL(accepted()), SIGNAL(rejected()));
}

} // namespace

class TestConditionConnect : public QObject
{
    Q_OBJECT
private slots:
    void decision_data();
    void decision();
    void triggersDroppedWhilePending();
    void queuedDelivery();
    void senderDestroyedWhilePending();
    void senderDestroyedWhileIdle();
    void receiverDestroyed();
    void handlerDestroyedWhilePending();
    void noHandlerNoTrigger();
    void sharedIdDeliversLastRegistered();
    void registeredTwice();
    void invalidRegistrations();
    void signalArguments_data();
    void signalArguments();
    void receiverDeletesSender();
    void receiverDeletesGuard();
};

void TestConditionConnect::decision_data()
{
    QTest::addColumn<Handler::Mode>("mode");
    QTest::addColumn<bool>("acceptLater");
    QTest::addColumn<int>("calls");

    QTest::newRow("accept at once") << Handler::AcceptNow << false << 1;
    QTest::newRow("reject at once") << Handler::RejectNow << false << 0;
    QTest::newRow("accept later") << Handler::Later << true << 1;
    QTest::newRow("reject later") << Handler::Later << false << 0;
}

void TestConditionConnect::decision()
{
    QFETCH(Handler::Mode, mode);
    QFETCH(bool, acceptLater);
    QFETCH(int, calls);

    ConditionConnect guard;
    Handler handler;
    handler.mode = mode;
    setHandler(guard, handler);
    Sender button(QStringLiteral("save"));
    Receiver receiver;
    // In a single thread AutoConnection delivers directly, so the receiver runs inside the
    // emission.
    QVERIFY(guard.registerTrigger(&button, &Sender::clicked, &receiver, &Receiver::run, Qt::AutoConnection));
    // The spy is created after registration, so it sees only the emissions caused by the clicks
    // below.
    QSignalSpy disabled(&guard, &ConditionConnect::disableWidget);

    emit button.clicked();
    QCOMPARE(handler.asked, 1);
    if (mode == Handler::Later) {
        QVERIFY(guard.isPending());
        QCOMPARE(receiver.calls, 0);
        QCOMPARE(disableValues(disabled), QList<bool>{true});
        if (acceptLater)
            emit handler.accepted();
        else
            emit handler.rejected();
    }
    // An answer given inside the handler's slot has run the receiver before
    // the emission returned.
    QCOMPARE(receiver.calls, calls);
    // Either answer ends the pending state and emits exactly one re-enable after the one disable.
    QVERIFY(!guard.isPending());
    QCOMPARE(disableValues(disabled), (QList<bool>{true, false}));

    // The guard is ready for the next trigger, and the answer came through
    // the guard only: no stray direct connection runs the slot again.
    handler.mode = Handler::AcceptNow;
    // The handler now answers at once, so a second click must ask once more and run the receiver
    // exactly once more.
    emit button.clicked();
    QCOMPARE(handler.asked, 2);
    QCOMPARE(receiver.calls, calls + 1);
}

void TestConditionConnect::triggersDroppedWhilePending()
{
    ConditionConnect guard;
    Handler handler;
    setHandler(guard, handler);
    Sender save(QStringLiteral("save")), add(QStringLiteral("add"));
    Receiver onSave, onAdd;
    QVERIFY(guard.registerTrigger(&save, &Sender::clicked, &onSave, &Receiver::run));
    QVERIFY(guard.registerTrigger(&add, &Sender::clicked, &onAdd, &Receiver::run));
    QSignalSpy disabled(&guard, &ConditionConnect::disableWidget);

    // The add click and the second save click arrive while save is pending and are dropped, not
    // queued: the handler is asked once and only one disable is emitted.
    emit save.clicked();
    emit add.clicked();
    emit save.clicked();
    QCOMPARE(handler.asked, 1);
    QCOMPARE(disableValues(disabled), QList<bool>{true});

    // The answer runs only the trigger that was pending, which is save.
    emit handler.accepted();
    QCOMPARE(onSave.calls, 1);
    QCOMPARE(onAdd.calls, 0);
    QCOMPARE(disableValues(disabled), (QList<bool>{true, false}));

    // A stray second answer finds nothing pending.
    emit handler.accepted();
    QCOMPARE(onSave.calls, 1);
}

void TestConditionConnect::queuedDelivery()
{
    ConditionConnect guard;
    Handler handler;
    handler.mode = Handler::AcceptNow;
    setHandler(guard, handler);
    Sender button(QStringLiteral("save"));
    Receiver receiver;
    QVERIFY(
        guard.registerTrigger(&button, &Sender::clicked, &receiver, &Receiver::run, Qt::QueuedConnection));

    emit button.clicked();
    // The handler accepted inside ask(), so the guard is idle already, but with a queued
    // connection the receiver call waits for the event loop.
    QCOMPARE(receiver.calls, 0);
    QVERIFY(!guard.isPending());
    // Waits up to 10000 ms, processing events, for the queued call to arrive.
    QTRY_COMPARE_WITH_TIMEOUT(receiver.calls, 1, 10000);
    // One more pass of the event loop shows that the call was posted only once.
    QCoreApplication::processEvents();
    QCOMPARE(receiver.calls, 1);
}

void TestConditionConnect::senderDestroyedWhilePending()
{
    ConditionConnect guard;
    Handler handler;
    setHandler(guard, handler);
    auto* save = new Sender(QStringLiteral("save"));
    Sender add(QStringLiteral("add"));
    Receiver onSave, onAdd;
    QVERIFY(guard.registerTrigger(save, &Sender::clicked, &onSave, &Receiver::run));
    QVERIFY(guard.registerTrigger(&add, &Sender::clicked, &onAdd, &Receiver::run));
    QSignalSpy disabled(&guard, &ConditionConnect::disableWidget);

    emit save->clicked();
    QVERIFY(guard.isPending());
    // Deleting the pending sender must end the pending state by itself, with no answer from the
    // handler.
    delete save;

    // The widgets are given back at once, not left disabled for good.
    QVERIFY(!guard.isPending());
    QCOMPARE(disableValues(disabled), (QList<bool>{true, false}));

    // A late answer to the vanished trigger does nothing.
    emit handler.accepted();
    QCOMPARE(onSave.calls, 0);
    // No further disable or re-enable is emitted.
    QCOMPARE(disabled.count(), 2);

    // The other sender still works.
    emit add.clicked();
    // asked is 2 because the earlier ask for save counted too.
    QCOMPARE(handler.asked, 2);
    emit handler.accepted();
    QCOMPARE(onAdd.calls, 1);
}

void TestConditionConnect::senderDestroyedWhileIdle()
{
    ConditionConnect guard;
    Handler handler;
    setHandler(guard, handler);
    auto* save = new Sender(QStringLiteral("save"));
    Receiver receiver;
    QVERIFY(guard.registerTrigger(save, &Sender::clicked, &receiver, &Receiver::run));
    QVERIFY(guard.registerTrigger(save, &Sender::valueChanged, &receiver, &Receiver::runWithValue));
    // Two registrations on one sender with different signals give two ConditionConnectContainer
    // children of the guard.
    QCOMPARE(guard.findChildren<ConditionConnectContainer*>().size(), 2);
    QSignalSpy disabled(&guard, &ConditionConnect::disableWidget);

    delete save;
    // Deleting the idle sender removes both containers and emits nothing from disableWidget.
    QCOMPARE(guard.findChildren<ConditionConnectContainer*>().size(), 0);
    QCOMPARE(disabled.count(), 0);
}

void TestConditionConnect::receiverDestroyed()
{
    ConditionConnect guard;
    Handler handler;
    handler.mode = Handler::AcceptNow;
    setHandler(guard, handler);
    Sender save(QStringLiteral("save"));
    auto* first = new Receiver;
    auto* only = new Receiver;
    Receiver second;
    QVERIFY(guard.registerTrigger(&save, &Sender::clicked, first, &Receiver::run));
    QVERIFY(guard.registerTrigger(&save, &Sender::clicked, &second, &Receiver::run));
    QVERIFY(guard.registerTrigger(&save, &Sender::valueChanged, only, &Receiver::runWithValue));

    // One of two receivers gone: the signal still reaches the other.
    delete first;
    // With first gone, clicked still asks the handler once and reaches second.
    emit save.clicked();
    QCOMPARE(second.calls, 1);
    QCOMPARE(handler.asked, 1);

    // The only receiver of a sender signal gone: every registration of that
    // sender goes with it.
    delete only;
    QCOMPARE(guard.findChildren<ConditionConnectContainer*>().size(), 0);
    emit save.clicked();
    // The handler is not asked again, so clicked no longer reaches the guard.
    QCOMPARE(handler.asked, 1);
    QCOMPARE(second.calls, 1);
}

void TestConditionConnect::handlerDestroyedWhilePending()
{
    ConditionConnect guard;
    auto* handler = new Handler;
    setHandler(guard, *handler);
    Sender save(QStringLiteral("save"));
    Receiver receiver;
    QVERIFY(guard.registerTrigger(&save, &Sender::clicked, &receiver, &Receiver::run));
    QSignalSpy disabled(&guard, &ConditionConnect::disableWidget);

    emit save.clicked();
    // Deleting the handler while a trigger is pending ends the pending state and re-enables.
    delete handler;
    QVERIFY(!guard.isPending());
    // triggerHandler() is reset to null.
    QVERIFY(!guard.triggerHandler());
    QCOMPARE(disableValues(disabled), (QList<bool>{true, false}));

    // Registrations are gone with the handler.
    emit save.clicked();
    // No new disable: the old registrations are gone, so the receiver has to be registered again.
    QCOMPARE(disabled.count(), 2);

    // A new handler and new registrations work again.
    Handler next;
    next.mode = Handler::AcceptNow;
    setHandler(guard, next);
    QVERIFY(guard.registerTrigger(&save, &Sender::clicked, &receiver, &Receiver::run));
    emit save.clicked();
    QCOMPARE(receiver.calls, 1);
}

void TestConditionConnect::noHandlerNoTrigger()
{
    ConditionConnect guard;
    Sender save(QStringLiteral("save"));
    Receiver receiver;
    QVERIFY(guard.registerTrigger(&save, &Sender::clicked, &receiver, &Receiver::run));
    QSignalSpy disabled(&guard, &ConditionConnect::disableWidget);

    // Without a handler a trigger neither becomes pending, nor disables, nor runs the receiver.
    emit save.clicked();
    QVERIFY(!guard.isPending());
    QCOMPARE(disabled.count(), 0);
    QCOMPARE(receiver.calls, 0);

    Handler handler;
    handler.mode = Handler::AcceptNow;
    setHandler(guard, handler);
    // The registration made before any handler was set still works once a handler is given.
    emit save.clicked();
    QCOMPARE(receiver.calls, 1);
}

void TestConditionConnect::sharedIdDeliversLastRegistered()
{
    ConditionConnect guard;
    Handler handler;
    handler.mode = Handler::AcceptNow;
    setHandler(guard, handler);
    // Same class, same object name, same signal: one id.
    Sender a(QStringLiteral("twin")), b(QStringLiteral("twin"));
    Receiver onA, onB;
    QVERIFY(guard.registerTrigger(&a, &Sender::clicked, &onA, &Receiver::run));
    QVERIFY(guard.registerTrigger(&b, &Sender::clicked, &onB, &Receiver::run));

    // a emits, but the id is shared, so onB, the later registration, runs and onA does not.
    emit a.clicked();
    QCOMPARE(onA.calls, 0);
    QCOMPARE(onB.calls, 1);
}

void TestConditionConnect::registeredTwice()
{
    ConditionConnect guard;
    Handler handler;
    handler.mode = Handler::AcceptNow;
    setHandler(guard, handler);
    Sender save(QStringLiteral("save"));
    Receiver receiver;
    QVERIFY(guard.registerTrigger(&save, &Sender::clicked, &receiver, &Receiver::run));
    QVERIFY(guard.registerTrigger(&save, &Sender::clicked, &receiver, &Receiver::run));
    // The same sender, signal and receiver registered twice give only one container.
    QCOMPARE(guard.findChildren<ConditionConnectContainer*>().size(), 1);

    // The receiver was registered twice, so it runs twice; the second link to
    // the container is cut while the first trigger is delivered.
    emit save.clicked();
    QCOMPARE(handler.asked, 1);
    QCOMPARE(receiver.calls, 2);

    // With an answer that comes later the second trigger is dropped.
    handler.mode = Handler::Later;
    handler.asked = 0;
    emit save.clicked();
    // With a later answer the second link's trigger finds the guard pending and is dropped, so the
    // handler is asked only once.
    QCOMPARE(handler.asked, 1);
    emit handler.rejected();
    QVERIFY(!guard.isPending());
    // The rejection leaves the receiver count at 2 from the earlier click.
    QCOMPARE(receiver.calls, 2);
}

void TestConditionConnect::invalidRegistrations()
{
    ConditionConnect guard;
    Sender save(QStringLiteral("save"));
    Receiver receiver;

    // A null sender or a null receiver makes registerTrigger return false.
    QVERIFY(
        !guard.registerTrigger(static_cast<Sender*>(nullptr), &Sender::clicked, &receiver, &Receiver::run));
    QVERIFY(!guard.registerTrigger(&save, &Sender::clicked, static_cast<Receiver*>(nullptr), &Receiver::run));
    // Nothing is left behind.
    QCOMPARE(guard.findChildren<ConditionConnectContainer*>().size(), 0);
}

void TestConditionConnect::signalArguments_data()
{
    QTest::addColumn<bool>("defaults");
    // Parameters without defaults: the signal cannot be emitted again.
    QTest::newRow("no defaults") << false;
    // As a button's clicked: delivered in its argument-free form.
    QTest::newRow("all defaults") << true;
}

void TestConditionConnect::signalArguments()
{
    QFETCH(bool, defaults);
    ConditionConnect guard;
    Handler handler;
    handler.mode = Handler::AcceptNow;
    setHandler(guard, handler);
    Sender control(QStringLiteral("control"));
    Receiver receiver;
    QSignalSpy disabled(&guard, &ConditionConnect::disableWidget);
    QSignalSpy toggled(&control, &Sender::toggled);

    if (defaults) {
        // toggled is seen twice: the test's own emission with true, then a second one with the
        // default false that comes with the delivery to run().
        QVERIFY(guard.registerTrigger(&control, &Sender::toggled, &receiver, &Receiver::run));
        emit control.toggled(true);
        QCOMPARE(toggled.count(), 2);
        QCOMPARE(toggled.at(1).at(0).toBool(), false);
    } else {
        QVERIFY(guard.registerTrigger(&control, &Sender::valueChanged, &receiver, &Receiver::runWithValue));
        // The expected warning names the signal and class; the receiver is not run, yet the
        // disable is still undone.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("cannot deliver valueChanged\\(int\\) of Sender"));
        emit control.valueChanged(3);
    }
    QCOMPARE(handler.asked, 1);
    QCOMPARE(receiver.calls, defaults ? 1 : 0);
    QVERIFY(!guard.isPending());
    QCOMPARE(disableValues(disabled), (QList<bool>{true, false}));
}

void TestConditionConnect::receiverDeletesSender()
{
    ConditionConnect guard;
    Handler handler;
    handler.mode = Handler::AcceptNow;
    setHandler(guard, handler);
    auto* save = new Sender(QStringLiteral("save"));
    Receiver receiver;
    receiver.deleteOnCall = save;
    QVERIFY(guard.registerTrigger(save, &Sender::clicked, &receiver, &Receiver::run));
    QSignalSpy disabled(&guard, &ConditionConnect::disableWidget);

    // The receiver deletes save during delivery, and the guard must still end idle, re-enable and
    // drop the container.
    QMetaObject::invokeMethod(save, "clicked");
    QCOMPARE(receiver.calls, 1);
    QVERIFY(!guard.isPending());
    QCOMPARE(disableValues(disabled), (QList<bool>{true, false}));
    QCOMPARE(guard.findChildren<ConditionConnectContainer*>().size(), 0);
}

void TestConditionConnect::receiverDeletesGuard()
{
    // Created on the heap so that the receiver can delete it from inside the delivery.
    auto* guard = new ConditionConnect;
    Handler handler;
    handler.mode = Handler::AcceptNow;
    setHandler(*guard, handler);
    Sender save(QStringLiteral("save"));
    Receiver receiver;
    receiver.deleteOnCall = guard;
    QVERIFY(guard->registerTrigger(&save, &Sender::clicked, &receiver, &Receiver::run));

    emit save.clicked();
    QCOMPARE(receiver.calls, 1);
    // The delivery link went with the guard: no unguarded call later.
    emit save.clicked();
    // A click after the guard is gone does not reach the receiver.
    QCOMPARE(receiver.calls, 1);
}

// Only a QCoreApplication is needed, since queued delivery uses its event loop and no widgets are
// created.
QTEST_GUILESS_MAIN(TestConditionConnect)
#include "tst_conditionconnect.moc"
