/*
 * Draws skin border images from a parsed description. parseDescription reads "url(path) ..." text
 * into a picture and a slice list, and frameSlices clamps a frame's edge sizes to that picture.
 * DrawBorderImage copies the four corners unscaled and stretches the centre, then horizontalBars
 * and verticalBars lay the edge bands, each side in its own mode. A line image draws two end caps
 * and lays its middle with lineBar. Every bar goes through layoutBands, which handles stretch,
 * repeat, round and space for one or two bands sharing piece positions, and each exported Draw*
 * function fixes one mode on these helpers.
 */
#include "baseproxystyle.h"
#include "bdebug.h"
#include "borderimage.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// One band of a layout: the slice cut from the description's picture, where
// the band starts and how thick it is across.
struct Band
{
    // Null when the cut was empty, which makes every layout skip the band.
    QPixmap slice;
    QPointF start;
    int thickness = 0;
};

QPixmap cut(const QPixmap& pixmap, int x, int y, int w, int h)
{
    // A non-positive size, e.g. when the left and right slices overlap, yields a null pixmap
    // instead of a copy.
    if (w <= 0 || h <= 0)
        return QPixmap();
    return pixmap.copy(x, y, w, h);
}

QPixmap scaledAlong(const QPixmap& pm, bool vertical, int length, int thickness)
{
    // Length runs along the band, thickness across it.
    const QSize size = vertical ? QSize(thickness, length) : QSize(length, thickness);
    return pm.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QRectF pieceRect(const Band& band, bool vertical, int offset, int length)
{
    if (vertical)
        return QRectF(band.start.x(), band.start.y() + offset, band.thickness, length);
    return QRectF(band.start.x() + offset, band.start.y(), length, band.thickness);
}

void drawWhole(QPainter* painter, const QRectF& target, const QPixmap& pm)
{
    // Skips null slices and empty targets so no zero-size draw reaches the painter.
    if (pm.isNull() || target.width() <= 0 || target.height() <= 0)
        return;
    painter->drawPixmap(target, pm, QRectF(pm.rect()));
}

// Lays the bands' slices along span pixels in one mode; a pair of bands takes
// the same piece positions. A band with no tile or no room draws nothing.
void layoutBands(QPainter* painter, int mode, QList<Band> bands, bool vertical, int span, int tile)
{
    // The bands list is a copy, so round and space rescale slices only locally. A target with no
    // room between its corners draws nothing.
    if (span <= 0)
        return;
    switch (mode) {
    case BorderImage::Stretch:
        for (const Band& b : bands) {
            if (!b.slice.isNull() && b.thickness > 0)
                drawWhole(painter, pieceRect(b, vertical, 0, span),
                          scaledAlong(b.slice, vertical, span, b.thickness));
        }
        break;
    // Repeat tiles the slice at its own size from the band start, and the painter cuts the last
    // tile at the span's end.
    case BorderImage::Repeat:
        for (const Band& b : bands) {
            if (!b.slice.isNull() && b.thickness > 0)
                painter->drawTiledPixmap(pieceRect(b, vertical, 0, span), b.slice);
        }
        break;
    case BorderImage::Round: {
        // Round scales every slice to span / count pixels. With span 100 and tile 30, count is 4
        // and the pieces are 25 pixels at 0, 25, 50 and 75. With tile 40, count is 3, the pieces
        // are 33 pixels, and the last pixel stays bare.
        const int count = EvalRoundPartsCount(tile, span);
        if (count <= 0)
            return;
        const int piece = span / count;
        if (piece <= 0)
            return;
        for (Band& b : bands) {
            if (!b.slice.isNull() && b.thickness > 0)
                b.slice = scaledAlong(b.slice, vertical, piece, b.thickness);
        }
        for (int offset = 0; offset + piece <= span; offset += piece) {
            for (const Band& b : bands)
                drawWhole(painter, pieceRect(b, vertical, offset, piece), b.slice);
        }
        break;
    }
    case BorderImage::Space: {
        if (tile <= 0)
            return;
        // Space fits n whole tiles and splits the leftover into n + 1 equal gaps.
        const int n = span / tile;
        const int gap = (span - n * tile) / (n + 1);
        for (qint64 k = 0;; ++k) {
            const qint64 s = k * (tile + gap);
            // Stops once another piece plus its gaps would pass the span. When the span is shorter
            // than one tile, nothing is drawn.
            if (s + tile + 2 * gap > span)
                break;
            int length = tile;
            // A piece within n pixels of the end is stretched to stop one gap before the span's
            // end, absorbing the division remainders. With span 100 and tile 30, gap is 2: pieces
            // of 30 at 2 and 34, then 32 pixels at 66.
            if (s + tile + 2 * gap + n >= span) {
                length = int(span - 2 * gap - s);
                for (Band& b : bands) {
                    if (!b.slice.isNull() && b.thickness > 0)
                        b.slice = scaledAlong(b.slice, vertical, length, b.thickness);
                }
            }
            for (const Band& b : bands)
                drawWhole(painter, pieceRect(b, vertical, int(gap + s), length), b.slice);
        }
        break;
    }
    default:
        break;
    }
}

// The frame's sizes held within the picture, so no slice reaches outside it.
struct FrameSlices
{
    // The edge sizes are each clamped to the picture's width or height. modeTB and modeLR are the
    // two mode entries as given.
    int r = 0, b = 0, l = 0, t = 0, modeTB = 0, modeLR = 0;
    bool ok = false;
};

FrameSlices frameSlices(const QPixmap& pm, const QList<int>& s)
{
    FrameSlices f;
    // Needs the six entries of a frame list and a loaded picture. Otherwise ok stays false and
    // callers draw nothing.
    if (s.size() < 6 || pm.isNull())
        return f;
    f.r = qBound(0, s.at(0), pm.width());
    f.b = qBound(0, s.at(1), pm.height());
    f.l = qBound(0, s.at(2), pm.width());
    f.t = qBound(0, s.at(3), pm.height());
    f.modeTB = s.at(4);
    f.modeLR = s.at(5);
    f.ok = true;
    return f;
}

void horizontalBars(QPainter* painter, int mode, const QRect& rect, const QPixmap& pm, const QList<int>& s)
{
    const FrameSlices f = frameSlices(pm, s);
    if (!f.ok)
        return;
    // w is both the middle slice's width and the tile length along the span. It is negative when l
    // + r exceeds the picture width, which leaves both slices null.
    const int w = pm.width() - f.l - f.r;
    // The top band starts after the left corner. The bottom band ends on rect.bottom(), since
    // QRect's bottom is inclusive.
    Band top{cut(pm, f.l, 0, w, f.t), QPointF(rect.left() + f.l, rect.top()), f.t};
    Band bottom{cut(pm, f.l, pm.height() - f.b, w, f.b), QPointF(rect.left() + f.l, rect.bottom() - f.b + 1),
                f.b};
    layoutBands(painter, mode, {top, bottom}, false, rect.width() - f.l - f.r, w);
}

void verticalBars(QPainter* painter, int mode, const QRect& rect, const QPixmap& pm, const QList<int>& s)
{
    const FrameSlices f = frameSlices(pm, s);
    if (!f.ok)
        return;
    const int h = pm.height() - f.t - f.b;
    Band left{cut(pm, 0, f.t, f.l, h), QPointF(rect.left(), rect.top() + f.t), f.l};
    Band right{cut(pm, pm.width() - f.r, f.t, f.r, h), QPointF(rect.right() - f.r + 1, rect.top() + f.t),
               f.r};
    layoutBands(painter, mode, {left, right}, true, rect.height() - f.t - f.b, h);
}

void lineBar(QPainter* painter, int mode, const QRect& rect, const QPixmap& pm, const QList<int>& s,
             int thickness)
{
    // Only the first two entries, the caps, are read here; the mode comes from the caller.
    if (s.size() < 2 || pm.isNull())
        return;
    const int cl = qBound(0, s.at(0), pm.width());
    const int cr = qBound(0, s.at(1), pm.width());
    const int w = pm.width() - cl - cr;
    // The middle is centred on rect.top(): with thickness 8 it covers top - 4 to top + 3.
    Band middle{cut(pm, cl, 0, w, thickness), QPointF(rect.left() + cl, rect.top() - thickness / 2),
                thickness};
    layoutBands(painter, mode, {middle}, false, rect.width() - cl - cr, w);
}

// Copies a w by h part of the picture unscaled to (x, y) and skips empty parts.
void drawPart(QPainter* painter, qreal x, qreal y, const QPixmap& pm, int sx, int sy, int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    painter->drawPixmap(QRectF(x, y, w, h), pm, QRectF(sx, sy, w, h));
}

} // namespace

