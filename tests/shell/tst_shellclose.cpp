// Quitting and resetting the client started in this process, offscreen,
// against the local stand-in of the service and with the fake power service:
// the question before a quit ends running transfers, the shutdown when all
// work is done with its question and countdown, the settings applied (on-top
// flags and the application proxy), the factory reset with the transfer
// queues, and the debug crash commands that ask first.
// vk-test-labels: unit gui
// vk-test-sources: ../../resources/default/defconf.qrc
#include "application.h"
#include "modulebusy.h"
#include "bmessagebox.h"
#include "downloaderwindow.h"
#include "applicationevents.h"
#include "fakes.h"
#include "inifile.h"
#include "localservicerunner.h"
#include "modalbox.h"
#include "shelltestmodules.h"
#include "modulewindow.h"
#include "netmanager.h"
#include "netprotokiv.h"
#include "netreqfiletreeview.h"
#include "screenlayout.h"
#include "shelltestapp.h"
#include "uploaderwindow.h"
#include "vantorkiv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeLine>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

QString workRoot;
LocalServiceRunner* service = nullptr;
Platform::FakePlatform* platform = nullptr;

QString workPath(const QString& name)
{
    return QDir(workRoot).filePath(name);
}

// Runs `act` on the first modal dialog that shows (from inside its own
// event loop) until it answers true; the dialog is then left to what `act`
// did to it. A watcher whose box never came is disarmed when it goes.
class BoxWatcher
{
public:
    explicit BoxWatcher(const std::function<bool(QDialog*)>& act) : _timer(new QTimer(qApp))
    {
        QTimer* timer = _timer;
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
            QDialog* box = ModalBox::active();
            if (!box || !box->isVisible())
                return;
            if (act(box)) {
                timer->stop();
                timer->deleteLater();
            }
        });
        timer->start();
    }
    ~BoxWatcher() { delete _timer.data(); }
    BoxWatcher(const BoxWatcher&) = delete;
    BoxWatcher& operator=(const BoxWatcher&) = delete;

private:
    QPointer<QTimer> _timer;
};

// Answers true for any box it is shown, after noting that one was shown.
std::function<bool(QDialog*)> noteAnyBox(bool* asked)
{
    return [asked](QDialog* box) {
        *asked = true;
        box->reject();
        return true;
    };
}

QAbstractButton* buttonByText(QWidget* box, const QString& text)
{
    for (QAbstractButton* b : box->findChildren<QAbstractButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// A quit of the client ends the event loops of this thread and keeps every
// later one from running; a short run of the main loop takes that back.
void settleQuit()
{
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
}

QTimeLine* countdownLine()
{
    return app->findChild<QTimeLine*>(QStringLiteral("shutdownCountdown"));
}

// Holds the countdown still from the moment its box shows, before the
// box's event loop turns: on a slow machine a short count could otherwise
// run out before a watcher sees the box.
class CountdownHold : public QObject
{
public:
    CountdownHold() { qApp->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("shutdownCountdownBox"))
            if (QTimeLine* line = countdownLine())
                line->setPaused(true);
        return false;
    }
};

QStringList callsSince(ModuleWindow* window, int from)
{
    if (auto* log = dynamic_cast<CallLog*>(window))
        return log->calls().mid(from);
    return {};
}

} // namespace

class TestShellClose : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void skinReloadDocksShownModulesAgain();
    void windowIdChangesOfPanelAreAnnounced();

    void quittingWithoutWorkAsksNothing();
    void closeQuestion_data();
    void closeQuestion();
    void secondQuitRaisesTheOpenQuestion();
    void quitBetweenTwoTransfers_data();
    void quitBetweenTwoTransfers();
    void systemQuitWhileWorkingAsksNothing();

    void switchingShutdownOn_data();
    void switchingShutdownOn();
    void switchingShutdownOffAsksNothing();
    void shutdownModeChoice_data();
    void shutdownModeChoice();
    void countdown_data();
    void countdown();
    void countdownLength_data();
    void countdownLength();
    void workEndingDuringTheCountdownOpensNoSecond();

    void onTopFlags_data();
    void onTopFlags();
    void applicationProxy_data();
    void applicationProxy();
    void browserIntegrationIsAskedOnlyWhenSwitchedOn();

    void destroyQueuesKeepsTheFilesWithoutAccount();
    void factoryReset_data();
    void factoryReset();

    void crashTestAsksFirst();
    void crashTestsEndTheProcess_data();
    void crashTestsEndTheProcess();

private:
    void setMode(int mode);

    std::unique_ptr<ScreenLayoutOverride> _screens;
    RecordingDownloaderWindow* _down = nullptr;
    RecordingUploaderWindow* _up = nullptr;
};

