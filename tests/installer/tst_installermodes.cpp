// The installer's other jobs, in-process: browser plug-in commands, the
// channel switch, "--version", and the dialogs and toolkit folders.
#include "fakes.h"
#include "inifile.h"
#include "installer.h"
#include "installertestkit.h"
#include "platform.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLibraryInfo>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStyle>
#include <QtTest>

// Drives the installer's modes other than the update run, in-process, and checks what each leaves
// behind on temporary folders. Each data function supplies rows of command-line words, setup steps
// and expected results. The paired test builds an Installer from those words and, before anything
// runs, points it at the fixture's folders through setOwnFolder, setIdentity and setPluginFolders.
// It then compares errors(), the boxes caught by BoxRecorder, the launches recorded by the fake
// platform, and the files on disk. Placeholders such as {root}, {own} and {out} stand for fixture
// paths, and fx.expand fills them in; the dialog and folder tests call the installer's factory and
// static helpers directly.
Q_DECLARE_METATYPE(QList<Installer::PlugCommand>)

class TestInstallerModes : public QObject
{
    Q_OBJECT

private slots:
    void detectPluginCommands_data();
    void detectPluginCommands();
    void plugins_data();
    void plugins();
    void setDist_data();
    void setDist();
    void version();
    void errorDialogLayout();
    void toolkitPluginFolders();
    void browserPluginFoldersAreFixed();
};

// Each row pairs a full argument list with the commands it must parse to. The rows show that
// --install takes two paths and any other word takes one. A command that runs out of paths ends
// the reading and is dropped. So "--remove x --install a" yields only the removal, and "--install
// a" alone yields nothing at all.
void TestInstallerModes::detectPluginCommands_data()
{
    using C = Installer::PlugCommand;
    QTest::addColumn<QStringList>("args");
    // QList<PlugCommand> can serve as a column type because of the metatype declaration at the top
    // of the file.
    QTest::addColumn<QList<C>>("commands");
    // clang-format off
    QTest::newRow("install and uninstall") << QStringList{"--plugmode", "--install", "a", "b", "--uninstall", "c"} << QList<C>{{"--install", {"a", "b"}}, {"--uninstall", {"c"}}};
    QTest::newRow("install short of its destination") << QStringList{"--plugmode", "--install", "a"} << QList<C>();
    QTest::newRow("any other word takes one path") << QStringList{"--plugmode", "--zap", "x"} << QList<C>{{"--zap", {"x"}}};
    // The dropped --install comes after a complete command, so the earlier command is kept; only
    // the incomplete tail is lost.
    QTest::newRow("a short command ends the reading") << QStringList{"--plugmode", "--remove", "x", "--install", "a"} << QList<C>{{"--remove", {"x"}}};
    QTest::newRow("nothing") << QStringList{"--plugmode"} << QList<C>();
    // clang-format on
}

// Checks the same rows twice: once through the static parser on its own, and once through the copy
// the constructor keeps. For these arguments the constructor must also select PluginMode.
void TestInstallerModes::detectPluginCommands()
{
    QFETCH(QStringList, args);
    QFETCH(QList<Installer::PlugCommand>, commands);
    QCOMPARE(Installer::detectPluginCommands(args), commands);
    Installer installer(args);
    QCOMPARE(installer.mode(), int(Installer::PluginMode));
    QCOMPARE(installer.plugCommands(), commands);
}

