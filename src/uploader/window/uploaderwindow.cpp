/*
 * Builds the uploader window's form in code, wires its widgets to the window's slots, the module
 * host and the protocol object, and keeps the per-account upload queue in step with the login
 * state. The constructor builds the form on the base class's content frame and makes the runner.
 * It then hands the progress widgets to the base class, sets up the tabs and binds the queue view
 * to the runner's queue list. A login loads the account's queue file (reloadQueue) and resumes
 * after a delay. A logout or closing pauses active uploads, puts them back as Queued and writes
 * the file (moduleClosing). Progress reports are collected per item and shown at most every 200 ms
 * (showTransmittedBytes, showProgress).
 */
#include "uploaderwindow.h"

#include "appinfo.h"
#include "bdebug.h"
#include "blayout.h"
#include "blabel.h"
#include "bnotification.h"
#include "bnotificationhintmanager.h"
#include "elidinglabel.h"
#include "folderwindow.h"
#include "ibutton.h"
#include "itools.h"
#include "kivfolder.h"
#include "modulehost.h"
#include "settings.h"
#include "settingswindowbase.h"
#include "netfile.h"
#include "netreqfilemodel.h"
#include "netreqfilestyleditemdelegate.h"
#include "netreqfiletreeview.h"
#include "numbers.h"
#include "systools.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A borderless QFrame with a set object name, used for each grouping frame of the form; the caller
// gives it a layout.
QFrame* plainFrame(QWidget* parent, const char* name)
{
    auto* f = new QFrame(parent);
    f->setObjectName(QLatin1String(name));
    f->setFrameShape(QFrame::NoFrame);
    return f;
}

// An empty named label; its text, where it has one, comes from retranslateUi.
QLabel* label(QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

// An eliding label for a value that changes while an upload runs: long text is cut at the right,
// and the Preferred policy lets the layout shrink it down to its minimum width.
ElidingLabel* statusLabel(QWidget* parent, const char* name)
{
    auto* l = new ElidingLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setElideMode(Qt::ElideRight);
    l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Room for any real speed or time ("9,999.9 KB/s", "99 h 59 m"), so
    // that the progress line is what shortens in a narrow window.
    l->setMinimumWidth(l->fontMetrics().horizontalAdvance(QStringLiteral("9,999.9 KB/s")));
    return l;
}

} // namespace

// --- form

