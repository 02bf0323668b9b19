/*
 * Builds and wires the download window. It creates the engine, a parentless processing window, the
 * Queue and Downloaded tabs with their states, and the form. It points the view's model at the
 * queue list the engine changes. The stored queue is tied to the logged-in account: login reads
 * that account's queue file and restarts interrupted transfers, and logout or closing stores
 * active items as Queued plus TransmitNow. Writes happen only while an account id is set. The rest
 * covers translation, style reloads, protocol wiring, settings, balance display, drag filtering
 * and look-ups by link id.
 */
#include "downloaderwindow.h"

#include "appinfo.h"
#include "bdebug.h"
#include "bwindow.h"
#include "ibutton.h"
#include "modulehost.h"
#include "netfile.h"
#include "netprotokiv.h"
#include "netreqfilemodel.h"
#include "netreqfilestyleditemdelegate.h"
#include "netreqfiletreeview.h"
#include "numbers.h"
#include "settings.h"
#include "systools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// "1.5 MB" from kilobytes; nothing left shows "0 MB".
QString megabytes(qint64 kilobytes)
{
    // For example, 1536 gives "1.5 MB" and 512 gives "0.5 MB". Zero or a negative amount shows "0
    // MB".
    if (kilobytes <= 0)
        return QStringLiteral("0 MB");
    return QString::asprintf("%.1f MB", double(kilobytes) / 1024.0);
}

} // namespace

DownloaderWindow::DownloaderWindow(const QString& name, QWidget* parent, ModuleHost* host)
    : TransmissionWindow(name, tr("<b>Download</b> files"), parent, host)
{
    createEngine();
    // A window of its own: one that is a child of this window makes this
    // window's native window while it is hidden, which a window manager
    // then shows at the size it had then, not at the size the window gets
    // when it is first shown.
    _processingWindow = new BWindow(nullptr, Qt::Window);
    _processingText = new QLabel(_processingWindow->contentFrame());

    // Registering the metatypes lets these types travel in QVariant, as the notification arguments
    // and the model's item role do.
    DownloadPartsList::registerMetaType();
    NetReqFile::registerMetaType();

    // The tab lists run in parallel by index: tab 0 is Queue with no sort button and full drag and
    // drop; tab 1 is Downloaded with an upward sort and no drag and drop. The state table decides
    // which items each tab shows.
    const QString queue = QStringLiteral("Queue");
    const QString done = QStringLiteral("Downloaded");
    _tabList = QStringList{queue, done};
    _tabListSortButtons = QStringList{QStringLiteral("none"), QStringLiteral("up")};
    _tabListDragDropModes = QStringList{QStringLiteral("all"), QStringLiteral("none")};
    _tabStates.insert(queue, {NetReqFile::Queued, NetReqFile::Error, NetReqFile::Suspended,
                              NetReqFile::Transmiting, NetReqFile::Paused});
    _tabStates.insert(done, {NetReqFile::Transmited});

    buildForm();

    // The view shows the queue that the engine changes.
    _view->_fileModel->setList(_queue->list());
    _queue->list()->setDelayedWrite(Settings::downloaderQueueWriteDelay.get(150, 3000));

    connect(_view, &NetReqFileTreeView::sendField, this, &DownloaderWindow::queueItemField);
    connect(_view, &QWidget::customContextMenuRequested, this, &DownloaderWindow::queueContextMenuRequested);
    connect(_view, &NetReqFileTreeView::mouseDoubleClicked, this, [this] { downloadOpen(); });
    connect(_view, &NetReqFileTreeView::removeRequest, this, &DownloaderWindow::remove);
    connect(_settings, &IButton::clicked, this, [this] { emit openSettings(); });
    connect(_buyTransfer, &IButton::clicked, this, &DownloaderWindow::buyTransfer);
    connect(_pauseAll, &IButton::clicked, this, &DownloaderWindow::toggle);
    connect(_pauseAll, &IButton::toggled, this, &DownloaderWindow::updateDynamicTooltips);
    connect(_tabBar, &QTabBar::currentChanged, this, &DownloaderWindow::currentTabChanged);
    connect(this, QOverload<>::of(&DownloaderWindow::openSettings), this,
            [this] { emit openSettings(QStringLiteral("downloader")); });
    // The settings, shutdown, configuration, login and skin connections are made only when a host
    // is given.
    if (ModuleHost* h = host) {
        connect(this, QOverload<const QString&>::of(&DownloaderWindow::openSettings), h,
                &ModuleHost::openSettings);
        connect(_shutdownSystem, &QCheckBox::clicked, h, &ModuleHost::setShutdownSystem);
        connect(_shutdownOptions, QOverload<int>::of(&QComboBox::activated), h,
                &ModuleHost::setShutdownSystemMode);
        connect(h, &ModuleHost::confChanged, this, &DownloaderWindow::confChanged);
        connect(h, &ModuleHost::logged, this, &DownloaderWindow::loggedChanged);
        connect(h, &ModuleHost::preSkinChanged, _view, &NetReqFileTreeView::preloadStyles);
    }

    setAcceptDrops(true);
    // The progress line hands the same labels and pause button to the base class for its progress
    // updates.
    ProgressLine line;
    line.speedLabel = _downloadSpeedLabel;
    line.speedValue = _downloadSpeedValue;
    line.progress = _downloadProgress;
    line.etaLabel = _downloadETALabel;
    line.etaValue = _downloadETAProgress;
    line.pause = _pauseAll;
    setProgressLine(line);
    recreateTabs();
    _processingWindow->setObjectName(QStringLiteral("ProcessingDownloadWindow"));
    _processingText->setObjectName(QStringLiteral("ProcessingDownloadText"));
    auto* processingLayout = new QVBoxLayout(_processingWindow->contentFrame());
    processingLayout->addWidget(_processingText);

    retranslate();
    // Starts with an empty transmission file. No account is known yet, so the real queue is read
    // later by reloadQueue.
    updateTransmissionFile(NetReqFile(), QStringLiteral("reset"), true);
    currentTabChanged(_tabBar->currentIndex());
    connect(_infoLabel, &QLabel::linkActivated, this, &DownloaderWindow::infoLabelLinkActivated);
    _pauseAll->setChecked(false);
    setDownloadLimitFromConf();
}