int BorderImage::modeFromWord(const QString& word)
{
    if (word == QLatin1String("repeat"))
        return Repeat;
    if (word == QLatin1String("round"))
        return Round;
    if (word == QLatin1String("space"))
        return Space;
    return Stretch;
}

int EvalRoundPartsCount(int tile, int span)
{
    // Slices that leave no middle, or a target narrower than its corners,
    // give nothing to lay rather than a division by zero.
    if (tile <= 0 || span <= 0)
        return 0;
    const int intFactor = span / tile;
    const float realFactor = float(span) / float(tile);
    bDebug(9) << "IntFactor: " << intFactor << "RealFactor: " << realFactor;
    // Comparing the float quotient with the integer one rounds up. Span 100 and tile 30 give 3
    // against 3.33, so the result is 4, while span 90 gives exactly 3.
    return float(intFactor) != realFactor ? intFactor + 1 : intFactor;
}

void DrawStretchLineBar(QPainter* p, const QRect& r, const QPixmap& pm, const QList<int>& s, int thickness)
{
    lineBar(p, BorderImage::Stretch, r, pm, s, thickness);
}

void DrawRepeatLineBar(QPainter* p, const QRect& r, const QPixmap& pm, const QList<int>& s, int thickness)
{
    lineBar(p, BorderImage::Repeat, r, pm, s, thickness);
}

