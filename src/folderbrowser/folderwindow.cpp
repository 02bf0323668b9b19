/*
 * Runs the modal folder chooser. The constructor connects the form's buttons and the tree view to
 * this window and to the protocol object's signals, starts a periodic folder refresh and enables
 * controls according to the login state. setGuiEnabled, loggedChanged and requestFinished together
 * decide whether the tree can be edited and whether the operation buttons work. OK takes the
 * current row's folder id; for a row with a negative id and a pending name edit, it first waits in
 * a nested event loop for the service's answer. Forced-removal questions are collected and asked
 * once per batch, tracked by _forcedRemovalAnswer (0 none asked, 1 open, 2 yes, 3 no) and reset by
 * messagesEnd.
 */
#include "folderwindow.h"

#include "bmessagebox.h"
#include "foldermodel.h"
#include "folderview.h"
#include "folderbrowser.h"
#include "kivfolder.h"
#include "netprotokiv.h"
#include "settings.h"
#include "ui_folderwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>

// Caps the value at 300 s, and anything of 5 s or less gives 5 s. For example, 2 gives 5000 ms, 60
// gives 60000 ms and 900 gives 300000 ms.
int FolderWindow::refreshInterval(int seconds)
{
    const int v = qMin(seconds, 300);
    return v > 5 ? v * 1000 : 5000;
}

FolderWindow::FolderWindow(NetProtoKiv* proto, int folderId, QWidget* parent)
    : BWindow(QStringLiteral("folderWindow"), tr("Folder"), parent, Qt::Window),
      _form(new Ui::FolderWindowClass), _proto(proto)
{
    // The form's widgets are built inside BWindow's content frame, not directly in the window.
    _form->setupUi(contentFrame());
    setWindowModality(Qt::WindowModal);
    _refreshTimer = new QTimer(this);
    FolderView* tree = _form->folderTreeView;
    // Without a protocol object the tree gets a null model and none of the protocol connections
    // below are made.
    FolderModel* model = proto ? proto->folderModel() : nullptr;

    // The casts pick the argument-less overloads of newFolder and removeFolder, so the
    // clicked(bool) signal can bind to them.
    connect(_form->newFolderButton, &QAbstractButton::clicked, tree,
            static_cast<int (FolderView::*)()>(&FolderView::newFolder));
    connect(_form->renameFolderButton, &QAbstractButton::clicked, this, &FolderWindow::renameFolderButton);
    connect(_form->removeFolderButton, &QAbstractButton::clicked, tree,
            static_cast<bool (FolderView::*)()>(&FolderView::removeFolder));
    connect(_form->buttonBox, &QDialogButtonBox::accepted, this, &FolderWindow::okButton);
    connect(_form->buttonBox, &QDialogButtonBox::rejected, this, &QWidget::close);
    connect(tree, &QWidget::customContextMenuRequested, this, &FolderWindow::folderTreeViewMenuRequested);
    connect(tree, &QAbstractItemView::doubleClicked, this, &FolderWindow::folderTreeViewDoubleClicked);
    connect(this, &BWindow::shown, tree, static_cast<void (QWidget::*)()>(&QWidget::setFocus));
    if (proto) {
        connect(proto, &NetModule::logged, this, &FolderWindow::loggedChanged);
        connect(model, &FolderModel::folderEdited, this, &FolderWindow::folderEdited);
        connect(model, &FolderModel::ioMessageEnd, this, &FolderWindow::messagesEnd);
        // The timer is started even without a protocol object, but then nothing is connected to
        // its timeout.
        connect(_refreshTimer, &QTimer::timeout, proto, &NetProtoKiv::refreshFolders);
        connect(proto, &NetProtoKiv::foldersAvailable, this, &FolderWindow::foldersAvailable);
        // Both the network manager's finished signal and the module's messageFinished signal lead
        // to requestFinished.
        connect(proto, &QNetworkAccessManager::finished, this, &FolderWindow::requestFinished);
        connect(proto, &NetModule::messageFinished, this, &FolderWindow::requestFinished);
        connect(proto, &NetProtoKiv::folderRemoveForcibly, this, &FolderWindow::folderRemoveForciblySlot);
        connect(proto, &NetProtoKiv::folderOperationFailed, this, &FolderWindow::folderOperationFailedSlot);
        // A failed operation both shows its warning and clears _editedFolderId, the same way a
        // finished one does.
        connect(proto, &NetProtoKiv::folderOperationFailed, this, &FolderWindow::folderOperationFinished);
        connect(proto, &NetProtoKiv::folderOperationFinished, this, &FolderWindow::folderOperationFinished);
        // Lets the window make the protocol emit folderOperationFinished, which is used when a
        // forced removal is declined.
        connect(this, &FolderWindow::forceFolderOperationFinished, proto,
                &NetProtoKiv::folderOperationFinished);
        proto->refreshFolders();
    }
    _refreshTimer->start(refreshInterval(Settings::folderWindowRefreshFoldersInterval.get()));

    tree->setFolderQuickOptionsEnabled(Settings::folderWindowFolderOptions.get());
    tree->setModel(model);
    tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tree->setDragDropMode(QAbstractItemView::DragDrop);
    tree->setDragEnabled(true);
    tree->setAcceptDrops(true);
    tree->setDropIndicatorShown(true);

    // Disabling first sets _refreshPending and turns off editing and the operation buttons.
    // Setting _guiEnabled and enabling again then turns them back on only if the user is logged
    // in.
    setGuiEnabled(false);
    tree->setEnabled(isQueuingPossible());
    _guiEnabled = true;
    setGuiEnabled(true);
    tree->setPointedFolder(folderId, false);
    tree->setFocus();
}

