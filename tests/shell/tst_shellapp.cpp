// The client's application object started in this process, offscreen, with
// the generated skin and compiled-in defaults: the panel and its module
// buttons, the module stand-ins docked left and right of it, moving together
// without echoes, remembered sizes, the module registry and the small
// services of the application; then the ordered shutdown.
// vk-test-labels: unit gui
// vk-test-sources: ../../resources/default/defconf.qrc
#include "application.h"
#include "bdesktop.h"
#include "blabel.h"
#include "downloaderwindow.h"
#include "ibutton.h"
#include "inifile.h"
#include "localservicerunner.h"
#include "remoterouting.h"
#include "shelltestmodules.h"
#include "modulewindow.h"
#include "netmanager.h"
#include "netprotokiv.h"
#include "remotecommand.h"
#include "screenlayout.h"
#include "shelltestapp.h"
#include "uploaderwindow.h"
#include "vantorkiv.h"

#include <algorithm>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QLayout>
#include <QLibraryInfo>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <memory>

namespace {

// Points at the QTemporaryDir that main owns and sets before the suite runs; workPath and the
// check of conf.ini after the suite both depend on it, so it must not be used before main assigns
// it.
QTemporaryDir* workDir = nullptr;
// Filled in by runShellSuite through options.service; the cases dereference it without a null
// check, so they rely on the suite having started the local service.
LocalServiceRunner* service = nullptr;

// Joins a bare name onto the temporary working folder, e.g. "photo.jpg" becomes that folder's path
// plus "/photo.jpg"; only valid while main's QTemporaryDir exists.
QString workPath(const QString& name)
{
    return workDir->filePath(name);
}

// Screens of the tests: one 1280 x 800 screen without panels.
QList<BDesktop::Screen> oneScreen()
{
    // The available area equals the full geometry, so nothing narrows the desktop: the right edge
    // is x 1279 and the bottom is y 799, which the placement and docking numbers below are
    // computed from.
    return {{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)}};
}

} // namespace

// All slots share one running application, so state carries from case to case: login, uploads
// still retrying and stored settings. Several cases therefore put back what they change, and later
// cases allow for work of earlier ones.
class TestShellApp : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each case: installs a fresh one-screen layout, then hides every registered
    // module so each case starts with the panel alone.
    void init();
    void cleanup();

    void logsInWithTheStoredAccount();
    void panelHoldsThreeModuleButtons();
    void moduleWindowsAreRegistered();
    void startOptionsLeaveTheRemoteCommand();
    void compiledInDefaultsAnswer();
    void imageFormatsOfQtRemainReadable();
    void autostartEntryIsWritten();
    void moduleDocksLeftOfThePanel();
    void panelAndModuleMoveTogetherWithoutEchoes();
    void moduleDocksRightWhenNoRoomLeft();
    void bottomAlignmentFollowsHeightChanges();
    void sizesAreRemembered();
    void hiddenPanelIgnoresDockMoves();
    void escapeDoesNotCloseAModule();
    void panelButtonsAreExclusive();
    void checkedButtonCannotBeClickedOff();
    void enablingTwiceKeepsTheWindow();
    void workSignalsDriveTheShutdownControls();
    void forcedFileServer_data();
    void forcedFileServer();
    void lastUsedFolders_data();
    void lastUsedFolders();
    void urlsAreRoutedByScheme();
    void dragsOfferACopy_data();
    void dragsOfferACopy();
    void dropsAreRoutedWithoutASilentFolder();
    void secondStartsReachTheModules_data();
    void secondStartsReachTheModules();
    void folderCommandReachesTheService();
    void webPagesGoThroughTheOpener();
    void windowsCarryTheProgramIcon();
    void panelPlacement_data();
    void panelPlacement();
    void oversizedModuleShrinksToTheDefault();
    void panelMarginPlacesAgain();
    void moduleStatusReachesItsButton();
    void settingsButtonOpensTheSettingsWindow();
    void hidingThePanelRemembersTheShownModule();
    void tutorialSettingsSurviveACancelledChange();
    void commandsWaitForTheFolderTree();

private:
    // Owns the screen override for one case only; init replaces it and cleanup drops it.
    std::unique_ptr<ScreenLayoutOverride> _screens;
};

// The screen override comes first so that hiding the modules already sees the test screen.
void TestShellApp::init()
{
    _screens.reset(new ScreenLayoutOverride(oneScreen()));
    // Deactivates each name in the registry, not only the modules a case shows, because earlier
    // cases may have left any of them active.
    for (const QString& name : app->moduleWindowNameList())
        app->moduleActivate(name, false);
}

void TestShellApp::cleanup()
{
    // Releases the override installed by init, ending it before the next case builds a new one.
    _screens.reset();
}

// The first case: it waits up to 60 s for the login against the local service. No login window
// request means the stored account was used, and the service must have seen an "Auth" call.
void TestShellApp::logsInWithTheStoredAccount()
{
    QVERIFY2(service->isRunning(), qPrintable(service->errorString()));
    QSignalSpy logged(app, &Application::logged);
    QTRY_VERIFY_WITH_TIMEOUT(app->isLogged(), 60000);
    QCOMPARE(loginWindowRequests(), 0);
    QCOMPARE(Application::_drommelId, QStringLiteral("1"));
    QVERIFY(service->waitForCalls("Auth"));
    // Being logged in is not enough for commands; queuing becomes possible separately and is
    // awaited on its own.
    QTRY_VERIFY_WITH_TIMEOUT(app->isQueuingPossible(), 60000);
    QVERIFY(!app->isLogging());
    // Every module window must have taken the login over into its "logged" property.
    for (const QString& name : app->moduleWindowNameList())
        QCOMPARE(app->moduleWindow(name)->property("logged").toBool(), true);
}

