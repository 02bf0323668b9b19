#include "viewportbackdrop.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>

#include <cmath>

namespace {

// The logical pixels of image (drawn at its device pixel ratio) whose every
// device pixel is exactly rgba, as bands of rows alike.
QRegion pixelsOf(const QImage& image, QRgb rgba, const QSize& size)
{
    const qreal ratio = image.devicePixelRatio();
    const int deviceWidth = image.width();
    const int deviceHeight = image.height();
    // One device pixel a pixel, the common case.
    const bool whole = ratio == 1.0 && deviceWidth >= size.width() && deviceHeight >= size.height();
    // The device columns of each logical column.
    QVector<int> left(size.width()), right(size.width());
    for (int x = 0; x < size.width(); ++x) {
        left[x] = int(std::floor(x * ratio));
        right[x] = qMin(deviceWidth, int(std::ceil((x + 1) * ratio)));
    }
    QVector<QRect> rects;
    QVector<int> runs, above;
    QVector<const QRgb*> lines;
    int band = 0; // the first rectangle of the rows above alike
    for (int y = 0; y < size.height(); ++y) {
        const int top = int(std::floor(y * ratio));
        const int bottom = qMin(deviceHeight, int(std::ceil((y + 1) * ratio)));
        runs.clear();
        int run = -1;
        lines.clear();
        for (int dy = top; dy < bottom; ++dy)
            lines << reinterpret_cast<const QRgb*>(image.constScanLine(dy));
        for (int x = 0; x <= size.width(); ++x) {
            bool same = x < size.width();
            if (same && whole) {
                same = lines[0][x] == rgba;
            } else {
                for (int i = 0; same && i < lines.size(); ++i)
                    for (int dx = left[x]; same && dx < right[x]; ++dx)
                        same = lines[i][dx] == rgba;
            }
            if (same && run < 0) {
                run = x;
            } else if (!same && run >= 0) {
                runs << run << x;
                run = -1;
            }
        }
        if (y > 0 && runs == above) {
            for (int i = band; i < rects.size(); ++i)
                rects[i].setBottom(y);
            continue;
        }
        band = rects.size();
        for (int i = 0; i < runs.size(); i += 2)
            rects << QRect(runs[i], y, runs[i + 1] - runs[i], 1);
        above = runs;
    }
    QRegion region;
    region.setRects(rects.constData(), rects.size());
    return region;
}

bool opaque(const QImage& image)
{
    const int width = image.width();
    const int height = image.height();
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x)
            if (qAlpha(line[x]) != 255)
                return false;
    }
    return true;
}

QImage transparentImage(const QSize& size, qreal ratio)
{
    QImage image(QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

ViewportBackdrop::ViewportBackdrop(QAbstractScrollArea* area) : QWidget(area)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    area->viewport()->installEventFilter(this);
    watch();
    refreshLater();
}

QAbstractScrollArea* ViewportBackdrop::area() const
{
    // Null while the area is being destroyed, when it is a scroll area no
    // more.
    return qobject_cast<QAbstractScrollArea*>(parentWidget());
}

void ViewportBackdrop::watch()
{
    for (const QPointer<QWidget>& w : qAsConst(_watched))
        if (w)
            w->removeEventFilter(this);
    _watched.clear();
    for (QWidget* w = area(); w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        w->installEventFilter(this);
        _watched << w;
    }
}

bool ViewportBackdrop::eventFilter(QObject* object, QEvent* event)
{
    QAbstractScrollArea* area = this->area();
    if (!area)
        return false;
    QWidget* viewport = area->viewport();
    if (object == viewport) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::Show:
        case QEvent::Hide:
            // Until the event loop turns again the rows are painted over
            // the window's frames, as without a backdrop; a layout that
            // moves and resizes the viewport is drawn once.
            if (geometry() != viewport->geometry() || !viewport->isVisible())
                hide();
            refreshLater();
            break;
        default:
            break;
        }
        return false;
    }
    switch (event->type()) {
    case QEvent::ParentChange:
        watch();
        refreshLater();
        break;
    // Whatever may change how the area or a widget above it paints the
    // place of the viewport. In the middle of a change of style the look is
    // not settled yet; the repaint it asks for comes after the refresh.
    case QEvent::Move:
        // A window moving on the screen shows the same.
        if (!static_cast<QWidget*>(object)->isWindow())
            refreshLater();
        break;
    case QEvent::Resize:
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::EnabledChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::ActivationChange:
    case QEvent::DynamicPropertyChange:
    // On another screen the pixels may be of another size.
    case QEvent::ScreenChangeInternal:
        refreshLater();
        break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
        if (object == area)
            refreshLater();
        break;
    default:
        break;
    }
    return false;
}