// Each row gives the words after --plugmode, the setup steps, the exact errors() expected and the
// checks to run afterwards. A setup step is "root", which runs with user id 0, or
// "link:LINK=TARGET", which makes LINK a symbolic link to TARGET. Any other step is a bare path,
// written with content that differs from the plug-in's, so that "keep:" can prove the file was
// left alone.
void TestInstallerModes::plugins_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QStringList>("checks"); // "has:PATH", "gone:PATH", "keep:PATH" (content unchanged)

    // A relative source. plugins() writes the real plug-in at this path under {own}, which is also
    // the folder given to setOwnFolder.
    const QString src = "gmplugins/integration/vk.plugin";
    // clang-format off
    QTest::newRow("install and uninstall") << QStringList{"--install", src, "{root}/browser/plugins/vk.plugin", "--uninstall", "{root}/old/Plugins/vk.plugin"} << QStringList{"{root}/old/Plugins/vk.plugin"} << QStringList() << QStringList{"has:{root}/browser/plugins/vk.plugin", "gone:{root}/old/Plugins/vk.plugin"};
    QTest::newRow("install replaces an older copy") << QStringList{"--install", src, "{root}/browser/plugins/vk.plugin"} << QStringList{"{root}/browser/plugins/vk.plugin"} << QStringList() << QStringList{"has:{root}/browser/plugins/vk.plugin"};
    QTest::newRow("absolute source inside the plug-in folder") << QStringList{"--install", "{own}/gmplugins/integration/vk.plugin", "{root}/browser/plugins/vk.plugin"} << QStringList() << QStringList() << QStringList{"has:{root}/browser/plugins/vk.plugin"};
    QTest::newRow("install short of its destination does nothing") << QStringList{"--install", src} << QStringList() << QStringList() << QStringList();
    QTest::newRow("any other word removes") << QStringList{"--zap", "{root}/b/plugins/vk.plugin"} << QStringList{"{root}/b/plugins/vk.plugin"} << QStringList() << QStringList{"gone:{root}/b/plugins/vk.plugin"};
    // The setup writes a file at the outside source, so the refusal comes from where the source
    // lies and not from the source being absent.
    QTest::newRow("source outside the plug-in folder") << QStringList{"--install", "{out}/vk.plugin", "{root}/browser/plugins/vk.plugin"} << QStringList{"{out}/vk.plugin"} << QStringList{"Refused to install plugin {out}/vk.plugin to {root}/browser/plugins/vk.plugin"} << QStringList{"gone:{root}/browser/plugins/vk.plugin"};
    // The ".." parts lead out of the plug-in folder. The expected error repeats the source exactly
    // as given, before any cleaning of the path.
    QTest::newRow("source climbing out of the plug-in folder") << QStringList{"--install", "gmplugins/integration/../../../../outside/vk.plugin", "{root}/browser/plugins/vk.plugin"} << QStringList{"{out}/vk.plugin"} << QStringList{"Refused to install plugin gmplugins/integration/../../../../outside/vk.plugin to {root}/browser/plugins/vk.plugin"} << QStringList{"gone:{root}/browser/plugins/vk.plugin"};
    // The path itself lies under {own}/gmplugins/integration; only the link's target lies in
    // {out}. The refusal must therefore be decided on what the path resolves to, and nothing may
    // appear at the destination.
    QTest::newRow("source a link in the plug-in folder") << QStringList{"--install", "gmplugins/integration/ln.plugin", "{root}/browser/plugins/ln.plugin"} << QStringList{"{out}/secret", "link:{own}/gmplugins/integration/ln.plugin={out}/secret"} << QStringList{"Refused to install plugin gmplugins/integration/ln.plugin to {root}/browser/plugins/ln.plugin"} << QStringList{"gone:{root}/browser/plugins/ln.plugin"};
    QTest::newRow("destination folder not a plug-in folder") << QStringList{"--install", src, "{root}/browser/bin/vk.plugin"} << QStringList() << QStringList{"Refused to install plugin " + src + " to {root}/browser/bin/vk.plugin"} << QStringList{"gone:{root}/browser/bin/vk.plugin"};
    QTest::newRow("destination name not a plug-in") << QStringList{"--install", src, "{root}/browser/plugins/libc.so"} << QStringList() << QStringList{"Refused to install plugin " + src + " to {root}/browser/plugins/libc.so"} << QStringList{"gone:{root}/browser/plugins/libc.so"};
    QTest::newRow("relative destination") << QStringList{"--install", src, "plugins/vk.plugin"} << QStringList() << QStringList{"Refused to install plugin " + src + " to plugins/vk.plugin"} << QStringList();
    // Only {root}/lnk is a link, and it points to {out}. The path names a folder from the known
    // list, so the gone: check looks under {out} to prove that nothing was written through the
    // linked folder.
    QTest::newRow("destination through a linked folder") << QStringList{"--install", src, "{root}/lnk/plugins/vk.plugin"} << QStringList{"link:{root}/lnk={out}"} << QStringList{"Refused to install plugin " + src + " to {root}/lnk/plugins/vk.plugin"} << QStringList{"gone:{out}/plugins/vk.plugin"};
    // keep: reads the victim by its own path. It therefore fails if the install wrote through the
    // destination link instead of refusing.
    QTest::newRow("destination itself a link") << QStringList{"--install", src, "{root}/browser/plugins/vk.plugin"} << QStringList{"{out}/victim", "link:{root}/browser/plugins/vk.plugin={out}/victim"} << QStringList{"Refused to install plugin " + src + " to {root}/browser/plugins/vk.plugin"} << QStringList{"keep:{out}/victim"};
    QTest::newRow("removing a file of another name") << QStringList{"--uninstall", "{root}/etc/plugins/passwd"} << QStringList{"{root}/etc/plugins/passwd"} << QStringList{"Refused to remove plugin {root}/etc/plugins/passwd"} << QStringList{"keep:{root}/etc/plugins/passwd"};
    QTest::newRow("removing outside a plug-in folder") << QStringList{"--uninstall", "{root}/etc/vk.plugin"} << QStringList{"{root}/etc/vk.plugin"} << QStringList{"Refused to remove plugin {root}/etc/vk.plugin"} << QStringList{"keep:{root}/etc/vk.plugin"};
    QTest::newRow("removing through a linked folder") << QStringList{"--uninstall", "{root}/lnk/plugins/vk.plugin"} << QStringList{"{out}/plugins/vk.plugin", "link:{root}/lnk={out}"} << QStringList{"Refused to remove plugin {root}/lnk/plugins/vk.plugin"} << QStringList{"keep:{out}/plugins/vk.plugin"};
    // The path passes the folder and name rules, so the failure is reported as "Could not remove"
    // rather than as a refusal.
    QTest::newRow("removing a missing plug-in") << QStringList{"--uninstall", "{root}/b/plugins/vk.plugin"} << QStringList() << QStringList{"Could not remove plugin {root}/b/plugins/vk.plugin"} << QStringList();
    // The first install is refused and the second still goes through. Errors collect in errors()
    // while the remaining commands run.
    QTest::newRow("one refusal does not stop the rest") << QStringList{"--install", src, "{root}/browser/bin/vk.plugin", "--install", src, "{root}/browser/plugins/vk.plugin"} << QStringList() << QStringList{"Refused to install plugin " + src + " to {root}/browser/bin/vk.plugin"} << QStringList{"has:{root}/browser/plugins/vk.plugin"};

    // Only the browsers' plug-in folders the client knows, and root makes no
    // folder outside the installation.
    QTest::newRow("a folder named plugins that no browser of the list has") << QStringList{"--install", src, "{root}/etc/cron.d/plugins/vk.plugin"} << QStringList() << QStringList{"Refused to install plugin " + src + " to {root}/etc/cron.d/plugins/vk.plugin"} << QStringList{"gone:{root}/etc/cron.d/plugins"};
    QTest::newRow("removing from a folder that no browser of the list has") << QStringList{"--uninstall", "{root}/x/plugins/vk.plugin"} << QStringList{"{root}/x/plugins/vk.plugin"} << QStringList{"Refused to remove plugin {root}/x/plugins/vk.plugin"} << QStringList{"keep:{root}/x/plugins/vk.plugin"};
    // Same command as the next row; only the "root" step differs. As uid 0 the missing folder is
    // not created, so the copy fails, and gone: checks that not even {root}/new appeared.
    QTest::newRow("as root, a known folder that is missing is not made") << QStringList{"--install", src, "{root}/new/plugins/vk.plugin"} << QStringList{"root"} << QStringList{"Could not copy plugin " + src + " to {root}/new/plugins/vk.plugin"} << QStringList{"gone:{root}/new"};
    QTest::newRow("as the user, a known folder that is missing is made") << QStringList{"--install", src, "{root}/new/plugins/vk.plugin"} << QStringList() << QStringList() << QStringList{"has:{root}/new/plugins/vk.plugin"};
    // clang-format on
}

