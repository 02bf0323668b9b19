// The application object: construction, statics, accessors and the hooks of
// the application base.
#include "application.h"
#include "application_p.h"

#include "animatediconcontroller.h"
#include "bdebug.h"
#include "bdesktop.h"
#include "bmessagebox.h"
#include "itools.h"
#include "mascotbase.h"
#include "messageoutput.h"
#include "minimenu.h"
#include "modulewindow.h"
#include "netmanager.h"
#include "netprotokiv.h"
#include "netreqfile.h"
#include "settings.h"
#include "settingswindowbase.h"
#include "remoterouting.h"
#include "shellservices.h"
#include "shellupdates.h"
#include "vantorkiv.h"

#include <QDesktopServices>
#include <QDir>
#include <QMenu>
#include <QNetworkProxy>
#include <QPixmapCache>
#include <QPushButton>
#include <QTimer>

// Builds the shell's application object and the static hooks around it. Function-local statics
// hold the settings-window, mascot and URL-opener factories, which the setters replace and
// clearFactories empties; openUrl prefers an injected opener over QDesktopServices. The
// constructor orders the plug-in paths, sets the global app pointer, creates the module registry,
// module host, tray, updates and routing parts, and wires base signals to them. Overrides of the
// base hooks react to window-id changes, retranslation, style reloads, configuration changes and
// close requests, where pending module work raises a confirmation dialog. ApplicationShellServices
// forwards the service protocol's queries and actions to the application.
Application* app = nullptr;

// Lower-case extensions with no leading dot.
QStringList Application::_supportedMusicFiles = {
    QStringLiteral("aac"),   QStringLiteral("aiff"), QStringLiteral("au"),  QStringLiteral("cda"),
    QStringLiteral("vtpls"), QStringLiteral("flac"), QStringLiteral("kar"), QStringLiteral("m3u"),
    QStringLiteral("m3u8"),  QStringLiteral("m4a"),  QStringLiteral("mid"), QStringLiteral("midi"),
    QStringLiteral("miz"),   QStringLiteral("mp1"),  QStringLiteral("mp2"), QStringLiteral("mp3"),
    QStringLiteral("ogg"),   QStringLiteral("pls"),  QStringLiteral("rmi"), QStringLiteral("wav"),
    QStringLiteral("wma")};
// Sixteen types against twenty-one extensions, so the two lists are not paired index by index.
QStringList Application::_supportedMusicMimeTypes = {
    QStringLiteral("audio/aac"),          QStringLiteral("audio/x-aiff"),
    QStringLiteral("audio/basic"),        QStringLiteral("application/x-cda"),
    QStringLiteral("audio/flac"),         QStringLiteral("application/vnd.apple.mpegurl"),
    QStringLiteral("audio/mp4"),          QStringLiteral("audio/mid"),
    QStringLiteral("audio/mpeg"),         QStringLiteral("audio/ogg"),
    QStringLiteral("audio/x-flac+ogg"),   QStringLiteral("audio/x-speex+ogg"),
    QStringLiteral("audio/x-vorbis+ogg"), QStringLiteral("audio/x-scpls"),
    QStringLiteral("audio/x-wav"),        QStringLiteral("audio/x-ms-wma")};
// Each id and path starts as the text "unavailable" rather than an empty string.
QString Application::_drommelId = QStringLiteral("unavailable");
QString Application::_drommelName = QStringLiteral("unavailable");
QString Application::_uploaderFilePath = QStringLiteral("unavailable");
QString Application::_downloaderFilePath = QStringLiteral("unavailable");
QString Application::_confFilePath = QStringLiteral("unavailable");
QString Application::_playlistFilePath = QStringLiteral("unavailable");

// A function-local static is built on first call, so the setter and every reader share one
// instance that exists whatever the order of static initialization.
Application::SettingsWindowFactory& applicationSettingsWindowFactory()
{
    static Application::SettingsWindowFactory factory;
    return factory;
}

Application::MascotFactory& applicationAnimationFactory()
{
    static Application::MascotFactory factory;
    return factory;
}

namespace {

// The anonymous namespace keeps the opener reachable only through setUrlOpener and openUrl.
Application::UrlOpener& urlOpener()
{
    static Application::UrlOpener opener;
    return opener;
}

} // namespace

