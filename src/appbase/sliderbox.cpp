/*
 * Forwards the spin box's value signal, so changes by the user and by code both reach
 * valueChanged.
 */
#include "sliderbox.h"

#include <QSignalBlocker>
#include <QSpinBox>

SliderBox::SliderBox(QWidget* parent) : QBoxLayout(QBoxLayout::LeftToRight, parent), _spinBox(new QSpinBox)
{
    addWidget(_spinBox);
    connect(_spinBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &SliderBox::valueChanged);
}

int SliderBox::value() const
{
    return _spinBox->value();
}

void SliderBox::setValue(int value)
{
    {
        // Blocked so that the forwarded signal and the emit below do not announce one value twice.
        const QSignalBlocker blocker(_spinBox);
        _spinBox->setValue(value);
    }
    emit valueChanged(value);
}
