// The client's application object started in this process, offscreen, with
// the generated skin and compiled-in defaults: the panel and its module
// buttons, the module stand-ins docked left and right of it, moving together
// without echoes, remembered sizes, the module registry and the small
// services of the application; then the ordered shutdown.
// vk-test-labels: unit gui
// vk-test-sources: ../../src/shell/main/modules.cpp ../../resources/default/defconf.qrc
#include "application.h"
#include "bdesktop.h"
#include "blabel.h"
#include "downloaderwindow.h"
#include "ibutton.h"
#include "inifile.h"
#include "localservicerunner.h"
#include "modules.h"
#include "modulewindow.h"
#include "netmanager.h"
#include "netprotokiv.h"
#include "playerwindow.h"
#include "screenlayout.h"
#include "uploaderwindow.h"
#include "vantorkiv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLayout>
#include <QLibraryInfo>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

QTemporaryDir* workDir = nullptr;
LocalServiceRunner* service = nullptr;

QString workPath(const QString& name)
{
    return workDir->filePath(name);
}

// Screens of the tests: one 1280 x 800 screen without panels.
QList<BDesktop::Screen> oneScreen()
{
    return {{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)}};
}

} // namespace

class TestShellApp : public QObject
{
    Q_OBJECT

private slots:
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
    void dropsReachTheHook();
    void webPagesGoThroughTheOpener();
    void panelPlacement_data();
    void panelPlacement();
    void oversizedModuleShrinksToTheDefault();
    void panelMarginPlacesAgain();
    void moduleStatusReachesItsButton();
    void settingsButtonOpensTheSettingsWindow();
    void tutorialSettingsSurviveACancelledChange();

private:
    std::unique_ptr<ScreenLayoutOverride> _screens;
};

void TestShellApp::init()
{
    _screens.reset(new ScreenLayoutOverride(oneScreen()));
    for (const QString& name : app->moduleWindowNameList())
        app->moduleActivate(name, false);
}

void TestShellApp::cleanup()
{
    _screens.reset();
}

void TestShellApp::logsInWithTheStoredAccount()
{
    QVERIFY2(service->isRunning(), qPrintable(service->errorString()));
    QSignalSpy logged(app, &Application::logged);
    QTRY_VERIFY_WITH_TIMEOUT(app->isLogged(), 60000);
    QCOMPARE(app->loginWindowRequests(), 0);
    QCOMPARE(Application::_drommelId, QStringLiteral("1"));
    QVERIFY(service->waitForCalls("Auth"));
    QTRY_VERIFY_WITH_TIMEOUT(app->isQueuingPossible(), 60000);
    QVERIFY(!app->isLogging());
    for (const QString& name : app->moduleWindowNameList())
        QCOMPARE(app->moduleWindow(name)->property("logged").toBool(), true);
}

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
    QStringList names = app->moduleWindowNameList();
    names.sort();
    QCOMPARE(names, QStringList() << "downloader"
                                  << "player"
                                  << "uploader");
    auto* down = qobject_cast<DownloaderWindow*>(app->moduleWindow("downloader"));
    auto* player = qobject_cast<PlayerWindow*>(app->moduleWindow("player"));
    QVERIFY(down && player && qobject_cast<UploaderWindow*>(app->moduleWindow("uploader")));
    QCOMPARE(down->objectName(), QStringLiteral("downloaderWindow"));
    QVERIFY(app->protoKiv());
    QCOMPARE(down->netProtoKiv(), app->protoKiv());
    QCOMPARE(player->netProtoKiv(), app->protoKiv());
    QVERIFY(app->moduleWindow("nothing") == nullptr);
    QVERIFY(app->settingsWindow());
    QVERIFY(app->tutorial());
    QVERIFY(app->updater());
    QCOMPARE(app->protoKiv()->parent(), app->netManager());
}

