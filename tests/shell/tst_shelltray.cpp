// The tray icon and the context menus of the client, the no-connection blink
// of the window logos and the small services of the application object
// (notification switches, tray balloons, the settings window, the
// application's name in labels, JPEG quality, the default music player, the
// test notification and the widget spy). The application runs in this
// process, offscreen, logged in to the local stand-in of the service; the
// tray is a fake that records what reaches it.
// vk-test-labels: unit gui
// vk-test-sources: ../../resources/default/defconf.qrc
#include "animatediconcontroller.h"
#include "application.h"
#include "modulebusy.h"
#include "blabel.h"
#include "bmessagebox.h"
#include "bnotificationhintmanager.h"
#include "bnotificationhintmanager_p.h"
#include "filedialogfake.h"
#include "ibutton.h"
#include "inifile.h"
#include "itools.h"
#include "localservicerunner.h"
#include "modalbox.h"
#include "shelltestmodules.h"
#include "modulewindow.h"
#include "netmanager.h"
#include "netmodule.h"
#include "netprotokiv.h"
#include "screenlayout.h"
#include "shelltestapp.h"
#include "shelltray.h"
#include "trayicon.h"
#include "updatenotices.h"
#include "uploaderwindow.h"
#include "downloaderwindow.h"
#include "vantorkiv.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Points to the QTemporaryDir on main's stack, which outlives every test function. workPath()
// relies on main having set it.
QTemporaryDir* workDir = nullptr;
// runShellSuite fills this through options.service. initTestCase fails with the runner's error
// text if it is not running.
LocalServiceRunner* service = nullptr;

// Returns the path of a name inside the suite's temporary folder, for example "config/autostart".
QString workPath(const QString& name)
{
    return workDir->filePath(name);
}

// The tray of the tests: keeps what the application gave it.
class FakeTrayIcon : public TrayIcon
{
    Q_OBJECT

public:
    // The arguments of one showMessage call, kept in order of arrival.
    struct Message
    {
        QString title;
        QString text;
        QSystemTrayIcon::MessageIcon icon;
        int msecs;
    };

    using TrayIcon::TrayIcon;

    // Keeps the last icon for pixel comparisons and counts every change, including a repeat of the
    // same icon.
    void setIcon(const QIcon& i) override
    {
        icon = i;
        ++iconChanges;
    }
    void setToolTip(const QString& text) override { toolTip = text; }
    void setContextMenu(QMenu* m) override { menu = m; }
    void show() override { visible = true; }
    void hide() override { visible = false; }
    // Always reports a tray, so the application sets the icon up on any test machine.
    bool isSystemTrayAvailable() const override { return true; }
    // A fixed place, so anything the application positions next to the tray lands in the same spot
    // on every machine.
    QRect geometry() const override { return QRect(1250, 770, 22, 22); }
    // Stores the balloon instead of showing it; msecs is the duration in milliseconds, as the
    // application passed it.
    void showMessage(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon i,
                     int msecs) override
    {
        messages << Message{title, text, i, msecs};
    }

    QIcon icon;
    int iconChanges = 0;
    QString toolTip;
    // A QPointer, so a menu that the application deletes reads as null here instead of leaving a
    // dangling pointer.
    QPointer<QMenu> menu;
    // Set by show() and cleared by hide().
    bool visible = false;
    QList<Message> messages;
};

// Set by the icon factory installed in main when the application makes its tray. If the
// application makes more than one, this holds the last.
FakeTrayIcon* fakeTray = nullptr;

// A network module that never logs in: while it is registered the manager
// as a whole is logged out, whatever the service protocol does.
class OfflineModule : public NetModule
{
    Q_OBJECT
public:
    // Empty overrides: while this module is registered, the manager's logged-in state stays false,
    // as the comment above says.
    void login() override {}
    void logout() override {}
    void relogin() override {}
};

// Logs the client out for the life of the object.
class LoggedOut
{
public:
    // The module is made with new and registered under "offline". The object owns it and deletes
    // it in the destructor.
    LoggedOut() : _module(new OfflineModule)
    {
        app->netManager()->addModule(QStringLiteral("offline"), _module);
    }
    // The module is removed before it is deleted, so the manager never holds a freed module.
    ~LoggedOut()
    {
        app->netManager()->removeModule(QStringLiteral("offline"));
        delete _module;
    }

private:
    OfflineModule* _module;
};

// The rows of a menu: "-" for a separator, else the text; a row that is
// disabled ends in " [off]", a checked one in " [on]", one without an icon
// in " [no icon]".
QStringList rows(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions()) {
        // Separators are checked before visibility, so a hidden separator still gives a "-" row.
        if (a->isSeparator()) {
            out << QStringLiteral("-");
            continue;
        }
        if (!a->isVisible())
            continue; // a hidden entry is no row
        // The text keeps its '&' mnemonic, so expected rows read like "Upload &files...".
        QString row = a->text();
        // The suffixes follow a fixed order: a disabled, checked entry without an icon reads "X
        // [off] [on] [no icon]".
        if (!a->isEnabled())
            row += QStringLiteral(" [off]");
        if (a->isChecked())
            row += QStringLiteral(" [on]");
        if (a->icon().isNull())
            row += QStringLiteral(" [no icon]");
        out << row;
    }
    return out;
}