FolderWindow::~FolderWindow() = default;

bool FolderWindow::isLogged() const
{
    return _proto && _proto->isLogged();
}

bool FolderWindow::isQueuingPossible() const
{
    return _proto && _proto->isQueuingPossible();
}

int FolderWindow::currentFolderId() const
{
    const QModelIndex current = _form->folderTreeView->currentIndex();
    // Gives -1 when there is no current row. Other negative values come from the model's id role
    // itself.
    return current.isValid() ? current.data(FolderModel::FolderIdRole).toInt() : -1;
}

// Disabling always marks a refresh as pending. Enabling restores editing and the buttons only when
// _guiEnabled is set and the user is logged in; otherwise only the tree's enabled state is
// updated, following whether queuing is possible.
void FolderWindow::setGuiEnabled(bool enabled)
{
    FolderView* tree = _form->folderTreeView;
    if (!enabled) {
        _refreshPending = true;
        tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
        _form->folderOperationFrame->setEnabled(false);
        tree->setEnabled(isQueuingPossible());
        return;
    }
    if (_guiEnabled && isLogged()) {
        tree->setEditTriggers(tree->defaultEditTriggers());
        _form->folderOperationFrame->setEnabled(true);
        tree->setEnabled(true);
    } else {
        tree->setEnabled(isQueuingPossible());
    }
}

void FolderWindow::loggedChanged(bool logged)
{
    setGuiEnabled(logged);
}

void FolderWindow::foldersAvailable(KivRootFolder*)
{
    if (isQueuingPossible())
        _form->folderTreeView->setEnabled(true);
}

void FolderWindow::requestFinished()
{
    // When finishPendingRefresh returns true, the controls are left as they are; otherwise they
    // are turned back on, still subject to the login check.
    if (FolderBrowser::finishPendingRefresh(_refreshPending, _form->folderTreeView, _proto))
        return;
    _guiEnabled = true;
    setGuiEnabled(true);
}

void FolderWindow::renameFolderButton()
{
    FolderView* tree = _form->folderTreeView;
    if (tree->currentIndex().isValid())
        tree->edit(tree->currentIndex());
}