void ViewportBackdrop::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Only what is to be painted is touched: the painter is clipped to it.
    painter.fillRect(rect(), _color);
    for (const Piece& piece : qAsConst(_pieces))
        painter.drawImage(piece.rect, piece.image);
}

void ViewportBackdrop::refreshLater()
{
    if (_pending)
        return;
    _pending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            _pending = false;
            refresh();
            update();
        },
        Qt::QueuedConnection);
}

void ViewportBackdrop::markOpaque(QScrollBar* bar)
{
    if (!bar || !bar->isVisible() || bar->size().isEmpty())
        return;
    QImage image = transparentImage(bar->size(), bar->devicePixelRatioF());
    bar->render(&image, QPoint(), QRegion(bar->rect()), QWidget::RenderFlags());
    bar->setAttribute(Qt::WA_OpaquePaintEvent, opaque(image));
}

void ViewportBackdrop::refresh()
{
    _pieces.clear();
    QAbstractScrollArea* area = this->area();
    QWidget* viewport = area ? area->viewport() : nullptr;
    // A viewport that fills its own background needs nothing beneath it.
    const bool fillsItself = viewport && (viewport->testAttribute(Qt::WA_OpaquePaintEvent) ||
                                          (viewport->autoFillBackground() &&
                                           viewport->palette().brush(viewport->backgroundRole()).isOpaque()));
    if (!viewport || fillsItself || !viewport->isVisible() || viewport->size().isEmpty()) {
        hide();
        return;
    }
    markOpaque(area->verticalScrollBar());
    markOpaque(area->horizontalScrollBar());

    // What the window shows where the viewport lies, painted as the window
    // paints it: from the top down, each widget without its children. A
    // border is drawn around it, so that its edges are laid out as on the
    // screen, where they are no edge of the picture.
    const QRect place = viewport->geometry();
    const int border = 8;
    const QSize wide = place.size() + QSize(2 * border, 2 * border);
    QImage around = transparentImage(wide, area->devicePixelRatioF());
    for (int i = _watched.size() - 1; i >= 0; --i) {
        QWidget* w = _watched.at(i);
        if (!w)
            continue;
        const QRect there(viewport->mapTo(w, QPoint(-border, -border)), wide);
        const QRect shown = there & w->rect();
        if (shown.isEmpty())
            continue;
        w->render(&around, shown.topLeft() - there.topLeft(), QRegion(shown),
                  w->isWindow() ? QWidget::DrawWindowBackground : QWidget::RenderFlags());
    }
    const qreal ratio = around.devicePixelRatio();
    const auto device = [ratio](const QRect& r) {
        return QRect(QPoint(int(std::floor(r.x() * ratio)), int(std::floor(r.y() * ratio))),
                     QSize(int(std::ceil(r.width() * ratio)), int(std::ceil(r.height() * ratio))));
    };
    QImage behind = around.copy(device(QRect(QPoint(border, border), place.size())));
    behind.setDevicePixelRatio(ratio);
    // A see-through window shows what lies behind it: only the window
    // system knows that.
    if (!opaque(behind)) {
        hide();
        return;
    }
    const QRgb middle = behind.pixel(behind.width() / 2, behind.height() / 2);
    const QRegion plain = pixelsOf(behind, middle, place.size());
    for (const QRect& r : QRegion(QRect(QPoint(), place.size())) - plain) {
        QImage image = behind.copy(device(r));
        image.setDevicePixelRatio(ratio);
        _pieces.append({r, image});
    }
    _color = QColor::fromRgba(middle);
    setGeometry(place);
    stackUnder(viewport);
    show();
}
