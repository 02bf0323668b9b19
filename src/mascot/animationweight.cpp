/*
 * Weighs a parameter table against the mascot's active events and tells whether today lies within
 * its optional date bounds. The choosing templates apply these to packages and to items.
 */
#include "animationweight.h"

namespace AnimationWeight {

QDate readDate(const QString& value)
{
    if (value.isEmpty())
        return QDate();
    // A value that does not parse gives an invalid date, and an invalid date sets no bound.
    return QDate::fromString(value, QStringLiteral("yyyyMd"));
}

bool withinDates(const QHash<QString, QString>& params, const QDate& today)
{
    const QDate start = readDate(params.value(QStringLiteral("dateStart")));
    const QDate stop = readDate(params.value(QStringLiteral("dateStop")));
    if (start.isValid() && start > today)
        return false;
    if (stop.isValid() && stop < today)
        return false;
    return true;
}

int weigh(const QHash<QString, QString>& params, const MascotContext& context)
{
    int sum = 0;
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        // Every parameter counts whatever its name. "true" adds that event's weight only while the
        // event is active. A number such as 3 adds three times the weight the context gives that
        // name. Other text and 0 add nothing.
        if (it.value() == QLatin1String("true")) {
            if (context.hasEvent(it.key()))
                sum += context.eventWeight(it.key());
            continue;
        }
        bool ok = false;
        const int n = it.value().toInt(&ok, 10);
        if (ok && n != 0)
            sum += n * context.eventWeight(it.key());
    }
    return sum;
}

} // namespace AnimationWeight
