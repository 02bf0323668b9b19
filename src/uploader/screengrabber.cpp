/*
 * Takes pictures of the desktop and runs the overlay on which a region is picked. The static grabs
 * read pixels through a PixelSource: the one given to setPixelSource, or else a function-static
 * default built on QScreen::grabWindow. The overlay dialog covers the bounding rectangle of all
 * screens. A press starts a drag or a click grab, each move updates _selection and repaints,
 * without a compositor also reshaping the window mask to a ring, and a left release accepts.
 * dialogClosed then waits grabDelay milliseconds after hiding before reading pixels and emits
 * screenGrabbed, which grabScreenPart waits for in its own event loop.
 */
#include "screengrabber.h"

#include "bdesktop.h"
#include "windowmanager.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace {

// Null selects systemSource(); whatever is set here is not owned or deleted.
ScreenGrabber::PixelSource* s_source = nullptr;

// The window system's grab goes through the primary screen for the one
// desktop and through each screen for separate ones.
ScreenGrabber::PixelSource& systemSource()
{
    // Built on first use and lives until the program ends.
    static ScreenGrabber::PixelSource source;
    return source;
}

const QColor veilColor(255, 255, 255, 96);
const QColor selectionFill(255, 255, 255, 32);
const QColor frameColor(64, 0, 0, 255);
const QColor dashColor(255, 192, 0, 255);
// Milliseconds, used both to wait after hiding before grabbing and to wait after showing before
// grabbing the mouse.
const int grabDelay = 100;

// A 1920x1080 screen at (0,0) and a 1280x1024 one at (1920,0) give (0,0,3200,1080), so areas
// covered by no screen are inside the result.
QRect desktopUnion()
{
    QRect r = BDesktop::screenGeometry(0);
    for (int i = 1; i < BDesktop::screenCount(); ++i)
        r = r.united(BDesktop::screenGeometry(i));
    return r;
}

} // namespace

ScreenGrabber::PixelSource::~PixelSource() = default;

// A single screen has one sibling and gives false, so grabs then take grabPart's per-screen path.
bool ScreenGrabber::PixelSource::isVirtualDesktop() const
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary && primary->virtualSiblings().size() > 1;
}

QPixmap ScreenGrabber::PixelSource::grabDesktop(const QRect& rect) const
{
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return QPixmap();
    if (rect.isNull())
        return primary->grabWindow(0, 0, 0, -1, -1);
    return primary->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height());
}

QPixmap ScreenGrabber::PixelSource::grabScreen(int screen, const QRect& rect) const
{
    // value() gives null for an index beyond the screen list, which yields a null pixmap.
    QScreen* s = QGuiApplication::screens().value(screen);
    if (!s)
        return QPixmap();
    return s->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height());
}

void ScreenGrabber::setPixelSource(PixelSource* source)
{
    s_source = source;
}

ScreenGrabber::PixelSource* ScreenGrabber::pixelSource()
{
    return s_source ? s_source : &systemSource();
}

