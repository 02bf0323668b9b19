// The update hand-over of the application, driven by a stand-in updater: the
// check period and its bounds, the waits at start-up (none without a check,
// none when the check answers at once, bounded when it never answers), the
// "Checking updates" box of the very first run, the reminder of a downloaded
// update with its "&Update now" button, the error boxes, the download
// dialog, the settings migration after an upgrade and the about window.
//
// The suite runs twice (see CMakeLists.txt): as an upgrade from an older
// client with no update period and a waiting update, and as the very first
// run, whose check answers before start-up could wait for it.
// vk-test-labels: gui
// vk-test-sources: ../../resources/default/defconf.qrc
#include "application.h"
#include "bmessagebox.h"
#include "bnotificationhintmanager.h"
#include "bnotificationhintwidget.h"
#include "inifile.h"
#include "modalbox.h"
#include "screenlayout.h"
#include "shelltestapp.h"
#include "shellupdates.h"
#include "uupdater.h"
#include "vantorkiv.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

QTemporaryDir* workDir = nullptr;
bool firstRunMode = false;

QString workPath(const QString& name)
{
    return workDir->filePath(name);
}

// The updater as the application sees it, without a repository: it counts
// what it is asked and answers what the test says.
class FakeUpdater : public UUpdater
{
public:
    using UUpdater::UUpdater;

    void start() override
    {
        ++starts;
        if (answerAtStart)
            emit updateNotNeeded();
    }
    void setPeriod(int seconds) override
    {
        periods << seconds;
        UUpdater::setPeriod(seconds);
    }
    void update() override { ++updates; }
    void abort() override
    {
        ++aborts;
        emit updateAborted();
    }
    void reset() override { ++resets; }
    void doUpdate() override
    {
        ++doUpdates;
        if (onDoUpdate)
            onDoUpdate();
    }

    int starts = 0;
    QList<int> periods;
    int updates = 0;
    int aborts = 0;
    int resets = 0;
    int doUpdates = 0;
    bool answerAtStart = false;
    std::function<void()> onDoUpdate;
};

FakeUpdater* fake = nullptr;

IniFile::Ini* conf()
{
    return app->configuration();
}

// Answers every modal message box with Ok and keeps its title and text.
class BoxAnswerer
{
public:
    BoxAnswerer()
    {
        _timer.setInterval(5);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<BMessageBox*>(ModalBox::active());
            if (!box || !box->isVisible() || box == _last)
                return;
            QAbstractButton* ok = ModalBox::findButton(box, QDialogButtonBox::Ok);
            if (!ok)
                return;
            _last = box;
            seen << box->windowTitle() + QStringLiteral(" | ") + box->text();
            ok->click();
        });
        _timer.start();
    }

    QStringList seen;

private:
    QTimer _timer;
    QPointer<BMessageBox> _last;
};

// A shown top-level window of that title, or null.
QWidget* shownWindow(const QString& title)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title)
            return w;
    return nullptr;
}

// Runs the action as soon as the window of that title shows (from inside the
// loop that waits behind it).
void whenShown(const QString& title, const std::function<void(QWidget*)>& action)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, title, action] {
        QWidget* w = shownWindow(title);
        if (!w)
            return;
        timer->stop();
        timer->deleteLater();
        action(w);
    });
    timer->start();
}

BNotificationHintWidget* shownPopup(const QString& name)
{
    for (QWidget* w : QApplication::allWidgets()) {
        auto* hint = qobject_cast<BNotificationHintWidget*>(w);
        if (hint && hint->name() == name && hint->isVisible() && !hint->isHiding())
            return hint;
    }
    return nullptr;
}

// Settings under which applying the update settings starts no box and no wait.
void quietSettings(int minutes)
{
    conf()->set("repository", "updater", true);
    conf()->set("repository", "updater-period", minutes);
    conf()->set("repository", "do-update", false);
    conf()->set("repository", "last-update-check", QDateTime::currentDateTime());
}

// Makes the next non-zero period count as changed.
void forgetPeriod()
{
    fake->UUpdater::setPeriod(31);
}