// Returns the first action whose text matches exactly, '&' included, or nullptr. The callers use
// the result directly, so the text must match an entry.
QAction* action(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

void setModifiers(Qt::KeyboardModifiers modifiers)
{
    // Key events go to the panel's window so that QApplication::keyboardModifiers() reports the
    // state; setModifiers(Qt::NoModifier) releases Control and clears the modifiers.
    QWindow* window = app->panel()->windowHandle();
    if (modifiers)
        QTest::keyPress(window, Qt::Key_Control, modifiers);
    else
        QTest::keyRelease(window, Qt::Key_Control, Qt::NoModifier);
}

// Names of every notification waiting in the hint manager's queue. Tests compare counts before and
// after a post, because earlier tests can leave entries queued.
QStringList queuedNames()
{
    QStringList names;
    BNotificationHintManagerPrivate* d = hintManager->d();
    for (const auto& entry : qAsConst(d->queue))
        names << entry.second.name;
    return names;
}

// The tray's current icon at 22×22 in ARGB32, the same size and format as skinImage(), so the two
// compare pixel by pixel.
QImage trayImage()
{
    return fakeTray->icon.pixmap(22, 22).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The skin's picture of that name, loaded with load_pixmap and converted to ARGB32.
QImage skinImage(const QString& name)
{
    return load_pixmap(name).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The uploader module's window, as ShellTestModules reaches it.
RecordingUploaderWindow* uploader()
{
    return ShellTestModules::uploader(app);
}

DownloaderWindow* downloader()
{
    // qobject_cast gives nullptr if no window of that name exists or it is another type, which is
    // why cleanup() checks before use.
    return qobject_cast<DownloaderWindow*>(app->moduleWindow(QStringLiteral("downloader")));
}

} // namespace

// Tests of the tray, the menus and the application's small services, run against the live
// application. The first group calls ShellTray's static decisions; the rest drive the application
// and read the recording tray.
class TestShellTray : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Decisions without widgets.
    void trayStateTable_data();
    void trayStateTable();
    void tooltipLines();
    void overlayAlternatesWithinItsBounds();
    void appNameInLabels_data();
    void appNameInLabels();
    void jpegQualityTable_data();
    void jpegQualityTable();

    // The application's tray.
    void trayShownWithPictureAndTooltip();
    void trayFollowsLoginAndWork();
    void trayShowsOnlyMovingTransfers();
    void missingPictureFallsBackToAShorterName();
    void loggingInTurnsTheTrayIcon();
    void menuRows_data();
    void menuRows();
    void panelAndMascotMenus();
    void menuEntriesReachTheirSlots();
    void menuCreatedSignalCarriesTheSeparator();
    void twoTrayRebuildsLeaveOneMenu();
    void openTrayMenuOutlivesRebuilds();
    void panelMenuRunsAndGoes();
    void connectionBlinkTogglesWithinItsBounds();
    void versionBoxNeedsShiftAndControl();
    void leftClickTogglesThePanel();

    // Small services.
    void notificationSwitches_data();
    void notificationSwitches();
    void testNotificationBypassesTheSwitches();
    void desktopMessageFollowsTheBalloonSwitch();
    void settingsOpenStartsOneChange();
    void translateLabelOfWidgets();
    void imageQualityUsesTheSetting();
    void musicPlayerIsRegistered();
    void spyKeepsOneTimer();
    void spyForgetsADestroyedWidget();

private:
    // The screen layout applied for one test, made in init() and dropped in cleanup().
    std::unique_ptr<ScreenLayoutOverride> _screens;
};

// Runs once before all tests and waits until the application is fully online.
void TestShellTray::initTestCase()
{
    // The service runner's error text is printed if it did not start.
    QVERIFY2(service->isRunning(), qPrintable(service->errorString()));
    QVERIFY(fakeTray);
    // The application's tray control wraps the recording icon made by the factory, so later checks
    // read what the application actually gave it.
    QCOMPARE(app->tray()->icon(), fakeTray);
    // Waits up to 60 s for the login to finish. isLogging must be false as well, since a running
    // login decides the tray picture ahead of the logged-in state.
    QTRY_VERIFY_WITH_TIMEOUT(app->isLogged(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!app->isLogging(), 60000);
    // The folder tree arrives after the login; its arrival stops every running
    // upload without a destination in it, the made-up busy ones too.
    QTRY_VERIFY_WITH_TIMEOUT(app->isQueuingPossible(), 60000);
}

// Gives every test one screen entry whose two rectangles are both 1280×800.
void TestShellTray::init()
{
    // The override replaces any layout left from an earlier test.
    _screens.reset(new ScreenLayoutOverride({{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)}}));
}

// Resets what a test may have changed, so the next one starts with no keys held, idle modules and
// a tooltip without module lines.
void TestShellTray::cleanup()
{
    // Releases Control and clears the modifiers, so a test that held Shift and Control does not
    // leak them into the tray's click handling.
    setModifiers(Qt::NoModifier);
    if (uploader()) {
        ModuleBusy::set(uploader(), false);
        uploader()->changeModuleStatus(QString());
    }
    if (downloader()) {
        ModuleBusy::set(downloader(), false);
        downloader()->changeModuleStatus(QString());
    }
    _screens.reset();
}

// --- decisions ---------------------------------------------------------------------------

void TestShellTray::trayStateTable_data()
{
    // Each row: logging, logged, uploading, downloading, then the expected picture name and
    // tooltip state, and whether transfers wait for the connection.
    QTest::addColumn<bool>("logging");
    QTest::addColumn<bool>("logged");
    QTest::addColumn<bool>("uploading");
    QTest::addColumn<bool>("downloading");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("waiting");
    // clang-format off
    QTest::newRow("offline") << false << false << false << false << "systray.offline" << "Disconnected" << false;
    QTest::newRow("online") << false << true << false << false << "systray.online" << "Connected" << false;
    QTest::newRow("logging in") << true << false << false << false << "systray.logging" << "Connecting" << false;
    // A running login wins over logged in, both for the picture and for the words.
    QTest::newRow("logging in wins over logged in") << true << true << false << false << "systray.logging" << "Connecting" << false;
    QTest::newRow("uploading") << false << true << true << false << "systray.online.uploading" << "Connected" << false;
    QTest::newRow("downloading") << false << true << false << true << "systray.online.downloading" << "Connected" << false;
    // With both directions the suffixes come in a fixed order, upload before download.
    QTest::newRow("both, uploading first") << false << true << true << true << "systray.online.uploading.downloading" << "Connected" << false;
    // Offline still shows the transfer suffixes; only the first part of the name changes.
    QTest::newRow("offline with work") << false << false << true << true << "systray.offline.uploading.downloading" << "Disconnected" << false;
    QTest::newRow("logging in with work") << true << true << false << true << "systray.logging.downloading" << "Connecting" << false;
    // Transfers waiting for a lost connection: the picture and the words say
    // so while logged in; logging in and offline say more already.
    const QString problem = QStringLiteral("Connection problem: transfers wait for the service and retry");
    // Waiting while logged in and sending gives the problem picture, and the tooltip explains it.
    QTest::newRow("waiting for the connection") << false << true << true << false << "systray.problem" << problem << true;
    QTest::newRow("waiting, both directions") << false << true << true << true << "systray.problem" << problem << true;
    // Logging in again outranks waiting: the logging picture with its suffix, and "Connecting".
    QTest::newRow("waiting, logging in again") << true << true << true << false << "systray.logging.uploading" << "Connecting" << true;
    // Offline also outranks waiting, and the download suffix stays.
    QTest::newRow("waiting, offline") << false << false << false << true << "systray.offline.downloading" << "Disconnected" << true;
    // clang-format on
}

// Checks ShellTray::state for each row, with no application involved.
void TestShellTray::trayStateTable()
{
    QFETCH(bool, logging);
    QFETCH(bool, logged);
    QFETCH(bool, uploading);
    QFETCH(bool, downloading);
    QFETCH(QString, picture);
    QFETCH(QString, state);
    QFETCH(bool, waiting);
    // The title "Title" and an empty module list: the tooltip is just "Title - " followed by the
    // state words.
    const ShellTray::State s =
        ShellTray::state(QStringLiteral("Title"), logging, logged, uploading, downloading, {}, waiting);
    QCOMPARE(s.picture, picture);
    QCOMPARE(s.toolTip, QStringLiteral("Title - ") + state);
}

// Builds tooltips from module lines: each module with a status adds one line, "title: status", in
// the list's order.
void TestShellTray::tooltipLines()
{
    // "Music" has an empty status and adds no line. The untitled module still adds ": Idle",
    // because only the status is checked.
    const QList<ShellTray::ModuleLine> modules = {
        {QStringLiteral("Downloading files"), QStringLiteral("2 of 5")},
        {QStringLiteral("Music"), QString()},
        {QString(), QStringLiteral("Idle")},
        {QStringLiteral("Uploading files"), QStringLiteral("Sending a.txt")}};
    const ShellTray::State s =
        ShellTray::state(QStringLiteral("VantorKiv"), false, true, false, false, modules);
    // The lines are joined with "\n" and have no trailing newline.
    QCOMPARE(s.toolTip, QStringLiteral("VantorKiv - Connected\nDownloading files: 2 of 5\n: Idle\n"
                                       "Uploading files: Sending a.txt"));

    // A status that carries an address with a session token shows it masked.
    const ShellTray::State masked = ShellTray::state(
        QStringLiteral("VantorKiv"), false, true, false, false,
        {{QStringLiteral("Downloading files"), QStringLiteral("http://s1.example/get?t=S3CR3T-T0K3N&f=1")}});
    // The token's text must not appear anywhere in the tooltip.
    QVERIFY2(!masked.toolTip.contains(QStringLiteral("S3CR3T-T0K3N")), qPrintable(masked.toolTip));
    // The masked line still carries the module's title, so only the address part is changed.
    QVERIFY(masked.toolTip.startsWith(QStringLiteral("VantorKiv - Connected\nDownloading files: ")));
}

// ShellTray::nextConnectionOverlay gives the next logo overlay from the connection state and the
// current overlay.
void TestShellTray::overlayAlternatesWithinItsBounds()
{
    // When connected, the result is empty whatever is shown, which clears the blink.
    QCOMPARE(ShellTray::nextConnectionOverlay(true, QStringLiteral("noconnection")), QString());
    QCOMPARE(ShellTray::nextConnectionOverlay(true, QString()), QString());
    // Starting from no overlay while offline, the names alternate: index 0 gives "noconnection",
    // index 1 gives "noconnection-dim", and so on.
    QString current;
    for (int i = 0; i < 5; ++i) {
        const QString next = ShellTray::nextConnectionOverlay(false, current);
        QCOMPARE(next, i % 2 ? QStringLiteral("noconnection-dim") : QStringLiteral("noconnection"));
        current = next;
    }
    // Any other overlay starts the pair again.
    QCOMPARE(ShellTray::nextConnectionOverlay(false, QStringLiteral("something")),
             QStringLiteral("noconnection"));
}

void TestShellTray::appNameInLabels_data()
{
    // Each row: a label and the same label with the placeholder replaced by the application's
    // title.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // clang-format off
    QTest::newRow("none") << "Start at login" << "Start at login";
    QTest::newRow("once") << "Start ${appName} at login" << "Start VantorKiv at login";
    QTest::newRow("twice") << "${appName} and ${appName}" << "VantorKiv and VantorKiv";
    // The placeholder must match exactly, case included; other spellings stay.
    QTest::newRow("other case stays") << "${APPNAME} ${appname}" << "${APPNAME} ${appname}";
    QTest::newRow("empty") << "" << "";
    // clang-format on
}

void TestShellTray::appNameInLabels()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // The static function gets the title from its argument.
    QCOMPARE(ShellTray::withAppName(text, QStringLiteral("VantorKiv")), expected);
    // The running application has that title in base.ini.
    QCOMPARE(app->translateLabel(text), expected);
}