void TestShellClose::initTestCase()
{
    QVERIFY2(service->isRunning(), qPrintable(service->errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(app->isLogged(), 60000);
    // The folder tree arrives after the login; its arrival stops every running
    // upload without a destination in it, the made-up busy ones too.
    QTRY_VERIFY_WITH_TIMEOUT(app->isQueuingPossible(), 60000);
    _down = ShellTestModules::downloader(app);
    _up = ShellTestModules::uploader(app);
    QVERIFY(_down && _up);
}

void TestShellClose::init()
{
    _screens.reset(new ScreenLayoutOverride({{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)}}));
    platform->power.calls.clear();
    platform->power.result = 0;
}

void TestShellClose::cleanup()
{
    // Off first: the end of the work would otherwise start a countdown.
    if (app->isShutdownSystemOn())
        app->setShutdownSystem(false);
    app->setAfterWorkAction(0);
    ModuleBusy::set(_down, false);
    ModuleBusy::set(_up, false);
    app->configuration()->remove("general", "shut-down-time");
    _screens.reset();
    settleQuit();
}

void TestShellClose::setMode(int mode)
{
    if (app->shutdownSystemMode() != mode)
        app->setShutdownSystemMode(mode);
    QCOMPARE(app->shutdownSystemMode(), mode);
}

// --- skin and window events ----------------------------------------------------------------

void TestShellClose::skinReloadDocksShownModulesAgain()
{
    app->activatePanelWindow();
    VantorKiv* panel = app->panel();
    panel->move(600, 100);
    app->moduleActivate("downloader", true);
    ModuleWindow* down = app->moduleWindow("downloader");
    // Docked: the window's right edge a gap from the panel's left, tops
    // level. The reload may give the window its content's minimum width
    // (fonts differ between machines), so the gap is what stays.
    const auto gap = [&] { return QPoint(panel->x() - (down->x() + down->width()), down->y() - panel->y()); };
    const QPoint docked = gap();

    QSignalSpy activated(app, &Application::moduleActivated);
    app->reloadSkin();

    QVERIFY(app->isModuleActive("downloader"));
    QVERIFY(down->isVisible());
    QCOMPARE(gap(), docked);
    QVERIFY(!app->isModuleActive("uploader"));
    // Taken away and brought back once.
    QCOMPARE(activated.count(), 2);
    QCOMPARE(activated.at(0).at(1).toBool(), false);
    QCOMPARE(activated.at(1).at(1).toBool(), true);
    app->moduleActivate("downloader", false);
}

void TestShellClose::windowIdChangesOfPanelAreAnnounced()
{
    QSignalSpy remapped(app, &Application::windowRemapped);
    QEvent change(QEvent::WinIdChange);
    QApplication::sendEvent(app->panel(), &change);
    QCOMPARE(remapped.count(), 1);
    QCOMPARE(remapped.at(0).at(0).value<QWidget*>(), static_cast<QWidget*>(app->panel()));
    // Other windows are nobody's concern.
    QApplication::sendEvent(app->moduleWindow("player"), &change);
    QCOMPARE(remapped.count(), 1);
}

// --- the question before a quit -------------------------------------------------------

void TestShellClose::quittingWithoutWorkAsksNothing()
{
    QSignalSpy closing(app, &BaseApplication::closing);
    bool asked = false;
    BoxWatcher watcher(noteAnyBox(&asked));
    app->close(false, 0);
    QCOMPARE(closing.count(), 1);
    QVERIFY(!asked);
}

void TestShellClose::closeQuestion_data()
{
    QTest::addColumn<bool>("logout");    // asked by a logout, else by a quit
    QTest::addColumn<QString>("answer"); // a button's text, or "" for Escape
    QTest::addColumn<bool>("quitsAtOnce");
    QTest::addColumn<int>("afterWorkAction");
    QTest::newRow("quit: cancel") << false << "&Cancel" << false << 0;
    QTest::newRow("quit: escape") << false << "" << false << 0;
    QTest::newRow("quit: quit now") << false << "&Quit now" << true << 0;
    QTest::newRow("quit: finish all transfers") << false << "&Finish all transfers and quit" << false << 1;
    QTest::newRow("logout: cancel") << true << "&Cancel" << false << 0;
    QTest::newRow("logout: finish all transfers") << true << "&Finish all transfers and logout" << false << 2;
}

void TestShellClose::closeQuestion()
{
    QFETCH(bool, logout);
    QFETCH(QString, answer);
    QFETCH(bool, quitsAtOnce);
    QFETCH(int, afterWorkAction);

    ModuleBusy::set(_down, true);
    QSignalSpy closing(app, &BaseApplication::closing);
    QSignalSpy rejected(app, &BaseApplication::closeRequestRejected);
    QStringList seenButtons;
    QString seenTitle, seenText, seenName, seenDefault;
    BoxWatcher watcher([&](QDialog* dialog) {
        auto* box = qobject_cast<BMessageBox*>(dialog);
        if (!box)
            return false;
        seenTitle = box->title();
        seenText = box->text();
        seenName = box->objectName();
        seenDefault = box->defaultButton() ? box->defaultButton()->text() : QString();
        for (QAbstractButton* b : box->buttonBox()->buttons())
            seenButtons << b->text();
        if (answer.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else if (QAbstractButton* b = buttonByText(box, answer)) {
            b->click();
        } else {
            box->reject();
        }
        return true;
    });
    if (logout)
        QMetaObject::invokeMethod(app, "logout");
    else
        app->close(false, 0);

    // The question names what the user asked for.
    if (logout) {
        QCOMPARE(seenTitle, QStringLiteral("Logout confirmation"));
        QCOMPARE(seenText, QStringLiteral("Logout will interrupt active transfers."));
        QCOMPARE(seenButtons, QStringList() << "&Finish all transfers and logout"
                                            << "Logout &now"
                                            << "&Cancel");
    } else {
        QCOMPARE(seenTitle, QStringLiteral("Quit confirmation"));
        QCOMPARE(seenText, QStringLiteral("Quitting will interrupt active transfers."));
        QCOMPARE(seenButtons, QStringList() << "&Finish all transfers and quit"
                                            << "&Quit now"
                                            << "&Cancel");
    }
    QCOMPARE(seenName, QStringLiteral("activeTransfersCloseQuestion"));
    QCOMPARE(seenDefault, QStringLiteral("&Cancel"));
    QCOMPARE(closing.count(), quitsAtOnce ? 1 : 0);
    QCOMPARE(rejected.count(), quitsAtOnce || logout ? 0 : 1);
    QCOMPARE(app->afterWorkAction(), afterWorkAction);
    // The box is gone with its answer.
    QVERIFY(!app->findChild<BMessageBox*>("activeTransfersCloseQuestion"));
    QVERIFY(!ModalBox::active());

    // A logout that waits for the work is the login suite's; this one stays
    // logged in.
    if (logout)
        app->setAfterWorkAction(0);
    // The end of the work quits only when the user asked for it.
    ModuleBusy::set(_down, false);
    QCOMPARE(closing.count(), quitsAtOnce || afterWorkAction == 1 ? 1 : 0);
}

// Between two files of a long upload nothing is in flight for a moment; the
// files still waiting in the queue are work a quit would interrupt all the
// same. What the user paused waits for the user.
void TestShellClose::quitBetweenTwoTransfers_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("globalPause");
    QTest::addColumn<bool>("asks");
    QTest::newRow("queued") << int(NetReqFile::Queued) << false << true;
    QTest::newRow("waiting for the connection") << int(NetReqFile::Suspended) << false << true;
    QTest::newRow("queued, queue paused") << int(NetReqFile::Queued) << true << false;
    QTest::newRow("paused") << int(NetReqFile::Paused) << false << false;
    QTest::newRow("failed") << int(NetReqFile::Error) << false << false;
}

void TestShellClose::quitBetweenTwoTransfers()
{
    QFETCH(int, state);
    QFETCH(bool, globalPause);
    QFETCH(bool, asks);

    NetReqFileTreeView* view = _up->netReqFileTreeView();
    QVERIFY(view);
    QVERIFY(!_up->isBusy());
    NetReqFile item = NetReqFile::upReqFile(workPath(QStringLiteral("waiting-in-queue.bin")));
    item.setFileLinkId(-777);
    view->append(item, NetReqFile::State(state));
    if (globalPause)
        app->configuration()->set("uploader", "global-pause", true);
    // Nothing runs: the shutdown test alone would let the quit through.
    QVERIFY(!app->anyModuleIsWorking());

    QSignalSpy closing(app, &BaseApplication::closing);
    QString seenName;
    BoxWatcher watcher([&](QDialog* box) {
        seenName = box->objectName();
        if (QAbstractButton* cancel = buttonByText(box, "&Cancel"))
            cancel->click();
        else
            box->reject();
        return true;
    });
    app->close(false, 0);
    app->configuration()->remove("uploader", "global-pause");
    view->remove(item);

    QCOMPARE(seenName, asks ? QStringLiteral("activeTransfersCloseQuestion") : QString());
    QCOMPARE(closing.count(), asks ? 0 : 1);
}

void TestShellClose::secondQuitRaisesTheOpenQuestion()
{
    ModuleBusy::set(_up, true);
    QSignalSpy closing(app, &BaseApplication::closing);
    QSignalSpy rejected(app, &BaseApplication::closeRequestRejected);
    int boxesWhileOpen = -1;
    int rejectedWhileOpen = -1;
    BoxWatcher watcher([&](QDialog* box) {
        // A second quit request, as from the desktop's menu.
        app->close(false, 0);
        rejectedWhileOpen = rejected.count();
        boxesWhileOpen = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("activeTransfersCloseQuestion"))
                ++boxesWhileOpen;
        }
        buttonByText(box, "&Cancel")->click();
        return true;
    });
    app->close(false, 0);
    QCOMPARE(boxesWhileOpen, 1);
    QCOMPARE(rejectedWhileOpen, 1);
    QCOMPARE(rejected.count(), 2);
    QCOMPARE(closing.count(), 0);
}