const char* packageList(const char* release)
{
    static QByteArray list;
    list = QByteArray("<upackages><release version='") + release +
           "'/><changelog lang='en'>"
           "<version version='2.1'><changes>Faster uploads</changes></version>"
           "<version version='2.0.5'><changes>Older notes</changes></version>"
           "</changelog></upackages>";
    return list.constData();
}

} // namespace

class TestShellUpdate : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startupDidNotWait();
    void periodBounds_data();
    void periodBounds();
    void updaterSwitchedOffIsLeftAlone();
    void periodZeroKeepsTheWaitingUpdate();
    void waitForTheHandOverIsBounded();
    void waitEndsWithAnError();
    void reminderOffersUpdateNow();
    void errorBoxes_data();
    void errorBoxes();
    void restartRequiredTellsTheUser();
    void downloadDialogFollowsTheDownload();
    void completedUpdateIsNotedForTheNextStart();
    void migration_data();
    void migration();
    void aboutWindow_data();
    void aboutWindow();

protected:
    // Ends the client: each run's last case.
    void updateNowHandsOverAndCloses();

private:
    std::unique_ptr<ScreenLayoutOverride> _screens;
};

// The start as an upgrade from an older client.
class TestShellUpdateUpgrade : public TestShellUpdate
{
    Q_OBJECT

private slots:
    void updateNowHandsOverAndCloses() { TestShellUpdate::updateNowHandsOverAndCloses(); }
};

// The very first run adds the case of its own "Checking updates" box.
class TestShellUpdateFirstRun : public TestShellUpdate
{
    Q_OBJECT

private slots:
    void firstRunBoxEndsWithTheCheck_data();
    void firstRunBoxEndsWithTheCheck();
    void updateNowHandsOverAndCloses() { TestShellUpdate::updateNowHandsOverAndCloses(); }
};

void TestShellUpdate::init()
{
    _screens.reset(new ScreenLayoutOverride({{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)}}));
    fake->answerAtStart = false;
    fake->onDoUpdate = nullptr;
    ShellUpdates::setWaitLimit(0);
}

void TestShellUpdate::cleanup()
{
    _screens.reset();
    quietSettings(0);
}

void TestShellUpdate::startupDidNotWait()
{
    QVERIFY(app->updater() == fake);
    QVERIFY(!app->isQuitRequested());
    QVERIFY(app->panel());
    // Both starts come from an older version (or none): the crash dumps go.
    QVERIFY(!QFile::exists(workPath("data/crash.dmp")));
    if (firstRunMode) {
        // The first run's check answered inside start(): the box closed at
        // once instead of waiting for an answer that had already come.
        QVERIFY(app->isFirstRun());
        QCOMPARE(fake->starts, 1);
        QVERIFY(!shownWindow("Checking updates"));
    } else {
        // No period, so no check: the waiting update stays for the next one.
        QVERIFY(!app->isFirstRun());
        QCOMPARE(fake->starts, 0);
        QCOMPARE(fake->periods.value(0, -1), 0);
        QVERIFY(conf()->getBool("repository", "do-update", false));
    }
}

void TestShellUpdate::periodBounds_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("checkNow");

    QTest::newRow("none") << 0 << 0 << false;
    QTest::newRow("below the least") << 10 << 900 << true;
    QTest::newRow("the least") << 15 << 900 << true;
    QTest::newRow("negative") << -5 << 900 << true;
    QTest::newRow("inside") << 16 << 960 << true;
    QTest::newRow("a week") << 10080 << 604800 << true;
    QTest::newRow("above a week") << 20000 << 604800 << true;
}

void TestShellUpdate::periodBounds()
{
    QFETCH(int, minutes);
    QFETCH(int, seconds);
    QFETCH(bool, checkNow);
    quietSettings(minutes);
    forgetPeriod();
    const int starts = fake->starts;
    fake->periods.clear();
    app->applyUpdateConfiguration();
    QCOMPARE(fake->starts - starts, checkNow ? 1 : 0);
    QCOMPARE(fake->periods, QList<int>{seconds});

    // The same setting again changes nothing unless the stored period
    // differs from the minutes (as below the least period).
    fake->periods.clear();
    const int again = fake->starts;
    app->applyUpdateConfiguration();
    QCOMPARE(fake->starts - again, (minutes != 0 && minutes * 60 != seconds) ? 1 : 0);
}

