// Destination folders of the uploader, the folder line with its menu, the
// queue context menu, the remove confirmation and the tray pause entry.
#include "uploaderwindow.h"

#include "bdebug.h"
#include "bmessagebox.h"
#include "folderwindow.h"
#include "ibutton.h"
#include "kivfolder.h"
#include "modulehost.h"
#include "netreqfilemodel.h"
#include "netreqfiletreeview.h"
#include "settings.h"

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>

namespace {

// Adds a separator only when the menu already has actions and the last one is not a separator, so
// no menu starts with one or shows two in a row.
void addSeparatorOnce(QMenu* menu)
{
    const QList<QAction*> actions = menu->actions();
    if (!actions.isEmpty() && !actions.last()->isSeparator())
        menu->addSeparator();
}

} // namespace

// --- destination

void UploaderWindow::showForIntake()
{
    // When the window is already visible and a host exists, the current size is forced into the
    // module's window-size setting before the window is shown and activated.
    if (isVisible() && host()) {
        const Settings::Key<QSize> stored = Settings::moduleWindowSize(moduleName());
        host()->forceSetting(stored.section(), stored.name(), size());
    }
    setVisible(true);
    if (host())
        host()->activateApplication(this);
}

// Returns the destination for a new upload. The given folder, or the current default, is used
// without asking when its id is set, the always-ask setting is off and it is still in the tree.
// Otherwise a folder dialog runs. A choice is stored as the account's last folder even if it has
// vanished since. A cancel or a vanished folder returns an empty KivFolderInfo.
KivFolderInfo UploaderWindow::uploadingFolder(const KivFolderInfo* folder)
{
    showForIntake();
    const KivFolderInfo candidate = folder ? *folder : _currentFolder;
    if (candidate.id != -1 && !Settings::uploaderAlwaysAskForFolder.get() && treeFolder(candidate.id))
        return candidate;

    const int chosen =
        FolderWindow::folderDialog(_proto, defaultFolderInFolderWindow(), this, QString(), QString());
    if (chosen != -1) {
        Settings::accountLastSelectedFolder.in(accountSection()).set(chosen);
        if (const KivFolder* f = treeFolder(chosen))
            return KivFolderInfo(f);
        bDebug(1) << "Selected folder dosn't exist!";
    }
    return KivFolderInfo();
}

// Picks the folder the dialog preselects. The current default wins when it exists and the
// last-selected setting is off. Next comes a stored last folder that still exists; a stale last id
// is removed from the settings. Otherwise the current id is used, which may be -1.
int UploaderWindow::defaultFolderInFolderWindow()
{
    if (_currentFolder.id != -1 && treeFolder(_currentFolder.id) &&
        !Settings::folderwindowUseLastSelectedFolder.get())
        return _currentFolder.id;
    const int last = Settings::accountLastSelectedFolder.in(accountSection()).get();
    if (last == -1)
        return _currentFolder.id;
    if (treeFolder(last))
        return last;
    Settings::accountLastSelectedFolder.in(accountSection()).remove();
    return _currentFolder.id;
}

// An unchanged id returns early without writing the settings; a new id is saved at once with
// saveNow.
void UploaderWindow::setCurrentFolder(int folderId)
{
    if (folderId == _currentFolder.id)
        return;
    _currentFolder.id = folderId;
    Settings::accountDefaultFolderId.in(accountSection()).set(folderId);
    Settings::saveNow();
    updateCurrentFolder();
}

void UploaderWindow::removeDefaultFolderSelection()
{
    setCurrentFolder(-1);
}

void UploaderWindow::changeDefaultFolder()
{
    const int chosen =
        FolderWindow::folderDialog(_proto, _currentFolder.id, this, tr("Select default folder"), QString());
    if (chosen != -1)
        setCurrentFolder(chosen);
}