void TestShellTray::jpegQualityTable_data()
{
    // Each row: a quality name and the JPEG quality expected for it. -7 is the default passed in,
    // a value that no name gives.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("quality");
    QTest::newRow("low") << "low" << 40;
    QTest::newRow("normal") << "normal" << 70;
    QTest::newRow("good") << "good" << 85;
    QTest::newRow("high") << "high" << 95;
    QTest::newRow("best") << "best" << 100;
    // Names are matched without regard to case.
    QTest::newRow("upper case") << "BEST" << 100;
    QTest::newRow("mixed case") << "Low" << 40;
    // An unknown or empty name returns the default that was passed in.
    QTest::newRow("unknown") << "medium" << -7;
    QTest::newRow("empty") << "" << -7;
}

void TestShellTray::jpegQualityTable()
{
    QFETCH(QString, name);
    QFETCH(int, quality);
    QCOMPARE(ShellTray::imageQualityFromName(name, -7), quality);
}

// --- the application's tray -----------------------------------------------------------------

void TestShellTray::trayShownWithPictureAndTooltip()
{
    // Set by the recording icon's show().
    QVERIFY(fakeTray->visible);
    QCOMPARE(app->tray()->pictureName(), QStringLiteral("systray.online"));
    QVERIFY(!fakeTray->icon.isNull());
    // Only the first line is compared; the lines after it hold module statuses, which depend on
    // earlier activity.
    QCOMPARE(fakeTray->toolTip.section(QLatin1Char('\n'), 0, 0), QStringLiteral("VantorKiv - Connected"));
    // The tray's menu was built at start-up and is the application's.
    QVERIFY(fakeTray->menu);
    // The QPointer still holds the menu, and it is the one the application's tray control reports.
    QCOMPARE(fakeTray->menu.data(), app->tray()->menu());
}

// Changes the busy state and the statuses of the transfer modules and of the login, then follows
// the tray's picture and tooltip.
void TestShellTray::trayFollowsLoginAndWork()
{
    // The tray changes asynchronously, so each step is awaited for up to 20 s.
    ModuleBusy::set(uploader(), true);
    QTRY_COMPARE_WITH_TIMEOUT(app->tray()->pictureName(), QStringLiteral("systray.online.uploading"), 20000);
    QVERIFY(app->isUploading());
    ModuleBusy::set(downloader(), true);
    QTRY_COMPARE_WITH_TIMEOUT(app->tray()->pictureName(),
                              QStringLiteral("systray.online.uploading.downloading"), 20000);
    ModuleBusy::set(uploader(), false);
    QTRY_COMPARE_WITH_TIMEOUT(app->tray()->pictureName(), QStringLiteral("systray.online.downloading"),
                              20000);
    // An active download does not count as playing music.
    QVERIFY(!app->isPlaying());

    // One line per module with a status, whatever its title.
    const int lines = fakeTray->toolTip.count(QLatin1Char('\n'));
    // The new line reads "window title: status", with the uploader's window title.
    uploader()->changeModuleStatus(QStringLiteral("Sending 2 files"));
    QVERIFY2(fakeTray->toolTip.contains(QLatin1Char('\n') + uploader()->windowTitle() +
                                        QStringLiteral(": Sending 2 files")),
             qPrintable(fakeTray->toolTip));
    QCOMPARE(fakeTray->toolTip.count(QLatin1Char('\n')), lines + 1);
    downloader()->changeModuleStatus(QStringLiteral("Fetching"));
    QCOMPARE(fakeTray->toolTip.count(QLatin1Char('\n')), lines + 2);
    // Clearing a status removes that module's line again.
    uploader()->changeModuleStatus(QString());
    QCOMPARE(fakeTray->toolTip.count(QLatin1Char('\n')), lines + 1);

    {
        // Logged out until the end of this block. The destructor unregisters the offline module,
        // so the manager can report logged in again afterwards.
        LoggedOut out;
        // The logout stops the download: the picture shows nothing moving
        // (it showed a download going on after it had stopped).
        QTRY_COMPARE_WITH_TIMEOUT(app->tray()->pictureName(), QStringLiteral("systray.offline"), 20000);
        QVERIFY(!downloader()->isBusy());
        // The downloader clears its status when the session ends.
        QVERIFY(fakeTray->toolTip.startsWith(QStringLiteral("VantorKiv - Disconnected")));
    }
    // The logout ended the download's session; a new one starts.
    ModuleBusy::set(downloader(), true);
    // Waits for the login to come back and the new session to show as a download.
    QTRY_COMPARE_WITH_TIMEOUT(app->tray()->pictureName(), QStringLiteral("systray.online.downloading"),
                              20000);
    QVERIFY(fakeTray->toolTip.startsWith(QStringLiteral("VantorKiv - Connected")));
}

