// The transmission window base through a small concrete window: session
// action sequences with their start and finish signals, tabs from a style
// sheet, sort buttons, drag-and-drop modes, the empty-queue page, the global
// pause and the shutdown test.
// vk-test-labels: unit gui
#include "inifile.h"
#include "netreqfilemodel.h"
#include "netreqfiletreeview.h"
#include "queuetestutil.h"
#include "ibutton.h"
#include "numbers.h"
#include "systools.h"
#include "transmissionwindow.h"

#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

using namespace QueueTest;

// Counts tabs inserted, i.e. how often the tabs were built.
class CountingTabBar : public QTabBar
{
public:
    using QTabBar::QTabBar;
    int inserted = 0;

protected:
    void tabInserted(int index) override
    {
        ++inserted;
        QTabBar::tabInserted(index);
    }
};

class TestTransmissionWindow : public TransmissionWindow
{
    Q_OBJECT
public:
    explicit TestTransmissionWindow(QWidget* parent = nullptr)
        : TransmissionWindow(QStringLiteral("downloader"), QStringLiteral("Test"), parent)
    {
        auto* box = new QWidget(this);
        auto* layout = new QVBoxLayout(box);
        _bar = new CountingTabBar(box);
        _stack = new QStackedWidget(box);
        _view = new NetReqFileTreeView;
        _stack->addWidget(new QLabel(QStringLiteral("empty")));
        _stack->addWidget(_view);
        layout->addWidget(_bar);
        layout->addWidget(_stack);
        box->resize(400, 300);

        _tabStates.insert(QStringLiteral("Queue"),
                          {NetReqFile::Queued, NetReqFile::Transmiting, NetReqFile::Paused, NetReqFile::Error,
                           NetReqFile::Suspended});
        _tabStates.insert(QStringLiteral("Done"), {NetReqFile::Transmited});
        _tabList = QStringList{QStringLiteral("Queue"), QStringLiteral("Done")};
        _tabListSortButtons = QStringList{QStringLiteral("none"), QStringLiteral("up")};
        _tabListDragDropModes = QStringList{QStringLiteral("all"), QStringLiteral("none")};
        recreateTabs();
        connect(_bar, &QTabBar::currentChanged, this, &TestTransmissionWindow::currentTabChanged);
        connect(_view, &NetReqFileTreeView::removeRequest, this, &TestTransmissionWindow::remove);
        updateTransmissionFile(NetReqFile(), QStringLiteral("reset"), false);
        currentTabChanged(0);
    }

    void updateProgressUI() override { ++progressUpdates; }
    void forceDropQueue() override {}
    QString queueIniFileName() const override { return QString(); }
    void reloadQueue() override {}
    void writeQueue() override { ++queueWrites; }
    void doQueueAction(const QString& action, const NetReqFileList& items) override
    {
        actions << action;
        actionItems = items;
        if (action == QLatin1String("pause"))
            for (const NetReqFile& i : items)
                stopTransmission(i, NetReqFile::Paused, false);
    }
    NetReqFileTreeView* netReqFileTreeView() const override { return _view; }
    QTabBar* tabBar() const override { return _bar; }
    QStackedWidget* stackedWidget() const override { return _stack; }
    bool startTransmission(const NetReqFile& item, bool flag) override
    {
        if (refuseStart.contains(item.fileLinkId()))
            return false;
        return TransmissionWindow::startTransmission(item, flag);
    }

    QTimer* schedulerTimer() const { return transferQueue()->passTimer(); }
    using TransmissionWindow::currentTabChanged;
    using TransmissionWindow::toggle;
    qint64 limit() const { return transferQueue()->limit(); }

    CountingTabBar* _bar;
    QStackedWidget* _stack;
    NetReqFileTreeView* _view;
    int progressUpdates = 0;
    int queueWrites = 0;
    QStringList actions;
    NetReqFileList actionItems;
    QList<qint64> refuseStart;
    bool loginInProgress = false;
    bool passAsksAgain = false;

protected:
    void slotAvailable() override
    {
        ++slotCalls;
        // A pass that starts nothing and asks for the next one.
        if (passAsksAgain)
            scheduleNextTransmission();
    }
    void confChanged() override {}
    void loggedChanged(bool) override {}
    void updateDynamicTooltips() override { ++tooltipUpdates; }
    void queueContextMenuRequested(const QPoint&) override {}
    void transmissionTotalProgress(qint64, qint64) override {}
    void queueItemField(const QString&, const QModelIndex&) override {}
    bool isLoginInProgress() const override { return loginInProgress; }

public:
    int slotCalls = 0;
    int tooltipUpdates = 0;
};