// The buttons are checked in panel order, uploader, player, downloader; each icon name is "panel/"
// plus the button's object name, e.g. "panel/player".
void TestShellApp::panelHoldsThreeModuleButtons()
{
    VantorKiv* panel = app->panel();
    QVERIFY(panel);
    QCOMPARE(panel->objectName(), QStringLiteral("panel"));
    QVERIFY(panel->isVisible());
    QStringList names;
    for (IButton* b : panel->moduleButtons()) {
        names << b->objectName();
        QVERIFY2(b->isVisible(), qPrintable(b->objectName()));
        QVERIFY(b->isEnabled());
        QVERIFY(b->isCheckable());
        QCOMPARE(b->baseIconName(), QStringLiteral("panel/") + b->objectName());
    }
    QCOMPARE(names, QStringList() << "uploader"
                                  << "player"
                                  << "downloader");
    QCOMPARE(panel->moduleButton("uploader")->text(), QStringLiteral("Uploading files"));
    QCOMPARE(panel->moduleButton("player")->text(), QStringLiteral("Music"));
    QCOMPARE(panel->moduleButton("downloader")->text(), QStringLiteral("Downloading files"));
    QVERIFY(panel->settingsButton());
    QCOMPARE(panel->settingsButton()->objectName(), QStringLiteral("settings"));
    // The beta stamp stays hidden on the stable channel.
    QVERIFY(panel->findChild<BLabel*>("BetaStamp"));
    QVERIFY(!panel->betaStamp()->isVisible());
    QVERIFY(panel->contentFrame()->findChild<QLayout*>("verticalLayout"));
}

void TestShellApp::moduleWindowsAreRegistered()
{
    // Sorted before comparing, so only the set of registered names is checked here, not their
    // order.
    QStringList names = app->moduleWindowNameList();
    names.sort();
    QCOMPARE(names, QStringList() << "downloader"
                                  << "player"
                                  << "uploader");
    auto* down = qobject_cast<DownloaderWindow*>(app->moduleWindow("downloader"));
    auto* player = ShellTestModules::player(app);
    QVERIFY(down && player && qobject_cast<UploaderWindow*>(app->moduleWindow("uploader")));
    QCOMPARE(down->objectName(), QStringLiteral("downloaderWindow"));
    // The downloader and the player must hold the same protocol object as the application, and
    // that object must be a child of the network manager.
    QVERIFY(app->protoKiv());
    QCOMPARE(down->netProtoKiv(), app->protoKiv());
    QCOMPARE(player->netProtoKiv(), app->protoKiv());
    QVERIFY(app->moduleWindow("nothing") == nullptr);
    QVERIFY(app->settingsWindow());
    QVERIFY(app->tutorial());
    QVERIFY(app->updater());
    QCOMPARE(app->protoKiv()->parent(), app->netManager());
}

// Of main's extra arguments, "--h4x0r" raises the expert level to 1 and "--file-server s7" sets
// the override; the first received command must keep only what is left, "-u file.txt".
void TestShellApp::startOptionsLeaveTheRemoteCommand()
{
    // main() passed "--skin=green2 --h4x0r --file-server s7 -u file.txt".
    QCOMPARE(app->expertLevel(), 1);
    QVERIFY(app->fileServerOverride());
    QCOMPARE(app->configuration()->getString("appearance", "skin", QString()), QStringLiteral("green2"));
    QVERIFY(!app->remoteRouting()->receivedCommands().isEmpty());
    QCOMPARE(QStringList(app->remoteRouting()->receivedCommands().first()), QStringList() << "-u"
                                                                                          << "file.txt");
}

// The values come from the compiled-in defaults resource; only "panel-at-start" was also given by
// main, and main's value is the one read back.
void TestShellApp::compiledInDefaultsAnswer()
{
    IniFile::Ini* conf = app->configuration();
    QCOMPARE(conf->getSize("downloader", "geometry", QSize(-1, -1)), QSize(359, 450));
    QCOMPARE(conf->getInt("window", "size-validation-delay", 0), 500);
    QCOMPARE(conf->getBool("panel", "modules-always-visible", false), true);
    QCOMPARE(conf->getBool("minimenu", "enabled", true), false);
    QCOMPARE(conf->getString("panel", "panel-at-start", QString()), QStringLiteral("show")); // ours wins
    // "@DEFAULT@" hands the caller's default through.
    QCOMPARE(conf->getBool("panel", "sticky", false), false);
    // Both calls ask for a key stored as "@DEFAULT@", so each returns the default its caller
    // passed: false, then true.
    QCOMPARE(conf->getBool("panel", "sticky", true), true);
    // The shipped mini menu setting keeps the mini menu off; the mascot's
    // timer fired once.
    QTRY_COMPARE_WITH_TIMEOUT(ShellTestModules::mascotsMade(), 1, 30000);
    QVERIFY(!app->miniMenu());
}

void TestShellApp::imageFormatsOfQtRemainReadable()
{
    // The application's own folder must come first in the library paths, yet Qt's plugin folder
    // must remain among them, so the jpeg and ico image readers still load.
    const QStringList paths = QCoreApplication::libraryPaths();
    QCOMPARE(paths.value(0), QCoreApplication::applicationDirPath());
    QVERIFY2(paths.contains(QLibraryInfo::location(QLibraryInfo::PluginsPath)), qPrintable(paths.join(' ')));
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    QVERIFY(formats.contains("jpeg"));
    QVERIFY(formats.contains("ico"));
}

