/*
 * Lets the user pick music files from the remote folders of the account behind `proto`, with the
 * folder tree from its folder model on one side and the chosen folder's files on the other. Making
 * a folder current remembers it, emits `fileListNeedsRefresh` (wired to `sendGetFolderFiles`) and
 * starts a single-shot timer. The `folderFiles` reply for that folder stops the timer and fills
 * `_fileModel`, which is shown sorted through `FileListProxyModel`. While `_statusText` is
 * non-empty, the view holds one status row instead of files. If the timer fires first, the window
 * goes to the failed state, where a double-click retries. Added files leave through the
 * `addMusicFile` and `addMusicFiles` signals.
 */
#include "filewindow.h"

#include "foldermodel.h"
#include "folderview.h"
#include "folderbrowser.h"
#include "kivfolder.h"
#include "numbers.h"
#include "settings.h"
#include "ui_filewindow.h"

#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QTimer>

// The Size column compares raw byte counts when both rows carry `SizeRole`. Any other case, such
// as the status row that has none, uses the base comparison, which is set up as locale-aware and
// case-insensitive in the constructor.
bool FileListProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const QVariant a = left.data(FileWindow::SizeRole), b = right.data(FileWindow::SizeRole);
    if (left.column() == 1 && a.isValid() && b.isValid())
        return a.toLongLong() < b.toLongLong();
    return QSortFilterProxyModel::lessThan(left, right);
}

FileWindow::FileWindow(NetProtoKiv* proto, NetProtoKiv::Disposition disposition, int folderId,
                       QWidget* parent)
    : BWindow(QStringLiteral("fileWindow"), tr("File"), parent, Qt::Window), _form(new Ui::FileWindowClass),
      _proto(proto), _disposition(disposition)
{
    // Two columns: the file name and its human-readable size.
    _fileModel = new QStandardItemModel(0, 2, this);
    _fileProxy = new FileListProxyModel(this);
    _form->setupUi(contentFrame());
    setGeometryIniField(Settings::fileWindowFileWindowGeometry);
    // Started by `requestFiles` and stopped only by a reply for the current folder, so an
    // unanswered request ends in `requestTimedOut`.
    _requestTimer = new QTimer(this);
    _requestTimer->setSingleShot(true);
    connect(_requestTimer, &QTimer::timeout, this, &FileWindow::requestTimedOut);

    FolderView* tree = _form->folderTreeView;
    QTreeView* files = _form->fileTreeView;
    _form->splitter->setStretchFactor(0, 0);
    _form->splitter->setStretchFactor(1, 1);
    tree->setFolderQuickOptionsEnabled(false);
    if (proto) {
        connect(proto, &NetModule::logged, this, &FileWindow::loggedChanged);
        tree->setModel(proto->folderModel());
        connect(proto->folderModel(), &FolderModel::folderMovedInto, tree, &QTreeView::expand);
        connect(proto, &NetProtoKiv::foldersAvailable, this, &FileWindow::foldersAvailable);
        // Both kinds of finished request go to `requestFinished`, which completes a tree refresh
        // left pending while logged out.
        connect(proto, &QNetworkAccessManager::finished, this, &FileWindow::requestFinished);
        connect(proto, &NetModule::messageFinished, this, &FileWindow::requestFinished);
    }
    tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    if (tree->selectionModel())
        connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
                &FileWindow::folderTreeViewCurrentActivated);
    connect(_form->addFileButton, &QAbstractButton::clicked, this, &FileWindow::addFileButton);
    connect(_form->addFolderButton, &QAbstractButton::clicked, this, &FileWindow::addAllAction);
    connect(_form->selectAllFilesButton, &QAbstractButton::clicked, files, &QAbstractItemView::selectAll);
    connect(tree, &QWidget::customContextMenuRequested, this, &FileWindow::folderTreeViewMenuRequested);
    connect(files, &QWidget::customContextMenuRequested, this, &FileWindow::fileTreeViewMenuRequested);
    connect(files, &QAbstractItemView::doubleClicked, this, &FileWindow::fileTreeViewDoubleClicked);
    // The status row's size hint follows the viewport's resizes through `eventFilter`.
    _filesViewport = files->viewport();
    _filesViewport->installEventFilter(this);

    _guiEnabled = false;
    _refreshPending = true;
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setEnabled(true);
    _form->selectAllFilesButton->setVisible(Settings::folderWindowSelectAllFilesButton.get());
    _form->addFolderButton->setVisible(Settings::folderWindowAddFolderButton.get());
    _guiEnabled = true;
    // The tree ends up usable only while the protocol reports a login.
    tree->setEnabled(isLogged());
    _form->fileOperationFrame->show();
    files->show();

    _fileProxy->setSourceModel(_fileModel);
    _fileProxy->setSortLocaleAware(true);
    _fileProxy->setDynamicSortFilter(true);
    _fileProxy->setSortCaseSensitivity(Qt::CaseInsensitive);
    files->setModel(_fileProxy);
    // Starts sorted by name ascending.
    files->sortByColumn(0, Qt::AscendingOrder);
    _fileModel->setHorizontalHeaderLabels({tr("File name"), tr("Size")});
    QHeaderView* header = files->header();
    header->setSectionsMovable(false);
    header->setMinimumSectionSize(10);
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    if (proto) {
        // The casts pick the three-argument overloads of the signal and the slot; the
        // `NetReplyData` that the slot returns is dropped by the connection.
        connect(this,
                static_cast<void (FileWindow::*)(NetProtoKiv::Disposition, int, bool)>(
                    &FileWindow::fileListNeedsRefresh),
                proto,
                static_cast<NetReplyData (NetProtoKiv::*)(NetProtoKiv::Disposition, int, bool)>(
                    &NetProtoKiv::sendGetFolderFiles));
        // The reply's `Action` is ignored here.
        connect(proto, &NetProtoKiv::folderFiles, this,
                [this](int id, const NetReqFileList& list, NetProtoKiv::Action) { folderFiles(id, list); });
    }
    if (tree->selectionModel())
        connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &FileWindow::fileTreeViewSelectionChanged);
    // Sets the add button's state once, before any selection signal arrives.
    fileTreeViewSelectionChanged();
    tree->setDragEnabled(false);
    tree->setAcceptDrops(false);
    tree->setDragDropMode(QAbstractItemView::NoDragDrop);
    // With `folderId` -1, `checkFolderId` falls back to the remembered or default folder.
    tree->setPointedFolder(checkFolderId(folderId), false);
}