// The system's quit request (SIGTERM at logout or shutdown) cannot wait for an
// answer: the client quits at once, and the modules store the running
// transfers as queued to go on next time.
void TestShellClose::systemQuitWhileWorkingAsksNothing()
{
    ModuleBusy::set(_down, true);
    ModuleBusy::set(_up, true);
    QSignalSpy closing(app, &BaseApplication::closing);
    QSignalSpy rejected(app, &BaseApplication::closeRequestRejected);
    bool asked = false;
    BoxWatcher watcher(noteAnyBox(&asked));
    auto* source = Platform::FakeApplicationEventSource::last();
    QVERIFY(source);
    source->requestQuit();
    QVERIFY(!asked);
    QCOMPARE(closing.count(), 1);
    QCOMPARE(rejected.count(), 0);
    QVERIFY(app->isQuitRequested());
}

// --- shutdown when the work is done -----------------------------------------------------

void TestShellClose::switchingShutdownOn_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("working");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("title");
    QTest::newRow("yes while working")
        << 0 << true << int(QDialogButtonBox::Yes) << true << "Turn on shutting down";
    QTest::newRow("no while working")
        << 0 << true << int(QDialogButtonBox::No) << false << "Turn on shutting down";
    QTest::newRow("yes while idle") << 0 << false << int(QDialogButtonBox::Yes) << false
                                    << "Turn on shutting down";
    QTest::newRow("suspend, yes") << 1 << true << int(QDialogButtonBox::Yes) << true << "Turn on suspending";
    QTest::newRow("close, yes") << 2 << true << int(QDialogButtonBox::Yes) << true << "Turn on close";
}

