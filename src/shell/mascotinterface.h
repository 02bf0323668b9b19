#pragma once

#include <QHash>
#include <QString>

// What the shell asks of the desktop mascot beyond its signals and slots.
// The mascot lives in a library above the shell and implements this next to
// its window class; the shell reaches it with a cast of the mascot window.
class MascotInterface
{
public:
    virtual ~MascotInterface() = default;

    // Event name to weight; the shell unites each module's events into it.
    virtual QHash<QString, int>& eventWeights() = 0;
    // Shows the text in that module's status label, created on first use.
    virtual void showModuleStatus(const QString& status, const QString& module) = 0;
};
