/*
 * Gives item views a tool tip that carries a row's whole text when the style has to elide it:
 * helpEvent asks elidedToolTip on each tool-tip event and shows any answer over the item, else the
 * base delegate handles the event.
 */
#include "elidedtooltipdelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

QString ElidedToolTipDelegate::elidedToolTip(const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const
{
    if (!index.isValid())
        return QString();
    QStyleOptionViewItem opt = option;
    // The copy takes the row's text, font metrics and widget from the model, as painting would.
    initStyleOption(&opt, index);
    if (opt.text.isEmpty())
        return QString();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    // The style keeps a small margin on both sides of the text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    // Text that fits between the two margins gets no tool tip of its own.
    if (opt.fontMetrics.horizontalAdvance(opt.text) <= textRect.width() - 2 * margin)
        return QString();
    const QString own = index.data(Qt::ToolTipRole).toString();
    // The model's own tool tip, if any, follows the whole text on a new line.
    return own.isEmpty() ? opt.text : opt.text + QLatin1Char('\n') + own;
}

bool ElidedToolTipDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                      const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event && view && event->type() == QEvent::ToolTip) {
        const QString tip = elidedToolTip(option, index);
        if (!tip.isEmpty()) {
            // Passing the item's rectangle lets the tip close once the pointer leaves that item.
            QToolTip::showText(event->globalPos(), tip, view, view->visualRect(index));
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
