#pragma once

#include "elidedtooltipdelegate.h"

#include <QHash>
#include <QStaticText>

// Paints the playlist's cells as the style's own item painting does, with
// the text laid out once instead of several times: the style measures a
// cell's text for each of the three areas of the cell it asks for, then
// twice more to elide and to draw it, and scrolling a long list is mostly
// that. Cells it does not know how to paint alike (check boxes, wrapped
// text) go to the style as they are. Elided titles show whole in their tool
// tip.
class PlaylistRowDelegate : public ElidedToolTipDelegate
{
    Q_OBJECT
public:
    using ElidedToolTipDelegate::ElidedToolTipDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    // One line of the cell's text in r, elided as the style elides it.
    void drawText(QPainter* painter, const QStyleOptionViewItem& opt, const QRect& r) const;

    // Short texts laid out once: the durations repeat from row to row.
    struct ShortText
    {
        QStaticText text;
        qreal height = 0;
    };
    mutable QHash<QString, ShortText> _shortTexts;
};