void DrawRoundLineBar(QPainter* p, const QRect& r, const QPixmap& pm, const QList<int>& s, int thickness)
{
    lineBar(p, BorderImage::Round, r, pm, s, thickness);
}

void DrawSpaceLineBar(QPainter* p, const QRect& r, const QPixmap& pm, const QList<int>& s, int thickness)
{
    lineBar(p, BorderImage::Space, r, pm, s, thickness);
}

void DrawStretchHorizontalBars(QPainter* p, const QRect& r, const QPixmap& pm, const QList<int>& s)
{
    horizontalBars(p, BorderImage::Stretch, r, pm, s);
}

void DrawRepeatHorizontalBars(QPainter* p, const QRect& r, const QPixmap& pm, const QList<int>& s)
{
    horizontalBars(p, BorderImage::Repeat, r, pm, s);
}

void DrawRoundHorizontalBars(QPainter* p, const QRect& r, const QPixmap& pm, const QList<int>& s)
{
    horizontalBars(p, BorderImage::Round, r, pm, s);
}

void DrawSpaceHorizontalBars(QPainter* p, const QRect& r, const QPixmap& pm, const QList<int>& s)
{
    horizontalBars(p, BorderImage::Space, r, pm, s);
}

void DrawStretchVerticalBars(QPainter* p, const QRect& r, const QPixmap& pm, const QList<int>& s)
{
    verticalBars(p, BorderImage::Stretch, r, pm, s);
}

void DrawRepeatVerticalBars(QPainter* p, const QRect& r, const QPixmap& pm, const QList<int>& s)
{
    verticalBars(p, BorderImage::Repeat, r, pm, s);
}

void DrawRoundVerticalBars(QPainter* p, const QRect& r, const QPixmap& pm, const QList<int>& s)
{
    verticalBars(p, BorderImage::Round, r, pm, s);
}

void DrawSpaceVerticalBars(QPainter* p, const QRect& r, const QPixmap& pm, const QList<int>& s)
{
    verticalBars(p, BorderImage::Space, r, pm, s);
}

namespace {

BorderImage::Description parseDescription(const QString& text, int parts)
{
    // Tokens are split on spaces with empty ones dropped, and the count must match exactly: 7 for
    // a frame, 4 for a line.
    const QStringList p = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (p.size() != parts)
        return BorderImage::Description();
    const QString& url = p.at(0);
    // The path is the token after the first "(" minus its last character. Without a "(", the whole
    // token just loses its last character.
    const int open = url.indexOf(QLatin1Char('('));
    QString path = url.mid(open + 1);
    path.chop(1);
    const QPixmap pm(path);
    if (pm.isNull())
        return BorderImage::Description();
    QList<int> slices;
    // For a frame, tokens 1 to 4 are the slice sizes and 5 and 6 the modes; for a line, tokens 1
    // and 2 are sizes and 3 the mode. A non-numeric size reads as 0.
    for (int i = 1; i < parts - (parts == 7 ? 2 : 1); ++i)
        slices << p.at(i).toInt();
    for (int i = parts - (parts == 7 ? 2 : 1); i < parts; ++i)
        slices << BorderImage::modeFromWord(p.at(i));
    return BorderImage::Description(pm, slices);
}

} // namespace

QPair<QPixmap, QList<int>> BaseApplicationStyle::setBorderFromString(const QString& description)
{
    bDebug(9) << description;
    return parseDescription(description, 7);
}