void TestShellApp::autostartEntryIsWritten()
{
    // Looks in the autostart folder under XDG_CONFIG_HOME for at least one .desktop file; the
    // stored "autostart" flag must also read true.
    const QDir autostart(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart"));
    QVERIFY2(!autostart.entryList({"*.desktop"}, QDir::Files).isEmpty(), qPrintable(autostart.path()));
    QCOMPARE(app->configuration()->getBool("application", "autostart", false), true);
}

// With the panel at x 900 there is room on the left, so the module's frame ends one margin short
// of the panel: for a module 359 wide and a margin of 4, the left edge is 900 - 359 - 4 = 537.
// Tops match and the module is not bottom-aligned.
void TestShellApp::moduleDocksLeftOfThePanel()
{
    VantorKiv* panel = app->panel();
    panel->move(900, 100);
    ModuleWindow* w = app->moduleWindow("uploader");
    app->moduleActivate("uploader", true);
    QVERIFY(w->isVisible());
    QVERIFY(app->isModuleActive("uploader"));
    QVERIFY(panel->moduleButton("uploader")->isChecked());
    const QRect P = panel->windowFrameGeometry();
    const QRect M = w->windowFrameGeometry();
    QCOMPARE(M.left(), P.left() - M.width() - w->panelMargin());
    QCOMPARE(M.top(), P.top());
    QVERIFY(!w->bottomAligned());
    QCOMPARE(app->activeModuleName(), QStringLiteral("uploader"));
}

// syncRelMoved carries the offset of a move. Only the window the user moved reports it; the window
// that follows must stay silent, or each move would echo back and forth between them.
void TestShellApp::panelAndModuleMoveTogetherWithoutEchoes()
{
    VantorKiv* panel = app->panel();
    panel->move(900, 100);
    ModuleWindow* w = app->moduleWindow("uploader");
    app->moduleActivate("uploader", true);
    QSignalSpy panelMoves(panel, &VantorKiv::syncRelMoved);
    QSignalSpy moduleMoves(w, &ModuleWindow::syncRelMoved);
    const QPoint p0 = panel->pos();
    const QPoint m0 = w->pos();

    // The user drags the panel: the module follows and says nothing.
    panel->move(p0 + QPoint(30, 20));
    QCOMPARE(w->pos(), m0 + QPoint(30, 20));
    QCOMPARE(panelMoves.count(), 1);
    QCOMPARE(panelMoves.at(0).at(0).toPoint(), QPoint(30, 20));
    QCOMPARE(moduleMoves.count(), 0);

    // The user drags the module: the panel follows and says nothing.
    w->move(w->pos() + QPoint(-10, 5));
    // The panel had moved by (30, 20) and now follows the module's (-10, 5), so it ends at p0 +
    // (20, 25).
    QCOMPARE(panel->pos(), p0 + QPoint(20, 25));
    QCOMPARE(moduleMoves.count(), 1);
    QCOMPARE(panelMoves.count(), 1);

    // Late notices of the window system repeat positions already known.
    QCoreApplication::processEvents();
    QCOMPARE(moduleMoves.count(), 1);
    QCOMPARE(panelMoves.count(), 1);
}

// At x 10 the panel leaves no room for the module on its left, so the module docks right: its left
// edge is the panel's right + 1 + the margin.
void TestShellApp::moduleDocksRightWhenNoRoomLeft()
{
    VantorKiv* panel = app->panel();
    panel->move(10, 100);
    ModuleWindow* w = app->moduleWindow("downloader");
    app->moduleActivate("downloader", true);
    QVERIFY(w->isVisible());
    const QRect P = panel->windowFrameGeometry();
    const QRect M = w->windowFrameGeometry();
    QCOMPARE(M.left(), P.right() + 1 + w->panelMargin());
    QCOMPARE(M.top(), P.top());

    QSignalSpy moduleMoves(w, &ModuleWindow::syncRelMoved);
    panel->move(panel->pos() + QPoint(5, 7));
    QCOMPARE(w->windowFrameGeometry().topLeft(), M.topLeft() + QPoint(5, 7));
    QCOMPARE(moduleMoves.count(), 0);
    // Growing a module right of the panel leaves the panel where it is.
    QSignalSpy panelMoves(panel, &VantorKiv::syncRelMoved);
    const QPoint before = panel->pos();
    // Widening a module docked on the right only pushes its own right edge out, so the panel must
    // neither move nor report a move.
    w->resize(w->width() + 40, w->height());
    QCOMPARE(panel->pos(), before);
    QCOMPARE(panelMoves.count(), 0);
}

// At y 700 on an 800-high screen a module level with the panel's top would run off the bottom, so
// the player is bottom-aligned with the panel.
void TestShellApp::bottomAlignmentFollowsHeightChanges()
{
    VantorKiv* panel = app->panel();
    panel->move(900, 700);
    ModuleWindow* w = app->moduleWindow("player");
    app->moduleActivate("player", true);
    QVERIFY(w->bottomAligned());
    QCOMPARE(w->windowFrameGeometry().bottom(), panel->windowFrameGeometry().bottom());

    // A shorter module keeps its top; the panel moves up with its bottom.
    const QPoint before = panel->pos();
    w->resize(w->width(), w->height() - 30);
    // Shrinking by 30 moves the panel up by 30, so the two bottoms stay level.
    QCOMPARE(panel->pos(), before + QPoint(-0, -30));
}

// Deactivating stores the size, 410 x 333. The 200 x 200 resize while hidden is overwritten by the
// stored size when the module is shown again.
void TestShellApp::sizesAreRemembered()
{
    app->panel()->move(900, 100);
    ModuleWindow* w = app->moduleWindow("uploader");
    app->moduleActivate("uploader", true);
    w->resize(410, 333);
    app->moduleActivate("uploader", false);
    QVERIFY(!w->isVisible());
    QCOMPARE(app->configuration()->getSize("uploader", "geometry", QSize()), QSize(410, 333));
    w->resize(200, 200);
    app->moduleActivate("uploader", true);
    QCOMPARE(w->size(), QSize(410, 333));
}

// Hiding the panel sets its last position to the wrongPos marker. While hidden, the panel neither
// follows a module move nor reports its own moves. Showing it again records a real position.
void TestShellApp::hiddenPanelIgnoresDockMoves()
{
    VantorKiv* panel = app->panel();
    panel->move(900, 100);
    app->moduleActivate("uploader", true);
    ModuleWindow* w = app->moduleWindow("uploader");
    app->hidePanelWindow();
    QVERIFY(!panel->isVisible());
    QCOMPARE(panel->lastPos(), VantorKiv::wrongPos);
    const QPoint hiddenAt = panel->pos();
    w->move(w->pos() + QPoint(15, 15));
    QCOMPARE(panel->pos(), hiddenAt);
    QSignalSpy panelMoves(panel, &VantorKiv::syncRelMoved);
    panel->move(panel->pos() + QPoint(3, 3));
    QCOMPARE(panelMoves.count(), 0);
    app->activatePanelWindow();
    QVERIFY(panel->isVisible());
    QVERIFY(panel->lastPos() != VantorKiv::wrongPos);
}

// Escape must close neither the module nor the panel.
void TestShellApp::escapeDoesNotCloseAModule()
{
    app->panel()->move(900, 100);
    app->moduleActivate("downloader", true);
    ModuleWindow* w = app->moduleWindow("downloader");
    QTest::keyClick(w, Qt::Key_Escape);
    QVERIFY(w->isVisible());
    QTest::keyClick(app->panel(), Qt::Key_Escape);
    QVERIFY(app->panel()->isVisible());
    // The shipped settings keep modules without a close button.
    QVERIFY(!(w->buttonsMask() & BWindow::CloseButton));
}

// Clicking another module's button emits moduleActivated twice, the old module's deactivation
// first and then the new one's activation, so only one module is shown at a time.
void TestShellApp::panelButtonsAreExclusive()
{
    VantorKiv* panel = app->panel();
    panel->move(900, 100);
    app->moduleActivate("uploader", true);
    QSignalSpy activated(panel, &VantorKiv::moduleActivated);
    panel->moduleButton("player")->click();
    QCOMPARE(activated.count(), 2);
    QCOMPARE(activated.at(0), QVariantList() << "uploader" << false);
    QCOMPARE(activated.at(1), QVariantList() << "player" << true);
    QVERIFY(!app->moduleWindow("uploader")->isVisible());
    QVERIFY(app->moduleWindow("player")->isVisible());
    QCOMPARE(app->activeModuleName(), QStringLiteral("player"));
}

// A mouse click on the checked button of the shown module leaves it checked and the module
// visible.
void TestShellApp::checkedButtonCannotBeClickedOff()
{
    VantorKiv* panel = app->panel();
    panel->move(900, 100);
    app->moduleActivate("player", true);
    IButton* b = panel->moduleButton("player");
    QTest::mouseClick(b, Qt::LeftButton);
    QVERIFY(b->isChecked());
    QVERIFY(app->moduleWindow("player")->isVisible());
}

// Enabling an already enabled module keeps its window object; enabling an unknown name creates no
// window.
void TestShellApp::enablingTwiceKeepsTheWindow()
{
    ModuleWindow* before = app->moduleWindow("downloader");
    app->setModuleEnabled("downloader", true);
    QCOMPARE(app->moduleWindow("downloader"), before);
    app->setModuleEnabled("nothing", true);
    QVERIFY(!app->moduleWindow("nothing"));
}

// The qualified TransmissionWindow:: calls skip any overrides and run the base implementation. The
// item's path need not exist and its link id is -900. Starting it must switch the downloader's
// system-shutdown option on exactly once among the calls since the mark; after the pause, the
// reset and the scheduled finish, the last such call must switch it off.
void TestShellApp::workSignalsDriveTheShutdownControls()
{
    auto* up = qobject_cast<UploaderWindow*>(app->moduleWindow("uploader"));
    auto* down = ShellTestModules::downloader(app);
    const int downCalls = down->calls().size();
    QVERIFY(!app->anyModuleIsWorking());
    // An upload recorded as started and then paused in the uploader's session.
    NetReqFile item = NetReqFile::upReqFile(QStringLiteral("/nowhere/shutdown-controls.bin"));
    item.setFileLinkId(-900);
    up->TransmissionWindow::startTransmission(item, true);
    QVERIFY(app->anyModuleIsWorking());
    QTRY_COMPARE_WITH_TIMEOUT(down->calls().mid(downCalls).count("setShutdownSystemEnabled 1"), 1, 20000);
    up->TransmissionWindow::stopTransmission(item, NetReqFile::Paused, false);
    QVERIFY(!app->anyModuleIsWorking());
    up->updateTransmissionFile(NetReqFile(), QStringLiteral("reset"), false);
    up->TransmissionWindow::scheduleWorkFinish();
    QTRY_COMPARE_WITH_TIMEOUT(down->calls().mid(downCalls).last(),
                              QStringLiteral("setShutdownSystemEnabled 0"), 20000);
}

// A bare number gets an "s" prefix, and a name without a port gets port 8084: "12" becomes "s12"
// under the service's domain on 8084. A name with a port keeps it, and a name without a dot gets
// only the port. The label bolds the part before the first dot.
void TestShellApp::forcedFileServer_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("label");
    // clang-format off
    QTest::newRow("number") << "12" << "s12.vantor.example:8084" << "<b>s12</b>.vantor.example";
    QTest::newRow("s and number") << "s7" << "s7.vantor.example:8084" << "<b>s7</b>.vantor.example";
    QTest::newRow("with port") << "files.example.org:9000" << "files.example.org:9000" << "<b>files</b>.example.org:9000";
    QTest::newRow("no dot") << "localbox" << "localbox:8084" << "<b>localbox</b>";
    QTest::newRow("emptied") << "" << ":8084" << "<b></b>";
    // clang-format on
}

