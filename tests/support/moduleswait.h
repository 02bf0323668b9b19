#pragma once
// The client makes its module windows right after the panel's first paint,
// from the event loop: a suite that drives the modules from the start waits
// for them here (or for the client going down, when they are never made).
#include "application.h"

#include <QTest>

inline bool waitForModules(Application* application, int timeoutMs = 60000)
{
    return QTest::qWaitFor(
        [application] { return application->areModulesMade() || application->isQuitRequested(); }, timeoutMs);
}