// The nested loop ends on a finished or failed folder operation (both count as an answer), on
// logout, when the protocol object is destroyed, when the dialog finishes, or on the timer.
bool FolderWindow::waitForCreation()
{
    QEventLoop loop;
    bool answered = false;
    auto answer = [&] {
        answered = true;
        loop.quit();
    };
    const auto abort = [&] { loop.quit(); };
    QList<QMetaObject::Connection> links;
    // Using &loop as the context means these connections also end when the loop is destroyed on
    // return.
    links << connect(_proto, &NetProtoKiv::folderOperationFinished, &loop, answer);
    links << connect(_proto, &NetProtoKiv::folderOperationFailed, &loop, answer);
    links << connect(_proto, &NetModule::logged, &loop, [&](bool logged) {
        if (!logged)
            abort();
    });
    links << connect(_proto, &QObject::destroyed, &loop, abort);
    links << connect(this, &QDialog::finished, &loop, abort);
    // The protocol gives up on a message after its time-out: so does the wait.
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &loop, abort);
    // The wait lasts the protocol's resend time-out in seconds, at least one. For example, 0 gives
    // 1000 ms and 30 gives 30000 ms.
    timeout.start(qMax(1, _proto->resentTimeout(NetReplyData())) * 1000);

    // While this is set, OK ignores further presses, and reject and closeEvent set _closing.
    _waiting = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    loop.exec();
    QApplication::restoreOverrideCursor();
    _waiting = false;
    for (const QMetaObject::Connection& c : links)
        disconnect(c);
    // Succeeds only if an answer came, the window was not closed meanwhile and the user is still
    // logged in.
    return answered && !_closing && isLogged();
}

void FolderWindow::okButton()
{
    FolderView* tree = _form->folderTreeView;
    // Commits any open name edit first; if that fails, OK does nothing.
    if (!tree->closeCurrentEditor())
        return;
    int id = currentFolderId();
    if (id == -1 || _waiting)
        return;
    // A negative id with a pending edit means the service has not yet confirmed the folder. With
    // no pending edit, the check below rejects the negative id.
    if (id < 0 && _editedFolderId != -1 && _proto) {
        // The row the user chose; the wait may remove it or move the cursor.
        const QPersistentModelIndex chosen(tree->currentIndex());
        if (!waitForCreation() || !chosen.isValid() || tree->currentIndex() != chosen)
            return;
        // The id is read again because the answer may have changed the row's id; if it is still
        // negative, OK stops.
        id = currentFolderId();
    }
    if (id < 0)
        return;
    // Stored so that folderDialog returns this id even if the cursor moves later.
    _selectedId = id;
    emit folderSelected(id);
    accept();
}

void FolderWindow::folderTreeViewMenuRequested(const QPoint& point)
{
    FolderView* tree = _form->folderTreeView;
    const QModelIndex index = tree->indexAt(point);
    // No menu appears over empty space or over rows that have no item flags.
    if (!index.isValid() || tree->model()->flags(index) == Qt::NoItemFlags)
        return;
    // Every action is built, but all of them are disabled when the GUI is off or the user is
    // logged out.
    const bool enabled = _guiEnabled && isLogged();
    QMenu menu(this);
    QList<QAction*> actions;
    actions << menu.addAction(_form->newFolderButton->text(), tree,
                              static_cast<int (FolderView::*)()>(&FolderView::newFolder));
    const QString domain = _proto ? _proto->domain() : QString();
    actions << menu.addAction(tr("&Show at %1", "Menu at folder: Show folder at web site").arg(domain), tree,
                              &FolderView::goToFolderAtWeb);
    actions << menu.addAction(_form->renameFolderButton->text(), this, &FolderWindow::renameFolderButton);
    const KivFolder* folder = tree->kivFolder(index);
    // Options are offered only for folders that have a parent, so the root gets none.
    if (folder && folder->parent)
        actions << menu.addAction(tr("&Options"), tree,
                                  static_cast<void (FolderView::*)()>(&FolderView::openFolderOptions));
    menu.addSeparator();
    actions << menu.addAction(_form->removeFolderButton->text(), tree,
                              static_cast<bool (FolderView::*)()>(&FolderView::removeFolder));
    for (QAction* a : actions)
        a->setEnabled(enabled);
    if (!menu.isEmpty())
        FolderBrowser::execMenuHook(&menu, tree->viewport()->mapToGlobal(point));
}

void FolderWindow::folderTreeViewDoubleClicked(const QModelIndex& index)
{
    FolderView* tree = _form->folderTreeView;
    // When double-clicking opens the name editor, it does not also accept the dialog.
    if (tree->defaultEditTriggers() & QAbstractItemView::DoubleClicked)
        return;
    if (index.isValid() && index == tree->currentIndex())
        okButton();
}