// A transfer that connects moves nothing, and its row says so: the tray
// does not show it moving either, until its bytes move; nor while its bytes
// stand still on the way. One that tries again
// after the connection was lost keeps the tray's "connection problem" until
// then.
void TestShellTray::trayShowsOnlyMovingTransfers()
{
    // Moves one upload through connecting, flowing, stalled, suspended and retrying, and checks
    // that the tray shows it moving only while its bytes move.
    ModuleBusy::set(uploader(), true);
    QTRY_COMPARE_WITH_TIMEOUT(app->tray()->pictureName(), QStringLiteral("systray.online.uploading"), 20000);
    // The item that ModuleBusy made for the uploader. It is passed back to the queue after each
    // change of state.
    NetReqFile item = ModuleBusy::item(uploader());
    TransferQueue* queue = uploader()->transferQueue();
    // While the item is connecting, the uploading suffix goes away and the state words stay
    // "Connected".
    queue->setConnecting(item, TransferQueue::connectingToService);
    QTRY_COMPARE_WITH_TIMEOUT(app->tray()->pictureName(), QStringLiteral("systray.online"), 20000);
    QVERIFY(fakeTray->toolTip.startsWith(QStringLiteral("VantorKiv - Connected")));
    // Reporting 1000 more bytes than recorded counts as movement, and the uploading picture
    // returns.
    queue->showTransmittedBytes(item, item.bytesTransmited() + 1000);
    QTRY_COMPARE_WITH_TIMEOUT(app->tray()->pictureName(), QStringLiteral("systray.online.uploading"), 20000);

    // Its bytes stop moving on the way: nothing moves, nothing is lost
    // either; they move again before its count grows.
    queue->setConnecting(item, TransferQueue::waitingForService);
    QTRY_COMPARE_WITH_TIMEOUT(app->tray()->pictureName(), QStringLiteral("systray.online"), 20000);
    QVERIFY(fakeTray->toolTip.startsWith(QStringLiteral("VantorKiv - Connected")));
    // Setting the item flowing again brings back the picture without any new bytes.
    queue->setFlowing(item);
    QTRY_COMPARE_WITH_TIMEOUT(app->tray()->pictureName(), QStringLiteral("systray.online.uploading"), 20000);

    // Lost, then a try that connects.
    queue->stop(item, NetReqFile::Paused);
    // The state is set on the item before the suspend change is reported, so the queue sees a
    // suspended transfer and the tray switches to the problem picture.
    item.setState(NetReqFile::Suspended);
    queue->change(item, TransferQueue::Change::Suspend);
    const QString problem =
        QStringLiteral("VantorKiv - Connection problem: transfers wait for the service and retry");
    QTRY_COMPARE_WITH_TIMEOUT(app->tray()->pictureName(), QStringLiteral("systray.problem"), 20000);
    item.setState(NetReqFile::Transmiting);
    // A retry that only checks with the service moves no bytes yet.
    queue->setConnecting(item, TransferQueue::checkingWithService);
    queue->start(item);
    // Only pending events are processed, not a wait, so the problem picture must still hold right
    // after the retry starts.
    QCoreApplication::processEvents();
    QCOMPARE(app->tray()->pictureName(), QStringLiteral("systray.problem"));
    QVERIFY2(fakeTray->toolTip.startsWith(problem), qPrintable(fakeTray->toolTip));
    // The first bytes of the retry end the problem.
    queue->showTransmittedBytes(item, item.bytesTransmited() + 1000);
    QTRY_COMPARE_WITH_TIMEOUT(app->tray()->pictureName(), QStringLiteral("systray.online.uploading"), 20000);
    // Leaves the uploader idle, though cleanup() would reset it as well.
    ModuleBusy::set(uploader(), false);
}

void TestShellTray::missingPictureFallsBackToAShorterName()
{
    // The skin has no offline pictures for transfers: the offline one shows.
    LoggedOut out;
    // (The uploader refuses to start while logged out; the downloader's
    // session takes the item.)
    ModuleBusy::set(downloader(), true);
    // The reported name is the one asked for, even though the skin has no picture of that name.
    QTRY_COMPARE_WITH_TIMEOUT(app->tray()->pictureName(), QStringLiteral("systray.offline.downloading"),
                              20000);
    // The icon's pixels equal the offline picture, which shows that the shorter name was used.
    const QImage shown = fakeTray->icon.pixmap(22, 22).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage offline =
        load_pixmap(QStringLiteral("systray.offline")).toImage().convertToFormat(QImage::Format_ARGB32);
    // A null offline picture would make the comparison empty, so it is checked first.
    QVERIFY(!offline.isNull());
    QCOMPARE(shown, offline);
}

// Starts a new login and checks that the tray plays the skin's logging animation and ends on the
// still online picture.
void TestShellTray::loggingInTurnsTheTrayIcon()
{
    NetProtoKiv* proto = app->protoKiv();
    // Looked at when the login starts (the tray heard of it first).
    QString picture;
    QString sequence;
    // Captures locals by reference and records only the first start of a login. Later signals and
    // logging(false) are ignored.
    auto watch = connect(proto, &NetModule::logging, this, [&](bool on) {
        if (!on || !picture.isEmpty())
            return;
        picture = app->tray()->pictureName();
        AnimatedIconPlayback* playback = AnimatedIconController::instance()->playback(app->tray());
        if (playback && playback->currentSequence())
            sequence = playback->currentSequence()->name();
    });
    // relogin() only starts the login, so the picture is awaited.
    proto->relogin();
    QTRY_VERIFY_WITH_TIMEOUT(!picture.isEmpty(), 60000);
    // The lambda refers to locals of this function, so it is disconnected before they go out of
    // scope.
    disconnect(watch);
    QCOMPARE(picture, QStringLiteral("systray.logging"));
    // Logging in is an animation of the skin, played for the tray.
    QCOMPARE(sequence, QStringLiteral("systray.logging"));

    QTRY_VERIFY_WITH_TIMEOUT(app->isLogged() && !app->isLogging(), 60000);
    QCOMPARE(app->tray()->pictureName(), QStringLiteral("systray.online"));
    // The animation stopped, so no later frame covers the still picture.
    AnimatedIconPlayback* playback = AnimatedIconController::instance()->playback(app->tray());
    // Either no playback is left or it has no current sequence.
    QVERIFY(!playback || !playback->currentSequence());
    // Compares pixels, so a stale animation frame left on the icon would show.
    QCOMPARE(trayImage(), skinImage(QStringLiteral("systray.online")));
}

void TestShellTray::menuRows_data()
{
    // Each row: whether the client is logged in, and the tray menu's rows as rows() prints them.
    QTest::addColumn<bool>("logged");
    QTest::addColumn<QStringList>("expected");
    // clang-format off
    QTest::newRow("logged in") << true << QStringList{"&Bring panel to front", "www.vantor.example/demo", "-", "Upload &files...", "Upload sc&reenshot...", "-", "Show &Drommel", "&Settings", "-", "&About [no icon]", "&Help", "-", "Log&out", "&Quit [no icon]"};
    // Logged out, the upload entries are disabled, "Log&out" becomes "&Login", and the address row
    // changes.
    QTest::newRow("logged out") << false << QStringList{"&Bring panel to front", "www.vantor.example", "-", "Upload &files... [off]", "Upload sc&reenshot... [off]", "-", "Show &Drommel", "&Settings", "-", "&About [no icon]", "&Help", "-", "&Login", "&Quit [no icon]"};
    // clang-format on
}