void TestShellUpdate::updaterSwitchedOffIsLeftAlone()
{
    quietSettings(60);
    conf()->set("repository", "updater", false);
    forgetPeriod();
    fake->periods.clear();
    const int starts = fake->starts;
    app->applyUpdateConfiguration();
    QCOMPARE(fake->starts, starts);
    QVERIFY(fake->periods.isEmpty());
    QVERIFY(app->updater());
}

void TestShellUpdate::periodZeroKeepsTheWaitingUpdate()
{
    quietSettings(0);
    conf()->set("repository", "do-update", true);
    forgetPeriod();
    const int starts = fake->starts;
    app->applyUpdateConfiguration();
    QCOMPARE(fake->starts, starts);
    QVERIFY(conf()->getBool("repository", "do-update", false));
    QVERIFY(!app->isQuitRequested());
}

void TestShellUpdateFirstRun::firstRunBoxEndsWithTheCheck_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::newRow("nothing to do") << "not-needed";
    QTest::newRow("an update is ready") << "available";
    QTest::newRow("an error") << "error";
    QTest::newRow("the channel was switched") << "restart";
    QTest::newRow("answered inside start") << "at-start";
}

void TestShellUpdateFirstRun::firstRunBoxEndsWithTheCheck()
{
    QFETCH(QString, outcome);
    quietSettings(60);
    conf()->remove("repository", "last-update-check");
    forgetPeriod();
    BoxAnswerer answers;
    bool boxSeen = false;
    if (outcome == "at-start") {
        fake->answerAtStart = true;
    } else {
        whenShown("Checking updates", [&](QWidget* box) {
            boxSeen = true;
            QCOMPARE(qobject_cast<BMessageBox*>(box)->text(),
                     QStringLiteral("Checking for updates. Please wait. "));
            QVERIFY(!ModalBox::findButton(box, QDialogButtonBox::Ok));
            if (outcome == "not-needed")
                emit fake->updateNotNeeded();
            else if (outcome == "available")
                emit fake->updateAvailable(Version("2.1"));
            else if (outcome == "error")
                emit fake->updateError(UUpdater::NoUpdateAvailable, "packages.xml");
            else
                emit fake->restartRequired();
        });
    }
    const int starts = fake->starts;
    app->applyUpdateConfiguration();
    QCOMPARE(fake->starts, starts + 1);
    QCOMPARE(boxSeen, outcome != "at-start");
    QVERIFY(!shownWindow("Checking updates"));
    QVERIFY(!app->isQuitRequested());
    if (outcome == "restart")
        QCOMPARE(answers.seen.size(), 1);
    // A ready update is marked for installation; a check that finds nothing
    // stops the reminder again.
    QCOMPARE(conf()->getBool("repository", "do-update", false), outcome == "available");
    if (outcome == "available")
        emit fake->updateNotNeeded();
}

void TestShellUpdate::waitForTheHandOverIsBounded()
{
    // The check never answers: start-up goes on after the bound, and the
    // update stays marked for the next check.
    ShellUpdates::setWaitLimit(50);
    quietSettings(60);
    conf()->set("repository", "do-update", true);
    forgetPeriod();
    const int starts = fake->starts;
    app->applyUpdateConfiguration();
    QCOMPARE(fake->starts, starts + 1);
    QVERIFY(conf()->getBool("repository", "do-update", false));
    QVERIFY(!app->isQuitRequested());
}

void TestShellUpdate::waitEndsWithAnError()
{
    quietSettings(60);
    conf()->set("repository", "do-update", true);
    forgetPeriod();
    BoxAnswerer answers;
    QTimer::singleShot(0, fake, [] { emit fake->updateError(UUpdater::NoUpdateDataFile, "/tmp/u/files"); });
    app->applyUpdateConfiguration();
    QVERIFY(!app->isQuitRequested());
    QCOMPARE(answers.seen,
             QStringList{"Update error | Error 8 on /tmp/u/files: Could not find update data file."});
}