void TestShellClose::switchingShutdownOn()
{
    QFETCH(int, mode);
    QFETCH(bool, working);
    QFETCH(int, answer);
    QFETCH(bool, on);
    QFETCH(QString, title);

    setMode(mode);
    ModuleBusy::set(_down, working);
    const int downFrom = _down->calls().size();
    const int upFrom = _up->calls().size();
    const QByteArray confBefore = [] {
        QFile f(workPath("conf.ini"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QString seenTitle, seenText;
    ModalBox::answer(QDialogButtonBox::StandardButton(answer), [&](QDialog* box) {
        seenTitle = static_cast<BWindow*>(box)->title();
        seenText = static_cast<BMessageBox*>(box)->text();
    });
    app->setShutdownSystem(true);

    QCOMPARE(seenTitle, title);
    QVERIFY(seenText.startsWith("Are you sure that you want to turn on "));
    QCOMPARE(app->isShutdownSystemOn(), on);
    const QString expected = QStringLiteral("setShutdownSystem %1").arg(on);
    // Only the switch itself; the work's start may still enable the controls.
    QCOMPARE(callsSince(_down, downFrom).filter(QRegularExpression("^setShutdownSystem ")),
             QStringList{expected});
    QCOMPARE(callsSince(_up, upFrom).filter(QRegularExpression("^setShutdownSystem ")),
             QStringList{expected});
    // Neither answer changes a setting.
    QFile f(workPath("conf.ini"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), confBefore);
}

void TestShellClose::switchingShutdownOffAsksNothing()
{
    ModuleBusy::set(_down, true);
    ModalBox::answer(QDialogButtonBox::Yes);
    app->setShutdownSystem(true);
    QVERIFY(app->isShutdownSystemOn());

    const int from = _down->calls().size();
    bool asked = false;
    BoxWatcher watcher(noteAnyBox(&asked));
    app->setShutdownSystem(false);
    QVERIFY(!asked);
    QVERIFY(!app->isShutdownSystemOn());
    QCOMPARE(callsSince(_down, from), QStringList{"setShutdownSystem 0"});
    // The same state again does nothing at all.
    app->setShutdownSystem(false);
    QCOMPARE(callsSince(_down, from).size(), 1);
}

void TestShellClose::shutdownModeChoice_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("taken");
    QTest::newRow("suspend") << 0 << 1 << true;
    QTest::newRow("quit") << 1 << 2 << true;
    QTest::newRow("shut down") << 2 << 0 << true;
    QTest::newRow("same") << 1 << 1 << false;
    QTest::newRow("three") << 0 << 3 << false;
    QTest::newRow("minus one") << 2 << -1 << false;
}

void TestShellClose::shutdownModeChoice()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, taken);

    setMode(from);
    const int downFrom = _down->calls().size();
    QFile(workPath("conf.ini")).remove();

    app->setShutdownSystemMode(to);

    QCOMPARE(app->shutdownSystemMode(), taken ? to : from);
    // Every change is written at once; an ignored one writes nothing.
    QCOMPARE(QFile::exists(workPath("conf.ini")), taken);
    if (taken) {
        IniFile::Ini written(workPath("conf.ini"));
        QCOMPARE(written.getInt("application", "default-shutdown-mode", -1), to);
        QCOMPARE(callsSince(_down, downFrom),
                 QStringList{QStringLiteral("setShutdownSystemMode %1").arg(to)});
    } else {
        QVERIFY(callsSince(_down, downFrom).isEmpty());
        app->configuration()->forceWrite();
    }
}

void TestShellClose::countdown_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text10");
    QTest::addColumn<QString>("eventValue");
    QTest::addColumn<QStringList>("power");
    QTest::newRow("shut down") << 0 << true << "System shutdown"
                               << "System is going to shutdown in 10 second/s.\nYou may still cancel it."
                               << "poweroff" << QStringList{"PowerOff"};
    QTest::newRow("suspend") << 1 << true << "System suspend"
                             << "System is going to be suspended in 10 second/s.\nYou may still cancel it."
                             << "suspend" << QStringList{"Suspend"};
    QTest::newRow("quit") << 2 << true << "Application close"
                          << "Application is going to be closed in 10 second/s.\nYou may still cancel it."
                          << "quit" << QStringList{};
    QTest::newRow("cancelled") << 0 << false << "System shutdown"
                               << "System is going to shutdown in 10 second/s.\nYou may still cancel it."
                               << "" << QStringList{};
}

