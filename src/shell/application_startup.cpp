// The start-up sequence of the application object.
#include "application.h"
#include "application_p.h"

#include "bdebug.h"
#include "bdesktop.h"
#include "bmessagebox.h"
#include "bnotificationhintmanager.h"
#include "browserintegrationmanager.h"
#include "ibutton.h"
#include "itools.h"
#include "moduletargets.h"
#include "modulewindow.h"
#include "netmanager.h"
#include "netprotokiv.h"
#include "settings.h"
#include "settingswindowbase.h"
#include "remoterouting.h"
#include "shellservices.h"
#include "shellupdates.h"
#include "systools.h"
#include "thumbnailremover.h"
#include "tutorial.h"
#include "uupdater.h"
#include "vantorkiv.h"
#include "windowmanager.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QNetworkConfigurationManager>
#include <QEventLoop>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// How long a start waits at most for the panel's first paint before it makes
// the module windows anyway.
constexpr int kModulesAtTheLatestMs = 1000;

// Calls `painted` once, at the first paint of the widget it watches.
class PaintWatch : public QObject
{
public:
    PaintWatch(QWidget* widget, std::function<void()> painted) : QObject(widget), _painted(std::move(painted))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && _painted) {
            const std::function<void()> painted = std::move(_painted);
            _painted = nullptr;
            painted();
        }
        return false;
    }

private:
    std::function<void()> _painted;
};

// Removes `count` arguments at `index`; the array keeps its closing null.
void removeArguments(int& argc, char** argv, int index, int count)
{
    for (int k = index; k + count <= argc; ++k)
        argv[k] = argv[k + count];
    argc -= count;
    argv[argc] = nullptr;
}

} // namespace

void Application::takeStartOptions(int& argc, char** argv, int pass, StartOptions* o)
{
    int i = 1;
    while (i < argc) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        QString name = arg;
        QString value;
        int span = 1;
        if (arg.startsWith(QLatin1String("--")) && arg.contains(QLatin1Char('='))) {
            const int eq = arg.lastIndexOf(QLatin1Char('='));
            name = arg.left(eq);
            value = arg.mid(eq + 1);
        } else if (i + 1 < argc) {
            value = QString::fromLocal8Bit(argv[i + 1]);
            span = 2;
        }

        int take = 0;
        if (pass == 1) {
            if (name == QLatin1String("--skin")) {
                if (!value.isEmpty())
                    o->skin = value;
                take = span;
            } else if (name == QLatin1String("--h4x0r") || name == QLatin1String("--chakier")) {
                o->expert = true;
                take = 1;
            } else if (name == QLatin1String("--install")) {
                o->install = true;
                take = 1;
            }
        } else {
            if (name == QLatin1String("--file-server")) {
                o->fileServer = true;
                o->fileServerName = value;
                take = span;
            } else if (name == QLatin1String("--update")) {
                o->hasUpdate = true;
                o->update = value;
                take = span;
            }
        }
        if (take == 0)
            ++i;
        else
            removeArguments(argc, argv, i, take);
    }
}

Application::StartCommand Application::commandOfStart(const QStringList& args)
{
    // The walks work on an argument vector. Each argument keeps its own
    // buffer, so what remains is found by address: an argument is never
    // decoded back from the local encoding.
    QList<QByteArray> bytes;
    bytes.reserve(args.size() + 1);
    bytes << QByteArray("VantorKiv");
    for (const QString& a : args)
        bytes << a.toLocal8Bit();
    std::vector<char*> argv;
    argv.reserve(size_t(bytes.size()) + 1);
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    const std::vector<char*> original = argv;
    int argc = int(bytes.size());

    BaseApplication::StartOptions base;
    BaseApplication::takeOptions(argc, argv.data(), 1, &base);
    BaseApplication::takeOptions(argc, argv.data(), 2, &base);
    StartOptions shell;
    takeStartOptions(argc, argv.data(), 1, &shell);
    takeStartOptions(argc, argv.data(), 2, &shell);

    StartCommand command;
    for (int i = 1; i < argc; ++i) {
        const auto at = std::find(original.begin() + 1, original.end() - 1, argv[size_t(i)]);
        command.args << args.at(int(at - original.begin()) - 1);
    }
    if (shell.fileServer)
        command.fileServer = shell.fileServerName;
    return command;
}

