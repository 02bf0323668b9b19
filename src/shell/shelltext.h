#pragma once

#include <QCoreApplication>
#include <QString>

// The shell's user texts are translated in one context, whichever of its
// parts shows them.
inline QString shellTr(const char* source, const char* comment = nullptr, int n = -1)
{
    return QCoreApplication::translate("Application", source, comment, n);
}