DownloaderWindow::~DownloaderWindow()
{
    // Active transfers are stored as Queued plus TransmitNow before the list is written and the
    // engine goes away.
    moduleClosing();
    if (_queueAccountId != -1)
        _view->_fileModel->writeList(false);
    _view->_fileModel->resetList(QString());
    // Transfers that did not report their end yet go with the engine.
    destroyEngine();
    // The processing window has no parent, so Qt does not delete it with this window and it is
    // deleted here.
    delete _processingWindow;
    _processingWindow = nullptr;
    if (ModuleHost* h = host())
        disconnect(h, &ModuleHost::confChanged, this, &DownloaderWindow::confChanged);
}

void DownloaderWindow::buildForm()
{
    QWidget* frame = contentFrame();
    // A name already set on the content frame is kept.
    if (frame->objectName().isEmpty())
        frame->setObjectName(QStringLiteral("downloaderWindow"));
    auto* mainLayout = new QVBoxLayout(frame);
    mainLayout->setObjectName(QStringLiteral("mainLayout"));
    mainLayout->setSpacing(0);

    _infoFrame = new QFrame(frame);
    _infoFrame->setObjectName(QStringLiteral("vantorInfoFrame"));
    auto* info = new QHBoxLayout(_infoFrame);
    info->setObjectName(QStringLiteral("horizontalLayout"));
    info->setSpacing(6);
    _buyTransfer = new IButton(QStringLiteral("downloader/button-buy"), _infoFrame);
    _buyTransfer->setObjectName(QStringLiteral("buyTransfer"));
    _availableTransferLabel = new QLabel(_infoFrame);
    _availableTransferLabel->setObjectName(QStringLiteral("availableTransferLabel"));
    _availableTransferLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _availableTransferValue = new QLabel(_infoFrame);
    _availableTransferValue->setObjectName(QStringLiteral("availableTransferValue"));
    _settings = new IButton(QStringLiteral("downloader/settings"), _infoFrame);
    _settings->setObjectName(QStringLiteral("settings"));
    _settings->setFocusPolicy(Qt::TabFocus);
    info->addWidget(_buyTransfer);
    info->addWidget(_availableTransferLabel);
    info->addWidget(_availableTransferValue);
    info->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    info->addWidget(_settings);
    QWidget::setTabOrder(_buyTransfer, _settings);
    mainLayout->addWidget(_infoFrame);

    auto* box = new QFrame(frame);
    box->setObjectName(QStringLiteral("downloadBoxFrame"));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setObjectName(QStringLiteral("verticalLayout"));
    boxLayout->setSpacing(0);
    _tabBar = new QTabBar(box);
    _tabBar->setObjectName(QStringLiteral("tabBar"));
    _stack = new QStackedWidget(box);
    _stack->setObjectName(QStringLiteral("stackedWidget"));
    _infoLabel = new QLabel(_stack);
    _infoLabel->setObjectName(QStringLiteral("infoLabel"));
    _infoLabel->setTextFormat(Qt::RichText);
    _infoLabel->setAlignment(Qt::AlignCenter);
    _infoLabel->setWordWrap(true);
    _view = new NetReqFileTreeView(_stack);
    _view->setObjectName(QStringLiteral("downloadTreeView"));
    _view->setContextMenuPolicy(Qt::CustomContextMenu);
    _view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _view->setDragEnabled(true);
    _view->setDragDropMode(QAbstractItemView::DragDrop);
    _view->setDefaultDropAction(Qt::MoveAction);
    _view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    _view->setIndentation(0);
    _view->setRootIsDecorated(true);
    _view->setHeaderHidden(true);
    _stack->addWidget(_infoLabel);
    _stack->addWidget(_view);
    // Page 0 of the stack is the empty-queue text and page 1 is the view. The view is shown first.
    _stack->setCurrentIndex(1);
    boxLayout->addWidget(_tabBar);
    boxLayout->addWidget(_stack);
    mainLayout->addWidget(box, 1);

    auto* lower = new QFrame(frame);
    lower->setObjectName(QStringLiteral("frame"));
    auto* grid = new QGridLayout(lower);
    grid->setObjectName(QStringLiteral("gridLayout_2"));
    grid->setSpacing(6);
    auto* progressFrame = new QFrame(lower);
    progressFrame->setObjectName(QStringLiteral("progressFrame"));
    auto* outer = new QHBoxLayout(progressFrame);
    outer->setObjectName(QStringLiteral("progressFrameOuterLayout"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    _pauseAll = new IButton(QStringLiteral("downloader/pause"), progressFrame);
    _pauseAll->setObjectName(QStringLiteral("pauseAll"));
    _pauseAll->setCheckable(true);
    outer->addWidget(_pauseAll);
    auto* progress = new QGridLayout;
    progress->setObjectName(QStringLiteral("progressFrameLayout"));
    progress->setSpacing(6);
    progress->setVerticalSpacing(0);
    _downloadSpeedLabel = new QLabel(progressFrame);
    _downloadSpeedLabel->setObjectName(QStringLiteral("downloadSpeedLabel"));
    _downloadSpeedValue = new ElidingLabel(progressFrame);
    _downloadSpeedValue->setElideMode(Qt::ElideRight);
    _downloadSpeedValue->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The minimum width is the width of a sample speed, so the value label does not shrink and
    // jump as the speed text changes length. The time label uses the same sample.
    _downloadSpeedValue->setMinimumWidth(
        _downloadSpeedValue->fontMetrics().horizontalAdvance(QStringLiteral("9,999.9 KB/s")));
    _downloadSpeedValue->setObjectName(QStringLiteral("downloadSpeedValue"));
    _downloadSpeedValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _downloadProgress = new ElidingLabel(progressFrame);
    _downloadProgress->setElideMode(Qt::ElideRight);
    _downloadProgress->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    _downloadProgress->setObjectName(QStringLiteral("downloadProgress"));
    _downloadETALabel = new QLabel(progressFrame);
    _downloadETALabel->setObjectName(QStringLiteral("downloadETALabel"));
    _downloadETAProgress = new ElidingLabel(progressFrame);
    _downloadETAProgress->setElideMode(Qt::ElideRight);
    _downloadETAProgress->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    _downloadETAProgress->setMinimumWidth(
        _downloadETAProgress->fontMetrics().horizontalAdvance(QStringLiteral("9,999.9 KB/s")));
    _downloadETAProgress->setObjectName(QStringLiteral("downloadETAProgress"));
    progress->addWidget(_downloadSpeedLabel, 0, 0);
    progress->addWidget(_downloadSpeedValue, 0, 1);
    progress->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);
    progress->addWidget(_downloadETALabel, 1, 0);
    progress->addWidget(_downloadETAProgress, 1, 1);
    // The total ("52% (301 out of 1,000 files)") has a line of its own,
    // the whole width of the line: beside the speed, where the speed's
    // label and room for any speed come first, the window's first size
    // left it a third of its text.
    progress->addWidget(_downloadProgress, 2, 0, 1, 3);
    outer->addLayout(progress);
    grid->addWidget(progressFrame, 0, 0, 1, 6);
    auto* shutdown = new QHBoxLayout;
    shutdown->setObjectName(QStringLiteral("shutdownLayout"));
    shutdown->setSpacing(0);
    _shutdownSystem = new QCheckBox(lower);
    _shutdownSystem->setObjectName(QStringLiteral("shutdownSystem"));
    _shutdownOptions = new QComboBox(lower);
    _shutdownOptions->setObjectName(QStringLiteral("shutdownOptions"));
    _shutdownOptions->setFrame(false);
    _shutdownOptions->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Three empty entries are made here and get their text from translateForm, in the order turn
    // off, suspend, close. setShutdownSystemMode clamps modes to these three indices.
    _shutdownOptions->addItems({QString(), QString(), QString()});
    // pairShutdownControls is called with the checkbox and the combo box.
    pairShutdownControls(_shutdownSystem, _shutdownOptions);
    shutdown->addWidget(_shutdownSystem);
    shutdown->addWidget(_shutdownOptions);
    shutdown->addStretch();
    grid->addLayout(shutdown, 2, 0, 1, 6);
    mainLayout->addWidget(lower);

    if (_view->_proxyModel) {
        _view->_proxyModel->setDynamicSortFilter(true);
    }
    _view->setAttribute(Qt::WA_MacShowFocusRect, false);
    _view->setFocus();
}

void DownloaderWindow::translateForm()
{
    _availableTransferLabel->setText(QCoreApplication::translate("downloaderWindow", "Available transfer:"));
    _downloadSpeedLabel->setText(QCoreApplication::translate("downloaderWindow", "Download speed:"));
    _downloadETALabel->setText(QCoreApplication::translate("downloaderWindow", "Time remaining:"));
    _shutdownOptions->setItemText(
        0, QCoreApplication::translate("downloaderWindow", "Turn off computer after finish"));
    _shutdownOptions->setItemText(
        1, QCoreApplication::translate("downloaderWindow", "Suspend computer after finish"));
    _shutdownOptions->setItemText(
        2, QCoreApplication::translate("downloaderWindow", "Close application after finish"));
}

void DownloaderWindow::retranslate()
{
    translateForm();
    TransmissionWindow::retranslate();
    setTitle(tr("<b>Download</b> files"));
    _processingWindow->setTitle(tr("<b>Download</b> files"));
    _processingText->setText(tr("Processing files to download"));
    // Only tabs that exist in both the name list and the tab bar are renamed. A name not listed
    // keeps its current text.
    for (int i = 0; i < _tabList.size() && i < _tabBar->count(); ++i) {
        const QString& name = _tabList.at(i);
        if (name == QLatin1String("All"))
            _tabBar->setTabText(i, tr("&All"));
        else if (name == QLatin1String("Queue"))
            _tabBar->setTabText(i, tr("&Queue"));
        else if (name == QLatin1String("Downloading"))
            _tabBar->setTabText(i, tr("Downloadi&ng"));
        else if (name == QLatin1String("Downloaded"))
            _tabBar->setTabText(i, tr("&Downloaded"));
    }
    _settings->setIcon(QStringLiteral("downloader/settings"));
    _settings->setText(tr("settings"));
    _settings->setToolTip(tr("settings"));
    // Reapplies the default shutdown mode from settings on each retranslation.
    setShutdownSystemMode(Settings::applicationDefaultShutdownMode.get());

    // The state comments and field tooltips are cleared before being refilled, so a language
    // change leaves no text from the previous language.
    _view->_fileModel->_stateComments.clear();
    _view->_fileModel->_stateComments.insert(NetReqFile::Error,
                                             tr("Click \"WEB\" button to see what happened with file"));
    _view->_fieldToolTips.clear();
    _view->setFieldToolTipText(QStringLiteral("button1"), NetReqFile::None, tr("Remove file"));
    _view->setFieldToolTipText(QStringLiteral("button2"), NetReqFile::Queued, tr("Start download now"));
    _view->setFieldToolTipText(QStringLiteral("button2"), NetReqFile::Paused, tr("Continue downloading"));
    _view->setFieldToolTipText(QStringLiteral("button2"), NetReqFile::Transmiting, tr("Pause download"));
    _view->setFieldToolTipText(QStringLiteral("button2"), NetReqFile::Transmited, tr("Download file again"));
    _view->setFieldToolTipText(QStringLiteral("button2"), NetReqFile::Error, tr("Open web page"));
    // The icon field's tooltip text is the literal "%T".
    _view->setFieldToolTipText(QStringLiteral("icon"), NetReqFile::None, QStringLiteral("%T"));
    _buyTransfer->setToolTip(tr("Buy extra transfer."));
    updateDynamicTooltips();
    // The title is preferred over the name. It is HTML-escaped before being put into the rich-text
    // label.
    QString appName = AppInfo::apptitle.isEmpty() ? AppInfo::appname : AppInfo::apptitle;
    _infoLabel->setText(tr("There are no files in queue. <p style=\"margin-top:0px\">Learn how <a "
                           "href=\"host-link\">to download files</a> with ${appName}.</p>")
                            .replace(QLatin1String("${appName}"), appName.toHtmlEscaped()));
    // The balance labels are refreshed only when a protocol is set, because updateAccountBalance
    // reads only _proto.
    if (_proto)
        updateAccountBalance();
}

void DownloaderWindow::reloadStylesEvent()
{
    _settings->setTextVisible(true);
    _settings->update();
    _settings->setIcon(QStringLiteral("downloader/settings"));
    _buyTransfer->setIcon(QStringLiteral("downloader/button-buy"));
    _pauseAll->setIcon(QStringLiteral("downloader/pause"));
    _settings->reloadImages();
    _buyTransfer->reloadImages();
    _pauseAll->reloadImages();
    if (_processingWindow)
        _processingWindow->setButtons(1);
    TransmissionWindow::reloadStylesEvent();
    _view->reloadStyles();
    // Refreshes each tab's sort button with -1 as the second argument.
    for (int tab = 0; tab < _tabBar->count(); ++tab)
        refreshSortButton(tab, -1);
}

// --- wiring

void DownloaderWindow::setNetProtoKiv(NetProtoKiv* proto)
{
    // Every connection from the old protocol to this window is dropped before the new one is
    // wired, so switching protocols does not deliver balance and URL signals twice.
    if (_proto)
        disconnect(_proto, nullptr, this, nullptr);
    _proto = proto;
    if (!proto)
        return;
    connect(proto, &NetProtoKiv::accountBalanceChanged, this, &DownloaderWindow::updateAccountBalance);
    connect(proto, &NetProtoKiv::refreshFileUrl, this,
            [this](fileid_t id, realid_t realId, const QString& url, const QString& expire) {
                refreshFileUrl(id, realId, url, expire);
            });
    // The processing window hides when the new protocol reports its file list.
    connect(proto, &NetProtoKiv::fileListAvailable, _processingWindow, &QWidget::hide);
}

NetProtoKiv* DownloaderWindow::proto() const
{
    // A protocol set on the window wins. Otherwise the host's protocol is used, and without a host
    // there is none.
    if (_proto)
        return _proto;
    return host() ? host()->protoKiv() : nullptr;
}

bool DownloaderWindow::isLoggedIn() const
{
    NetProtoKiv* p = proto();
    return p && p->isLogged();
}

void DownloaderWindow::setShutdownSystem(bool on)
{
    _shutdownSystem->setChecked(on);
}

void DownloaderWindow::setShutdownSystemMode(int mode)
{
    // Out-of-range modes fall back to 0. With three entries, 5 or -1 both select the first.
    if (mode >= _shutdownOptions->count() || mode < 0)
        mode = 0;
    // The index is set only when it differs.
    if (_shutdownOptions->currentIndex() != mode)
        _shutdownOptions->setCurrentIndex(mode);
}

void DownloaderWindow::setShutdownSystemEnabled(bool enabled)
{
    _shutdownSystem->setEnabled(enabled);
    _shutdownOptions->setEnabled(enabled);
}

void DownloaderWindow::setListItemUrlClickable(bool enable)
{
    // Enabling adds "path" once. Disabling clears every clickable field, not just the path.
    if (enable) {
        if (!_view->_clickableFields.contains(QStringLiteral("path")))
            _view->_clickableFields << QStringLiteral("path");
    } else {
        _view->_clickableFields.clear();
    }
}

// --- settings and limit

void DownloaderWindow::confChanged()
{
    // The enabled setting is sent to the protocol, then the scheduler, clickable fields and speed
    // limit are updated from the current settings.
    if (NetProtoKiv* p = proto())
        p->sendSetSettings(Settings::downloaderEnabled.get());
    scheduleNextTransmission();
    setListItemUrlClickable(Settings::downloaderListItemUrlClickable.get());
    setDownloadLimitFromConf();
}

void DownloaderWindow::setDownloadLimitFromConf()
{
    const bool on = Settings::downloaderLimitDownloadEnabled.get();
    // When limiting is off the limit passed is 0. Otherwise the configured value is passed.
    setTransmissionLimitK(on ? Settings::downloaderLimitDownloadValue.get() : 0);
}

// --- queue file and login

QString DownloaderWindow::queueIniFileName() const
{
    // Without an account the name is queue-download.ini. For account 42 it is
    // queue-download-42.ini. Every call also reports the path to the host.
    const QString path =
        _queueAccountId == -1
            ? AppInfo::datalocation + QStringLiteral("/queue-download.ini")
            : AppInfo::datalocation + QStringLiteral("/queue-download-%1.ini").arg(_queueAccountId);
    if (host())
        host()->setQueueFilePath(moduleName(), path);
    return path;
}

void DownloaderWindow::writeQueue()
{
    // Without a known account nothing is written, which keeps an account-less queue from being
    // written into a file.
    if (_queueAccountId != -1)
        _view->_fileModel->writeList(false);
}

void DownloaderWindow::reloadQueue()
{
    NetProtoKiv* p = proto();
    // Nothing happens while logged out, or when the logged-in account's queue is already loaded,
    // so a repeated login signal does not read the file again.
    if (!p || !p->isLogged())
        return;
    if (p->drommelId() == _queueAccountId)
        return;
    _queueAccountId = p->drommelId();
    // The list is pointed at the new account's file and the transmission file is emptied before
    // reading, so items from the previous account do not stay listed.
    _view->_fileModel->resetList(queueIniFileName());
    updateTransmissionFile(NetReqFile(), QStringLiteral("reset"), true);
    _view->_fileModel->readList();
    // A finished item whose final name the disk may have lost is finished
    // again, or queued again: it takes its place among the waiting below.
    NetReqFileList finished;
    // Finished items are collected first and checked afterwards, so checkFinished works on a fixed
    // list even if it changes their rows.
    for (int row = 0; row < _view->_fileModel->rowCount(); ++row)
        if (_view->_fileModel->file(row).state() == NetReqFile::Transmited)
            finished << _view->_fileModel->file(row);
    for (const NetReqFile& item : qAsConst(finished))
        _engine->checkFinished(item);
    for (int row = 0; row < _view->_fileModel->rowCount();) {
        NetReqFile item = _view->_fileModel->file(row);
        const NetRequester::Action action = item.action();
        // Items whose action is neither Queue nor TransmitNow are dropped. The row index is not
        // advanced then, because removal moves the next item into this row.
        if (action != NetRequester::Queue && action != NetRequester::TransmitNow) {
            _view->remove(item);
            continue;
        }
        const NetReqFile::State state = item.state();
        // Transfers cut off by an earlier close are marked Queued plus TransmitNow and started
        // again. Paused and Queued items are only listed in the transmission file.
        if (state == NetReqFile::Transmiting || state == NetReqFile::Suspended) {
            item.setAction(NetRequester::TransmitNow);
            _view->updateFileState(item, NetReqFile::Queued);
            updateTransmissionFile(item, QStringLiteral("add"), false);
            startTransmission(item, false);
        } else if (state == NetReqFile::Paused || state == NetReqFile::Queued) {
            updateTransmissionFile(item, QStringLiteral("add"), false);
        }
        ++row;
    }
    scheduleNextTransmission();
    setListItemUrlClickable(Settings::downloaderListItemUrlClickable.get());
    updateProgressUI();
    // Reports the global pause as it stands after the queue is loaded.
    emit paused(isGloballyPaused());
    updateDynamicTooltips();
    currentTabChanged(_tabBar->currentIndex());
}

void DownloaderWindow::forceDropQueue()
{
    moduleClosing();
    _view->_fileModel->resetList(QString());
    // With the account id at -1, writeQueue and the destructor stop writing, so the cleared list
    // never overwrites a stored queue.
    _queueAccountId = -1;
    _view->_fileModel->clear();
    updateTransmissionFile(NetReqFile(), QStringLiteral("reset"), true);
    currentTabChanged(_tabBar->currentIndex());
}

void DownloaderWindow::loggedChanged(bool logged)
{
    if (logged) {
        reloadQueue();
        // On login the retry pass restarts with 1000 as its argument. On logout it stops along
        // with the scheduler, the module status is cleared and active transfers are stored by
        // moduleClosing.
        _queue->restartRetryPass(1000);
        updateProgressUI();
    } else {
        _queue->stopRetryPass();
        stopScheduler();
        updateProgressUI();
        changeModuleStatus(QString());
        moduleClosing();
    }
    // The row action buttons are enabled only while logged in.
    if (_view->_fileDelegate)
        _view->_fileDelegate->_actionButtonEnabled = logged;
    // The repaint is queued to run after the current event is handled.
    QTimer::singleShot(0, _view->viewport(), [this] { _view->viewport()->update(); });
}

void DownloaderWindow::moduleClosing()
{
    // Names given ahead to items that did not start are not stored: the
    // queue file then names no file that was never made.
    const bool released = _engine->releaseNamesAhead();
    // With nothing transferring, the list is written only when names were actually released and an
    // account is known.
    if (!TransmissionWindow::isBusy()) {
        if (released && _queueAccountId != -1)
            _view->_fileModel->writeList(true);
        return;
    }
    // The active list is copied before the loop because forgetActive below clears the session's
    // list.
    const NetReqFileList active(session().activeFiles);
    for (NetReqFile item : active) {
        if (item.netFile()) {
            // Each active transfer is stopped with its state kept, shown as Queued and marked
            // TransmitNow, so reloadQueue restarts it on the next login.
            _engine->stopKeepingState(item);
            _view->updateFileState(item, NetReqFile::Queued);
            item.setAction(NetRequester::TransmitNow);
            _view->update(item);
        } else {
            bDebug(1) << "moduleClosing"
                      << "Investigate!" << item.fileName() << item.fileLinkId();
        }
    }
    _queue->forgetActive();
    // Stored at once: the next start must find them Queued + TransmitNow
    // even when the program ends right after this.
    if (_queueAccountId != -1)
        _view->_fileModel->writeList(true);
}

// --- balance and links

void DownloaderWindow::updateAccountBalance()
{
    NetProtoKiv* p = _proto;
    if (!p)
        return;
    // The displayed total is the weekly amount plus the extra amount. The tooltip shows them
    // separately, all formatted by megabytes().
    const qint64 value = p->property("transferValue").toLongLong();
    const qint64 extra = p->property("transferExtra").toLongLong();
    _availableTransferValue->setText(megabytes(value + extra));
    const QString tip =
        tr("Transfer available this week: %1.\nExtra transfer %2.").arg(megabytes(value), megabytes(extra));
    _availableTransferValue->setToolTip(tip);
    _availableTransferLabel->setToolTip(tip);
}

bool DownloaderWindow::openLocal(const QString& path)
{
    // Returns whether the desktop could open the local path.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void DownloaderWindow::buyTransfer()
{
    NetProtoKiv* p = proto();
    if (!p)
        return;
    // The address carries the session token: it goes to the browser only,
    // never to the log.
    QDesktopServices::openUrl(QUrl(p->webServiceUrl() + QStringLiteral("RorevurorIderazoz.eziz")));
}

void DownloaderWindow::infoLabelLinkActivated(const QString&)
{
    // The link text is ignored; any link opens the same service page. This does nothing while no
    // protocol is set on the window.
    if (!_proto)
        return;
    QDesktopServices::openUrl(QUrl(_proto->webServiceUrl() + QStringLiteral("VantorKiv")));
}

// --- progress

void DownloaderWindow::transmissionTotalProgress(qint64 bytesTransmitted, qint64)
{
    // Progress counts only when a NetFile sent the signal. Calls from elsewhere are ignored, and
    // the total size argument is not used.
    if (auto* netFile = qobject_cast<NetFile*>(sender()))
        _engine->showProgress(netFile, bytesTransmitted);
}

void DownloaderWindow::updateDynamicTooltips()
{
    // A disabled button has no tooltip. A checked one offers to continue, and an unchecked one
    // offers to pause.
    if (!_pauseAll->isEnabled())
        _pauseAll->setToolTip(QString());
    else if (_pauseAll->isChecked())
        _pauseAll->setToolTip(tr("Continue download", "global pause button"));
    else
        _pauseAll->setToolTip(tr("Pause download", "global pause button"));
}

// --- drags

namespace {

bool onlyServiceLinks(const QMimeData* data)
{
    // False for missing data, no URLs or an empty list. One URL with any other scheme rejects the
    // whole drag.
    if (!data || !data->hasUrls() || data->urls().isEmpty())
        return false;
    for (const QUrl& url : data->urls())
        if (url.scheme() != QLatin1String("vantor"))
            return false;
    return true;
}

} // namespace

void DownloaderWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Any drag carrying URLs is let in here; dragMoveEvent then narrows it to the service scheme.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->setDropAction(Qt::IgnoreAction);
}

void DownloaderWindow::dragMoveEvent(QDragMoveEvent* event)
{
    if (onlyServiceLinks(event->mimeData())) {
        // Accepted drags are copies, so the source keeps its links.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
    }
}

void DownloaderWindow::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
}

// --- look-ups of the agreement dialog

bool DownloaderWindow::isFileQueued(const NetReqFile& item) const
{
    const NetReqFile own = _view->fileWithId(item.fileLinkId());
    if (own.isNull())
        return false;
    const NetReqFile::State s = own.state();
    // Suspended and Error items do not count as queued here, and neither do items that are not in
    // the view.
    return s == NetReqFile::Queued || s == NetReqFile::Transmiting || s == NetReqFile::Paused;
}

bool DownloaderWindow::fileExists(const NetReqFile& item) const
{
    const NetReqFile own = _view->fileWithId(item.fileLinkId());
    // True only for an item in the view that is finished and whose final file is still on disk.
    return !own.isNull() && own.state() == NetReqFile::Transmited && QFileInfo::exists(own.localPath());
}
