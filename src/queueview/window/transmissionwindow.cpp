/*
 * Implements a module window that wraps a TransferQueue. Queue signals drive the speed and
 * remaining-time labels, the progress line and the work-started and work-finished notifications of
 * the module. The tab bar is built from three lists set by the style sheet: tab names, sort
 * buttons and drag-and-drop modes. Each tab becomes a filter set of item states on the tree view.
 * Shared state is the queue's session, the rate meter with its _rateStarted flag and one-second
 * timer, and the _line widgets, whose pause button being enabled marks the progress line as shown.
 */
#include "transmissionwindow.h"

#include "bdebug.h"
#include "ibutton.h"
#include "elidinglabel.h"
#include "modulehost.h"
#include "netreqfilemodel.h"
#include "netreqfiletreeview.h"
#include "netprotokiv.h"
#include "numbers.h"
#include "settings.h"
#include "systools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>

TransmissionWindow::TransmissionWindow(const QString& name, const QString& title, QWidget* parent,
                                       ModuleHost* host)
    : ModuleWindow(name, title, parent, host)
{
    _queue = new TransferQueue(name, this);
    connect(_queue, &TransferQueue::passRequested, this, &TransmissionWindow::slotAvailable);
    // A queue reset clears _rateStarted, so the next workStarted measures the speed from zero.
    connect(_queue, &TransferQueue::changing, this, [this](const NetReqFile&, TransferQueue::Change change) {
        if (change == TransferQueue::Change::Reset)
            _rateStarted = false;
    });
    connect(_queue, &TransferQueue::workStarted, this, &TransmissionWindow::workStarted);
    connect(_queue, &TransferQueue::sessionEnded, this, &TransmissionWindow::sessionEnded);
    connect(_queue, &TransferQueue::progressChanged, this, &TransmissionWindow::updateProgressUI);
    connect(_queue, &TransferQueue::bytesMoved, this,
            [this](qint64 bytes, bool paced) { _rate.add(bytes, paced); });
    connect(_queue, &TransferQueue::waitingForConnectionChanged, this,
            &TransmissionWindow::waitingForConnectionChanged);
    // Whether bytes move or the transfers only connect: the speed line and
    // the tray follow.
    connect(_queue, &TransferQueue::speedChanged, this, &TransmissionWindow::showRate);
    connect(_queue, &TransferQueue::movingChanged, this, &TransmissionWindow::movingBytesChanged);
    // While bytes move, this timer refreshes the speed and time once a second; showRate and
    // updateProgressUI stop it when nothing moves or the line goes away.
    _rateTimer = new QTimer(this);
    _rateTimer->setInterval(1000);
    connect(_rateTimer, &QTimer::timeout, this, &TransmissionWindow::showRate);
}

TransmissionWindow::~TransmissionWindow() = default;

void TransmissionWindow::pairShutdownControls(QCheckBox* check, QComboBox* options)
{
    // Both widgets are required; with either missing nothing is wired.
    if (!check || !options)
        return;
    options->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    options->setAccessibleName(tr("After all transfers finish"));
    auto name = [check, options] {
        const QString what = options->currentText();
        check->setAccessibleName(what);
        check->setToolTip(what);
    };
    connect(options, &QComboBox::currentTextChanged, check, name);
    // Translated texts come in with setItemText, which says nothing.
    connect(options->model(), &QAbstractItemModel::dataChanged, check, name);
    // Run once now, so the check box carries the current option before any change.
    name();
}

// --- tab lists

namespace {

// A style sheet delivers a list as one string of space-separated names.
bool splitStyleSheetList(const QStringList& list, QStringList* split)
{
    // Only a single element containing a space counts as a style sheet list. For example, ["Queue
    // Done  Failed"] becomes ["Queue","Done","Failed"], with the doubled space skipped. ["Queue"]
    // or a two-element list stays as it is.
    if (list.size() != 1 || !list.first().contains(QLatin1Char(' ')))
        return false;
    *split = list.first().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return true;
}

} // namespace

void TransmissionWindow::setTabList(const QStringList& list)
{
    QStringList split;
    // The recursion ends because the split names contain no spaces: even " Queue " splits to
    // ["Queue"], which is not split again.
    if (splitStyleSheetList(list, &split))
        return setTabList(split);
    // An unchanged list keeps the existing tabs and their buttons instead of rebuilding them.
    if (list == _tabList)
        return;
    _tabList = list;
    recreateTabs();
}