// What the service protocol asks of the application.
class ApplicationShellServices : public ShellServices
{
public:
    // Signal-to-signal connections re-emit the base's configuration and suspend/resume signals as
    // the service's own.
    explicit ApplicationShellServices(Application* application)
        : ShellServices(application), _app(application)
    {
        connect(application, &BaseApplication::confChanged, this, &ShellServices::confChanged);
        connect(application, &BaseApplication::systemSuspending, this, &ShellServices::systemSuspending);
        connect(application, &BaseApplication::systemResuming, this, &ShellServices::systemResuming);
    }

    bool isUploading() const override { return _app->isUploading(); }
    bool isPlaying() const override { return _app->isPlaying(); }
    bool isDownloading() const override { return _app->isDownloading(); }
    QString activeModuleName() const override { return _app->activeModuleName(); }
    // A missing panel counts as not visible instead of being dereferenced.
    bool isPanelVisible() const override { return _app->panel() && _app->panel()->isVisible(); }
    bool isAnimationVisible() const override { return _app->animation() && _app->animation()->isVisible(); }
    void applyConf() override { _app->applyConf(); }
    void acceptSettingsChange() override { _app->acceptSettingsChange(); }
    void updateSettingsWindow() override { _app->reloadSettingsWindow(); }

private:
    // The same application given to the base; every forwarder above dereferences it without a
    // check.
    Application* _app;
};

// --- factories --------------------------------------------------------------------

void Application::setModuleFactory(const QString& name, const ModuleFactory& factory)
{
    ModuleRegistry::setFactory(name, factory);
}

void Application::setSettingsWindowFactory(const SettingsWindowFactory& factory)
{
    applicationSettingsWindowFactory() = factory;
}

void Application::setAnimationFactory(const MascotFactory& factory)
{
    applicationAnimationFactory() = factory;
}

// Puts every factory back to its default-constructed, empty state.
void Application::clearFactories()
{
    ModuleRegistry::clearFactories();
    applicationSettingsWindowFactory() = SettingsWindowFactory();
    applicationAnimationFactory() = MascotFactory();
}

void Application::setUrlOpener(const UrlOpener& opener)
{
    urlOpener() = opener;
}

// An empty opener counts as unset; a set one fully replaces the system handler, and its result is
// returned as is.
bool Application::openUrl(const QUrl& url)
{
    if (urlOpener())
        return urlOpener()(url);
    return QDesktopServices::openUrl(url);
}

// --- construction -------------------------------------------------------------------

Application::Application(int& argc, char** argv, bool gui) : BaseApplication(appname, argc, argv, gui)
{
    // The program's own plug-in folders come first; Qt's own folders stay, or
    // the image formats it ships (ico, jpeg, ...) could no longer be read.
    const QStringList qtPaths = QCoreApplication::libraryPaths();
    // Resulting order, for a program in /x/bin: /x/bin, then /x/PlugIns if it exists, then each of
    // Qt's own paths not already listed.
    QStringList paths;
    paths << QCoreApplication::applicationDirPath();
    QDir plugins(QCoreApplication::applicationDirPath());
    // If either step fails, the PlugIns folder is simply left out.
    if (plugins.cdUp() && plugins.cd(QStringLiteral("PlugIns")))
        paths << plugins.absolutePath();
    for (const QString& p : qtPaths) {
        if (!paths.contains(p))
            paths << p;
    }
    QCoreApplication::setLibraryPaths(paths);

    // The global pointer is set before any part below is created.
    app = this;
    _modules = new ModuleRegistry(this);
    _moduleHost = createApplicationModuleHost(this);

    NetReqFile::registerMetaType();

    // Without a main/domain entry the built-in default domain is used.
    _domain =
        baseConfVariable(QStringLiteral("main"), QStringLiteral("domain"), QStringLiteral("vantor.example"))
            .toString();

    _tray = new TrayControl(createApplicationTrayHost(this), _modules, this);
    connect(_tray, &TrayControl::contextMenuCreated, this, &Application::contextMenuCreated);
    connect(_tray, &TrayControl::logoOverlayIconChanged, this, &Application::logoOverlayIconChanged);
    _updates = new ShellUpdates(this, _domain, this);
    _routing = new RemoteRouting(createApplicationRoutingHost(this), _modules, this);
    // Queued, so a remote message is handled on a later pass of the event loop, not inside the
    // code that emitted it.
    connect(this, &BaseApplication::messageReceived, _routing, &RemoteRouting::remoteMessage,
            Qt::QueuedConnection);

    // conf0 may be null; then neither the default ini nor the dynamic sections are registered.
    if (conf0) {
        conf0->setDefaultIni(QStringLiteral(":/default/defconf.ini"));
        for (const char* s : {"tutorial", "userinfo", "userinfo-1", "userinfo-2", "userinfo-3", "userinfo-4",
                              "userinfo-5", "data--1"})
            conf0->addDynamicSection(s);
    }

    // A fatal message crashes the program instead of being only written out.
    if (MessageOutput* out = MessageOutput::instance(QString()))
        out->setFatalAction(MessageOutput::FatalCrash);

    // -1 marks a level not yet chosen; only then is the stored setting read, so a level set
    // earlier wins.
    if (BDebug::_bDebugLevel == -1) {
        BDebug::_bDebugLevel = Settings::debugLevel.get();
        bDebug(0) << "debug:"
                  << "level:" << BDebug::_bDebugLevel;
    }

    connect(this, &BaseApplication::applicationAboutRequested, _updates, &ShellUpdates::about);
    // The lambda is bound to this object, so the connection ends when the application is
    // destroyed.
    connect(this, &BaseApplication::applicationSettingsRequested, this, [this] { settingsOpen(); });
}