// Writes the plug-in under the own folder and runs the setup steps. It then runs doPluginCommands
// synchronously and checks four things: finished fires exactly once, errors() matches, at most one
// box appears, and each file check holds.
void TestInstallerModes::plugins()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, setup);
    QFETCH(QStringList, errors);
    QFETCH(QStringList, checks);

    InstallFixture fx;
    Platform::FakePlatform platform;
    const QByteArray plugin = "the plug-in\n";
    const QByteArray other = "someone else's\n";
    QVERIFY(fx.write(fx.own + "/gmplugins/integration/vk.plugin", plugin));
    // Rows without the "root" step keep this non-zero id and so take the ordinary user's path.
    uid_t uid = 1000;
    for (const QString& raw : setup) {
        const QString step = fx.expand(raw);
        if (step == "root") {
            uid = 0;
        } else if (step.startsWith("link:")) {
            // mid(5) drops the "link:" prefix and section splits at the first '='. For example,
            // "link:{root}/lnk={out}" makes {root} exist and then makes {root}/lnk a link to
            // {out}. The parent folder is created first so the link has somewhere to go.
            QDir().mkpath(QFileInfo(step.mid(5).section('=', 0, 0)).absolutePath());
            // QFile::link takes the target first and the link name second, so the part after '='
            // is what the link points to.
            QVERIFY(QFile::link(step.section('=', 1), step.mid(5).section('=', 0, 0)));
        } else {
            // Written with content other than the plug-in's, so "keep:" can compare against it
            // later.
            QVERIFY(fx.write(step, other));
        }
    }

    // --plugmode is put in front so the rows list only commands. expand replaces the placeholders
    // in every word.
    Installer installer(QStringList{"--plugmode"} + fx.expand(args));
    installer.setOwnFolder(fx.own);
    installer.setIdentity(uid, QProcessEnvironment());
    // The known folders are set explicitly, so the rows work under {root} instead of on system
    // folders. {root}/etc/cron.d/plugins and {root}/x/plugins are not in the list, and that
    // absence is what their rows test.
    installer.setPluginFolders(
        fx.expand(QStringList{"{root}/browser/plugins", "{root}/old/Plugins", "{root}/b/plugins",
                              "{root}/etc/plugins", "{root}/lnk/plugins", "{root}/new/plugins"}));
    // The spy and the recorder exist before doPluginCommands, so they capture the run's finished
    // signal and any box it shows.
    QSignalSpy finished(&installer, &Installer::finished);
    BoxRecorder boxes;
    installer.doPluginCommands();

    QCOMPARE(finished.count(), 1);
    QCOMPARE(installer.errors(), fx.expand(errors));
    if (errors.isEmpty()) {
        QCOMPARE(boxes.boxes.size(), 0);
    } else {
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.at(0).title, QString("Plugin installer error!"));
        QCOMPARE(boxes.boxes.at(0).hint,
                 QString("Such errors can typically be avoided by closing the appropriate "
                         "browser prior to plugin installation/uninstallation."));
        // The box shows all errors joined by newlines, in the same order as errors() holds them.
        QCOMPARE(boxes.boxes.at(0).errors, fx.expand(errors).join('\n'));
    }
    // In none of these rows, success or failure, does plug-in mode start the client.
    QVERIFY(platform.userLauncher.calls.isEmpty());
    for (const QString& raw : checks) {
        const QString check = fx.expand(raw);
        // section(':', 1) keeps everything after the first colon, so a path that holds a colon
        // stays whole.
        const QString path = check.section(':', 1);
        const QFileInfo fi(path);
        if (check.startsWith("has:")) {
            // A symbolic link at the destination fails this check even when its target holds the
            // plug-in's bytes.
            QVERIFY2(fi.isFile() && !fi.isSymLink(), qPrintable(path));
            QCOMPARE(InstallFixture::read(path), plugin);
        } else if (check.startsWith("gone:")) {
            // QFileInfo::exists follows links, so isSymLink is checked as well to catch a dangling
            // link left at the path.
            QVERIFY2(!fi.exists() && !fi.isSymLink(), qPrintable(path));
        } else if (check.startsWith("keep:")) {
            QCOMPARE(InstallFixture::read(path), other);
        } else {
            QFAIL(qPrintable(check));
        }
    }
}

