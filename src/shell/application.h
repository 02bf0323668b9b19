#pragma once

#include "arglist.h"
#include "baseapplication.h"
#include "kivevent.h"
#include "moduleregistry.h"
#include "traycontrol.h"
#include "tutorial.h"
#include "version.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>

class Application;
class BLoginForm;
class BLoginWindow;
class BMessageBox;
class BNotification;
class BrowserIntegrationManager;
class MascotBase;
class MiniMenu;
class ModuleHost;
class ModuleWindow;
class NetManager;
class NetReqFileList;
class NetProtoKiv;
class Plugin;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QMenu;
class QTimer;
class RemoteRouting;
class SettingsWindowBase;
class ShellServices;
class ShellUpdates;
class UUpdater;
class VantorKiv;

// The one application object, for the shell and the program. Modules reach
// the shell only through their ModuleHost, and the floors below the shell
// through the interfaces they declare and the program registers.
extern Application* app;

// The client's application object: it builds and starts everything the shell
// coordinates (network manager and protocol object, panel, tray icon, module
// windows, settings window, tutorial) and takes it down again in order.
//
// The module windows, the settings window and the mascot live in libraries
// above this one: the program registers how each is made (see
// setModuleFactory and its kin) before it builds the application object.
//
// The tray and the menus (TrayControl), the updater's use (ShellUpdates) and
// the remote commands with the URL routing (RemoteRouting) are parts of
// their own that it owns; each reaches the application through a host
// interface of its own.
class Application : public BaseApplication, public TutorialHost
{
    Q_OBJECT

public:
    // How a module window is made ("uploader", "player", "downloader"), the
    // settings window and the mascot. Each gets the application's host
    // interface, its one way to the application.
    using ModuleFactory = ModuleRegistry::Factory;
    using SettingsWindowFactory = std::function<SettingsWindowBase*(ModuleHost* host)>;
    using MascotFactory = std::function<MascotBase*(ModuleHost* host)>;
    static void setModuleFactory(const QString& name, const ModuleFactory& factory);
    static void setSettingsWindowFactory(const SettingsWindowFactory& factory);
    static void setAnimationFactory(const MascotFactory& factory);
    static void clearFactories();
    // The folder the browser plug-ins load from (default: the program's own).
    static void setBrowserPluginFolder(const QString& folder);

    // The restart exit code: the program entry starts the program again.
    static constexpr int restartExitCode = 1337;

    static QStringList _supportedMusicFiles;
    static QStringList _supportedMusicMimeTypes;
    static QString _drommelId;
    static QString _drommelName;
    static QString _uploaderFilePath;
    static QString _downloaderFilePath;
    static QString _confFilePath;
    static QString _playlistFilePath;

    // What the two option walks of start-up found.
    struct StartOptions
    {
        QString skin;            // "--skin" with a value
        bool expert = false;     // "--h4x0r" or "--chakier"
        bool install = false;    // "--install"
        bool fileServer = false; // "--file-server"
        QString fileServerName;  // its value (the last one wins)
        QString update;          // the value of "--update"
        bool hasUpdate = false;
    };
    // One walk (1 before the network objects exist, 2 after the updater had
    // its say); recognised options leave argv, argc shrinks.
    static void takeStartOptions(int& argc, char** argv, int pass, StartOptions* options);
    // The remote command in the arguments of a start, first or later: what
    // remains once the options that a start takes for itself are out, as
    // the walks of a first start take them (the application base's and the
    // shell's). A later start's settings file or debug level is never
    // mistaken for a file to open. "--file-server" is handed back apart:
    // it is a command of its own.
    struct StartCommand
    {
        QStringList args;
        QString fileServer; // the last "--file-server" value, "" when none
    };
    static StartCommand commandOfStart(const QStringList& args);
    // The program's icon: the sizes drawn at build time into the icon theme
    // folder beside the resources (share/icons/hicolor), else the theme's.
    static QIcon programIcon();

    Application(int& argc, char** argv, bool gui = true);
    ~Application() override;

    void init(int& argc, char** argv);

