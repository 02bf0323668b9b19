#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QVector>
#include <QWidget>

class QAbstractScrollArea;
class QScrollBar;

// Makes a repaint of a scroll area's rows stop at the area. Under a style
// sheet the viewport is not opaque, so each repaint of its rows would
// first repaint every frame of the window behind it, each laying out its
// whole rounded outline again. This widget lies beneath the viewport and
// paints what those frames and the area show there, kept from the last
// time they changed: one colour where they show one, the pixels
// themselves elsewhere (a rounded border's corners). The viewport still
// paints over all of it, so nothing looks different. The area's scroll
// bars are marked opaque when they paint every pixel themselves.
class ViewportBackdrop : public QWidget
{
    Q_OBJECT
public:
    explicit ViewportBackdrop(QAbstractScrollArea* area);

    // The colour behind most of the viewport; invalid while the backdrop
    // stands aside (the viewport fills itself, or what lies behind it is
    // not opaque).
    QColor color() const { return isVisible() ? _color : QColor(); }

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QAbstractScrollArea* area() const;
    // Renders the window's widgets from the top down to the area, each
    // without its children, where the viewport lies, and keeps the result.
    void refresh();
    void refreshLater();
    // Watches the area and every widget above it.
    void watch();
    void markOpaque(QScrollBar* bar);

    struct Piece
    {
        QRect rect;
        QImage image;
    };

    QList<QPointer<QWidget>> _watched;
    QColor _color;
    QVector<Piece> _pieces;
    bool _pending = false;
};