void Ui_uploaderWindow::setupUi(QWidget* root)
{
    // The root is the window's content frame: it keeps its own name, which
    // the skin styles.
    root->resize(331, 476);
    // No spacing or margins, so the toolbar and the frames below sit edge to edge in the content
    // frame.
    auto* mainLayout = new QVBoxLayout(root);
    mainLayout->setObjectName(QStringLiteral("mainLayout"));
    mainLayout->setSpacing(0);
    mainLayout->setContentsMargins(0, 0, 0, 0);

    // The Maximum vertical policy keeps the toolbar at its own height; the extra height goes to
    // the upload frame.
    toolBar = new QFrame(root);
    toolBar->setObjectName(QStringLiteral("toolBar"));
    toolBar->setFrameShape(QFrame::StyledPanel);
    toolBar->setFrameShadow(QFrame::Raised);
    toolBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    mainLayout->addWidget(toolBar);

    defaultFolderFrame = plainFrame(root, "defaultFolderFrame");
    auto* verticalLayout = new QVBoxLayout(defaultFolderFrame);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    QFrame* defaultFolderFrame1 = plainFrame(defaultFolderFrame, "defaultFolderFrame1");
    auto* horizontalLayout_2 = new QHBoxLayout(defaultFolderFrame1);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    defaultFolderLabel = label(defaultFolderFrame1, "defaultFolderLabel");
    defaultFolderLabel->setWordWrap(false);
    defaultFolderLink = label(defaultFolderFrame1, "defaultFolderLink");
    // An en dash stands in the link until a destination folder is known.
    defaultFolderLink->setText(QStringLiteral("\u2013"));
    changeDefaultFolder = new QPushButton(defaultFolderFrame1);
    // Written qualified like the other uses of this member; in UploaderWindow the slot of the same
    // name hides it, so there the qualification is required.
    Ui_uploaderWindow::changeDefaultFolder->setObjectName(QStringLiteral("changeDefaultFolder"));
    horizontalLayout_2->addWidget(defaultFolderLabel);
    horizontalLayout_2->addWidget(defaultFolderLink);
    // The expanding spacer pushes the Change button to the right edge.
    horizontalLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    horizontalLayout_2->addWidget(changeDefaultFolder);
    verticalLayout->addWidget(defaultFolderFrame1);
    mainLayout->addWidget(defaultFolderFrame);

    uploadFrame = plainFrame(root, "uploadFrame");
    // A dynamic property, which Qt style sheets can select on.
    uploadFrame->setProperty("uploadFrame", true);
    auto* verticalLayout_3 = new QVBoxLayout(uploadFrame);
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    verticalLayout_3->setSpacing(0);
    tabBar = new QTabBar(uploadFrame);
    tabBar->setObjectName(QStringLiteral("tabBar"));
    verticalLayout_3->addWidget(tabBar);

    stackedWidget = new QStackedWidget(uploadFrame);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    // Made without a parent: adding it to the stack reparents it. Page 0 is this invitation for an
    // empty queue, page 1 the queue view.
    infoLabel = label(nullptr, "infoLabel");
    infoLabel->setContextMenuPolicy(Qt::CustomContextMenu);
    infoLabel->setAlignment(Qt::AlignCenter);
    infoLabel->setWordWrap(true);
    stackedWidget->addWidget(infoLabel);
    // Also reparented by the stack as page 1.
    uploadQueue = new NetReqFileTreeView;
    uploadQueue->setObjectName(QStringLiteral("uploadQueue"));
    uploadQueue->setContextMenuPolicy(Qt::CustomContextMenu);
    uploadQueue->setAutoScrollMargin(16);
    uploadQueue->setEditTriggers(QAbstractItemView::NoEditTriggers);
    uploadQueue->setProperty("showDropIndicator", true);
    uploadQueue->setDragEnabled(true);
    // Rows can be dragged out of and dropped onto the view, and a plain drop moves them.
    uploadQueue->setDragDropMode(QAbstractItemView::DragDrop);
    uploadQueue->setDefaultDropAction(Qt::MoveAction);
    uploadQueue->setSelectionMode(QAbstractItemView::ExtendedSelection);
    uploadQueue->setRootIsDecorated(false);
    uploadQueue->setHeaderHidden(true);
    stackedWidget->addWidget(uploadQueue);
    // The queue page shows first; currentTabChanged, called at the end of the constructor, decides
    // the page afterwards.
    stackedWidget->setCurrentIndex(1);
    verticalLayout_3->addWidget(stackedWidget);

    // The status line for directory scans with its cancel button; the constructor hides it, and an
    // empty status text hides it again.
    uploadQueueStatusFrame = plainFrame(uploadFrame, "uploadQueueStatusFrame");
    auto* horizontalLayout = new QHBoxLayout(uploadQueueStatusFrame);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    uploadQueueStatus = new ElidingLabel(uploadQueueStatusFrame);
    uploadQueueStatus->setObjectName(QStringLiteral("uploadQueueStatus"));
    uploadQueueStatusCancel = new IButton(uploadQueueStatusFrame);
    uploadQueueStatusCancel->setObjectName(QStringLiteral("uploadQueueStatusCancel"));
    horizontalLayout->addWidget(uploadQueueStatus);
    horizontalLayout->addWidget(uploadQueueStatusCancel);
    verticalLayout_3->addWidget(uploadQueueStatusFrame);

    frame = plainFrame(uploadFrame, "frame");
    auto* gridLayout = new QGridLayout(frame);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    progressFrame = plainFrame(frame, "progressFrame");
    auto* progressFrameOuterLayout = new QHBoxLayout(progressFrame);
    progressFrameOuterLayout->setObjectName(QStringLiteral("progressFrameOuterLayout"));
    progressFrameOuterLayout->setSpacing(0);
    progressFrameOuterLayout->setContentsMargins(0, 6, 0, 0);
    // Checkable: a checked button means the queue is paused, so its tooltip then offers to
    // continue (updateDynamicTooltips).
    toggleUpload = new IButton(progressFrame);
    toggleUpload->setObjectName(QStringLiteral("toggleUpload"));
    toggleUpload->setProperty("checkable", true);
    toggleUpload->setCheckable(true);
    progressFrameOuterLayout->addWidget(toggleUpload);
    auto* progressFrameLayout = new QGridLayout;
    progressFrameLayout->setObjectName(QStringLiteral("progressFrameLayout"));
    progressFrameLayout->setHorizontalSpacing(6);
    progressFrameLayout->setVerticalSpacing(0);
    uploadSpeedLabel = label(progressFrame, "uploadSpeedLabel");
    // The values grow while an upload runs; they shorten instead of
    // widening the window the user sized.
    uploadSpeedValue = statusLabel(progressFrame, "uploadSpeedValue");
    uploadProgress = statusLabel(progressFrame, "uploadProgress");
    // statusLabel reserved the width of a speed; the total spans the whole row, so that floor is
    // dropped and it may shrink to nothing.
    uploadProgress->setMinimumWidth(0);
    uploadETALabel = label(progressFrame, "uploadETALabel");
    uploadETAProgress = statusLabel(progressFrame, "uploadETAProgress");
    // Labels go in column 1 and values in column 2, while the spacer in column 3 takes the slack,
    // so the values keep to the left.
    progressFrameLayout->addWidget(uploadSpeedLabel, 0, 1);
    progressFrameLayout->addWidget(uploadSpeedValue, 0, 2);
    progressFrameLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 3);
    progressFrameLayout->addWidget(uploadETALabel, 1, 1);
    progressFrameLayout->addWidget(uploadETAProgress, 1, 2);
    // The total has a line of its own, the whole width of the line: beside
    // the speed, after its label and the room kept for any speed, the
    // window's first size left it a third of its text.
    progressFrameLayout->addWidget(uploadProgress, 2, 1, 1, 3);
    progressFrameOuterLayout->addLayout(progressFrameLayout);
    gridLayout->addWidget(progressFrame, 0, 0);
    // The shutdown check box and the mode combo share one row across both columns of the frame
    // grid.
    auto* shutdownLayout = new QHBoxLayout;
    shutdownLayout->setObjectName(QStringLiteral("shutdownLayout"));
    shutdownLayout->setSpacing(0);
    shutdownSystem = new QCheckBox(frame);
    shutdownSystem->setObjectName(QStringLiteral("shutdownSystem"));
    shutdownOptions = new QComboBox(frame);
    shutdownOptions->setObjectName(QStringLiteral("shutdownOptions"));
    shutdownOptions->setFrame(false);
    shutdownOptions->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    TransmissionWindow::pairShutdownControls(shutdownSystem, shutdownOptions);
    shutdownLayout->addWidget(shutdownSystem);
    shutdownLayout->addWidget(shutdownOptions);
    shutdownLayout->addStretch();
    gridLayout->addLayout(shutdownLayout, 1, 0, 1, 2);
    verticalLayout_3->addWidget(frame);
    mainLayout->addWidget(uploadFrame);

    // Filling the texts here leaves the form complete when setupUi returns.
    retranslateUi(root);
}

