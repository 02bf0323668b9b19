#pragma once

#include "mascotcontext.h"

#include <QDate>
#include <QDebug>
#include <QList>

// Weighing and choosing, shared by packages and by the items of a package:
// both have parameters (_params), a weight (_weight) and a probability.
namespace AnimationWeight {

// A date parameter as "yyyyMd"; a null date sets no bound.
QDate readDate(const QString& value);

// True when today lies within the optional "dateStart" and "dateStop"
// (both inclusive).
bool withinDates(const QHash<QString, QString>& params, const QDate& today);

// The weight of one parameter table: a "true" value counts the name's
// weight while that event is active, a number n counts n times the weight.
int weigh(const QHash<QString, QString>& params, const MascotContext& context);

} // namespace AnimationWeight

template <typename T> void calculationWeight(const QList<T*>& candidates, const MascotContext& context)
{
    for (T* c : candidates)
        c->_weight = AnimationWeight::weigh(c->_params, context);
}

// The candidate of highest weight that today's dates allow; ties are broken
// at random by probability. Null when none may be chosen.
template <typename T> T* objectMostWeight(const QList<T*>& candidates, const MascotContext& context)
{
    const QDate today = context.today();
    QList<T*> kept;
    for (T* c : candidates) {
        if (AnimationWeight::withinDates(c->_params, today))
            kept << c;
    }
    int highest = -1;
    for (T* c : qAsConst(kept))
        highest = qMax(highest, c->_weight);
    QList<T*> top;
    for (T* c : qAsConst(kept)) {
        if (c->_weight == highest)
            top << c;
    }
    if (top.isEmpty()) {
        qWarning() << "objectMostWeight"
                   << "count == 0";
        return nullptr;
    }
    if (top.size() == 1)
        return top.first();
    qint64 sum = 0;
    for (T* c : qAsConst(top))
        sum += qMax(0, c->probability());
    // Tied candidates that may none of them be drawn: no choice rather than
    // a modulo by zero or by a negative sum.
    if (sum <= 0) {
        qWarning() << "objectMostWeight"
                   << "count == 0"
                   << "(probabilities add up to" << sum << ")";
        return nullptr;
    }
    const qint64 r = qint64(qMax(0, context.randomNumber())) % sum;
    qint64 total = 0;
    for (T* c : qAsConst(top)) {
        total += qMax(0, c->probability());
        if (total > r)
            return c;
    }
    return top.last();
}
