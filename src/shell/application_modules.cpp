// The module registry: creating, showing, placing and removing the module
// windows, and what their work signals lead to.
#include "application.h"
#include "application_p.h"

#include "bdebug.h"
#include "bdesktop.h"
#include "minimenu.h"
#include "modulewindow.h"
#include "netprotokiv.h"
#include "settings.h"
#include "settingswindowbase.h"
#include "vantorkiv.h"

#include <QTimer>

QString Application::activeModuleName() const
{
    return _panel ? _panel->activeModuleName() : QString();
}

void Application::createModule(const QString& name)
{
    ModuleWindow* w = _modules->create(name, _panel, _moduleHost);
    if (!w)
        return;
    if (name == ModuleRegistry::uploaderName() && _fileServerOverride)
        connect(w, &ModuleWindow::forcedFileServerChanged, this, &Application::forcedFileServerChanged);
    if (name != ModuleRegistry::playerName())
        connect(w, &ModuleWindow::paused, this, &Application::downloaderOrUploaderPaused);
    w->setNetProtoKiv(protoKiv());

    connect(w, &ModuleWindow::moduleFinishedWork, this, &Application::moduleFinishedWork);
    connect(w, &ModuleWindow::moduleStartWork, this, &Application::moduleStartWork);
    connect(w, &ModuleWindow::moduleRaised, this, &Application::moduleRaise);
    connect(w, &ModuleWindow::moduleActivated, this, &Application::moduleActivate);
    if (_panel)
        connect(w, &ModuleWindow::moduleStatusChanged, _panel, &VantorKiv::moduleStatusChanged);
    connect(w, &ModuleWindow::moduleStatusChanged, _tray, &TrayControl::updateIcon);
    connect(w, &ModuleWindow::waitingForConnectionChanged, _tray, &TrayControl::updateIcon);
    connect(w, &ModuleWindow::movingBytesChanged, _tray, &TrayControl::updateIcon);
    connect(w, &BWindow::entered, this, &Application::opacityOnEnter);
    if (_settingsWindow)
        connect(_settingsWindow, &SettingsWindowBase::panelStickyToggled, w,
                QOverload<bool>::of(&BWindow::setSticky));

    if (_panel)
        w->setSticky(_panel->sticky());
    if (Settings::panelTransparent.get() && Settings::modulesTransparent.get())
        w->setWindowOpacity(Settings::panelOpacity.get() / 100.0);
    addCloseEventObserver(w);
    w->init();
    w->setProperty("logged", isLogged());
}

bool Application::isModuleExpected(const QString& name) const
{
    return _modules->contains(name) || (_modulesPending && ModuleRegistry::startModules().contains(name));
}

void Application::setModuleEnabled(const QString& name, bool enabled)
{
    // Switched off before it was made, it would come back with the others.
    ensureModules();
    if (_panel)
        _panel->setModuleEnabled(name, enabled);
    if (_modules->contains(name) == enabled)
        return;
    if (enabled) {
        if (!ModuleRegistry::startModules().contains(name))
            return;
        createModule(name);
    } else {
        ModuleWindow* w = _modules->window(name);
        ApplicationCloseEvent event;
        w->closeRequest(&event);
        if (event.refused)
            return;
        _modules->take(name);
        w->deleteLater();
    }
    if (_panel)
        _panel->setModuleVisible(name, enabled);
    if (_miniMenu)
        _miniMenu->setModuleVisible(name, enabled);
    moduleFinishedWork();
}

void Application::moduleActivate(const QString& name, bool active)
{
    if (_modulesPending && _settingModuleButtons)
        return;
    ensureModules();
    ModuleWindow* w = _modules->window(name);
    if (!w)
        return;
    w->moduleActivate(name, active);
    // The window's own signal may have brought us here again already.
    if (!_modules->contains(name) || _modules->isActive(name) == active)
        return;
    _modules->setActive(name, active);

    if (active) {
        if (_panel) {
            // The side and the alignment are chosen on the panel's own
            // screen: on the whole desktop a window could be docked into
            // another screen's part, or into a corner no screen shows.
            const QRect P = _panel->windowFrameGeometry();
            const QRect D = BDesktop::availableGeometry(BDesktop::screenNumber(P.center()));
            const QRect M = w->windowFrameGeometry();
            const int m = w->panelMargin();
            int x = P.left() - M.width() - m;
            if (x < D.left())
                x = P.right() + 1 + m;
            int y = P.top();
            w->setBottomAligned(false);
            if (Settings::appearancePanelAllowBottomAlignment.get() &&
                P.top() + M.height() > D.bottom() + 1) {
                y = P.bottom() + 1 - M.height();
                w->setBottomAligned(true);
            }
            w->syncMove(QPoint(x, y));
            // Once the user has dragged the group elsewhere it is brought
            // back inside too.
            connect(w, &BWindow::dragFinished, this, &Application::keepDockedGroupOnScreen,
                    Qt::UniqueConnection);
            keepDockedGroupOnScreen();
            // And again once the window has laid out what it shows.
            QTimer::singleShot(0, this, &Application::keepDockedGroupOnScreen);
        }
    } else if (_panel) {
        _panel->activateWindow();
    }
    emit moduleActivated(name, active);
}