    // Accessors.
    VantorKiv* panel() const { return _panel; }
    bool isLogged() const;
    QString activeModuleName() const;
    // The settings window, made when it is first asked for: a start does not
    // wait for a window that is rarely opened. Null once the client is
    // going down.
    SettingsWindowBase* settingsWindow();
    // What the modules may ask of the application (see modulehost.h).
    ModuleHost* moduleHost() const { return _moduleHost; }
    Tutorial* tutorial() const { return _tutorial; }
    UUpdater* updater() const;
    NetManager* netManager() const { return _netManager; }
    int expertLevel() const { return _expertLevel; }
    bool isInstallRun() const { return _installRun; }
    bool fileServerOverride() const { return _fileServerOverride; }
    int shutdownSystemMode() const { return _shutdownSystemMode; }
    int afterWorkAction() const { return _afterWorkAction; }
    void setAfterWorkAction(int action) { _afterWorkAction = action; }
    // close: the work-done option, the factory reset and dropping the queues.
    bool isShutdownSystemOn() const { return _shutdownSystem; }
    void factorySetting(bool deleteUsersInfo, bool deleteQueues);
    void destroyQueues();
    QString domain() const { return _domain; }
    // Update hand-over and browser integration.
    ShellUpdates* updates() const { return _updates; }
    void downloadUpdate();
    QList<Plugin*> plugins() const { return _plugins; }
    BrowserIntegrationManager* browserIntegration() const { return _browserIntegration; }

    // Tray, menus and small services.
    TrayControl* tray() const { return _tray; }
    // A new context menu of that kind; the caller owns it, except the tray
    // menu, which the tray keeps.
    QMenu* buildContextMenu(PopupMenuType type, QWidget* parent);
    bool isUploading() const;
    bool isDownloading() const;
    bool isPlaying() const;
    QString translateLabel(const QString& text) const;
    void translateLabel(QWidget* widget) const;
    int jpegQuality() const;
    int imageQualityFromName(const QString& name) const;
    bool checkDefaultPlayer() const;
    QWidget* spyWidget() const { return _spyWidget; }
    bool isSpyEnabled() const { return _spyTimer != nullptr; }

    // The module windows: typed look-ups, the table and its work state.
    ModuleRegistry* modules() const { return _modules; }
    ModuleWindow* moduleWindow(const QString& name) const { return _modules->window(name); }
    QStringList moduleWindowNameList() const { return _modules->names(); }
    bool anyModuleIsWorking() const { return _modules->anyIsWorking(); }
    bool isModuleActive(const QString& name) const { return _modules->isActive(name); }
    // The module windows are made right after the panel's first paint, so
    // that a start shows the panel without waiting for them. Every way into
    // a module before then calls this first; it makes them (with what the
    // start does for them) once, and does nothing after that or once the
    // client is going down.
    void ensureModules();
    // The module windows of this start have been made (or never will be:
    // the client is going down).
    bool areModulesMade() const { return !_modulesPending; }

    // Protocol access, folders, web pages.
    NetProtoKiv* protoKiv() const;
    bool isQueuingPossible() const;
    bool isLogging() const;
    QString defaultDownloadFolder() const;
    QString defaultAppDownloadFolder() const;
    static QStringList lastUsedFolders(const QString& key);
    void setLastUsedFolders(const QString& key, const QStringList& folders);
    void displayFileServerOverride(const QString& name);
    // Sets the file-server override and shows the name.
    void forceFileServer(const QString& name);

    // Where the help and web pages are opened; tests capture them.
    using UrlOpener = std::function<bool(const QUrl&)>;
    static void setUrlOpener(const UrlOpener& opener);

    // Remote commands, URL routing, drops and uploads queued directly.
    RemoteRouting* remoteRouting() const { return _routing; }
    void addUrls(const QList<QUrl>& urls);
    void addUrl(const QUrl& url) { addUrls({url}); }
    NetReqFileList queueUpload(const QStringList& files, int folderId);
    QList<qint64> queueUploadIds(QStringList& files, int folderId);
    // Drops on the panel and the mascot (called from their own handlers).
    void dragEnterEvent(QDragEnterEvent* e);
    void dragMoveEvent(QDragMoveEvent* e);
    void dragLeaveEvent(QDragLeaveEvent* e);
    void dropEvent(QDropEvent* e);

    // --- login area
    // The open login window, or null.
    BLoginWindow* openLoginWindow() const;
    // Gives a login form the shell's texts and links.
    void loginFormLabels(BLoginForm* form);

