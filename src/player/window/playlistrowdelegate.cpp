#include "playlistrowdelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

namespace {

// Cells kept laid out: many pages of a list, and every duration in it.
const int kCells = 512;

// One line of text in the width, laid out; its height.
qreal layOut(QTextLayout& layout, const QString& text, const QTextOption& option, int width)
{
    layout.setText(text);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    qreal height = 0;
    if (line.isValid()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, 0));
        height = line.height();
    }
    layout.endLayout();
    return height;
}

} // namespace

bool PlaylistRowDelegate::CellKey::operator==(const CellKey& other) const
{
    return width == other.width && alignment == other.alignment && direction == other.direction &&
           elideMode == other.elideMode && text == other.text && font == other.font;
}

uint qHash(const PlaylistRowDelegate::CellKey& key, uint seed)
{
    return qHash(key.text, seed) ^ qHash(key.font, seed) ^
           qHash((quint64(uint(key.width)) << 32) | (uint(key.alignment) << 8) | (uint(key.direction) << 4) |
                     uint(key.elideMode),
                 seed);
}

PlaylistRowDelegate::PlaylistRowDelegate(QObject* parent) : ElidedToolTipDelegate(parent), _cells(kCells) {}

PlaylistRowDelegate::~PlaylistRowDelegate() = default;

void PlaylistRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    if (opt.features & (QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::WrapText) ||
        opt.state & QStyle::State_Editing) {
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        return;
    }

    // The areas of the cell: a one-line text takes what the picture leaves,
    // whatever the text, so they are asked without it (and so without
    // laying it out).
    QStyleOptionViewItem areas = opt;
    areas.text.clear();
    const QRect iconRect = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &areas, widget);
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &areas, widget);

    painter->save();
    painter->setClipRect(opt.rect);
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    QIcon::Mode mode = QIcon::Normal;
    if (!(opt.state & QStyle::State_Enabled))
        mode = QIcon::Disabled;
    else if (opt.state & QStyle::State_Selected)
        mode = QIcon::Selected;
    const QIcon::State state = opt.state & QStyle::State_Open ? QIcon::On : QIcon::Off;
    opt.icon.paint(painter, iconRect, opt.decorationAlignment, mode, state);

    if (!opt.text.isEmpty()) {
        QPalette::ColorGroup group =
            opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
            group = QPalette::Inactive;
        painter->setPen(opt.palette.color(
            group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        drawText(painter, opt, textRect.adjusted(margin, 0, -margin, 0));
    }

    if (opt.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(opt);
        focus.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &areas, widget);
        focus.state |= QStyle::State_KeyboardFocusChange;
        focus.state |= QStyle::State_Item;
        const QPalette::ColorGroup group =
            opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        focus.backgroundColor = opt.palette.color(
            group, opt.state & QStyle::State_Selected ? QPalette::Highlight : QPalette::Window);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
    painter->restore();
}

void PlaylistRowDelegate::drawText(QPainter* painter, const QStyleOptionViewItem& opt, const QRect& r) const
{
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(opt.direction);
    textOption.setAlignment(QStyle::visualAlignment(opt.direction, opt.displayAlignment));

    // Everything the laid-out line depends on is in the key: a new text
    // (a rename, another language), font, width or direction is another
    // cell.
    const CellKey key{opt.text,           opt.font,
                      r.width(),          int(textOption.alignment()),
                      int(opt.direction), int(opt.textElideMode)};
    Cell* cell = _cells.object(key);
    if (!cell) {
        cell = new Cell;
        // The glyphs stay with the layout, to be drawn as often as the cell
        // is painted.
        cell->layout.setCacheEnabled(true);
        cell->layout.setFont(opt.font);
        cell->height = layOut(cell->layout, opt.text, textOption, r.width());
        // A text too long for the cell is elided as the style elides it.
        if (cell->layout.lineCount() > 0 && cell->layout.lineAt(0).naturalTextWidth() > r.width())
            cell->height = layOut(cell->layout,
                                  QFontMetrics(opt.font).elidedText(opt.text, opt.textElideMode, r.width()),
                                  textOption, r.width());
        _cells.insert(key, cell);
    }
    // The line's place in the cell: as wide as the cell (the text option
    // aligns the text in it), its height aligned as the cell asks.
    const QPointF place(
        r.x(),
        QStyle::alignedRect(opt.direction, opt.displayAlignment, QSize(r.width(), int(cell->height)), r).y());
    cell->layout.draw(painter, place);
}
