/*
 * Holds the state shared between packages and decides whether a package's parameters name an
 * active event.
 */
#include "mascotcontext.h"

#include <QRandomGenerator>

MascotContext::MascotContext()
    : _frameCache(50), _random([] { return int(QRandomGenerator::global()->bounded(0x7fffffff)); }),
      _today([] { return QDate::currentDate(); })
{
}

MascotContext::~MascotContext() = default;

bool MascotContext::isEvent(const QHash<QString, QString>& params) const
{
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        // Exact match: {"wave": "true"} counts only while "wave" is active; "True" never counts.
        if (it.value() == QLatin1String("true") && _events.contains(it.key()))
            return true;
    }
    return false;
}
