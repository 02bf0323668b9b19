#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMultiHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QSignalMapper;

// A registered sender signal: its signature with Qt's leading code
// character, and the sender.
struct SenderInfo
{
    QByteArray signal;
    QObject* object = nullptr;
    // The signal itself; not part of the identity (the signature is).
    QMetaMethod method;

    bool isNull() const { return object == nullptr && signal.isEmpty(); }
    bool operator==(const SenderInfo& other) const
    {
        return signal == other.signal && object == other.object;
    }
};
uint qHash(const SenderInfo& info, uint seed = 0);

// A registered receiver: the receiver and how to link its slot to the
// sender's signal (with the connection type asked for) while an accepted
// trigger is delivered.
struct ReceiverInfo
{
    QObject* object = nullptr;
    std::function<QMetaObject::Connection()> connect;
};

// Stands between one registered sender signal and the signal mapper.
class ConditionConnectContainer : public QObject
{
    Q_OBJECT
public:
    explicit ConditionConnectContainer(QObject* parent) : QObject(parent) {}
signals:
    void triggered();
};

// Holds a signal back until a handler decides about it. A registered sender
// signal does not reach its slots at once: the handler is asked first, and
// only when it accepts is the signal delivered to the registered slots; when
// it rejects, the signal is dropped. One decision is pending at a time, and
// triggers arriving meanwhile are dropped.
//
// While a decision is pending, disableWidget(true) is emitted; every
// registered sender that is a widget has that signal connected to its
// setDisabled(bool), reached through the sender's own type where it is
// registered, so this class needs no widget library itself.
// disableWidget(false) follows whenever the pending decision ends.
//
// The handler receives triggerReceived() and answers with exactly one of its
// accepted or rejected signals, at once or later.
class ConditionConnect : public QObject
{
    Q_OBJECT
public:
    explicit ConditionConnect(QObject* parent = nullptr);
    ~ConditionConnect() override;

    // May be called once (again only after the handler was destroyed). The
    // three signatures are in Qt's SLOT()/SIGNAL() macro form.
    void setTriggerHandler(QObject* handler, const char* handlerSlot, const char* acceptedSignal,
                           const char* rejectedSignal);
    // Routes the sender's signal through the handler to the receiver's slot.
    // The accepted signal is emitted again without arguments, so only a
    // signal without parameters, or one whose parameters all have defaults
    // (a button's clicked), is delivered. False for a null argument.
    template <class Sender, class Signal, class Receiver, class Slot>
    bool registerTrigger(Sender* sender, Signal signal, Receiver* receiver, Slot slot,
                         Qt::ConnectionType type = Qt::AutoConnection)
    {
        if (!sender || !receiver)
            return false;
        const auto connectReceiver = [sender, signal, receiver, slot, type] {
            return QObject::connect(sender, signal, receiver, slot, type);
        };
        return registerTrigger(sender, QMetaMethod::fromSignal(signal), receiver, connectReceiver,
                               disabler(sender, 0));
    }

    bool isPending() const { return !_pendingTrigger.isNull(); }
    QObject* triggerHandler() const { return _handler; }

signals:
    void disableWidget(bool disabled);
    void triggerReceived();

public slots:
    void triggerReceived(const QString& id);
    void triggerAccepted();
    void triggerRejected();
    void handlerDestroyed();
    void triggerSenderDestroyed(QObject* object);
    void triggerReceiverDestroyed();

private:
    // The sender's own setDisabled(bool) where it has one.
    template <class Sender>
    static auto disabler(Sender* sender, int)
        -> decltype(sender->setDisabled(true), std::function<void(bool)>())
    {
        return [sender](bool disabled) { sender->setDisabled(disabled); };
    }
    template <class Sender> static std::function<void(bool)> disabler(Sender*, long) { return nullptr; }

    bool registerTrigger(QObject* sender, const QMetaMethod& signal, QObject* receiver,
                         std::function<QMetaObject::Connection()> connectReceiver,
                         std::function<void(bool)> setDisabled);

    struct ContainerLink
    {
        ConditionConnectContainer* container = nullptr;
        // One link per registration of the sender signal.
        QList<QMetaObject::Connection> connections;
    };

    void removeSenderObject(QObject* object, bool objectAlive);
    void endPending();
    bool connectToContainer(const SenderInfo& info, ContainerLink& link);

    QPointer<QObject> _handler;
    QMultiHash<SenderInfo, ReceiverInfo> _receivers;
    QHash<QString, SenderInfo> _ids;
    QHash<SenderInfo, ContainerLink> _containers;
    // Per widget sender: its link to disableWidget and its setDisabled.
    QHash<QObject*, QMetaObject::Connection> _disableLinks;
    QHash<QObject*, std::function<void(bool)>> _setDisabled;
    SenderInfo _pendingTrigger;
    QSignalMapper* _mapper = nullptr;
};
