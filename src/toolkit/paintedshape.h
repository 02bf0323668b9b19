#pragma once

#include <QObject>
#include <QRegion>

class QImage;
class QWidget;

// Gives a translucent top-level window the shape of what it paints while no
// compositing manager blends it: without one the display shows the window's
// clear pixels as they are held, black. The shape is taken as the window
// shows, when its size or look changes and when its owner says that what it
// paints changed, and it follows the compositing manager as it comes and
// goes. With one the window has no shape of its own: its soft edges blend.
class PaintedShape : public QObject
{
    Q_OBJECT

public:
    // Alpha above which a pixel shows where nothing blends the window.
    static const int shownAlpha = 160;

    // Follows the window from now on; a child of it.
    explicit PaintedShape(QWidget* window);

    // The pixels of the picture whose alpha is above the threshold: what a
    // window mask shows of it where no compositor blends the window.
    static QRegion opaqueRegion(const QImage& picture, int threshold);

    // What the window paints changed, its size may not have: the shape is
    // taken again when the window paints next.
    void contentChanged();

    bool composited() const { return _composited; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void compositingChanged(bool composited);
    // Gives the window's native window the shape it needs now.
    void reshape();

    QWidget* _window;
    bool _composited = true;
    bool _stale = true;
    bool _reshaping = false;
};