void TestShellUpdate::reminderOffersUpdateNow()
{
    conf()->set("repository", "notification-period", 3600000);
    emit fake->updateAvailable(Version("2.1"));
    QVERIFY(conf()->getBool("repository", "do-update", false));

    BNotificationHintWidget* popup = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((popup = shownPopup("new-version-available")), 30000);
    QVERIFY(popup->isPersistent());
    QCOMPARE(popup->notification().title, QStringLiteral("New updates available"));
    QCOMPARE(popup->notification().text, QStringLiteral("There are new updates ready for download."));
    QAbstractButton* update = ModalBox::findButton(popup, QDialogButtonBox::Ok);
    QVERIFY(update);
    QCOMPARE(update->text(), QStringLiteral("&Update now"));

    // The installer cannot start: the box says so and the client stays.
    fake->onDoUpdate = [] { emit fake->updateError(UUpdater::CouldNotStartUpdater, "/tmp/u/files"); };
    BoxAnswerer answers;
    const int doUpdates = fake->doUpdates;
    update->click();
    QTRY_COMPARE_WITH_TIMEOUT(answers.seen.size(), 1, 30000);
    QCOMPARE(fake->doUpdates, doUpdates + 1);
    QCOMPARE(answers.seen.first(), QStringLiteral("Update error | Could not proceed with update process.\n"
                                                  "Log with administrator rights and try again."));
    QVERIFY(!app->isQuitRequested());
    QTRY_VERIFY_WITH_TIMEOUT(!shownPopup("new-version-available"), 30000);
}

void TestShellUpdate::errorBoxes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("boxes");
    // clang-format off
    QTest::newRow("no update available") << 1 << "packages.xml" << QStringList();
    QTest::newRow("installer did not start") << 7 << "x" << QStringList{"Update error | Could not proceed with update process.\nLog with administrator rights and try again."};
    QTest::newRow("download") << 2 << "bin/vantorkiv.gz" << QStringList{"Update error | Error 2 on bin/vantorkiv.gz: Downloading error"};
    QTest::newRow("signature") << 3 << "packages.xml" << QStringList{"Update error | Error 3 on packages.xml: Signature error"};
    QTest::newRow("unknown code") << 42 << "f" << QStringList{"Update error | Error 42 on f: Unknown error"};
    // clang-format on
}

void TestShellUpdate::errorBoxes()
{
    QFETCH(int, code);
    QFETCH(QString, file);
    QFETCH(QStringList, boxes);
    BoxAnswerer answers;
    // A periodic check's error is reported the same way as any other.
    emit fake->updateError(code, file);
    QCOMPARE(answers.seen, boxes);
}

void TestShellUpdate::restartRequiredTellsTheUser()
{
    BoxAnswerer answers;
    emit fake->restartRequired();
    const QString title = app->baseConfVariable("main", "title").toString();
    QCOMPARE(answers.seen, QStringList{title + " | Update completed. Application needs restart."});
}

void TestShellUpdate::downloadDialogFollowsTheDownload()
{
    const int updates = fake->updates;
    const int aborts = fake->aborts;
    QString label;
    int value = -1;
    auto* timer = new QTimer(this);
    timer->setInterval(5);
    connect(timer, &QTimer::timeout, this, [&, timer] {
        QProgressDialog* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QProgressDialog*>(w); d && d->isVisible())
                dialog = d;
        if (!dialog)
            return;
        timer->stop();
        UPackageInfo package;
        package.name = "vantorkiv";
        package.version = Version("2.1");
        emit fake->downloadProgress(250, 1000, package, "bin/vantorkiv");
        label = dialog->labelText();
        value = dialog->value();
        if (auto* cancel = dialog->findChild<QPushButton*>())
            cancel->click();
    });
    timer->start();
    // On the very first run the dialog waits in its own loop; later it
    // stays on screen while start-up goes on.
    app->downloadUpdate();
    QTRY_VERIFY_WITH_TIMEOUT(value >= 0, 30000);
    delete timer;
    QCOMPARE(fake->updates, updates + 1);
    QCOMPARE(label, QStringLiteral("Downloading update: vantorkiv-2.1...\nbin/vantorkiv"));
    QCOMPARE(value, 250);
    // Cancelling aborts the download, and the abort takes the dialog away.
    QCOMPARE(fake->aborts, aborts + 1);
    QTRY_VERIFY_WITH_TIMEOUT(!fake->property("dialog").isValid(), 30000);
    // An error after that finds no dialog to take away.
    BoxAnswerer answers;
    emit fake->updateError(UUpdater::DownloadingError, "bin/vantorkiv");
    QCOMPARE(answers.seen.size(), 1);
}