// Example: folders A and B are refused in one batch. A sets the answer to 1 and opens the box; B
// arrives while the box is open, so it is queued and the text names both. After Yes, both are sent
// again with force. A third refusal in the same batch reuses the answer without asking.
void FolderWindow::folderRemoveForciblySlot(int folderId)
{
    _pendingForcedRemovals << folderId;
    if (_forcedRemovalAnswer == 1) {
        // The open question answers for this folder too: it says so.
        if (_forcedRemovalBox)
            _forcedRemovalBox->setText(forcedRemovalQuestion());
        return;
    }
    if (_forcedRemovalAnswer == 0) {
        _forcedRemovalAnswer = 1;
        BMessageBox box(QMessageBox::Warning, tr("Remove folder"), forcedRemovalQuestion(),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setDefaultButton(QMessageBox::Yes);
        _forcedRemovalBox = &box;
        // exec runs a nested loop, which is how later refusals can arrive while the question is
        // open.
        const int answer = box.exec();
        _forcedRemovalBox = nullptr;
        activateWindow();
        _forcedRemovalAnswer = answer == QMessageBox::Yes ? 2 : 3;
    }
    while (!_pendingForcedRemovals.isEmpty()) {
        const int id = _pendingForcedRemovals.takeFirst();
        // Without a protocol object, the queued ids are dropped.
        if (!_proto)
            continue;
        if (_forcedRemovalAnswer == 2) {
            _proto->sendFolderRemove(id, true);
        } else {
            // The folder stays: its row is usable again at once, not only
            // after a removal that never comes.
            _proto->folderModel()->folderOperationFailed(QString(), id);
            emit forceFolderOperationFinished();
            _proto->sendGetFolders(0, 0);
        }
    }
}

QString FolderWindow::forcedRemovalQuestion() const
{
    QStringList names;
    for (int id : _pendingForcedRemovals)
        names << QStringLiteral("\"%1\"").arg(_proto ? _proto->folderName(id) : QString());
    const QString text =
        names.size() == 1
            ? tr("The folder %1 contains some files. Do you want to try to remove it with its content?")
                  .arg(names.first())
            : tr("The folders %1 contain some files. Do you want to try to remove them with their content?")
                  .arg(names.join(QStringLiteral(", ")));
    // Folder names are never markup.
    return Qt::convertFromPlainText(text);
}

void FolderWindow::messagesEnd()
{
    // The question is open: its answer still belongs to this batch.
    if (_forcedRemovalAnswer != 1)
        _forcedRemovalAnswer = 0;
}

void FolderWindow::folderEdited(const QModelIndex& index)
{
    // Records the id only for rows that the model maps to a folder.
    if (_proto && _proto->folderModel()->kivFolder(index))
        _editedFolderId = index.data(FolderModel::FolderIdRole).toInt();
}

void FolderWindow::folderOperationFinished()
{
    _editedFolderId = -1;
}

void FolderWindow::folderOperationFailedSlot(const QString& text)
{
    // In front of this modal window, not behind it. The text may hold folder
    // names and the service's words: never markup.
    BMessageBox::warning(this, tr("Folder operation failed!"), Qt::convertFromPlainText(text),
                         QMessageBox::Ok, QMessageBox::NoButton);
}

void FolderWindow::reject()
{
    // Closing during the wait for a new folder ends the wait (it owns the
    // wait cursor) with nothing accepted.
    if (_waiting)
        _closing = true;
    BWindow::reject();
}

void FolderWindow::closeEvent(QCloseEvent* e)
{
    if (_waiting)
        _closing = true;
    BWindow::closeEvent(e);
}

int FolderWindow::folderDialog(NetProtoKiv* proto, int folderId, QWidget* parent, const QString& title,
                               const QString& description)
{
    // The window lives on the stack and is destroyed when this call returns.
    FolderWindow window(proto, folderId, parent);
    if (!description.isEmpty()) {
        // Callers put file and folder names into it: never markup.
        window._form->titleLabel->setTextFormat(Qt::PlainText);
        window._form->titleLabel->setText(description);
    }
    window.setTitle(title.isEmpty() ? tr("Select folder") : title);
    window.setGeometryIniField(Settings::folderwindowGeometry);
    // Emitted before exec, so listeners can act on the window before it runs modally.
    emit window.executingDialog();
    window.raise();
    window.activateWindow();
    const int result = window.exec();
    // Settings are saved after the dialog closes, whatever the result.
    Settings::save();
    // The folder OK chose, even when an answer has moved the cursor since.
    return result == QDialog::Accepted ? window._selectedId : -1;
}