// The same window with the shared progress line: speed, remaining time,
// share done and the pause button.
class LineWindow : public TestTransmissionWindow
{
    Q_OBJECT
public:
    LineWindow()
    {
        line.speedLabel = new QLabel(QStringLiteral("Speed:"), this);
        line.speedValue = new QLabel(this);
        line.progress = new QLabel(this);
        line.etaLabel = new QLabel(QStringLiteral("Time remaining:"), this);
        line.etaValue = new QLabel(this);
        line.pause = new IButton(this);
        line.pause->setCheckable(true);
        line.pause->setEnabled(false);
        setProgressLine(line);
    }
    void updateProgressUI() override { TransmissionWindow::updateProgressUI(); }
    using TransmissionWindow::setEstimateSettledOnly;
    // A transfer of `size` bytes started from its first byte, its speed
    // measured on the scripted clock *now.
    NetReqFile startTransfer(const QString& id, qint64 size, const qint64* now)
    {
        rateMeter().setClock([now] { return *now; });
        NetReqFile f = item(id);
        f.setSize(size);
        f.setBytesTransmited(0);
        _view->append(f);
        f.setState(NetReqFile::Transmiting);
        startTransmission(f, false);
        updateProgressUI();
        return f;
    }
    // What a transfer's progress report does.
    void report(NetReqFile& item, qint64 bytes)
    {
        setTransmittedBytes(item, bytes);
        showRate();
        updateProgressUI();
    }
    ProgressLine line;

protected:
    bool isLoggedIn() const override { return true; }
};

class TstTransmissionWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    IniFile::Ini* settings = nullptr;

    // Lets every 1 ms timer started so far fire: a later timer fires after
    // them, whatever the machine's load.
    static void settleTimers()
    {
        QTimer sentinel;
        sentinel.setSingleShot(true);
        QSignalSpy fired(&sentinel, &QTimer::timeout);
        sentinel.start(2);
        QVERIFY(fired.wait(30000));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(loadSkin());
        NetReqFile::registerMetaType();
        settings = new IniFile::Ini(dir.filePath(QStringLiteral("conf.ini")));
        conf0 = settings;
    }
    void cleanupTestCase()
    {
        conf0 = nullptr;
        delete settings;
    }

    void sessionSequences_data();
    void sessionSequences();
    void progressRefreshOncePerList();
    void canShutdownSystem();
    void tabListFromStyleSheet();
    void sortButtons();
    void dragAndDropModes();
    void emptyQueuePage();
    void toggleWritesSettingAtOnce();
    void resumeRestartsPausedItems();
    void scheduler();
    void rateAndRemainingTime();
    void settledEstimatesOnly();
    void connectingMovesNothing();
    void waitingForServiceShowsNoSpeed();
};

void TstTransmissionWindow::sessionSequences_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("expected");

    // T bytes total, B bytes transmitted, F files total, D files done,
    // A active, S session items; then the start and finish signals.
    // clang-format off
    QTest::newRow("two starts") << "start 1; start 2" << "T2000 B200 F2 D0 A2 S2 start1 finish0 busy";
    QTest::newRow("both done") << "start 1; start 2; done 1; done 2" << "T0 B0 F0 D0 A0 S0 start1 finish1 idle";
    QTest::newRow("pause keeps the session") << "start 1; pause 1" << "T1000 B100 F1 D0 A0 S1 start1 finish0 idle";
    QTest::newRow("start after pause restarts work") << "start 1; pause 1; start 2" << "T2000 B200 F2 D0 A1 S2 start2 finish0 busy";
    QTest::newRow("suspend stays active") << "start 1; suspend 1" << "T1000 B100 F1 D0 A1 S1 start1 finish0 busy";
    QTest::newRow("remove finished item") << "start 1; start 2; done 1; remove 1" << "T1000 B100 F1 D0 A1 S1 start1 finish0 busy";
    QTest::newRow("remove item outside session") << "start 1; remove 9" << "T1000 B100 F1 D0 A1 S1 start1 finish0 busy";
    QTest::newRow("error ends the session") << "start 1; error 1" << "T0 B0 F0 D0 A0 S0 start1 finish1 idle";
    QTest::newRow("error of one of two") << "start 1; start 2; error 2" << "T1000 B100 F1 D0 A1 S1 start1 finish0 busy";
    QTest::newRow("update corrects once") << "add 1; update 1; update 1" << "T1050 B100 F1 D0 A0 S1 start0 finish0 idle";
    QTest::newRow("add then start adds once") << "add 1; start 1" << "T1000 B100 F1 D0 A1 S1 start1 finish0 busy";
    QTest::newRow("reset") << "start 1; reset" << "T0 B0 F0 D0 A0 S0 start1 finish0 idle";
    QTest::newRow("unknown action") << "start 1; jump 1" << "T1000 B100 F1 D0 A1 S1 start1 finish0 busy";
    // clang-format on
}