void Application::init(int& argc, char** argv)
{
    StartOptions options = takeFirstStartOptions(argc, argv);
    createNetwork();
    initGuiBase();
    if (isQuitRequested()) {
        // Closed before any window: the remote commands that arrived
        // meanwhile wait for the next start.
        _routing->saveWaitingCommands();
        return;
    }
    if (Settings::playerAutoSetMusicPlayer.get())
        setAsMusicPlayer(false);
    takeStartOptions(argc, argv, 2, &options);
    applySecondStartOptions(options);

    createPanel();
    connectLogin();
    _tray->createIcon();
    showModuleButtonsAhead();
    const bool panelAtStart = showPanelAtStart();
    // "settings:" links reach the settings window, made at the first.
    QDesktopServices::setUrlHandler(QStringLiteral("settings"), this, "settingsUrlHandler");
    watchScreens();
    postDefaultConfig();
    scheduleMascot();
    runStartCommands(argc, argv);
    startLogin();
    createTutorial();
    _tray->buildContextMenu(TrayMenu, nullptr);
    connect(this, &BaseApplication::confChanged, _updates, &ShellUpdates::applyConfiguration);
    _startFileServer = options.fileServerName;
    displayFileServerOverride(_startFileServer);
    reloadStylesEvent();
    applyStartSettings();
    createBrowserIntegration();
    applyConfEvent();
    setActivationWindow(_panel, true);
    if (Settings::repositoryNotifyUpdateSuccess.get()) {
        Settings::repositoryNotifyUpdateSuccess.set(false);
        _updates->scheduleSuccessNotice();
    }
    scheduleModules(panelAtStart);
}

Application::StartOptions Application::takeFirstStartOptions(int& argc, char** argv)
{
    _playlistFilePath = datalocation + QStringLiteral("playlist") + QStringLiteral(".m3u8");
    _confFilePath = configuration()->fileName();

    if (BaseApplication::updatePreCheck())
        Settings::save();

    StartOptions options;
    takeStartOptions(argc, argv, 1, &options);
    if (!options.skin.isEmpty())
        Settings::appearanceSkin.set(options.skin);
    if (options.expert)
        _expertLevel = 1;
    if (options.install)
        _installRun = true;
    return options;
}

void Application::createNetwork()
{
    // Registered before the protocol object exists, which asks it questions.
    _shellServices = createApplicationShellServices(this);
    ShellServices::setInstance(_shellServices);

    // The client does not roam between networks. Every network access
    // manager would otherwise share a configuration manager that loads (and
    // polls) each bearer plug-in installed; made here first without them,
    // it has no engines and the managers go straight to the network.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    withoutPluginFolders([] { QNetworkConfigurationManager(); });
    QT_WARNING_POP
    _netManager = new NetManager(this);
    _netManager->addModule(QStringLiteral("kiv"), new NetProtoKiv(_domain));

    _playlistFilePath = datalocation + QStringLiteral("playlist") + QStringLiteral(".m3u8");
}

void Application::initGuiBase()
{
    initGui();
    BNotificationHintManager::init();
    setGlobalMouseTrackingEnabled(true);

    setWindowIcon(programIcon());
    setQuitOnLastWindowClosed(false);

    _updates->applyConfiguration();
}

void Application::applySecondStartOptions(const StartOptions& options)
{
    if (options.fileServer)
        _fileServerOverride = true;
    if (options.hasUpdate && options.update == QLatin1String("success"))
        Settings::repositoryNotifyUpdateSuccess.set(true);

    setDefaultIcon(programIcon());
}