// A folder missing from the tree keeps its id but shows "(unset)" as plain text. An existing
// folder is shown as a link with a placeholder href. Unchanged text returns early and skips the
// restyle.
void UploaderWindow::updateCurrentFolder()
{
    const KivFolder* folder = treeFolder(_currentFolder.id);
    if (folder)
        _currentFolder = KivFolderInfo(folder);
    else
        _currentFolder.name = tr("(unset)");
    // The name is the service's text: it is shown as plain text.
    const QString name = _currentFolder.name.toHtmlEscaped();
    const QString shown =
        folder ? QStringLiteral("<a href=\"dummy\">") + name + QStringLiteral("</a>") : name;
    if (shown == defaultFolderLink->text())
        return;
    defaultFolderLink->setText(shown);
    defaultFolderLink->style()->polish(defaultFolderLink);
}

// Runs once the folder tree is ready. It enables the folder controls, applies the account's stored
// default folder, and stops as Error every active transmission whose destination is missing, with
// the reason stored in "errorCode". The loop runs over a copy of the active list taken before it
// starts.
void UploaderWindow::foldersAvailable()
{
    Ui_uploaderWindow::changeDefaultFolder->setEnabled(true);
    setCurrentFolder(Settings::accountDefaultFolderId.in(accountSection()).get());
    // Needed because setCurrentFolder returns early when the stored id equals the current one,
    // which would leave the label without the folder's name.
    updateCurrentFolder();
    defaultFolderLink->setEnabled(true);
    const NetReqFileList active(session().activeFiles);
    for (NetReqFile item : active) {
        if (item.folderId() == -1 || !treeFolder(item.folderId())) {
            item.setUserData("errorCode", tr("Destination folder not found"));
            stopTransmission(item, NetReqFile::Error, true);
        }
    }
}

void UploaderWindow::dataAvailable()
{
    foldersAvailable();
    scheduleNextTransmission();
}

void UploaderWindow::showDefaultFolderAtWeb()
{
    if (!_proto)
        return;
    const NetReqFile folder = _proto->folderNetReqFile(_currentFolder.id);
    QDesktopServices::openUrl(QUrl(folder.folderUrl(true)));
}

// The menu offers show (disabled without a default folder), change, an always-ask check that
// writes the setting as soon as it is toggled, and, only when a default is set, removal of the
// selection after a separator.
void UploaderWindow::defaultFolderMenu(const QPoint& pos)
{
    QMenu menu(this);
    QAction* show = menu.addAction(tr("Show &folder at %1").arg(serviceDomain()), this,
                                   &UploaderWindow::showDefaultFolderAtWeb);
    show->setEnabled(_currentFolder.id != -1);
    menu.addAction(tr("&Change..."), this, &UploaderWindow::changeDefaultFolder);
    QAction* ask = menu.addAction(tr("Always &ask for folder"));
    ask->setCheckable(true);
    ask->setChecked(Settings::uploaderAlwaysAskForFolder.get());
    connect(ask, &QAction::toggled, this, [](bool on) { Settings::uploaderAlwaysAskForFolder.set(on); });
    if (_currentFolder.id != -1) {
        addSeparatorOnce(&menu);
        menu.addAction(tr("&Remove default folder selection"), this,
                       &UploaderWindow::removeDefaultFolderSelection);
    }
    if (!menu.isEmpty())
        execMenu(&menu, defaultFolderLink->mapToGlobal(pos));
}

// Moves the selected Queued or Error items to a chosen folder and skips the rest. The choice is
// stored as the last folder before its existence is checked. Error items go back to Queued and are
// added to the transmissions again.
void UploaderWindow::changeDestinationFolder()
{
    const NetReqFileList items = selected();
    if (items.isEmpty())
        return;
    const int chosen =
        FolderWindow::folderDialog(_proto, defaultFolderInFolderWindow(), this, QString(), QString());
    if (chosen == -1)
        return;
    Settings::accountLastSelectedFolder.in(accountSection()).set(chosen);
    const KivFolder* folder = treeFolder(chosen);
    if (!folder) {
        BMessageBox::warning(this, tr("No folder"), tr("Selected folder disappears."), QMessageBox::Ok,
                             QMessageBox::NoButton);
        return;
    }
    for (NetReqFile item : items) {
        if (item.state() != NetReqFile::Queued && item.state() != NetReqFile::Error)
            continue;
        item.setFolderId(chosen);
        item.setFolderName(folder->name());
        item.setFolderPath(folder->path());
        if (item.state() == NetReqFile::Error) {
            uploadQueue->updateFileState(item, NetReqFile::Queued);
            updateTransmissionFile(item, QStringLiteral("add"), true);
        }
        // A resume address belongs to the old destination.
        if (!item.directUrl().isEmpty())
            item.setDirectUrl(QString());
        uploadQueue->update(item);
    }
    writeQueue();
    scheduleNextTransmission();
}

