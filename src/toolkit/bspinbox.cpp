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
    const QString clean = stripped(text);
    bool isNumber = false;
    int number = locale().toInt(clean, &isNumber);
    if (!isNumber)
        number = clean.toInt(&isNumber);
    // Only a number out of range may be typed: a letter, or a number too
    // long for any spin box, is refused where it is typed instead of being
    // taken in and dropped again when the field is left.
    if (r == QValidator::Invalid && !isNumber)
        return QValidator::Invalid;
    // The special value text is acceptable too.
    const bool valid = r == QValidator::Acceptable || (isNumber && isInRange(number));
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
