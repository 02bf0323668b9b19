// The panel, the desktop mascot and the mini menu: showing, hiding and
// toggling the panel and bringing it back onto a screen, the module windows
// that open with it, the mascot's life and visibility, the welcome screen,
// where notification pop-ups appear, transparency under the mouse and the
// background style by login state.
#include "application.h"
#include "application_p.h"

#include "bdebug.h"
#include "bdesktop.h"
#include "bgeom.h"
#include "bnotificationhintmanager.h"
#include "hintregion.h"
#include "ibutton.h"
#include "mascotbase.h"
#include "minimenu.h"
#include "modulewindow.h"
#include "settings.h"
#include "systools.h"
#include "trayicon.h"
#include "vantorkiv.h"
#include "windowmanager.h"

#include <QApplication>
#include <QSignalBlocker>
#include <QScopedValueRollback>
#include <QTimer>

namespace {

const QStringList miniMenuModules = {QStringLiteral("uploader"), QStringLiteral("player"),
                                     QStringLiteral("downloader")};

} // namespace

HintPlace placeHints(bool mascotVisible, const HintTargets& targets)
{
    if (mascotVisible && targets.mascot && targets.mascot())
        return HintPlace::Mascot;
    if (mascotVisible && targets.tray && targets.tray())
        return HintPlace::Tray;
    if (targets.corner)
        targets.corner();
    return HintPlace::Corner;
}

// --- the panel ---------------------------------------------------------------------

void Application::activatePanelWindow()
{
    if (!_panel)
        return;
    // The window manager's way in front: it also maps a panel that the
    // window manager lost although it counts as shown.
    if (WindowManager::_instance) {
        WindowManager::_instance->setForegroundWindow(_panel);
    } else {
        _panel->show();
        _panel->raise();
        _panel->activateWindow();
    }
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
    if (!active && Settings::debugQuitOnPanelClose.get()) {
        bDebug(6) << "Application: quit on panel close";
        close(false, 0);
    }
    if (!isQuitRequested())
        Settings::panelVisible.set(active);
    if (active) {
        Settings::applicationRequestDefaultConfig.set(false);
        QStringList names = Settings::applicationActiveModules.get();
        bool any = false;
        for (const QString& name : qAsConst(names))
            any = any || isModuleExpected(name);
        if (!any && Settings::panelModulesAlwaysVisible.get())
            names = QStringList{Settings::panelDefaultModule.get()};
        for (const QString& name : qAsConst(names)) {
            if (!isModuleExpected(name) || _modules->isActive(name))
                continue;
            // Not made yet: its button shows it open, and the window opens
            // as soon as it is made.
            if (_modulesPending) {
                const QScopedValueRollback<bool> buttonsOnly(_settingModuleButtons, true);
                emit moduleActivated(name, true);
                continue;
            }
            emit moduleActivated(name, true);
            moduleActivate(name, true);
        }
        bDebug(6) << "Application::panelActivated" << active << names;
    } else {
        // Remembered for the next time the panel shows, in the order of the
        // module table; before the modules are made, those still to open.
        if (_modulesPending) {
            const QStringList names = checkedModuleButtons();
            const QScopedValueRollback<bool> buttonsOnly(_settingModuleButtons, true);
            for (const QString& name : names)
                emit moduleActivated(name, false);
            Settings::applicationActiveModules.set(names);
            bDebug(6) << "Application::panelActivated" << active << names;
            return;
        }
        QStringList names;
        for (const QString& name : miniMenuModules) {
            if (_modules->isActive(name))
                names << name;
        }
        for (const QString& name : _modules->activeNames()) {
            if (!names.contains(name))
                names << name;
        }
        for (const QString& name : qAsConst(names))
            moduleActivate(name, false);
        Settings::applicationActiveModules.set(names);
        bDebug(6) << "Application::panelActivated" << active << names;
    }
}

QStringList Application::checkedModuleButtons() const
{
    QStringList names;
    if (!_panel)
        return names;
    for (const QString& name : miniMenuModules) {
        if (IButton* button = _panel->moduleButton(name)) {
            if (button->isChecked())
                names << name;
        }
    }
    return names;
}

bool Application::hasPanelActive() const
{
    QList<BWindow*> windows;
    if (_panel)
        windows << _panel;
    for (ModuleWindow* w : _modules->windows())
        windows << w;
    QWidget* active = QApplication::activeWindow();
    WindowManager* wm = WindowManager::_instance;
    for (BWindow* w : qAsConst(windows)) {
        if (active && active == w)
            return true;
        if (wm && w->frame() && wm->isWholeWindowVisible(w->frame()))
            return true;
    }
    return false;
}

void Application::togglePanelWindow()
{
    if (hasPanelActive())
        hidePanelWindow();
    else
        activatePanelWindow();
}