FileWindow::~FileWindow() = default;

void FileWindow::showEvent(QShowEvent* e)
{
    // Before the window is mapped: it never shows where it was first. Its
    // size stays the one it was given or kept.
    if (!e->spontaneous() && parentWidget()) {
        // Only for shows the program asks for, not ones the window system causes. The window is
        // placed over the top-level window of its parent.
        QWidget* over = parentWidget()->window();
        placeInFront(this, over);
        placeAgainOnceShown(this, over);
    }
    BWindow::showEvent(e);
}

FileWindow* FileWindow::createPlaylistsWindow(NetProtoKiv* proto, int folderId, QWidget* parent)
{
    auto* window = new FileWindow(proto, NetProtoKiv::DispositionPlayer, folderId, parent);
    window->setWindowModality(Qt::NonModal);
    window->setTitle(tr("Add music files"));
    window->_form->folderTreeView->setExpandsOnDoubleClick(true);
    return window;
}

bool FileWindow::isLogged() const
{
    return _proto && _proto->isLogged();
}

// Order of choice: no proto gives -1; an explicit id is returned unchecked; then the id stored for
// the account, if that folder still exists in the root; then, when the root's id is 0, the folder
// found by the literal name; else -1. For example, -1 with a stored 42 whose folder was removed
// goes on to the name lookup.
int FileWindow::checkFolderId(int folderId) const
{
    if (!_proto)
        return -1;
    if (folderId != -1)
        return folderId;
    const int stored = Settings::accountPlaylistFolderId.in(_proto->currentDrommelDataSection()).get();
    if (stored != -1 && _proto->rootFolder()->folder(stored))
        return stored;
    const KivRootFolder* root = _proto->rootFolder();
    if (root->id() == 0)
        if (const KivFolder* playlists =
                const_cast<KivRootFolder*>(root)->folder(QStringLiteral("Playlisty")))
            return playlists->id();
    return -1;
}

void FileWindow::loggedChanged(bool logged)
{
    FolderView* tree = _form->folderTreeView;
    if (logged) {
        if (_guiEnabled)
            tree->setEnabled(true);
        // A pointed id of -1 falls back to the stored or default folder as in `checkFolderId`.
        tree->setPointedFolder(checkFolderId(tree->pointedFolderId()), false);
        return;
    }
    // After a logout, the next finished request refreshes the folder tree.
    _refreshPending = true;
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setEnabled(false);
}

