#include "bspinbox.h"

#include <QStyle>

BSpinBox::BSpinBox(QWidget* parent) : QSpinBox(parent) {}

QString BSpinBox::stripped(const QString& text) const
{
    QString t = text;
    if (specialValueText().isEmpty() || t != specialValueText()) {
        if (!prefix().isEmpty() && t.startsWith(prefix()))
            t.remove(0, prefix().size());
        if (!suffix().isEmpty() && t.endsWith(suffix()))
            t.chop(suffix().size());
    }
    return t.trimmed();
}

QValidator::State BSpinBox::validate(QString& text, int& pos) const
{
    const QValidator::State r = QSpinBox::validate(text, pos);
    const int number = stripped(text).toInt();
    const bool valid = isInRange(number);
    if (valid != _valid) {
        _valid = valid;
        // Style-sheet rules select on the property: apply them anew.
        auto* self = const_cast<BSpinBox*>(this);
        style()->unpolish(self);
        style()->polish(self);
    }
    return valid ? r : QValidator::Intermediate;
}

void BSpinBox::stepBy(int steps)
{
    const int number = cleanText().toInt();
    if (isInRange(number))
        QAbstractSpinBox::stepBy(steps);
    else if (isInRange(number + steps))
        setValue(number + steps);
}