void TestShellApp::startOptionsLeaveTheRemoteCommand()
{
    // main() passed "--skin=green2 --h4x0r --file-server s7 -u file.txt".
    QCOMPARE(app->expertLevel(), 1);
    QVERIFY(app->fileServerOverride());
    QCOMPARE(app->configuration()->getString("appearance", "skin", QString()), QStringLiteral("green2"));
    QVERIFY(!app->receivedRemoteCommands().isEmpty());
    QCOMPARE(QStringList(app->receivedRemoteCommands().first()), QStringList() << "-u"
                                                                               << "file.txt");
}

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
    QCOMPARE(conf->getBool("panel", "sticky", true), true);
    // The shipped mini menu setting keeps the mini menu off; the mascot's
    // timer fired once.
    QTRY_COMPARE_WITH_TIMEOUT(app->animationEnableCalls(), 1, 30000);
    QCOMPARE(app->miniMenuEnableCalls(), 0);
}

void TestShellApp::imageFormatsOfQtRemainReadable()
{
    const QStringList paths = QCoreApplication::libraryPaths();
    QCOMPARE(paths.value(0), QCoreApplication::applicationDirPath());
    QVERIFY2(paths.contains(QLibraryInfo::location(QLibraryInfo::PluginsPath)), qPrintable(paths.join(' ')));
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    QVERIFY(formats.contains("jpeg"));
    QVERIFY(formats.contains("ico"));
}

void TestShellApp::autostartEntryIsWritten()
{
    const QDir autostart(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart"));
    QVERIFY2(!autostart.entryList({"*.desktop"}, QDir::Files).isEmpty(), qPrintable(autostart.path()));
    QCOMPARE(app->configuration()->getBool("application", "autostart", false), true);
}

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
    QCOMPARE(panel->pos(), p0 + QPoint(20, 25));
    QCOMPARE(moduleMoves.count(), 1);
    QCOMPARE(panelMoves.count(), 1);

    // Late notices of the window system repeat positions already known.
    QCoreApplication::processEvents();
    QCOMPARE(moduleMoves.count(), 1);
    QCOMPARE(panelMoves.count(), 1);
}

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
    w->resize(w->width() + 40, w->height());
    QCOMPARE(panel->pos(), before);
    QCOMPARE(panelMoves.count(), 0);
}

void TestShellApp::bottomAlignmentFollowsHeightChanges()
{
    VantorKiv* panel = app->panel();
    panel->move(900, 700);
    ModuleWindow* w = app->moduleWindow("player");
    app->moduleActivate("player", true);
    QVERIFY(w->bottomAligned());
    QCOMPARE(w->windowFrameGeometry().bottom(), panel->windowFrameGeometry().bottom());

    // A taller module keeps its top; the panel moves down with its bottom.
    const QPoint before = panel->pos();
    w->resize(w->width(), w->height() - 30);
    QCOMPARE(panel->pos(), before + QPoint(-0, -30));
}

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

void TestShellApp::enablingTwiceKeepsTheWindow()
{
    ModuleWindow* before = app->moduleWindow("downloader");
    app->setModuleEnabled("downloader", true);
    QCOMPARE(app->moduleWindow("downloader"), before);
    app->setModuleEnabled("nothing", true);
    QVERIFY(!app->moduleWindow("nothing"));
}

void TestShellApp::workSignalsDriveTheShutdownControls()
{
    auto* up = qobject_cast<UploaderWindow*>(app->moduleWindow("uploader"));
    auto* down = qobject_cast<DownloaderWindow*>(app->moduleWindow("downloader"));
    const int downCalls = down->calls().size();
    QVERIFY(!app->anyModuleIsWorking());
    up->setBusy(true);
    QVERIFY(app->anyModuleIsWorking());
    QCOMPARE(down->calls().mid(downCalls).count("setShutdownSystemEnabled 1"), 1);
    up->setBusy(false);
    QVERIFY(!app->anyModuleIsWorking());
    QCOMPARE(down->calls().mid(downCalls).last(), QStringLiteral("setShutdownSystemEnabled 0"));
}

