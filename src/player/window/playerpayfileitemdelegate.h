#pragma once

#include <QPointer>
#include <QStyledItemDelegate>

class QPushButton;

// Paints a "Buy" button over the cells of songs that can be purchased; a
// click on it is an ordinary click on the cell. Everything else is painted
// by the delegate the view had before.
class PlayerPayFileItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    PlayerPayFileItemDelegate(QAbstractItemDelegate* previous, QWidget* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Never shown: its size, font, style and text make the painted button.
    QPushButton* purchaseButton() const { return _button; }

private:
    QPushButton* _button;
    QPointer<QAbstractItemDelegate> _previous;
};