void TestShellClose::countdown()
{
    QFETCH(int, mode);
    QFETCH(bool, accept);
    QFETCH(QString, title);
    QFETCH(QString, text10);
    QFETCH(QString, eventValue);
    QFETCH(QStringList, power);

    setMode(mode);
    app->configuration()->set("general", "shut-down-time", 10);
    ModuleBusy::set(_up, true);
    ModalBox::answer(QDialogButtonBox::Yes);
    app->setShutdownSystem(true);
    QVERIFY(app->isShutdownSystemOn());

    const qint64 since = service->lastCallId();
    const int downFrom = _down->calls().size();
    QSignalSpy closing(app, &BaseApplication::closing);
    QString seenTitle, firstText, midText;
    int duration = 0;
    BoxWatcher watcher([&](QDialog* dialog) {
        auto* box = qobject_cast<BMessageBox*>(dialog);
        QTimeLine* line = countdownLine();
        if (!box || !line)
            return false;
        seenTitle = box->title();
        firstText = box->text();
        duration = line->duration();
        // Half-way through, the text counts what is left.
        line->setCurrentTime(line->duration() / 2);
        midText = box->text();
        if (accept)
            line->setCurrentTime(line->duration()); // the end accepts the box
        else
            ModalBox::findButton(box, QDialogButtonBox::Cancel)->click();
        return true;
    });
    // The last transfer ends: the countdown runs, and what follows it.
    ModuleBusy::set(_up, false);

    QCOMPARE(seenTitle, title);
    QCOMPARE(firstText, text10);
    QCOMPARE(duration, 10000);
    QCOMPARE(midText, QString(text10).replace("10", "5"));
    QVERIFY(!countdownLine());
    QVERIFY(!app->findChild<BMessageBox*>("shutdownCountdownBox"));
    // Either way the option is off and the modules' controls are disabled.
    QVERIFY(!app->isShutdownSystemOn());
    const QStringList calls = callsSince(_down, downFrom);
    QVERIFY2(calls.endsWith("setShutdownSystemEnabled 0"), qPrintable(calls.join(", ")));
    QVERIFY(calls.contains("setShutdownSystem 0"));

    QCOMPARE(platform->power.calls, power);
    QCOMPARE(closing.count(), mode == 2 && accept ? 1 : 0);
    settleQuit();
    if (accept) {
        // The service heard what is about to happen.
        QVERIFY(service->waitForCalls("KivEvents", 1, since));
        const QJsonArray events = service->calls("KivEvents", QString(), since);
        const QByteArray text = QJsonDocument(events).toJson(QJsonDocument::Compact);
        QVERIFY2(text.contains("shutdown") && text.contains(eventValue.toUtf8()), text.constData());
    } else {
        QVERIFY(service->calls("KivEvents", QString(), since).isEmpty());
    }
}

void TestShellClose::countdownLength_data()
{
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<int>("seconds");
    QTest::newRow("unset") << QVariant() << 30;
    QTest::newRow("zero") << QVariant(0) << 30;
    QTest::newRow("negative") << QVariant(-5) << 30;
    QTest::newRow("one") << QVariant(1) << 1;
    QTest::newRow("ten") << QVariant(10) << 10;
    QTest::newRow("beyond the time line") << QVariant(5000000) << 2147483;
}

void TestShellClose::countdownLength()
{
    QFETCH(QVariant, setting);
    QFETCH(int, seconds);

    setMode(0);
    if (setting.isValid())
        app->configuration()->set("general", "shut-down-time", setting);
    int duration = -1;
    int startFrame = -1, endFrame = -1;
    QString text;
    CountdownHold hold;
    BoxWatcher watcher([&](QDialog* dialog) {
        QTimeLine* line = countdownLine();
        if (!line)
            return false;
        duration = line->duration();
        startFrame = line->startFrame();
        endFrame = line->endFrame();
        text = static_cast<BMessageBox*>(dialog)->text();
        ModalBox::findButton(dialog, QDialogButtonBox::Cancel)->click();
        return true;
    });
    app->requestSystemShutdown();
    QCOMPARE(duration, seconds * 1000);
    QCOMPARE(startFrame, seconds);
    QCOMPARE(endFrame, 0);
    QVERIFY2(text.contains(QStringLiteral(" %1 second/s").arg(seconds)), qPrintable(text));
    QVERIFY(platform->power.calls.isEmpty());
}