// Each row names the channel, where the client and base.ini lie, whether base.ini must end up
// rewritten, and the errors. "own" puts both files beside the installer and "outside" puts them in
// {out}. "link" keeps the client beside the installer but makes {own}/base.ini a link to a file in
// {out}. The rows accept lower-case letters, digits, '.', '-' and '_', and refuse capitals, '/',
// '?' and a 33-character name.
void TestInstallerModes::setDist_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("where"); // "own", "outside", "link" (base.ini a link)
    QTest::addColumn<bool>("written");
    QTest::addColumn<QStringList>("errors");

    // clang-format off
    QTest::newRow("beside the installer") << "testing" << "own" << true << QStringList();
    QTest::newRow("every allowed character") << "a-z.0_9" << "own" << true << QStringList();
    // We may run as root: a program that is not this installation's client
    // is neither read about nor started.
    QTest::newRow("client in another installation") << "testing" << "outside" << false << QStringList{"Refused update: {out}/VantorKiv is not the client program of this installation\n"};
    QTest::newRow("channel leaving its segment") << "../evil" << "own" << false << QStringList{"Refused update channel ../evil\n"};
    QTest::newRow("channel with a query") << "x?y=1" << "own" << false << QStringList{"Refused update channel x?y=1\n"};
    QTest::newRow("channel in capitals") << "Testing" << "own" << false << QStringList{"Refused update channel Testing\n"};
    QTest::newRow("channel too long") << QString(33, 'a') << "own" << false << QStringList{"Refused update channel " + QString(33, 'a') + "\n"};
    QTest::newRow("base settings a link") << "testing" << "link" << false << QStringList{"Refused to write {own}/base.ini: it is a link\n"};
    // clang-format on
}

