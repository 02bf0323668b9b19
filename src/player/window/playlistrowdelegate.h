#pragma once

#include "elidedtooltipdelegate.h"

#include <QCache>
#include <QFont>
#include <QTextLayout>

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
    explicit PlaylistRowDelegate(QObject* parent = nullptr);
    ~PlaylistRowDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // What a cell's laid-out text depends on.
    struct CellKey
    {
        QString text;
        QFont font;
        int width;
        int alignment;
        int direction;
        int elideMode;
        bool operator==(const CellKey& other) const;
    };

private:
    // One line of the cell's text in r, elided as the style elides it.
    void drawText(QPainter* painter, const QStyleOptionViewItem& opt, const QRect& r) const;

    // The texts of the cells painted last, laid out once: scrolling back,
    // selecting, hovering or playing repaints them as they are, and the
    // durations repeat from row to row.
    struct Cell
    {
        QTextLayout layout;
        qreal height = 0;
    };
    mutable QCache<CellKey, Cell> _cells;
};

uint qHash(const PlaylistRowDelegate::CellKey& key, uint seed = 0);