// --- menus

void UploaderWindow::queueContextMenuRequested(const QPoint& pos)
{
    bDebug(10) << "queueContextMenuRequested"
               << "FRAME" << Ui_uploaderWindow::tabBar->currentIndex();
    const NetReqFileList items = selected();
    // Counts the selected items per state in eight slots indexed by the state's integer value;
    // values outside 0..7 are not counted. These counts decide the state entries below, e.g. one
    // Error and two Queued items give change destination, resume and send again.
    int states[8] = {};
    for (const NetReqFile& item : items) {
        item.fileExists(true);
        const int s = int(item.state());
        if (s >= 0 && s < 8)
            ++states[s];
    }
    const int n = items.size();
    const int tab = Ui_uploaderWindow::tabBar->currentIndex();
    const QString domain = serviceDomain();

    QMenu menu(this);
    // The per-file entries appear only for a single selection; the removal entries depend on the
    // tab. tabRows is the proxy model's row count for an empty pattern.
    if (uploadQueue->fileCount() > 0) {
        if (n == 1) {
            const NetReqFile& item = items.first();
            const bool exists = item.fileExists(true);
            const bool uploaded = item.state() == NetReqFile::Transmited;
            menu.addAction(tr("&Open", "Menu at file: Open file"), this, &UploaderWindow::uploadOpen)
                ->setEnabled(exists);
            menu.addAction(tr("&Show at %1", "Menu at file: Show file at web site").arg(domain), this,
                           &UploaderWindow::showFileAtWeb)
                ->setEnabled(uploaded);
            menu.addAction(tr("Copy &address", "Menu at file: copy file's link address"), this,
                           &UploaderWindow::copyFileWebAddress)
                ->setEnabled(uploaded);
            QMenu* folderMenu = menu.addMenu(tr("&Folder", "Menu at file: folder submenu"));
            folderMenu
                ->addAction(tr("&Open", "Menu at file: Open folder"), this, &UploaderWindow::uploadOpenFolder)
                ->setEnabled(item.folderExists());
            folderMenu->addAction(tr("&Show at %1", "Menu at file: Show folder at web site").arg(domain),
                                  this, &UploaderWindow::showFolderAtWeb);
            folderMenu->addAction(tr("Copy &address", "Menu at file: copy folder's link address"), this,
                                  &UploaderWindow::copyFolderWebAddress);
            menu.addSeparator();
        }
        const int tabRows = uploadQueue->_proxyModel->rowCountForRegExp(QRegExp());
        bool known = true;
        if (tab == tabIndex(QStringLiteral("Queue"))) {
            if (n == 1)
                menu.addAction(tr("&Remove file from queue"), this, &UploaderWindow::uploadRemove);
            else if (n > 1)
                menu.addAction(tr("&Remove %n selected files from queue", nullptr, n), this,
                               &UploaderWindow::uploadRemove);
            if (tabRows > 0)
                menu.addAction(tr("&Clear queue"), this, &UploaderWindow::removeAllFilesFromQueue);
        } else if (tab == tabIndex(QStringLiteral("Uploaded"))) {
            // On the Uploaded tab, a multi-selection that covers every row gets no "remove
            // selected" entry; only "Clear list" is offered then.
            if (n == 1)
                menu.addAction(tr("&Remove file from list"), this, &UploaderWindow::uploadRemove);
            else if (n > 1 && n != tabRows)
                menu.addAction(tr("&Remove %n selected files from list", nullptr, n), this,
                               &UploaderWindow::uploadRemove);
            if (tabRows > 0)
                menu.addAction(tr("&Clear list"), this, &UploaderWindow::removeAllFilesFromQueue);
        } else {
            // Other tabs get no removal entries and no separator after them.
            known = false;
        }
        if (known)
            addSeparatorOnce(&menu);
    }
    // The count before the state entries lets one separator follow them only when at least one
    // entry was added.
    const int countBefore = menu.actions().size();
    if (states[NetReqFile::Queued] || states[NetReqFile::Error])
        menu.addAction(tr("&Change destination folder"), this, &UploaderWindow::changeDestinationFolder);
    if (states[NetReqFile::Error] || states[NetReqFile::Suspended] || states[NetReqFile::Paused])
        menu.addAction(tr("Resu&me sending"), this, &UploaderWindow::requeueErrorFiles);
    if (states[NetReqFile::Error] || states[NetReqFile::Suspended])
        menu.addAction(tr("Send &again"), this, &UploaderWindow::resendErrorFiles);
    if (menu.actions().size() > countBefore)
        addSeparatorOnce(&menu);
    // With nothing selected and outside the Uploaded tab, the add entries appear, enabled only
    // when queuing is possible now.
    if (n == 0 && tab != tabIndex(QStringLiteral("Uploaded"))) {
        const bool possible = isQueuingPossibleNow();
        menu.addAction(tr("&Add files"), this, &UploaderWindow::addFilesDialog)->setEnabled(possible);
        menu.addAction(tr("Add files from &folder"), this, qOverload<>(&UploaderWindow::addDirectoryDialog))
            ->setEnabled(possible);
    }
    if (!menu.isEmpty())
        execMenu(&menu, uploadQueue->mapToGlobal(pos));
}

