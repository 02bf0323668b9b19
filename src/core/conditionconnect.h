#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QMultiHash>
#include <QObject>
#include <QPointer>
#include <QString>

class QSignalMapper;

// A registered sender signal: its normalised signature with Qt's leading
// code character, and the sender.
struct SenderInfo
{
    QByteArray signal;
    QObject* object = nullptr;

    bool isNull() const { return object == nullptr && signal.isEmpty(); }
    bool operator==(const SenderInfo& other) const
    {
        return signal == other.signal && object == other.object;
    }
};
uint qHash(const SenderInfo& info, uint seed = 0);

// A registered receiver: its normalised slot signature with the leading code
// character, the receiver and the connection type used for delivery.
struct ReceiverInfo
{
    QByteArray slot;
    QObject* object = nullptr;
    Qt::ConnectionType type = Qt::AutoConnection;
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
// setDisabled(bool) slot, so this class needs no widget library itself.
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
    // Routes the sender's signal (SIGNAL() form) through the handler to the
    // receiver's slot (SLOT() form). False for a null argument, a slot the
    // receiver does not have or a signal that cannot be connected.
    bool registerTrigger(QObject* sender, const char* signal, QObject* receiver, const char* slot,
                         Qt::ConnectionType type = Qt::AutoConnection);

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
    SenderInfo _pendingTrigger;
    QSignalMapper* _mapper = nullptr;
};