void FileWindow::foldersAvailable(KivRootFolder*)
{
    _form->folderTreeView->setEnabled(true);
}

void FileWindow::requestFinished()
{
    // True means a pending refresh was consumed and the tree re-enabled; otherwise the tree
    // follows the login state.
    if (FolderBrowser::finishPendingRefresh(_refreshPending, _form->folderTreeView, _proto))
        return;
    _guiEnabled = true;
    _form->folderTreeView->setEnabled(isLogged());
}

void FileWindow::requestFiles(int folderId)
{
    // Cleared first so that the loading row leaves the view disabled, since a double-click must
    // not retry while loading.
    _failed = false;
    emit fileListNeedsRefresh(_disposition, folderId, true);
    setFileViewStatus(tr("Loading folder contents..."));
    // The protocol gives up on a message after its time-out; the row says so
    // then instead of loading for ever.
    const int seconds = _proto ? _proto->resentTimeout(NetReplyData()) : 0;
    // At least one second: with no proto the delay is 1000 ms, and a 30-second protocol timeout
    // gives 30000 ms.
    _requestTimer->start(qMax(1, seconds) * 1000);
}

void FileWindow::folderTreeViewCurrentActivated(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    const int id = index.data(FolderModel::FolderIdRole).toInt();
    // Stored per account data section; `checkFolderId` reads it back next time.
    if (_proto)
        Settings::accountPlaylistFolderId.in(_proto->currentDrommelDataSection()).set(id);
    requestFiles(id);
}

void FileWindow::retry()
{
    const QModelIndex current = _form->folderTreeView->currentIndex();
    if (current.isValid())
        requestFiles(current.data(FolderModel::FolderIdRole).toInt());
}

void FileWindow::requestTimedOut()
{
    // Must be set before `setFileViewStatus`, which keeps the view enabled only in the failed
    // state.
    _failed = true;
    setFileViewStatus(tr("Could not load the folder's files. Double-click here to try again."));
}

void FileWindow::folderFiles(int folderId, const NetReqFileList& fileList)
{
    const QModelIndex current = _form->folderTreeView->currentIndex();
    // Replies for a folder the user has moved away from are dropped, and the timer keeps running
    // for the current one.
    if (!current.isValid() || current.data(FolderModel::FolderIdRole).toInt() != folderId)
        return;
    _requestTimer->stop();
    _failed = false;
    if (fileList.isEmpty()) {
        // An empty list shows a status row with the view disabled.
        setFileViewStatus(tr("No music files in directory"));
        return;
    }
    // An empty `_statusText` tells the add handlers and the event filter that real file rows are
    // shown.
    _statusText.clear();
    QTreeView* files = _form->fileTreeView;
    files->setWordWrap(false);
    // Also removes any status row.
    _fileModel->removeRows(0, _fileModel->rowCount());
    files->setEnabled(true);
    _form->fileOperationFrame->setEnabled(true);
    files->header()->show();
    files->setColumnHidden(1, false);
    for (const NetReqFile& file : fileList) {
        auto* name = new QStandardItem(file.fileName());
        name->setToolTip(file.fileName());
        auto* size =
            new QStandardItem(humanReadableNumber(file.size(), QStringLiteral("B"), QStringLiteral(" ")));
        // The text is for display, and `SizeRole` keeps the byte count that the proxy sorts on.
        size->setData(file.size(), SizeRole);
        // Both cells carry the file and its link id, so an index from either column can be
        // resolved.
        for (QStandardItem* item : {name, size}) {
            item->setData(QVariant::fromValue(file), FileRole);
            item->setData(file.fileLinkId(), FileLinkIdRole);
            item->setEditable(false);
        }
        _fileModel->appendRow({name, size});
    }
    // Runs after the rows exist, so the Size column fits its widest value.
    files->resizeColumnToContents(1);
}