// Builds a client script and a base.ini holding a title, a domain, a signed key and a dist
// channel, then runs --set-dist. It checks the errors, the box title and the client relaunch. When
// the row expects a write, it also checks that base.ini holds the new channel while the other
// entries and the signature stay intact.
void TestInstallerModes::setDist()
{
    QFETCH(QString, channel);
    QFETCH(QString, where);
    QFETCH(bool, written);
    QFETCH(QStringList, errors);

    InstallFixture fx;
    Platform::FakePlatform platform;
    // The client and its settings share one folder, so for "outside" both lie in {out} and the
    // installer must ignore both.
    const QString folder = where == "outside" ? fx.out : fx.own;
    const QString client = folder + "/VantorKiv";
    QVERIFY(fx.writeExec(client, "#!/bin/sh\n"));
    QString base = folder + "/base.ini";
    if (where == "link") {
        base = fx.out + "/base.ini";
        // {own}/base.ini becomes a link to the file in {out}. base keeps naming the real file, so
        // the before and after comparisons read the target's bytes.
        QVERIFY(QFile::link(base, fx.own + "/base.ini"));
    }
    {
        IniFile::Ini ini(base);
        ini.set("main", "title", "Drommel Kiv");
        ini.set("main", "domain", "example.invalid");
        // The key entry holds Ini's own signature for the "main" section. checkSignature verifies
        // it again at the end, so a rewrite of "repository" must leave "main" intact.
        ini.set("main", "key",
                QString::fromLatin1(ini.signature("main", "key", QByteArray(), {}, QCryptographicHash::Md5)));
        ini.set("repository", "dist", "stable");
        // The block closes here, so this Ini object is gone before the installer opens the same
        // file.
        QVERIFY(ini.forceWrite());
    }
    // Refused rows compare against these exact bytes, so nothing may be rewritten, not even with
    // equal content in a new order.
    const QByteArray before = InstallFixture::read(base);

    Installer installer({"--set-dist", channel, client});
    installer.setOwnFolder(fx.own);
    installer.setIdentity(1000, QProcessEnvironment());
    QVERIFY(installer.isSetDist());
    BoxRecorder boxes;
    // --set-dist does its work inside start() and returns false, so the checks below can run
    // without an event loop.
    QVERIFY(!installer.start());

    QCOMPARE(installer.errors(), fx.expand(errors));
    QCOMPARE(boxes.boxes.size(), errors.isEmpty() ? 0 : 1);
    if (!errors.isEmpty())
        QCOMPARE(boxes.boxes.at(0).title,
                 QString(where == "outside" ? "VantorKiv - Update error!" : "Drommel Kiv - Update error!"));
    // The client is started again with no arguments whether or not the channel was accepted. The
    // one exception is a program that is not this installation's client.
    if (where == "outside") {
        QVERIFY(platform.userLauncher.calls.isEmpty());
    } else {
        QCOMPARE(platform.userLauncher.calls.size(), 1);
        QCOMPARE(platform.userLauncher.calls.at(0).program, client);
        QCOMPARE(platform.userLauncher.calls.at(0).arguments, QStringList());
    }
    if (!written) {
        QCOMPARE(InstallFixture::read(base), before);
        return;
    }
    const IniFile::Ini after(base);
    // The new channel replaces the previous "stable" value under "repository".
    QCOMPARE(after.getString("repository", "dist"), channel);
    QCOMPARE(after.getString("main", "title"), QString("Drommel Kiv"));
    QCOMPARE(after.getString("main", "domain"), QString("example.invalid"));
    QVERIFY(after.checkSignature("main", "key", QByteArray(), {}, QCryptographicHash::Md5));
}

