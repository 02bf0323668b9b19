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
    _text = text;
    setToolTip(text);
    refresh();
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

void ElidingLabel::refresh()
{
    const int width = contentsRect().width() - 2 * margin() - indent() * (indent() > 0);
    const QString shown = width > 0 ? fontMetrics().elidedText(_text, _mode, width) : _text;
    if (shown != QLabel::text())
        QLabel::setText(shown);
}
