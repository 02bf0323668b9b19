// Showing and hiding the panel, and the slots of the shell whose behaviour
// comes with later work: the tray and its menus, the mascot and the mini
// menu, the login window, the remote commands and their routing, shutting
// the computer down when work is done, and the update notices. Each keeps
// the shape the rest of the client connects to, and records what reached it.
#include "application.h"

#include "bdebug.h"
#include "bdesktop.h"
#include "inifile.h"
#include "vantorkiv.h"

#include <cstdlib>

// --- panel, mascot and mini menu ----------------------------------------------------------

void Application::animationEnable(bool)
{
    ++_animationEnableCalls;
}

void Application::miniMenuEnable(bool, bool)
{
    ++_miniMenuEnableCalls;
}

void Application::animationToggleVisible(bool) {}

void Application::setElementOpacity(const QString& element, double opacity)
{
    if (element == QLatin1String("panel") && _panel)
        _panel->setWindowOpacity(opacity);
}

void Application::activatePanelWindow()
{
    if (!_panel)
        return;
    _panel->show();
    _panel->raise();
    _panel->activateWindow();
    _panelVisible = _panel->isVisible();
    // A panel left outside every screen comes back to the middle of one.
    const QRect inner = _panel->geometry().adjusted(16, 16, -16, -16);
    bool onScreen = false;
    for (int i = 0; i < BDesktop::screenCount(); ++i)
        onScreen = onScreen || !(inner & BDesktop::screenGeometry(i)).isNull();
    if (!onScreen) {
        QRect r = _panel->geometry();
        r.moveCenter(BDesktop::screenGeometry(-1).center());
        _panel->move(r.topLeft());
    }
    panelActivated(true);
}

void Application::hidePanelWindow()
{
    if (!_panel)
        return;
    panelActivated(false);
    _panel->hide();
    _panelVisible = _panel->isVisible();
}

void Application::panelActivated(bool active)
{
    IniFile::Ini* conf = configuration();
    if (!active && conf->getBool("debug", "quit-on-panel-close", false)) {
        bDebug(6) << "Application: quit on panel close";
        close(false, 0);
    }
    if (!isQuitRequested())
        conf->set(QStringLiteral("panel"), QStringLiteral("visible"), active);
    if (active) {
        conf->set(QStringLiteral("application"), QStringLiteral("request-default-config"), false);
        QStringList names = conf->getVariable("application", "active-modules", QVariant()).toStringList();
        bool any = false;
        for (const QString& name : qAsConst(names))
            any = any || _modules.contains(name);
        if (!any && conf->getBool("panel", "modules-always-visible", false))
            names = QStringList{conf->getString("panel", "default-module", QString())};
        for (const QString& name : qAsConst(names)) {
            if (!_modules.contains(name) || _modules.value(name).active)
                continue;
            emit moduleActivated(name, true);
            moduleActivate(name, true);
        }
        bDebug(6) << "Application::panelActivated" << active << names;
    } else {
        // Remembered for the next time the panel shows.
        QStringList names;
        for (auto it = _modules.cbegin(); it != _modules.cend(); ++it) {
            if (it.value().active)
                names << it.key();
        }
        for (const QString& name : qAsConst(names))
            moduleActivate(name, false);
        conf->set(QStringLiteral("application"), QStringLiteral("active-modules"), names);
        bDebug(6) << "Application::panelActivated" << active << names;
    }
}

void Application::togglePanelWindow()
{
    if (_panel && _panel->isVisible())
        hidePanelWindow();
    else
        activatePanelWindow();
}

void Application::opacityOnEnter(bool) {}
void Application::screenCountChanged(int) {}