// --version on its own shows one box with the updater's version, and start() returns false. Any
// further word makes the same argument list no version request.
void TestInstallerModes::version()
{
    Installer installer({"--version"});
    QVERIFY(installer.isVersionRequest());
    BoxRecorder boxes;
    QVERIFY(!installer.start());
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.at(0).title, QString("Updater"));
    QCOMPARE(boxes.boxes.at(0).text, QString("Updater version: 0.4.2"));

    // Only on its own.
    QVERIFY(!Installer({"--version", "x"}).isVersionRequest());
}

// Builds the error dialog straight from an installer set up for an update, without running
// anything, and checks its layout. It expects an icon spanning the first three grid rows, a bold
// heading, and the joined errors in a selectable, word-wrapped label inside a scroll area. It also
// expects an OK button box on the fourth row, across two columns.
void TestInstallerModes::errorDialogLayout()
{
    InstallFixture fx;
    Installer installer({fx.upd + "/files-to-copy", QString(40, '0'), fx.client, fx.inst});
    // The second error holds an HTML link, which the errors label must keep clickable and open
    // outside the dialog.
    const QStringList errors = {"First error\n", "See <a href='https://example.invalid/'>here</a>\n"};
    // createErrorDialog hands back a dialog without a parent, so the test owns it through
    // unique_ptr.
    std::unique_ptr<QDialog> dialog(installer.createErrorDialog(errors));
    QVERIFY(!dialog->parent());
    QVERIFY(dialog->isModal());
    QCOMPARE(dialog->windowTitle(), QString("VantorKiv - Update error!"));
    auto* grid = qobject_cast<QGridLayout*>(dialog->layout());
    QVERIFY(grid);
    QCOMPARE(grid->verticalSpacing(), 16);

    auto* icon = dialog->findChild<QLabel*>("icon");
    QVERIFY(icon && !icon->pixmap(Qt::ReturnByValue).isNull());
    // Whatever icon the style supplies, the pixmap must fit within 64 pixels on each side.
    QVERIFY(icon->pixmap(Qt::ReturnByValue).width() <= 64 && icon->pixmap(Qt::ReturnByValue).height() <= 64);
    int row, column, rowSpan, columnSpan;
    grid->getItemPosition(grid->indexOf(icon), &row, &column, &rowSpan, &columnSpan);
    QCOMPARE(QList<int>({row, column, rowSpan, columnSpan}), QList<int>({0, 0, 3, 1}));

    auto* heading = dialog->findChild<QLabel*>("heading");
    QCOMPARE(heading->text(), QString("The following error(s) occurred during the process:"));
    QVERIFY(heading->font().bold());

    auto* list = dialog->findChild<QLabel*>("errors");
    QCOMPARE(list->text(), errors.join('\n'));
    QVERIFY(list->wordWrap());
    QVERIFY(list->openExternalLinks());
    QCOMPARE(list->textInteractionFlags(),
             Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse);
    // The scroll area must hold the errors label itself, so long lists scroll instead of growing
    // the dialog.
    QCOMPARE(list->margin(), 4);
    auto* scroll = dialog->findChild<QScrollArea*>();
    QVERIFY(scroll && scroll->widget() == list);

    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Ok);
    // Button centering follows the style's own message-box hint, so the expected value is asked of
    // the dialog's style rather than fixed.
    QCOMPARE(buttons->centerButtons(),
             bool(dialog->style()->styleHint(QStyle::SH_MessageBox_CenterButtons, nullptr, dialog.get())));
    grid->getItemPosition(grid->indexOf(buttons), &row, &column, &rowSpan, &columnSpan);
    QCOMPARE(QList<int>({row, column, rowSpan, columnSpan}), QList<int>({3, 0, 1, 2}));
}