// Builds the tray menu in both login states and checks its rows, ownership and shortcuts.
void TestShellTray::menuRows()
{
    QFETCH(bool, logged);
    QFETCH(QStringList, expected);
    // LoggedOut is made only for the logged-out row; the unique_ptr ends it at the end of the
    // function.
    std::unique_ptr<LoggedOut> out(logged ? nullptr : new LoggedOut);
    QCOMPARE(app->isLogged(), logged);
    // The tray menu is built without a parent widget and handed to the tray.
    QMenu* menu = app->buildContextMenu(TrayMenu, nullptr);
    QCOMPARE(rows(menu), expected);
    // No parent: the application, not a widget, decides when the menu goes.
    QVERIFY(!menu->parent());
    QCOMPARE(app->tray()->menu(), menu);
    QCOMPARE(fakeTray->menu.data(), menu);
    // No entry has a shortcut; the text is printed when one does.
    for (QAction* a : menu->actions())
        QVERIFY2(a->shortcut().isEmpty(), qPrintable(a->text()));
    // The mascot is not there: its entry is unchecked but checkable.
    QAction* mascot = action(menu, QStringLiteral("Show &Drommel"));
    // Checkable even while unchecked, so selecting the entry can show the mascot.
    QVERIFY(mascot->isCheckable());
    QVERIFY(!mascot->isChecked());
}

// Builds the panel menu and the mascot menu, which are parented to their widgets and are separate
// from the tray's menu.
void TestShellTray::panelAndMascotMenus()
{
    VantorKiv* panel = app->panel();
    // The unique_ptr deletes the menu at the end of the test; its parent is the panel.
    std::unique_ptr<QMenu> panelMenu(app->buildContextMenu(PanelMenu, panel));
    QCOMPARE(panelMenu->parent(), panel);
    QCOMPARE(panelMenu->objectName(), QStringLiteral("contextMenu"));
    QStringList panelRows = rows(panelMenu.get());
    // The panel menu starts with the address row.
    QCOMPARE(panelRows.value(0), QStringLiteral("www.vantor.example/demo"));
    QVERIFY(!panelRows.contains(QStringLiteral("&Bring panel to front")));
    // 13 rows: the tray's rows without "&Bring panel to front".
    QCOMPARE(panelRows.size(), 13);

    QWidget mascot;
    // The mascot's menu hangs off a plain local widget; the mascot itself is not needed.
    std::unique_ptr<QMenu> mascotMenu(app->buildContextMenu(AnimationMenu, &mascot));
    QCOMPARE(mascotMenu->parent(), &mascot);
    QCOMPARE(rows(mascotMenu.get()).value(0), QStringLiteral("&Bring panel to front"));
    // 14 rows, the same count as the tray's menu.
    QCOMPARE(rows(mascotMenu.get()).size(), 14);
    // Neither replaced the tray's menu.
    QVERIFY(app->tray()->menu() != panelMenu.get() && app->tray()->menu() != mascotMenu.get());

    // Any other kind is an empty menu.
    std::unique_ptr<QMenu> other(app->buildContextMenu(PopupMenuType(3), panel));
    QVERIFY(other->actions().isEmpty());
}

// Triggers four tray menu entries and checks that each one reaches its handler.
void TestShellTray::menuEntriesReachTheirSlots()
{
    QMenu* menu = app->buildContextMenu(TrayMenu, nullptr);
    // Records each file dialog the application asks for while it is alive, in place of a real
    // dialog.
    FileDialogFake dialogs;
    action(menu, QStringLiteral("Upload &files..."))->trigger();
    QCOMPARE(dialogs.asked.size(), 1);
    // The first request asks for files.
    QVERIFY(dialogs.asked.first().startsWith("files "));
    // The screenshot entry brings up the area overlay; the user cancels it.
    bool overlayShown = false;
    // trigger() runs the overlay modally and returns only after the overlay closes, so this timer
    // looks for it every 5 ms and rejects it from inside that loop.
    QTimer poll;
    poll.setInterval(5);
    connect(&poll, &QTimer::timeout, &poll, [&overlayShown] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("ScreenGrabber") && w->isVisible()) {
                overlayShown = true;
                qobject_cast<QDialog*>(w)->reject();
            }
    });
    poll.start();
    action(menu, QStringLiteral("Upload sc&reenshot..."))->trigger();
    poll.stop();
    QVERIFY(overlayShown);

    // The settings window must exist already; it is hidden first, so its visibility afterwards
    // proves that the entry opened it.
    auto* settings = ShellTestModules::settingsWindow(app);
    QVERIFY(settings);
    settings->hide();
    action(menu, QStringLiteral("&Settings"))->trigger();
    QVERIFY(settings->isVisible());
    // Ends the settings change that opening the window started, so later tests find none open.
    app->cancelSettingsChange();
    settings->hide();

    // The panel is hidden first, so the entry has something to bring back.
    app->hidePanelWindow();
    QVERIFY(!app->panel()->isVisible());
    action(menu, QStringLiteral("&Bring panel to front"))->trigger();
    QVERIFY(app->panel()->isVisible());
}

// Builds a panel menu and checks the contextMenuCreated signal: the menu, its kind and a
// separator.
void TestShellTray::menuCreatedSignalCarriesTheSeparator()
{
    // QSignalSpy can only store arguments of registered types, and the signal carries a QMenu* and
    // a QAction*.
    qRegisterMetaType<QMenu*>();
    qRegisterMetaType<QAction*>();
    QSignalSpy created(app, &Application::contextMenuCreated);
    // The uploader's call log so far; only later calls are checked.
    const int calls = uploader()->calls().size();
    std::unique_ptr<QMenu> menu(app->buildContextMenu(PanelMenu, app->panel()));
    // One emission for one build.
    QCOMPARE(created.size(), 1);
    QCOMPARE(created.first().at(0).value<QMenu*>(), menu.get());
    QCOMPARE(created.first().at(1).toInt(), int(PanelMenu));
    auto* before = created.first().at(2).value<QAction*>();
    // The third argument is a separator inside the new menu.
    QVERIFY(before && before->isSeparator());
    const QList<QAction*> actions = menu->actions();
    // It is the entry right after the screenshot entry.
    QCOMPARE(actions.indexOf(before),
             actions.indexOf(action(menu.get(), QStringLiteral("Upload sc&reenshot..."))) + 1);
    // The module windows heard of it.
    QVERIFY(uploader()->calls().mid(calls).contains(QStringLiteral("contextMenuCreated 1")));
}

// Builds the tray menu three times in a row. The two older menus are deleted later, not at once,
// hence the wait; the newest stays as the tray's menu.
void TestShellTray::twoTrayRebuildsLeaveOneMenu()
{
    QPointer<QMenu> first = app->buildContextMenu(TrayMenu, nullptr);
    QPointer<QMenu> second = app->buildContextMenu(TrayMenu, nullptr);
    QPointer<QMenu> third = app->buildContextMenu(TrayMenu, nullptr);
    // The QPointers become null once the menus are deleted.
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull() && second.isNull(), 10000);
    QVERIFY(third);
    QCOMPARE(fakeTray->menu.data(), third.data());
    QCOMPARE(app->tray()->menu(), third.data());
}

