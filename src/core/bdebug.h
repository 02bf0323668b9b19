#pragma once

#include <QDebug>

// One global verbosity for every diagnostic of the program: 0 nothing,
// 1 the most important, 5 much, 9 everything including dumps. -1 while the
// start-up code has not set it yet, -2 when diagnostics are switched off.
// Warnings, critical and fatal messages are never gated.
class BDebug
{
public:
    static int _bDebugLevel;

    static bool enabled(int threshold) { return _bDebugLevel >= threshold; }
};

// A debug statement that is produced only when the debug level reaches the
// threshold; the stream expression after it is not evaluated otherwise:
//     bDebug(6) << "queue loaded" << count;
#define bDebug(threshold)                                                                                    \
    if (!BDebug::enabled(threshold)) {                                                                       \
    } else                                                                                                   \
        qDebug()

// Internal assertions print one warning line and let execution go on.
#define B_ASSERT(cond)                                                                                       \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            qWarning("%s ASSERT: %d %s", Q_FUNC_INFO, __LINE__, #cond);                                      \
    } while (0)
#define B_ASSERT_X(cond, message)                                                                            \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            qWarning("%s ASSERT: %d %s", Q_FUNC_INFO, __LINE__, qPrintable(QString(message)));               \
    } while (0)
