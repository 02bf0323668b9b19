#include "elidinglabel.h"

#include <QResizeEvent>

ElidingLabel::ElidingLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidingLabel::setElideMode(Qt::TextElideMode mode)
{
    if (mode == _mode)
        return;
    _mode = mode;
    refresh();
}

void ElidingLabel::setText(const QString& text)
{
    // As a plain label does: the same text again changes nothing (a
    // progress line is set at every event of a transfer, and shortening it
    // anew measures every letter).
    if (text == _text && toolTip() == text)
        return;
    _text = text;
    setToolTip(text);
    if (isVisible())
        refresh();
    else
        _stale = true;
    updateGeometry();
}

QString ElidingLabel::shownText() const
{
    if (_stale)
        const_cast<ElidingLabel*>(this)->refresh();
    return QLabel::text();
}

void ElidingLabel::showEvent(QShowEvent* event)
{
    if (_stale)
        refresh();
    QLabel::showEvent(event);
}

QSize ElidingLabel::sizeHint() const
{
    // Measured on the whole text: measured on the shortened one, a label
    // in a layout would never get its room back once it lost it.
    const QMargins m = contentsMargins();
    const int w = fontMetrics().horizontalAdvance(text()) + m.left() + m.right() + 2 * margin() +
                  (indent() > 0 ? indent() : 0);
    return QSize(w, QLabel::sizeHint().height());
}

QSize ElidingLabel::minimumSizeHint() const
{
    // Any width will do: the text is shortened to fit.
    return QSize(0, QLabel::minimumSizeHint().height());
}

void ElidingLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    refresh();
}

QString ElidingLabel::text() const
{
    const QString shown = QLabel::text();
    return shown != _shown ? shown : _text;
}

void ElidingLabel::refresh()
{
    _stale = false;
    if (QLabel::text() != _shown) {
        _text = QLabel::text();
        setToolTip(_text);
    }
    const int width = contentsRect().width() - 2 * margin() - indent() * (indent() > 0);
    const QString shown = width > 0 ? fontMetrics().elidedText(_text, _mode, width) : _text;
    _shown = shown;
    if (shown != QLabel::text())
        QLabel::setText(shown);
}
