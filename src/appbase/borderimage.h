#pragma once

#include <QList>
#include <QPair>
#include <QPixmap>

class QPainter;
class QRect;

// Skin border images: a nine-slice frame ("url(path) r b l t mode mode") and a
// three-slice line ("url(path) cl cr mode"). A parsed description is the
// picture with its slice list; a failed one is a null picture with an empty
// list.
namespace BorderImage {

enum Mode { Stretch = 1, Repeat = 2, Round = 3, Space = 4 };

typedef QPair<QPixmap, QList<int>> Description;

// The word of a mode; anything unknown is stretch.
int modeFromWord(const QString& word);

} // namespace BorderImage

// How many pieces round mode lays along a span for a tile: the ceiling of
// span / tile. 0 when there is nothing to lay (no tile, no span).
int EvalRoundPartsCount(int tile, int span);

// The layouts of one band per mode: a line's middle, the top and bottom edges
// of a frame together, or its left and right edges together. The rectangle is
// the whole target, the list the description's slice list.
void DrawStretchLineBar(QPainter* painter, const QRect& rect, const QPixmap& pixmap, const QList<int>& slices,
                        int thickness);
void DrawRepeatLineBar(QPainter* painter, const QRect& rect, const QPixmap& pixmap, const QList<int>& slices,
                       int thickness);
void DrawRoundLineBar(QPainter* painter, const QRect& rect, const QPixmap& pixmap, const QList<int>& slices,
                      int thickness);
void DrawSpaceLineBar(QPainter* painter, const QRect& rect, const QPixmap& pixmap, const QList<int>& slices,
                      int thickness);
void DrawStretchHorizontalBars(QPainter* painter, const QRect& rect, const QPixmap& pixmap,
                               const QList<int>& slices);
void DrawRepeatHorizontalBars(QPainter* painter, const QRect& rect, const QPixmap& pixmap,
                              const QList<int>& slices);
void DrawRoundHorizontalBars(QPainter* painter, const QRect& rect, const QPixmap& pixmap,
                             const QList<int>& slices);
void DrawSpaceHorizontalBars(QPainter* painter, const QRect& rect, const QPixmap& pixmap,
                             const QList<int>& slices);
void DrawStretchVerticalBars(QPainter* painter, const QRect& rect, const QPixmap& pixmap,
                             const QList<int>& slices);
void DrawRepeatVerticalBars(QPainter* painter, const QRect& rect, const QPixmap& pixmap,
                            const QList<int>& slices);
void DrawRoundVerticalBars(QPainter* painter, const QRect& rect, const QPixmap& pixmap,
                           const QList<int>& slices);
void DrawSpaceVerticalBars(QPainter* painter, const QRect& rect, const QPixmap& pixmap,
                           const QList<int>& slices);