void Application::screenCountChanged(int)
{
    if (!hasPanelActive()) {
        // Not in front: left where it is, only pulled inside what remains.
        keepDockedGroupOnScreen();
        return;
    }
    // Showing it again checks that it is still on a screen.
    hidePanelWindow();
    QTimer::singleShot(500, this, &Application::activatePanelWindow);
}

void Application::fullScreenCheck()
{
    if (!Settings::appearanceHideIfFullscreen.get() || !WindowManager::_instance)
        return;
    const bool fullScreen = WindowManager::_instance->isOtherInFullScreenMode();
    if (_panelVisible && _panel && fullScreen == _panel->isVisible())
        _panel->setVisible(!fullScreen);
    if (_animation && _animationVisible)
        _animation->setVisible(!fullScreen);
}

// --- the mascot --------------------------------------------------------------------

void Application::animationEnable(bool enabled)
{
    if (enabled == (_animation != nullptr))
        return;
    if (enabled) {
        // The mascot shows and drives the modules.
        ensureModules();
        _animationVisible = true;
        const MascotFactory& factory = applicationAnimationFactory();
        _animation = factory ? factory(_moduleHost) : nullptr;
        if (!_animation) {
            qWarning() << "Application: no mascot can be made";
            _animationVisible = false;
            resetHintRegion();
            return;
        }
        _animation->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(_animation, &QWidget::customContextMenuRequested, _tray, &TrayControl::animationMenuRequest);
        connect(_animation, &MascotBase::entered, this, &Application::opacityOnEnter);
        connect(_animation, &MascotBase::activated, this, &Application::togglePanelWindow);
        connect(this, &Application::windowRemapped, _animation, &MascotBase::windowRemapped,
                Qt::QueuedConnection);

        for (const QString& name : _modules->names()) {
            ModuleWindow* w = _modules->window(name);
            if (!w)
                continue;
            // The mascot shows each module's status in a label of its own.
            MascotBase* mascot = _animation;
            connect(w, &ModuleWindow::moduleStatusChanged, _animation,
                    [mascot, name](const QString& status) { mascot->showModuleStatus(status, name); });
            connect(w, &ModuleWindow::addAnimationEvent, _animation, &MascotBase::addEvent);
            connect(w, &ModuleWindow::removeAnimationEvent, _animation, &MascotBase::removeEvent);
            _animation->showModuleStatus(w->status(), name);
            // A name both know keeps the module's weight.
            QHash<QString, int>& weights = _animation->eventWeights();
            const QHash<QString, int> events = w->animationEvents();
            for (auto e = events.cbegin(); e != events.cend(); ++e)
                weights.insert(e.key(), e.value());
        }
        if (Settings::animationTransparent.get())
            _animation->setWindowOpacity(Settings::animationOpacity.get() / 100.0);
        // The mascot stays on the desktop beside the other windows; its
        // appearance never takes the keyboard from the login form.
        _animation->setAttribute(Qt::WA_ShowWithoutActivating);
        _animation->show();
        if (WindowManager* wm = WindowManager::_instance) {
            wm->setWindowStickyFlag(_animation, true);
            wm->setWindowSkipTaskbar(_animation, true);
            wm->setWindowSkipPager(_animation, true);
        }
        if (Settings::applicationRequestDefaultConfig.get())
            showWelcomeScreen();
    } else {
        // The anchored mini menu goes with the mascot; _miniMenu follows.
        _animation->hide();
        delete _animation;
        _animation = nullptr;
    }
    animationToggleVisible(enabled);
    resetHintRegion();
}