void TstTransmissionWindow::sessionSequences()
{
    QFETCH(QString, steps);
    QFETCH(QString, expected);

    const QString queue = dir.filePath(QStringLiteral("queue-%1.ini").arg(QTest::currentDataTag()));
    TestTransmissionWindow w;
    w._view->_fileModel->resetList(queue);
    QHash<qint64, NetReqFile> items;
    for (qint64 id : {1, 2, 9}) {
        NetReqFile f = item(QStringLiteral("Q%1").arg(id));
        f.setBytesTransmited(100);
        f.setAction(NetRequester::Queue);
        items.insert(id, f);
        w._view->append(f);
    }
    QSignalSpy started(&w, &ModuleWindow::moduleStartWork);
    QSignalSpy finished(&w, &ModuleWindow::moduleFinishedWork);

    bool corrected = false;
    for (const QString& step : steps.split(QStringLiteral("; "))) {
        const QStringList words = step.split(QLatin1Char(' '));
        NetReqFile f = items.value(words.value(1).toLongLong());
        const QString verb = words.first();
        if (verb == QLatin1String("done")) {
            f.setState(NetReqFile::Transmited);
            QVERIFY(w.stopTransmission(f, NetReqFile::Transmited, false));
        } else if (verb == QLatin1String("pause")) {
            QVERIFY(w.stopTransmission(f, NetReqFile::Paused, false));
        } else if (verb == QLatin1String("suspend")) {
            QVERIFY(w.stopTransmission(f, NetReqFile::Suspended, false));
        } else if (verb == QLatin1String("error")) {
            QVERIFY(w.stopTransmission(f, NetReqFile::Error, false));
        } else if (verb == QLatin1String("start")) {
            QVERIFY(w.startTransmission(f, false));
        } else if (verb == QLatin1String("update")) {
            // The first correction: the size was 950 before it became 1000.
            if (!corrected) {
                f.setUserData("updateFileSize", 950);
                corrected = true;
            }
            w.updateTransmissionFile(f, verb, false);
            QVERIFY(!f.hasUserData("updateFileSize"));
        } else {
            w.updateTransmissionFile(f, verb, false);
        }
    }
    settleTimers();
    const TransmissionWindow::TransmitSession& s = w.session();
    const QString got = QStringLiteral("T%1 B%2 F%3 D%4 A%5 S%6 start%7 finish%8 %9")
                            .arg(s.bytesTotal)
                            .arg(s.bytesTransmitted)
                            .arg(s.filesTotal)
                            .arg(s.filesDone)
                            .arg(s.activeFiles.size())
                            .arg(s.sessionFiles.size())
                            .arg(started.count())
                            .arg(finished.count())
                            .arg(w.isBusy() ? QStringLiteral("busy") : QStringLiteral("idle"));
    QCOMPARE(got, expected);
    // A session end writes the queue file at once when the list changed.
    QCOMPARE(QFile::exists(queue), finished.count() > 0);
}

void TstTransmissionWindow::progressRefreshOncePerList()
{
    TestTransmissionWindow w;
    const int before = w.progressUpdates;
    w.updateTransmissionFiles(items(QStringLiteral("Q1 Q2 Q3")), QStringLiteral("add"), true);
    QCOMPARE(w.progressUpdates, before + 1);
    QCOMPARE(w.session().filesTotal, qint64(3));
    w.updateTransmissionFiles(items(QStringLiteral("Q4")), QStringLiteral("add"), false);
    QCOMPARE(w.progressUpdates, before + 1);
}