void TestShellClose::workEndingDuringTheCountdownOpensNoSecond()
{
    setMode(0);
    ModuleBusy::set(_down, true);
    ModalBox::answer(QDialogButtonBox::Yes);
    app->setShutdownSystem(true);

    int secondCountdowns = -1;
    BoxWatcher watcher([&](QDialog* dialog) {
        if (!countdownLine())
            return false;
        // A second countdown, should one open, is counted and cancelled.
        secondCountdowns = 0;
        BoxWatcher second([&secondCountdowns, dialog](QDialog* other) {
            if (other == dialog)
                return false;
            ++secondCountdowns;
            ModalBox::findButton(other, QDialogButtonBox::Cancel)->click();
            return true;
        });
        // A transfer starts and ends again while the count runs.
        ModuleBusy::set(_up, true);
        ModuleBusy::set(_up, false);
        ModalBox::findButton(dialog, QDialogButtonBox::Cancel)->click();
        return true;
    });
    ModuleBusy::set(_down, false);
    QCOMPARE(secondCountdowns, 0);
    QVERIFY(!ModalBox::active());
    QVERIFY(platform->power.calls.isEmpty());
}

// --- settings applied --------------------------------------------------------------------

void TestShellClose::onTopFlags_data()
{
    QTest::addColumn<bool>("panelOnTop");
    QTest::addColumn<bool>("likePanel");
    QTest::addColumn<bool>("modulesOnTop");
    QTest::newRow("both") << true << true << true;
    QTest::newRow("panel only") << true << false << false;
    QTest::newRow("like an ordinary panel") << false << true << false;
    QTest::newRow("none") << false << false << false;
}

void TestShellClose::onTopFlags()
{
    QFETCH(bool, panelOnTop);
    QFETCH(bool, likePanel);
    QFETCH(bool, modulesOnTop);
    IniFile::Ini* conf = app->configuration();
    conf->set("panel", "always-on-top", panelOnTop);
    conf->set("panel", "modules-always-on-top-like-panel", likePanel);
    app->applyConf();
    QCOMPARE(app->panel()->onTop(), panelOnTop);
    for (const QString& name : app->moduleWindowNameList())
        QCOMPARE(app->moduleWindow(name)->onTop(), modulesOnTop);
    conf->remove("panel", "always-on-top");
    conf->remove("panel", "modules-always-on-top-like-panel");
    app->applyConf();
    QVERIFY(!app->panel()->onTop());
}

void TestShellClose::applicationProxy_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("proxyType");
    QTest::addColumn<int>("proxyPort");
    QTest::newRow("http") << true << "http"
                          << "3128" << int(QNetworkProxy::HttpProxy) << 3128;
    QTest::newRow("socks5") << true << "socks5"
                            << "1080" << int(QNetworkProxy::Socks5Proxy) << 1080;
    QTest::newRow("other type") << true << "ftp"
                                << "21" << int(QNetworkProxy::HttpProxy) << 21;
    QTest::newRow("port not a number") << true << "http"
                                       << "eighty" << int(QNetworkProxy::HttpProxy) << 0;
    // A port no connection can use is never cut down to one it can.
    QTest::newRow("port above range") << true << "socks5"
                                      << "99999" << int(QNetworkProxy::Socks5Proxy) << 0;
    QTest::newRow("port 0") << true << "http"
                            << "0" << int(QNetworkProxy::HttpProxy) << 0;
    QTest::newRow("switched off") << false << "socks5"
                                  << "1080" << int(QNetworkProxy::NoProxy) << 0;
}

void TestShellClose::applicationProxy()
{
    QFETCH(bool, enabled);
    QFETCH(QString, type);
    QFETCH(QString, port);
    QFETCH(int, proxyType);
    QFETCH(int, proxyPort);

    IniFile::Ini* conf = app->configuration();
    conf->set("proxy", "enabled", enabled);
    conf->set("proxy", "type", type);
    conf->set("proxy", "host", "proxy.example");
    conf->set("proxy", "port", port);
    conf->set("proxy", "username", "walter");
    conf->set("proxy", "password", QString::fromUtf8("pässword").toUtf8().toBase64());
    QSignalSpy changed(app, &Application::connectionProxyChanged);

    // Applied and taken back without running the event loop in between: the
    // client's own connections to the stand-in never see the proxy.
    app->applyConf();
    const QNetworkProxy applied = QNetworkProxy::applicationProxy();
    const int changesFirst = changed.count();
    app->applyConf();
    const int changesSecond = changed.count();
    conf->removeSection("proxy");
    app->applyConf();
    const QNetworkProxy restored = QNetworkProxy::applicationProxy();

    QCOMPARE(int(applied.type()), proxyType);
    QCOMPARE(int(applied.port()), proxyPort);
    if (enabled) {
        QCOMPARE(applied.hostName(), QStringLiteral("proxy.example"));
        QCOMPARE(applied.user(), QStringLiteral("walter"));
        QCOMPARE(applied.password(), QString::fromUtf8("pässword"));
        QCOMPARE(changesFirst, 1);
        QCOMPARE(changed.count(), 2);
    } else {
        // The client already ran without a proxy: nothing changed.
        QVERIFY(applied.hostName().isEmpty() && applied.password().isEmpty());
        QCOMPARE(changesFirst, 0);
        QCOMPARE(changed.count(), 0);
    }
    // The same settings again change nothing.
    QCOMPARE(changesSecond, changesFirst);
    QCOMPARE(restored.type(), QNetworkProxy::NoProxy);
}

