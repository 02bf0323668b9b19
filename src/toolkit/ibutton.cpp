/*
 * Draws a skinned image button whose picture follows its state, with optional caption and status
 * text, plus a variant that resizes its parent when dragged. stateIconName adds suffixes for the
 * current state to the base icon name. requestPixmap, called from every paint, asks
 * AnimatedIconController to play that name only when it changes, and clears the picture and
 * overlay when nothing is found. paintEvent draws the pixmap, an overlay placed by _overlayGeom
 * and outlined text, or a dotted placeholder box when there is no image at all. IButtonResize
 * turns left-button drags into parent resizes, spaced out by a single-shot timer.
 */
#include "ibutton.h"
#include "animatediconcontroller.h"
#include "bpaintertools.h"
#include "itools.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

IButton::IButton(QWidget* parent) : QAbstractButton(parent)
{
    init();
    // With no pixmap yet, the size hint makes this 32 by 32.
    resize(sizeHint());
}

IButton::IButton(const QString& iconName, QWidget* parent) : QAbstractButton(parent)
{
    init();
    setIcon(iconName);
    resize(sizeHint());
}

IButton::IButton(const QIcon& icon, QWidget* parent) : QAbstractButton(parent)
{
    init();
    // This goes to QAbstractButton's own icon. _iconName stays empty, so requestPixmap finds no
    // skin image for it.
    QAbstractButton::setIcon(icon);
    resize(sizeHint());
}

void IButton::init()
{
    _statusFont = QApplication::font();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The button takes focus from Tab but not from a click.
    setFocusPolicy(Qt::TabFocus);
    setStyleSheet(QStringLiteral("QLabel { background: rgba(0,0,0,0) }"));
    connect(&_geom, &BGeom::valueChanged, this, &IButton::bGeometryValueChanged);
}

// Arguments run top, bottom, left, right, unlike setContentsMargins' left, top, right, bottom.
// Each setter below reads the other three margins back so only one changes.
void IButton::setMargin(int top, int bottom, int left, int right)
{
    setContentsMargins(left, top, right, bottom);
}

void IButton::setMarginTop(int v)
{
    setMargin(v, marginBottom(), marginLeft(), marginRight());
}

void IButton::setMarginBottom(int v)
{
    setMargin(marginTop(), v, marginLeft(), marginRight());
}

void IButton::setMarginLeft(int v)
{
    setMargin(marginTop(), marginBottom(), v, marginRight());
}

void IButton::setMarginRight(int v)
{
    setMargin(marginTop(), marginBottom(), marginLeft(), v);
}

// Suffixes come in a fixed order, and .disabled ends the name at once. A checked button under the
// mouse in an active window asks for "name.on.hover". A disabled checked button asks for
// "name.on.disabled".
QString IButton::stateIconName() const
{
    QString name = _iconName;
    if (isChecked())
        name += QStringLiteral(".on");
    if (!isEnabled())
        return name + QStringLiteral(".disabled");
    if (isDown())
        name += QStringLiteral(".pressed");
    if (underMouse())
        name += QStringLiteral(".hover");
    if (hasFocus())
        name += QStringLiteral(".focus");
    if (!isActiveWindow())
        name += QStringLiteral(".inactive");
    return name;
}

void IButton::requestPixmap()
{
    const QString name = stateIconName();
    // Paints call this every time, so this early return stops play from running again while the
    // state is unchanged.
    if (name == _pixmapName)
        return;
    _pixmapName = name;
    bool found = false;
    // With no base name nothing is looked up. The pixmap and overlay are both cleared, which makes
    // paintEvent draw the placeholder.
    if (!_iconName.isEmpty())
        found = AnimatedIconController::play(name, this, QSize(-1, -1));
    if (!found) {
        setPixmap(QPixmap());
        _overlayIcon = QIcon();
    }
}

void IButton::setIcon(const QString& name)
{
    if (name == _iconName)
        return;
    _iconName = name;
    // Forgetting the last name forces requestPixmap past its early return, even if the new state
    // name matches the old one.
    _pixmapName.clear();
    requestPixmap();
}

void IButton::setOverlayIcon(const QString& name)
{
    if (name == _overlayName)
        return;
    _overlayName = name;
    // The overlay is loaded once here rather than on each paint.
    _overlayIcon = load_icon(name, QString());
    update();
}

void IButton::reloadImages()
{
    // Both images are fetched again even in an unchanged state, then the size is recomputed.
    _pixmapName.clear();
    _overlayIcon = load_icon(_overlayName, QString());
    requestPixmap();
    resize(sizeHint());
    updateGeometry();
    update();
}

void IButton::setOverlayBGeometryValue(const QString& value)
{
    if (value == _overlayGeom.value())
        return;
    _overlayGeom.setValue(value);
    update();
}