void FileWindow::setFileViewStatus(const QString& text)
{
    QTreeView* files = _form->fileTreeView;
    _statusText = text;
    // The status fills the view, its text wrapped to the view's width.
    files->setWordWrap(true);
    // A failed list keeps the view usable for the double click that retries.
    files->setEnabled(_failed);
    _form->fileOperationFrame->setEnabled(false);
    files->header()->hide();
    // The status row uses column 0 only, with no header shown.
    files->setColumnHidden(1, true);
    _fileModel->removeRows(0, _fileModel->rowCount());
    auto* row = new QStandardItem(text);
    row->setTextAlignment(Qt::AlignCenter);
    // The row fills the viewport so that its centred text sits in the middle of the view.
    row->setSizeHint(files->viewport()->size());
    row->setEditable(false);
    // Unselectable, so select-all and the add button pick nothing while it shows.
    row->setSelectable(false);
    _fileModel->appendRow(row);
}

bool FileWindow::eventFilter(QObject* object, QEvent* event)
{
    // The status row keeps the view's size: it was set when the window may
    // not have had its own yet.
    if (object && object == _filesViewport && event->type() == QEvent::Resize && !_statusText.isEmpty())
        if (QStandardItem* row = _fileModel->item(0))
            row->setSizeHint(static_cast<QResizeEvent*>(event)->size());
    return BWindow::eventFilter(object, event);
}

void FileWindow::addFiles(const QModelIndexList& rows)
{
    NetReqFileList added;
    for (const QModelIndex& row : rows) {
        // Reads column 0 of the row, so indexes from either column work; rows without a
        // `NetReqFile`, such as the status row, are skipped.
        const QVariant v = row.sibling(row.row(), 0).data(FileRole);
        if (!v.canConvert<NetReqFile>())
            continue;
        const NetReqFile file = v.value<NetReqFile>();
        emit addMusicFile(file);
        // The size is narrowed to `int` for this overload.
        emit addMusicFile(file.fileLinkId(), file.fileName(), int(file.size()));
        added << file;
    }
    // The batch signal fires once, and only when at least one file was added.
    if (!added.isEmpty())
        emit addMusicFiles(added);
}

void FileWindow::fileTreeViewDoubleClicked(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    // In the failed state, a double-click on the status row asks again instead of adding.
    if (_failed) {
        retry();
        return;
    }
    addFiles({index});
}

void FileWindow::addFileButton()
{
    QItemSelectionModel* selection = _form->fileTreeView->selectionModel();
    // `selectedRows(0)` gives one index per selected row; nothing is added while a status row
    // shows.
    if (selection && _statusText.isEmpty())
        addFiles(selection->selectedRows(0));
}

void FileWindow::addAllAction()
{
    if (!_statusText.isEmpty())
        return;
    QModelIndexList rows;
    // Walks the proxy, so files are added in the order currently shown.
    for (int r = 0; r < _fileProxy->rowCount(); ++r)
        rows << _fileProxy->index(r, 0);
    addFiles(rows);
}

void FileWindow::fileTreeViewMenuRequested(const QPoint& point)
{
    QMenu menu(this);
    menu.addAction(_form->addFileButton->text(), this, &FileWindow::addFileButton);
    menu.addAction(_form->addFolderButton->text(), this, &FileWindow::addAllAction);
    menu.addSeparator();
    menu.addAction(_form->selectAllFilesButton->text(), _form->fileTreeView, &QAbstractItemView::selectAll);
    // The click position is in viewport coordinates and is mapped to global before the hook runs
    // the menu.
    FolderBrowser::execMenuHook(&menu, _form->fileTreeView->viewport()->mapToGlobal(point));
}

void FileWindow::folderTreeViewMenuRequested(const QPoint& point)
{
    FolderView* tree = _form->folderTreeView;
    const QModelIndex current = tree->currentIndex();
    // The menu only expands or collapses, so folders without children get none.
    if (!current.isValid() || !tree->hasChildren(current))
        return;
    QMenu menu(this);
    menu.addAction(tree->isExpanded(current) ? tr("&Collapse") : tr("&Expand"), this,
                   &FileWindow::folderTreeViewToggleExpandCurrent);
    FolderBrowser::execMenuHook(&menu, tree->viewport()->mapToGlobal(point));
}

void FileWindow::folderTreeViewToggleExpandCurrent()
{
    FolderView* tree = _form->folderTreeView;
    const QModelIndex current = tree->currentIndex();
    if (current.isValid())
        tree->setExpanded(current, !tree->isExpanded(current));
}

void FileWindow::fileTreeViewSelectionChanged()
{
    QItemSelectionModel* selection = _form->folderTreeView->selectionModel();
    // Follows the folder tree's selection model, which is the one connected in the constructor.
    _form->addFileButton->setEnabled(selection && selection->hasSelection());
}