void TstTransmissionWindow::canShutdownSystem()
{
    TestTransmissionWindow w;
    NetReqFile a = item(QStringLiteral("Q1"));
    QVERIFY(w.canShutdownSystem());
    w.updateTransmissionFile(a, QStringLiteral("add"), false);
    w.loginInProgress = true;
    QVERIFY(!w.canShutdownSystem()); // a queued item will run after the login
    a.setState(NetReqFile::Suspended);
    QVERIFY(!w.canShutdownSystem());
    a.setState(NetReqFile::Paused);
    QVERIFY(w.canShutdownSystem());
    w.loginInProgress = false;
    a.setState(NetReqFile::Queued);
    QVERIFY(w.canShutdownSystem());
    w.startTransmission(a, false);
    w.stopTransmission(a, NetReqFile::Suspended, false);
    QVERIFY(!w.canShutdownSystem());
}

void TstTransmissionWindow::tabListFromStyleSheet()
{
    TestTransmissionWindow w;
    QCOMPARE(w._bar->count(), 2);
    w._bar->inserted = 0;
    w.ensurePolished();
    QCOMPARE(w.tabList(), (QStringList{"Queue", "Done", "Extra"}));
    QCOMPARE(w._bar->inserted, 3);
    QCOMPARE(w._bar->tabText(2), QStringLiteral("Extra"));
    // The same list again, as a list or as one string: no rebuild.
    w.setTabList(QStringList{"Queue", "Done", "Extra"});
    w.setTabList(QStringList{"Queue  Done Extra"});
    QCOMPARE(w._bar->inserted, 3);
    QCOMPARE(w.tabIndex(QStringLiteral("Extra")), 2);
    QCOMPARE(w.tabIndex(QStringLiteral("Nope")), -1);
    // Sort buttons by position; "none" and a missing entry give none.
    w.setTabListSortButtons(QStringList{"none up"});
    QVERIFY(!w._bar->tabButton(0, QTabBar::RightSide));
    QVERIFY(w._bar->tabButton(1, QTabBar::RightSide));
    QVERIFY(!w._bar->tabButton(2, QTabBar::RightSide));
    QVERIFY(!w._bar->usesScrollButtons());
}

void TstTransmissionWindow::sortButtons()
{
    TestTransmissionWindow w;
    auto* button = qobject_cast<IButton*>(w._bar->tabButton(1, QTabBar::RightSide));
    QVERIFY(button);
    QCOMPARE(button->baseIconName(), QStringLiteral("arrow-up"));
    QVERIFY(w._view->_proxyModel->isReverseOrder(1));
    QCOMPARE(w._bar->currentIndex(), 0);
    button->click();
    QCOMPARE(button->baseIconName(), QStringLiteral("arrow-down"));
    QVERIFY(!w._view->_proxyModel->isReverseOrder(1));
    QCOMPARE(w._bar->currentIndex(), 1);
    QCOMPARE(w._view->_proxyModel->sortOrder(), Qt::AscendingOrder);
    button->click();
    QCOMPARE(button->baseIconName(), QStringLiteral("arrow-up"));
    QCOMPARE(w._view->_proxyModel->sortOrder(), Qt::DescendingOrder);
    // A tab without a button is left alone.
    w.refreshSortButton(0, 1);
    QVERIFY(!w._view->_proxyModel->isReverseOrder(0));
}

void TstTransmissionWindow::dragAndDropModes()
{
    TestTransmissionWindow w;
    w.setTabListDragDropModes(QStringList{"all"});
    w.currentTabChanged(0);
    QCOMPARE(w._view->dragDropMode(), QAbstractItemView::DragDrop);
    w.currentTabChanged(1);
    QCOMPARE(w._view->dragDropMode(), QAbstractItemView::NoDragDrop);
    w.setTabListDragDropModes(QStringList{"drop drag"});
    QCOMPARE(w._view->dragDropMode(), QAbstractItemView::DragOnly);
    w.setDragAndDrop(0);
    QCOMPARE(w._view->dragDropMode(), QAbstractItemView::DropOnly);
}

