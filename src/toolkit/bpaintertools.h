#pragma once

#include <QFont>
#include <QPalette>
#include <QPoint>
#include <QString>
#include <QStringList>

class QPainter;
class QWidget;
class QFontMetrics;

// Small painting helpers of the toolkit.
class BPainterTools
{
public:
    // Paints text for a widget with a thin outline in the palette's Base
    // colour and the fill in its Text colour, so it reads on any
    // background; a transparent Base paints plain word-wrapped text.
    static void drawOutlinedText(const QString& text, const QFont& font, QWidget* widget,
                                 const QPalette& palette, Qt::Alignment alignment, const QPoint& offset,
                                 QPainter* painter);

    // The lines the text is broken into for an area width W.
    static QStringList wrapLines(const QString& text, const QFontMetrics& metrics, int width);
};