// Checks the folders the toolkit loads its plug-ins from. The installation's PlugIns folder comes
// first, followed by Qt's canonical plug-in path and the other existing folders. A missing folder
// is dropped, and as root a folder that others can write is left out.
void TestInstallerModes::toolkitPluginFolders()
{
    InstallFixture fx;
    const QString own = fx.inst + "/PlugIns";
    QVERIFY(QDir().mkpath(own));
    const QString open = fx.root + "/open";
    QVERIFY(QDir().mkpath(open));
    // 0x7777 sets every QFileDevice permission flag, for owner, user, group and others, so anyone
    // can write the folder.
    QVERIFY(QFile::setPermissions(open, QFileDevice::Permissions(0x7777)));
    // canonicalFilePath resolves links and gives an empty string for a path that does not exist.
    // That is why the root check below first tests that the path is not empty.
    const QString qt = QFileInfo(QLibraryInfo::location(QLibraryInfo::PluginsPath)).canonicalFilePath();
    const QStringList current = {qt, open, fx.root + "/missing"};

    // The installation's folder first, Qt's own kept.
    QCOMPARE(Installer::pluginFolders(current, fx.own, false), (QStringList{own, qt, open}));
    // As root a folder anyone can write never counts.
    const QStringList asRoot = Installer::pluginFolders(current, fx.own, true);
    QVERIFY(!asRoot.contains(open));
    // Whether Qt's own plug-in path is root-only depends on the machine, so it is required in the
    // root list only when onlyRootCanWrite holds for it.
    if (!qt.isEmpty() && Installer::onlyRootCanWrite(qt))
        QVERIFY(asRoot.contains(qt));
    QVERIFY(!Installer::onlyRootCanWrite(open));
    // A path that does not exist is not counted as root-only either.
    QVERIFY(!Installer::onlyRootCanWrite(open + "/none"));
}

// The one list of browser plug-in folders: system folders that only root
// can change, and the user's own under a home folder only when one is given
// (never as root).
void TestInstallerModes::browserPluginFoldersAreFixed()
{
    const QStringList system = Platform::browserPluginFolders();
    QVERIFY(!system.isEmpty());
    for (const QString& f : system) {
        QVERIFY2(f.startsWith("/usr/") || f.startsWith("/opt/"), qPrintable(f));
        // cleanPath leaves a path unchanged only when it has no "." or ".." parts and no doubled
        // or trailing slashes.
        QCOMPARE(QDir::cleanPath(f), f);
        QVERIFY2(f.endsWith("/plugins") || f.endsWith("/browser-plugins"), qPrintable(f));
    }
    QVERIFY(system.contains("/usr/lib/mozilla/plugins"));
    const QStringList user = Platform::browserPluginFolders("/home/someone");
    // The user's list is the system list in the same order, followed by exactly one folder under
    // the given home.
    QCOMPARE(user.mid(0, system.size()), system);
    QCOMPARE(user.mid(system.size()), QStringList{"/home/someone/.mozilla/plugins"});

    Installer asRoot({"--plugmode"});
    asRoot.setIdentity(0, QProcessEnvironment());
    // With an empty environment, root gets the system list alone. An ordinary user gets the system
    // list plus the folder under this process's home path.
    QCOMPARE(asRoot.pluginFolders(), system);
    Installer asUser({"--plugmode"});
    asUser.setIdentity(1000, QProcessEnvironment());
    QCOMPARE(asUser.pluginFolders(), Platform::browserPluginFolders(QDir::homePath()));
}

QTEST_MAIN(TestInstallerModes)
#include "tst_installermodes.moc"
