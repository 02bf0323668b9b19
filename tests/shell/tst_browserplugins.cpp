// Browser integration: the plug-in libraries built beside this suite are
// loaded at start-up from the program's plug-in folder (one that works, one
// of another build, one that refuses to start, one without its handle),
// handed the module windows and unloaded at shutdown; files and folders that
// others may change and links that lead out are skipped. And the browsers'
// plug-ins are installed and removed through the privileged installer with
// an argument list of absolute paths, or not at all.
// vk-test-labels: gui
// vk-test-sources: ../../resources/default/defconf.qrc
#include "application.h"
#include "browserintegrationmanager.h"
#include "browserplugin.h"
#include "browserplugins.h"
#include "fakes.h"
#include "inifile.h"
#include "modalbox.h"
#include "modulewindow.h"
#include "screenlayout.h"
#include "shelltestapp.h"

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Points at the suite's temporary folder while main runs; workPath resolves names inside it, so
// nothing may call it before main has set this.
QTemporaryDir* workDir = nullptr;
// The FakePlatform held by main; tests read its elevation record (the calls made and the result
// handed back) to see what the privileged installer would have been asked to do.
Platform::FakePlatform* platform = nullptr;
// The four test library builds, by file stem: each is copied into the program's plug-in folder as
// "<name>.gmp", and the same names are the keys of startLogs.
const QStringList variants = {"good", "debug", "refusing", "nohandle"};

// For example, "program/gmplugins/integration" becomes that path under the suite's temporary
// folder.
QString workPath(const QString& name)
{
    return workDir->filePath(name);
}

// Copies the test libraries into a fresh plug-in folder of our own, owned by
// us and closed to others.
bool makePluginFolder(const QString& folder, const QStringList& names)
{
    // mkpath makes every missing level and fails only if the folder cannot be made, in which case
    // nothing is copied.
    if (!QDir().mkpath(folder))
        return false;
    for (const QString& name : names) {
        const QString target = folder + "/" + name + ".gmp";
        // QFile::copy does not overwrite an existing file, so the folder must not already hold
        // these names; calling this twice on one folder fails.
        if (!QFile::copy(QStringLiteral(VK_TEST_GMP_DIR "/") + name + ".gmp", target))
            return false;
        // Owner-only read, write and execute on each copy, so no file is writable by the group or
        // others; the result of this call is not checked.
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Only the folder and its immediate parent are closed; the "parent-open" row of
    // untrustedFilesAreSkipped reopens exactly that parent. The whole call fails if either
    // permission change fails.
    const auto closed = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    return QFile::setPermissions(folder, closed) &&
           QFile::setPermissions(QFileInfo(folder).absolutePath(), closed);
}

// The record a test library keeps of what the client did with it; the
// library stays loaded through the handle, so the record survives the
// client's unload.
struct PluginLog
{
    std::unique_ptr<QLibrary> library;
    // Resolved from the library by open; it stays null if loading or resolving failed, and text
    // then reports that instead of calling it.
    const char* (*log)() = nullptr;

    // Replaces any earlier library object, then succeeds only if the file loads and exports
    // vk_test_plugin_log.
    bool open(const QString& path)
    {
        library.reset(new QLibrary(path));
        if (!library->load())
            return false;
        // The cast matches the plug-in's export: no arguments, returning the record as a C string.
        log = reinterpret_cast<const char* (*)()>(library->resolve("vk_test_plugin_log"));
        return log != nullptr;
    }
    // "<not loaded>" can never equal an expected record, so a log that failed to open makes any
    // comparison fail instead of crashing.
    QString text() const { return log ? QString::fromLatin1(log()) : QString("<not loaded>"); }
};

// Filled by main before the client starts and freed by qDeleteAll at its end; value() gives null
// for an unknown key, so tests look up only names from variants.
QHash<QString, PluginLog*> startLogs;

using Type = BrowserIntegrationManager::BrowserType;

} // namespace