void Application::showWelcomeScreen()
{
    // The welcome screen has nothing of its own: it is what the skin draws
    // for it in a style sheet of that name. Without one it would be a bare
    // frame of a few pixels behind the mascot.
    const QString name = QStringLiteral("WelcomeScreen");
    if (load_css(name).isEmpty()) {
        bDebug(6) << "Application: the skin draws no welcome screen";
        return;
    }
    // It lies where the mascot stands, which stays above other windows: the
    // greeting comes in front of it.
    auto* welcome = new BWindow(name, QString(), nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    // A greeting only: it never takes the keyboard from the login form or
    // the panel that open beside it.
    welcome->setAttribute(Qt::WA_ShowWithoutActivating);
    welcome->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    welcome->setFocusPolicy(Qt::NoFocus);
    connect(welcome, &BWindow::hidden, welcome, &QObject::deleteLater);
    if (_panel)
        connect(_panel, &BWindow::shown, welcome, &QWidget::close);
    welcome->ensurePolished();
    const QString expression = Settings::welcomesplashGeom.get();
    const BGeom place(expression);
    const auto placeAtSize = [&] {
        const QRect r = place.geom(BDesktop::availableGeometry(-1),
                                   welcome->sizeHint().expandedTo(welcome->minimumSizeHint()));
        welcome->setGeometry(r);
        return r;
    };
    placeAtSize();
    welcome->show();
    // Its body is laid out once it shows, at the size the skin gives it:
    // placed again at that size, as the expression asks.
    const QRect r = placeAtSize();
    bDebug(6) << "Application: welcome screen at" << expression << r;
}

void Application::animationToggleVisible(bool visible)
{
    if (visible && !_animation) {
        // Making the mascot comes back here with it in place.
        animationEnable(true);
        return;
    }
    if (_animation)
        _animation->setVisible(visible);
    _animationVisible = visible;
    // A new tray menu, so that its mascot entry shows the new state.
    _tray->buildContextMenu(TrayMenu, nullptr);
    emit animationVisibilityChanged(visible);
    resetHintRegion();
}

void Application::resetHintRegion()
{
    if (!hintManager)
        return;
    HintTargets targets;
    targets.mascot = [this] { return hintManager->setHintRegion(_animation); };
    targets.tray = [this] {
        TrayIcon* icon = _tray->icon();
        return icon && icon->isSystemTrayAvailable() &&
               hintManager->setHintRegion(static_cast<BNotificationTray*>(icon));
    };
    targets.corner = [] { return hintManager->setHintRegion(BNotificationHintManager::TopRight); };
    const HintPlace place = placeHints(_animation && _animation->isVisible(), targets);
    bDebug(6) << "Application::resetHintRegion" << int(place);
}

// --- the mini menu -------------------------------------------------------------------

MiniMenu* Application::miniMenu() const
{
    return _miniMenu.data();
}

void Application::miniMenuEnable(bool confEnabled, bool enable)
{
    if (confEnabled && enable)
        ensureModules();
    if (!confEnabled || !enable || !_animation) {
        if (MiniMenu* menu = _miniMenu.data()) {
            menu->setAnchor(nullptr);
            menu->deleteLater();
        }
        _miniMenu = nullptr;
        return;
    }
    MiniMenu* menu = _miniMenu.data();
    if (!menu) {
        menu = new MiniMenu(nullptr);
        connect(menu, &MiniMenu::moduleActivated, this, &Application::moduleActivate);
        connect(this, &Application::moduleActivated, menu, &MiniMenu::moduleActivate);
        for (const QString& name : miniMenuModules)
            menu->addHiddenModule(name);
        _miniMenu = menu;
    }
    for (const QString& name : miniMenuModules) {
        if (!_modules->contains(name))
            continue;
        menu->setModuleVisible(name, true);
        // The button shows whether the module is open now, without asking
        // the module to open or close.
        if (IButton* button = menu->moduleButton(name)) {
            const QSignalBlocker blocker(button);
            button->setChecked(_modules->isActive(name));
        }
    }
    menu->setAnchor(_animation);
}

// --- opacity and background ------------------------------------------------------------

void Application::opacityOnEnter(bool entered)
{
    QObject* from = sender();
    if (!from)
        return;
    bool panelOrModule = _panel && from == _panel;
    for (ModuleWindow* w : _modules->windows())
        panelOrModule = panelOrModule || from == w;
    if (panelOrModule) {
        if (!_panel || !Settings::panelTransparent.get() ||
            !Settings::panelDisableTransparentOnMouseOver.get())
            return;
        _panel->setWindowOpacity(entered ? 1.0 : Settings::panelOpacity.get() / 100.0);
        _panel->update();
        if (Settings::modulesTransparent.get()) {
            for (ModuleWindow* w : _modules->windows()) {
                w->setWindowOpacity(_panel->windowOpacity());
                w->update();
            }
        }
    } else if (_animation && from == _animation) {
        if (!Settings::animationTransparent.get() || !Settings::animationDisableTransparentOnMouseOver.get())
            return;
        _animation->setWindowOpacity(entered ? 1.0 : Settings::animationOpacity.get() / 100.0);
        _animation->update();
    }
}

void Application::setElementOpacity(const QString& element, double opacity)
{
    if (element == QLatin1String("panel") && _panel) {
        _panel->setWindowOpacity(opacity);
        _panel->update();
    } else if (element == QLatin1String("animation") && _animation) {
        _animation->setWindowOpacity(opacity);
        _animation->update();
    }
    if (element == QLatin1String("modules") ||
        (element == QLatin1String("panel") && Settings::modulesTransparent.get())) {
        for (ModuleWindow* w : _modules->windows()) {
            w->setWindowOpacity(opacity);
            w->update();
        }
    }
}

void Application::reloadPanelBackgroundStyle()
{
    const QString css = load_css(QStringLiteral("moduleBackgroundFrame"));
    const bool logged = isLogged();
    QList<BWindow*> windows;
    if (_panel)
        windows << _panel;
    for (ModuleWindow* w : _modules->windows())
        windows << w;
    for (BWindow* w : qAsConst(windows)) {
        w->setProperty("logged", logged);
        if (BFrame* background = w->backgroundFrame())
            background->setStyleSheet(css);
    }
}
