/*
 * Breaks text into lines by measured width and paints it as a path, first outlined and then
 * filled. A transparent Base colour skips the path and draws plain word-wrapped text instead.
 */
#include "bpaintertools.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

QStringList BPainterTools::wrapLines(const QString& text, const QFontMetrics& fm, int width)
{
    // Text that fits with 2 pixels to spare stays on one line. Otherwise words are added to a line
    // while it stays under the width, and a single word wider than the width still gets a line of
    // its own.
    if (fm.horizontalAdvance(text) + 2 < width)
        return QStringList() << text;
    QStringList lines;
    QString line;
    // Runs of spaces collapse because empty parts are skipped; text with no words yields one empty
    // line.
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (fm.horizontalAdvance(candidate) + 2 >= width) {
            if (!line.isEmpty())
                lines << line;
            line = word;
        } else {
            line = candidate;
        }
    }
    lines << line;
    return lines;
}

void BPainterTools::drawOutlinedText(const QString& text, const QFont& font, QWidget* widget,
                                     const QPalette& palette, Qt::Alignment alignment, const QPoint& offset,
                                     QPainter* painter)
{
    painter->save();
    const QRect cr = widget->contentsRect();
    const int W = cr.width();
    const int H = cr.height();
    painter->setFont(font);

    if (palette.color(QPalette::Base) == QColor(Qt::transparent)) {
        QPen pen = painter->pen();
        pen.setBrush(QBrush(palette.color(QPalette::Text)));
        painter->setPen(pen);
        painter->drawText(QRect(offset, QSize(W, H)), int(alignment) | Qt::TextWordWrap, text);
        painter->restore();
        return;
    }

    const QFontMetrics fm(font);
    const QStringList lines = wrapLines(text, fm, W);
    const int n = lines.size();
    const QMargins m = widget->contentsMargins();
    int y;
    // With bottom alignment, the last line's descent ends 2 pixels above the bottom margin.
    // Vertical centring moves the first line up by n/2 line spacings, rounded down. Otherwise the
    // first baseline sits 2 pixels below the top margin.
    if (alignment & Qt::AlignBottom)
        y = H - 2 - fm.descent() - (n - 1) * fm.lineSpacing() - m.bottom();
    else if (alignment & Qt::AlignVCenter)
        y = widget->height() / 2 + fm.ascent() - fm.height() / 2 - (n / 2) * fm.lineSpacing();
    else
        y = fm.ascent() + 2 + m.top();
    y += offset.y() + cr.top();

    QPainterPath path;
    for (int i = 0; i < n; ++i) {
        const int lw = fm.horizontalAdvance(lines.at(i));
        int x;
        if (alignment & Qt::AlignRight)
            x = W - 2 - lw - m.right();
        else if (alignment & Qt::AlignHCenter)
            x = widget->width() / 2 - lw / 2;
        else
            x = m.left() + 2;
        x += offset.x();
        path.addText(x, y + i * fm.lineSpacing(), font, lines.at(i));
    }

    // The outline is stroked first with a 1.5-pixel Base pen, then the path is filled in Text with
    // no pen. The fill covers the inner half of the stroke and leaves a thin rim.
    QPen pen = painter->pen();
    pen.setWidthF(1.5);
    pen.setStyle(Qt::SolidLine);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setColor(palette.color(QPalette::Base));
    painter->setPen(pen);
    painter->setBrush(Qt::transparent);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->drawPath(path);

    painter->setPen(Qt::NoPen);
    painter->setBrush(palette.brush(QPalette::Text));
    painter->drawPath(path);
    painter->restore();
}
