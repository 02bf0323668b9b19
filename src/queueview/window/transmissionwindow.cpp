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
    _resumeDelay = new QTimer(this);
    _resumeDelay->setSingleShot(true);
    connect(_resumeDelay, &QTimer::timeout, this, &TransmissionWindow::runSchedulerPass);
    _schedulerTimer = new QTimer(this);
    _schedulerTimer->setSingleShot(true);
    connect(_schedulerTimer, &QTimer::timeout, this, &TransmissionWindow::runSchedulerPass);
    _rateTimer = new QTimer(this);
    _rateTimer->setInterval(1000);
    connect(_rateTimer, &QTimer::timeout, this, &TransmissionWindow::showRate);
}

TransmissionWindow::~TransmissionWindow() = default;

void TransmissionWindow::pairShutdownControls(QCheckBox* check, QComboBox* options)
{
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
    name();
}

// --- tab lists

namespace {

// A style sheet delivers a list as one string of space-separated names.
bool splitStyleSheetList(const QStringList& list, QStringList* split)
{
    if (list.size() != 1 || !list.first().contains(QLatin1Char(' ')))
        return false;
    *split = list.first().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return true;
}

} // namespace

void TransmissionWindow::setTabList(const QStringList& list)
{
    QStringList split;
    if (splitStyleSheetList(list, &split))
        return setTabList(split);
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
    while (bar->count() > 0)
        bar->removeTab(0);
    view->clearFilter();
    for (int i = 0; i < _tabList.size(); ++i) {
        const QString& name = _tabList.at(i);
        bar->addTab(name);
        view->defineFilterSet(i, _tabStates.value(name));
        const QString sort = _tabListSortButtons.value(i);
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
    view->setFilterSet(bar->currentIndex());
}

void TransmissionWindow::setDragAndDrop(int index)
{
    NetReqFileTreeView* view = netReqFileTreeView();
    if (!view)
        return;
    if (index == -1)
        index = tabBar() ? tabBar()->currentIndex() : -1;
    QAbstractItemView::DragDropMode mode = QAbstractItemView::NoDragDrop;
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
    const bool reverse = order == -1 ? view->_proxyModel->isReverseOrder(tab) : order != 0;
    button->setIcon(reverse ? QStringLiteral("arrow-up") : QStringLiteral("arrow-down"));
    button->reloadImages();
    view->_proxyModel->setReverseOrder(tab, reverse);
}

void TransmissionWindow::tabSortButtonClicked()
{
    QTabBar* bar = tabBar();
    NetReqFileTreeView* view = netReqFileTreeView();
    if (!bar || !view)
        return;
    for (int tab = 0; tab < bar->count(); ++tab) {
        if (bar->tabButton(tab, QTabBar::RightSide) == sender()) {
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
    const bool idle = _session.filesDone == _session.filesTotal;
    const bool empty =
        tabIndex == this->tabIndex(QStringLiteral("Queue")) && idle && view->visibleFileCount() == 0;
    if (QStackedWidget* stack = stackedWidget())
        stack->setCurrentIndex(empty ? 0 : 1);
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
    view->setFilter(QString());
    view->selectAll();
    doQueueAction(QStringLiteral("remove"), selected());
}

bool TransmissionWindow::isBusy() const
{
    return !_session.activeFiles.isEmpty();
}

bool TransmissionWindow::isActive(const NetReqFile& item) const
{
    return _session.activeFiles.contains(item);
}

bool TransmissionWindow::isInSession(const NetReqFile& item) const
{
    return _session.sessionFiles.contains(item);
}

bool TransmissionWindow::isGloballyPaused() const
{
    return Settings::globalPause(moduleName()).get();
}

// --- scheduling

void TransmissionWindow::scheduleNextTransmission()
{
    // A freed slot or new work: the next pass runs as soon as the event
    // loop is back, one pass for every request made until then. A request
    // made by a pass itself (an item that failed on its way) waits the
    // coalescing delay: a pass that starts nothing and asks for the next
    // one would otherwise spin.
    const int delay = _inSchedulerPass ? kSchedulerDelayMs : 0;
    if (!_schedulerTimer->isActive() || _schedulerTimer->remainingTime() > delay)
        _schedulerTimer->start(delay);
}

void TransmissionWindow::runSchedulerPass()
{
    _inSchedulerPass = true;
    slotAvailable();
    _inSchedulerPass = false;
}

void TransmissionWindow::stopScheduler()
{
    if (_schedulerTimer->isActive())
        _schedulerTimer->stop();
}

void TransmissionWindow::scheduleWorkStarted()
{
    QTimer::singleShot(1, this, &TransmissionWindow::moduleStartWork);
}

void TransmissionWindow::scheduleWorkFinish()
{
    QTimer::singleShot(1, this, &TransmissionWindow::moduleFinishedWork);
}

void TransmissionWindow::setTransmissionLimitK(int kilobytes)
{
    setTransmissionLimit(qint64(kilobytes) * 1024);
}

void TransmissionWindow::recountTransmissionLimit()
{
    setTransmissionLimit(_transmissionLimit);
}

// --- session

void TransmissionWindow::updateTransmissionFiles(const NetReqFileList& items, const QString& action,
                                                 bool refresh)
{
    for (int i = 0; i < items.size(); ++i)
        updateTransmissionFile(items.at(i), action, refresh && i == items.size() - 1);
}

bool TransmissionWindow::startTransmission(const NetReqFile& item, bool)
{
    updateTransmissionFile(item, QStringLiteral("start"), false);
    setTransmissionLimit(_transmissionLimit);
    return true;
}

bool TransmissionWindow::stopTransmission(const NetReqFile& item, NetReqFile::State state, bool)
{
    if (item.isNull())
        return false;
    QString action;
    switch (state) {
    case NetReqFile::Paused:
        action = QStringLiteral("pause");
        break;
    case NetReqFile::Transmited:
        action = QStringLiteral("done");
        break;
    case NetReqFile::Error:
        action = QStringLiteral("error");
        break;
    case NetReqFile::Suspended:
        action = QStringLiteral("suspend");
        break;
    default:
        break;
    }
    if (!action.isEmpty())
        updateTransmissionFile(item, action, false);
    setTransmissionLimit(_transmissionLimit);
    return true;
}

void TransmissionWindow::sessionEnded(const NetReqFile& item, const char* from)
{
    bDebug(6) << moduleName() << "resetting from" << from << item.fileName();
    if (_session.bytesTransmitted != _session.bytesTotal) {
        bDebug(6) << moduleName()
                  << "Transmission byte count mismatch! Transmitted:" << _session.bytesTransmitted
                  << " was suppose to transmit:" << _session.bytesTotal;
    }
    updateTransmissionFile(NetReqFile(), QStringLiteral("reset"), true);
    if (NetReqFileTreeView* view = netReqFileTreeView())
        view->_fileModel->writeList(true);
    scheduleWorkFinish();
}

void TransmissionWindow::updateTransmissionFile(const NetReqFile& item, const QString& action, bool refresh)
{
    const QByteArray a = action.toLatin1();
    bDebug(6) << moduleName()
              << (a == "reset"    ? "RESET"
                  : a == "start"  ? "STARTING"
                  : a == "remove" ? "REMOVING"
                                  : "")
              << action << item.fileName() << item.fileLinkId();
    noteConnectionWait(item, a);

    if (a == "reset") {
        _session = TransmitSession();
        _rateStarted = false;
    } else if (a == "add") {
        _session.bytesTransmitted += item.bytesTransmited();
        _session.bytesTotal += item.size();
        _session.filesTotal += 1;
        _session.sessionFiles.append(item);
    } else if (a == "start") {
        if (!_session.sessionFiles.contains(item))
            updateTransmissionFile(item, QStringLiteral("add"), false);
        if (_session.activeFiles.isEmpty()) {
            scheduleWorkStarted();
            // The speed counts from the session's first transfer, gaps
            // between files included; after a pause long enough to empty
            // the window it counts afresh.
            if (!_rateStarted || _rate.rate() == 0)
                _rate.restart();
            _rateStarted = true;
            if (_line.speedValue)
                _rateTimer->start();
        }
        _session.activeFiles.append(item);
    } else if (a == "pause") {
        _session.activeFiles.removeOne(item);
    } else if (a == "suspend") {
        // A suspended item will be retried: it stays active.
    } else if (a == "done") {
        _session.filesDone += 1;
        _session.activeFiles.removeOne(item);
        if (_session.filesDone == _session.filesTotal)
            sessionEnded(item, "DONE");
    } else if (a == "error") {
        _session.filesTotal -= 1;
        _session.bytesTransmitted -= item.bytesTransmited();
        _session.bytesTotal -= item.size();
        _session.sessionFiles.removeOne(item);
        _session.activeFiles.removeOne(item);
        if (_session.filesDone == _session.filesTotal)
            sessionEnded(item, "ERROR");
    } else if (a == "remove") {
        if (_session.sessionFiles.contains(item)) {
            if (item.state() == NetReqFile::Transmited)
                _session.filesDone -= 1;
            TransmissionWindow::updateTransmissionFile(item, QStringLiteral("error"), refresh);
            return;
        }
    } else if (a == "update") {
        NetReqFile it = item;
        if (it.hasUserData("updateFileSize")) {
            _session.bytesTotal += it.size() - it.userData("updateFileSize").toLongLong();
            it.removeUserData("updateFileSize");
        }
        if (it.hasUserData("updateBytesTransmitted")) {
            _session.bytesTransmitted +=
                it.bytesTransmited() - it.userData("updateBytesTransmitted").toLongLong();
            it.removeUserData("updateBytesTransmitted");
        }
    }
    if (refresh)
        updateProgressUI();
}

void TransmissionWindow::noteConnectionWait(const NetReqFile& item, const QByteArray& action)
{
    const bool was = isWaitingForConnection();
    if (action == "reset")
        _waitingForConnection.clear();
    else if (action == "suspend" && item.state() == NetReqFile::Suspended) {
        if (!_waitingForConnection.contains(item))
            _waitingForConnection.append(item);
    } else if (action != "add" && action != "update" && action != "suspend")
        _waitingForConnection.removeOne(item);
    if (isWaitingForConnection() != was)
        emit waitingForConnectionChanged(!was);
}

// --- pause and shutdown

void TransmissionWindow::toggle(bool pause)
{
    Settings::globalPause(moduleName()).set(pause);
    Settings::saveNow();
    if (pause) {
        doQueueAction(QStringLiteral("pause"), NetReqFileList(_session.activeFiles));
    } else {
        const NetReqFileList items(_session.sessionFiles);
        for (const NetReqFile& item : items) {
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
        if (!_schedulerTimer->isActive())
            _schedulerTimer->start(kSchedulerDelayMs);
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
    if (!_session.activeFiles.isEmpty() || !canShutdownSystem())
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
    if (!_session.activeFiles.isEmpty())
        return false;
    if (!isLoginInProgress())
        return true;
    for (const NetReqFile& item : _session.sessionFiles)
        if (item.state() == NetReqFile::Suspended || item.state() == NetReqFile::Queued)
            return false;
    return true;
}

// --- progress line

bool TransmissionWindow::isLoggedIn() const
{
    NetProtoKiv* p = host() ? host()->protoKiv() : nullptr;
    return p && p->isLogged();
}

void TransmissionWindow::setProgressLine(const ProgressLine& line)
{
    _line = line;
}

QString TransmissionWindow::translated(const char* text, int n) const
{
    const char* context = metaObject()->className();
    return QCoreApplication::translate(context, text, context, n);
}

void TransmissionWindow::setTransmittedBytes(NetReqFile& item, qint64 bytes, bool movedNow)
{
    const qint64 moved = bytes - item.bytesTransmited();
    _session.bytesTransmitted += moved;
    item.setBytesTransmited(bytes);
    // A restart from byte 0 moves nothing.
    if (movedNow)
        _rate.add(moved);
}

QString TransmissionWindow::remainingTimeText() const
{
    return etaString(transmissionRate(), _session.bytesTotal - _session.bytesTransmitted, 50);
}

void TransmissionWindow::showRate()
{
    if (!_line.speedValue || !_line.etaValue)
        return;
    bool transmitting = false;
    for (const NetReqFile& item : qAsConst(_session.activeFiles))
        transmitting = transmitting || item.state() == NetReqFile::Transmiting;
    const qint64 rate = transmissionRate();
    if (!transmitting) {
        _rateTimer->stop();
        _line.speedValue->clear();
        _line.etaValue->clear();
        return;
    }
    if (rate < 0 && _estimateSettledOnly) {
        // Bytes flow, but their speed has not settled yet: no number that
        // would mislead, and the line says why.
        const QString measuring = translated("measuring…");
        _line.speedValue->setText(measuring);
        _line.etaValue->setText(measuring);
        const QString tip = translated("The speed and the remaining time show once the speed is steady.");
        if (_line.speedLabel)
            _line.speedLabel->setToolTip(tip);
        _line.speedValue->setToolTip(tip);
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
    const bool idle = _session.filesDone == _session.filesTotal;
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
    } else if (_session.bytesTotal != 0) {
        bDebug(15) << "updateProgressUI"
                   << "UPDATING";
        const qint64 percent = _session.bytesTransmitted * 100 / _session.bytesTotal;
        if (_line.progress) {
            const QString line = translated("%1% (%2 out of %n file(s))", int(_session.filesTotal))
                                     .arg(percent)
                                     .arg(_session.filesDone);
            // A shortened line keeps its whole words in the tool tip.
            if (auto* eliding = qobject_cast<ElidingLabel*>(_line.progress))
                eliding->setText(line);
            else
                _line.progress->setText(line);
        }
        const QString status = QStringLiteral("%1%").arg(percent);
        if (status != this->status())
            changeModuleStatus(status);
    }
    if (_line.pause->isEnabled())
        _line.pause->setChecked(isGloballyPaused());
}
