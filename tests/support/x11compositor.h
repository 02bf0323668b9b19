#pragma once

// For the suites that start and end a compositing manager (xcompmgr, whose
// path their build gives as VK_XCOMPMGR) on their own X display and look at
// what the screen shows.
#include "windowmanager.h"
#include "x11screen.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

// The compositing manager of the display, started and ended by the suite;
// ended at the latest when this goes.
class X11Compositor
{
public:
    explicit X11Compositor(WindowManager* wm) : _wm(wm), _changes(wm, &WindowManager::compositingChanged) {}
    ~X11Compositor()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(30000);
        }
    }

    // Starts or ends it and waits until the display told the window manager
    // (told, not found by asking). What went wrong, or nothing.
    QString set(bool on)
    {
        const int before = _changes.count();
        if (on) {
            _process.start(QStringLiteral(VK_XCOMPMGR), QStringList());
            if (!_process.waitForStarted(30000))
                return QStringLiteral("xcompmgr did not start");
        } else {
            _process.terminate();
            if (!_process.waitForFinished(30000))
                return QStringLiteral("xcompmgr did not end");
        }
        if (!QTest::qWaitFor([&] { return _changes.count() > before; }, 30000))
            return QStringLiteral("the display told no change");
        if (_changes.last().first().toBool() != on || _wm->hasCompositeManager() != on)
            return QStringLiteral("the window manager says the compositor is %1").arg(on ? "gone" : "there");
        return QString();
    }

private:
    WindowManager* _wm;
    QSignalSpy _changes;
    QProcess _process;
};