void IButton::setStatusText(const QString& text)
{
    if (text == _statusText)
        return;
    _statusText = text;
    update();
}

void IButton::setTextVisible(bool visible)
{
    _textVisible = visible;
    update();
}

void IButton::setPixmap(const QPixmap& pixmap)
{
    // Both are compared before the assignment. The widget resizes only when autoSize is on and the
    // size differs, and repaints only when the image itself differs.
    const bool sizeChanged = pixmap.size() != _pixmap.size();
    const bool keyChanged = pixmap.cacheKey() != _pixmap.cacheKey();
    _pixmap = pixmap;
    // paintEvent uses the icon size as the part of the pixmap it draws.
    setIconSize(pixmap.size());
    if (_autoSize && sizeChanged) {
        resize(sizeHint());
        updateGeometry();
    }
    if (keyChanged)
        update();
}

QSize IButton::sizeHint() const
{
    return _pixmap.isNull() ? QSize(32, 32) : _pixmap.size();
}

bool IButton::event(QEvent* e)
{
    // The enabled state changes the icon name and mode, so a repaint is needed.
    if (e->type() == QEvent::EnabledChange)
        update();
    return QAbstractButton::event(e);
}

void IButton::enterEvent(QEvent* e)
{
    // Hover is part of the state name, so entering and leaving repaint.
    if (isEnabled())
        update();
    QAbstractButton::enterEvent(e);
}

void IButton::leaveEvent(QEvent* e)
{
    if (isEnabled())
        update();
    QAbstractButton::leaveEvent(e);
}

void IButton::showEvent(QShowEvent* e)
{
    QAbstractButton::showEvent(e);
}

namespace {

// The text color goes to Text and the outline color to Base in each color group, so an inactive or
// disabled widget reads the same colors.
QPalette textPalette(const QColor& text, const QColor& outline)
{
    QPalette pal;
    for (int g = 0; g < QPalette::NColorGroups; ++g) {
        pal.setColor(QPalette::ColorGroup(g), QPalette::Text, text);
        pal.setColor(QPalette::ColorGroup(g), QPalette::Base, outline);
    }
    return pal;
}

} // namespace

IButton::TwoLines IButton::twoLines() const
{
    // Room for the outline on both sides.
    const int width = qMax(0, contentsRect().width() - 6);
    TwoLines lines;
    lines.caption = QFontMetrics(font()).elidedText(text(), Qt::ElideRight, width);
    // A status such as "holiday-photos.zip (42%)" keeps its figure whole:
    // the name before it is what gets shortened.
    const QFontMetrics fm(_statusFont);
    // open is the index of the last " (" only when the status ends with ")". At index 0 there is
    // no name before the figure, so the status falls through to middle elision.
    const int open =
        _statusText.endsWith(QLatin1Char(')')) ? _statusText.lastIndexOf(QLatin1String(" (")) : -1;
    if (open > 0 && fm.horizontalAdvance(_statusText) > width) {
        const QString figure = _statusText.mid(open);
        const int room = width - fm.horizontalAdvance(figure);
        // The split is kept only if more than one ellipsis fits beside the figure. Otherwise, or
        // when the text fits as is, the whole status is shortened in the middle.
        if (room > fm.horizontalAdvance(QChar(0x2026))) {
            lines.status = fm.elidedText(_statusText.left(open), Qt::ElideRight, room) + figure;
            return lines;
        }
    }
    lines.status = fm.elidedText(_statusText, Qt::ElideMiddle, width);
    return lines;
}

