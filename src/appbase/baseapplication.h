#pragma once

#include "applicationcloseobserver.h"
#include "appinfo.h"
#include "inifile.h"
#include "settings.h"
#include "version.h"

#include <QApplication>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <type_traits>

class QComboBox;
class QMenuBar;
class QTimer;
class QTranslator;
class SingleInstance;
class SkinInfo;
class WindowManager;

namespace Platform {
class ApplicationEventSource;
}

// Handed to the close observers when the application is asked to quit; any
// of them sets refused to keep the program running.
class ApplicationCloseEvent
{
public:
    ApplicationCloseEvent() = default;
    virtual ~ApplicationCloseEvent();

    bool refused = false;
};

// Two words, nothing else on this platform; nothing creates one.
class AppMutex
{
public:
    void* handle = nullptr;
    void* reserved = nullptr;
};

// The application object from which the client's own derives. It owns what
// must exist before any window: its options, the single-instance peer, the
// signed base settings, the folders, the user settings conf0, the debug
// level, the log and its banner, the menu bar, the style and window manager,
// the skins and translations; and it runs the close protocol and the
// settings-change transactions.
class BaseApplication : public QApplication, public AppInfo
{
    Q_OBJECT
    Q_PROPERTY(QString locale READ locale WRITE setLocale)
    Q_PROPERTY(QString skin READ skin WRITE setSkin)
    Q_PROPERTY(QIcon defaultIcon READ defaultIcon WRITE setDefaultIcon)

public:
    static Version appversion;
    static bool _silent;
    static void (*exitDoneCB)();

    // Called by the program entry before any application object exists.
    static void mainInit(const QString& name, const QString& version);

    BaseApplication(const QString& id, int& argc, char** argv, bool gui = true);
    ~BaseApplication() override;

    static BaseApplication* instance()
    {
        return qobject_cast<BaseApplication*>(QCoreApplication::instance());
    }

    void initGui();
    bool updatePreCheck();

    IniFile::Ini* configuration() const;
    QVariant baseConfVariable(const QString& section, const QString& key,
                              const QVariant& def = QVariant()) const;

    // Single-instance peer.
    QString id() const;
    bool isRunning();
    // With activateOnMessage the window comes to the front for every message
    // of a later start and for its reopen notice.
    void setActivationWindow(QWidget* window, bool activateOnMessage = true);
    QWidget* activationWindow() const { return _activationWindow; }

    bool isQuitRequested() const { return _quitRequested; }
    bool isFirstRun() const { return _firstRun; }
    // The application menu (Quit, About, Preferences by their menu roles),
    // made at the first call.
    QMenuBar* menuBar();
    WindowManager* windowManager() const { return _windowManager; }

    // Close protocol: the observers are asked in the order they came.
    template <class Observer> void addCloseEventObserver(Observer* observer)
    {
        static_assert(std::is_base_of<QObject, Observer>::value &&
                          std::is_base_of<ApplicationCloseObserver, Observer>::value,
                      "a close observer is a QObject that implements ApplicationCloseObserver");
        addCloseEventObserver(observer, observer);
    }
    // The same observer seen as the object that ends it and as the interface.
    void addCloseEventObserver(QObject* object, ApplicationCloseObserver* observer);
    QList<QObject*> closeEventObservers() const { return _closeObservers; }
    bool canQuit();

    // Settings-change transactions.
    bool isSettingsChangeOpen() const;
    bool isConfVariableCahnged(const QString& section, const QString& key);
    // True when the user settings differ from the snapshot of the open
    // change (always true while no change is open).
    bool isSettingsChanged() const;
    template <typename T>
    void forceSettingsHelper(const QString& section, const QString& key, const T& value);
    // Stores one setting outside any open settings change (an invalid value
    // removes the key) and writes the user settings file at once, as a
    // crash must find it: with a change open, the file gets what a cancel of
    // it would leave, never the change's own edits. Without an application
    // the settings are written as they are. False when the file could not
    // be written.
    static bool storeSettingNow(const QString& section, const QString& key, const QVariant& value);
    void beginResetToFactorySetting();
    void endResetToFactorySetting();
    // Starts the program with the session or not, and keeps the choice with
    // the user settings.
    static bool setAutostart(bool enabled);

    // Skins.
    QString skin() const { return _skin; }
    QString skinResourceFile() const { return _skinResourceFile; }
    QString defaultNotificationSkin() const { return _defaultHintSkin; }
    QString defaultSkinName(const QString& kind = QString()) const;
    bool findSkinResource(const QString& name);
    bool loadSkinResource(const QString& path);

    // Locales.
    QString locale() const { return _locale; }
    QString localeName() const { return _localeName; }
    QString translationLocaleCode() const { return _trLocaleCode; }
    QString translationLocaleName() const { return _trLocaleName; }
    void initLocale();

    // Choosers of the settings window.
    QMap<QString, SkinInfo> skinInfoList() const;
    QMap<QString, QString> skinList() const;
    void fillBySkinInfoList(QComboBox* box);
    QMap<QString, QString> localeList() const;
    void fillByLocaleList(QComboBox* box);
    static void fillByList(QMap<QString, QString> map, const QString& current, QComboBox* box);

    QIcon defaultIcon() const { return _defaultIcon; }

