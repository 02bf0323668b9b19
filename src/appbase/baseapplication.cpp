/*
 * Base of the application object. It reads the start-up options, the signed base.ini and the
 * user's conf.ini, chooses the program, data and cache folders, and installs the message log
 * during construction, after mainInit has set the names that the single-instance key and the
 * application name use. It then offers the services the rest of the program builds on:
 * single-instance messaging, a close protocol that asks registered observers before quitting,
 * settings-change transactions kept as a snapshot of conf0, skin resources and translators swapped
 * at run time, and a poll that sends Enter, Leave and move events on platforms whose inactive
 * windows would not receive the pointer's events. initGui sets the style, locale and first skin
 * after construction, and subclasses hook in through the empty virtuals such as closeEvent,
 * applyConfEvent, retranslate and the suspend and resume events.
 */
#include "baseapplication.h"

#include "animatediconcontroller.h"
#include "applicationevents.h"
#include "baseproxystyle.h"
#include "fileiconsource.h"
#include "bdebug.h"
#include "bdesktop.h"
#include "bsysinfo.h"
#include "bvariant.h"
#include "messageoutput.h"
#include "settings.h"
#include "singleinstance.h"
#include "skininfo.h"
#include "systools.h"
#include "windowmanager.h"

#include <limits>
#include <QAction>
#include <QHash>
#include <QComboBox>
#include <QCursor>
#include <QFileOpenEvent>
#include <QMessageBox>
#include <QPointer>
#include <QMouseEvent>
#include <QPixmapCache>
#include <QResource>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QTranslator>

#include <clocale>
#include <cstring>

Version BaseApplication::appversion;
bool BaseApplication::_silent = false;
void (*BaseApplication::exitDoneCB)() = nullptr;

ApplicationCloseEvent::~ApplicationCloseEvent() = default;

