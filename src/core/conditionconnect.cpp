#include "conditionconnect.h"

#include <QMetaMethod>
#include <QPointer>
#include <QSignalMapper>

namespace {

// Qt's code character of a signal in SIGNAL() form.
const char kSignalCode = '2';

// The argument-free form of a signal whose parameters all have defaults:
// Qt lists the clones it makes of such a signal right after it, each one
// parameter shorter. Invalid when the signal has none.
QMetaMethod argumentFreeClone(const QMetaMethod& signal)
{
    const QMetaObject* meta = signal.enclosingMetaObject();
    if (!meta)
        return QMetaMethod();
    for (int i = signal.methodIndex() + 1; i < meta->methodCount(); ++i) {
        const QMetaMethod clone = meta->method(i);
        if (!(clone.attributes() & QMetaMethod::Cloned))
            break;
        if (clone.parameterCount() == 0)
            return clone;
    }
    return QMetaMethod();
}

} // namespace

uint qHash(const SenderInfo& info, uint seed)
{
    if (!info.object || info.signal.isEmpty())
        return qHash(QString(), seed);
    const QString key = QStringLiteral("%1/%2")
                            .arg(quintptr(info.object), 8, 16, QLatin1Char('0'))
                            .arg(QString::fromLatin1(info.signal));
    return qHash(key, seed);
}

ConditionConnect::ConditionConnect(QObject* parent) : QObject(parent), _mapper(new QSignalMapper(this))
{
    connect(_mapper, &QSignalMapper::mappedString, this,
            qOverload<const QString&>(&ConditionConnect::triggerReceived));
}

ConditionConnect::~ConditionConnect()
{
    handlerDestroyed();
}

void ConditionConnect::setTriggerHandler(QObject* handler, const char* handlerSlot,
                                         const char* acceptedSignal, const char* rejectedSignal)
{
    if (_handler)
        qFatal("%s", "Trigger handler already set!");
    _handler = handler;
    if (!connect(handler, acceptedSignal, this, SLOT(triggerAccepted())) ||
        !connect(handler, rejectedSignal, this, SLOT(triggerRejected())))
        qFatal("%s", "Unable to connect required memeber. Details above.");
    if (!connect(this, SIGNAL(triggerReceived()), handler, handlerSlot))
        qFatal("%s", "Unable to connect required member. Details above.");
    connect(handler, &QObject::destroyed, this, &ConditionConnect::handlerDestroyed);
}

bool ConditionConnect::connectToContainer(const SenderInfo& info, ContainerLink& link)
{
    const QMetaObject::Connection connection =
        QObject::connect(info.object, info.method, link.container,
                         QMetaMethod::fromSignal(&ConditionConnectContainer::triggered));
    if (!connection)
        return false;
    link.connections.append(connection);
    return true;
}

bool ConditionConnect::registerTrigger(QObject* sender, const QMetaMethod& signal, QObject* receiver,
                                       std::function<QMetaObject::Connection()> connectReceiver,
                                       std::function<void(bool)> setDisabled)
{
    if (!sender || !receiver || !connectReceiver || signal.methodType() != QMetaMethod::Signal)
        return false;

    SenderInfo info;
    info.signal = kSignalCode + signal.methodSignature();
    info.object = sender;
    info.method = signal;
    const QString id = QStringLiteral("%1/%2/%3")
                           .arg(QString::fromLatin1(sender->metaObject()->className()), sender->objectName(),
                                QString::fromLatin1(info.signal));

    auto link = _containers.find(info);
    if (link == _containers.end()) {
        ContainerLink created;
        created.container = new ConditionConnectContainer(this);
        connect(sender, &QObject::destroyed, this, &ConditionConnect::triggerSenderDestroyed,
                Qt::UniqueConnection);
        connect(created.container, &ConditionConnectContainer::triggered, _mapper,
                qOverload<>(&QSignalMapper::map));
        _mapper->setMapping(created.container, id);
        link = _containers.insert(info, created);
    }

    if (!connectToContainer(info, *link)) {
        if (!_receivers.contains(info)) {
            _mapper->removeMappings(link->container);
            delete link->container;
            _containers.erase(link);
            bool senderStillUsed = false;
            for (auto it = _containers.cbegin(); it != _containers.cend() && !senderStillUsed; ++it)
                senderStillUsed = it.key().object == sender;
            if (!senderStillUsed)
                disconnect(sender, &QObject::destroyed, this, &ConditionConnect::triggerSenderDestroyed);
        }
        return false;
    }

    // Widgets are reached through their own setDisabled(bool), which the
    // caller's types provide, so no widget code is needed here.
    if (sender->isWidgetType() && setDisabled && !_disableLinks.contains(sender)) {
        _disableLinks.insert(sender, connect(this, &ConditionConnect::disableWidget, sender, setDisabled));
        _setDisabled.insert(sender, setDisabled);
    }

    _ids.insert(id, info);
    ReceiverInfo receiverInfo;
    receiverInfo.object = receiver;
    receiverInfo.connect = std::move(connectReceiver);
    _receivers.insert(info, receiverInfo);
    connect(receiver, &QObject::destroyed, this, &ConditionConnect::triggerReceiverDestroyed,
            Qt::UniqueConnection);
    return true;
}