void TstTransmissionWindow::emptyQueuePage()
{
    TestTransmissionWindow w;
    QCOMPARE(w._stack->currentIndex(), 0);
    w.currentTabChanged(1);
    QCOMPARE(w._stack->currentIndex(), 1);
    // A running session keeps the view even with no row shown.
    w.updateTransmissionFile(item(QStringLiteral("Q1")), QStringLiteral("add"), false);
    w.currentTabChanged(0);
    QCOMPARE(w._stack->currentIndex(), 1);
    w.updateTransmissionFile(NetReqFile(), QStringLiteral("reset"), false);
    w.currentTabChanged(0);
    QCOMPARE(w._stack->currentIndex(), 0);
    w._view->append(item(QStringLiteral("Q5")));
    w.currentTabChanged(0);
    QCOMPARE(w._stack->currentIndex(), 1);
}

void TstTransmissionWindow::toggleWritesSettingAtOnce()
{
    TestTransmissionWindow w;
    QSignalSpy paused(&w, &TransmissionWindow::paused);
    NetReqFile a = item(QStringLiteral("S1"));
    w.startTransmission(a, false);
    w.toggle(true);
    QVERIFY(w.isGloballyPaused());
    IniFile::Ini onDisk(dir.filePath(QStringLiteral("conf.ini")));
    QVERIFY(onDisk.getBool("downloader", "global-pause", false));
    QCOMPARE(w.actions, QStringList{QStringLiteral("pause")});
    QCOMPARE(w.actionItems.size(), 1);
    QVERIFY(!w.isBusy());
    QCOMPARE(paused.count(), 1);
    QCOMPARE(paused.first().at(0).toBool(), true);
    QCOMPARE(w.tooltipUpdates, 1);

    w.toggle(false);
    IniFile::Ini again(dir.filePath(QStringLiteral("conf.ini")));
    QVERIFY(!again.getBool("downloader", "global-pause", true));
    QVERIFY(!w.isGloballyPaused());
}

void TstTransmissionWindow::resumeRestartsPausedItems()
{
    TestTransmissionWindow w;
    NetReqFile a = item(QStringLiteral("P1"));
    NetReqFile b = item(QStringLiteral("P2"));
    NetReqFile c = item(QStringLiteral("T3"));
    w._view->append(a);
    w._view->append(b);
    for (const NetReqFile& i : {a, b, c})
        w.updateTransmissionFile(i, QStringLiteral("add"), false);
    w.refuseStart << 2;
    w.toggle(false);
    QVERIFY(w.isActive(a));
    QVERIFY(!w.isActive(b));
    QCOMPARE(b.state(), NetReqFile::Queued);
    QCOMPARE(c.state(), NetReqFile::Transmited);
    QVERIFY(w.schedulerTimer()->isActive());
    QCOMPARE(w.queueWrites, 1);
}

void TstTransmissionWindow::scheduler()
{
    TestTransmissionWindow w;
    QSignalSpy timeout(w.schedulerTimer(), &QTimer::timeout);
    // A freed slot starts the next pass as soon as the event loop is back;
    // requests until then make one pass.
    QMetaObject::invokeMethod(&w, "scheduleNextTransmission");
    QMetaObject::invokeMethod(&w, "scheduleNextTransmission");
    QVERIFY(w.schedulerTimer()->isActive());
    QCOMPARE(w.schedulerTimer()->interval(), 0);
    QVERIFY(timeout.wait(30000));
    QCOMPARE(w.slotCalls, 1);
    // A pass that asks for the next one from inside waits the coalescing
    // delay instead of spinning.
    w.passAsksAgain = true;
    QMetaObject::invokeMethod(&w, "scheduleNextTransmission");
    QVERIFY(timeout.wait(30000));
    QCOMPARE(w.slotCalls, 2);
    QVERIFY(w.schedulerTimer()->isActive());
    QCOMPARE(w.schedulerTimer()->interval(), 250);
    // ... and an outside request meanwhile does not wait for it.
    QMetaObject::invokeMethod(&w, "scheduleNextTransmission");
    QCOMPARE(w.schedulerTimer()->interval(), 0);
    w.passAsksAgain = false;
    QMetaObject::invokeMethod(&w, "scheduleNextTransmission");
    QMetaObject::invokeMethod(&w, "stopScheduler");
    QVERIFY(!w.schedulerTimer()->isActive());
    w.setTransmissionLimitK(3);
    QCOMPARE(w.limit(), qint64(3072));
}

