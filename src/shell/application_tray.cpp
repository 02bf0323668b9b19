// The tray icon (picture and tooltip of the connection and the transfers),
// the three context menus of the client, the no-connection blink of the
// window logos and the version box of the tray.
#include "application.h"

#include "animatediconcontroller.h"
#include "bguistats.h"
#include "bmessagebox.h"
#include "ibutton.h"
#include "itools.h"
#include "mascotbase.h"
#include "moduletargets.h"
#include "modulewindow.h"
#include "netmanager.h"
#include "netprotokiv.h"
#include "shelltray.h"
#include "trayicon.h"
#include "updatenotices.h"
#include "vantorkiv.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>

#include <algorithm>

namespace {

Application::TrayIconFactory& trayIconFactory()
{
    static Application::TrayIconFactory factory;
    return factory;
}

bool isBusyWindow(const ModuleWindow* window)
{
    return window && window->isBusy();
}

} // namespace

void Application::setTrayIconFactory(const TrayIconFactory& factory)
{
    trayIconFactory() = factory;
}

void Application::createSystemTray()
{
    if (!_systray)
        _systray = new QSystemTrayIcon(this);
    if (!_trayIcon) {
        if (trayIconFactory())
            _trayIcon = trayIconFactory()(_systray, this);
        if (!_trayIcon)
            _trayIcon = new SystemTrayIcon(_systray, this);
    }
    connect(_trayIcon, &TrayIcon::activated, this, &Application::trayActivated);
    updateSysTrayIcon();
    // Without a tray on the desktop (a server, the tests) there is nothing to
    // show; the picture, tooltip and menu are kept up to date all the same.
    if (_trayIcon->isSystemTrayAvailable())
        _trayIcon->show();
}

bool Application::isUploading() const
{
    return isBusyWindow(_modules->uploaderWindow());
}

bool Application::isDownloading() const
{
    return isBusyWindow(_modules->downloaderWindow());
}

bool Application::isPlaying() const
{
    return isBusyWindow(_modules->playerWindow());
}

void Application::updateSysTrayIcon()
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
    const ShellTray::State state = ShellTray::state(ShellTray::appTitle(), isLogging(), isLogged(),
                                                    isUploading(), isDownloading(), lines, waiting);

    _trayPicture = state.picture;
    AnimatedIconController::play(state.picture, this, QSize(-1, -1));

    if (_trayIcon)
        _trayIcon->setToolTip(state.toolTip);
}

void Application::setPixmap(const QPixmap& pixmap)
{
    if (_trayIcon)
        _trayIcon->setIcon(QIcon(pixmap));
}

QMenu* Application::buildContextMenu(PopupMenuType type, QWidget* parent)
{
    auto* menu = new QMenu(type == TrayMenu ? nullptr : parent);
    QAction* beforeAction = nullptr;

    if (type == TrayMenu || type == PanelMenu || type == AnimationMenu) {
        const bool logged = isLogged();
        auto add = [menu](const QString& text, const char* icon) {
            QAction* a = menu->addAction(text);
            if (icon)
                a->setIcon(load_icon(QLatin1String(icon)));
            return a;
        };

        if (type != PanelMenu)
            connect(add(tr("&Bring panel to front"), "icon-activate_panel"), &QAction::triggered, this,
                    &Application::activatePanelWindow);
        NetProtoKiv* proto = protoKiv();
        if (logged)
            connect(add(tr("www.%1/%2").arg(_domain, proto ? proto->userName() : QString()), "icon-webpage"),
                    &QAction::triggered, this, &Application::openWebUser);
        else
            connect(add(tr("www.%1").arg(_domain), "icon-webmain"), &QAction::triggered, this,
                    &Application::openWebHome);
        menu->addSeparator();

        ModuleWindow* uploaderWindow = _modules->uploaderWindow();
        if (UploadTarget* uploader = _modules->uploader()) {
            QAction* files = add(tr("Upload &files..."), "icon-hdd");
            files->setEnabled(logged);
            connect(files, &QAction::triggered, uploaderWindow, [uploader] { uploader->addFilesDialog(); });
            QAction* screenshot = add(tr("Upload sc&reenshot..."), "icon-screenshot");
            screenshot->setEnabled(logged);
            connect(screenshot, &QAction::triggered, uploaderWindow,
                    [uploader] { uploader->uploadScreenshot(); });
            beforeAction = menu->addSeparator();
        }

        QAction* mascot = add(tr("Show &Drommel"), "icon-anim-toggle-visible");
        mascot->setCheckable(true);
        mascot->setChecked(_animation && _animation->isVisible());
        connect(mascot, &QAction::triggered, this, &Application::animationToggleVisible);
        connect(add(tr("&Settings"), "icon-settings"), &QAction::triggered, this, [this] { settingsOpen(); });
        menu->addSeparator();
        connect(add(tr("&About"), nullptr), &QAction::triggered, this, &Application::about);
        connect(add(tr("&Help"), "icon-help"), &QAction::triggered, this, [this] { showHelp(); });
        menu->addSeparator();
        if (logged)
            connect(add(tr("Log&out"), "icon-logout"), &QAction::triggered, this, &Application::logout);
        else
            connect(add(tr("&Login"), "icon-login"), &QAction::triggered, this, [this] { loginWindow(); });
        connect(add(tr("&Quit"), nullptr), &QAction::triggered, this, [this] { close(); });
    }

    emit contextMenuCreated(menu, int(type), beforeAction);

    if (type == TrayMenu)
        setSystrayMenu(menu);
    if (parent && type != TrayMenu) {
        menu->setObjectName(QStringLiteral("contextMenu"));
        BGuiStats::instance()->addMenu(menu);
    }
    return menu;
}