// --- accessors ----------------------------------------------------------------------

bool Application::isLogged() const
{
    // False whenever no network manager exists yet.
    return _netManager && _netManager->isLogged();
}

// --- hooks of the application base ------------------------------------------------------

bool Application::notify(QObject* receiver, QEvent* event)
{
    // Only window-id changes of the panel or the animation are announced; every event, those
    // included, still goes on to the base.
    if (event->type() == QEvent::WinIdChange && receiver && receiver->isWidgetType()) {
        auto* w = static_cast<QWidget*>(receiver);
        if ((_panel && w == _panel) || (_animation && w == _animation))
            emit windowRemapped(w);
    }
    return BaseApplication::notify(receiver, event);
}

void Application::retranslate()
{
    if (_panel) {
        _panel->setModuleTitle(QStringLiteral("uploader"), tr("Uploading files"));
        _panel->setModuleTitle(QStringLiteral("player"), tr("Music"));
        _panel->setModuleTitle(QStringLiteral("downloader"), tr("Downloading files"));
    }
    if (_tutorial)
        _tutorial->retranslate();
    BaseApplication::retranslate();
}

// Clearing the pixmap cache and re-announcing the login state let icons be drawn again under the
// new style.
void Application::reloadStylesEvent()
{
    AnimatedIconController::addDefinitionFile(QStringLiteral("animicon-systray.ini"));
    QPixmapCache::clear();
    loggedChanged(isLogged());
    setDefaultIcon(programIcon());

    // Docks the shown module windows beside the panel again.
    const QStringList shown = _modules->activeNames();
    // The names are copied once, so both passes walk the same list even if deactivating changes
    // the active set; all windows are hidden first, then all shown again.
    for (const QString& name : qAsConst(shown))
        moduleActivate(name, false);
    for (const QString& name : qAsConst(shown))
        moduleActivate(name, true);
}