void Application::createPanel()
{
    _panel = new VantorKiv(nullptr);
    connect(_panel->settingsButton(), &QAbstractButton::clicked, this, [this] { settingsOpen(); });
    const QString dist = baseConfVariable(QStringLiteral("repository"), QStringLiteral("dist")).toString();
    _panel->setBetaStampVisible(!dist.isEmpty() && dist != QLatin1String("stable") &&
                                dist != QLatin1String("oldstable"));

    if (IButton* close = _panel->button(BWindow::CloseButton)) {
        disconnect(close, &QAbstractButton::clicked, _panel, &QDialog::reject);
        connect(close, &QAbstractButton::clicked, this, &Application::hidePanelWindow);
    }

    auto shortcut = [this](const QKeySequence& keys) {
        auto* s = new QShortcut(keys, _panel);
        s->setContext(Qt::ApplicationShortcut);
        return s;
    };
    connect(shortcut(QKeySequence::HelpContents), &QShortcut::activated, this, [this] { showHelp(); });
    QShortcut* reload = shortcut(QKeySequence(QStringLiteral("F5")));
    connect(reload, &QShortcut::activated, this, &BaseApplication::reloadSkin);
    connect(reload, &QShortcut::activated, this, [] {
        if (hintManager)
            hintManager->reloadHintSkin();
    });
    connect(shortcut(QKeySequence(QStringLiteral("F6"))), &QShortcut::activated, this,
            &Application::showTestTooltip);
    connect(shortcut(QKeySequence(QStringLiteral("Ctrl+Shift+F12"))), &QShortcut::activated, this,
            &Application::shouldICrash);
    QShortcut* relogin = shortcut(QKeySequence(QStringLiteral("Ctrl+Shift+F8")));
    if (NetProtoKiv* proto = protoKiv())
        connect(relogin, &QShortcut::activated, proto, &NetModule::relogin);

    connect(_panel, &VantorKiv::moduleActivated, this, &Application::moduleActivate);
    connect(this, &Application::moduleActivated, _panel, &VantorKiv::moduleActivate);
    connect(_panel, &VantorKiv::moduleRaised, this, &Application::moduleRaise);
    _panel->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(_panel, &QWidget::customContextMenuRequested, _tray, &TrayControl::panelMenuRequest);
    connect(_panel, &BWindow::entered, this, &Application::opacityOnEnter);
    connect(_panel, &BWindow::dragFinished, this, &Application::keepDockedGroupOnScreen);
    connect(this, &Application::windowRemapped, _panel, &VantorKiv::windowRemapped, Qt::QueuedConnection);
    connect(this, &Application::logoOverlayIconChanged, _panel, &BWindow::setLogoOverlayIconName);
    connect(this, &BaseApplication::closing, this, &Application::hidePanelWindow);
    if (IButton* close = _panel->button(BWindow::CloseButton))
        connect(close, &QAbstractButton::clicked, this, &Application::panelClosing);
    connect(this, &BaseApplication::skinChanged, this, [] {
        if (hintManager)
            hintManager->reloadHintSkin();
    });

    for (const QString& name : ModuleRegistry::startModules()) {
        _panel->addModule(name, QString());
        _panel->setModuleVisible(name, false);
    }
    retranslate();

    if (Settings::panelTransparent.get()) {
        _panel->setTransparent(true);
        setElementOpacity(QStringLiteral("panel"), Settings::panelOpacity.get() / 100.0);
    } else if (WindowManager::_instance && WindowManager::_instance->hasCompositeManager()) {
        _panel->setTransparent(true);
    }
}

void Application::connectLogin()
{
    // The modules load their queues when told of the login: one that ends
    // before they are made makes them first.
    connect(_netManager, &NetManager::logged, this, [this](bool logged) {
        ensureModules();
        loggedChanged(logged);
        if (logged)
            showAfterFirstLogin();
    });
    connect(_netManager, &NetManager::loginFailed, this, [this] { loginFailed(); });
    connect(_netManager, &NetManager::loginRequired, this, [this] { loginWindow(); });
    if (NetProtoKiv* proto = protoKiv())
        connect(proto, &NetModule::logging, _tray, &TrayControl::updateIcon);
}

void Application::showModuleButtonsAhead()
{
    // The module windows are made after the panel's first paint (or at the
    // end of this start when the panel stays hidden); their buttons show
    // from the first paint as they will once the windows exist.
    _modulesPending = true;
    for (const QString& name : ModuleRegistry::startModules()) {
        _panel->setModuleEnabled(name, true);
        _panel->setModuleVisible(name, true);
    }
    // Quitting before they are made: the commands that wait for them are
    // kept for the next start, as those of a start that closed early.
    connect(this, &BaseApplication::closing, this, [this] {
        if (_modulesPending)
            _routing->saveWaitingCommands();
    });
}