    // Mascot and panel control: the mascot and the mini menu (null while
    // off), whether the panel or a module window is in front, where pop-ups
    // appear, and the background style by login state.
    MascotBase* animation() const { return _animation; }
    MiniMenu* miniMenu() const;
    bool hasPanelActive() const;
    void resetHintRegion();
    void reloadPanelBackgroundStyle();

    // Hears the name of each step of a shutdown as it starts (the order is
    // what matters: later steps need what earlier ones leave).
    static void setShutdownStepListener(std::function<void(const QString&)> listener);

    bool notify(QObject* receiver, QEvent* event) override;

    // What the tutorial asks of the application.
    void forceSetting(const QString& section, const QString& key, const QVariant& value) override;
    void reloadSettingsWindow() override;

signals:
    void contextMenuCreated(QMenu* menu, int type, QAction* beforeAction);
    void moduleActivated(const QString& name, bool active);
    void logged(bool logged);
    void windowRemapped(QWidget* widget);
    void logoOverlayIconChanged(const QString& iconName);
    void animationVisibilityChanged(bool visible);
    void connectionProxyChanged();
    void browserIntegrationStatus(bool success);
    // The login window was asked for (also while it is open), in its
    // failure form when `failed`.
    void loginWindowRequested(bool failed);

public slots:
    // Module registry.
    void moduleActivate(const QString& name, bool active);
    void moduleRaise(const QString& name);
    void setModuleEnabled(const QString& name, bool enabled);
    void setModuleEnabled(const QString& name) { setModuleEnabled(name, true); }
    void moduleFinishedWork();
    void moduleStartWork();
    void downloaderOrUploaderPaused(bool paused);

    // Shutdown when work is done.
    void setShutdownSystem(bool on);
    void setShutdownSystemMode(int mode);
    void requestSystemShutdown();
    // close: the countdown's text, driven by its time line.
    void updateShutdownText(int frame);

    // Panel, mascot and mini menu.
    void animationEnable(bool enable);
    void animationEnable() { animationEnable(true); }
    void miniMenuEnable(bool confEnabled, bool enable);
    void miniMenuEnable(bool confEnabled) { miniMenuEnable(confEnabled, true); }
    void miniMenuEnable() { miniMenuEnable(true, true); }
    void animationToggleVisible(bool visible);
    void setElementOpacity(const QString& element, double opacity);
    void panelActivated(bool active);
    void activatePanelWindow();
    void hidePanelWindow();
    void togglePanelWindow();
    void opacityOnEnter(bool entered);
    void screenCountChanged(int count);
    // Moves the panel and the module windows docked to it by one step so
    // that together they lie inside the work area of the panel's screen.
    void keepDockedGroupOnScreen();
    // Mascot and panel control: the full-screen check.
    void fullScreenCheck();

    // Small shell services.
    void settingsOpen(const QString& page);
    void settingsOpen() { settingsOpen(QString()); }
    void setAsMusicPlayer(bool ask);
    void setAsMusicPlayer() { setAsMusicPlayer(true); }
    void showTestTooltip();
    // Notifications and the widget spy (tray and small services).
    void postNotification(const BNotification& notification);
    void showDesktopMessage(const QString& title, const QString& message);
    void spyEnabled(bool enabled);
    void spyWidgetAtMouse();
    void spyBGeomChanged(const QString& value);

    // Protocol access and web pages.
    void showHelp(const QString& page);
    void showHelp() { showHelp(QString()); }
    void kivEvents(const KivEventList& events);
    void kivEvent(const QString& name, const QVariant& value);
    void sendFeedback();
    void openWebHome();
    void openWebUser();

    // Crash tests.
    void shouldICrash();
    void doCrash();
    void doFakeCrash();
    void doAssert();

    // Remote commands.
    void remoteCommand(const ArgList& args);

    // Login.
    void loggedChanged(bool logged);
    void loginWindow(bool failed);
    void loginWindow() { loginWindow(false); }
    void loginFailed(bool failed) { loginWindow(failed); }
    void loginFailed() { loginWindow(true); }
    void logout();
    // --- login area
    void loginWindowDestroyed();

    // Tray.
    void panelMenuRequest(const QPoint& pos);
    void connectionBlink();

    // Updates.
    void applyUpdateConfiguration();
    void about();
    void showUpdateSuccessNotification();
    void doUpdateNow();
    // Browser integration brought in line with the settings.
    void processBrowserIntegration();
    void applyBrowserIntegration();

