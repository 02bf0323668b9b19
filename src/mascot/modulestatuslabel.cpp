#include "modulestatuslabel.h"

#include "bpaintertools.h"

#include <QPainter>

ModuleStatusLabel::ModuleStatusLabel(QWidget* parent) : QFrame(parent) {}

void ModuleStatusLabel::setText(const QString& text)
{
    _text = text;
    resize(sizeHint());
    update();
}

QSize ModuleStatusLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int w = metrics.horizontalAdvance(_text) + 2 + qMax(0, _textOffset.width());
    const int h = metrics.height() + 2 + qMax(0, _textOffset.height());
    return QSize(qMax(minimumWidth(), w), qMax(minimumHeight(), h));
}

void ModuleStatusLabel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPalette palette = this->palette();
    palette.setBrush(QPalette::All, QPalette::Base, QBrush(_outlineColor, Qt::SolidPattern));
    QPainter painter(this);
    BPainterTools::drawOutlinedText(_text, font(), this, palette, _textAlignment,
                                    QPoint(_textOffset.width(), _textOffset.height()), &painter);
}