// A tray menu the user has open stays until the user closes it, however
// often the login state or the mascot make a new one meanwhile; the newest
// takes its place then.
void TestShellTray::openTrayMenuOutlivesRebuilds()
{
    QPointer<QMenu> open = app->tray()->menu();
    QVERIFY(open);
    // Opens the menu as a popup at (100, 100).
    open->popup(QPoint(100, 100));
    QTRY_VERIFY(open->isVisible());
    // Reports the same login state again, which makes the application rebuild the tray menu.
    app->loggedChanged(app->isLogged());
    QPointer<QMenu> newest = app->buildContextMenu(TrayMenu, nullptr);
    // Runs pending deferred deletions now, so an open menu scheduled for deletion would already be
    // gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(open);
    QVERIFY(open->isVisible());
    QCOMPARE(app->tray()->menu(), open.data());
    QCOMPARE(fakeTray->menu.data(), open.data());

    // Closing the menu lets the application delete it and hand the newest menu to the tray.
    open->hide();
    QTRY_VERIFY_WITH_TIMEOUT(open.isNull(), 10000);
    QVERIFY(newest);
    QCOMPARE(app->tray()->menu(), newest.data());
    QCOMPARE(fakeTray->menu.data(), newest.data());
}

// Requests the panel's menu and checks that it shows without the bring-to-front entry and is
// deleted once closed.
void TestShellTray::panelMenuRunsAndGoes()
{
    QStringList seen;
    // The menu runs in its own loop: read it and close it from there.
    QTimer closer;
    closer.setInterval(5);
    // Runs inside the menu's own event loop: the first time a popup is active, its rows are read,
    // the timer stops and the popup closes.
    connect(&closer, &QTimer::timeout, this, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!popup)
            return;
        seen = rows(popup);
        closer.stop();
        popup->close();
    });
    closer.start();
    // Returns only after the menu has closed, so seen is filled by now.
    app->panelMenuRequest(QPoint(5, 5));
    QVERIFY(!seen.isEmpty());
    QVERIFY(!seen.contains(QStringLiteral("&Bring panel to front")));
    // The menu is a child of the panel named "contextMenu" and goes away some time after it
    // closes.
    QTRY_VERIFY_WITH_TIMEOUT(app->panel()->findChildren<QMenu*>(QStringLiteral("contextMenu")).isEmpty(),
                             10000);
}

// Blinks the logo overlay while logged out, then once while logged in, checking the overlay signal
// and the panel logo's overlay.
void TestShellTray::connectionBlinkTogglesWithinItsBounds()
{
    IButton* logo = app->panel()->button(BWindow::LogoButton);
    QVERIFY(logo);
    {
        LoggedOut out;
        QSignalSpy overlay(app, &Application::logoOverlayIconChanged);
        // Six blinks must give at least six overlay signals.
        for (int i = 0; i < 6; ++i)
            app->connectionBlink();
        QVERIFY(overlay.size() >= 6);
        // Starts from the first name, so index 0 has nothing to differ from.
        QString previous = overlay.first().at(0).toString();
        for (int i = 0; i < overlay.size(); ++i) {
            const QString name = overlay.at(i).at(0).toString();
            QVERIFY2(name == QLatin1String("noconnection") || name == QLatin1String("noconnection-dim"),
                     qPrintable(name));
            // Each name differs from the one before, so the two names alternate.
            if (i > 0)
                QVERIFY(name != previous);
            previous = name;
        }
        // The panel's logo carries the last one.
        QCOMPARE(logo->overlayIconName(), previous);
    }
    // Logged in again: a single blink clears the overlay.
    QSignalSpy overlay(app, &Application::logoOverlayIconChanged);
    app->connectionBlink();
    QCOMPARE(overlay.size(), 1);
    QCOMPARE(overlay.first().at(0).toString(), QString());
    QCOMPARE(logo->overlayIconName(), QString());
}

// Clicks on the tray with various modifier keys and checks that only a plain click with Shift and
// Control held shows the About box.
void TestShellTray::versionBoxNeedsShiftAndControl()
{
    QString text;
    QString title;
    bool shown = false;
    // Armed first: a box that should not come is answered too, and counted.
    ModalBox::answer(QDialogButtonBox::AcceptRole, [&](QDialog* box) {
        shown = true;
        title = box->windowTitle();
        if (auto* mb = qobject_cast<BMessageBox*>(box))
            text = mb->text();
    });
    // A plain click, a context click, a Shift-only click, and a double and a middle click with
    // both keys held; none of them shows the box.
    emit fakeTray->activated(QSystemTrayIcon::Trigger);
    emit fakeTray->activated(QSystemTrayIcon::Context);
    setModifiers(Qt::ShiftModifier);
    emit fakeTray->activated(QSystemTrayIcon::Trigger);
    setModifiers(Qt::ShiftModifier | Qt::ControlModifier);
    // Confirms that the key events reached the application, so the next click is read with both
    // keys held.
    QCOMPARE(QApplication::keyboardModifiers(), Qt::ShiftModifier | Qt::ControlModifier);
    emit fakeTray->activated(QSystemTrayIcon::DoubleClick);
    emit fakeTray->activated(QSystemTrayIcon::MiddleClick);
    // Lets any box the clicks queued appear before checking.
    QCoreApplication::processEvents();
    QVERIFY(!shown);

    // A plain click with Shift and Control held.
    emit fakeTray->activated(QSystemTrayIcon::Trigger);
    QVERIFY(shown);
    QCOMPARE(title, QStringLiteral("About"));
    QCOMPARE(text, QStringLiteral("<b>VantorKiv 2</b><br>\nVersion: 2.0.5"));
    // The about window names the program the same way.
    QVERIFY(UpdateNotices::aboutText(QStringLiteral("VantorKiv"), UpdateNotices::clientVersion())
                .contains(QStringLiteral("<b>VantorKiv 2</b>")));
}

// Uses the tray's activation signal to show and hide the panel.
void TestShellTray::leftClickTogglesThePanel()
{
    // A plain left click (the tray's activation) shows the panel, a second
    // one hides it; other clicks leave it alone.
    VantorKiv* panel = app->panel();
    QVERIFY(panel);
    // The panel starts hidden, so the first toggle shows it.
    app->hidePanelWindow();
    QTRY_VERIFY(!panel->isVisible());
    // Context and middle clicks do not touch the panel.
    emit fakeTray->activated(QSystemTrayIcon::Context);
    emit fakeTray->activated(QSystemTrayIcon::MiddleClick);
    QCoreApplication::processEvents();
    QVERIFY(!panel->isVisible());
    emit fakeTray->activated(QSystemTrayIcon::Trigger);
    QTRY_VERIFY(panel->isVisible());
    // Shown and active as well, not only visible.
    QTRY_VERIFY(app->hasPanelActive());
    emit fakeTray->activated(QSystemTrayIcon::Trigger);
    QTRY_VERIFY(!panel->isVisible());
    emit fakeTray->activated(QSystemTrayIcon::Trigger);
    QTRY_VERIFY(panel->isVisible());
}

// --- small services ------------------------------------------------------------------

void TestShellTray::notificationSwitches_data()
{
    // Each row: the global notification switch, a notification name, its own switch, and whether
    // the notification is queued. An invalid QVariant means the key is absent.
    QTest::addColumn<QVariant>("global");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("own");
    QTest::addColumn<bool>("shown");
    const QVariant none;
    // Both switches on: the notification is queued.
    QTest::newRow("both on") << QVariant(true) << "tst-both" << QVariant(true) << true;
    QTest::newRow("own off") << QVariant(true) << "tst-own-off" << QVariant(false) << false;
    QTest::newRow("global off") << QVariant(false) << "tst-global-off" << QVariant(true) << false;
    // With no own key and no default for the name, nothing is queued even with the global switch
    // on.
    QTest::newRow("no key anywhere") << QVariant(true) << "tst-no-key" << none << false;
    // These names are queued with no keys set, so their switches must come from defaults.
    QTest::newRow("defaults file: uploaded") << none << "file-uploaded" << none << true;
    QTest::newRow("defaults file: downloaded") << none << "file-downloaded" << none << true;
    QTest::newRow("defaults file: music") << none << "add-music-files" << none << true;
    // The global switch off also blocks names whose defaults are on.
    QTest::newRow("global off, defaults") << QVariant(false) << "file-downloaded" << none << false;
}

