#pragma once

#include <QString>
#include <QtGlobal>

#include <type_traits>

namespace NumbersPrivate {
// The formatting of one magnitude; see humanReadableNumber.
QString humanReadableMagnitude(bool negative, quint64 magnitude, const QString& unit,
                               const QString& separator, int minPower);
} // namespace NumbersPrivate

// Writes a byte count (or any count) the way the client shows sizes and
// speeds: scaled by powers of 1024 with the prefixes K, M, G, T, P, E, Z, Y
// and, below 10, one decimal in the default locale ("1.5 KB", "10 KB",
// "1023 B"). Each division rounds up by just under a tenth.
//
// A null unit stands for "B" and a null separator for one blank; empty but
// non-null strings add nothing. With a minimum power above 0 the value is
// scaled at least that far ("0.5 KB" for 500 with minimum power 1).
// A negative value is written in plain digits unless a minimum power is
// asked for; then its magnitude is scaled and a minus sign put before it.
template <typename T>
QString humanReadableNumber(T value, const QString& unit = QString(), const QString& separator = QString(),
                            int minPower = 0)
{
    static_assert(std::is_integral<T>::value, "humanReadableNumber takes integer counts");
    using Unsigned = typename std::make_unsigned<T>::type;
    // The magnitude in unsigned arithmetic, so that the most negative value
    // has one too.
    const bool negative = value < 0;
    const quint64 magnitude = negative ? quint64(Unsigned(0) - Unsigned(value)) : quint64(value);
    return NumbersPrivate::humanReadableMagnitude(negative, magnitude, unit, separator, minPower);
}