void Ui_uploaderWindow::retranslateUi(QWidget* root)
{
    // Translations are looked up under the form's "uploaderWindow" context, not the window class's
    // own tr context.
    auto tr = [](const char* text) { return QCoreApplication::translate("uploaderWindow", text); };
    root->setWindowTitle(tr("VantorKiv"));
    defaultFolderLabel->setText(tr("Default folder"));
    Ui_uploaderWindow::changeDefaultFolder->setText(tr("&Change..."));
    infoLabel->setText(
        tr("To start upload files you can just drag and drop them here from every place on your computer."));
    // Empty values reset these texts and tooltips; the pause button's real tooltip is set by
    // updateDynamicTooltips.
    uploadQueue->setStyleSheet(QString());
    uploadQueueStatusCancel->setToolTip(QString());
    uploadQueueStatusCancel->setWhatsThis(QString());
    uploadQueueStatusCancel->setProperty("bGeometryValue", QString());
    shutdownSystem->setText(QString());
    {
        // Blocks the combo's signals while it is cleared and refilled. The item order is the mode
        // number: 0 turn off, 1 suspend, 2 close, the index that activated passes to the host and
        // that setShutdownSystemMode takes.
        const QSignalBlocker blocker(shutdownOptions);
        shutdownOptions->clear();
        shutdownOptions->addItem(tr("Turn off computer after finish"));
        shutdownOptions->addItem(tr("Suspend computer after finish"));
        shutdownOptions->addItem(tr("Close application after finish"));
    }
    uploadSpeedLabel->setText(tr("Upload speed:"));
    uploadETALabel->setText(tr("Time remaining:"));
    toggleUpload->setToolTip(QString());
    toggleUpload->setProperty("text", QString());
    uploadETAProgress->setText(QString());
    uploadProgress->setText(QString());
}

// --- construction