void TestShellApp::forcedFileServer_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("label");
    QTest::newRow("number") << "12"
                            << "s12.vantor.example:8084"
                            << "<b>s12</b>.vantor.example";
    QTest::newRow("s and number") << "s7"
                                  << "s7.vantor.example:8084"
                                  << "<b>s7</b>.vantor.example";
    QTest::newRow("with port") << "files.example.org:9000"
                               << "files.example.org:9000"
                               << "<b>files</b>.example.org:9000";
    QTest::newRow("no dot") << "localbox"
                            << "localbox:8084"
                            << "<b>localbox</b>";
    QTest::newRow("emptied") << ""
                             << ":8084"
                             << "<b></b>";
}

void TestShellApp::forcedFileServer()
{
    QFETCH(QString, name);
    QFETCH(QString, server);
    QFETCH(QString, label);
    auto* up = qobject_cast<UploaderWindow*>(app->moduleWindow("uploader"));
    // Started with "--file-server s7": the uploader's field got it.
    QVERIFY(up->calls().contains("setForcedFileServer s7"));
    up->setForcedFileServer(QStringLiteral("something else"));
    up->setForcedFileServer(name);
    QCOMPARE(app->protoKiv()->forcedFileServer(), server);
    QCOMPARE(app->panel()->extraWidget()->text(), label);
}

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
    IniFile::Ini written(conf->fileName());
    QCOMPARE(written.getVariable("history", "folders", QVariant()).toStringList(), expected);
    conf->remove("history", "folders-limit");
}

void TestShellApp::dropsReachTheHook()
{
    QList<QUrl> got;
    app->setDropHook([&got](const QList<QUrl>& urls, const QString&) { got = urls; });
    QMimeData data;
    data.setUrls({QUrl("vantor://file/42"), QUrl::fromLocalFile("/tmp/x.txt")});
    VantorKiv* panel = app->panel();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(panel, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(panel, &drop);
    QCOMPARE(got, data.urls());
    app->setDropHook({});
}

void TestShellApp::webPagesGoThroughTheOpener()
{
    QList<QUrl> opened;
    Application::setUrlOpener([&opened](const QUrl& u) {
        opened << u;
        return true;
    });
    app->sendFeedback();
    app->openWebHome();
    Application::setUrlOpener({});
    QCOMPARE(opened.size(), 2);
    QVERIFY(opened.at(0).toString().endsWith("VantorKivOpinia.aspx"));
    QCOMPARE(opened.at(1).toString(), app->protoKiv()->webServiceUrl());
    QVERIFY(app->defaultAppDownloadFolder().endsWith("/VantorKiv"));
    QVERIFY(app->defaultDownloadFolder().endsWith('/'));
}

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
    app->hidePanelWindow();
    app->configuration()->set("panel", "geometry", stored);
    QVERIFY(QMetaObject::invokeMethod(panel, "placeAgain"));
    if (expected == QPoint(-1, -1))
        expected = QPoint(1279 - 40 - panel->sizeHint().width(), 50);
    QCOMPARE(panel->pos(), expected);
    // The stored size is never applied.
    QVERIFY(panel->size() != stored.size());
    app->activatePanelWindow();
}

void TestShellApp::oversizedModuleShrinksToTheDefault()
{
    app->panel()->move(900, 100);
    app->moduleActivate("player", true);
    ModuleWindow* w = app->moduleWindow("player");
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
    w->setPanelMargin(20);
    QVERIFY(w->isVisible());
    QCOMPARE(w->windowFrameGeometry().right() + 1 + 20, panel->windowFrameGeometry().left());
    w->setPanelMargin(4);
}

void TestShellApp::moduleStatusReachesItsButton()
{
    ModuleWindow* w = app->moduleWindow("downloader");
    w->changeModuleStatus(QStringLiteral("3 files"));
    QCOMPARE(app->panel()->moduleButton("downloader")->statusText(), QStringLiteral("3 files"));
    QCOMPARE(app->panel()->moduleButton("uploader")->statusText(), QString());
    // Only a module window's status reaches a button.
    QMetaObject::invokeMethod(app->panel(), "moduleStatusChanged", Q_ARG(QString, QStringLiteral("x")));
    QCOMPARE(app->panel()->moduleButton("downloader")->statusText(), QStringLiteral("3 files"));
    w->changeModuleStatus(QString());
}