namespace {

// This is the key given to the signature check of base.ini's main section.
const char signKey[] = "key";

// How many full logs the backup folder keeps, counted in bytes of the limit.
constexpr qint64 kLogBackupFiles = 5;

// Qt4's QApplication(argc, argv, false) made an application without a GUI.
// Qt 5 always needs a platform: without a GUI the offscreen one serves,
// unless the caller chose a platform already.
int& prepareGui(int& argc, bool gui)
{
    // This runs in the constructor's initializer, before QApplication exists, which is the only
    // time the platform choice still takes effect.
    if (!gui && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return argc;
}

QString withSlash(QString path)
{
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

bool isDecimal(const QString& text, int* value)
{
    if (text.isEmpty())
        return false;
    // Only ASCII digits are accepted. Signs, spaces and an empty text are refused, so with
    // "--debug -3" the "-3" stays as the next argument. A run of digits too large for int fails
    // toInt.
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    *value = text.toInt(&ok);
    return ok;
}

} // namespace

// ---------------------------------------------------------------------------
// Before the application object

void BaseApplication::mainInit(const QString& name, const QString& version)
{
    // A null name keeps the names set before; an empty but non-null name replaces them with an
    // empty one.
    if (!name.isNull()) {
        appname = name;
        mutexname = name;
    }
    appversion = Version(version);
    // Sets the C library's locale from the environment.
    setlocale(LC_ALL, "");
    // Qt 5 reads and writes UTF-8 by itself: no codecs to set.
    macMainInit();
}

void BaseApplication::macMainInit()
{
    // URL, quit and reopen requests reach this platform as a second start's
    // arguments (its reopen notice when it has none) and as SIGTERM; the
    // application object listens for them.
}

// ---------------------------------------------------------------------------
// Start-up rules

void BaseApplication::takeOptions(int& argc, char** argv, int walk, StartOptions* o)
{
    // Walk 1 takes the options needed before the settings load, and walk 2 takes the log options.
    // Each option taken is removed from argv, so later walks and the rest of the program never see
    // it; argv[0] is never touched.
    int i = 1;
    while (i < argc) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        QString opt = arg;
        QString value;
        bool hasValue = false;
        int maxTake = 1;
        // Only a "--" option containing "=" carries its value inline, split at the last "=".
        if (arg.startsWith(QLatin1String("--")) && arg.contains(QLatin1Char('='))) {
            const int eq = arg.lastIndexOf(QLatin1Char('='));
            opt = arg.left(eq);
            value = arg.mid(eq + 1);
            hasValue = true;
        } else if (i + 1 < argc) {
            value = QString::fromLocal8Bit(argv[i + 1]);
            hasValue = true;
            maxTake = 2;
        }

        int take = 0;
        // An option with a value takes one argument in the inline form and two in the spaced form.
        // As the last argument it takes only itself.
        auto withValue = [&]() { return hasValue ? maxTake : 1; };
        if (walk == 1) {
            if (opt == QLatin1String("--silent")) {
                o->silent = true;
                take = 1;
            } else if (opt == QLatin1String("--config")) {
                o->hasConfig = true;
                o->config = value;
                take = withValue();
            } else if (opt == QLatin1String("--base-config")) {
                // --base-config with no value records nothing, and base.ini beside the program is
                // used.
                o->hasBaseConfig = hasValue;
                o->baseConfig = QDir::fromNativeSeparators(value);
                take = withValue();
            } else if (opt == QLatin1String("--data-location")) {
                if (hasValue)
                    o->dataLocation = withSlash(QDir::fromNativeSeparators(value));
                take = withValue();
            } else if (opt == QLatin1String("--debug")) {
                int level = 0;
                if (hasValue && isDecimal(value, &level)) {
                    o->debugLevel = level;
                    take = maxTake;
                } else {
                    take = 1;
                }
            } else if (opt == QLatin1String("--nodebug") || opt == QLatin1String("--no-debug")) {
                // A level of -2 also keeps the stored debug level from applying, because the
                // constructor reads that level only while the level is still -1.
                o->debugLevel = -2;
                take = 1;
            } else if (opt == QLatin1String("--standalone")) {
                o->standalone = true;
                take = 1;
            }
        } else {
            if (opt == QLatin1String("--log")) {
                if (hasValue && !value.isEmpty())
                    o->logFile = value;
                take = withValue();
            } else if (opt == QLatin1String("--nolog") || opt == QLatin1String("--no-log")) {
                o->noLog = true;
                take = 1;
            }
        }

        // Unknown arguments stay in place for the application and for the other walk.
        if (take == 0) {
            ++i;
            continue;
        }
        // The following arguments move up; the array keeps its closing null.
        for (int k = i; k + take <= argc; ++k)
            argv[k] = argv[k + take];
        // Example: "prog --config a.ini x" with take 2 copies x and the closing null down to slots
        // 1 and 2, and argc falls from 4 to 2. i stays put so that it reads the argument now in
        // that slot.
        argc -= take;
    }
}

QString BaseApplication::nameFromBase(const QString& title, const QString& name, const QString& locale,
                                      const QString& domain)
{
    // An explicit name wins. Otherwise the title is used, with a two-letter suffix taken from the
    // locale key or, failing that, from a domain ending: title "App" with domain "shop.de" and no
    // locale gives "App.de".
    if (!name.isEmpty())
        return name;
    if (title.isEmpty())
        return QString();
    QString domainLocale = locale;
    if (domainLocale.isEmpty() && domain.size() > 2 && domain.at(domain.size() - 3) == QLatin1Char('.'))
        domainLocale = domain.right(2);
    return domainLocale.isEmpty() ? title : title + QLatin1Char('.') + domainLocale;
}

QString BaseApplication::resolveLocation(const QString& value, const QString& appLocation, bool* rejected)
{
    if (rejected)
        *rejected = false;
    // Accepts only absolute paths or values beginning with a ${...} placeholder; ${cwd} becomes ./
    // and ${app} the program folder. Example: "${app}data" with program folder "/opt/x/" gives
    // "/opt/x/data/". A value still beginning with ${ after the replacements is rejected and
    // flagged, while a relative path gives an empty result without the flag.
    const QString v = QDir::fromNativeSeparators(value.trimmed());
    if (v.isEmpty())
        return QString();
    if (!v.startsWith(QLatin1String("${")) && !QDir::isAbsolutePath(v))
        return QString();
    QString r = v;
    r.replace(QLatin1String("${cwd}"), QLatin1String("./"));
    r.replace(QLatin1String("${app}"), appLocation);
    if (r.startsWith(QLatin1String("${"))) {
        if (rejected)
            *rejected = true;
        return QString();
    }
    return withSlash(r);
}

QString BaseApplication::nextLogBackupPath(const QString& dataLocation)
{
    // This backup folder is the same one that the log's size limit uses in the constructor.
    return MessageOutput::nextBackupPath(dataLocation + QStringLiteral("backup"));
}

// ---------------------------------------------------------------------------
// Construction

BaseApplication::BaseApplication(const QString& id, int& argc, char** argv, bool gui)
    : QApplication(prepareGui(argc, gui), argv)
{
    __init(argc, argv, id, gui);
}

void BaseApplication::__init(int& argc, char** argv, const QString& id, bool gui)
{
    _appTranslator = nullptr;
    _qtTranslator = nullptr;
    execlocation = QDir::fromNativeSeparators(QString::fromLocal8Bit(argv[0]));
    _quitRequested = false;
    QCoreApplication::setApplicationName(appname);
    _trackingTimer = nullptr;
    BVariant::registerBVariant();
    // -1 means that no level has been chosen yet. An option may set one, and otherwise the stored
    // setting is read once the user settings are loaded.
    BDebug::_bDebugLevel = -1;

    StartOptions opts;
    opts.debugLevel = BDebug::_bDebugLevel;
    // Walk 1 runs before any file is read, so --data-location and --base-config steer the lookups
    // below.
    takeOptions(argc, argv, 1, &opts);
    if (opts.silent)
        _silent = true;
    BDebug::_bDebugLevel = opts.debugLevel;
    if (!opts.dataLocation.isEmpty())
        datalocation = opts.dataLocation;

    _activationWindow = nullptr;

    // With --standalone no peer is made. Otherwise the peer is keyed by the given id or, without
    // one, by the mutex name set in mainInit, and a second start's messages and reopen notices
    // arrive through it.
    if (!opts.standalone) {
        _peer = new SingleInstance(id.isEmpty() ? mutexname : id, this);
        _peer->isClient();
        connect(_peer, &SingleInstance::messageReceived, this, &BaseApplication::messageReceived);
        connect(_peer, &SingleInstance::reopenRequested, this, &BaseApplication::dockIconClicked);
    }

    applocation = withSlash(QCoreApplication::applicationDirPath());

    QString basePath = applocation + QStringLiteral("base.ini");
    // A --base-config value without a slash names a file beside the program; a value with a slash
    // is used as given.
    if (opts.hasBaseConfig)
        basePath =
            opts.baseConfig.contains(QLatin1Char('/')) ? opts.baseConfig : applocation + opts.baseConfig;
    _baseConf.setFileName(basePath);
    _baseConf.load();

    // base.ini's main section must carry a valid signature, or the program stops at once through
    // qFatal.
    if (!_baseConf.checkSignature(QStringLiteral("main"), QLatin1String(signKey), QByteArray(), QStringList(),
                                  QCryptographicHash::Md5)) {
        if (BDebug::_bDebugLevel > 0)
            qDebug() << "BaseApplication::__init"
                     << "HACKING! base.ini/main corrupted";
        qFatal("HACKING! base.ini/main corrupted.");
    }

    apptitle = _baseConf.getString("main", "title", QString());
    const QString candidate = nameFromBase(apptitle, _baseConf.getString("main", "name", QString()),
                                           _baseConf.getString("main", "locale", QString()),
                                           _baseConf.getString("main", "domain", QString()));
    if (!candidate.isEmpty()) {
        appname = candidate;
        QCoreApplication::setApplicationName(appname);
    }

    // Folders.
    const QString appLoc = _baseConf.getString("app", "app-location", QString()).trimmed();
    // base.ini's app-location replaces the program folder used for ${app}, for conf.ini and for
    // the skin fallback. The resource folder is still found from the real program folder.
    if (!appLoc.isEmpty())
        applocation = withSlash(QDir::fromNativeSeparators(appLoc));

    appreslocation = resourceLocation(QCoreApplication::applicationDirPath());

    // The data folder comes from --data-location first, then from base.ini's data-location, then
    // from the platform's writable application data folder.
    if (opts.dataLocation.isEmpty()) {
        const QString raw = _baseConf.getString("app", "data-location", QString());
        bool rejected = false;
        const QString resolved = resolveLocation(raw, applocation, &rejected);
        if (rejected) {
            bDebug(3) << "__init"
                      << "Inavlid base.ini value: data-location" << raw;
        } else if (!resolved.isEmpty()) {
            datalocation = resolved;
        }
    }
    if (datalocation.isEmpty())
        datalocation = withSlash(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    {
        QDir dir;
        // An unwritable data folder is only logged, and start-up goes on.
        const bool made = dir.mkpath(datalocation);
        if (!made || !QFileInfo(datalocation).isWritable()) {
            bDebug(4) << "__init"
                      << "data location is not writable: data-location:" << datalocation;
        }
    }
    // A cache-location that is rejected, relative or missing falls back to the platform cache
    // folder without a log line.
    cachelocation = resolveLocation(_baseConf.getString("app", "cache-location", QString()), applocation);
    if (cachelocation.isEmpty())
        cachelocation = withSlash(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    QDir().mkpath(cachelocation);

    // The event types are registered before the event source is connected, because its suspend and
    // resume handlers post events of these types.
    registerEventTypes();
    _eventSource = Platform::createApplicationEventSource(this);
    // The system's quit request (SIGTERM: the desktop's logout or shutdown,
    // a service manager) cannot wait for an answer: a question would sit
    // unanswered until the sender kills the process. The close is forced;
    // the modules store what is running as queued, to go on next time.
    connect(_eventSource, &Platform::ApplicationEventSource::quitRequested, this, [this] { close(true, 0); });
    // These events are posted rather than handled here: event() turns them into the signals and
    // the virtual handlers later, in the event loop.
    connect(_eventSource, &Platform::ApplicationEventSource::systemSuspending, this,
            [this] { postEvent(this, new QEvent(QEvent::Type(systemSuspendingEventType()))); });
    connect(_eventSource, &Platform::ApplicationEventSource::systemResuming, this,
            [this] { postEvent(this, new QEvent(QEvent::Type(systemResumingEventType()))); });

    // User settings.
    if (conf0) {
        qWarning() << "BaseApplication:  conf exists!" << conf0->fileName() << conf0->sectionsNames();
        // Replaced below: the old object would otherwise never be freed.
        delete conf0;
        conf0 = nullptr;
    }
    conf0 = new IniFile::Ini(nullptr);
    // The settings file comes from --config first, then from conf.ini in the data folder, then
    // from the copy beside the program, which is then saved into the data folder.
    conf0->setFileName(opts.config);
    conf0->load();
    // Without --config, or with an empty one, the file name stays empty and the search falls
    // through to the data folder.
    if (conf0->fileName().isEmpty()) {
        const QString dataConf = datalocation + QStringLiteral("conf.ini");
        if (QFile::exists(dataConf)) {
            conf0->setFileName(dataConf);
            conf0->load();
        } else {
            conf0->setFileName(applocation + QStringLiteral("conf.ini"));
            if (conf0->load()) {
                // The data folder receives its first copy of the settings
                // shipped beside the program.
                conf0->setFileName(dataConf);
                conf0->write();
            }
        }
    }

    if (BDebug::_bDebugLevel == -1 && Settings::debugLevel.isStored()) {
        // The user's own value: the compiled-in defaults are not loaded yet.
        bool ok = false;
        const int level = Settings::store()
                              .getVariable(Settings::debugLevel.section(), Settings::debugLevel.name())
                              .toInt(&ok);
        BDebug::_bDebugLevel = ok ? level : 0;
    }

    QString logFile = datalocation + QStringLiteral("message.log");
    // Walk 2 runs once the data folder is known, so message.log defaults into it; --log replaces
    // that path.
    takeOptions(argc, argv, 2, &opts);
    if (!opts.logFile.isEmpty())
        logFile = opts.logFile;

    if (!opts.noLog) {
        // The old log is moved aside before the new log opens on the same path.
        backupLog(logFile);
        MessageOutput::install(logFile);
        if (MessageOutput* out = MessageOutput::instance()) {
            out->setUnbuffered(true);
            out->setEchoToStderr(true);
            // A full log goes where an upgrade puts the old one; the
            // backups together keep a few files' worth.
            const qint64 limit = Settings::debugLogMaxSize.get();
            // Example: a limit of 1 MiB keeps 5 MiB of backups. A zero or negative limit, or one
            // whose fivefold would overflow, passes 0 as the backup total.
            out->setSizeLimit(limit, datalocation + QStringLiteral("backup"),
                              limit > 0 && limit < std::numeric_limits<qint64>::max() / kLogBackupFiles
                                  ? limit * kLogBackupFiles
                                  : 0);
        }
        _logInstalled = true;
        writeBanner(gui);
    }
}

void BaseApplication::backupLog(const QString& logFile)
{
    const Version previous(Settings::applicationVersion.get());
    // Only a version newer than the stored one moves the log, so each upgrade makes a single
    // backup.
    if (previous.text() == appversion.text() || appversion.compare(previous) <= 0)
        return;
    QDir().mkpath(datalocation + QStringLiteral("backup"));
    // A failed move leaves the log where it is.
    QFile::rename(logFile, nextLogBackupPath(datalocation));
}

void BaseApplication::writeBanner(bool gui)
{
    const qint64 pid = QCoreApplication::applicationPid();
    qDebug() << "#" << pid << "\n\n-------------------\n-----  start  -----\n-------------------\n";
    qDebug() << "debug:"
             << "version:" << appversion.text() << "ulevel:" << BDebug::_bDebugLevel << "gui:" << gui
             << "pid:" << pid;
    qDebug() << BSysInfo::OSInfoString();
    qDebug() << "App  location:" << applocation;
    qDebug() << "Data location:" << datalocation;
    qDebug() << "Temp location:" << withSlash(QDir::tempPath());
    qDebug() << "App name:" << appname << "title:" << (apptitle.isEmpty() ? appname : apptitle);
}

QMenuBar* BaseApplication::menuBar()
{
    // Only platforms with a menu bar of their own show this one; made at the
    // start it would cost every start the style's icons, and with them
    // every image format plug-in the machine has, for a menu Linux desktops
    // never show.
    if (!_menuBar)
        createMenuBar();
    return _menuBar;
}

void BaseApplication::createMenuBar()
{
    _menuBar = new QMenuBar(nullptr);
    QMenu* menu = _menuBar->addMenu(appname);
    QAction* quit = menu->addAction(tr("Quit"));
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, SIGNAL(triggered()), this, SLOT(close()));
    QAction* about = menu->addAction(appname + QStringLiteral("..."));
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, &BaseApplication::applicationAboutRequested);
    QAction* prefs = menu->addAction(tr("Preferences..."));
    prefs->setMenuRole(QAction::PreferencesRole);
    connect(prefs, &QAction::triggered, this, &BaseApplication::applicationSettingsRequested);
}

namespace {
// These stay zero until registerEventTypes runs, and event() checks for 0 so that nothing matches
// before then.
int s_eventTypes[3] = {0, 0, 0};
}

void BaseApplication::registerEventTypes()
{
    // Registered once per process; later application objects reuse them.
    if (s_eventTypes[0] != 0)
        return;
    // The numbers are only hints: registerEventType returns another free type when one is taken,
    // so the stored values must be compared, not 2001 or 2002.
    s_eventTypes[0] = QEvent::registerEventType(2000);
    s_eventTypes[1] = QEvent::registerEventType(2001);
    s_eventTypes[2] = QEvent::registerEventType(2002);
}

int BaseApplication::systemSuspendingEventType()
{
    return s_eventTypes[1];
}

int BaseApplication::systemResumingEventType()
{
    return s_eventTypes[2];
}

namespace {

// The application style's generic file and folder icons, for the transfer
// rows whose icon theme has none.
class StyleFileIcons : public FileIconSource
{
public:
    QIcon fileIcon() const override { return standard(QStyle::SP_FileIcon); }
    QIcon folderIcon() const override { return standard(QStyle::SP_DirIcon); }

private:
    // One icon per style and kind: each call of the style makes a new icon
    // that loads its pictures again, and every queue row keeps its icon.
    static QIcon standard(QStyle::StandardPixmap which)
    {
        // Without a QApplication there is no style to ask, and an empty icon is returned.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return QIcon();
        static QPointer<QStyle> madeBy;
        static QHash<int, QIcon> made;
        QStyle* style = QApplication::style();
        // The QPointer turns null when the style is deleted, so a replaced or destroyed style
        // empties the cache.
        if (madeBy != style) {
            made.clear();
            madeBy = style;
        }
        auto it = made.find(int(which));
        if (it == made.end())
            it = made.insert(int(which), style->standardIcon(which));
        return *it;
    }
};

} // namespace

void BaseApplication::initGui()
{
    auto* style = new BaseProxyStyle();
    connect(this, &BaseApplication::preSkinChanged, style, &BaseProxyStyle::baseSkinChanged);
    // setStyle hands ownership of the style to the application.
    setStyle(style);
    // This function-local static outlives the application; the destructor unsets the instance
    // first.
    static StyleFileIcons fileIcons;
    FileIconSource::setInstance(&fileIcons);
    // Translators are loaded here only when they were not loaded before.
    if (!_appTranslator || !_qtTranslator)
        initLocale();
    if (!_windowManager)
        _windowManager = new LinuxWindowManager();
    // initial is true, so the skin is set up without the skinChanged signal or reloadStylesEvent.
    forceSkin(Settings::appearanceSkin.get(), true);
}

bool BaseApplication::updatePreCheck()
{
    const Version previous(Settings::applicationVersion.get());
    const Version current = appversion;
    if (previous.compare(current) != 0)
        qDebug() << "updatePreCheck"
                 << "upgrade" << previous.text() << "->" << current.text();
    // _firstRun is true when no version has ever been stored.
    _firstRun = previous.text().isEmpty();
    return updatePreCheck(previous, current);
}

bool BaseApplication::updatePreCheck(Version previous, Version current)
{
    // When the current version is the same or older, nothing is stored. A newer version is stored,
    // which also stops backupLog from moving the log on the next starts.
    if (previous.compare(current) >= 0)
        return true;
    Settings::applicationVersion.set(appversion.text());
    return true;
}

BaseApplication::~BaseApplication()
{
    // The file icon source is unset before the static instance and the style go away.
    FileIconSource::setInstance(nullptr);
    setGlobalMouseTrackingEnabled(false);
    delete _menuBar;
    _menuBar = nullptr;
    if (conf0) {
        // Settings changes that were never accepted are undone from the snapshot before the write,
        // so they are not saved.
        if (isSettingsChangeOpen()) {
            bDebug(5) << "~BaseApplication"
                      << "quit with open settings: reverting";
            conf0->assign(_settingsSnapshot);
            _settingsSnapshot.clear(true);
        }
        conf0->write();
        delete conf0;
        conf0 = nullptr;
    }
    BVariant::unregisterBVariant();
    delete _windowManager;
    _windowManager = nullptr;
    // Qt keeps a registered resource file until it is unregistered, past
    // the end of its own tables at exit.
    if (!_skinResourceFile.isEmpty())
        QResource::unregisterResource(_skinResourceFile, QStringLiteral("/skin"));
    qDebug() << "#" << QCoreApplication::applicationPid() << "\n\n-----   end   -----\n";
    // The callback runs before the log is uninstalled, so its messages still reach the log file.
    if (exitDoneCB)
        exitDoneCB();
    if (_logInstalled)
        MessageOutput::uninstall();
}

// ---------------------------------------------------------------------------
// Accessors

IniFile::Ini* BaseApplication::configuration() const
{
    return Settings::file();
}

QVariant BaseApplication::baseConfVariable(const QString& section, const QString& key,
                                           const QVariant& def) const
{
    // A missing key gives a null variant here, and then def is returned.
    const QVariant v = _baseConf.getVariable(section, key, QVariant());
    return v.isNull() ? def : v;
}

QString BaseApplication::id() const
{
    return _peer ? _peer->applicationId() : QString();
}

bool BaseApplication::isRunning()
{
    return _peer && _peer->isClient();
}

bool BaseApplication::sendMessage(const QString& message, int timeout)
{
    return _peer && _peer->sendMessage(message, timeout);
}

void BaseApplication::setActivationWindow(QWidget* window, bool activateOnMessage)
{
    _activationWindow = window;
    if (!_peer)
        return;
    // Earlier activation connections are cut first, so calling again with false removes them.
    // Without a peer only the window is stored.
    disconnect(_activationConnection);
    disconnect(_reopenActivationConnection);
    if (activateOnMessage) {
        _activationConnection =
            connect(_peer, &SingleInstance::messageReceived, this, &BaseApplication::activateWindow);
        // The system brings an application forward on a reopen by itself
        // elsewhere; here nothing would, and a start would show nothing.
        _reopenActivationConnection =
            connect(_peer, &SingleInstance::reopenRequested, this, &BaseApplication::activateWindow);
    }
}

void BaseApplication::activateWindow()
{
    if (_activationWindow && WindowManager::_instance)
        WindowManager::_instance->setForegroundWindow(_activationWindow);
}

void BaseApplication::activateApplication(QWidget* window)
{
    if (WindowManager::_instance)
        WindowManager::_instance->setForegroundWindow(window);
}

void BaseApplication::setDefaultIcon(const QIcon& icon)
{
    _defaultIcon = icon;
}

// ---------------------------------------------------------------------------
// Close protocol

void BaseApplication::addCloseEventObserver(QObject* object, ApplicationCloseObserver* observer)
{
    if (!object || !observer) {
        qWarning("BaseApplication::addCloseEventObserver : observer is NULL");
        return;
    }
    // Each object may register once. Duplicates and objects living in another thread are refused
    // with a warning.
    if (_closeObservers.contains(object)) {
        qWarning("BaseApplication::addCloseEventObserver : object \"%s\" is already observer",
                 qPrintable(object->objectName()));
        return;
    }
    if (object->thread() != thread()) {
        qWarning("BaseApplication::addCloseEventObserver : oserver lives outside application thread");
        return;
    }
    // The object's destruction ends its registration through removeCloseEventObserver, which also
    // drops this connection.
    _observerConnections.insert(
        object, connect(object, &QObject::destroyed, this, &BaseApplication::removeCloseEventObserver));
    // Observers are asked in the order they registered.
    _observerInterfaces.insert(object, observer);
    _closeObservers.append(object);
}

void BaseApplication::removeCloseEventObserver(QObject* observer)
{
    _closeObservers.removeOne(observer);
    _observerInterfaces.remove(observer);
    disconnect(_observerConnections.take(observer));
}

bool BaseApplication::canQuit()
{
    // The application's own closeEvent is asked first, and a refusal there skips the observers.
    ApplicationCloseEvent event;
    closeEvent(&event);
    if (event.refused)
        return false;
    // The loop runs over a copy, so observers removed during closeRequest do not disturb it.
    const QList<QObject*> observers = _closeObservers;
    for (QObject* observer : observers) {
        if (!_closeObservers.contains(observer))
            continue; // gone while an earlier one was asked
        // An observer moved to another thread since it registered is dropped without being asked.
        if (observer->thread() != thread()) {
            removeCloseEventObserver(observer);
            qWarning() << "";
            continue;
        }
        if (ApplicationCloseObserver* asked = _observerInterfaces.value(observer))
            asked->closeRequest(&event);
    }
    // Every observer writes into the same event and all of them are asked, so the final refused
    // value decides.
    return !event.refused;
}

void BaseApplication::close(bool force, int exitCode)
{
    // A forced close skips every question, as the system's quit request does.
    if (!force && !canQuit()) {
        emit closeRequestRejected();
        return;
    }
    // The flag is set before closing is emitted, so handlers of that signal already see the quit
    // as requested.
    _quitRequested = true;
    emit closing();
    if (QObject* s = sender()) {
        bDebug(6) << "BaseApplication::close(bool force=" << force << ", exitCode=" << exitCode
                  << ") invoked by" << s;
    }
    // exit() only ends the event loop; nothing is destroyed here.
    QCoreApplication::exit(exitCode);
}

void BaseApplication::closeEvent(ApplicationCloseEvent*) {}

// ---------------------------------------------------------------------------
// Settings-change transactions

bool BaseApplication::isSettingsChangeOpen() const
{
    // A change is open while the snapshot holds any section, and accept or cancel closes it
    // through clear(true). With an empty conf0 the snapshot is empty, so no change counts as open.
    return !_settingsSnapshot.sectionsNames().isEmpty();
}

void BaseApplication::initSettingsChange()
{
    // The snapshot keeps the settings as they were, while edits go straight into conf0.
    if (conf0)
        _settingsSnapshot.assign(*conf0);
    emit settingsChangeInited();
}

bool BaseApplication::isConfVariableCahnged(const QString& section, const QString& key)
{
    if (!isSettingsChangeOpen() || !conf0)
        return false;
    return conf0->getVariable(section, key, QVariant()) !=
           _settingsSnapshot.getVariable(section, key, QVariant());
}

bool BaseApplication::isSettingsChanged() const
{
    // The settings count as changed whenever there is nothing to compare: no settings object, or
    // no open change.
    return !conf0 || !isSettingsChangeOpen() || !(_settingsSnapshot == *conf0);
}

bool BaseApplication::storeSettingNow(const QString& section, const QString& key, const QVariant& value)
{
    if (!conf0)
        return false;
    BaseApplication* app = instance();
    // Outside a change the value goes through Settings and conf0 is written at once. During an
    // open change the snapshot, which a cancel would restore, is written instead.
    if (!app || !app->isSettingsChangeOpen()) {
        Settings::detail::write(section, key, value);
        return conf0->forceWrite();
    }
    app->forceSettingsHelper<QVariant>(section, key, value);
    return app->_settingsSnapshot.forceWrite();
}

bool BaseApplication::acceptSettingsChange()
{
    // Written now, not by a delayed writer: the caller tells the user
    // whether the settings were saved.
    if (conf0 && !conf0->fileName().isEmpty() && !conf0->forceWrite()) {
        bDebug(1) << "the user settings could not be written:" << conf0->fileName();
        return false;
    }
    // Dropping the snapshot closes the change, and autostart then follows the accepted setting.
    _settingsSnapshot.clear(true);
    setAutostart(Settings::applicationAutostart.get());
    emit settingsChangeAccepted();
    return true;
}

void BaseApplication::cancelSettingsChange()
{
    if (!isSettingsChangeOpen())
        return;
    // The snapshot is copied back and applied, so the skin and the locale return as well.
    if (conf0)
        conf0->assign(_settingsSnapshot);
    _settingsSnapshot.clear(true);
    applyConf();
    emit settingsChangeCanceled();
}

bool BaseApplication::setAutostart(bool enabled)
{
    Settings::applicationAutostart.set(enabled);
    // The setting is stored even when the desktop refuses; the return value is the desktop's
    // answer.
    return BDesktop::setAutostartEnabled(enabled);
}

void BaseApplication::applyConf()
{
    emit preConfChanged();
    applyConfEvent();
    const QString locale = Settings::appearanceLocale.get();
    // _skin is updated before setLocale, so the skin reload that a run-time locale switch performs
    // uses the new skin. Without a locale change, only a different, non-empty skin is set.
    if (!locale.isEmpty() && locale != _locale && locale != QLocale().name()) {
        _skin = Settings::appearanceSkin.get();
        setLocale(locale);
    } else {
        const QString skin = Settings::appearanceSkin.get();
        if (!skin.isEmpty() && skin != _skin)
            setSkin(skin);
    }
    emit confChanged();
    emit postConfChanged();
}

void BaseApplication::applyConfEvent() {}

void BaseApplication::beginResetToFactorySetting()
{
    // conf0's values are cleared, and the snapshot is dropped so that no open change brings them
    // back.
    if (conf0)
        conf0->clear(false);
    _settingsSnapshot.clear(true);
}

void BaseApplication::endResetToFactorySetting()
{
    // The cleared file is written first; then autostart, locale and skin are read back from their
    // defaults and applied.
    if (conf0)
        conf0->write();
    setAutostart(Settings::applicationAutostart.get());
    initLocale();
    forceSkin(Settings::appearanceSkin.get(), false, false);
    applyConf();
}

// ---------------------------------------------------------------------------
// Skins

QString BaseApplication::resourceLocation(const QString& programDir)
{
    // The build tree runs from bin/, an installed program from lib/vantorkiv/;
    // both keep the resources in share/vantorkiv under the same top folder.
    const QDir program(programDir);
    for (const char* relative : {"../share/vantorkiv", "../../share/vantorkiv"}) {
        const QFileInfo candidate(program.filePath(QLatin1String(relative)));
        if (candidate.isDir())
            return withSlash(QDir::cleanPath(candidate.absoluteFilePath()));
    }
    // When neither share folder exists, the parent of the program folder is used.
    return withSlash(QDir::cleanPath(program.absoluteFilePath(QStringLiteral(".."))));
}

QString BaseApplication::defaultSkinName(const QString& kind) const
{
    // Tries default-skin-<locale>, then the part before the first underscore, then default-skin.
    // Example: "de_AT" tries default-skin-de_AT, default-skin-de, then default-skin.
    const QString k = kind.isNull() ? QStringLiteral("skin") : kind;
    QString suffix = _locale.isEmpty() ? QString() : QLatin1Char('-') + _locale;
    for (;;) {
        const QString key = QStringLiteral("default-") + k + suffix;
        const QString value = Settings::declared(Settings::appearanceSkin.section(), key, QString()).get();
        if (!value.isEmpty() || suffix.isEmpty()) {
            bDebug(3) << "QString BaseApplication::defaultSkinName(const QString&) const"
                      << "locale:" << _locale << "var:" << key << "value:" << value;
            return value;
        }
        const QStringList parts = suffix.split(QLatin1Char('_'));
        suffix = parts.size() >= 2 ? parts.first() : QString();
    }
}

bool BaseApplication::loadSkinResource(const QString& path)
{
    // The skin is mounted under /skin, and its descr.ini names the default hint skin.
    if (!QResource::registerResource(path, QStringLiteral("/skin")))
        return false;
    _skinResourceFile = path;
    IniFile::Ini descr(QStringLiteral(":/skin/descr.ini"));
    _defaultHintSkin = descr.getString("hintskin", "default", QString());
    return true;
}

bool BaseApplication::findSkinResource(const QString& name)
{
    // The user's data folder is tried before the installed resources, so a user's copy of a skin
    // wins.
    if (loadSkinResource(datalocation + QStringLiteral("skins/app/") + name + QStringLiteral(".skin")))
        return true;
    return loadSkinResource(appreslocation + QStringLiteral("skins/app/") + name + QStringLiteral(".skin"));
}

void BaseApplication::forceSkin(const QString& skin, bool initial, bool fromLocale)
{
    // A switch coming from forceLocale keeps the pixmap cache, which forceLocale has just cleared
    // itself.
    if (!fromLocale)
        QPixmapCache::clear();
    // Only one skin resource is registered at a time, so the old one is removed before the search.
    if (!_skinResourceFile.isEmpty()) {
        QResource::unregisterResource(_skinResourceFile, QStringLiteral("/skin"));
        _skinResourceFile.clear();
    }
    _skin = skin;
    bDebug(3) << "forceSkin"
              << "skin:" << _skin;
    // The requested name is stored even when it cannot be found; an empty name removes the
    // setting.
    if (!skin.isEmpty())
        Settings::appearanceSkin.set(skin);
    else
        Settings::appearanceSkin.remove();
    // The order of fallbacks is the requested skin, then the locale's default skin, then the first
    // .skin file in the program folder that registers. If none registers, a warning box appears
    // unless the program runs silent.
    if (!findSkinResource(_skin)) {
        _skin = defaultSkinName();
        if (!findSkinResource(_skin)) {
            _skin.clear();
            const QDir dir(applocation + QStringLiteral("skins/app/"));
            const QStringList files = dir.entryList(QStringList() << QStringLiteral("*.skin"), QDir::Files);
            bool found = false;
            for (const QString& f : files) {
                if (loadSkinResource(dir.filePath(f))) {
                    _skin = QFileInfo(f).completeBaseName();
                    found = true;
                    break;
                }
            }
            if (!found && !_silent)
                QMessageBox::warning(nullptr,
                                     QCoreApplication::translate("BaseApplication", "Invalid configuration"),
                                     QCoreApplication::translate("BaseApplication", "Couldn't find any skin"),
                                     QMessageBox::Ok);
        }
    }
    qDebug("BaseApplication::forceSkin(%s, %d, %d): %s", qPrintable(skin), int(initial), int(fromLocale),
           qPrintable(_skin));
    // The animation controller is reset right after the new resource is registered, before the
    // listeners of preSkinChanged run.
    AnimatedIconController::skinChanged();
    emit preSkinChanged();
    // The new skin's "qt" style sheet is applied, and the style is re-polished so that widgets
    // pick it up.
    setStyleSheet(load_css_file(QStringLiteral("qt")));
    QStyle* s = style();
    s->unpolish(this);
    s->polish(this);
    if (!initial) {
        emit skinChanged();
        reloadStylesEvent();
    }
}

void BaseApplication::setSkin(const QString& skin)
{
    if (skin == _skin)
        return;
    // An empty request while the default skin already shows changes nothing.
    if (skin.isEmpty() && _skin == defaultSkinName())
        return;
    forceSkin(skin);
}

void BaseApplication::reloadSkin()
{
    forceSkin(_skin);
}

void BaseApplication::reloadStylesEvent() {}

// ---------------------------------------------------------------------------
// Locales and translations

namespace {
const char markerContext[] = "BaseApplication";
const char markerComment[] = "locale selfname";
const char markerCode[] = "__LOCALE_CODE__";
const char markerName[] = "__LOCALE_NAME__";
} // namespace

void BaseApplication::_load_translators()
{
    const QString dir = appreslocation + QStringLiteral("locale");
    _qtTranslator = new QTranslator(this);
    // The Qt translation is qt/qt.<locale>.qm in the locale folder; the program's own translation
    // is <locale>.qm.
    if (_qtTranslator->load(QStringLiteral("qt/qt.") + _locale, dir, QString(), QStringLiteral(".qm")))
        installTranslator(_qtTranslator);
    _appTranslator = new QTranslator(this);
    if (_appTranslator->load(_locale, dir, QString(), QStringLiteral(".qm"))) {
        installTranslator(_appTranslator);
        // A translation names its own code and display name through marker texts, and a code it
        // reports replaces _locale.
        _trLocaleCode = _appTranslator->translate(markerContext, markerCode, markerComment);
        _trLocaleName = _appTranslator->translate(markerContext, markerName, markerComment);
        // A translation without its marker texts keeps the requested code.
        if (!_trLocaleCode.isEmpty() && _trLocaleCode != _locale)
            _locale = _trLocaleCode;
    }
    _localeName = QLocale(_locale).name();
}

void BaseApplication::forceLocale(const QString& locale, bool initial)
{
    _locale = locale;
    if (!initial)
        Settings::appearanceLocale.set(locale);
    // Pictures may depend on the language, so the pixmap cache is emptied.
    QPixmapCache::clear();
    // The old translators are removed and freed before new ones load.
    for (QTranslator** t : {&_qtTranslator, &_appTranslator}) {
        if (*t) {
            removeTranslator(*t);
            delete *t;
            *t = nullptr;
        }
    }
    _load_translators();
    if (QLocale(_locale).name() != QLocale().name())
        QLocale::setDefault(QLocale(_locale));
    retranslate();
    emit localeChanged();
    // A switch at run time reloads the skin with fromLocale set, keeping the cache that was just
    // cleared.
    if (!initial)
        forceSkin(_skin, false, true);
}

void BaseApplication::setLocale(const QString& locale)
{
    if (locale != _locale)
        forceLocale(locale);
}

void BaseApplication::reloadLocale()
{
    forceLocale(_locale);
}

void BaseApplication::initLocale()
{
    // The stored locale is used, or else the system's. initial is true, so the locale is neither
    // stored nor followed by a skin reload.
    QString locale = Settings::appearanceLocale.get();
    if (!locale.isEmpty())
        QLocale::setDefault(QLocale(locale));
    else
        locale = QLocale::system().name();
    forceLocale(locale, true);
}

void BaseApplication::retranslate() {}

// ---------------------------------------------------------------------------
// Choosers

namespace {

QString localized(const IniFile::Ini& ini, const QString& section, const QString& locale)
{
    // Tries the full locale, then its language, then "en": "pt_BR" looks for pt_BR, then pt, then
    // en.
    QString v = ini.getString(section, locale, QString());
    if (v.isEmpty() && locale.contains(QLatin1Char('_')))
        v = ini.getString(section, locale.section(QLatin1Char('_'), 0, 0), QString());
    if (v.isEmpty())
        v = ini.getString(section, QStringLiteral("en"), QString());
    return v;
}

QFileInfoList skinFiles(const QString& folder)
{
    return QDir(folder).entryInfoList(QStringList() << QStringLiteral("*.skin"),
                                      QDir::Files | QDir::Readable | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

QStringList BaseApplication::skinFolders() const
{
    // The user's own skins first, then the ones installed with the program:
    // the skin chooser and every other list offer the same set.
    return {datalocation + QStringLiteral("skins/app/"), appreslocation + QStringLiteral("skins/app/")};
}

QMap<QString, SkinInfo> BaseApplication::skinInfoList() const
{
    QMap<QString, SkinInfo> result;
    const QStringList folders = skinFolders();
    // Each file is mounted briefly at this root to read its descr.ini and pictures, then
    // unmounted, so the same root serves every file.
    const QString root = QStringLiteral("/tmp/skin");
    for (const QString& folder : folders) {
        for (const QFileInfo& fi : skinFiles(folder)) {
            const QString name = fi.completeBaseName();
            // The folders come user-first, so a user's skin hides an installed one of the same
            // name.
            if (result.contains(name))
                continue;
            SkinInfo info(name);
            if (QResource::registerResource(fi.absoluteFilePath(), root)) {
                const IniFile::Ini descr(QStringLiteral(":/tmp/skin/descr.ini"));
                info.setTitle(localized(descr, QStringLiteral("title"), _locale));
                info.setBrief(localized(descr, QStringLiteral("brief"), _locale));
                info.setDescription(localized(descr, QStringLiteral("description"), _locale));
                info.setFileSize(fi.size());
                if (QFile::exists(QStringLiteral(":/tmp/skin/thumbnail.png")))
                    info.setThumbnail(QPixmap(QStringLiteral(":/tmp/skin/thumbnail.png")));
                if (QFile::exists(QStringLiteral(":/tmp/skin/preview.png")))
                    info.setPreview(QPixmap(QStringLiteral(":/tmp/skin/preview.png")));
                QResource::unregisterResource(fi.absoluteFilePath(), root);
            } else {
                // A file that cannot be registered is still listed, with only its size.
                info.setFileSize(fi.size());
            }
            result.insert(name, info);
        }
    }
    return result;
}

QMap<QString, QString> BaseApplication::skinList() const
{
    QMap<QString, QString> result;
    const QStringList folders = skinFolders();
    const QString root = QStringLiteral("/tmp/skin");
    for (const QString& folder : folders) {
        for (const QFileInfo& fi : skinFiles(folder)) {
            const QString name = fi.completeBaseName();
            if (result.contains(name))
                continue;
            QString title;
            if (QResource::registerResource(fi.absoluteFilePath(), root)) {
                const IniFile::Ini descr(QStringLiteral(":/tmp/skin/descr.ini"));
                title = localized(descr, QStringLiteral("title"), _locale);
                QResource::unregisterResource(fi.absoluteFilePath(), root);
            }
            // A skin without a title is listed under its file name.
            result.insert(name, title.isEmpty() ? name : title);
        }
    }
    return result;
}

void BaseApplication::fillBySkinInfoList(QComboBox* box)
{
    QMap<QString, SkinInfo> list = skinInfoList();
    box->clear();
    auto* delegate = qobject_cast<SkinInfoItemDelegate*>(box->itemDelegate());
    if (!delegate) {
        delegate = new SkinInfoItemDelegate(box);
        box->setItemDelegate(delegate);
    }
    const QString def = defaultSkinName();
    for (auto it = list.begin(); it != list.end(); ++it) {
        SkinInfo& info = it.value();
        const int i = box->count();
        info.setCurrentSkin(it.key() == _skin);
        info.setDefaultSkin(it.key() == def);
        box->addItem(info.title(), it.key());
        box->setItemData(i, info.title(), Qt::UserRole + 1);
        box->setItemData(i, info.brief(), Qt::UserRole + 2);
        box->setItemData(i, info.description(), Qt::UserRole + 3);
        box->setItemData(i, info.thumbnail(), Qt::UserRole + 4);
        box->setItemData(i, info.preview(), Qt::UserRole + 5);
        if (info.isCurrentSkin())
            box->setCurrentIndex(i);
        // Each item is measured through sizeHint before widestWidth sets the box's minimum width.
        delegate->sizeHint(QStyleOptionViewItem(), box->model()->index(i, 0));
    }
    box->setMinimumWidth(delegate->widestWidth());
}

QMap<QString, QString> BaseApplication::localeList() const
{
    QMap<QString, QString> result;
    const QString dirPath = appreslocation + QStringLiteral("locale");
    // Only files named after a two-letter language, optionally followed by _region, are
    // considered.
    const QFileInfoList files =
        QDir(dirPath).entryInfoList(QStringList() << QStringLiteral("??_*.qm") << QStringLiteral("??.qm")
                                                  << QStringLiteral("??_*.lng") << QStringLiteral("??.lng"),
                                    QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& fi : files) {
        QTranslator tr;
        tr.load(fi.completeBaseName(), dirPath, fi.suffix(), QStringLiteral(".qm"));
        const QString name = tr.translate(markerContext, markerName, markerComment);
        const QString code = tr.translate(markerContext, markerCode, markerComment);
        // A translation counts only when both markers are translated to something other than
        // themselves. The map is keyed by the reported code, so when two files report one code,
        // the later in name order wins.
        if (!name.isEmpty() && !code.isEmpty() && name != QLatin1String(markerName) &&
            code != QLatin1String(markerCode)) {
            result.insert(code, name);
        } else {
            qCritical("Translation missing important nodes in %s", qPrintable(fi.completeBaseName()));
        }
    }
    return result;
}

void BaseApplication::fillByList(QMap<QString, QString> map, const QString& current, QComboBox* box)
{
    box->clear();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        box->addItem(it.value(), it.key());
        if (it.key() == current)
            box->setCurrentIndex(box->count() - 1);
    }
}

void BaseApplication::fillByLocaleList(QComboBox* box)
{
    fillByList(localeList(), _locale, box);
}

// ---------------------------------------------------------------------------
// Events

bool BaseApplication::notify(QObject* receiver, QEvent* event)
{
    // A LocaleChange whose default locale differs from the loaded one switches the translations
    // before the event is delivered.
    if (event->type() == QEvent::LocaleChange && QLocale().name() != _localeName)
        forceLocale(QLocale().name(), false);
    // Exceptions leaving an event handler are logged and then rethrown unchanged.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        bDebug(1) << "STD exception caught:" << e.what();
        throw;
    } catch (int e) {
        bDebug(1) << "Integer exception caught:" << e;
        throw;
    } catch (const char* e) {
        bDebug(1) << "Char exception caught:" << e;
        throw;
    } catch (...) {
        bDebug(1) << "Unknown exception caught!!!";
        throw;
    }
}

bool BaseApplication::event(QEvent* e)
{
    const int type = e->type();
    // An open-file request is passed on as if a second start had sent the URL.
    if (type == QEvent::FileOpen) {
        emit messageReceived(static_cast<QFileOpenEvent*>(e)->url().toString());
    } else if (type == QEvent::ApplicationActivate) {
        // Activation ends the poll, because the program's own windows receive pointer events
        // again.
        if (_trackingTimer) {
            _hoverChain.clear();
            _trackingTimer->stop();
        }
    } else if (type == QEvent::ApplicationDeactivate) {
        startGlobalMouseTracking();
    } else if (type != 0 && type == systemSuspendingEventType()) {
        emit systemSuspending();
        systemSuspendEvent();
    } else if (type != 0 && type == systemResumingEventType()) {
        emit systemResuming();
        systemResumeEvent();
    }
    return QApplication::event(e);
}

void BaseApplication::systemSuspendEvent() {}
void BaseApplication::systemResumeEvent() {}

void BaseApplication::setGlobalMouseTrackingEnabled(bool enabled)
{
    if (enabled) {
        // Enabling only makes the 200 ms timer; deactivation of the application starts it.
        if (!_trackingTimer) {
            _hoverChain.clear();
            _trackingTimer = new QTimer(this);
            _trackingTimer->setInterval(200);
            connect(_trackingTimer, &QTimer::timeout, this, &BaseApplication::globalMouseTrackingCheck);
        }
    } else if (_trackingTimer) {
        // Disabling forgets the chain without sending Leave events.
        _hoverChain.clear();
        delete _trackingTimer;
        _trackingTimer = nullptr;
    }
}

bool BaseApplication::pointerEventsReachInactiveWindows() const
{
    // The window system sends pointer events to the window under the
    // pointer whichever application has the focus, and Qt hands them on.
    const QString platform = QGuiApplication::platformName();
    // On these platforms the poll is never started.
    return platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland")) ||
           platform == QLatin1String("windows");
}

bool BaseApplication::hasVisibleWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget* w : windows) {
        // Minimized windows count as not shown.
        if (w->isVisible() && !w->isMinimized())
            return true;
    }
    return false;
}