UploaderWindow::UploaderWindow(const QString& moduleName, QWidget* parent, ModuleHost* host)
    : TransmissionWindow(moduleName, tr("<b>Upload</b> files"), parent, host)
{
    // The form must exist before anything below touches its widgets.
    setupUi(contentFrame());
    // The runner is made before anything below uses _runner, setNetProtoKiv included.
    makeRunner();
    // Collects the speed, total, time and pause widgets for the base class's setProgressLine.
    ProgressLine line;
    line.speedLabel = uploadSpeedLabel;
    line.speedValue = uploadSpeedValue;
    line.progress = uploadProgress;
    line.etaLabel = uploadETALabel;
    line.etaValue = uploadETAProgress;
    line.pause = toggleUpload;
    setProgressLine(line);
    // An upload counts what the service's side took in, its buffers too:
    // the first seconds of each post read faster than the upload goes, so
    // the speed shows once it is steady.
    setEstimateSettledOnly(true);

    // A row belongs to "Queue" when its state is one of these five and to "Uploaded" when it is
    // Transmited. The sort-button and drag-drop lists below run parallel to _tabList by index.
    _tabStates.insert(QStringLiteral("Queue"),
                      {NetReqFile::Queued, NetReqFile::Transmiting, NetReqFile::Paused, NetReqFile::Error,
                       NetReqFile::Suspended});
    _tabStates.insert(QStringLiteral("Uploaded"), {NetReqFile::Transmited});
    _tabList = QStringList{QStringLiteral("Queue"), QStringLiteral("Uploaded")};
    _tabListSortButtons = QStringList{QStringLiteral("none"), QStringLiteral("up")};
    _tabListDragDropModes = QStringList{QStringLiteral("all"), QStringLiteral("none")};
    // Local upload ids are negative and count down; reloadQueue moves the next one below every id
    // read from the queue file.
    _nextUploadId = -2;

    // The proxy sorts and filters again as source rows change, not only when it is set up.
    uploadQueue->_proxyModel->setDynamicSortFilter(true);
    // The middle is elided, so a long status keeps both its start and its end.
    uploadQueueStatus->setElideMode(Qt::ElideMiddle);
    uploadQueueStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    // clicked comes only from the user and drives the pause. toggled also fires on setChecked, so
    // the tooltips follow both.
    connect(toggleUpload, &QAbstractButton::clicked, this, &UploaderWindow::toggle);
    connect(toggleUpload, &QAbstractButton::toggled, this, &UploaderWindow::updateDynamicTooltips);
    // The tabs are built before currentChanged is connected, so building them calls no slot;
    // currentTabChanged is called by hand at the end.
    recreateTabs();
    // Qualified because the tabBar() accessor of UploaderWindow hides the form member.
    connect(Ui_uploaderWindow::tabBar, &QTabBar::currentChanged, this, &UploaderWindow::currentTabChanged);
    connect(uploadQueue, &QWidget::customContextMenuRequested, this,
            &UploaderWindow::queueContextMenuRequested);
    connect(infoLabel, &QWidget::customContextMenuRequested, this,
            &UploaderWindow::queueContextMenuRequested);
    connect(uploadQueue, &NetReqFileTreeView::mouseDoubleClicked, this, &UploaderWindow::showFileAtWeb);
    connect(uploadQueue, &NetReqFileTreeView::removeRequest, this, &UploaderWindow::remove);

    setListItemUrlClickable(Settings::uploaderListItemUrlClickable.get());
    // Hides the macOS focus ring around the list.
    uploadQueue->setAttribute(Qt::WA_MacShowFocusRect, false);
    uploadQueue->setFocus(Qt::OtherFocusReason);

    // Host signals are connected only when a host exists; without one, setNetProtoKiv takes the
    // login state from the protocol object.
    if (ModuleHost* h = host) {
        connect(h, &ModuleHost::logged, this, &UploaderWindow::loggedChanged);
        connect(h, &ModuleHost::confChanged, this, &UploaderWindow::confChanged);
        connect(shutdownSystem, &QAbstractButton::clicked, h, &ModuleHost::setShutdownSystem);
        connect(shutdownOptions, QOverload<int>::of(&QComboBox::activated), h,
                &ModuleHost::setShutdownSystemMode);
        connect(h, &ModuleHost::preSkinChanged, uploadQueue, &NetReqFileTreeView::preloadStyles);
        connect(h, &ModuleHost::connectionProxyChanged, this, &UploaderWindow::reconnectUploads);
    }
    setAcceptDrops(true);
    // Qualified because the slot changeDefaultFolder hides the form's button of the same name.
    connect(Ui_uploaderWindow::changeDefaultFolder, &QAbstractButton::clicked, this,
            &UploaderWindow::changeDefaultFolder);
    connect(uploadQueue, &NetReqFileTreeView::sendField, this, &UploaderWindow::queueItemField);

    // The view shows the queue that the runner changes.
    uploadQueue->_fileModel->setList(_queue->list());
    // Queue changes reach the file after a delay read from the settings, not at every change.
    const int writeDelay = Settings::uploaderQueueWriteDelay.get(100, 2000);
    _queue->list()->setDelayedWrite(writeDelay, 0);

    // Texts, then toolbar, then the page of the current tab, whose signal was connected after the
    // tabs were built.
    retranslate();
    rebuildToolbar();
    currentTabChanged(Ui_uploaderWindow::tabBar->currentIndex());

    // The forced file server field exists only when the base class provides an extra widget. Its
    // text is what forcedFileServer returns, and each edit emits forcedFileServerChanged.
    if (BLabel* extra = extraWidget()) {
        extra->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        auto* layout = new BLayout(extra);
        _forcedFileServerEdit = new QLineEdit(extra);
        _forcedFileServerEdit->setObjectName(QStringLiteral("forcedFileServer"));
        layout->addWidget(_forcedFileServerEdit, QStringLiteral("0:-0,=50%"));
        connect(_forcedFileServerEdit, &QLineEdit::textChanged, this,
                &UploaderWindow::forcedFileServerChanged);
    }

    connect(defaultFolderLink, &QWidget::customContextMenuRequested, this,
            &UploaderWindow::defaultFolderMenu);
    connect(defaultFolderLink, &QLabel::linkActivated, this, &UploaderWindow::showDefaultFolderAtWeb);
    // A right click on the link emits customContextMenuRequested, which opens defaultFolderMenu.
    defaultFolderLink->setContextMenuPolicy(Qt::CustomContextMenu);
    // Without a host serviceDomain is empty, so the tooltip names no domain.
    defaultFolderLink->setToolTip(
        tr("&Show at %1", "Menu at file: Show file at web site").arg(serviceDomain()));

    // Queued, so the label is changed from the window's event loop even when setAsyncStatus is
    // called from another thread or in the middle of other work.
    connect(this, &UploaderWindow::changeAsyncStatus, this, &UploaderWindow::setUploadQueueStatus,
            Qt::QueuedConnection);

    // An empty item with "reset" clears the totals before any queue is loaded.
    updateTransmissionFile(NetReqFile(), QStringLiteral("reset"), true);
    updateDynamicTooltips();
    uploadQueueStatusFrame->hide();
    connect(uploadQueueStatusCancel, &QAbstractButton::clicked, this, &UploaderWindow::cancelDirectoryScan);

    // The host may already have a protocol object; otherwise the shell hands one over later
    // through setNetProtoKiv.
    if (host && host->protoKiv())
        setNetProtoKiv(host->protoKiv());
    // Applies the upload limit, the clickable-path setting and a scheduler pass from the current
    // settings.
    confChanged();
}

