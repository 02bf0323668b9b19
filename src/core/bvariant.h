#pragma once

#include <QString>
#include <QVariant>

// Lets a QLocale held in a QVariant be read as text: its name, language and
// country codes joined by an underscore ("pl_PL").
//
// Qt 5 offers no way to teach QVariant::toString() that conversion: it
// converts between two built-in types by its own table only, and refuses a
// registered converter for such a pair. So the conversion lives in
// BVariant::toString(), which code that may meet a locale in a variant calls
// in place of QVariant::toString(). It answers the locale's name while the
// hook is registered; every other variant converts exactly as QVariant does.
class BVariant
{
public:
    // Installs the hook; the application base calls it once at start.
    static void registerBVariant();
    // Puts back the state found by the matching registerBVariant().
    static void unregisterBVariant();
    static bool isRegistered();

    static QString toString(const QVariant& value);
};
