#include "paintedshape.h"

#include "windowmanager.h"

#include <QBitmap>
#include <QEvent>
#include <QImage>
#include <QLayout>
#include <QWidget>
#include <QWindow>

PaintedShape::PaintedShape(QWidget* window) : QObject(window), _window(window)
{
    if (WindowManager* wm = WindowManager::_instance) {
        _composited = wm->hasCompositeManager();
        connect(wm, &WindowManager::compositingChanged, this, &PaintedShape::compositingChanged);
    }
    window->installEventFilter(this);
}

QRegion PaintedShape::opaqueRegion(const QImage& picture, int threshold)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    QImage bits(image.size(), QImage::Format_MonoLSB);
    bits.setColorCount(2);
    bits.setColor(0, qRgb(255, 255, 255));
    bits.setColor(1, qRgb(0, 0, 0));
    bits.fill(0);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uchar* out = bits.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) > threshold)
                out[x >> 3] |= uchar(1u << (x & 7));
        }
    }
    return QRegion(QBitmap::fromImage(bits));
}

void PaintedShape::contentChanged()
{
    _stale = true;
    // The paint that follows takes the shape; nothing is drawn for it
    // while a compositor blends the window.
    if (!_composited)
        _window->update();
}

bool PaintedShape::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != _window)
        return false;
    switch (event->type()) {
    case QEvent::Show:
        // Sent before the window is mapped: it appears in its shape.
        reshape();
        break;
    case QEvent::Resize:
        // At once: a grown window would show its new part black until the
        // next paint.
        _stale = true;
        if (_window->isVisible())
            reshape();
        break;
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::LayoutRequest:
        _stale = true;
        break;
    case QEvent::UpdateRequest:
        // Every change of what the window paints comes with a paint.
        if (_stale && !_composited && _window->isVisible())
            reshape();
        break;
    default:
        break;
    }
    return false;
}

void PaintedShape::compositingChanged(bool composited)
{
    if (composited == _composited)
        return;
    _composited = composited;
    _stale = true;
    if (_window->isVisible()) {
        reshape();
        // A compositor blends what the window holds; without one its own
        // pixels show, within the new shape.
        _window->update();
    }
}

void PaintedShape::reshape()
{
    QWindow* native = _window->windowHandle();
    // The layout may resize the window while its shape is taken: that size
    // is the one drawn here.
    if (!native || _reshaping)
        return;
    _reshaping = true;
    QRegion shape;
    if (!_composited) {
        // The children stand where the new size puts them before they are
        // drawn for the shape.
        if (QLayout* layout = _window->layout())
            layout->activate();
        QImage picture(_window->size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        _window->render(&picture, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        shape = opaqueRegion(picture, shownAlpha);
        // An empty shape is no shape: the whole window, black. A window
        // that paints nothing keeps one point outside itself.
        if (shape.isEmpty())
            shape = QRegion(-1, -1, 1, 1);
    }
    // Taken at the size the layout left.
    _stale = false;
    if (native->mask() != shape)
        native->setMask(shape);
    _reshaping = false;
}
