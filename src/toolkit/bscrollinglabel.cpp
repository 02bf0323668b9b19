/*
 * Slides a text that is too wide back and forth. A QTimeLine drives the offset that paintEvent
 * subtracts from the text's left edge. Each finished slide waits scrollEndDelay, flips direction
 * and starts again. Resize, show and hide events start or stop this.
 */
#include "bscrollinglabel.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QTimeLine>
#include <QTimer>

BScrollingLabel::BScrollingLabel(QWidget* parent)
    : QFrame(parent), _timeLine(new QTimeLine(1, this)), _direction(detectLayoutDirection())
{
    connect(&_geom, &BGeom::valueChanged, this, &BScrollingLabel::bGeometryValueChanged);
    connect(_timeLine, &QTimeLine::frameChanged, this, &BScrollingLabel::scrollTo);
    connect(_timeLine, &QTimeLine::finished, this, &BScrollingLabel::scrollFinished);
}

BScrollingLabel::BScrollingLabel(const QString& text, QWidget* parent) : BScrollingLabel(parent)
{
    setText(text);
}

Qt::LayoutDirection BScrollingLabel::detectLayoutDirection()
{
    // The result is the opposite of the application's direction. With left-to-right text, the
    // first slide therefore runs toward the text's end.
    return QApplication::layoutDirection() == Qt::LeftToRight ? Qt::RightToLeft : Qt::LeftToRight;
}

void BScrollingLabel::setBGeometryValue(const QString& value)
{
    _geom.setValue(value);
}

void BScrollingLabel::setBGeometryValue(const char* value)
{
    _geom.setValue(QString::fromLatin1(value));
}

void BScrollingLabel::setText(const QString& text)
{
    if (text == _text)
        return;
    setToolTip(text);
    _text = text;
    update();
    stopScrolling();
    // A new text shows from its start for scrollEndDelay before it slides.
    QTimer::singleShot(_scrollEndDelay, this, &BScrollingLabel::startScrolling);
}

bool BScrollingLabel::isInNeedOfScrolling() const
{
    return contentsRect().width() < fontMetrics().horizontalAdvance(_text);
}

int BScrollingLabel::slideDuration(int overflow, int speed)
{
    if (speed <= 0)
        return 0;
    // The result is rounded down to tenths of a second, with a 100 ms floor. For example, 50
    // pixels over at 30 per second gives 16, so 1600 ms.
    const int n = 10 * overflow / speed;
    return n > 1 ? n * 100 : 100;
}

void BScrollingLabel::startScrolling()
{
    if (!isVisible())
        return;
    const int tw = fontMetrics().horizontalAdvance(_text);
    const int aw = contentsRect().width();
    // A speed of 0 or less would divide by zero: such a label stands still
    // and is clipped like a plain one.
    if (aw < tw && _scrollSpeed > 0) {
        const int over = tw - aw;
        _timeLine->stop();
        if (_direction == Qt::LeftToRight) {
            // scrollTo ignores a frame equal to the position, so starting one below over lets the
            // first frame, over, be applied.
            _position = over - 1;
            _timeLine->setFrameRange(over, 0);
        } else {
            _position = 0;
            _timeLine->setFrameRange(0, over);
        }
        _timeLine->setEasingCurve(QEasingCurve::Linear);
        _timeLine->setDuration(slideDuration(over, _scrollSpeed));
        _timeLine->start();
        _scrolling = true;
    } else {
        _timeLine->stop();
        _position = 0;
        _scrolling = false;
        _direction = detectLayoutDirection();
    }
    update();
}

void BScrollingLabel::stopScrolling()
{
    _timeLine->stop();
    _position = 0;
    _scrolling = false;
    _direction = detectLayoutDirection();
}

void BScrollingLabel::scrollTo(int position)
{
    if (position == _position)
        return;
    _position = position;
    update();
}

void BScrollingLabel::scrollFinished()
{
    QTimer::singleShot(_scrollEndDelay, this, &BScrollingLabel::startScrolling);
    // The direction flips now, so the delayed start slides the text back the other way.
    _direction = _direction == Qt::LeftToRight ? Qt::RightToLeft : Qt::LeftToRight;
}

bool BScrollingLabel::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::Resize: {
        // A resize acts only when the need changes, so a running slide is not restarted by each
        // resize.
        const bool need = isInNeedOfScrolling();
        if (need && !_scrolling)
            startScrolling();
        else if (!need && _scrolling)
            stopScrolling();
        break;
    }
    case QEvent::Hide:
        stopScrolling();
        break;
    case QEvent::Show:
        startScrolling();
        break;
    default:
        break;
    }
    return QFrame::event(e);
}

void BScrollingLabel::paintEvent(QPaintEvent* e)
{
    QFrame::paintEvent(e);
    QPainter p(this);
    QRect r = contentsRect();
    // At offset over, the text's end meets the right edge of the contents: left - over + text
    // width equals left + area width.
    r.setLeft(r.left() - _position);
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, _text);
}
