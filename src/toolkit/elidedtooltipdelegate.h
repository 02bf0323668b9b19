#pragma once

#include <QStyledItemDelegate>

// A row whose text the view had to elide shows the whole text in its tool
// tip, above what the model itself says of the row; rows that fit keep the
// model's tool tip alone.
class ElidedToolTipDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The tool tip of the row as shown in option; empty when its text fits.
    QString elidedToolTip(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};