// The speed is the bytes of the last seconds over their real time, from the
// first second on; the remaining time follows from it; a stall reads as 0.
void TstTransmissionWindow::rateAndRemainingTime()
{
    LineWindow w;
    qint64 now = 100000;
    // 1.5 MB in 5 s, then 15.5 s of the rest at the same speed.
    NetReqFile f = w.startTransfer(QStringLiteral("T1"), 6150000, &now);
    QVERIFY(w.isActive(f));
    QVERIFY(w.line.pause->isEnabled());
    QVERIFY(w.line.speedValue->text().isEmpty());

    // 300,000 B/s in uneven chunks, as a network read delivers them.
    qint64 bytes = 0;
    auto stream = [&](qint64 ms) {
        for (qint64 t = 0; t < ms; t += 50) {
            now += 50;
            bytes += (t / 50) % 2 == 0 ? 20000 : 10000;
            w.report(f, bytes);
        }
    };
    auto near = [](qint64 got, qint64 want) { return qAbs(got - want) <= want / 50; };
    stream(1000);
    QVERIFY2(near(w.transmissionRate(), 300000), qPrintable(QString::number(w.transmissionRate())));
    QCOMPARE(w.line.speedValue->text(),
             humanReadableNumber(w.transmissionRate(), QStringLiteral("B/s"), QString(), 1));
    stream(4000);
    QCOMPARE(bytes, qint64(1500000));
    QVERIFY2(near(w.transmissionRate(), 300000), qPrintable(QString::number(w.transmissionRate())));
    QCOMPARE(w.line.etaValue->text(), QStringLiteral("16s"));
    QCOMPARE(w.line.progress->text(), QStringLiteral("24% (0 out of 1 file(s))"));
    QVERIFY(w.line.speedLabel->toolTip().contains(QStringLiteral("16s")));

    // A stall: nothing arrives for longer than the window.
    now += 6000;
    w.report(f, bytes);
    QCOMPARE(w.transmissionRate(), qint64(0));
    QCOMPARE(w.line.etaValue->text(), QStringLiteral("--"));

    // Nothing transmits: the speed line is empty.
    QVERIFY(w.stopTransmission(f, NetReqFile::Paused, false));
    f.setState(NetReqFile::Paused);
    w.report(f, bytes);
    QVERIFY(w.line.speedValue->text().isEmpty());
    QVERIFY(w.line.etaValue->text().isEmpty());
}

// A window whose first seconds of each transfer read faster than it goes
// (an upload's count takes in the buffers on the way) shows its speed and
// remaining time only once the speed is steady; until then it says that it
// measures, never a number that misleads.
void TstTransmissionWindow::settledEstimatesOnly()
{
    LineWindow w;
    w.setEstimateSettledOnly(true);
    qint64 now = 100000;
    NetReqFile f = w.startTransfer(QStringLiteral("T2"), 20000000, &now);
    QVERIFY(w.isActive(f));

    qint64 bytes = 0;
    auto stream = [&](qint64 bytesPerSecond, qint64 ms) {
        for (qint64 t = 0; t < ms; t += 50) {
            now += 50;
            bytes += bytesPerSecond / 20;
            w.report(f, bytes);
        }
    };
    // The buffers on the way take 2 MB in the first second, then the
    // service reads 384,000 B/s.
    stream(2000000, 1000);
    QCOMPARE(w.line.speedValue->text(), QStringLiteral("measuring…"));
    QCOMPARE(w.line.etaValue->text(), QStringLiteral("measuring…"));
    stream(384000, 4000);
    QCOMPARE(w.transmissionRate(), qint64(-1));
    QCOMPARE(w.line.speedValue->text(), QStringLiteral("measuring…"));
    // A whole window at the service's pace: the speed and the time left
    // at it.
    stream(384000, 5000);
    const qint64 rate = w.transmissionRate();
    QVERIFY2(qAbs(rate - 384000) <= 384000 / 50, qPrintable(QString::number(rate)));
    QCOMPARE(w.line.speedValue->text(), humanReadableNumber(rate, QStringLiteral("B/s"), QString(), 1));
    QCOMPARE(w.line.etaValue->text(), etaString(rate, f.size() - bytes, 50));
}