void TestShellApp::settingsButtonOpensTheSettingsWindow()
{
    QWidget* settings = app->settingsWindow();
    QVERIFY(!settings->isVisible());
    app->panel()->settingsButton()->click();
    QVERIFY(settings->isVisible());
    settings->hide();
}

void TestShellApp::tutorialSettingsSurviveACancelledChange()
{
    app->initSettingsChange();
    app->forceSetting("tutorial", "show-page-welcome", false);
    app->cancelSettingsChange();
    QCOMPARE(app->configuration()->getBool("tutorial", "show-page-welcome", true), false);
    app->configuration()->remove("tutorial", "show-page-welcome");
}

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    workDir = &dir;
    QDir().mkpath(workPath("config"));
    // The shipped default writes a login item: into this folder only.
    qputenv("XDG_CONFIG_HOME", workPath("config").toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    {
        IniFile::Ini conf(workPath("conf.ini"));
        conf.set("panel", "panel-at-start", "show");
        // No update check of an outside repository.
        conf.set("repository", "updater", false);
        conf.write();
    }

    BaseApplication::mainInit(QStringLiteral("VkShellAppTest%1").arg(QCoreApplication::applicationPid()),
                              QStringLiteral("2.0.5"));
    registerApplicationModules();

    QList<QByteArray> args = {argv[0],
                              "--base-config",
                              VK_BINARY_DIR "/bin/base.ini",
                              "--config",
                              workPath("conf.ini").toLocal8Bit(),
                              "--data-location",
                              workPath("data").toLocal8Bit(),
                              "--nolog",
                              "--skin=green2",
                              "--h4x0r",
                              "--file-server",
                              "s7",
                              "-u",
                              "file.txt"};
    std::vector<char*> appArgv;
    for (QByteArray& a : args)
        appArgv.push_back(a.data());
    appArgv.push_back(nullptr);
    int appArgc = int(args.size());

    int result = 0;
    {
        auto* application = new Application(appArgc, appArgv.data(), true);
        // The demo account on the local stand-in, stored as a user who
        // logged in before would have it.
        LocalServiceRunner svc(LocalServiceRunner::demoFixture());
        service = &svc;
        if (svc.start()) {
            const QVariantMap settings = svc.clientSettings();
            for (auto it = settings.cbegin(); it != settings.cend(); ++it)
                application->configuration()->set(it.key().section('/', 0, 0), it.key().section('/', 1),
                                                  it.value());
        }
        application->configuration()->set("userinfo", "login", "demo");
        application->configuration()->set(
            "userinfo", "password-hash",
            QString::fromLatin1(QCryptographicHash::hash("demo", QCryptographicHash::Md5).toHex()));
        application->init(appArgc, appArgv.data());
        TestShellApp tests;
        result = QTest::qExec(&tests, argc, argv);
        delete application;
    }

    // The ordered shutdown ran, and the user settings were written with the
    // panel's place.
    const QStringList expected = {"thumbnails", "plugins",  "autostart",     "tray",
                                  "panel",      "mascot",   "updater",       "traymenu",
                                  "modules",    "settings", "notifications", "base"};
    if (Application::lastShutdownSteps() != expected) {
        qWarning("FAIL: shutdown steps: %s", qPrintable(Application::lastShutdownSteps().join(' ')));
        result = 1;
    }
    IniFile::Ini written(workPath("conf.ini"));
    if (!written.getRect("panel", "geometry", QRect()).isValid()) {
        qWarning("FAIL: the panel's geometry was not stored at shutdown");
        result = 1;
    }
    return result;
}

#include "tst_shellapp.moc"
