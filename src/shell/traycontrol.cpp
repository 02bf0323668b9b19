#include "traycontrol.h"

#include "animatediconcontroller.h"
#include "bguistats.h"
#include "bmessagebox.h"
#include "bwindow.h"
#include "ibutton.h"
#include "itools.h"
#include "moduleregistry.h"
#include "moduletargets.h"
#include "modulewindow.h"
#include "shelltext.h"
#include "shelltray.h"
#include "trayicon.h"
#include "updatenotices.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>

#include <algorithm>

namespace {

TrayControl::IconFactory& iconFactory()
{
    static TrayControl::IconFactory factory;
    return factory;
}

} // namespace

TrayHost::~TrayHost() = default;

void TrayControl::setIconFactory(const IconFactory& factory)
{
    iconFactory() = factory;
}

int TrayControl::blinkIntervalMs(double seconds)
{
    if (!(seconds > 0))
        return -1;
    const double bounded = qMin(seconds, 5.0);
    if (bounded <= 0.2)
        return 200;
    return int(bounded * 1000);
}

TrayControl::TrayControl(TrayHost* host, ModuleRegistry* modules, QObject* parent)
    : QObject(parent), _host(host), _modules(modules), _blinkTimer(new QTimer(this))
{
    connect(_blinkTimer, &QTimer::timeout, this, &TrayControl::connectionBlink);
}

TrayControl::~TrayControl()
{
    deleteMenus();
}

void TrayControl::createIcon()
{
    if (!_systray)
        _systray = new QSystemTrayIcon(this);
    if (!_trayIcon) {
        if (iconFactory())
            _trayIcon = iconFactory()(_systray, this);
        if (!_trayIcon)
            _trayIcon = new SystemTrayIcon(_systray, this);
    }
    connect(_trayIcon, &TrayIcon::activated, this, &TrayControl::trayActivated);
    updateIcon();
    // Without a tray on the desktop (a server, the tests) there is nothing to
    // show; the picture, tooltip and menu are kept up to date all the same.
    if (_trayIcon->isSystemTrayAvailable())
        _trayIcon->show();
}

bool TrayControl::isMovingBytes(const QString& module) const
{
    // The picture shows transfers moving only while their bytes move: not
    // while they only connect, as their rows say.
    const ModuleWindow* w = _modules->window(module);
    return w && w->isMovingBytes();
}

void TrayControl::updateIcon()
{
    // The table holds its modules by name; the tooltip lists them in that order.
    QStringList names = _modules->names();
    std::sort(names.begin(), names.end());
    QList<ShellTray::ModuleLine> lines;
    bool waiting = false;
    for (const QString& name : qAsConst(names)) {
        if (ModuleWindow* w = _modules->window(name)) {
            lines << ShellTray::ModuleLine{w->windowTitle(), w->status()};
            waiting = waiting || w->isWaitingForConnection();
        }
    }
    const ShellTray::State state =
        ShellTray::state(ShellTray::appTitle(), _host->isLogging(), _host->isLogged(),
                         isMovingBytes(ModuleRegistry::uploaderName()),
                         isMovingBytes(ModuleRegistry::downloaderName()), lines, waiting);

    _picture = state.picture;
    AnimatedIconController::play(state.picture, this, QSize(-1, -1));

    if (_trayIcon)
        _trayIcon->setToolTip(state.toolTip);
}

void TrayControl::setPixmap(const QPixmap& pixmap)
{
    if (_trayIcon)
        _trayIcon->setIcon(QIcon(pixmap));
}

QMenu* TrayControl::buildContextMenu(PopupMenuType type, QWidget* parent)
{
    auto* menu = new QMenu(type == TrayMenu ? nullptr : parent);
    QAction* beforeAction = nullptr;

    if (type == TrayMenu || type == PanelMenu || type == AnimationMenu) {
        TrayHost* host = _host.get();
        const bool logged = host->isLogged();
        auto add = [menu](const QString& text, const char* icon) {
            QAction* a = menu->addAction(text);
            if (icon)
                a->setIcon(load_icon(QLatin1String(icon)));
            return a;
        };
        auto on = [this](QAction* action, std::function<void()> run) {
            connect(action, &QAction::triggered, this, std::move(run));
        };

        if (type != PanelMenu)
            on(add(shellTr("&Bring panel to front"), "icon-activate_panel"),
               [host] { host->activatePanel(); });
        if (logged)
            on(add(shellTr("www.%1/%2").arg(host->domain(), host->accountName()), "icon-webpage"),
               [host] { host->openWebUser(); });
        else
            on(add(shellTr("www.%1").arg(host->domain()), "icon-webmain"), [host] { host->openWebHome(); });
        menu->addSeparator();

        ModuleWindow* uploaderWindow = _modules->uploaderWindow();
        if (UploadTarget* uploader = _modules->uploader()) {
            QAction* files = add(shellTr("Upload &files..."), "icon-hdd");
            files->setEnabled(logged);
            connect(files, &QAction::triggered, uploaderWindow, [uploader] { uploader->addFilesDialog(); });
            QAction* screenshot = add(shellTr("Upload sc&reenshot..."), "icon-screenshot");
            screenshot->setEnabled(logged);
            connect(screenshot, &QAction::triggered, uploaderWindow,
                    [uploader] { uploader->uploadScreenshot(); });
            beforeAction = menu->addSeparator();
        }

        QAction* mascot = add(shellTr("Show &Drommel"), "icon-anim-toggle-visible");
        mascot->setCheckable(true);
        mascot->setChecked(host->mascot() && host->mascot()->isVisible());
        connect(mascot, &QAction::triggered, this, [host](bool visible) { host->setMascotVisible(visible); });
        on(add(shellTr("&Settings"), "icon-settings"), [host] { host->openSettings(); });
        menu->addSeparator();
        on(add(shellTr("&About"), nullptr), [host] { host->about(); });
        on(add(shellTr("&Help"), "icon-help"), [host] { host->showHelp(); });
        menu->addSeparator();
        if (logged)
            on(add(shellTr("Log&out"), "icon-logout"), [host] { host->logout(); });
        else
            on(add(shellTr("&Login"), "icon-login"), [host] { host->showLogin(); });
        on(add(shellTr("&Quit"), nullptr), [host] { host->quit(); });
    }

    emit contextMenuCreated(menu, int(type), beforeAction);

    if (type == TrayMenu)
        setMenu(menu);
    if (parent && type != TrayMenu) {
        menu->setObjectName(QStringLiteral("contextMenu"));
        BGuiStats::instance()->addMenu(menu);
    }
    return menu;
}