void TestShellUpdate::completedUpdateIsNotedForTheNextStart()
{
    conf()->set("repository", "notify-update-success", false);
    const int resets = fake->resets;
    emit fake->updateCompleted(false);
    QVERIFY(conf()->getBool("repository", "notify-update-success", false));
    QCOMPARE(fake->resets, resets + 1);
    QVERIFY(!app->isQuitRequested());
    conf()->set("repository", "notify-update-success", false);

    app->showUpdateSuccessNotification();
    BNotificationHintWidget* popup = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((popup = shownPopup("update-success")), 30000);
    QCOMPARE(popup->notification().title, QStringLiteral("Update success"));
    hintManager->instantHideMessage("update-success");
}

void TestShellUpdate::migration_data()
{
    QTest::addColumn<QString>("previous");
    QTest::addColumn<QStringList>("gone");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<bool>("dumpsGone");

    const QStringList all = {
        "appearance/skin",           "appearance/hintskin",    "tutorial/welcome-info-show",
        "tutorial/module-info-show", "debug/minimenu-enabled", "proto-kiv/direct-upload",
        "repository/updater-period"};
    // clang-format off
    QTest::newRow("first run") << QString() << all << QStringList() << true;
    QTest::newRow("from 1.94.4.11.12") << QString("1.94.4.11.12") << all << QStringList() << true;
    QTest::newRow("from 1.94.4.11.13") << QString("1.94.4.11.13") << QStringList(all.mid(2)) << QStringList(all.mid(0, 2)) << true;
    QTest::newRow("from 1.94.10.2") << QString("1.94.10.2") << QStringList{"repository/updater-period"} << QStringList(all.mid(0, 6)) << true;
    QTest::newRow("from 1.95") << QString("1.95") << QStringList() << all << true;
    QTest::newRow("same version") << QString("2.0.5") << QStringList() << all << false;
    // clang-format on
}

void TestShellUpdate::migration()
{
    QFETCH(QString, previous);
    QFETCH(QStringList, gone);
    QFETCH(QStringList, kept);
    QFETCH(bool, dumpsGone);

    QTemporaryDir dir;
    IniFile::Ini ini(dir.filePath("conf.ini"));
    for (const QString& key : gone + kept)
        ini.set(key.section('/', 0, 0), key.section('/', 1), "x");
    ini.set("tutorial", "welcome-info-show", false);
    QDir().mkpath(dir.filePath("data/sub.dmp"));
    for (const char* name : {"data/a.dmp", "data/keep.txt"}) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    ShellUpdates::migrateSettings(&ini, Version(previous), Version("2.0.5"), dir.filePath("data") + "/");

    for (const QString& key : gone)
        QVERIFY2(!ini.getVariable(key.section('/', 0, 0), key.section('/', 1), QVariant()).isValid(),
                 qPrintable(key));
    for (const QString& key : kept)
        QVERIFY2(ini.getVariable(key.section('/', 0, 0), key.section('/', 1), QVariant()).isValid(),
                 qPrintable(key));
    // The welcome page's flag moves to its new name.
    if (gone.contains("tutorial/welcome-info-show"))
        QCOMPARE(ini.getVariable("tutorial", "show-page-welcome", QVariant()).toBool(), false);
    QCOMPARE(QFile::exists(dir.filePath("data/a.dmp")), !dumpsGone);
    QVERIFY(QFile::exists(dir.filePath("data/keep.txt")));
    QVERIFY(QFileInfo(dir.filePath("data/sub.dmp")).isDir());
}