// Its test slots run against the client that runShellSuite has built and started: the first ones
// check what start-up did with the program's plug-in folder, the others load their own folders or
// drive the browser integration manager.
class TestBrowserPlugins : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startupLoadedOnlyTheReleasePlugin();
    void refusedLibrariesWereNeverUsed_data();
    void refusedLibrariesWereNeverUsed();
    void untrustedFilesAreSkipped_data();
    void untrustedFilesAreSkipped();
    void unloadDeinitialisesInOrder();

    void browserNamesAndFolders();
    void installCommandNeedsAbsolutePaths_data();
    void installCommandNeedsAbsolutePaths();
    void installAndRemoveInOneCommand();
    void equalStatesStartNothing();
    void failedStartPutsTheSettingsBack();
    void settingsApplyOnlyWhenEnabled();

private:
    // A fresh screen layout for each test, made in init and dropped in cleanup.
    std::unique_ptr<ScreenLayoutOverride> _screens;
    // Holds the browser folders a test "locates"; it lives as long as the suite object, so each
    // test uses a folder name of its own ("opera", "opera2", "safari", "chrome").
    QTemporaryDir _browsers;
    // What the folder question hands back; an empty answer stands for a cancelled question.
    QString _answer;
    // How often the folder question was asked since init; a located browser must not be asked for
    // again.
    int _questions = 0;
};

void TestBrowserPlugins::init()
{
    _screens.reset(new ScreenLayoutOverride({{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)}}));
    // Each test starts with no recorded installer run and with the installer's start succeeding;
    // failedStartPutsTheSettingsBack changes the result for its own first step.
    platform->elevation.calls.clear();
    platform->elevation.result = Platform::Started;
    _questions = 0;
    // Replaces the folder dialog; _answer is read when the question is asked, so a test sets it
    // before it triggers an install.
    BrowserIntegrationManager::setFolderQuestion([this](QWidget*, const QString& caption) {
        ++_questions;
        Q_UNUSED(caption);
        return _answer;
    });
}

void TestBrowserPlugins::cleanup()
{
    // Removes the hook, which captures this, so that nothing after the test can call it.
    BrowserIntegrationManager::setFolderQuestion(nullptr);
    _screens.reset();
}

void TestBrowserPlugins::startupLoadedOnlyTheReleasePlugin()
{
    // Of the four libraries in the program's folder, only the good build must have been kept.
    const QList<Plugin*> plugins = app->plugins();
    QCOMPARE(plugins.size(), 1);
    Plugin* plugin = plugins.first();
    QVERIFY(plugin->library);
    QVERIFY(plugin->library->isLoaded());
    QVERIFY(plugin->library->fileName().endsWith("/good.gmp"));
    // The plug-in holds the module windows through QPointers; data() gives the raw objects for the
    // comparison.
    QCOMPARE(plugin->downloader.data(), static_cast<QObject*>(app->moduleWindow("downloader")));
    QCOMPARE(plugin->uploader.data(), static_cast<QObject*>(app->moduleWindow("uploader")));
    QCOMPARE(plugin->player.data(), static_cast<QObject*>(app->moduleWindow("player")));
    // It saw the module windows before it started, and was not yet owned by
    // the client then.
    QCOMPARE(startLogs.value("good")->text(),
             QStringLiteral("build handle init:downloaderWindow,uploaderWindow,playerWindow,nolibrary"));
}

void TestBrowserPlugins::refusedLibrariesWereNeverUsed_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QString>("log");
    // clang-format off
    QTest::newRow("another build") << "debug" << "build";
    QTest::newRow("refuses to start") << "refusing" << "build handle init:downloaderWindow,uploaderWindow,playerWindow,nolibrary";
    QTest::newRow("no handle") << "nohandle" << "";
    // clang-format on
}

void TestBrowserPlugins::refusedLibrariesWereNeverUsed()
{
    QFETCH(QString, variant);
    QFETCH(QString, log);
    // Besides the record, no kept plug-in may come from this variant's file.
    QCOMPARE(startLogs.value(variant)->text(), log);
    for (Plugin* p : app->plugins())
        QVERIFY(!p->library->fileName().endsWith("/" + variant + ".gmp"));
}