void Application::setSystrayMenu(QMenu* menu)
{
    if (_systrayMenu == menu)
        return;
    // A menu the user has open stays until the user picks from it or
    // dismisses it: a new login state or an upload's news never take it
    // away. The newest menu waits for it and takes its place then.
    if (_systrayMenu && _systrayMenu->isVisible()) {
        if (_pendingSystrayMenu && _pendingSystrayMenu != menu)
            _pendingSystrayMenu->deleteLater();
        _pendingSystrayMenu = menu;
        connect(_systrayMenu, &QMenu::aboutToHide, this, &Application::takePendingSystrayMenu,
                Qt::UniqueConnection);
        return;
    }
    // The tray gets the new menu before the old one goes, so it never holds
    // a menu that is being deleted.
    if (_trayIcon)
        _trayIcon->setContextMenu(menu);
    if (_systrayMenu)
        _systrayMenu->deleteLater();
    _systrayMenu = menu;
}

void Application::takePendingSystrayMenu()
{
    // After the hide: the action the user picked is triggered first.
    QTimer::singleShot(0, this, [this] {
        QMenu* pending = _pendingSystrayMenu;
        _pendingSystrayMenu = nullptr;
        if (pending)
            setSystrayMenu(pending);
    });
}

void Application::panelMenuRequest(const QPoint& pos)
{
    if (!_panel)
        return;
    QPointer<QMenu> menu = buildContextMenu(PanelMenu, _panel);
    menu->exec(_panel->mapToGlobal(pos));
    delete menu.data();
}

void Application::animationMenuRequest(const QPoint& pos)
{
    if (!_animation)
        return;
    QPointer<QWidget> mascot = _animation;
    QPointer<QMenu> menu = buildContextMenu(AnimationMenu, mascot);
    // The mini menu stays away while this menu is open.
    mascot->setProperty("MiniMenuBlock", true);
    menu->exec(mascot->mapToGlobal(pos));
    // An entry of the menu may take the mascot, and the menu with it, away.
    if (mascot)
        mascot->setProperty("MiniMenuBlock", false);
    delete menu.data();
}

void Application::connectionBlink()
{
    if (_netManager && _netManager->isLogged()) {
        emit logoOverlayIconChanged(QString());
        return;
    }
    QString current;
    if (_panel) {
        if (IButton* logo = _panel->button(BWindow::LogoButton))
            current = logo->overlayIconName();
    }
    emit logoOverlayIconChanged(ShellTray::nextConnectionOverlay(false, current));
}

void Application::trayActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger)
        return;
    const Qt::KeyboardModifiers both = Qt::ShiftModifier | Qt::ControlModifier;
    if ((QApplication::keyboardModifiers() & both) != both) {
        // A plain left click on the tray icon shows or hides the panel, as
        // the tray icons of this desktop do; the menu stays on the right
        // button.
        if (_loginWindow) {
            _loginWindow->raise();
            _loginWindow->activateWindow();
        } else if (_panel && isLogged()) {
            togglePanelWindow();
        }
        return;
    }
    // Named as the about window names the program.
    const QString title = apptitle.isEmpty() ? appname : apptitle;
    BMessageBox::information(nullptr, tr("About"),
                             QStringLiteral("<b>%1</b><br>\n%2: %3")
                                 .arg(UpdateNotices::programName(title).toHtmlEscaped(), tr("Version"),
                                      UpdateNotices::clientVersion().text()),
                             QMessageBox::Ok);
}
