#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

class BWindow;
class ModuleRegistry;
class QAction;
class QMenu;
class QPixmap;
class QPoint;
class QTimer;
class QWidget;
class TrayIcon;

// The kinds of the shell's context menus.
enum PopupMenuType { TrayMenu = 0, PanelMenu = 1, AnimationMenu = 5 };

// What the tray icon and the context menus need of the application: the
// login state and the account they show, the windows they open at, and what
// their entries and a tray click do.
class TrayHost
{
public:
    virtual ~TrayHost();

    // Logged in (the network manager's flag) and a login in progress.
    virtual bool isLogged() const = 0;
    virtual bool isLogging() const = 0;
    // The service's domain and the account name the protocol logged in with.
    virtual QString domain() const = 0;
    virtual QString accountName() const = 0;
    // The panel, the mascot and the open login window; null while absent.
    virtual BWindow* panel() const = 0;
    virtual QWidget* mascot() const = 0;
    virtual QWidget* loginWindow() const = 0;

    // What the entries of the menus and a tray click do.
    virtual void activatePanel() = 0;
    virtual void togglePanel() = 0;
    virtual void openWebUser() = 0;
    virtual void openWebHome() = 0;
    virtual void setMascotVisible(bool visible) = 0;
    virtual void openSettings() = 0;
    virtual void about() = 0;
    virtual void showHelp() = 0;
    virtual void logout() = 0;
    virtual void showLogin() = 0;
    virtual void quit() = 0;
};

// The tray icon, whose picture and tooltip tell the connection and the
// transfers, the three context menus of the client (tray, panel, mascot),
// the no-connection blink of the window logos and the tray's version box.
class TrayControl : public QObject
{
    Q_OBJECT

public:
    // How the tray icon is driven (the desktop's by default; tests give a fake).
    using IconFactory = std::function<TrayIcon*(QSystemTrayIcon* icon, QObject* parent)>;
    static void setIconFactory(const IconFactory& factory);

    // The blink interval of the no-connection overlay for a period in
    // seconds: bounded to 200 ms .. 5 s; -1 for a period of 0 or less (no
    // blinking).
    static int blinkIntervalMs(double seconds);

    // Takes the host.
    TrayControl(TrayHost* host, ModuleRegistry* modules, QObject* parent);
    ~TrayControl() override;

    // Makes the tray icon and its driver, and shows it where the desktop has
    // a tray.
    void createIcon();
    QSystemTrayIcon* systray() const { return _systray; }
    TrayIcon* icon() const { return _trayIcon; }
    // The tray's current context menu.
    QMenu* menu() const { return _menu; }
    // The skin picture name the tray icon shows now.
    QString pictureName() const { return _picture; }

    // A new context menu of that kind; the caller owns it, except the tray
    // menu, which this keeps and sets on the tray.
    QMenu* buildContextMenu(PopupMenuType type, QWidget* parent);
    void setMenu(QMenu* menu);

    // The no-connection blink: started with a period in seconds (none for
    // a period of 0 or less), stopped at a login.
    void startBlinking(double seconds);
    void stopBlinking();
    bool isBlinking() const;
    int blinkInterval() const;

    // Shutdown: the icon leaves the desktop, later the menus go.
    void hide();
    void deleteMenus();

public slots:
    // Picture and tooltip of the tray icon, from the login state and the
    // modules' work and status.
    void updateIcon();
    // Each frame played for the tray picture.
    void setPixmap(const QPixmap& pixmap);
    // One blink step of the logo overlay.
    void connectionBlink();
    void panelMenuRequest(const QPoint& pos);
    void animationMenuRequest(const QPoint& pos);
    void trayActivated(QSystemTrayIcon::ActivationReason reason);

signals:
    // Emitted once for every built menu, after the shell's own entries.
    void contextMenuCreated(QMenu* menu, int type, QAction* beforeAction);
    // The overlay icon name for the title-bar logo of skinned windows.
    void logoOverlayIconChanged(const QString& iconName);

private:
    // The open tray menu was closed: a menu built meanwhile takes its place.
    void takePendingMenu();
    bool isMovingBytes(const QString& module) const;

    std::unique_ptr<TrayHost> _host;
    ModuleRegistry* _modules;
    QSystemTrayIcon* _systray = nullptr;
    TrayIcon* _trayIcon = nullptr;
    QString _picture;
    QMenu* _menu = nullptr;
    // A tray menu built while the current one was open: it takes the
    // current one's place once the user has closed it.
    QPointer<QMenu> _pendingMenu;
    QTimer* _blinkTimer;
};