void TestBrowserPlugins::untrustedFilesAreSkipped_data()
{
    // Each setup name selects one change made by untrustedFilesAreSkipped to an otherwise closed
    // folder; loaded is how many plug-ins load must return for it.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("loaded");
    QTest::newRow("trusted") << "" << 1;
    QTest::newRow("file writable by others") << "file-open" << 0;
    QTest::newRow("file writable by the group") << "file-group" << 0;
    QTest::newRow("folder writable by others") << "folder-open" << 0;
    QTest::newRow("folder above writable by others") << "parent-open" << 0;
    QTest::newRow("link leading out") << "link-out" << 0;
    QTest::newRow("link inside the folder") << "link-in" << 1;
    QTest::newRow("relative folder") << "relative" << 0;
    QTest::newRow("no folder") << "missing" << 0;
}

void TestBrowserPlugins::untrustedFilesAreSkipped()
{
    QFETCH(QString, setup);
    QFETCH(int, loaded);
    // Every row gets its own temporary folder, removed when the row ends.
    QTemporaryDir dir;
    const QString folder = dir.filePath("gmplugins/integration");
    // The link rows start with an empty folder, so the only candidate is the link they add.
    QVERIFY(makePluginFolder(folder, setup == "link-out" || setup == "link-in" ? QStringList()
                                                                               : QStringList{"good"}));
    const auto owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    // The folder handed to load; only the "relative" and "missing" rows change it, for example
    // into a path relative to the current folder.
    QString load = folder;
    if (setup == "file-open")
        QFile::setPermissions(folder + "/good.gmp", owner | QFile::WriteOther | QFile::ReadOther);
    else if (setup == "file-group")
        QFile::setPermissions(folder + "/good.gmp", owner | QFile::WriteGroup);
    else if (setup == "folder-open")
        QFile::setPermissions(folder, owner | QFile::WriteOther | QFile::ExeOther | QFile::ReadOther);
    else if (setup == "parent-open")
        QFile::setPermissions(dir.filePath("gmplugins"), owner | QFile::WriteOther | QFile::ExeOther);
    else if (setup == "relative")
        load = QDir::current().relativeFilePath(folder);
    else if (setup == "missing")
        load = dir.filePath("nothing/here");
    // A second closed folder holds the good build. "link-out" links to it there, outside the
    // plug-in folder; "link-in" copies it into the folder as real.bin and links to that copy, and
    // only the link has the .gmp name.
    if (setup == "link-out" || setup == "link-in") {
        QVERIFY(makePluginFolder(dir.filePath("elsewhere/lib"), {"good"}));
        const QString target =
            setup == "link-out" ? dir.filePath("elsewhere/lib/good.gmp") : folder + "/real.bin";
        if (setup == "link-in") {
            QVERIFY(QFile::copy(dir.filePath("elsewhere/lib/good.gmp"), target));
            QFile::setPermissions(target, owner);
        }
        QVERIFY(QFile::link(target, folder + "/linked.gmp"));
    }
    // The row proves something only if the path really came out relative.
    if (setup == "relative")
        QVERIFY(QDir::isRelativePath(load));

    // Only a downloader is passed, named "d"; the uploader and player stay null.
    QObject downloader;
    downloader.setObjectName("d");
    QList<Plugin*> plugins = BrowserPlugins::load(load, &downloader, nullptr, nullptr);
    QCOMPARE(plugins.size(), loaded);
    for (Plugin* p : plugins) {
        QCOMPARE(p->downloader.data(), &downloader);
        QVERIFY(!p->uploader);
    }
    // unload must also empty the caller's list.
    BrowserPlugins::unload(&plugins);
    QVERIFY(plugins.isEmpty());
    // Both folders get owner-only permissions back after rows that opened them.
    QFile::setPermissions(dir.filePath("gmplugins"), owner);
    QFile::setPermissions(folder, owner);
}

void TestBrowserPlugins::unloadDeinitialisesInOrder()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("gmplugins/integration");
    // The other build sits beside the good one so that load must pass it over.
    QVERIFY(makePluginFolder(folder, {"good", "debug"}));
    PluginLog log;
    // Opened before load so the library stays in memory after unload and its record can still be
    // read; this copy is new, so its record begins with this test's calls.
    QVERIFY(log.open(folder + "/good.gmp"));
    QList<Plugin*> plugins = BrowserPlugins::load(folder, nullptr, nullptr, nullptr);
    QCOMPARE(plugins.size(), 1);
    // Kept to show that load gave the plug-in its library.
    QLibrary* library = plugins.first()->library;
    QVERIFY(library);
    BrowserPlugins::unload(&plugins);
    QVERIFY(plugins.isEmpty());
    // No windows were passed, hence three nulls; "nolibrary" at init and "library" at deinit mean
    // the library was set after init and was still set when deinit ran.
    QCOMPARE(log.text(), QStringLiteral("build handle init:null,null,null,nolibrary deinit:library"));
}