void Application::applyConfEvent()
{
    if (_panel)
        _panel->setOnTop(Settings::panelAlwaysOnTop.get());
    applyModulesOnTop();

    // Starting from NoProxy means that turning the proxy off resets the application proxy too.
    QNetworkProxy proxy(QNetworkProxy::NoProxy, QString(), 0, QString(), QString());
    if (Settings::proxyEnabled.get()) {
        const bool socks = Settings::proxyType.get() == QLatin1String("socks5");
        proxy.setType(socks ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy);
        proxy.setHostName(Settings::proxyHost.get());
        bool ok = false;
        // Worked cases: "8080" gives 8080, "70000" and "0" give 0, and "abc" fails to parse and
        // gives 0.
        const int port = Settings::proxyPort.get().toInt(&ok, 10);
        // A stored port outside 1-65535 is no port: cut to 16 bits it would
        // name another one.
        proxy.setPort(ok && port >= 1 && port <= 65535 ? quint16(port) : 0);
        proxy.setUser(Settings::proxyUsername.get());
        // The password is stored base64 encoded; its Latin-1 text is decoded to bytes and read as
        // UTF-8.
        proxy.setPassword(
            QString::fromUtf8(QByteArray::fromBase64(Settings::proxyPassword.get().toLatin1())));
    }
    // Only an actual change replaces the proxy and emits the signal, so applying an unchanged
    // configuration stays silent.
    if (!(proxy == QNetworkProxy::applicationProxy())) {
        QNetworkProxy::setApplicationProxy(proxy);
        emit connectionProxyChanged();
    }
    applyBrowserIntegration();
}

void Application::applyModulesOnTop()
{
    if (!_panel)
        return;
    // With the option on, every module window copies the panel's stacking; with it off, none stays
    // on top.
    const bool likePanel = Settings::panelModulesAlwaysOnTopLikePanel.get();
    for (ModuleWindow* w : _modules->windows())
        w->setOnTop(likePanel ? _panel->onTop() : false);
}

void Application::closeEvent(ApplicationCloseEvent* event)
{
    // With no pending work the event is left unrefused and the close goes on without a question.
    if (!_modules->anyHasPendingWork())
        return;
    if (_closeQuestion) {
        // A second request while the question is open only brings it back.
        _closeQuestion->raise();
        _closeQuestion->activateWindow();
        event->refused = true;
        return;
    }

    // The box has no parent; it is deleted explicitly once answered.
    auto* box = new BMessageBox(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    _closeQuestion = box;
    box->setObjectName(QStringLiteral("activeTransfersCloseQuestion"));
    // The question names what the user asked for: a logout asks through the
    // same close protocol as a quit.
    QPushButton* finish = nullptr;
    QPushButton* now = nullptr;
    if (_closeForLogout) {
        box->setTitle(tr("Logout confirmation"));
        box->setText(tr("Logout will interrupt active transfers."));
        finish = box->addButton(tr("&Finish all transfers and logout", "on quit or logout"),
                                QMessageBox::AcceptRole);
        now = box->addButton(tr("Logout &now", "on quit or logout"), QMessageBox::AcceptRole);
    } else {
        box->setTitle(tr("Quit confirmation"));
        box->setText(tr("Quitting will interrupt active transfers."));
        finish = box->addButton(tr("&Finish all transfers and quit", "on quit or logout"),
                                QMessageBox::AcceptRole);
        now = box->addButton(tr("&Quit now", "on quit or logout"), QMessageBox::AcceptRole);
    }
    QPushButton* cancel = box->addButton(tr("&Cancel", "on quit or logout"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);

    // exec runs a nested event loop, so another close request can arrive meanwhile and reaches the
    // branch above through _closeQuestion.
    box->exec();

    // Closing the box without a button counts as its default button.
    QAbstractButton* clicked = box->clickedButton();
    // Outcomes: finish refuses now and sets _afterWorkAction to 1; now leaves the event unrefused
    // so the close proceeds; cancel, or any other result, only refuses.
    if (clicked == finish) {
        event->refused = true;
        _afterWorkAction = 1;
        bDebug(6) << "Application::closeEvent: quitting when the transfers are done";
    } else if (clicked != now) {
        event->refused = true;
    }

    // The pointer is cleared before the box is deleted, so it is not left pointing at a destroyed
    // box.
    _closeQuestion = nullptr;
    delete box;
}

// --- tutorial host ------------------------------------------------------------------

void Application::forceSetting(const QString& section, const QString& key, const QVariant& value)
{
    // Forwards to the helper with the value kept as a QVariant.
    forceSettingsHelper<QVariant>(section, key, value);
}

void Application::reloadSettingsWindow()
{
    // Without an open settings window nothing is refreshed.
    if (_settingsWindow)
        _settingsWindow->updateUI();
}

// Its constructor wires the three base signals through to the new services object.
ShellServices* createApplicationShellServices(Application* application)
{
    return new ApplicationShellServices(application);
}