QPair<QPixmap, QList<int>> BaseApplicationStyle::setBorderLineFromString(const QString& description)
{
    bDebug(9) << description;
    return parseDescription(description, 4);
}

void BaseProxyStyle::DrawBorderImage(QPainter* painter, const QRect& rect, const QPixmap& pm,
                                     const QList<int>& s) const
{
    const FrameSlices f = frameSlices(pm, s);
    if (!f.ok)
        return;
    const int W = pm.width();
    const int H = pm.height();
    const int x1 = rect.left(), y1 = rect.top(), x2 = rect.right(), y2 = rect.bottom();
    // Corners are copied at their own size, so a target smaller than the corners gets them
    // overlapping.
    drawPart(painter, x1, y1, pm, 0, 0, f.l, f.t);
    drawPart(painter, x2 - f.r + 1, y1, pm, W - f.r, 0, f.r, f.t);
    drawPart(painter, x2 - f.r + 1, y2 - f.b + 1, pm, W - f.r, H - f.b, f.r, f.b);
    drawPart(painter, x1, y2 - f.b + 1, pm, 0, H - f.b, f.l, f.b);

    const int cw = rect.width() - f.l - f.r;
    const int ch = rect.height() - f.t - f.b;
    // The centre slice is scaled to fill the area between the corners. It is null, and skipped,
    // when the slices leave the picture no middle.
    const QPixmap centre = cut(pm, f.l, f.t, W - f.l - f.r, H - f.t - f.b);
    if (!centre.isNull() && cw > 0 && ch > 0)
        drawWhole(painter, QRectF(x1 + f.l, y1 + f.t, cw, ch),
                  centre.scaled(cw, ch, Qt::IgnoreAspectRatio, Qt::FastTransformation));

    // Edges come last, each pair in its own mode: top and bottom by modeTB, left and right by
    // modeLR.
    horizontalBars(painter, f.modeTB, rect, pm, s);
    verticalBars(painter, f.modeLR, rect, pm, s);
}

void BaseProxyStyle::DrawBorderLineImage(QPainter* painter, const QRect& rect, const QPixmap& pm,
                                         const QList<int>& s) const
{
    // A line list needs three entries: left cap, right cap and mode.
    if (s.size() < 3 || pm.isNull())
        return;
    const int H = pm.height();
    const int cl = qBound(0, s.at(0), pm.width());
    const int cr = qBound(0, s.at(1), pm.width());
    // The picture's full height is the line's thickness, centred on rect.top() like lineBar's
    // middle.
    const int y = rect.top() - H / 2;
    drawPart(painter, rect.left(), y, pm, 0, 0, cl, H);
    drawPart(painter, rect.right() - cr + 1, y, pm, pm.width() - cr, 0, cr, H);
    lineBar(painter, s.at(2), rect, pm, s, H);
}

void BaseProxyStyle::DrawMyRoundedRect(QPainter* painter, const QRect& rect, int radius) const
{
    // Antialiasing is left enabled on the painter after the call.
    painter->setRenderHint(QPainter::Antialiasing, true);
    const int x1 = rect.left(), y1 = rect.top(), x2 = rect.right(), y2 = rect.bottom();
    // Radii are limited to half the width and height, so opposite arcs cannot cross; radius 10 on
    // a 12-pixel-high rect gives ry 6.
    const int rx = std::min(radius, rect.width() / 2);
    const int ry = std::min(radius, rect.height() / 2);
    QPainterPath path;
    // The path follows x1 to x2 + 1 and y1 to y2 + 1, the outer edges of the inclusive QRect's
    // pixels, going round one corner arc at a time with negative sweeps.
    path.moveTo(x1 + 1 + rx, y1);
    path.lineTo(x2 - rx, y1);
    path.arcTo(QRectF(x2 - 2 * rx, y1, 2 * rx + 1, 2 * ry + 1), 90, -90);
    path.lineTo(x2 + 1, y2 + 1 - ry);
    path.arcTo(QRectF(x2 + 1 - 2 * rx, y2 + 1 - 2 * ry, 2 * rx, 2 * ry), 0, -90);
    path.lineTo(x1 + 1 + rx, y2 + 1);
    path.arcTo(QRectF(x1, y2 + 1 - 2 * ry, 2 * rx + 1, 2 * ry), 270, -90);
    path.lineTo(x1, y1 + 1 + ry);
    path.arcTo(QRectF(x1, y1, 2 * rx + 1, 2 * ry + 1), -180, -90);
    path.closeSubpath();
    painter->drawPath(path);
}