void TransmissionWindow::setTabListSortButtons(const QStringList& list)
{
    QStringList split;
    if (splitStyleSheetList(list, &split))
        return setTabListSortButtons(split);
    if (list == _tabListSortButtons)
        return;
    _tabListSortButtons = list;
    recreateTabs();
}

void TransmissionWindow::setTabListDragDropModes(const QStringList& list)
{
    QStringList split;
    if (splitStyleSheetList(list, &split))
        return setTabListDragDropModes(split);
    if (list == _tabListDragDropModes)
        return;
    _tabListDragDropModes = list;
    // A change of modes applies at once to the current tab, which -1 selects.
    setDragAndDrop(-1);
}

void TransmissionWindow::recreateTabs()
{
    QTabBar* bar = tabBar();
    NetReqFileTreeView* view = netReqFileTreeView();
    if (!bar || !view)
        return;
    // Removing tabs changes the current one; the proxy follows only at the end.
    const QSignalBlocker blocker(bar);
    // Every tab is removed and the view's filter cleared, so tabs, filter sets and sort buttons
    // are rebuilt together by position.
    while (bar->count() > 0)
        bar->removeTab(0);
    view->clearFilter();
    for (int i = 0; i < _tabList.size(); ++i) {
        const QString& name = _tabList.at(i);
        bar->addTab(name);
        // A tab name without an entry in _tabStates gets an empty state list.
        view->defineFilterSet(i, _tabStates.value(name));
        const QString sort = _tabListSortButtons.value(i);
        // value() returns an empty string past the end of the list, hence the size check. "none"
        // gives no button, "up" gives arrow-up with reversed order, and any other word gives
        // arrow-down with normal order.
        if (i < _tabListSortButtons.size() && sort != QLatin1String("none")) {
            const bool up = sort == QLatin1String("up");
            auto* button = new IButton(up ? QStringLiteral("arrow-up") : QStringLiteral("arrow-down"), bar);
            button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            connect(button, &IButton::clicked, this, &TransmissionWindow::tabSortButtonClicked);
            bar->setTabButton(i, QTabBar::RightSide, button);
            view->_proxyModel->setReverseOrder(i, up);
        }
    }
    bar->setUsesScrollButtons(false);
    // The blocked bar sent no currentChanged, so the view is switched to the current tab's filter
    // here.
    view->setFilterSet(bar->currentIndex());
}

void TransmissionWindow::setDragAndDrop(int index)
{
    NetReqFileTreeView* view = netReqFileTreeView();
    if (!view)
        return;
    // -1 stands for the current tab, or no tab when there is no bar.
    if (index == -1)
        index = tabBar() ? tabBar()->currentIndex() : -1;
    QAbstractItemView::DragDropMode mode = QAbstractItemView::NoDragDrop;
    // Tabs beyond the list and unknown words get NoDragDrop; "all", "drag" and "drop" pick the
    // other three modes.
    if (index >= 0 && index < _tabListDragDropModes.size()) {
        const QString& word = _tabListDragDropModes.at(index);
        if (word == QLatin1String("all"))
            mode = QAbstractItemView::DragDrop;
        else if (word == QLatin1String("drag"))
            mode = QAbstractItemView::DragOnly;
        else if (word == QLatin1String("drop"))
            mode = QAbstractItemView::DropOnly;
    }
    view->setDragDropMode(mode);
}

void TransmissionWindow::refreshSortButton(int tab, int order)
{
    QTabBar* bar = tabBar();
    NetReqFileTreeView* view = netReqFileTreeView();
    if (!bar || !view)
        return;
    auto* button = qobject_cast<IButton*>(bar->tabButton(tab, QTabBar::RightSide));
    if (!button)
        return;
    // An order of -1 keeps the proxy's current direction and only redraws the icon; 0 means
    // normal, and any other value means reversed.
    const bool reverse = order == -1 ? view->_proxyModel->isReverseOrder(tab) : order != 0;
    button->setIcon(reverse ? QStringLiteral("arrow-up") : QStringLiteral("arrow-down"));
    button->reloadImages();
    // The icon and the proxy's order are set together, so the arrow always shows the order the tab
    // sorts in.
    view->_proxyModel->setReverseOrder(tab, reverse);
}