// Sets the switches of each row, posts one notification and counts the queued ones of that name.
void TestShellTray::notificationSwitches()
{
    QFETCH(QVariant, global);
    QFETCH(QString, name);
    QFETCH(QVariant, own);
    QFETCH(bool, shown);
    IniFile::Ini* conf = app->configuration();
    // Removes both keys first, so a value from an earlier row or test cannot decide this one.
    conf->remove(QStringLiteral("notifications"), QStringLiteral("global"));
    conf->remove(QStringLiteral("notifications"), name);
    if (global.isValid())
        conf->set(QStringLiteral("notifications"), QStringLiteral("global"), global);
    if (own.isValid())
        conf->set(QStringLiteral("notifications"), name, own);
    QVERIFY(hintManager);
    // Counts before posting, because earlier rows can leave the same name queued.
    const int before = queuedNames().count(name);
    BNotification n(name, app);
    n.setTitle("Test");
    app->postNotification(n);
    QCOMPARE(queuedNames().count(name) - before, shown ? 1 : 0);
    // Removes the keys again for later tests.
    conf->remove(QStringLiteral("notifications"), QStringLiteral("global"));
    conf->remove(QStringLiteral("notifications"), name);
}

// With the global switch off, the test notification follows only its debug key, and its button
// posts another one.
void TestShellTray::testNotificationBypassesTheSwitches()
{
    IniFile::Ini* conf = app->configuration();
    conf->set(QStringLiteral("notifications"), QStringLiteral("global"), false);
    // Debug key off: nothing is queued.
    conf->set(QStringLiteral("debug"), QStringLiteral("show-test-tooltip"), false);
    int before = queuedNames().count(QStringLiteral("appTest"));
    app->showTestTooltip();
    QCOMPARE(queuedNames().count(QStringLiteral("appTest")), before);

    // Debug key on: queued despite the global switch being off.
    conf->set(QStringLiteral("debug"), QStringLiteral("show-test-tooltip"), true);
    app->showTestTooltip();
    const BNotificationHintManagerPrivate* d = hintManager->d();
    QCOMPARE(queuedNames().count(QStringLiteral("appTest")), before + 1);
    // The newest queue entry is the one just posted.
    const BNotification& n = d->queue.last().second;
    QCOMPARE(n.decorationPath, QStringLiteral(":/skin/downloader/logo.png"));
    QCOMPARE(n.actions.size(), 1);
    QCOMPARE(n.actions.first().id, QStringLiteral("test"));
    QCOMPARE(n.actions.first().button, int(QDialogButtonBox::Ok));
    QCOMPARE(n.actions.first().text, QStringLiteral("test button"));
    QCOMPARE(n.actions.first().receiver, app);
    // Its button shows the next one.
    const BNotificationAction next = n.actions.first();
    // Invoking the button's action posts one more test notification.
    QVERIFY(next.invoke());
    QCOMPARE(queuedNames().count(QStringLiteral("appTest")), before + 2);
    conf->remove(QStringLiteral("debug"), QStringLiteral("show-test-tooltip"));
    conf->remove(QStringLiteral("notifications"), QStringLiteral("global"));
}

// The balloon follows its appearance switch, and its timeout is given in seconds.
void TestShellTray::desktopMessageFollowsTheBalloonSwitch()
{
    IniFile::Ini* conf = app->configuration();
    fakeTray->messages.clear();
    // Switched off: the tray receives no message.
    conf->set(QStringLiteral("appearance"), QStringLiteral("baloontip-show"), false);
    app->showDesktopMessage(QStringLiteral("Title"), QStringLiteral("Text"));
    QVERIFY(fakeTray->messages.isEmpty());

    conf->set(QStringLiteral("appearance"), QStringLiteral("baloontip-show"), true);
    // A timeout of 7 reaches the tray as 7000 ms.
    conf->set(QStringLiteral("appearance"), QStringLiteral("baloontip-timeout"), 7);
    app->showDesktopMessage(QStringLiteral("Title"), QStringLiteral("Text"));
    QCOMPARE(fakeTray->messages.size(), 1);
    QCOMPARE(fakeTray->messages.first().title, QStringLiteral("Title"));
    QCOMPARE(fakeTray->messages.first().text, QStringLiteral("Text"));
    QCOMPARE(fakeTray->messages.first().icon, QSystemTrayIcon::Information);
    QCOMPARE(fakeTray->messages.first().msecs, 7000);
    conf->remove(QStringLiteral("appearance"), QStringLiteral("baloontip-timeout"));
    conf->remove(QStringLiteral("appearance"), QStringLiteral("baloontip-show"));
}

// Opening settings starts one change and updates the login item; opening again only switches the
// page.
void TestShellTray::settingsOpenStartsOneChange()
{
    auto* settings = ShellTestModules::settingsWindow(app);
    QVERIFY(settings);
    settings->hide();
    // Ends any change left open, so the spy below counts from zero.
    if (app->isSettingsChangeOpen())
        app->cancelSettingsChange();
    QSignalSpy inited(app, &BaseApplication::settingsChangeInited);
    // Set before opening, so the login item must follow this value.
    app->configuration()->set(QStringLiteral("application"), QStringLiteral("autostart"), true);

    app->settingsOpen();
    QVERIFY(settings->isVisible());
    QCOMPARE(inited.size(), 1);
    QVERIFY(app->isSettingsChangeOpen());
    // The login item follows the setting.
    const QString autostart = workPath("config/autostart");
    QVERIFY2(!QDir(autostart).entryList(QDir::Files).isEmpty(), qPrintable(autostart));

    // Open already: only activated and switched to the page.
    const int calls = settings->calls().size();
    // The second open names a page. It starts no new change, and the window's recorded calls
    // mention the page.
    app->settingsOpen(QStringLiteral("notifications"));
    QCOMPARE(inited.size(), 1);
    QVERIFY(settings->calls().mid(calls).join(' ').contains(QStringLiteral("notifications")));

    // Ends the change and removes the key for later tests.
    app->cancelSettingsChange();
    settings->hide();
    app->configuration()->remove(QStringLiteral("application"), QStringLiteral("autostart"));
}

// translateLabel on widgets: labels and check boxes get the application's title.
void TestShellTray::translateLabelOfWidgets()
{
    QLabel label(QStringLiteral("About ${appName}"));
    QCheckBox box(QStringLiteral("Start ${appName} at login"));
    QPushButton button(QStringLiteral("Quit ${appName}"));
    app->translateLabel(&label);
    app->translateLabel(&box);
    app->translateLabel(&button);
    // A null widget is accepted.
    app->translateLabel(static_cast<QWidget*>(nullptr));
    QCOMPARE(label.text(), QStringLiteral("About VantorKiv"));
    QCOMPARE(box.text(), QStringLiteral("Start VantorKiv at login"));
    // The push button keeps its placeholder.
    QCOMPARE(button.text(), QStringLiteral("Quit ${appName}"));
}

