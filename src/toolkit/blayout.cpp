/*
 * Places items by per-item geometry expressions. Each added item is wrapped together with a BGeom
 * holding its expression. setGeometry resolves every expression against the contents rectangle,
 * and the size hints take the largest size that any visible item's expression asks for, plus the
 * margins. When an added widget's own expression changes, connectGeometryValue routes the new text
 * to geometryValueChanged, which stores it and moves that widget at once.
 */
#include "blayout.h"

#include "bframe.h"
#include "blabel.h"
#include "bscrollinglabel.h"
#include "ibutton.h"

#include <QWidget>

#include <algorithm>

BLayout::BLayout(QWidget* parent, int margin) : QLayout(parent)
{
    setContentsMargins(margin, margin, margin, margin);
}

BLayout::~BLayout()
{
    // The layout owns both the wrappers and the layout items; an item taken out with takeAt
    // becomes the caller's to delete.
    for (ItemWrapper* w : qAsConst(_items)) {
        delete w->item;
        delete w;
    }
}

void BLayout::add(QLayoutItem* item, const QString& value)
{
    // Nothing checks for duplicates. A widget added twice gets two entries, and later expression
    // changes reach only the first of them.
    _items.append(new ItemWrapper(item, value));
    if (QWidget* w = item->widget()) {
        // The widget is the sender, so it lives while its signal runs.
        connectGeometryValue(w, this, [this, w](const QString& value) { geometryValueChanged(w, value); });
    }
    invalidate();
}

namespace {

// Connects only when the widget casts to the given class, since the signal is taken from that
// class, and returns whether it did.
template <class Carrier>
bool connectCarrier(QWidget* widget, const QObject* context,
                    const std::function<void(const QString&)>& changed, QMetaObject::Connection* connection)
{
    auto* carrier = qobject_cast<Carrier*>(widget);
    if (!carrier)
        return false;
    *connection = QObject::connect(carrier, &Carrier::bGeometryValueChanged, context, changed);
    return true;
}

} // namespace

QMetaObject::Connection BLayout::connectGeometryValue(QWidget* widget, const QObject* context,
                                                      std::function<void(const QString&)> changed)
{
    QMetaObject::Connection connection;
    if (!widget || !context || !changed)
        return connection;
    // The classes are tried in order, and the first one the widget casts to gets the connection.
    if (!connectCarrier<BFrame>(widget, context, changed, &connection) &&
        !connectCarrier<BLabel>(widget, context, changed, &connection) &&
        !connectCarrier<IButton>(widget, context, changed, &connection))
        connectCarrier<BScrollingLabel>(widget, context, changed, &connection);
    return connection;
}

void BLayout::addWidget(QWidget* widget, const QString& value)
{
    add(new QWidgetItem(widget), value);
}

void BLayout::addWidget(QWidget* widget)
{
    add(new QWidgetItem(widget), QString());
}

void BLayout::addItem(QLayoutItem* item)
{
    add(item, QString());
}

QString BLayout::value(QWidget* widget) const
{
    for (const ItemWrapper* w : _items) {
        if (w->item->widget() == widget)
            return w->geom.value();
    }
    return QString();
}

void BLayout::bGeometryValueChanged(const QString& value)
{
    if (auto* widget = qobject_cast<QWidget*>(sender()))
        geometryValueChanged(widget, value);
}

void BLayout::geometryValueChanged(QWidget* widget, const QString& value)
{
    for (ItemWrapper* w : qAsConst(_items)) {
        if (w->item->widget() == widget) {
            w->geom.setValue(value);
            // Uses the contents rectangle last set and the widget's current size hint, so a
            // changed expression takes effect without waiting for the next setGeometry.
            widget->setGeometry(w->geom.geom(contentsRect(), widget->sizeHint()));
            return;
        }
    }
}

void BLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRect area = contentsRect();
    for (ItemWrapper* w : qAsConst(_items)) {
        // Qt's widget item skips hidden widgets; these are placed too, so
        // they stand in the right place when shown.
        QWidget* widget = w->item->widget();
        if (widget && w->item->isEmpty())
            widget->setGeometry(w->geom.geom(area, widget->sizeHint()));
        else
            w->item->setGeometry(w->geom.geom(area, w->item->sizeHint()));
    }
}

QSize BLayout::calculateSize(SizeType type) const
{
    int width = 0;
    int height = 0;
    for (const ItemWrapper* w : _items) {
        if (w->item->isEmpty())
            continue;
        // Each expression turns the item's size into the room it needs. For example, items needing
        // 100x20 and 40x60 give 100x60 before the margins are added.
        const QSize s = type == SizeHint ? w->item->sizeHint() : w->item->minimumSize();
        const QSize need = w->geom.sizeHint(s);
        width = std::max(width, need.width());
        height = std::max(height, need.height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

QSize BLayout::sizeHint() const
{
    return calculateSize(SizeHint);
}

QSize BLayout::minimumSize() const
{
    return calculateSize(MinimumSize);
}

QLayoutItem* BLayout::itemAt(int index) const
{
    return index >= 0 && index < _items.size() ? _items.at(index)->item : nullptr;
}

QLayoutItem* BLayout::takeAt(int index)
{
    if (index < 0 || index >= _items.size())
        return nullptr;
    // Only the wrapper is deleted; the item passes to the caller.
    ItemWrapper* w = _items.takeAt(index);
    QLayoutItem* item = w->item;
    delete w;
    return item;
}