void TransmissionWindow::tabSortButtonClicked()
{
    QTabBar* bar = tabBar();
    NetReqFileTreeView* view = netReqFileTreeView();
    if (!bar || !view)
        return;
    for (int tab = 0; tab < bar->count(); ++tab) {
        // The clicked button is found by comparing sender() with each tab's right-side button, so
        // this works only as a slot.
        if (bar->tabButton(tab, QTabBar::RightSide) == sender()) {
            // The negated bool turns into 1 or 0, flipping the tab's order; the tab is then made
            // current so the new order is visible.
            refreshSortButton(tab, !view->_proxyModel->isReverseOrder(tab));
            bar->setCurrentIndex(tab);
            return;
        }
    }
}

int TransmissionWindow::tabIndex(const QString& name) const
{
    return _tabList.indexOf(name);
}

void TransmissionWindow::showTabOf(const NetReqFile& item)
{
    QTabBar* bar = tabBar();
    if (!bar || item.isNull())
        return;
    // Picks the first tab whose state set contains the item's state; tabs beyond either the list
    // or the bar are not tried.
    for (int i = 0; i < _tabList.size() && i < bar->count(); ++i) {
        if (!_tabStates.value(_tabList.at(i)).contains(item.state()))
            continue;
        if (bar->currentIndex() != i)
            bar->setCurrentIndex(i);
        if (NetReqFileTreeView* view = netReqFileTreeView())
            view->scrollToFile(item);
        return;
    }
}

void TransmissionWindow::currentTabChanged(int tabIndex)
{
    NetReqFileTreeView* view = netReqFileTreeView();
    if (!view)
        return;
    view->setFilterSet(tabIndex);
    if (QTabBar* bar = tabBar())
        bar->setCurrentIndex(tabIndex);
    // The session is idle when all its files are done, for example 0 of 0.
    const bool idle = session().filesDone == session().filesTotal;
    const bool empty =
        tabIndex == this->tabIndex(QStringLiteral("Queue")) && idle && view->visibleFileCount() == 0;
    if (QStackedWidget* stack = stackedWidget())
        stack->setCurrentIndex(empty ? 0 : 1);
    // Each tab carries its own drag-and-drop mode, so the mode is reapplied on every switch.
    setDragAndDrop(tabIndex);
}

// --- queue

NetReqFileList TransmissionWindow::selected()
{
    NetReqFileTreeView* view = netReqFileTreeView();
    return view ? view->selectedFiles() : NetReqFileList();
}

void TransmissionWindow::remove(NetReqFileList list)
{
    doQueueAction(QStringLiteral("remove"), list);
}

void TransmissionWindow::removeAllFilesFromQueue()
{
    NetReqFileTreeView* view = netReqFileTreeView();
    if (!view)
        return;
    // selectAll selects only rows the view shows, so the view's filter is emptied first.
    view->setFilter(QString());
    view->selectAll();
    doQueueAction(QStringLiteral("remove"), selected());
}

bool TransmissionWindow::isBusy() const
{
    return _queue->isBusy();
}

// --- scheduling

void TransmissionWindow::scheduleWorkStarted()
{
    // The notification runs from the event loop, after the queue's signal handler has returned.
    QTimer::singleShot(1, this, &TransmissionWindow::moduleStartWork);
}

void TransmissionWindow::scheduleWorkFinish()
{
    QTimer::singleShot(1, this, &TransmissionWindow::moduleFinishedWork);
}

// --- session

void TransmissionWindow::updateTransmissionFiles(const NetReqFileList& items, const QString& action,
                                                 bool refresh)
{
    TransferQueue::Change change;
    // Action names unknown to changeNamed are ignored.
    if (TransferQueue::changeNamed(action, &change))
        _queue->change(items, change, refresh);
}

bool TransmissionWindow::startTransmission(const NetReqFile& item, bool)
{
    _queue->start(item);
    return true;
}

bool TransmissionWindow::stopTransmission(const NetReqFile& item, NetReqFile::State state, bool)
{
    // A null item is refused; for any other item the stop is left to the queue and true is
    // returned.
    if (item.isNull())
        return false;
    _queue->stop(item, state);
    return true;
}

void TransmissionWindow::workStarted()
{
    scheduleWorkStarted();
    // The speed counts from the session's first transfer, gaps between
    // files included; after a pause long enough to empty the window it
    // counts afresh.
    if (!_rateStarted || _rate.rate() == 0)
        _rate.restart();
    _rateStarted = true;
    // The timer starts only when the line has a speed label to refresh.
    if (_line.speedValue)
        _rateTimer->start();
}