void Application::keepDockedGroupOnScreen()
{
    if (!_panel || !_panel->isVisible())
        return;
    const QRect P = _panel->windowFrameGeometry();
    QRect group = P;
    QList<ModuleWindow*> docked;
    for (const QString& name : _modules->activeNames()) {
        ModuleWindow* w = _modules->window(name);
        if (w && w->isVisible()) {
            group |= w->windowFrameGeometry();
            docked << w;
        }
    }
    // A panel off every screen counts as on the primary one.
    const QRect area = BDesktop::availableGeometry(BDesktop::screenNumber(P.center()));
    if (!area.isValid())
        return;
    // Where the group is larger than the area, its top and left edges stay
    // inside: there are the title bars and their buttons.
    QPoint d;
    if (group.right() > area.right())
        d.setX(area.right() - group.right());
    if (group.left() + d.x() < area.left())
        d.setX(area.left() - group.left());
    if (group.bottom() > area.bottom())
        d.setY(area.bottom() - group.bottom());
    if (group.top() + d.y() < area.top())
        d.setY(area.top() - group.top());
    if (d.isNull())
        return;
    bDebug(6) << "Application::keepDockedGroupOnScreen" << group << area << d;
    _panel->syncMove(P.topLeft() + d);
    for (ModuleWindow* w : qAsConst(docked))
        w->syncMove(w->windowFrameGeometry().topLeft() + d);
}

void Application::moduleRaise(const QString& name)
{
    // An activation that arrives after its window was hidden (the panel and
    // its module just went away) must not bring the panel back.
    auto* from = qobject_cast<QWidget*>(sender());
    if (from && !from->isVisible())
        return;
    if (name == QLatin1String("panel")) {
        for (ModuleWindow* w : _modules->windows())
            w->raise();
    } else if (_panel) {
        _panel->show();
        _panel->raise();
    }
}

int Application::uploadingCheckPeriodMs() const
{
    const int seconds = Settings::protoKivCheckEventsUploadingPeriod.get();
    return seconds > 0 ? seconds * 1000 : 1000;
}

void Application::moduleStartWork()
{
    _tray->updateIcon();
    ModuleWindow* uploader = _modules->uploaderWindow();
    if (uploader && sender() == uploader) {
        if (NetProtoKiv* proto = protoKiv())
            proto->registerCheckEventsInterval(uploadingCheckPeriodMs());
    }
    for (ModuleWindow* w : _modules->windows())
        w->setShutdownSystemEnabled(true);
}

void Application::moduleFinishedWork()
{
    _tray->updateIcon();
    ModuleWindow* uploader = _modules->uploaderWindow();
    if (uploader && sender() == uploader) {
        if (NetProtoKiv* proto = protoKiv())
            proto->unregisterCheckEventsInterval(uploadingCheckPeriodMs());
    }
    if (_afterWorkAction == 2) {
        if (!anyModuleIsWorking())
            logout();
        return;
    }
    const bool working = anyModuleIsWorking();
    if (!_shutdownSystem && _afterWorkAction != 1) {
        for (ModuleWindow* w : _modules->windows())
            w->setShutdownSystemEnabled(working);
    } else if (!working && (_shutdownSystem || !_modules->anyHasPendingWork())) {
        if (_shutdownSystem) {
            bDebug(6) << "Application::moduleFinishedWork(): Shutting down system";
            requestSystemShutdown();
        } else {
            bDebug(6) << "Application::moduleFinishedWork(): quitting app system";
            close(false, 0);
        }
    }
}

void Application::downloaderOrUploaderPaused(bool)
{
    _tray->updateIcon();
}