    // Start-up.
    void postDefaultConfig();
    void panelClosing();

protected:
    void retranslate() override;
    void closeEvent(ApplicationCloseEvent* event) override;
    void reloadStylesEvent() override;
    void applyConfEvent() override;
    bool updatePreCheck(Version previous, Version current) override;

private slots:
    void forcedFileServerChanged(const QString& name);
    // "settings:" links before the settings window exists: it is made (and
    // takes such links from then on) and is handed the link.
    void settingsUrlHandler(const QUrl& url);

private:
    // The steps of init(), in their order.
    StartOptions takeFirstStartOptions(int& argc, char** argv);
    void createNetwork();
    void initGuiBase();
    void applySecondStartOptions(const StartOptions& options);
    void createPanel();
    void connectLogin();
    // The module buttons show before the module windows are made.
    void showModuleButtonsAhead();
    // Shows the panel when the settings ask for it at start; whether it did.
    bool showPanelAtStart();
    void watchScreens();
    void scheduleMascot();
    // The commands of the start's arguments and those kept from the last one.
    void runStartCommands(int argc, char** argv);
    void createTutorial();
    void applyStartSettings();
    void createBrowserIntegration();
    void scheduleModules(bool panelAtStart);

    void startLogin();
    void createModule(const QString& name);
    // The part of the start that needs the module windows: run by
    // ensureModules() once.
    void finishStartWithModules();
    // Whether the module of that name is one this start makes: true for a
    // registered module, and for the three while they are still to be made.
    bool isModuleExpected(const QString& name) const;
    void applyModulesOnTop();
    // The modules whose panel buttons are checked, in the menus' order.
    QStringList checkedModuleButtons() const;
    int uploadingCheckPeriodMs() const;
    bool openUrl(const QUrl& url);
    // Browser integration.
    void loadBrowserPlugins();
    void unloadBrowserPlugins();
    // Mascot and panel control: the welcome screen beside the new mascot.
    void showWelcomeScreen();
    // A start before the panel has ever shown, not logged in yet.
    bool isFirstRunBeforeLogin() const;
    // The panel (and the welcome page put off for it) at the first login.
    void showAfterFirstLogin();

    VantorKiv* _panel = nullptr;
    QPointer<MiniMenu> _miniMenu; // a child of the mascot, destroyed with it
    SettingsWindowBase* _settingsWindow = nullptr;
    bool _settingsWindowGone = false;
    ModuleHost* _moduleHost = nullptr;
    ModuleRegistry* _modules = nullptr;
    // Set from the start until the module windows are made.
    bool _modulesPending = false;
    // Set while the panel's module buttons are set before the modules
    // exist: their echo makes nothing.
    bool _settingModuleButtons = false;
    // The forced file server of the command line.
    QString _startFileServer;
    // Watches the panel for its first paint.
    QPointer<QObject> _firstPaintWatch;
    NetManager* _netManager = nullptr;
    MascotBase* _animation = nullptr;
    QWidget* _loginWindow = nullptr;
    int _afterWorkAction = 0;
    bool _shutdownSystem = false;
    int _shutdownSystemMode = 0;
    // close: the open work-done countdown, null when none.
    QPointer<QObject> _shutdownCountdown;
    bool _fileServerOverride = false;
    bool _panelVisible = false;
    bool _animationVisible = false;
    Tutorial* _tutorial = nullptr;
    QObject* _thumbnailRemover = nullptr;
    BMessageBox* _closeQuestion = nullptr;
    // Set while a logout asks the close protocol: the question says
    // "Logout" then, "Quit" otherwise.
    bool _closeForLogout = false;
    int _expertLevel = 0;
    QString _domain;
    // The tray and the menus, the updater's use, the remote commands and the
    // URL routing.
    TrayControl* _tray = nullptr;
    ShellUpdates* _updates = nullptr;
    RemoteRouting* _routing = nullptr;
    // Small services.
    QTimer* _spyTimer = nullptr;
    // The widget may go while the spy remembers it.
    QPointer<QWidget> _spyWidget;
    bool _installRun = false;
    // The welcome page waits for the panel of the first login.
    bool _welcomeAfterLogin = false;
    // Update hand-over and browser integration.
    QList<Plugin*> _plugins;
    BrowserIntegrationManager* _browserIntegration = nullptr;

    ShellServices* _shellServices = nullptr;
};