void TestBrowserPlugins::browserNamesAndFolders()
{
    BrowserIntegrationManager m;
    QCOMPARE(m.browserName(BrowserIntegrationManager::Opera), QStringLiteral("Opera"));
    QCOMPARE(m.browserName(BrowserIntegrationManager::GoogleChrome), QStringLiteral("Google Chrome"));
    QCOMPARE(m.browserName(BrowserIntegrationManager::MozillaFirefox), QStringLiteral("Mozilla Firefox"));
    QCOMPARE(m.browserName(BrowserIntegrationManager::Safari), QStringLiteral("Safari"));
    // A value outside the known browser types gets the fallback name.
    QCOMPARE(m.browserName(Type(9)), QStringLiteral("No name"));

    // Nothing is known of a browser until the user locates it.
    QVERIFY(!m.isInstalled(BrowserIntegrationManager::Opera));
    // Before the user has located Opera, the determined plug-in path stays empty.
    m.detrminePluginPath(BrowserIntegrationManager::Opera);
    QVERIFY(m.browserData(BrowserIntegrationManager::Opera).pluginPath.isEmpty());

    // Without a file name the plug-in folder itself does not count as the
    // installed plug-in.
    _answer = _browsers.filePath("opera");
    QVERIFY(QDir().mkpath(_answer + "/program/plugins"));
    // With no plug-in file name set, install fails, yet the located folder is still recorded with
    // Opera's layout appended: "<answer>/program/plugins".
    QVERIFY(!m.install({BrowserIntegrationManager::Opera}));
    QCOMPARE(m.browserData(BrowserIntegrationManager::Opera).pluginPath, _answer + "/program/plugins");
    QVERIFY(!m.isInstalled(BrowserIntegrationManager::Opera));
    // A file name alone is not enough: the file must exist in that folder; an empty file counts as
    // installed.
    m.setPluginFileName("vk.plugin");
    QVERIFY(!m.isInstalled(BrowserIntegrationManager::Opera));
    QFile f(_answer + "/program/plugins/vk.plugin");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QVERIFY(m.isInstalled(BrowserIntegrationManager::Opera));
    // Nothing in this test ever starts the installer.
    QVERIFY(platform->elevation.calls.isEmpty());
}

void TestBrowserPlugins::installCommandNeedsAbsolutePaths_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("started");

    // cleanPath gives an absolute, normalised folder for the rows that expect a start.
    const QString browser = QDir::cleanPath(QDir::tempPath() + "/vk-browser");
    // clang-format off
    QTest::newRow("absolute paths") << "vk.plugin" << browser << "/opt/vantorkiv" << true;
    QTest::newRow("no file name") << "" << browser << "/opt/vantorkiv" << false;
    QTest::newRow("file name with a folder") << "../vk.plugin" << browser << "/opt/vantorkiv" << false;
    QTest::newRow("folder question cancelled") << "vk.plugin" << "" << "/opt/vantorkiv" << false;
    QTest::newRow("relative browser folder") << "vk.plugin" << "browser" << "/opt/vantorkiv" << false;
    QTest::newRow("relative program folder") << "vk.plugin" << browser << "opt/vantorkiv" << false;
    // clang-format on
}

