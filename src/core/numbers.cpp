#include "numbers.h"

#include <QLocale>

namespace NumbersPrivate {

QString humanReadableMagnitude(bool negative, quint64 magnitude, const QString& unit,
                               const QString& separator, int minPower)
{
    static const char prefixes[] = "KMGTPEZY";
    const int maxPower = int(sizeof(prefixes)) - 1;

    int power = 0;
    int tenths = 0;
    // Without a minimum power a negative value stays in plain digits.
    if (minPower > 0 || (!negative && magnitude >= 1024)) {
        // Each step divides value + 102 by 1024. The sum is never formed:
        // near the type's maximum it would not fit. value + 102 is split
        // into 1024 * quotient + remainder instead.
        quint64 value = magnitude;
        for (;;) {
            ++power;
            const bool small = value < 1048576 - 102; // value + 102 < 1048576
            const quint64 rest = value % 1024 + 102;
            value = value / 1024 + rest / 1024;
            // The tenths digit of (value + 102) / 1024.
            tenths = int(10 * (rest % 1024) / 1024);
            if ((small && power >= minPower) || power >= maxPower)
                break;
        }
        magnitude = value;
    }

    QString text;
    if (negative)
        text += QLatin1Char('-');
    text += QString::number(magnitude);
    if (power > 0 && magnitude < 10) {
        text += QLocale().decimalPoint();
        text += QChar(QLatin1Char('0' + tenths));
    }
    text += separator.isNull() ? QStringLiteral(" ") : separator;
    if (power > 0)
        text += QLatin1Char(prefixes[power - 1]);
    text += unit.isNull() ? QStringLiteral("B") : unit;
    return text.trimmed();
}

} // namespace NumbersPrivate
