/*
 * Draws the cell with the delegate the view had before, then, for rows whose CanPurchaseRole is
 * true, a push button centred in the cell. The style draws it from a hidden QPushButton's text,
 * font and size hint, and sizeHint widens those cells to the button's width.
 */
#include "playerpayfileitemdelegate.h"

#include "playlistitem.h"

#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>

// The button is a child of the given widget and is deleted with it; the delegate only keeps the
// pointer.
PlayerPayFileItemDelegate::PlayerPayFileItemDelegate(QAbstractItemDelegate* previous, QWidget* parent)
    : QStyledItemDelegate(parent), _button(new QPushButton(parent)), _previous(previous)
{
    _button->setObjectName(QStringLiteral("PlayerPurchaseButton"));
    // Kept hidden so that it never shows as a widget of its own; only its properties are read.
    _button->hide();
}

void PlayerPayFileItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    if (_previous)
        _previous->paint(painter, option, index);
    else
        QStyledItemDelegate::paint(painter, option, index);
    if (!index.data(PlaylistItem::CanPurchaseRole).toBool())
        return;
    // The rows of the list are all one line high: the button keeps to its row.
    QSize size = _button->sizeHint();
    // Only the height is clipped, so a button taller than the row still fits it.
    size.setHeight(qMin(size.height(), option.rect.height()));
    QStyleOptionButton button;
    // Centred in the cell: a 100x20 cell at (0,40) with a 60x24 button gives a 60x20 rect at
    // (20,40).
    button.rect =
        QRect(option.rect.left() + (option.rect.width() - size.width()) / 2,
              option.rect.top() + (option.rect.height() - size.height()) / 2, size.width(), size.height());
    // The cell's state is copied, so a selected or hovered row's button is drawn with the same
    // state flags.
    button.state = option.state;
    button.text = _button->text();
    button.fontMetrics = QFontMetrics(_button->font());
    painter->save();
    painter->setFont(_button->font());
    // Falls back to the application style when the button reports none.
    QStyle* style = _button->style() ? _button->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &button, painter, _button);
    painter->restore();
}

QSize PlayerPayFileItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QSize cell =
        _previous ? _previous->sizeHint(option, index) : QStyledItemDelegate::sizeHint(option, index);
    if (!index.data(PlaylistItem::CanPurchaseRole).toBool())
        return cell;
    // As wide as the button, as high as any row.
    return QSize(_button->sizeHint().width(), cell.height());
}