void TestBrowserPlugins::installCommandNeedsAbsolutePaths()
{
    QFETCH(QString, fileName);
    QFETCH(QString, answer);
    QFETCH(QString, program);
    QFETCH(bool, started);
    BrowserIntegrationManager m;
    m.setPluginFileName(fileName);
    m.setProgramFolder(program);
    m.setInstallerPath("/opt/vantorkiv/installer");
    _answer = answer;
    QCOMPARE(m.install({BrowserIntegrationManager::Safari}), started);
    // The question is asked once in every row, including those whose file name or program folder
    // is rejected.
    QCOMPARE(_questions, 1);
    if (!started) {
        QVERIFY(platform->elevation.calls.isEmpty());
        return;
    }
    QCOMPARE(platform->elevation.calls.size(), 1);
    QCOMPARE(platform->elevation.calls.first().program, QStringLiteral("/opt/vantorkiv/installer"));
    QCOMPARE(platform->elevation.calls.first().arguments,
             (QStringList{"--plugmode", "--install", "/opt/vantorkiv/gmplugins/integration/vk.plugin",
                          answer + "/Plugins/vk.plugin"}));
    // A located browser is not asked for again.
    QVERIFY(m.install({BrowserIntegrationManager::Safari}));
    QCOMPARE(_questions, 1);
}

void TestBrowserPlugins::installAndRemoveInOneCommand()
{
    // The client's own manager; the file name and paths set here stay on it for the tests that
    // follow.
    BrowserIntegrationManager* m = app->browserIntegration();
    QVERIFY(m);
    m->setPluginFileName("vk.plugin");
    m->setProgramFolder("/opt/vantorkiv");
    m->setInstallerPath("/opt/vantorkiv/installer");
    IniFile::Ini* conf = app->configuration();

    // Opera wanted: the user locates it and the installer gets the copy.
    _answer = _browsers.filePath("opera2");
    conf->set("downloader", "opera-integrated", true);
    QSignalSpy status(app, &Application::browserIntegrationStatus);
    // One status signal, true, and exactly one installer run for the newly wanted browser.
    app->processBrowserIntegration();
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.first().first().toBool(), true);
    QCOMPARE(platform->elevation.calls.size(), 1);
    // What the installer would have done.
    const QString operaPlugin = _answer + "/program/plugins/vk.plugin";
    QVERIFY(QDir().mkpath(_answer + "/program/plugins"));
    QFile f(operaPlugin);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QVERIFY(m->isInstalled(BrowserIntegrationManager::Opera));

    // Safari wanted, Opera no longer: one command, after the warning about
    // open browsers.
    platform->elevation.calls.clear();
    conf->set("downloader", "opera-integrated", false);
    conf->set("downloader", "safari-integrated", true);
    _answer = _browsers.filePath("safari");
    QString warning;
    // Answers the next modal box with Ok and keeps its title, to show that a warning came before
    // the installer.
    ModalBox::answer(QDialogButtonBox::Ok, [&](QDialog* box) { warning = box->windowTitle(); });
    app->processBrowserIntegration();
    QCOMPARE(warning, QStringLiteral("Browser integration"));
    QCOMPARE(platform->elevation.calls.size(), 1);
    // Install and uninstall go to the installer in a single argument list.
    QCOMPARE(platform->elevation.calls.first().arguments,
             (QStringList{"--plugmode", "--install", "/opt/vantorkiv/gmplugins/integration/vk.plugin",
                          _answer + "/Plugins/vk.plugin", "--uninstall", operaPlugin}));
    QCOMPARE(status.count(), 2);
    QCOMPARE(status.last().first().toBool(), true);
    // Removing the Opera file and clearing Safari leaves nothing installed or wanted for the next
    // tests.
    QFile::remove(operaPlugin);
    conf->set("downloader", "safari-integrated", false);
}

void TestBrowserPlugins::equalStatesStartNothing()
{
    IniFile::Ini* conf = app->configuration();
    // Nothing wanted and, after the previous test, nothing installed: the wanted and installed
    // states are equal.
    for (const char* key :
         {"chrome-integrated", "opera-integrated", "firefox-integrated", "safari-integrated"})
        conf->set("downloader", key, false);
    QSignalSpy status(app, &Application::browserIntegrationStatus);
    app->processBrowserIntegration();
    // The status is still reported, and reported as success, though nothing ran and nothing was
    // asked.
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.first().first().toBool(), true);
    QVERIFY(platform->elevation.calls.isEmpty());
    QCOMPARE(_questions, 0);
}