// Setting "something else" first makes each row's name a change from the current value. The "s7"
// from main must already have reached the uploader's field.
void TestShellApp::forcedFileServer()
{
    QFETCH(QString, name);
    QFETCH(QString, server);
    QFETCH(QString, label);
    auto* up = ShellTestModules::uploader(app);
    // Started with "--file-server s7": the uploader's field got it.
    QVERIFY(up->calls().contains("setForcedFileServer s7"));
    up->setForcedFileServer(QStringLiteral("something else"));
    up->setForcedFileServer(name);
    QCOMPARE(app->protoKiv()->forcedFileServer(), server);
    QCOMPARE(app->panel()->extraWidget()->text(), label);
}

// Newly used folders go in front of the stored ones and duplicates are dropped: b, a, b plus
// stored a, c gives b, a, c. A limit of 2 cuts that to b, a, a limit of 0 empties it, and -1 keeps
// all.
void TestShellApp::lastUsedFolders_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("default limit") << 20 << QStringList{"/b", "/a", "/c"};
    QTest::newRow("limit 2") << 2 << QStringList{"/b", "/a"};
    QTest::newRow("limit 0") << 0 << QStringList{};
    QTest::newRow("negative keeps all") << -1 << QStringList{"/b", "/a", "/c"};
}

void TestShellApp::lastUsedFolders()
{
    QFETCH(int, limit);
    QFETCH(QStringList, expected);
    IniFile::Ini* conf = app->configuration();
    conf->set("history", "folders-limit", limit);
    conf->set("history", "folders", QStringList{"/a", "/c"});
    app->setLastUsedFolders("save:download", {"/b", "/a", "/b"});
    QCOMPARE(Application::lastUsedFolders("anything"), expected);
    // Reads the configuration file back from disk, so the list must also have been written, not
    // only held in memory.
    IniFile::Ini written(conf->fileName());
    QCOMPARE(written.getVariable("history", "folders", QVariant()).toStringList(), expected);
    // Only the limit is removed; the stored folder list stays for later readers.
    conf->remove("history", "folders-limit");
}

