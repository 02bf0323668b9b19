#pragma once

#include "arglist.h"
#include "baseapplication.h"
#include "kivevent.h"
#include "moduleregistry.h"
#include "remotecommandqueue.h"
#include "tutorial.h"
#include "version.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QUrl>

#include <functional>

class Application;
class BLoginForm;
class BLoginWindow;
class BMessageBox;
class BNotification;
class BrowserIntegrationManager;
class KivFolderInfo;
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
class SettingsWindowBase;
class ShellServices;
class TrayIcon;
class UPackageInfo;
class UUpdater;
class VantorKiv;

// The one application object; every subsystem reaches it through this.
extern Application* app;

// The kinds of the shell's context menus.
enum PopupMenuType { TrayMenu = 0, PanelMenu = 1, AnimationMenu = 5 };

// The client's application object: it builds and starts everything the shell
// coordinates (network manager and protocol object, panel, tray icon, module
// windows, settings window, tutorial) and takes it down again in order.
//
// The module windows, the settings window and the mascot live in libraries
// above this one: the program registers how each is made (see
// setModuleFactory and its kin) before it builds the application object.
class Application : public BaseApplication, public TutorialHost, public RemoteCommandHost
{
    Q_OBJECT

public:
    // The login state a remote command needs before it runs.
    enum LoginStateRequest { NoLoginState = 0, FolderTreeState = 1, LoggedInState = 2 };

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
    // Update hand-over and browser integration: how the updater is made (tests
    // put a stand-in in), how long start-up and "Update now" wait for it at
    // most, and the folder the browser plug-ins load from (default: the
    // program's own).
    using UpdaterFactory = std::function<UUpdater*(QObject* parent)>;
    static void setUpdaterFactory(const UpdaterFactory& factory);
    static void setUpdateWaitLimit(int ms);
    static void setBrowserPluginFolder(const QString& folder);
    // What an upgrade from `previous` changes in the user settings and the
    // data folder (the crash dumps of older versions go).
    static void migrateSettings(IniFile::Ini* conf, const Version& previous, const Version& current,
                                const QString& dataFolder);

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
    QString updaterFilePath() const;
    QString activeModuleName() const;
    QSystemTrayIcon* systray() const { return _systray; }
    // The settings window, made when it is first asked for: a start does not
    // wait for a window that is rarely opened. Null once the client is
    // going down.
    SettingsWindowBase* settingsWindow();
    // What the modules may ask of the application (see modulehost.h).
    ModuleHost* moduleHost() const { return _moduleHost; }
    Tutorial* tutorial() const { return _tutorial; }
    UUpdater* updater() const { return _updater; }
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
    void downloadUpdate();
    QList<Plugin*> plugins() const { return _plugins; }
    BrowserIntegrationManager* browserIntegration() const { return _browserIntegration; }

    // Tray, menus and small services.
    using TrayIconFactory = std::function<TrayIcon*(QSystemTrayIcon* icon, QObject* parent)>;
    // How the tray icon is driven (the desktop's by default; tests give a fake).
    static void setTrayIconFactory(const TrayIconFactory& factory);
    TrayIcon* trayIcon() const { return _trayIcon; }
    QMenu* systrayMenu() const { return _systrayMenu; }
    // The skin picture name the tray icon shows now.
    QString trayPictureName() const { return _trayPicture; }
    // A new context menu of that kind; the caller owns it, except the tray
    // menu, which the application keeps and sets on the tray.
    QMenu* buildContextMenu(PopupMenuType type, QWidget* parent);
    void setSystrayMenu(QMenu* menu);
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

    // Where the help and web pages are opened; tests capture them.
    using UrlOpener = std::function<bool(const QUrl&)>;
    static void setUrlOpener(const UrlOpener& opener);

    // Routes URLs from outside to the modules: local files to the uploader,
    // the service's file and folder links to the player, other service links
    // and web links to the downloader.
    void addUrls(const QList<QUrl>& urls);
    void addUrl(const QUrl& url) { addUrls({url}); }
    // --- uploads queued directly, and what routing handed to which module (login area)
    // Queues the existing files for upload into the folder; missing files
    // are skipped, and without the uploader nothing is queued.
    NetReqFileList queueUpload(const QStringList& files, const KivFolderInfo* folder);
    NetReqFileList queueUpload(const QStringList& files, int folderId);
    QList<qint64> queueUploadIds(QStringList& files, const KivFolderInfo* folder);
    QList<qint64> queueUploadIds(QStringList& files, int folderId);
    // Told of every hand-over to a module ("uploader", "downloader",
    // "player") with the URLs or files handed over, and of links no module
    // can use (with an empty module); the run script's milestones use it.
    using RoutingObserver = std::function<void(const QString& module, const QStringList& items)>;
    static void setRoutingObserver(const RoutingObserver& observer);

    // Drops on the panel and the mascot (called from their own handlers).
    void dragEnterEvent(QDragEnterEvent* e);
    void dragMoveEvent(QDragMoveEvent* e);
    void dragLeaveEvent(QDragLeaveEvent* e);
    void dropEvent(QDropEvent* e);

    // The queue of remote commands waiting for their login state.
    RemoteCommandQueue* remoteCommandQueue() const { return _remoteQueue; }
    // What reached the remote-command entry so far: the messages of later
    // starts and the command lines queued.
    QStringList receivedRemoteMessages() const { return _receivedRemoteMessages; }
    QList<ArgList> receivedRemoteCommands() const { return _receivedRemoteCommands; }