    // Events.
    bool notify(QObject* receiver, QEvent* event) override;
    void setGlobalMouseTrackingEnabled(bool enabled);
    bool isGlobalMouseTrackingEnabled() const { return _trackingTimer != nullptr; }
    // Whether the cursor is being polled now: only while the application is
    // inactive, one of its windows shows, and the platform does not tell
    // them of the pointer itself.
    bool isGlobalMouseTrackingActive() const;
    // Whether the platform sends pointer events to the windows of an
    // inactive application (X11, Wayland and Windows do), so that no poll
    // need make them up.
    virtual bool pointerEventsReachInactiveWindows() const;
    QList<QWidget*> hoverChain() const;
    // The event types of the sleep and wake-up notices, as registered.
    static int systemSuspendingEventType();
    static int systemResumingEventType();
    static void macMainInit();

    // Start-up rules, open for tests.
    struct StartOptions
    {
        bool silent = false;
        bool standalone = false;
        bool noLog = false;
        bool hasConfig = false;
        QString config;
        bool hasBaseConfig = false;
        QString baseConfig;
        QString dataLocation;
        QString logFile;
        int debugLevel = -1;
    };
    // One walk over the options; walk 1 handles the start options, walk 2
    // the log options. Recognised options leave argv; argc shrinks.
    static void takeOptions(int& argc, char** argv, int walk, StartOptions* options);
    // The application name the base settings give ("" to keep the current).
    static QString nameFromBase(const QString& title, const QString& name, const QString& locale,
                                const QString& domain);
    // A folder value of the base settings resolved against the program
    // folder, with "/" at the end; "" when it gives nothing, and *rejected set
    // when it kept an unknown placeholder.
    static QString resolveLocation(const QString& value, const QString& appLocation,
                                   bool* rejected = nullptr);
    // The path the log moves to at an upgrade.
    static QString nextLogBackupPath(const QString& dataLocation);
    // The resources folder of a program in programDir, with "/" at the end:
    // share/vantorkiv beside the program's parent folder (the build tree's
    // bin/) or beside its grandparent (an installed lib/vantorkiv/); else the
    // parent folder itself.
    static QString resourceLocation(const QString& programDir);

public slots:
    void close(bool force = false, int exitCode = 0);
    void setLocale(const QString& locale);
    void reloadLocale();
    void setSkin(const QString& skin);
    void reloadSkin();
    void applyConf();
    void initSettingsChange();
    void cancelSettingsChange();
    // False when the settings file could not be written: the change then
    // stays open (a cancel still restores the snapshot) and nothing is
    // announced.
    bool acceptSettingsChange();
    void activateApplication(QWidget* window);
    void setDefaultIcon(const QIcon& icon);
    void removeCloseEventObserver(QObject* observer);
    bool sendMessage(const QString& message, int timeout = 5000);
    void activateWindow();

signals:
    void systemSuspending();
    void systemResuming();
    void closing();
    void closeRequestRejected();
    void confChanged();
    void preConfChanged();
    void postConfChanged();
    void preSkinChanged();
    void skinChanged();
    void localeChanged();
    void settingsChangeInited();
    void settingsChangeCanceled();
    void settingsChangeAccepted();
    void applicationAboutRequested();
    void applicationSettingsRequested();
    // The reopen event: here a later start without arguments.
    void dockIconClicked();
    void messageReceived(const QString& message);

protected:
    virtual void retranslate();
    virtual void closeEvent(ApplicationCloseEvent* event);
    virtual void reloadStylesEvent();
    virtual void applyConfEvent();
    virtual void systemSuspendEvent();
    virtual void systemResumeEvent();
    virtual bool updatePreCheck(Version previous, Version current);

    bool event(QEvent* event) override;

    void _load_translators();

protected slots:
    void globalMouseTrackingCheck();

private slots:
    void forceSkin(const QString& skin, bool initial = false, bool fromLocale = false);
    void forceLocale(const QString& locale, bool initial = false);

private:
    // Polls the cursor when something needs it (see isGlobalMouseTrackingActive).
    void startGlobalMouseTracking();
    static bool hasVisibleWindow();
    void __init(int& argc, char** argv, const QString& id, bool gui);
    void backupLog(const QString& logFile);
    void writeBanner(bool gui);
    void createMenuBar();
    void registerEventTypes();
    // Where the skin lists look, in order of precedence.
    QStringList skinFolders() const;

    QTranslator* _appTranslator = nullptr;
    QTranslator* _qtTranslator = nullptr;
    QString _locale;
    QString _localeName;
    QString _trLocaleCode;
    QString _trLocaleName;
    QString _skin;
    IniFile::Ini _settingsSnapshot;
    bool _quitRequested = false;
    QIcon _defaultIcon;
    QString _skinResourceFile;
    QString _defaultHintSkin;
    bool _firstRun = false;
    WindowManager* _windowManager = nullptr;
    SingleInstance* _peer = nullptr;
    QWidget* _activationWindow = nullptr;
    QTimer* _trackingTimer = nullptr;
    QList<QPointer<QWidget>> _hoverChain;
    QPoint _lastCursorPos;
    QList<QObject*> _closeObservers;
    QHash<QObject*, QMetaObject::Connection> _observerConnections;
    QHash<QObject*, ApplicationCloseObserver*> _observerInterfaces;
    IniFile::Ini _baseConf;
    QMenuBar* _menuBar = nullptr;
    QMetaObject::Connection _activationConnection;
    QMetaObject::Connection _reopenActivationConnection;
    Platform::ApplicationEventSource* _eventSource = nullptr;
    bool _logInstalled = false;
};

template <typename T>
void BaseApplication::forceSettingsHelper(const QString& section, const QString& key, const T& value)
{
    if (!conf0)
        return;
    Settings::detail::write(section, key, QVariant::fromValue(value));
    // Stored outside the settings window: it must survive a cancel too.
    if (isSettingsChangeOpen())
        _settingsSnapshot.newSection(section)->set(key, QVariant::fromValue(value));
}