namespace {

// Uploads need a destination: without a default folder the uploader would
// ask for one in a modal chooser.
void uploadsGoToDocuments()
{
    // Points the uploader at /Documents, but only when both the uploader window and that folder
    // exist; otherwise the current folder stays as it was.
    auto* uploader = qobject_cast<UploaderWindow*>(app->moduleWindow("uploader"));
    const int documents = app->remoteRouting()->folderByPath("/Documents");
    if (uploader && documents >= 0)
        uploader->setCurrentFolder(documents);
}

// What each stand-in module received since the mark.
struct ModuleCalls
{
    // Sizes of each module's record taken when the mark is made; the "new" methods return only
    // what came after them.
    int nUpload = 0, nDownload = 0, nPlayer = 0;

    static RecordingDownloaderWindow* downloader() { return ShellTestModules::downloader(app); }
    static RecordingPlayerWindow* player() { return ShellTestModules::player(app); }

    // The uploader takes what it is handed for real; the shell's report of
    // each hand-over says what reached it.
    static QStringList& uploads()
    {
        static QStringList list;
        return list;
    }

    // Takes the three sizes, sets the upload folder, and installs an observer that replaces any
    // earlier one. Each hand-over to the uploader is recorded as "upload " followed by its items
    // joined by spaces.
    ModuleCalls()
        : nUpload(uploads().size()), nDownload(downloader()->calls().size()),
          nPlayer(player()->calls().size())
    {
        uploadsGoToDocuments();
        RemoteRouting::setObserver([](const QString& module, const QStringList& items) {
            if (module == QLatin1String("uploader"))
                uploads() << QStringLiteral("upload ") + items.join(QLatin1Char(' '));
        });
    }

    // What was handed to the modules; the menus rebuilt at each login change
    // reach them too, and are no hand-over; nor is the shutdown switch that
    // follows the other modules' work (uploads of earlier cases end meanwhile).
    static QStringList handed(QStringList calls)
    {
        // Removes, with the erase-remove idiom, every call starting with "contextMenuCreated" or
        // "setShutdownSystem", keeping the rest in order.
        calls.erase(std::remove_if(calls.begin(), calls.end(),
                                   [](const QString& c) {
                                       return c.startsWith("contextMenuCreated") ||
                                              c.startsWith("setShutdownSystem");
                                   }),
                    calls.end());
        return calls;
    }
    QStringList newUpload() const { return uploads().mid(nUpload); }
    QStringList newDownload() const { return handed(downloader()->calls().mid(nDownload)); }
    QStringList newPlayer() const { return handed(player()->calls().mid(nPlayer)); }
    // Counts entries of all three modules since the mark, so a case can prove that nothing went
    // anywhere else.
    int total() const { return newUpload().size() + newDownload().size() + newPlayer().size(); }
};

// The host part of the service's web address, which the drag rows put in place of "HOST".
QString webHost()
{
    return QUrl(app->protoKiv()->webServiceUrl()).host();
}

} // namespace

// Local files go to the uploader, vantor file and folder links to the player, vantor download and
// plain http links to the downloader; this https link reaches no module. The later empty list and
// https/ftp list call nothing, so the total stays at the three entries above.
void TestShellApp::urlsAreRoutedByScheme()
{
    QVERIFY(app->protoKiv());
    const ModuleCalls mark;
    app->addUrls({QUrl::fromLocalFile("/tmp/a.txt"), QUrl("vantor://file/1"), QUrl("vantor://folder/2"),
                  QUrl("vantor://download/3"), QUrl("http://elsewhere.example/x"),
                  QUrl("https://elsewhere.example/y")});
    QCOMPARE(mark.newUpload(), QStringList{"upload file:///tmp/a.txt"});
    QCOMPARE(mark.newPlayer(), QStringList{"addDrommelUrls vantor://file/1 vantor://folder/2"});
    QCOMPARE(mark.newDownload(),
             QStringList{"addDrommelUrls vantor://download/3 http://elsewhere.example/x"});
    // Nothing at all: no module is called.
    app->addUrls({});
    app->addUrls({QUrl("https://elsewhere.example/y"), QUrl("ftp://h/z")});
    QCOMPARE(mark.total(), 3);
}

void TestShellApp::dragsOfferACopy_data()
{
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<bool>("copy");
    QTest::newRow("local files") << QStringList{"file:///tmp/a", "file:///tmp/b"} << true;
    QTest::newRow("file and https") << QStringList{"file:///tmp/a", "https://HOST/x"} << false;
    QTest::newRow("service links") << QStringList{"vantor://file/1", "vantor://download/2"} << true;
    QTest::newRow("service web host") << QStringList{"http://HOST/Some.aspx"} << true;
    QTest::newRow("subdomain") << QStringList{"http://www.HOST/Some.aspx"} << true;
    QTest::newRow("other host") << QStringList{"http://other.example/x"} << false;
    QTest::newRow("look-alike host") << QStringList{"http://evilHOST/x"} << false;
    QTest::newRow("no urls") << QStringList{} << false;
}