UploaderWindow::~UploaderWindow()
{
    // The scan worker reports through this window: it must be done first.
    stopDirectoryScans();
    // Written only when an account's queue is loaded; then the model is detached from its file
    // before the runner goes.
    if (_queueAccountId != -1)
        uploadQueue->_fileModel->writeList(false);
    uploadQueue->_fileModel->resetList(QString());
    deleteRunner();
}

void UploaderWindow::setNetProtoKiv(NetProtoKiv* proto)
{
    // Handing over the same object again changes nothing.
    if (proto == _proto)
        return;
    // Drops every connection from the old object to this window before the new one is hooked.
    if (_proto)
        disconnect(_proto, nullptr, this, nullptr);
    _proto = proto;
    // The runner follows the uploads' answers itself (and asks for the
    // next pass after an error).
    _runner->setNetProtoKiv(proto);
    // A null object is passed to the runner as well and leaves the window without protocol hooks.
    if (!_proto)
        return;
    connect(_proto, &NetProtoKiv::foldersAvailable, this, &UploaderWindow::updateCurrentFolder);
    connect(_proto, &NetProtoKiv::queuingPossible, this, &UploaderWindow::queuingPossible);
    // Without the shell the protocol object itself tells the login state.
    if (!host())
        connect(_proto, &NetModule::logged, this, &UploaderWindow::loggedChanged);
    // The destination starts at the default folder saved for this account's section.
    setCurrentFolder(Settings::accountDefaultFolderId.in(accountSection()).get());
    updateCurrentFolder();
}

// --- seams

void UploaderWindow::postNotification(const BNotification& notification)
{
    // Without a hint manager the notification is not shown.
    if (hintManager)
        hintManager->showMessage(notification);
}

bool UploaderWindow::isApplicationLogged() const
{
    // The host's state wins; without host or protocol object the answer is false.
    if (host())
        return host()->isLogged();
    return _proto && _proto->isLogged();
}

bool UploaderWindow::isQueuingPossibleNow() const
{
    // Same order as isApplicationLogged: host first, then the protocol object, else false.
    if (host())
        return host()->isQueuingPossible();
    return _proto && _proto->isQueuingPossible();
}