bool Application::showPanelAtStart()
{
    const QString atStart = Settings::panelPanelAtStart.get();
    const bool panelAtStart = atStart == QLatin1String("show") ||
                              (atStart != QLatin1String("hide") && Settings::panelVisible.get());
    if (panelAtStart) {
        _panelVisible = true;
        // Watched before it shows: without a window system the panel paints
        // while it is shown.
        _firstPaintWatch = new PaintWatch(_panel, [this] {
            // Posted: the paint finishes first and reaches the screen.
            QMetaObject::invokeMethod(
                this, [this] { ensureModules(); }, Qt::QueuedConnection);
        });
        activatePanelWindow();
    } else {
        _panelVisible = false;
    }
    return panelAtStart;
}

void Application::watchScreens()
{
    const auto screensChanged = [this] { screenCountChanged(QGuiApplication::screens().size()); };
    connect(qApp, &QGuiApplication::screenAdded, this, screensChanged);
    connect(qApp, &QGuiApplication::screenRemoved, this, screensChanged);
    // A screen that shrinks or gets a new bar leaves the docked group where
    // it was: brought back inside its work area.
    const auto watchScreen = [this](QScreen* screen) {
        connect(screen, &QScreen::availableGeometryChanged, this, &Application::keepDockedGroupOnScreen);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, watchScreen);
}

void Application::scheduleMascot()
{
    if (Settings::animationEnable.get())
        QTimer::singleShot(500, this, [this] { animationEnable(); });
    else
        resetHintRegion();
    if (Settings::minimenuEnabled.get())
        QTimer::singleShot(700, this, [this] { miniMenuEnable(); });
}

void Application::runStartCommands(int argc, char** argv)
{
    ArgList commands(argc, argv);
    const QStringList saved = Settings::applicationRemoteCommand.get();
    if (!saved.isEmpty())
        commands.append(saved);
    Settings::applicationRemoteCommand.remove();
    Settings::save();
    _routing->remoteCommand(commands);
}

void Application::createTutorial()
{
    _tutorial = new Tutorial(this);
    _tutorial->setHost(this);
    QTimer::singleShot(510, _tutorial, [this] {
        if (!_tutorial)
            return;
        // A first start shows the login window alone: the welcome waits
        // for the panel, which comes with the first login.
        if (isFirstRunBeforeLogin()) {
            _welcomeAfterLogin = true;
            return;
        }
        _tutorial->welcome();
    });
}

void Application::applyStartSettings()
{
    const bool defaultSticky =
        _panel->_stickySet ? _panel->sticky() : Settings::panelDefaultSticky.defaultValue();
    _panel->setSticky(Settings::panelSticky.get(defaultSticky));

    const int mode = Settings::applicationDefaultShutdownMode.get();
    _shutdownSystemMode = (mode == 1 || mode == 2) ? mode : 0;

    auto* thumbnailRemover = new ThumbnailRemover(this);
    _thumbnailRemover = thumbnailRemover;
    ThumbnailRemoverInterface::setInstance(thumbnailRemover);

    setAutostart(Settings::applicationAutostart.get());

    _panel->setSkipTaskbar(true);
}

void Application::createBrowserIntegration()
{
    _browserIntegration = new BrowserIntegrationManager(_panel);
    _browserIntegration->setPluginFileName(
        baseConfVariable(QStringLiteral("browser-integration"), QStringLiteral("plugin-file")).toString());

    // "info:" links in labels and notifications show the change log.
    QDesktopServices::setUrlHandler(QStringLiteral("info"), _routing, "infoUrlHandler");
}

void Application::scheduleModules(bool panelAtStart)
{
    // Nothing to paint first: the modules are made at once.
    if (!panelAtStart)
        ensureModules();
    else
        // A panel that a window manager never lets paint (shown on a desktop
        // nobody looks at) must not hold the queues back for long.
        QTimer::singleShot(kModulesAtTheLatestMs, this, [this] { ensureModules(); });
}

void Application::ensureModules()
{
    // Going down: the queues stay as they are on disk.
    if (!_modulesPending || isQuitRequested())
        return;
    _modulesPending = false;
    delete _firstPaintWatch;
    _firstPaintWatch = nullptr;
    finishStartWithModules();
}