void TestShellApp::dragsOfferACopy()
{
    QFETCH(QStringList, urls);
    QFETCH(bool, copy);
    QTRY_VERIFY_WITH_TIMEOUT(app->isQueuingPossible(), 60000);
    QList<QUrl> list;
    for (QString u : urls)
        list << QUrl(u.replace("HOST", webHost()));
    QMimeData data;
    // An empty row carries only text, to test a drag without URLs.
    if (list.isEmpty())
        data.setText("just text");
    else
        data.setUrls(list);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // QEvent starts accepted; ignoring it first makes isAccepted show what the handler decided.
    enter.ignore();
    app->dragEnterEvent(&enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    app->dragMoveEvent(&move);
    // A copy is offered only when every URL is acceptable: one https link beside a file refuses
    // the whole drag. Subdomains of the web host count, but a host that only ends with the same
    // text, with no dot before it, does not.
    QCOMPARE(move.dropAction(), copy ? Qt::CopyAction : Qt::IgnoreAction);
}

// The drop goes through the panel's own event handling; the download link loses its
// silenceDownloadPath item but keeps "x=1", and the file goes to the uploader.
void TestShellApp::dropsAreRoutedWithoutASilentFolder()
{
    QTRY_VERIFY_WITH_TIMEOUT(app->isQueuingPossible(), 60000);
    const ModuleCalls mark;
    QMimeData data;
    data.setUrls(
        {QUrl("vantor://download/42?silenceDownloadPath=/home&x=1"), QUrl::fromLocalFile("/tmp/x.txt")});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(app->panel(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(app->panel(), &drop);
    QCOMPARE(mark.newUpload(), QStringList{"upload file:///tmp/x.txt"});
    QCOMPARE(mark.newDownload(), QStringList{"addDrommelUrls vantor://download/42?x=1"});
    QVERIFY(mark.newPlayer().isEmpty());
}

void TestShellApp::secondStartsReachTheModules_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("module");
    QTest::addColumn<QStringList>("expected");
    // "UPLOAD" stands for an expected upload entry built later in the case; a path after it names
    // the destination folder.
    const QString file = workPath("photo.jpg");
    // clang-format off
    QTest::newRow("upload into a folder by path") << QStringList{"-u", "-f", "/Music", file} << "uploader" << QStringList{"UPLOAD /Music"};
    // A "-f" given after the file does not apply to it, so the file goes to the current folder.
    QTest::newRow("folder given after the file") << QStringList{"-u", file, "-f", "/Music"} << "uploader" << QStringList{"UPLOAD"};
    QTest::newRow("upload into the current folder") << QStringList{"-u", "--folder-id", "-1", file} << "uploader" << QStringList{"UPLOAD"};
    QTest::newRow("play") << QStringList{"-p", file} << "player" << QStringList{"addFile 0 " + RemoteCommand::playerFileText(file)};
    // "-O" applies only to links after it, so only the second link gets the folder,
    // percent-encoded as silenceDownloadPath=%2Fout.
    QTest::newRow("download with a folder for the second") << QStringList{"-d", "vantor://download/1", "-O", "/out", "vantor://download/2"} << "downloader" << QStringList{"addDrommelUrls vantor://download/1", "addDrommelUrls vantor://download/2?silenceDownloadPath=%2Fout"};
    QTest::newRow("bare link of a browser") << QStringList{"vantor://file/7"} << "player" << QStringList{"addDrommelUrls vantor://file/7"};
    // A page of the service's web site, on the web host the running client
    // holds (not its login page, which carries the session token).
    const QString page = QUrl(app->remoteRouting()->webAddress()).resolved(QUrl("demo/file/7")).toString();
    QTest::newRow("web link of the service") << QStringList{page} << "downloader" << QStringList{"addDrommelUrls " + page};
    // clang-format on
}

void TestShellApp::secondStartsReachTheModules()
{
    QFETCH(QStringList, args);
    QFETCH(QString, module);
    QFETCH(QStringList, expected);
    // Written once: an upload of an earlier row may still be retrying, and
    // a file changed under it would stop it with the uploader's question.
    QFile f(workPath("photo.jpg"));
    // The file is created only if missing, so a retrying upload from an earlier row keeps seeing
    // the same bytes.
    if (!f.exists()) {
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
    }
    QTRY_VERIFY_WITH_TIMEOUT(app->isQueuingPossible(), 60000);
    for (QString& e : expected) {
        if (e.startsWith("UPLOAD")) {
            // "UPLOAD /Music" becomes "/Music" and is looked up as a folder id. A bare "UPLOAD" is
            // shorter than 7 characters, so mid(7) is empty and the id is -1, the current folder.
            const QString path = e.mid(7);
            e = "upload " +
                RemoteCommand::uploadUrl(workPath("photo.jpg"),
                                         path.isEmpty() ? -1 : app->remoteRouting()->folderByPath(path))
                    .toString();
        }
    }
    const ModuleCalls mark;
    // A bare URL travels unquoted, as a browser hands it over.
    const QString message = args.size() == 1 ? args.first() : RemoteMessage::join(args);
    emit app->messageReceived(message);
    const auto got = [&] {
        return module == "uploader" ? mark.newUpload()
               : module == "player" ? mark.newPlayer()
                                    : mark.newDownload();
    };
    // Waits for the count first, then compares content. Checking the total as well proves no other
    // module got anything, and the routing queue must be drained.
    QTRY_COMPARE_WITH_TIMEOUT(got().size(), expected.size(), 30000);
    QCOMPARE(got(), expected);
    QCOMPARE(mark.total(), expected.size());
    QVERIFY(app->remoteRouting()->queue()->isEmpty());
}

void TestShellApp::folderCommandReachesTheService()
{
    QTRY_VERIFY_WITH_TIMEOUT(app->isQueuingPossible(), 60000);
    QVERIFY(app->remoteRouting()->folderByPath("/Documents") >= 0);
    // Only service calls after this id count, so AddFolder calls of earlier cases are ignored.
    const qint64 since = service->lastCallId();
    emit app->messageReceived(RemoteMessage::join({"--folders", "create", "/Documents/From outside"}));
    QVERIFY(service->waitForCalls("AddFolder", 1, since, 30000));
    const QJsonArray calls = service->calls("AddFolder", QString(), since);
    QCOMPARE(calls.size(), 1);
}

// The icon drawn at build time into the icon theme beside the resources: the
// application, the panel and the module windows show it at every size.
void TestShellApp::windowsCarryTheProgramIcon()
{
    // The application icon must offer at least the 16, 32, 48 and 256 pixel sizes; a missing size
    // is named in the failure message.
    const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
    for (const QSize s : {QSize(16, 16), QSize(32, 32), QSize(48, 48), QSize(256, 256)})
        QVERIFY2(sizes.contains(s), qPrintable(QStringLiteral("%1x%2").arg(s.width()).arg(s.height())));
    QVERIFY(!app->panel()->windowIcon().pixmap(32).isNull());
    QVERIFY(!app->defaultIcon().pixmap(48).isNull());
}

void TestShellApp::webPagesGoThroughTheOpener()
{
    QList<QUrl> opened;
    // The opener is swapped for one that only records, so no browser starts; it is reset before
    // the checks, so a failing check leaves no recorder behind.
    Application::setUrlOpener([&opened](const QUrl& u) {
        opened << u;
        return true;
    });
    app->sendFeedback();
    app->openWebHome();
    app->openWebUser();
    Application::setUrlOpener({});
    // Order of opening: the feedback page, the web home, then the user's page, which is the web
    // address plus the user name.
    QCOMPARE(opened.size(), 3);
    QCOMPARE(opened.at(2).toString(), app->protoKiv()->webServiceUrl() + app->protoKiv()->userName());
    QVERIFY(opened.at(0).toString().endsWith("VantorKivOpinia.aspx"));
    QCOMPARE(opened.at(1).toString(), app->protoKiv()->webServiceUrl());
    QVERIFY(app->defaultAppDownloadFolder().endsWith("/VantorKiv"));
    QVERIFY(app->defaultDownloadFolder().endsWith('/'));
}

// Clamping uses the stored rectangle's size on the 1280 x 800 screen: 1200 + 150 passes the right
// edge, so x = 1280 - 150 = 1130; the bottom row gives y = 800 - 200 = 600. At 1400 x 900 the left
// edge wins with x 0, and the bottom wins with y = 800 - 900 = -100.
void TestShellApp::panelPlacement_data()
{
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<QPoint>("expected"); // (-1, -1): the default place
    QTest::newRow("null") << QRect() << QPoint(-1, -1);
    QTest::newRow("inside") << QRect(100, 120, 150, 200) << QPoint(100, 120);
    QTest::newRow("off the right edge") << QRect(1200, 100, 150, 200) << QPoint(1130, 100);
    QTest::newRow("above the top") << QRect(300, -50, 150, 200) << QPoint(300, 0);
    QTest::newRow("off left and bottom") << QRect(-30, 700, 150, 200) << QPoint(0, 600);
    // Larger than the desktop: the left and the bottom edge win.
    QTest::newRow("larger than the desktop") << QRect(50, 50, 1400, 900) << QPoint(0, -100);
}

void TestShellApp::panelPlacement()
{
    QFETCH(QRect, stored);
    QFETCH(QPoint, expected);
    VantorKiv* panel = app->panel();
    // The panel is hidden while its stored place is changed and placed again by a call through the
    // meta-object, so "placeAgain" must stay invokable by name.
    app->hidePanelWindow();
    app->configuration()->set("panel", "geometry", stored);
    QVERIFY(QMetaObject::invokeMethod(panel, "placeAgain"));
    if (expected == QPoint(-1, -1)) {
        // The default place is 40 pixels in from the right edge and 50 from the top: a panel 100
        // wide lands at x 1279 - 40 - 100 = 1139.
        expected = QPoint(1279 - 40 - qMax(panel->sizeHint().width(), panel->width()), 50);
        // Wholly on the screen.
        QVERIFY(QRect(expected, panel->size()).right() <= 1279);
    }
    QCOMPARE(panel->pos(), expected);
    // The stored size is never applied.
    QVERIFY(panel->size() != stored.size());
    // Shown again so later cases start with a visible panel.
    app->activatePanelWindow();
}

void TestShellApp::oversizedModuleShrinksToTheDefault()
{
    app->panel()->move(900, 100);
    app->moduleActivate("player", true);
    ModuleWindow* w = app->moduleWindow("player");
    // 1500 x 900 exceeds the 1280 x 800 desktop, so validation falls back to the default size, 359
    // x 450; the stored player geometry is removed afterwards so later cases do not inherit it.
    w->resize(1500, 900);
    w->validateSize();
    QCOMPARE(w->size(), QSize(359, 450));
    // Within the desktop nothing changes.
    w->resize(500, 700);
    w->validateSize();
    QCOMPARE(w->size(), QSize(500, 700));
    app->moduleActivate("player", false);
    app->configuration()->remove("player", "geometry");
}

void TestShellApp::panelMarginPlacesAgain()
{
    VantorKiv* panel = app->panel();
    panel->move(900, 100);
    app->moduleActivate("uploader", true);
    ModuleWindow* w = app->moduleWindow("uploader");
    // Changing the margin places the module again at once: its right edge + 1 + 20 meets the
    // panel's left edge. The margin goes back to 4 afterwards.
    w->setPanelMargin(20);
    QVERIFY(w->isVisible());
    QCOMPARE(w->windowFrameGeometry().right() + 1 + 20, panel->windowFrameGeometry().left());
    w->setPanelMargin(4);
}

void TestShellApp::moduleStatusReachesItsButton()
{
    ModuleWindow* w = app->moduleWindow("downloader");
    // A module's status text must show on its own panel button and on no other.
    w->changeModuleStatus(QStringLiteral("3 files"));
    QCOMPARE(app->panel()->moduleButton("downloader")->statusText(), QStringLiteral("3 files"));
    // The uploader's button keeps its own module's status (the uploads
    // handed over by earlier cases may still show theirs).
    QCOMPARE(app->panel()->moduleButton("uploader")->statusText(), app->moduleWindow("uploader")->status());
    QVERIFY(app->panel()->moduleButton("uploader")->statusText() != QStringLiteral("3 files"));
    // Only a module window's status reaches a button.
    QMetaObject::invokeMethod(app->panel(), "moduleStatusChanged", Q_ARG(QString, QStringLiteral("x")));
    QCOMPARE(app->panel()->moduleButton("downloader")->statusText(), QStringLiteral("3 files"));
    // Clears the status so later cases see the button without it.
    w->changeModuleStatus(QString());
}

void TestShellApp::settingsButtonOpensTheSettingsWindow()
{
    QWidget* settings = app->settingsWindow();
    QVERIFY(!settings->isVisible());
    // A click on the panel's settings button shows the settings window, which is hidden again
    // afterwards.
    app->panel()->settingsButton()->click();
    QVERIFY(settings->isVisible());
    settings->hide();
}

void TestShellApp::tutorialSettingsSurviveACancelledChange()
{
    // A value forced during a settings change must outlive cancelling that change; the key is
    // removed afterwards.
    app->initSettingsChange();
    app->forceSetting("tutorial", "show-page-welcome", false);
    app->cancelSettingsChange();
    QCOMPARE(app->configuration()->getBool("tutorial", "show-page-welcome", true), false);
    app->configuration()->remove("tutorial", "show-page-welcome");
}

void TestShellApp::hidingThePanelRemembersTheShownModule()
{
    app->panel()->move(900, 100);
    app->moduleActivate("downloader", true);
    ModuleWindow* w = app->moduleWindow("downloader");
    // A size of the user's, within what the window allows.
    const QSize size(qMax(380, w->minimumSizeHint().width()) + 10, 420);
    w->resize(size);
    // Hiding the panel hides the module but stores it as the active module, stores the panel as
    // not visible, and stores the module's size; showing the panel restores all three.
    app->hidePanelWindow();
    QVERIFY(!w->isVisible());
    QCOMPARE(app->configuration()->getVariable("application", "active-modules", QVariant()).toStringList(),
             QStringList{"downloader"});
    QCOMPARE(app->configuration()->getBool("panel", "visible", true), false);
    QCOMPARE(app->configuration()->getSize("downloader", "geometry", QSize()), size);
    app->activatePanelWindow();
    QVERIFY(w->isVisible());
    QCOMPARE(w->size(), size);
    QCOMPARE(app->activeModuleName(), QStringLiteral("downloader"));
    QCOMPARE(app->configuration()->getBool("panel", "visible", false), true);
}

// After logout, offline queuing is forbidden, so the folder tree is unusable and both commands
// must wait in the routing queue. The play command waits behind the upload's folder-tree state,
// and nothing reaches a module until the next login; then each module gets one hand-over.
void TestShellApp::commandsWaitForTheFolderTree()
{
    QTRY_VERIFY_WITH_TIMEOUT(app->isQueuingPossible(), 60000);
    uploadsGoToDocuments();
    QSignalSpy logged(app, &Application::logged);
    app->netManager()->logout();
    QTRY_VERIFY_WITH_TIMEOUT(!app->isLogged(), 30000);
    // Offline the tree of the same account stays usable; without it the
    // commands have to wait for the next tree.
    app->protoKiv()->forbidOfflineQueuing();
    QVERIFY(!app->isQueuingPossible());
    const ModuleCalls mark;
    const QString file = workPath("photo.jpg");
    emit app->messageReceived(RemoteMessage::join({"-u", "-f", "/Music", file}));
    emit app->messageReceived(RemoteMessage::join({"-p", file}));
    QTRY_COMPARE_WITH_TIMEOUT(app->remoteRouting()->queue()->size(), 2, 30000);
    // The play command needs no login but waits behind the upload.
    QTRY_VERIFY_WITH_TIMEOUT(
        app->remoteRouting()->queue()->entries().first().first == RemoteCommand::FolderTreeState, 30000);
    QCOMPARE(mark.total(), 0);
    app->netManager()->login();
    QTRY_COMPARE_WITH_TIMEOUT(mark.newPlayer().size(), 1, 60000);
    QCOMPARE(mark.newUpload().size(), 1);
    QVERIFY(mark.newUpload().first().startsWith("upload file://"));
    QVERIFY(app->remoteRouting()->queue()->isEmpty());
}

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    // Set before the suite so that workPath works in every case and in the checks after it.
    workDir = &dir;
    ShellSuiteOptions options;
    options.settings = {{"panel", "panel-at-start", "show"},
                        // No update check of an outside repository.
                        {"repository", "updater", false}};
    // Options the started client must consume; only "-u file.txt" is left as a remote command.
    options.extraArguments = {"--h4x0r", "--file-server", "s7", "-u", "file.txt"};
    options.service = &service;
    // Lives in main, so the reference the listener captures stays valid; the listener is cleared
    // before the list goes out of scope.
    QStringList shutdownSteps;
    Application::setShutdownStepListener([&shutdownSteps](const QString& step) { shutdownSteps << step; });
    int result = runShellSuite<TestShellApp>("VkShellAppTest", dir.path(), options, argc, argv);
    Application::setShutdownStepListener(nullptr);

    // The ordered shutdown ran, and the user settings were written with the
    // panel's place.
    const QStringList expected = {"thumbnails", "plugins",  "autostart",     "tray",
                                  "panel",      "mascot",   "updater",       "traymenu",
                                  "modules",    "settings", "notifications", "base"};
    if (shutdownSteps != expected) {
        qWarning("FAIL: shutdown steps: %s", qPrintable(shutdownSteps.join(' ')));
        result = 1;
    }
    IniFile::Ini written(workPath("conf.ini"));
    // A stored panel rectangle that is not valid means the panel's place was not written at
    // shutdown, which also fails the run.
    if (!written.getRect("panel", "geometry", QRect()).isValid()) {
        qWarning("FAIL: the panel's geometry was not stored at shutdown");
        result = 1;
    }
    return result;
}

#include "tst_shellapp.moc"