QString UploaderWindow::serviceDomain() const
{
    // Empty when there is no host.
    return host() ? host()->domain() : QString();
}

KivRootFolder* UploaderWindow::rootFolder() const
{
    return _proto ? _proto->rootFolder() : nullptr;
}

const KivFolder* UploaderWindow::treeFolder(int id) const
{
    KivRootFolder* root = rootFolder();
    // -1 means no folder; the result is null without a tree or for an id the tree does not hold.
    return root && id != -1 ? root->folder(id) : nullptr;
}

QString UploaderWindow::accountSection() const
{
    // Without a protocol object a fixed section name is used.
    return _proto ? _proto->currentDrommelDataSection() : QStringLiteral("data--1");
}

// --- queue

QString UploaderWindow::queueIniFileName() const
{
    // Account -1 uses the shared file; for example account 42 uses "queue-upload-42.ini". Each
    // call also tells the host the path.
    const QString path =
        _queueAccountId == -1
            ? AppInfo::datalocation + QStringLiteral("/queue-upload.ini")
            : AppInfo::datalocation + QStringLiteral("/queue-upload-%1.ini").arg(_queueAccountId);
    if (host())
        host()->setQueueFilePath(moduleName(), path);
    return path;
}

void UploaderWindow::reloadQueue()
{
    // Nothing happens unless logged in with an account other than the loaded one, so a repeated
    // login signal does not reload the queue.
    if (!_proto || !_proto->isLogged() || _proto->drommelId() == _queueAccountId)
        return;
    // Set before queueIniFileName so the path below is the new account's.
    _queueAccountId = _proto->drommelId();
    // The model switches to the new account's file; the items are read separately and appended
    // below.
    uploadQueue->_fileModel->resetList(queueIniFileName());
    updateTransmissionFile(NetReqFile(), QStringLiteral("reset"), true);

    NetReqFileList list;
    list.read(queueIniFileName());
    qint64 smallest = _nextUploadId.loadAcquire();
    for (NetReqFile& item : list) {
        // A skip mark from an earlier run does not carry over.
        item.removeUserData("send-retry-skip");
        smallest = qMin(smallest, item.fileLinkId());
        // An unfinished item saved with size 0 takes its size from disk, and a file that is gone
        // turns into Error.
        if (item.state() != NetReqFile::Transmited && item.size() == 0) {
            const QFileInfo info(item.localPath());
            if (info.exists())
                item.setSize(info.size());
            else
                item.setState(NetReqFile::Error);
        }
        // Nothing runs right after a load: running and suspended items go back to Queued.
        if (item.state() == NetReqFile::Suspended || item.state() == NetReqFile::Transmiting)
            item.setState(NetReqFile::Queued);
        if (item.drommelName().isEmpty())
            item.setDrommelName(_proto->drommelName());
        // A positive fileLinkId means the service already holds the file, so the item is marked
        // Transmited with its bytes counted in full.
        if (item.fileLinkId() > 0 && item.state() != NetReqFile::Transmited) {
            bDebug(1) << "reloadQueue"
                      << "fileId on non-uploaded file!" << item.fileLinkId();
            if (item.bytesTransmited() < item.size())
                item.setBytesTransmited(item.size());
            item.setState(NetReqFile::Transmited);
        }
        // Only items still to run count in the totals; Transmiting has already become Queued
        // above.
        if (item.state() == NetReqFile::Queued || item.state() == NetReqFile::Transmiting ||
            item.state() == NetReqFile::Paused)
            updateTransmissionFile(item, QStringLiteral("add"), false);
    }
    uploadQueue->_fileModel->append(list, NetReqFile::None);
    // Example: ids -2, -7 and 15 give smallest -7, so the next id is -8. The clamp stops smallest
    // - 1 from wrapping in the 32-bit cast, and starting from _nextUploadId keeps ids from ever
    // going up.
    _nextUploadId = qint32(qMax<qint64>(smallest - 1, std::numeric_limits<qint32>::min()));
    updateProgressUI();
    emit paused(isGloballyPaused());
    updateDynamicTooltips();
    currentTabChanged(Ui_uploaderWindow::tabBar->currentIndex());
}

void UploaderWindow::forceDropQueue()
{
    // moduleClosing writes the old queue while _queueAccountId still names its account; after -1,
    // writeQueue writes nothing.
    moduleClosing();
    _queueAccountId = -1;
    uploadQueue->_fileModel->resetList(QString());
    updateTransmissionFile(NetReqFile(), QStringLiteral("reset"), true);
    currentTabChanged(Ui_uploaderWindow::tabBar->currentIndex());
    updateDynamicTooltips();
}