// A transfer that connects, or asks the service first, moves nothing: the
// speed line says it connects (no speed, not one being measured), and the
// window tells the tray that nothing moves; once bytes move the line
// measures them. A transfer that waits for its next try leaves the line
// empty.
void TstTransmissionWindow::connectingMovesNothing()
{
    LineWindow w;
    w.setEstimateSettledOnly(true);
    QSignalSpy moving(&w, &ModuleWindow::movingBytesChanged);
    qint64 now = 100000;
    NetReqFile f = item(QStringLiteral("C1"));
    f.setSize(20000000);
    f.setBytesTransmited(5000000);
    w.rateMeter().setClock([&now] { return now; });
    w._view->append(f);
    f.setState(NetReqFile::Transmiting);
    w.transferQueue()->setConnecting(f, TransferQueue::checkingWithService);
    w.startTransmission(f, false);
    w.updateProgressUI();
    w.updateProgressUI();
    QVERIFY(w.isBusy());
    QVERIFY(!w.isMovingBytes());
    QCOMPARE(w.line.speedValue->text(), QStringLiteral("connecting…"));
    QCOMPARE(w.line.etaValue->text(), QStringLiteral("connecting…"));
    QVERIFY(w.line.speedValue->toolTip().contains(QStringLiteral("once bytes move")));
    QCOMPARE(w.line.progress->text(), QStringLiteral("25% (0 out of 1 file(s))"));
    // The post that follows connects too; the bytes the service kept are
    // no movement.
    w.transferQueue()->setConnecting(f, TransferQueue::connectingToService);
    w.transferQueue()->setTransmittedBytes(f, 5000000, false);
    QCOMPARE(w.line.speedValue->text(), QStringLiteral("connecting…"));
    QVERIFY(moving.isEmpty());

    now += 50;
    w.report(f, 5100000);
    QVERIFY(w.isMovingBytes());
    QCOMPARE(moving.count(), 1);
    QCOMPARE(w.line.speedValue->text(), QStringLiteral("measuring…"));

    // Lost: it waits for its next try.
    w.stopTransmission(f, NetReqFile::Paused, false);
    f.setState(NetReqFile::Suspended);
    w.transferQueue()->change(f, TransferQueue::Change::Suspend);
    QVERIFY(!w.isMovingBytes());
    QVERIFY(w.line.speedValue->text().isEmpty());
    QVERIFY(w.line.etaValue->text().isEmpty());
    QVERIFY(w.line.speedValue->toolTip().isEmpty());
}

// A transfer whose bytes stop moving on the way (the service takes none of
// them) shows no speed: the line says it waits, not a speed falling towards
// nothing, and the window tells the tray that nothing moves. Both come
// back as soon as its bytes flow again, before its count grows.
void TstTransmissionWindow::waitingForServiceShowsNoSpeed()
{
    LineWindow w;
    w.setEstimateSettledOnly(false);
    QSignalSpy moving(&w, &ModuleWindow::movingBytesChanged);
    qint64 now = 100000;
    NetReqFile f = w.startTransfer(QStringLiteral("W1"), 20000000, &now);
    for (int i = 1; i <= 30; ++i) {
        now += 100;
        w.report(f, i * 40000);
    }
    QVERIFY(w.isMovingBytes());
    const QString speed = w.line.speedValue->text();
    QVERIFY2(speed.endsWith(QStringLiteral("B/s")), qPrintable(speed));

    w.transferQueue()->setConnecting(f, TransferQueue::waitingForService);
    QVERIFY(!w.isMovingBytes());
    QCOMPARE(moving.count(), 2);
    QCOMPARE(moving.last().at(0).toBool(), false);
    QCOMPARE(w.line.speedValue->text(), QStringLiteral("waiting…"));
    QCOMPARE(w.line.etaValue->text(), QStringLiteral("waiting…"));
    QVERIFY2(w.line.speedValue->toolTip().contains(QStringLiteral("once bytes move again")),
             qPrintable(w.line.speedValue->toolTip()));
    QVERIFY(w.isBusy());
    QVERIFY(!w.isWaitingForConnection());

    w.transferQueue()->setFlowing(f);
    QVERIFY(w.isMovingBytes());
    QCOMPARE(moving.count(), 3);
    QCOMPARE(moving.last().at(0).toBool(), true);
    QVERIFY2(w.line.speedValue->text().endsWith(QStringLiteral("B/s")),
             qPrintable(w.line.speedValue->text()));
    QVERIFY(!w.line.speedValue->toolTip().contains(QStringLiteral("once bytes move again")));
}

QTEST_MAIN(TstTransmissionWindow)
#include "tst_transmissionwindow.moc"