bool BaseApplication::isGlobalMouseTrackingActive() const
{
    return _trackingTimer && _trackingTimer->isActive();
}

void BaseApplication::startGlobalMouseTracking()
{
    // A poll that makes up what the window system already sends, or that
    // no window on the screen can use, only wakes the program.
    if (!_trackingTimer || _trackingTimer->isActive() || pointerEventsReachInactiveWindows() ||
        !hasVisibleWindow())
        return;
    // One check runs at once, then another every 200 ms.
    globalMouseTrackingCheck();
    _trackingTimer->start();
}

QList<QWidget*> BaseApplication::hoverChain() const
{
    QList<QWidget*> list;
    for (const QPointer<QWidget>& w : _hoverChain)
        list << w.data();
    return list;
}

void BaseApplication::globalMouseTrackingCheck()
{
    const QPoint p = QCursor::pos();
    QWidget* w = QApplication::widgetAt(p);

    // The innermost of w and its ancestors that is in the chain.
    QWidget* anchor = nullptr;
    // Walks up from the widget under the pointer through its QObject parents.
    for (QObject* o = w; o && !anchor; o = o->parent()) {
        for (const QPointer<QWidget>& c : qAsConst(_hoverChain)) {
            if (c.data() == o) {
                anchor = static_cast<QWidget*>(o);
                break;
            }
        }
    }

    // The widgets after the anchor receive Leave, innermost first, while deleted ones are dropped
    // without an event. When no widget under the pointer is in the chain, every widget is left.
    while (!_hoverChain.isEmpty() && _hoverChain.last().data() != anchor) {
        QPointer<QWidget> last = _hoverChain.takeLast();
        if (last) {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(last.data(), &leave);
        }
    }

    // Moves are sent only when the pointer has moved, and only to chain widgets with mouse
    // tracking; deleted entries are pruned here.
    if (p != _lastCursorPos) {
        for (int i = 0; i < _hoverChain.size();) {
            QWidget* c = _hoverChain.at(i).data();
            if (!c) {
                _hoverChain.removeAt(i);
                continue;
            }
            if (c->hasMouseTracking()) {
                QMouseEvent move(QEvent::MouseMove, c->mapFromGlobal(p), p, Qt::NoButton,
                                 QApplication::mouseButtons(), QApplication::keyboardModifiers());
                QApplication::sendEvent(c, &move);
            }
            ++i;
        }
        _lastCursorPos = p;
    }

    // Enter goes from the outermost new widget inward, stopping at the chain's last widget or at
    // the window.
    if (w) {
        bool inChain = false;
        for (const QPointer<QWidget>& c : qAsConst(_hoverChain))
            inChain = inChain || c.data() == w;
        if (!inChain) {
            QWidget* stop = _hoverChain.isEmpty() ? nullptr : _hoverChain.last().data();
            QList<QWidget*> entering;
            // Example: with the chain [window, frame] and the pointer over a button in the frame,
            // the frame is the anchor and nothing is left, so entering is [button], which receives
            // Enter and joins the chain.
            for (QWidget* x = w; x && x != stop; x = x->isWindow() ? nullptr : x->parentWidget())
                entering.prepend(x);
            for (QWidget* x : qAsConst(entering)) {
                QEvent enter(QEvent::Enter);
                QApplication::sendEvent(x, &enter);
                _hoverChain.append(x);
            }
        }
    }

    // Every window gone from the screen, every Leave sent: nothing needs
    // the poll until a window shows again.
    if (_trackingTimer && _trackingTimer->isActive() && _hoverChain.isEmpty() && !hasVisibleWindow())
        _trackingTimer->stop();
}