void UploaderWindow::writeQueue()
{
    // With no account loaded there is no file to write.
    if (_queueAccountId != -1)
        uploadQueue->_fileModel->writeList(false);
}

void UploaderWindow::loggedChanged(bool logged)
{
    if (logged) {
        // Clears the flag moduleClosing set.
        _closing = false;
        reloadQueue();
        // Any earlier wait for folders is dropped, so at most one dataAvailable connection exists.
        disconnect(_dataAvailableConnection);
        KivRootFolder* root = rootFolder();
        // Without a folder tree yet, the folder work waits for foldersAvailable; with one,
        // resuming starts after a 1000 ms delay.
        if (!root || root->id() == -1) {
            if (_proto)
                _dataAvailableConnection =
                    connect(_proto, &NetProtoKiv::foldersAvailable, this, &UploaderWindow::dataAvailable);
        } else {
            _runner->startResumeDelay(1000);
            foldersAvailable();
        }
        updateProgressUI();
    } else {
        // Order on logout: no delayed resume, no addresses kept for the old account, no
        // scheduling, then the active uploads are requeued and the queue written (moduleClosing).
        _runner->stopResumeDelay();
        // Addresses asked ahead belong to the account that asked them.
        _runner->dropAddressesAhead();
        stopScheduler();
        updateProgressUI();
        changeModuleStatus(QString());
        moduleClosing();
        disconnect(_dataAvailableConnection);
        Ui_uploaderWindow::changeDefaultFolder->setEnabled(false);
        defaultFolderLink->setEnabled(false);
    }
    // The row action button works only while logged in. The repaint is deferred, and with the view
    // as context it is skipped if the view is already gone.
    uploadQueue->_fileDelegate->_actionButtonEnabled = logged;
    QTimer::singleShot(0, uploadQueue, [view = uploadQueue] { view->viewport()->update(); });
}

void UploaderWindow::moduleClosing()
{
    _closing = true;
    // The question about changed files is asked again at the next login.
    _runner->withdrawModifiedFilesQuestion();
    stopDirectoryScans();
    if (!isBusy())
        return;
    // A copy, since stopping each upload changes the session's active list.
    const NetReqFileList active(session().activeFiles);
    for (const NetReqFile& item : active) {
        // Each active upload is stopped as Paused, then its row shows Queued so it restarts after
        // the next load or login.
        stopTransmission(item, NetReqFile::Paused, true);
        uploadQueue->updateFileState(item, NetReqFile::Queued);
        uploadQueue->update(item);
        bDebug(6) << "moduleClosing"
                  << "Requeuing:" << item.fileName() << item.fileLinkId();
    }
    _queue->forgetActive();
    // Written after forgetActive, so the file holds the requeued states.
    writeQueue();
}

void UploaderWindow::closeEvent(QCloseEvent* event)
{
    // The window always lets itself close.
    event->accept();
}

void UploaderWindow::closeRequest(ApplicationCloseEvent*) {}

// --- progress

namespace {
// The least time in ms between two refreshes of the rows and the speed line.
const qint64 kProgressShowMs = 200;
}

void UploaderWindow::showTransmittedBytes(const NetReqFile& item)
{
    // A fast upload reports every chunk it sends, thousands a second, and
    // each repaint of a row measures it again: the rows and the speed line
    // follow a few times a second, the last report always shown.
    _progressRows.insert(item.fileLinkId(), item);
    if (_progressTimer && _progressTimer->isActive())
        return;
    // The first report shows at once. Example: 50 ms after the last refresh, the timer is set for
    // 150 ms.
    const qint64 since = _progressShown.isValid() ? _progressShown.elapsed() : kProgressShowMs;
    if (since >= kProgressShowMs) {
        showProgress();
        return;
    }
    if (!_progressTimer) {
        _progressTimer = new QTimer(this);
        _progressTimer->setSingleShot(true);
        connect(_progressTimer, &QTimer::timeout, this, &UploaderWindow::showProgress);
    }
    _progressTimer->start(int(kProgressShowMs - since));
}

void UploaderWindow::showProgress()
{
    // The clock restarts before the rows are drawn, so the next interval is counted from this
    // refresh.
    _progressShown.start();
    // Copied and cleared first, so reports arriving later start a new batch.
    const QList<NetReqFile> rows = _progressRows.values();
    _progressRows.clear();
    for (const NetReqFile& item : rows)
        uploadQueue->update(item);

    // Shown late, the numbers may belong to uploads that have stopped since:
    // the speed line then clears.
    showRate();
    updateProgressUI();
}