void TrayControl::setMenu(QMenu* menu)
{
    if (_menu == menu)
        return;
    // A menu the user has open stays until the user picks from it or
    // dismisses it: a new login state or an upload's news never take it
    // away. The newest menu waits for it and takes its place then.
    if (_menu && _menu->isVisible()) {
        if (_pendingMenu && _pendingMenu != menu)
            _pendingMenu->deleteLater();
        _pendingMenu = menu;
        connect(_menu, &QMenu::aboutToHide, this, &TrayControl::takePendingMenu, Qt::UniqueConnection);
        return;
    }
    // The tray gets the new menu before the old one goes, so it never holds
    // a menu that is being deleted.
    if (_trayIcon)
        _trayIcon->setContextMenu(menu);
    if (_menu)
        _menu->deleteLater();
    _menu = menu;
}

void TrayControl::takePendingMenu()
{
    // After the hide: the action the user picked is triggered first.
    QTimer::singleShot(0, this, [this] {
        QMenu* pending = _pendingMenu;
        _pendingMenu = nullptr;
        if (pending)
            setMenu(pending);
    });
}

void TrayControl::panelMenuRequest(const QPoint& pos)
{
    BWindow* panel = _host->panel();
    if (!panel)
        return;
    QPointer<QMenu> menu = buildContextMenu(PanelMenu, panel);
    menu->exec(panel->mapToGlobal(pos));
    delete menu.data();
}

void TrayControl::animationMenuRequest(const QPoint& pos)
{
    QPointer<QWidget> mascot = _host->mascot();
    if (!mascot)
        return;
    QPointer<QMenu> menu = buildContextMenu(AnimationMenu, mascot);
    // The mini menu stays away while this menu is open.
    mascot->setProperty("MiniMenuBlock", true);
    menu->exec(mascot->mapToGlobal(pos));
    // An entry of the menu may take the mascot, and the menu with it, away.
    if (mascot)
        mascot->setProperty("MiniMenuBlock", false);
    delete menu.data();
}

void TrayControl::startBlinking(double seconds)
{
    const int interval = blinkIntervalMs(seconds);
    if (interval > 0)
        _blinkTimer->start(interval);
    else
        _blinkTimer->stop(); // a period of 0 or less keeps the overlay still
}

void TrayControl::stopBlinking()
{
    _blinkTimer->stop();
}

bool TrayControl::isBlinking() const
{
    return _blinkTimer->isActive();
}

int TrayControl::blinkInterval() const
{
    return _blinkTimer->interval();
}

void TrayControl::connectionBlink()
{
    if (_host->isLogged()) {
        emit logoOverlayIconChanged(QString());
        return;
    }
    QString current;
    if (BWindow* panel = _host->panel()) {
        if (IButton* logo = panel->button(BWindow::LogoButton))
            current = logo->overlayIconName();
    }
    emit logoOverlayIconChanged(ShellTray::nextConnectionOverlay(false, current));
}

void TrayControl::trayActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger)
        return;
    const Qt::KeyboardModifiers both = Qt::ShiftModifier | Qt::ControlModifier;
    if ((QApplication::keyboardModifiers() & both) != both) {
        // A plain left click on the tray icon shows or hides the panel, as
        // the tray icons of this desktop do; the menu stays on the right
        // button.
        if (QWidget* login = _host->loginWindow()) {
            login->raise();
            login->activateWindow();
        } else if (_host->panel() && _host->isLogged()) {
            _host->togglePanel();
        }
        return;
    }
    // Named as the about window names the program.
    BMessageBox::information(nullptr, shellTr("About"),
                             QStringLiteral("<b>%1</b><br>\n%2: %3")
                                 .arg(UpdateNotices::programName(ShellTray::appTitle()).toHtmlEscaped(),
                                      shellTr("Version"), UpdateNotices::clientVersion().text()),
                             QMessageBox::Ok);
}

void TrayControl::hide()
{
    if (_systray)
        _systray->hide();
}

void TrayControl::deleteMenus()
{
    delete _menu;
    _menu = nullptr;
    delete _pendingMenu.data();
}