void ConditionConnect::triggerReceived(const QString& id)
{
    // One decision at a time: a trigger arriving meanwhile is dropped.
    if (isPending())
        return;
    // Without a handler nobody could ever answer, and the registered widgets
    // would stay disabled for good.
    if (!_handler)
        return;
    const auto info = _ids.constFind(id);
    if (info == _ids.cend())
        return;
    emit disableWidget(true);
    _pendingTrigger = *info;
    emit triggerReceived();
}

void ConditionConnect::triggerAccepted()
{
    if (!isPending())
        return;
    const SenderInfo info = _pendingTrigger;
    const QPointer<QObject> senderAlive = info.object;
    const QPointer<ConditionConnect> self = this;

    // Keep the signal away from the container while it is delivered, so it
    // does not come back as a new trigger.
    int containerLinks = 0;
    auto link = _containers.find(info);
    if (link != _containers.end()) {
        containerLinks = link->connections.size();
        for (const QMetaObject::Connection& connection : qAsConst(link->connections))
            QObject::disconnect(connection);
        link->connections.clear();
    }

    QList<QMetaObject::Connection> direct;
    const QList<ReceiverInfo> receivers = _receivers.values(info);
    for (const ReceiverInfo& receiver : receivers)
        direct.append(receiver.connect());

    // Emit the sender's signal again. It carries no arguments: a signal with
    // parameters that have no defaults cannot be emitted so and is not
    // delivered.
    const QMetaMethod emitted =
        info.method.parameterCount() == 0 ? info.method : argumentFreeClone(info.method);
    if (!emitted.isValid() || !emitted.invoke(info.object, Qt::AutoConnection))
        qWarning("ConditionConnect: cannot deliver %s of %s", info.signal.constData() + 1,
                 info.object->metaObject()->className());

    // Queued deliveries already posted still arrive. Cut even when a receiver
    // destroyed this object: the sender must not reach them unguarded.
    for (const QMetaObject::Connection& connection : qAsConst(direct))
        QObject::disconnect(connection);
    // A receiver may have destroyed this object, the sender or itself.
    if (!self)
        return;

    if (senderAlive) {
        link = _containers.find(info);
        if (link != _containers.end()) {
            for (int i = 0; i < containerLinks; ++i)
                connectToContainer(info, *link);
        }
    }

    if (_pendingTrigger == info)
        endPending();
}

void ConditionConnect::triggerRejected()
{
    _pendingTrigger = SenderInfo();
    emit disableWidget(false);
}

void ConditionConnect::endPending()
{
    _pendingTrigger = SenderInfo();
    emit disableWidget(false);
}

void ConditionConnect::handlerDestroyed()
{
    if (QObject* handler = _handler.data()) {
        disconnect(handler, nullptr, this, nullptr);
        disconnect(this, SIGNAL(triggerReceived()), handler, nullptr);
    }
    _handler = nullptr;

    // The decision can no longer come: give the widgets back to the user.
    if (isPending())
        endPending();

    QList<QObject*> senders;
    for (auto it = _containers.cbegin(); it != _containers.cend(); ++it) {
        if (!senders.contains(it.key().object))
            senders.append(it.key().object);
    }
    for (QObject* sender : qAsConst(senders))
        removeSenderObject(sender, true);
    _receivers.clear();
    _ids.clear();
}

void ConditionConnect::triggerSenderDestroyed(QObject* object)
{
    removeSenderObject(object, false);
}

void ConditionConnect::triggerReceiverDestroyed()
{
    QObject* receiver = sender();
    if (!receiver)
        return;
    QList<SenderInfo> emptied;
    const QList<SenderInfo> keys = _receivers.uniqueKeys();
    for (const SenderInfo& info : keys) {
        auto it = _receivers.find(info);
        while (it != _receivers.end() && it.key() == info) {
            if (it->object == receiver)
                it = _receivers.erase(it);
            else
                ++it;
        }
        if (!_receivers.contains(info))
            emptied.append(info);
    }
    for (const SenderInfo& info : qAsConst(emptied)) {
        // The sender may be the destroyed receiver itself.
        if (info.object != receiver)
            removeSenderObject(info.object, true);
    }
}

void ConditionConnect::removeSenderObject(QObject* object, bool objectAlive)
{
    for (auto it = _containers.begin(); it != _containers.end();) {
        if (it.key().object != object) {
            ++it;
            continue;
        }
        _receivers.remove(it.key());
        _mapper->removeMappings(it->container);
        delete it->container;
        it = _containers.erase(it);
    }
    for (auto it = _receivers.begin(); it != _receivers.end();) {
        if (it.key().object == object)
            it = _receivers.erase(it);
        else
            ++it;
    }
    for (auto it = _ids.begin(); it != _ids.end();) {
        if (it->object == object)
            it = _ids.erase(it);
        else
            ++it;
    }

    // Its own setDisabled(bool) link goes first: a sender being destroyed
    // must not be called any more. The link is cut by its handle, so the
    // disconnection needs nothing of an object half torn down.
    disconnect(_disableLinks.take(object));
    const std::function<void(bool)> setDisabled = _setDisabled.take(object);
    if (objectAlive)
        disconnect(object, &QObject::destroyed, this, &ConditionConnect::triggerSenderDestroyed);

    // Otherwise the registered widgets would stay disabled for good.
    if (_pendingTrigger.object == object && isPending())
        endPending();

    // Still disabled for another sender's pending decision, whose end would
    // no longer reach it.
    if (objectAlive && setDisabled && isPending())
        setDisabled(false);
}