bool UploaderWindow::isLoggedIn() const
{
    return _proto && _proto->isLogged();
}

void UploaderWindow::updateDynamicTooltips()
{
    // The tray pause action is visible only while the button is enabled.
    if (_trayPauseAction)
        _trayPauseAction->setVisible(toggleUpload->isEnabled());
    if (!toggleUpload->isEnabled()) {
        toggleUpload->setToolTip(QString());
        return;
    }
    const bool checked = toggleUpload->isChecked();
    // Checked means paused, so the text offers to continue.
    const QString text =
        checked ? tr("Continue upload", "global pause button") : tr("Pause upload", "global pause button");
    toggleUpload->setToolTip(text);
    if (_trayPauseAction) {
        _trayPauseAction->setText(text);
        _trayPauseAction->setIcon(QIcon(load_pixmap(checked ? QStringLiteral("downloader/pause.on")
                                                            : QStringLiteral("downloader/pause"))));
    }
}

// --- limits and settings

void UploaderWindow::confChanged()
{
    const bool enabled = Settings::uploaderLimitUploadEnabled.get();
    // A disabled limit is passed as 0.
    setTransmissionLimitK(enabled ? Settings::uploaderLimitUploadValue.get() : 0);
    limitUploadedList();
    setListItemUrlClickable(Settings::uploaderListItemUrlClickable.get());
    scheduleNextTransmission();
}

void UploaderWindow::setListItemUrlClickable(bool enable)
{
    if (enable) {
        // Never adds "path" twice. Turning the option off clears every clickable field, not only
        // "path".
        if (!uploadQueue->_clickableFields.contains(QStringLiteral("path")))
            uploadQueue->_clickableFields << QStringLiteral("path");
    } else {
        uploadQueue->_clickableFields.clear();
    }
}

void UploaderWindow::queuingPossible(bool possible)
{
    // Each tool button except "settings" follows whether queuing is possible now.
    for (IButton* b : qAsConst(_toolButtons))
        if (b->objectName() != QLatin1String("settings"))
            b->setEnabled(possible);
    Ui_uploaderWindow::changeDefaultFolder->setEnabled(possible);
}

void UploaderWindow::reconnectUploads()
{
    // A paused queue stays paused; otherwise toggle is called with true and then false.
    if (isGloballyPaused())
        return;
    toggle(true);
    toggle(false);
}

QString UploaderWindow::forcedFileServer() const
{
    return _forcedFileServerEdit ? _forcedFileServerEdit->text() : QString();
}

void UploaderWindow::setForcedFileServer(const QString& name)
{
    // With the edit, its textChanged emits the name (only for a changed text); without it, the
    // signal is emitted directly.
    if (_forcedFileServerEdit)
        _forcedFileServerEdit->setText(name);
    else
        emit forcedFileServerChanged(name);
}

void UploaderWindow::fileFolderMissing(UpReqFile item)
{
    const int chosen = FolderWindow::folderDialog(
        _proto, defaultFolderInFolderWindow(), this, QString(),
        tr("Destination folder for file \"%1\" is missing. Choose another folder.").arg(item.fileName()));
    // A negative answer means the dialog was cancelled.
    if (chosen < 0)
        return;
    // The choice is remembered for the account even when the tree does not hold that folder.
    Settings::accountLastSelectedFolder.in(accountSection()).set(chosen);
    if (const KivFolder* folder = treeFolder(chosen)) {
        item.setFolderName(folder->name());
        item.setFolderPath(folder->path());
        item.setFolderId(chosen);
    }
}

// --- status line and shutdown controls

void UploaderWindow::setAsyncStatus(const QString& text)
{
    emit changeAsyncStatus(text);
}

void UploaderWindow::setUploadQueueStatus(const QString& text)
{
    uploadQueueStatus->setText(text);
    // An empty text hides the status frame.
    if (text.isEmpty())
        uploadQueueStatusFrame->hide();
}

void UploaderWindow::setShutdownSystem(bool on)
{
    shutdownSystem->setChecked(on);
}

void UploaderWindow::setShutdownSystemMode(int mode)
{
    // A mode past the last item falls back to item 0; an equal index is not set again.
    if (mode >= shutdownOptions->count())
        shutdownOptions->setCurrentIndex(0);
    else if (shutdownOptions->currentIndex() != mode)
        shutdownOptions->setCurrentIndex(mode);
}

void UploaderWindow::setShutdownSystemEnabled(bool enabled)
{
    // The check box and the mode combo are enabled or disabled together.
    shutdownSystem->setEnabled(enabled);
    shutdownOptions->setEnabled(enabled);
}
