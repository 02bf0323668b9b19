#include "bvariant.h"

#include <QLocale>

namespace {

// Registrations not yet ended; the hook is in place while there is one.
int registrations = 0;

} // namespace

void BVariant::registerBVariant()
{
    ++registrations;
}

void BVariant::unregisterBVariant()
{
    if (registrations > 0)
        --registrations;
}

bool BVariant::isRegistered()
{
    return registrations > 0;
}

QString BVariant::toString(const QVariant& value)
{
    if (registrations > 0 && value.userType() == QMetaType::QLocale)
        return value.value<QLocale>().name();
    return value.toString();
}