    // What a remote command needs of the application.
    bool isLoginState(RemoteCommand::LoginState state) const override;
    bool isModuleEnabled(const QString& name) const override;
    int folderById(int id) const override;
    int folderByPath(const QString& path) const override;
    QString webAddress() const override;
    void uploadUrls(const QList<QUrl>& urls) override;
    void routeUrl(const QUrl& url) override;
    void playFile(const QString& text, bool startPlayback) override;
    void addFolder(int parentId, const QString& name) override;
    void removeFolder(int id, bool force) override;
    void forceFileServer(const QString& name) override;
    void refuseLink(const QString& text) override;

    // --- login area
    // The open login window, or null.
    BLoginWindow* openLoginWindow() const;
    // Gives a login form the shell's texts and links.
    void loginFormLabels(BLoginForm* form);
    // The blink interval of the no-connection overlay for a period in
    // seconds: bounded to 200 ms .. 5 s; -1 for a period of 0 or less (no
    // blinking).
    static int connectionBlinkIntervalMs(double seconds);
    bool isConnectionBlinking() const;
    int connectionBlinkInterval() const;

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
    void remoteMessage(const QString& message);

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
    void updateSysTrayIcon();
    void trayActivated(QSystemTrayIcon::ActivationReason reason);
    void panelMenuRequest(const QPoint& pos);
    void connectionBlink();
    // The tray picture's frames, and the mascot's menu (tray and menus).
    void setPixmap(const QPixmap& pixmap);
    void animationMenuRequest(const QPoint& pos);

    // Updates.
    void applyUpdateConfiguration();
    void updateAvailable(const Version& version);
    void updateError(int code, const QString& file);
    void updateCompleted(bool needRestart);
    void updateDownloadProgress(qint64 done, qint64 total, const UPackageInfo& package, const QString& file);
    void restartRequired();
    void about();
    void notifyNewerVersion();
    void showUpdateSuccessNotification();
    // Update hand-over: installing now and the about window's fit; browser
    // integration brought in line with the settings.
    void doUpdateNow();
    void doDelayedUpdate();
    void resizeAboutWindow();
    void processBrowserInegration();
    void applyBrowserIntegration();

    // Start-up.
    void postDefaultConfig();
    void panelClosing();
    void scheduleUpdateSuccessNotification();

protected:
    void retranslate() override;
    void closeEvent(ApplicationCloseEvent* event) override;
    void reloadStylesEvent() override;
    void applyConfEvent() override;
    bool updatePreCheck(Version previous, Version current) override;

private slots:
    void forcedFileServerChanged(const QString& name);
    // The open tray menu was closed: a menu built meanwhile takes its place.
    void takePendingSystrayMenu();
    // --- info links (login area)
    void infoUrlHandler(const QUrl& url);
    // "settings:" links before the settings window exists: it is made (and
    // takes such links from then on) and is handed the link.
    void settingsUrlHandler(const QUrl& url);

private:
    friend class ApplicationShellServices;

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
    // Keeps the waiting remote commands for the next start.
    void saveWaitingRemoteCommands();
    int uploadingCheckPeriodMs() const;
    // Creates the tray icon and its driver (tray and menus).
    void createSystemTray();
    bool openUrl(const QUrl& url);
    // Update hand-over and browser integration.
    void updateHandedOver();
    void loadBrowserPlugins();
    void unloadBrowserPlugins();
    // Mascot and panel control: the welcome screen beside the new mascot.
    void showWelcomeScreen();
    // Names links that no module can use in a box of their own.
    void tellUnusableLinks(const QList<QUrl>& links);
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
    QSystemTrayIcon* _systray = nullptr;
    MascotBase* _animation = nullptr;
    UUpdater* _updater = nullptr;
    QWidget* _loginWindow = nullptr;
    int _afterWorkAction = 0;
    bool _shutdownSystem = false;
    int _shutdownSystemMode = 0;
    // close: the open work-done countdown, null when none.
    QPointer<QObject> _shutdownCountdown;
    bool _fileServerOverride = false;
    QTimer* _connectionBlinkTimer = nullptr;
    bool _panelVisible = false;
    bool _animationVisible = false;
    Tutorial* _tutorial = nullptr;
    QObject* _thumbnailRemover = nullptr;
    QMenu* _systrayMenu = nullptr;
    // A tray menu built while the current one was open: it takes the
    // current one's place once the user has closed it.
    QPointer<QMenu> _pendingSystrayMenu;
    BMessageBox* _closeQuestion = nullptr;
    // The open box of links not used, and the links it names.
    QPointer<BMessageBox> _unusableLinksBox;
    QStringList _unusableLinks;
    // Set while a logout asks the close protocol: the question says
    // "Logout" then, "Quit" otherwise.
    bool _closeForLogout = false;
    int _expertLevel = 0;
    RemoteCommandQueue* _remoteQueue = nullptr;
    QMetaObject::Connection _folderTreeDispatch;
    QString _domain;
    // Tray, menus and small services.
    TrayIcon* _trayIcon = nullptr;
    QString _trayPicture;
    QTimer* _spyTimer = nullptr;
    // The widget may go while the spy remembers it.
    QPointer<QWidget> _spyWidget;
    QTimer* _newerVersionTimer = nullptr;
    bool _installRun = false;
    // The welcome page waits for the panel of the first login.
    bool _welcomeAfterLogin = false;
    // Update hand-over and browser integration.
    QList<Plugin*> _plugins;
    BrowserIntegrationManager* _browserIntegration = nullptr;

    ShellServices* _shellServices = nullptr;
    QStringList _receivedRemoteMessages;
    QList<ArgList> _receivedRemoteCommands;
};