// Unknown names fall back to the configured JPEG quality; known names keep their fixed values.
void TestShellTray::imageQualityUsesTheSetting()
{
    // 85 is the quality before any key is set here.
    QCOMPARE(app->jpegQuality(), 85);
    QCOMPARE(app->imageQualityFromName(QStringLiteral("medium")), 85);
    // The quality comes from "appearance/jpeg-quality" and follows a change at once.
    app->configuration()->set(QStringLiteral("appearance"), QStringLiteral("jpeg-quality"), 77);
    QCOMPARE(app->jpegQuality(), 77);
    QCOMPARE(app->imageQualityFromName(QStringLiteral("medium")), 77);
    QCOMPARE(app->imageQualityFromName(QStringLiteral("BEST")), 100);
    app->configuration()->remove(QStringLiteral("appearance"), QStringLiteral("jpeg-quality"));
}

// The client is registered through the desktop's own mechanism for the
// audio types it plays, and says only what the desktop answered.
void TestShellTray::musicPlayerIsRegistered()
{
    // Keeps the suite's desktop object, to put it back at the end.
    Platform::DefaultApplications* suiteDesktop = Platform::defaultApplications();
    Platform::FakeDefaultApplications desktop;
    Platform::setDefaultApplications(&desktop);
    IniFile::Ini* conf = app->configuration();
    // Without the "default-player" key the client does not count as the default player.
    conf->remove(QStringLiteral("player"), QStringLiteral("default-player"));
    QVERIFY(!app->checkDefaultPlayer());
    // The quiet form: no message box is answered here, and the key is awaited.
    app->setAsMusicPlayer(false);
    QTRY_VERIFY(app->checkDefaultPlayer());
    // One request, for the client's desktop file and exactly the list of supported music types.
    QCOMPARE(desktop.calls.size(), 1);
    QCOMPARE(desktop.calls.at(0).desktopFileId, QStringLiteral("vantorkiv.desktop"));
    QVERIFY(desktop.calls.at(0).mimeTypes.contains(QStringLiteral("audio/mpeg")));
    QCOMPARE(desktop.calls.at(0).mimeTypes, Application::_supportedMusicMimeTypes);

    conf->remove(QStringLiteral("player"), QStringLiteral("default-player"));
    QString title, text;
    // Answers the information box and records its title and text.
    ModalBox::answer(QDialogButtonBox::AcceptRole, [&](QDialog* box) {
        title = box->windowTitle();
        if (auto* mb = qobject_cast<BMessageBox*>(box))
            text = mb->text();
    });
    app->setAsMusicPlayer();
    QTRY_VERIFY(!text.isEmpty());
    QCOMPARE(title, QStringLiteral("VantorKiv - Information"));
    QCOMPARE(text, QStringLiteral("VantorKiv is now set as default music player on this computer."));
    QVERIFY(app->checkDefaultPlayer());

    // Refused by the desktop: said so, and nothing recorded.
    conf->remove(QStringLiteral("player"), QStringLiteral("default-player"));
    // The desktop refuses with an error text, which the message repeats before a final period.
    desktop.ok = false;
    desktop.error = QStringLiteral("the desktop's tool xdg-mime is not installed");
    text.clear();
    ModalBox::answer(QDialogButtonBox::AcceptRole, [&](QDialog* box) {
        if (auto* mb = qobject_cast<BMessageBox*>(box))
            text = mb->text();
    });
    app->setAsMusicPlayer();
    QTRY_VERIFY(!text.isEmpty());
    QCOMPARE(text, QStringLiteral("VantorKiv could not be set as default music player: the desktop's tool "
                                  "xdg-mime is not installed."));
    // A refusal records nothing.
    QVERIFY(!app->checkDefaultPlayer());
    Platform::setDefaultApplications(suiteDesktop);
}

// Turning the widget spy on twice adds one timer, and turning it off twice removes it and tells
// the settings window once.
void TestShellTray::spyKeepsOneTimer()
{
    // Counts only the application's direct child timers.
    const int timers = app->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly).size();
    app->spyEnabled(true);
    app->spyEnabled(true);
    QVERIFY(app->isSpyEnabled());
    QCOMPARE(app->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly).size(), timers + 1);
    auto* settings = ShellTestModules::settingsWindow(app);
    const int calls = settings->calls().size();
    app->spyEnabled(false);
    app->spyEnabled(false);
    QVERIFY(!app->isSpyEnabled());
    QCOMPARE(app->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly).size(), timers);
    // One "spyWidget " call with an empty name, not one per call to spyEnabled(false).
    QCOMPARE(settings->calls().mid(calls), QStringList{QStringLiteral("spyWidget ")});
}

// Picks a widget under the pointer with both keys held, edits its geometry property, and checks
// that deleting the widget clears the pick.
void TestShellTray::spyForgetsADestroyedWidget()
{
    // A top-level label at (300, 300), sized 120×40.
    auto* target = new BLabel(nullptr);
    target->setObjectName(QStringLiteral("spyTarget"));
    target->setGeometry(300, 300, 120, 40);
    target->show();
    QVERIFY(QTest::qWaitForWindowExposed(target));
    // Moves the pointer to the label's middle, (60, 20) in its own coordinates.
    QCursor::setPos(target->mapToGlobal(QPoint(60, 20)));
    // Some platforms ignore pointer moves; then the label is deleted and the test is skipped.
    if (QApplication::widgetAt(QCursor::pos()) != target) {
        delete target;
        QSKIP("this platform does not move the pointer");
    }
    // The label already has the property that the spy edits.
    QVERIFY(target->property("bGeometryValue").isValid());

    // Without both keys held nothing is picked.
    app->spyWidgetAtMouse();
    QVERIFY(!app->spyWidget());
    setModifiers(Qt::ShiftModifier | Qt::ControlModifier);
    app->spyWidgetAtMouse();
    QCOMPARE(app->spyWidget(), target);
    // The spy writes the text into the picked widget's "bGeometryValue" property.
    app->spyBGeomChanged(QStringLiteral("10,10"));
    QCOMPARE(target->property("bGeometryValue").toString(), QStringLiteral("10,10"));
    // An empty string leaves the last value in place.
    app->spyBGeomChanged(QString());
    QCOMPARE(target->property("bGeometryValue").toString(), QStringLiteral("10,10"));

    delete target;
    // The pick is cleared when the widget is deleted.
    QVERIFY(!app->spyWidget());
    app->spyBGeomChanged(QStringLiteral("20,20")); // reaches no freed widget
}

// Prepares the folder, settings and tray factory, then runs the suite with the application in this
// process.
int main(int argc, char** argv)
{
    // Lives for the whole run; workDir points to it until main returns.
    QTemporaryDir dir;
    workDir = &dir;
    ShellSuiteOptions options;
    // Settings applied for the application, as group, key and value.
    options.settings = {{"panel", "panel-at-start", "show"},
                        {"repository", "updater", false},
                        {"animation", "enable", false},
                        {"tutorial", "show-page-welcome", false}};
    // The suite stores its service runner through this pointer.
    options.service = &service;
    // Every tray icon the application makes is a recording one, parented as the application asks.
    // fakeTray keeps the latest.
    TrayControl::setIconFactory([](QSystemTrayIcon*, QObject* parent) {
        fakeTray = new FakeTrayIcon(parent);
        return fakeTray;
    });
    // The suite's name and the temporary folder are passed to the runner, together with the
    // options above.
    int result = runShellSuite<TestShellTray>("VkShellTrayTest", dir.path(), options, argc, argv);
    // Clears the factory once the suite is done, after every test has run.
    TrayControl::setIconFactory({});
    return result;
}

#include "tst_shelltray.moc"