ScreenGrabber::ScreenGrabber(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint),
      _selection(0, 0, 0, 0),
      _composited(WindowManager::_instance ? WindowManager::_instance->hasCompositeManager() : true)
{
    setWindowTitle(QStringLiteral("VantorKiv2ScreenGrabber"));
    _desktopRect = desktopUnion();
    setGeometry(_desktopRect);
    if (!_composited)
        setStyleSheet(QStringLiteral("background:transparent;"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Without a compositor nothing of the overlay shows until a drag draws
    // its ring: the mask holds one pixel just outside the window.
    if (!_composited)
        setMask(QRegion(width(), 0, 1, 1));
    // Accepting and rejecting both lead to dialogClosed, which decides from result() what to grab.
    connect(this, &QDialog::rejected, this, &ScreenGrabber::dialogClosed);
    connect(this, &QDialog::accepted, this, &ScreenGrabber::dialogClosed);
}

ScreenGrabber::~ScreenGrabber()
{
    releaseMouse();
}

// Blocks in a local event loop until the grabber emits screenGrabbed, then returns its picture,
// null if the user cancelled.
QPixmap ScreenGrabber::grabScreenPart()
{
    ScreenGrabber grabber;
    grabber.show();
    QEventLoop loop;
    connect(&grabber, &ScreenGrabber::screenGrabbed, &loop, &QEventLoop::quit);
    loop.exec();
    return grabber._pixmap;
}

QPixmap ScreenGrabber::grabScreen()
{
    if (pixelSource()->isVirtualDesktop())
        return pixelSource()->grabDesktop(QRect());
    return grabPart(desktopUnion());
}

QPixmap ScreenGrabber::grabPart(const QRect& rect)
{
    // A 1x1 rectangle passes; QRect(0,0,0,0) has right -1 below left 0 and returns null.
    if (rect.right() < rect.left() || rect.bottom() < rect.top())
        return QPixmap();
    PixelSource* source = pixelSource();
    if (source->isVirtualDesktop())
        return source->grabDesktop(rect);
    // Starts black, so areas that no screen covers stay black in the result.
    QPixmap result(rect.size());
    result.fill(Qt::black);
    QPainter p(&result);
    for (int i = 0; i < BDesktop::screenCount(); ++i) {
        const QRect screen = BDesktop::screenGeometry(i);
        const QRect part = screen.intersected(rect);
        if (part.isEmpty())
            continue;
        // Converted to the screen's own coordinates: for a screen at (1920,0), the part
        // (2000,100,200,100) becomes (80,100,200,100).
        const QPixmap piece = source->grabScreen(i, part.translated(-screen.topLeft()));
        // A screen that shows nothing to us (where the window system lets no
        // client read the screen) must not pass for a black picture.
        if (piece.isNull())
            return QPixmap();
        // Placed relative to the requested rectangle, so the piece lands at its offset inside the
        // result.
        p.drawPixmap(part.topLeft() - rect.topLeft(), piece);
    }
    return result;
}

void ScreenGrabber::startMouseGrab()
{
    // A click grab may have hidden the overlay meanwhile.
    if (!_composited && isVisible())
        grabMouse(Qt::CrossCursor);
}

// Hides first so the overlay is gone before the delayed grab. After a click grab the grab is
// already scheduled. A press and release with no move leaves a 0x0 selection whose right is
// left-1, so grabScreenNow takes the desktop, or the screen in _screen. A rejected dialog emits a
// null picture at once.
void ScreenGrabber::dialogClosed()
{
    hide();
    if (result() == QDialog::Accepted) {
        if (_clickGrabRequested)
            return;
        _selection = _selection.normalized();
        if (_selection.right() < _selection.left() || _selection.bottom() < _selection.top())
            QTimer::singleShot(grabDelay, this, &ScreenGrabber::grabScreenNow);
        else
            QTimer::singleShot(grabDelay, this, &ScreenGrabber::grabNow);
        return;
    }
    _pixmap = QPixmap();
    emit screenGrabbed(_pixmap);
}

void ScreenGrabber::grabNow()
{
    _pixmap = grabPart(_selection.normalized());
    emit screenGrabbed(_pixmap);
}

void ScreenGrabber::grabScreenNow()
{
    _pixmap = _screen < 0 ? grabScreen() : grabPart(BDesktop::screenGeometry(_screen));
    emit screenGrabbed(_pixmap);
}

// Sets the flag that makes mousePressEvent ignore any later press and dialogClosed skip its own
// grab, then grabs after the delay without any accept.
void ScreenGrabber::requestClickGrab()
{
    _clickGrabRequested = true;
    // The window system's grab would take the veil along.
    releaseMouse();
    hide();
    QTimer::singleShot(grabDelay, this, &ScreenGrabber::grabScreenNow);
}

// A right press cancels; middle and other buttons do nothing.
void ScreenGrabber::mousePressEvent(QMouseEvent* e)
{
    if (_clickGrabRequested)
        return;
    if (e->button() == Qt::RightButton) {
        reject();
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    if (e->modifiers() & Qt::ShiftModifier) {
        _screen = -1;
        requestClickGrab();
    } else if (e->modifiers() & Qt::ControlModifier) {
        // The screen under the press point; grabScreenNow grabs that screen's whole geometry.
        _screen = BDesktop::screenNumber(e->globalPos());
        requestClickGrab();
    } else {
        _dragging = true;
        _selection = QRect(e->globalPos(), QSize(0, 0));
    }
}

// The mouse is released on any button; only a left release that ends a drag accepts.
void ScreenGrabber::mouseReleaseEvent(QMouseEvent* e)
{
    releaseMouse();
    if (_dragging && e->button() == Qt::LeftButton) {
        _dragging = false;
        accept();
    }
}

void ScreenGrabber::mouseMoveEvent(QMouseEvent* e)
{
    if (!_dragging)
        return;
    // The press point stays the top-left corner, so dragging up or left gives a negative size
    // until normalized.
    _selection.setBottomRight(e->globalPos());
    if (!_composited) {
        // For a selection spanning (100,100) to (199,199), outer covers (99,99) to (201,201) and
        // inner (101,101) to (199,199), leaving a 2-pixel ring at 99-100 and 200-201 on each side,
        // in widget coordinates.
        const QRect s = _selection.normalized().translated(-pos());
        const QRegion outer(QRect(QPoint(s.left() - 1, s.top() - 1), QPoint(s.right() + 2, s.bottom() + 2)));
        const QRegion inner(QRect(QPoint(s.left() + 1, s.top() + 1), QPoint(s.right(), s.bottom())));
        setMask(outer.subtracted(inner));
    }
    update();
}

void ScreenGrabber::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    p.setClipRegion(e->region());
    const QRect area = e->region().boundingRect();
    // Before any drag the whole exposed area gets the veil.
    if (_selection.width() == 0 && _selection.height() == 0) {
        p.fillRect(area, veilColor);
        return;
    }
    const QRect s = _selection.normalized().translated(-pos());
    if (_composited) {
        p.fillRect(area, veilColor);
        // SourceOut makes the rectangle's fill replace the veil instead of blending over it, so
        // the selection is more transparent than its surroundings.
        p.setCompositionMode(QPainter::CompositionMode_SourceOut);
        p.setPen(QPen(frameColor, 2));
        p.setBrush(selectionFill);
        p.drawRect(s);
        return;
    }
    // Without a compositor only the masked ring shows: a dark 3-pixel frame with an orange dash
    // pattern drawn over it.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(frameColor, 3));
    p.drawRect(s);
    QPen dashes(dashColor, 3, Qt::CustomDashLine, Qt::FlatCap);
    dashes.setDashPattern({3, 4});
    p.setPen(dashes);
    p.drawRect(s);
}

void ScreenGrabber::showEvent(QShowEvent* e)
{
    // Resets the picture and selection on each show, so one grabber can be shown again.
    _pixmap = QPixmap();
    _selection = QRect(0, 0, 0, 0);
    _savedCursor = cursor();
    setCursor(Qt::CrossCursor);
    QDialog::showEvent(e);
    // The mouse grab waits for the delay; startMouseGrab skips it if a click grab has hidden the
    // overlay by then.
    if (!_composited)
        QTimer::singleShot(grabDelay, this, &ScreenGrabber::startMouseGrab);
    setGeometry(_desktopRect);
}

// Restores the cursor saved in showEvent and frees the mouse however the overlay was hidden.
void ScreenGrabber::hideEvent(QHideEvent* e)
{
    QDialog::hideEvent(e);
    releaseMouse();
    setCursor(_savedCursor);
}