void TestBrowserPlugins::failedStartPutsTheSettingsBack()
{
    IniFile::Ini* conf = app->configuration();
    conf->set("downloader", "chrome-integrated", true);
    conf->set("downloader", "firefox-integrated", true);
    _answer = _browsers.filePath("chrome");
    // The user cancels the installer's authorisation.
    platform->elevation.result = Platform::AuthorizationCancelled;
    QSignalSpy status(app, &Application::browserIntegrationStatus);
    app->processBrowserIntegration();
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.first().first().toBool(), false);
    QCOMPARE(platform->elevation.calls.size(), 1);
    // The default of true makes a missing key fail too; every key must read false again after the
    // failed start.
    for (const char* key :
         {"chrome-integrated", "opera-integrated", "firefox-integrated", "safari-integrated"})
        QCOMPARE(conf->getBool("downloader", key, true), false);

    // Without the plug-in's file name every path would end in a folder:
    // nothing is started.
    BrowserIntegrationManager* m = app->browserIntegration();
    const QString name = m->pluginFileName();
    // The previous name is kept so it can be set again at the end, for the tests after this one.
    m->setPluginFileName(QString());
    platform->elevation.result = Platform::Started;
    platform->elevation.calls.clear();
    conf->set("downloader", "firefox-integrated", true);
    app->processBrowserIntegration();
    QCOMPARE(status.last().first().toBool(), false);
    QVERIFY(platform->elevation.calls.isEmpty());
    // Even with no start at all, the wanted setting is turned back.
    QCOMPARE(conf->getBool("downloader", "firefox-integrated", true), false);
    m->setPluginFileName(name);
}

void TestBrowserPlugins::settingsApplyOnlyWhenEnabled()
{
    IniFile::Ini* conf = app->configuration();
    QSignalSpy status(app, &Application::browserIntegrationStatus);
    conf->set("browser-integration", "browser-integration-enabled", false);
    // With integration disabled, applyConf reports no status; enabled, it reports exactly one.
    app->applyConf();
    QCOMPARE(status.count(), 0);
    conf->set("browser-integration", "browser-integration-enabled", true);
    app->applyConf();
    QCOMPARE(status.count(), 1);
    // Disabled again so that applyConf elsewhere does not start an integration run.
    conf->set("browser-integration", "browser-integration-enabled", false);
}

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    workDir = &dir;
    ShellSuiteOptions options;
    // Written to conf.ini by runShellSuite before the client starts.
    options.settings = {{"panel", "panel-at-start", "show"},
                        {"tutorial", "show-page-welcome", false},
                        {"repository", "updater", false},
                        {"application", "version", "2.0.5"}};
    // Lives until main returns, longer than the client and every test.
    Platform::FakePlatform fakes;
    platform = &fakes;

    // The program's plug-in folder with every test library, each also held
    // open here to read its record after the client let it go.
    const QString folder = workPath("program/gmplugins/integration");
    // Without the folder the suite cannot run at all, so the process fails before the client is
    // built.
    if (!makePluginFolder(folder, variants)) {
        qWarning("FAIL: could not set up the plug-in folder");
        return 1;
    }
    for (const QString& v : variants) {
        // Each library is loaded here before the client loads it, so its record is still readable
        // after the client has let it go.
        auto* log = new PluginLog;
        if (!log->open(folder + "/" + v + ".gmp")) {
            qWarning("FAIL: could not open %s", qPrintable(v));
            return 1;
        }
        startLogs.insert(v, log);
    }
    // Set before runShellSuite builds the client, which loads its plug-ins from this folder during
    // start-up.
    Application::setBrowserPluginFolder(folder);

    // By the time this returns, the client has been deleted and so has unloaded its plug-ins.
    int result = runShellSuite<TestBrowserPlugins>("VkBrowserPluginsTest", dir.path(), options, argc, argv);
    // The shutdown de-initialised the plug-in before it let the library go.
    const QString good = startLogs.value("good")->text();
    // The good library's record must end with its deinit, the last thing the client's shutdown did
    // with it.
    if (!good.endsWith(" deinit:library")) {
        qWarning("FAIL: the plug-in was not de-initialised at shutdown: %s", qPrintable(good));
        result = 1;
    }
    Application::setBrowserPluginFolder(QString());
    // The logs were allocated in main; deleting them releases the libraries held open here.
    qDeleteAll(startLogs);
    return result;
}

#include "tst_browserplugins.moc"