void TransmissionWindow::sessionEnded()
{
    if (NetReqFileTreeView* view = netReqFileTreeView())
        view->_fileModel->writeList(true);
    scheduleWorkFinish();
}

// --- pause and shutdown

void TransmissionWindow::toggle(bool pause)
{
    _queue->setPaused(pause);
    if (pause) {
        // Only the session's active files are paused; queued ones wait behind the paused queue.
        doQueueAction(QStringLiteral("pause"), NetReqFileList(session().activeFiles));
    } else {
        const NetReqFileList items(session().sessionFiles);
        for (const NetReqFile& item : items) {
            // Only items in the Paused state are restarted; other session files keep their state.
            if (item.state() != NetReqFile::Paused)
                continue;
            const bool started = startTransmission(item, false);
            bDebug(6) << moduleName() << "resume" << item.fileName() << item.fileLinkId() << item.state()
                      << "in session:" << isInSession(item);
            if (!started && isInSession(item)) {
                if (NetReqFileTreeView* view = netReqFileTreeView())
                    view->updateFileState(item, NetReqFile::Queued);
            }
        }
        // The queue is asked for a scheduling pass within 250 ms, then the queue is saved.
        _queue->requestPassWithin(250);
        writeQueue();
    }
    emit paused(pause);
    updateDynamicTooltips();
}

bool TransmissionWindow::isLoginInProgress() const
{
    return host() && host()->isLogging();
}

bool TransmissionWindow::hasPendingWork() const
{
    // Active files, or anything that keeps shutdown from proceeding, count as pending first.
    if (!session().activeFiles.isEmpty() || !canShutdownSystem())
        return true;
    // Between two transfers nothing is active for a moment (the scheduler
    // starts the next one a little later); what waits in the queue is
    // pending all the same. A queue the user paused as a whole waits for
    // the user, not for the client.
    if (isGloballyPaused())
        return false;
    const NetReqFileTreeView* view = netReqFileTreeView();
    if (!view || !view->_fileModel)
        return false;
    // For example, with nothing active, no login running, no global pause and one Queued item in
    // the model, pending is true.
    for (const NetReqFile& item : view->_fileModel->list()) {
        switch (item.state()) {
        case NetReqFile::Queued:
        case NetReqFile::Transmiting:
        case NetReqFile::Suspended:
            return true;
        default:
            break;
        }
    }
    return false;
}

bool TransmissionWindow::canShutdownSystem() const
{
    // Active transfers always block shutdown. Outside a login nothing else does; during a login,
    // suspended or queued session files also block it.
    if (!session().activeFiles.isEmpty())
        return false;
    if (!isLoginInProgress())
        return true;
    for (const NetReqFile& item : session().sessionFiles)
        if (item.state() == NetReqFile::Suspended || item.state() == NetReqFile::Queued)
            return false;
    return true;
}

// --- progress line

bool TransmissionWindow::isLoggedIn() const
{
    NetProtoKiv* p = host() ? host()->protoKiv() : nullptr;
    // No host or no protocol object counts as logged out.
    return p && p->isLogged();
}

void TransmissionWindow::setProgressLine(const ProgressLine& line)
{
    _line = line;
}

QString TransmissionWindow::translated(const char* text, int n) const
{
    // The runtime class name is the context, so a subclass's texts are looked up under its own
    // class. The same name is also passed as the disambiguation, and n selects the plural form for
    // %n.
    const char* context = metaObject()->className();
    return QCoreApplication::translate(context, text, context, n);
}

QString TransmissionWindow::remainingTimeText() const
{
    // The remaining bytes are bytesTotal minus bytesTransmitted, as the session holds them now.
    return etaString(transmissionRate(), session().bytesTotal - session().bytesTransmitted, 50);
}

