#include "modulestatuslabel.h"

#include "bpaintertools.h"
#include "paintedshape.h"

#include <QEvent>
#include <QImage>
#include <QPainter>

#include <cmath>

ModuleStatusLabel::ModuleStatusLabel(QWidget* parent) : QFrame(parent) {}

void ModuleStatusLabel::setText(const QString& text)
{
    _text = text;
    // The skin's font and padding decide the size: known once polished.
    ensurePolished();
    resize(sizeHint());
    lookChanged();
}

QSize ModuleStatusLabel::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const QMargins m = contentsMargins();
    // The outlined text keeps to one line only while it is narrower than
    // the contents less 2: one pixel more than that, or it breaks at its
    // spaces and shows its first words.
    const int w = int(std::ceil(metrics.horizontalAdvance(_text))) + 3 + qMax(0, _textOffset.width()) +
                  m.left() + m.right();
    const int h = QFontMetrics(font()).height() + 2 + qMax(0, _textOffset.height()) + m.top() + m.bottom();
    return QSize(qMin(maximumWidth(), qMax(minimumWidth(), w)), qMax(minimumHeight(), h));
}

int ModuleStatusLabel::textRoom() const
{
    // The outlined text is drawn 2 pixels in from the left of the contents
    // and stays on one line while it is narrower than the contents less 2.
    return contentsRect().width() - 3 - qMax(0, _textOffset.width());
}

QString ModuleStatusLabel::shownText() const
{
    return fontMetrics().elidedText(_text, Qt::ElideRight, qMax(0, textRoom()));
}

void ModuleStatusLabel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPalette palette = this->palette();
    palette.setBrush(QPalette::All, QPalette::Base, QBrush(_outlineColor, Qt::SolidPattern));
    QPainter painter(this);
    BPainterTools::drawOutlinedText(shownText(), font(), this, palette, _textAlignment,
                                    QPoint(_textOffset.width(), _textOffset.height()), &painter);
}

void ModuleStatusLabel::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    lookChanged();
}

void ModuleStatusLabel::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    switch (event->type()) {
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::PaletteChange:
        // A new look may need another size; the mascot lays its labels out
        // again when told.
        updateGeometry();
        lookChanged();
        break;
    default:
        break;
    }
}

void ModuleStatusLabel::lookChanged()
{
    _shapeThreshold = -1;
    const QString shown = shownText();
    setToolTip(shown == _text ? QString() : _text);
    update();
}

QRegion ModuleStatusLabel::opaqueRegion(int threshold)
{
    if (threshold == _shapeThreshold)
        return _shape;
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    _shape = PaintedShape::opaqueRegion(image, threshold);
    _shapeThreshold = threshold;
    return _shape;
}