void Application::finishStartWithModules()
{
    for (const QString& name : ModuleRegistry::startModules())
        setModuleEnabled(name, true);

    // The modules whose buttons show them open (those open when the panel
    // last closed, or one the user chose meanwhile) open now.
    if (_panel && _panel->isVisible()) {
        for (const QString& name : checkedModuleButtons()) {
            if (_modules->contains(name) && !_modules->isActive(name))
                moduleActivate(name, true);
        }
    }

    // The commands of this start and those that came meanwhile waited for
    // the modules; never run inside the call that made them.
    QTimer::singleShot(0, _routing->queue(), &RemoteCommandQueue::dispatch);

    // The tray menu with the modules' entries.
    _tray->buildContextMenu(TrayMenu, nullptr);
    displayFileServerOverride(_startFileServer);
    loadBrowserPlugins();
    applyModulesOnTop();
}

SettingsWindowBase* Application::settingsWindow()
{
    // It shows and changes the modules' settings.
    ensureModules();
    if (_settingsWindow || _settingsWindowGone || !applicationSettingsWindowFactory())
        return _settingsWindow;
    _settingsWindow = applicationSettingsWindowFactory()(_moduleHost);
    if (!_settingsWindow)
        return nullptr;
    connect(_settingsWindow, &SettingsWindowBase::animationToggled, this,
            &Application::animationToggleVisible);
    connect(_settingsWindow, &SettingsWindowBase::miniMenuToggled, this,
            QOverload<bool>::of(&Application::miniMenuEnable));
    connect(this, &Application::logoOverlayIconChanged, _settingsWindow, &BWindow::setLogoOverlayIconName);
    if (MusicTarget* player = _modules->player())
        connect(_settingsWindow, &SettingsWindowBase::oneShortcutChangedSignal, _modules->playerWindow(),
                [player](const QString& name, const BKeySequence& keys) {
                    player->oneShortcutChanged(name, keys);
                });
    for (ModuleWindow* w : _modules->windows())
        connect(_settingsWindow, &SettingsWindowBase::panelStickyToggled, w,
                QOverload<bool>::of(&BWindow::setSticky));
    // The connection blink shows on every window's logo.
    if (_panel) {
        if (IButton* logo = _panel->button(BWindow::LogoButton))
            _settingsWindow->setLogoOverlayIconName(logo->overlayIconName());
    }
    return _settingsWindow;
}

void Application::settingsUrlHandler(const QUrl& url)
{
    if (!settingsWindow())
        return;
    // The window took the scheme over as it was made.
    QDesktopServices::openUrl(url);
}

void Application::postDefaultConfig()
{
    if (!Settings::applicationRequestDefaultConfig.get() && !_installRun)
        return;
    Settings::animationPos.remove();
    Settings::animationEnable.set(true);
}

bool Application::isFirstRunBeforeLogin() const
{
    return _panel && !_panel->isVisible() && !isLogged() && Settings::applicationRequestDefaultConfig.get();
}

void Application::showAfterFirstLogin()
{
    // Until the panel has shown once (a first start, whose login window
    // came alone), the first login shows it, and the welcome page where the
    // tutorial is on: a green tray icon would be all there was otherwise.
    if (!_panel || _panel->isVisible() || isQuitRequested() ||
        !Settings::applicationRequestDefaultConfig.get())
        return;
    activatePanelWindow();
    if (_welcomeAfterLogin && _tutorial) {
        _welcomeAfterLogin = false;
        _tutorial->welcome();
    }
}

void Application::panelClosing()
{
    _panelVisible = false;
}

QIcon Application::programIcon()
{
    // One icon for the application, the panel and the tray, each picture
    // read when a size of it is first asked for: told no size, the icon
    // decodes every file at once, and every copy made its own pictures
    // (about 350 KiB each, two of them kept for good).
    static QIcon icon;
    static bool made = false;
    if (made)
        return icon;
    made = true;
    // Let go with the application object (a later one makes its own).
    qAddPostRoutine([] {
        icon = QIcon();
        made = false;
    });
    // The resources folder is share/vantorkiv; the icon theme lies beside it
    // (the build tree and the install tree alike).
    const QString theme = QDir::cleanPath(appreslocation + QStringLiteral("../icons/hicolor"));
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        const QString file = theme + QStringLiteral("/%1x%1/apps/vantorkiv.png").arg(size);
        if (QFileInfo(file).isFile())
            icon.addFile(file, QSize(size, size));
    }
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("vantorkiv"));
    return icon;
}