void TestShellClose::browserIntegrationIsAskedOnlyWhenSwitchedOn()
{
    // Without the integration switched on, applying the settings asks the
    // user nothing about browsers.
    app->configuration()->set("browser-integration", "browser-integration-enabled", false);
    bool asked = false;
    BoxWatcher watcher(noteAnyBox(&asked));
    app->applyConf();
    QVERIFY(!asked);
    app->configuration()->remove("browser-integration", "browser-integration-enabled");
}

// --- factory reset and the queues ------------------------------------------------------

namespace {

const QStringList queueFiles = {"queue-upload.ini",        "queue-download.ini",    "queue-upload-demo.ini",
                                "queue-download-demo.ini", "queue-download-17.ini", "queue-uploads.ini"};

void writeQueueFiles()
{
    for (const QString& name : queueFiles) {
        QFile f(QDir(BaseApplication::datalocation).filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[queue]\ncount=0\n");
    }
}

QStringList remainingQueueFiles()
{
    QStringList left;
    for (const QString& name : queueFiles) {
        if (QFile::exists(QDir(BaseApplication::datalocation).filePath(name)))
            left << name;
    }
    return left;
}

} // namespace

void TestShellClose::destroyQueuesKeepsTheFilesWithoutAccount()
{
    writeQueueFiles();
    const int downFrom = _down->calls().size();
    QVERIFY(!_up->queueIniFileName().endsWith("/queue-upload.ini"));
    app->destroyQueues();
    QCOMPARE(remainingQueueFiles(), QStringList() << "queue-upload.ini"
                                                  << "queue-download.ini"
                                                  << "queue-uploads.ini");
    QVERIFY(callsSince(_down, downFrom).contains("forceDropQueue"));
    // The uploader dropped its account's list: it holds none now.
    QVERIFY(_up->queueIniFileName().endsWith("/queue-upload.ini"));
}

void TestShellClose::factoryReset_data()
{
    QTest::addColumn<bool>("deleteUsersInfo");
    QTest::addColumn<bool>("deleteQueues");
    QTest::newRow("keep accounts and queues") << false << false;
    QTest::newRow("drop the queues") << false << true;
    QTest::newRow("drop everything") << true << true;
}

void TestShellClose::factoryReset()
{
    QFETCH(bool, deleteUsersInfo);
    QFETCH(bool, deleteQueues);

    QTRY_VERIFY_WITH_TIMEOUT(app->isLogged(), 60000);
    IniFile::Ini* conf = app->configuration();
    conf->set("userinfo-1", "login", "other");
    conf->set("panel", "opacity", 42);
    conf->set("general", "shut-down-time", 12);
    conf->write();
    writeQueueFiles();
    const int settingsFrom = ShellTestModules::settingsWindow(app)->calls().size();
    const int downFrom = _down->calls().size();
    const qint64 since = service->lastCallId();

    app->factorySetting(deleteUsersInfo, deleteQueues);

    // The settings went back to the factory values, in memory and on disk.
    QCOMPARE(conf->getVariable("panel", "opacity", QVariant()), conf->getDefaultVariable("panel", "opacity"));
    QVERIFY(!conf->hasVariable("general", "shut-down-time"));
    IniFile::Ini written(workPath("conf.ini"));
    QVERIFY(!written.hasVariable("general", "shut-down-time"));
    QCOMPARE(written.getString("userinfo", "login", QString()),
             deleteUsersInfo ? QString() : QString("demo"));
    QCOMPARE(written.getString("userinfo-1", "login", QString()),
             deleteUsersInfo ? QString() : QString("other"));
    QCOMPARE(remainingQueueFiles().size(), deleteQueues ? 3 : queueFiles.size());
    QCOMPARE(callsSince(_down, downFrom).contains("forceDropQueue"), deleteQueues);
    QVERIFY(ShellTestModules::settingsWindow(app)->calls().mid(settingsFrom).contains("updateUI"));

    if (!deleteUsersInfo) {
        // Logged in before: the kept account logs in again.
        QVERIFY(service->waitForCalls("Auth", 1, since, 60000));
        QTRY_VERIFY_WITH_TIMEOUT(app->isLogged(), 60000);
    } else {
        // Nothing to log in with: the login window is asked for.
        QVERIFY(!app->isLogged());
        QVERIFY(loginWindowRequests() > 0);
        // The next case logs in again with the demo account.
        conf->set("userinfo", "login", "demo");
        conf->set("userinfo", "password-hash",
                  QString::fromLatin1(QCryptographicHash::hash("demo", QCryptographicHash::Md5).toHex()));
        conf->write();
        app->netManager()->setUserAndHash("demo", conf->getString("userinfo", "password-hash", QString()));
        app->netManager()->login();
        QTRY_VERIFY_WITH_TIMEOUT(app->isLogged(), 60000);
    }
}

// --- crash tests --------------------------------------------------------------------------

namespace {
QStringList* capturedWarnings = nullptr;
QtMessageHandler previousHandler = nullptr;
void captureWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (capturedWarnings && type == QtWarningMsg)
        *capturedWarnings << text;
    if (previousHandler)
        previousHandler(type, context, text);
}
} // namespace