void IButton::paintEvent(QPaintEvent*)
{
    // Running this on every paint is how state changes such as hover or focus reach the picture.
    requestPixmap();
    QPainter p(this);
    QSize drawSize = iconSize();
    // With no icon size, the whole widget size is used as the source size.
    if (drawSize.width() < 1 || drawSize.height() < 1)
        drawSize = size();
    QIcon::Mode mode = QIcon::Normal;
    if (!isEnabled())
        mode = QIcon::Disabled;
    else if (isDown())
        mode = QIcon::Selected;
    else if (underMouse())
        mode = QIcon::Active;
    const QIcon::State state = isChecked() ? QIcon::On : QIcon::Off;

    const bool placeholder = _pixmap.isNull() && _overlayIcon.isNull();
    if (placeholder) {
        // Nothing in the skin for this button: a see-through dotted box with
        // a light red outline, so a missing picture shows at once.
        p.save();
        p.setBrush(QColor(255, 255, 255, 64));
        p.drawRect(rect());
        p.setBrush(Qt::Dense5Pattern);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        p.restore();
    } else {
        if (!_pixmap.isNull())
            p.drawPixmap(QRectF(rect()), _pixmap, QRectF(QPointF(0, 0), drawSize));
        if (!_overlayIcon.isNull()) {
            const QPixmap ov = _overlayIcon.pixmap(drawSize, mode, state);
            // _overlayGeom places the overlay within the widget rect according to the overlay's
            // own size.
            const QRect r = _overlayGeom.geom(rect(), ov.size());
            p.drawPixmap(r.topLeft(), ov);
        }
    }
    const bool caption = _textVisible && !text().isEmpty();
    if (!_statusText.isEmpty() && caption) {
        // Caption and status ("holiday-photos.zip (42%)") each keep a line
        // of their own, the caption on top, shortened rather than wrapped
        // over each other.
        const Qt::Alignment across = Qt::AlignHorizontal_Mask;
        const TwoLines lines = twoLines();
        // The status is forced to the bottom and the caption to the top. Each keeps only the
        // horizontal part of its own alignment.
        BPainterTools::drawOutlinedText(lines.status, _statusFont, this,
                                        textPalette(_statusColor, _statusOutlineColor),
                                        (_statusAlignment & across) | Qt::AlignBottom, _statusOffset, &p);
        BPainterTools::drawOutlinedText(lines.caption, font(), this,
                                        textPalette(_textColor, _textOutlineColor),
                                        (_textAlignment & across) | Qt::AlignTop, _textOffset, &p);
    } else if (!_statusText.isEmpty()) {
        BPainterTools::drawOutlinedText(_statusText, _statusFont, this,
                                        textPalette(_statusColor, _statusOutlineColor), _statusAlignment,
                                        _statusOffset, &p);
    } else if (caption) {
        BPainterTools::drawOutlinedText(text(), font(), this, textPalette(_textColor, _textOutlineColor),
                                        _textAlignment, _textOffset, &p);
    }
    // The outline is drawn after the text, so the text never covers it.
    if (placeholder) {
        p.setPen(QColor(QStringLiteral("#f99")));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

// ---------------------------------------------------------------------------
// IButtonResize

IButtonResize::IButtonResize(QWidget* parent) : IButton(parent)
{
    init();
}

IButtonResize::IButtonResize(const QString& iconName, QWidget* parent) : IButton(iconName, parent)
{
    init();
}

IButtonResize::IButtonResize(const QIcon& icon, QWidget* parent) : IButton(icon, parent)
{
    init();
}

void IButtonResize::init()
{
    // The diagonal resize cursor shows the button as a drag handle.
    setCursor(Qt::SizeFDiagCursor);
    _timer = new QTimer(this);
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, &IButtonResize::resize_handle);
    // Starting the clock now means the first move is measured against construction time.
    _lastResize.start();
}

void IButtonResize::mousePressEvent(QMouseEvent* e)
{
    // Other buttons are ignored so the event goes on to the parent.
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    _pressed = true;
    _pressPos = e->pos();
    emit resizeBegin();
    IButton::mousePressEvent(e);
}

void IButtonResize::mouseMoveEvent(QMouseEvent* e)
{
    QWidget* target = parentWidget();
    // Without a press begun here, a held left button or a parent, the event is handled as on a
    // plain button.
    if (!_pressed || !(e->buttons() & Qt::LeftButton) || !target) {
        IButton::mouseMoveEvent(e);
        return;
    }
    int w = 0;
    int h = 0;
    // With a parent 200 wide, a press at x 10 and the mouse now at x 40, w becomes 230. An axis
    // with a fixed size policy keeps the parent's current size.
    if (_orientations & Qt::Horizontal) {
        w = target->width();
        if (target->sizePolicy().horizontalPolicy() != QSizePolicy::Fixed)
            w += e->pos().x() - _pressPos.x();
    }
    if (_orientations & Qt::Vertical) {
        h = target->height();
        if (target->sizePolicy().verticalPolicy() != QSizePolicy::Fixed)
            h += e->pos().y() - _pressPos.y();
    }
    _targetSize = QSize(w, h);
    // At most one resize per 26 ms; the moves in between only aim the last.
    if (_lastResize.elapsed() < 26) {
        // The clock restarts only when no resize is pending, so a burst of quick moves is timed
        // from its first deferred move.
        if (!_timer->isActive())
            _lastResize.restart();
        // Each move pushes the 10 ms timer back. When it fires, resize_handle applies only the
        // latest _targetSize.
        _timer->start(10);
    } else {
        _lastResize.restart();
        resize_handle();
    }
}

void IButtonResize::mouseReleaseEvent(QMouseEvent* e)
{
    // resizeDone fires only for a left press that began here.
    if (e->button() == Qt::LeftButton && _pressed) {
        _pressed = false;
        emit resizeDone();
    }
    IButton::mouseReleaseEvent(e);
}

void IButtonResize::resize_handle()
{
    // Stopping the timer keeps a pending deferred call from repeating this immediate resize.
    _timer->stop();
    // After release _pressed is false, so a timer that fires late does nothing.
    if (_pressed && parentWidget())
        parentWidget()->resize(_targetSize);
}