void UploaderWindow::execMenu(QMenu* menu, const QPoint& globalPos)
{
    menu->exec(globalPos);
}

// Returns whether removal goes ahead. The Queue tab always asks. On other tabs, unless every row
// of the tab is being removed (count above 1 and equal to tabRows), the don't-ask setting can skip
// the question. On the Uploaded tab the text also links to that setting. E.g. 3 of 10 rows with
// the setting on returns true at once; 10 of 10 always asks; a single file counts as not all.
bool UploaderWindow::removeFromQueueMsgBox(int count)
{
    const int tabRows = uploadQueue->_proxyModel->rowCountForRegExp(QRegExp());
    QString title, text;
    bool ask = true;
    if (Ui_uploaderWindow::tabBar->currentIndex() == tabIndex(QStringLiteral("Queue"))) {
        if (count == 1) {
            title = tr("Removing file from queue");
            text = tr("File will be removed from queue.\n Are you sure you want to continue?");
        } else {
            title = tr("Removing files from queue");
            text = count == tabRows
                       ? tr("All files will be removed from queue.\n Are you sure you want to continue?")
                       : tr("%n files will be removed from queue.\n Are you sure you want to continue?",
                            "removingFilesFromQueue", count);
        }
    } else {
        const bool all = count != 1 && count == tabRows;
        if (count == 1) {
            title = tr("Removing file from list");
            text = tr("File will be removed from list.\n Are you sure you want to continue?");
        } else {
            title = tr("Removing files from list");
            text = all ? tr("All files will be removed from list.\n Are you sure you want to continue?")
                       : tr("%n files will be removed from list.\n Are you sure you want to continue?",
                            "removingFilesFromList", count);
        }
        if (!all) {
            if (Ui_uploaderWindow::tabBar->currentIndex() == tabIndex(QStringLiteral("Uploaded")))
                text += QStringLiteral(" <a href=\"settings://general/dontAskRemoveFinished\">") +
                        tr("Don't ask about removing finished files") + QStringLiteral("</a>.");
            ask = !Settings::generalSettingsDontaskRemoveFinished.get();
        }
    }
    if (!ask)
        return true;
    return BMessageBox::information(this, title, QStringLiteral("<b></b>") + text,
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

// Only menus of type 0 get the entry. The action is owned by the menu, its pointer is kept in
// _trayPauseAction, and the tooltips are updated before it is inserted ahead of before. Triggering
// it clicks toggleUpload, so the tray entry and the button take the same path.
void UploaderWindow::contextMenuCreated(QMenu* menu, int type, QAction* before)
{
    if (type != 0 || !menu)
        return;
    auto* action = new QAction(menu);
    _trayPauseAction = action;
    connect(action, &QAction::triggered, toggleUpload, &QAbstractButton::click);
    updateDynamicTooltips();
    menu->insertAction(before, action);
}