void TestShellClose::crashTestAsksFirst()
{
    QStringList warnings;
    capturedWarnings = &warnings;
    previousHandler = qInstallMessageHandler(captureWarnings);

    // Cancel: nothing is scheduled.
    QString seenTitle;
    QStringList seenButtons;
    BoxWatcher watcher([&](QDialog* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        if (!box)
            return false;
        seenTitle = box->windowTitle();
        for (QAbstractButton* b : box->buttons())
            seenButtons << b->text();
        box->button(QMessageBox::Cancel)->click();
        return true;
    });
    app->shouldICrash();
    QCOMPARE(seenTitle, QStringLiteral("Debug"));
    for (const char* name : {"Crash", "Fake Crash", "Assert"})
        QVERIFY2(seenButtons.contains(QLatin1String(name)), name);

    // "Fake Crash": a warning a moment later, and the client goes on.
    BoxWatcher fakeCrash([](QDialog* dialog) {
        QAbstractButton* b = buttonByText(dialog, "Fake Crash");
        if (!b)
            return false;
        b->click();
        return true;
    });
    app->shouldICrash();
    QTRY_VERIFY_WITH_TIMEOUT(warnings.join('\n').contains("doFakeCrash"), 30000);
    QVERIFY(warnings.join('\n').contains("faking killself"));

    qInstallMessageHandler(previousHandler);
    capturedWarnings = nullptr;
}

void TestShellClose::crashTestsEndTheProcess_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("line");
    QTest::newRow("crash") << "Crash"
                           << "doCrash";
    QTest::newRow("assert") << "Assert"
                            << "doAssert";
}

void TestShellClose::crashTestsEndTheProcess()
{
    QFETCH(QString, choice);
    QFETCH(QString, line);
    // This program again, as a client whose user chooses the crash test.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VK_CRASH_CHOICE", choice);
    // Its files stay inside ours: a crash leaves them behind.
    env.insert("VK_CRASH_DIR", workPath("crash-" + choice));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForStarted(60000));
    QVERIFY(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    QVERIFY2(output.contains(line.toUtf8()) && output.contains("killself"), output.right(2000).constData());
    QVERIFY2(!output.contains("still running"), output.right(2000).constData());
    QVERIFY(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0);
}

namespace {

// The client of a crash-test child: started without the service, the box
// answered with the choice, then the main loop until the process ends.
int runCrashChild(int appArgc, char** appArgv, const QString& choice)
{
    auto* application = new Application(appArgc, appArgv, true);
    LoginWindowRequests::attach(application);
    application->init(appArgc, appArgv);
    BoxWatcher watcher([choice](QDialog* dialog) {
        QAbstractButton* b = buttonByText(dialog, choice);
        if (!b)
            return false;
        b->click();
        return true;
    });
    application->shouldICrash();
    // Ends by the crash test; the time-out only reports that it did not.
    QTimer::singleShot(60000, [] {
        std::fprintf(stderr, "still running\n");
        QCoreApplication::exit(0);
    });
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    const QString crashChoice = qEnvironmentVariable("VK_CRASH_CHOICE");
    std::unique_ptr<QTemporaryDir> dir;
    if (crashChoice.isEmpty()) {
        dir.reset(new QTemporaryDir);
        workRoot = dir->path();
    } else {
        workRoot = qEnvironmentVariable("VK_CRASH_DIR");
    }
    QDir().mkpath(workRoot);
    QDir().mkpath(workPath("config"));
    qputenv("XDG_CONFIG_HOME", workPath("config").toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Power, login items and the rest never reach the real system.
    Platform::FakePlatform fakes;
    platform = &fakes;
    Platform::useFakeApplicationEvents();
    {
        IniFile::Ini conf(workPath("conf.ini"));
        conf.set("panel", "panel-at-start", "show");
        conf.write();
    }

    BaseApplication::mainInit(QStringLiteral("VkShellCloseTest%1").arg(QCoreApplication::applicationPid()),
                              QStringLiteral("2.0.5"));
    ShellTestModules::registerAll();

    ShellArguments args(argv[0], workRoot);
    int& appArgc = args.argc();
    char** appArgv = args.argv();

    if (!crashChoice.isEmpty())
        return runCrashChild(appArgc, appArgv, crashChoice);

    int result = 0;
    {
        auto* application = new Application(appArgc, appArgv, true);
        LoginWindowRequests::attach(application);
        LocalServiceRunner svc(LocalServiceRunner::demoFixture());
        service = &svc;
        // The stand-in and no update check sit in the defaults layer, so
        // that a reset to the factory values keeps them.
        IniFile::Ini* defaults = application->configuration()->defaultIni();
        if (svc.start()) {
            const QVariantMap settings = svc.clientSettings();
            for (auto it = settings.cbegin(); it != settings.cend(); ++it)
                defaults->set(it.key().section('/', 0, 0), it.key().section('/', 1), it.value());
        }
        defaults->set("repository", "updater", false);
        application->configuration()->set("userinfo", "login", "demo");
        application->configuration()->set(
            "userinfo", "password-hash",
            QString::fromLatin1(QCryptographicHash::hash("demo", QCryptographicHash::Md5).toHex()));
        application->init(appArgc, appArgv);
        waitForModules(application);
        TestShellClose tests;
        result = QTest::qExec(&tests, argc, argv);
        delete application;
    }
    return result;
}

#include "tst_shellclose.moc"