void TestShellUpdate::aboutWindow_data()
{
    QTest::addColumn<QByteArray>("release");
    QTest::addColumn<bool>("releaseLine");
    QTest::newRow("repository behind us") << QByteArray("2.0.4") << false;
    QTest::newRow("our own release") << QByteArray("2.0.5") << false;
    QTest::newRow("a newer release") << QByteArray("2.1") << true;
}

void TestShellUpdate::aboutWindow()
{
    QFETCH(QByteArray, release);
    QFETCH(bool, releaseLine);
    QVERIFY(fake->parsePackagesData(packageList(release.constData())));
    fake->localeChanged(QString("en"));

    QString text;
    QString objectName;
    bool detailsFound = false;
    bool areaHidden = false;
    bool areaShown = false;
    int closedHeight = 0;
    int openHeight = 0;
    QString notes;
    ModalBox::answer(QDialogButtonBox::Ok, [&](QDialog* dialog) {
        auto* box = qobject_cast<BMessageBox*>(dialog);
        QVERIFY(box);
        text = box->text();
        objectName = box->objectName();
        auto* details = box->findChild<QPushButton*>("details");
        auto* area = box->findChild<QScrollArea*>();
        detailsFound = details && details->isCheckable() && details->text() == "changelog";
        if (!details || !area)
            return;
        areaHidden = !area->isVisible();
        closedHeight = box->height();
        details->click();
        areaShown = area->isVisible();
        openHeight = box->height();
        if (auto* label = qobject_cast<QLabel*>(area->widget()))
            notes = label->text();
        details->click();
    });
    app->about();

    QCOMPARE(objectName, QStringLiteral("AboutWindow"));
    const QString title = app->apptitle.isEmpty() ? app->appname : app->apptitle;
    QVERIFY2(text.startsWith("<center><div style=\"font-size:large\"><b>" + title + " 2</b><br>2.0.5</div>"),
             qPrintable(text));
    QCOMPARE(text.contains("(<i>2.1</i>)"), releaseLine);
    QVERIFY(text.endsWith("</center>"));
    QVERIFY(detailsFound);
    QVERIFY(areaHidden);
    QVERIFY(areaShown);
    QVERIFY2(openHeight > closedHeight, qPrintable(QString("%1 %2").arg(closedHeight).arg(openHeight)));
    QVERIFY2(notes.contains("Older notes") && notes.contains("class=\"version\""), qPrintable(notes));
}

// Last: the installer takes over and the client closes.
void TestShellUpdate::updateNowHandsOverAndCloses()
{
    fake->onDoUpdate = [] { emit fake->updateDelegated(); };
    QSignalSpy closing(app, &BaseApplication::closing);
    app->doUpdateNow();
    QTRY_VERIFY_WITH_TIMEOUT(app->isQuitRequested(), 30000);
    QCOMPARE(closing.count(), 1);
}

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    workDir = &dir;
    firstRunMode = qgetenv("VK_SHELLUPDATE_MODE") == "firstrun";
    ShellSuiteOptions options;
    options.settings = {{"panel", "panel-at-start", "show"},
                        {"tutorial", "show-page-welcome", false},
                        {"repository", "updater", true},
                        // A waiting update and no period: start-up must not
                        // wait for a check that never starts.
                        {"repository", "do-update", true},
                        {"repository", "updater-period", 0}};
    if (!firstRunMode)
        options.settings.append({"application", "version", "1.95"});
    QDir().mkpath(workPath("data"));
    {
        QFile dump(workPath("data/crash.dmp"));
        dump.open(QIODevice::WriteOnly);
    }

    ShellUpdates::setUpdaterFactory([](QObject* parent) {
        fake = new FakeUpdater(parent);
        // The very first run's check answers before any loop could run.
        fake->answerAtStart = firstRunMode;
        return fake;
    });
    const int result =
        firstRunMode
            ? runShellSuite<TestShellUpdateFirstRun>("VkShellUpdateTest", dir.path(), options, argc, argv)
            : runShellSuite<TestShellUpdateUpgrade>("VkShellUpdateTest", dir.path(), options, argc, argv);
    ShellUpdates::setUpdaterFactory(nullptr);
    return result;
}

#include "tst_shellupdate.moc"