void TransmissionWindow::showRate()
{
    // Both the speed and the time label must exist; otherwise the line is left alone.
    if (!_line.speedValue || !_line.etaValue)
        return;
    // No number to show: the line says why, and its tool tip when one comes.
    auto sayInstead = [this](const QString& text, const QString& tip) {
        _line.speedValue->setText(text);
        _line.etaValue->setText(text);
        if (_line.speedLabel)
            _line.speedLabel->setToolTip(tip);
        _line.speedValue->setToolTip(tip);
    };
    const qint64 rate = transmissionRate();
    // When nothing moves, the timer stops and the line says why: connecting, waiting for the
    // service, or blank text when neither applies.
    if (!_queue->isMoving()) {
        _rateTimer->stop();
        if (_queue->isConnecting()) {
            // Nothing moves yet: no speed, not even one being measured.
            sayInstead(translated("connecting…"),
                       translated("Connecting to the service: the speed and the remaining time show "
                                  "once bytes move."));
        } else if (_queue->isWaitingForService()) {
            // The bytes on their way stand still: no speed, which would only
            // fall towards nothing, and no time left from it.
            sayInstead(translated("waiting…"),
                       translated("The service takes no bytes at the moment: the speed and the "
                                  "remaining time show once bytes move again."));
        } else {
            sayInstead(QString(), QString());
        }
        return;
    }
    // Bytes move (again): the line follows them, also while none come.
    if (!_rateTimer->isActive())
        _rateTimer->start();
    // A negative rate means no speed is available yet. With _estimateSettledOnly the line says
    // "measuring…"; without it the speed is left blank but the time is still computed.
    if (rate < 0 && _estimateSettledOnly) {
        // Bytes flow, but their speed has not settled yet: no number that
        // would mislead, and the line says why.
        sayInstead(translated("measuring…"),
                   translated("The speed and the remaining time show once the speed is steady."));
        return;
    }
    _line.speedValue->setText(rate < 0 ? QString()
                                       : humanReadableNumber(rate, QStringLiteral("B/s"), QString(), 1));
    const QString eta = remainingTimeText();
    _line.etaValue->setText(eta);
    const QString tip = translated("Estimated remaining time: %1").arg(eta);
    if (_line.speedLabel)
        _line.speedLabel->setToolTip(tip);
    _line.speedValue->setToolTip(tip);
}

void TransmissionWindow::updateProgressUI()
{
    if (!_line.pause)
        return;
    const QList<QLabel*> labels{_line.speedLabel, _line.speedValue, _line.progress, _line.etaLabel,
                                _line.etaValue};
    const bool idle = session().filesDone == session().filesTotal;
    // The line ends when the session went idle while the line was shown, or whenever the user is
    // logged out, even while files remain.
    if ((idle && _line.pause->isEnabled()) || !isLoggedIn()) {
        bDebug(9) << "updateProgressUI"
                  << "END";
        for (QLabel* l : labels)
            if (l)
                l->hide();
        if (_line.speedLabel)
            _line.speedLabel->setToolTip(QString());
        if (_line.speedValue)
            _line.speedValue->setToolTip(QString());
        _rateTimer->stop();
        _line.pause->setEnabled(false);
        _line.pause->setChecked(false);
        changeModuleStatus(QString());
        // The tab switch is rerun so the empty page can appear now that the session is idle.
        if (QTabBar* tabs = tabBar())
            currentTabChanged(tabs->currentIndex());
        updateDynamicTooltips();
    } else if (!idle && !_line.pause->isEnabled()) {
        bDebug(9) << "updateProgressUI"
                  << "START";
        _line.pause->setEnabled(true);
        for (QLabel* l : labels)
            if (l)
                l->show();
        emit paused(false);
        if (QTabBar* tabs = tabBar())
            currentTabChanged(tabs->currentIndex());
        updateDynamicTooltips();
    } else if (session().bytesTotal != 0) {
        bDebug(15) << "updateProgressUI"
                   << "UPDATING";
        // For example, 520 bytes of 1000 with 301 of 1000 files gives 52 and "52% (301 out of 1000
        // file(s))".
        const qint64 percent = session().bytesTransmitted * 100 / session().bytesTotal;
        if (_line.progress) {
            const QString line = translated("%1% (%2 out of %n file(s))", int(session().filesTotal))
                                     .arg(percent)
                                     .arg(session().filesDone);
            // A shortened line keeps its whole words in the tool tip.
            if (auto* eliding = qobject_cast<ElidingLabel*>(_line.progress))
                eliding->setText(line);
            else
                _line.progress->setText(line);
        }
        const QString status = QStringLiteral("%1%").arg(percent);
        // The module status changes only when the percentage text differs from the current one.
        if (status != this->status())
            changeModuleStatus(status);
    }
    // While the line shows, the pause button mirrors the global pause.
    if (_line.pause->isEnabled())
        _line.pause->setChecked(isGloballyPaused());
}
