// The named queue actions of the download window, its context menu, the
// row-field clicks and the remove confirmation.
#include "downloaderwindow.h"

#include "bdebug.h"
#include "bdesktop.h"
#include "bdisplaysortfilterproxymodel.h"
#include "bmessagebox.h"
#include "modulehost.h"
#include "netfile.h"
#include "netprotokiv.h"
#include "netreqfilemodel.h"
#include "netreqfiletreeview.h"
#include "settings.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QTabBar>

namespace {

// Deletes the partial file the engine made for an unfinished download: only
// its own temporary file inside the item's folder, as the engine can show.
// A finished download's file and files the engine did not make are never
// touched.
void removePartialFile(const NetReqFile& item, bool made)
{
    // Returns early for a finished item or when the engine reports no temporary file of its own,
    // so only an unfinished download's own partial file is ever passed to QFile::remove. A failed
    // delete is only logged at debug level 1 and the caller goes on.
    if (item.state() == NetReqFile::Transmited || !made)
        return;
    const QString path = localFilePath(item);
    if (!QFile::remove(path)) {
        bDebug(1) << "Can't remove file" << path;
    }
}

// Builds one clipboard payload in three forms: plain text with one address per line, an HTML page
// with one escaped link per address, and a URL list. For two addresses the text is "a\nb" and the
// HTML holds two anchors. The caller owns the returned object until it hands it to the clipboard.
QMimeData* addressData(const QStringList& addresses)
{
    auto* data = new QMimeData;
    data->setText(addresses.join(QLatin1Char('\n')));
    QString html = QStringLiteral(
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" /></head><body>");
    QList<QUrl> urls;
    for (const QString& a : addresses) {
        // The same escaped address fills both the href and the link text through the single %1
        // placeholder.
        html += QStringLiteral("<a href=\"%1\">%1</a>").arg(a.toHtmlEscaped());
        urls << QUrl(a);
    }
    html += QStringLiteral("</body></html>");
    data->setHtml(html);
    data->setUrls(urls);
    return data;
}

} // namespace

// --- the actions

NetReqFileList DownloaderWindow::expiringItems(const NetReqFileList& items, const QDateTime& now,
                                               int thresholdSeconds, qint64* leastSeconds)
{
    // Keeps the items whose expiry falls within the threshold, in input order. With a threshold of
    // 600 and links expiring in 300 s, 900 s and -10 s, only the first is kept and the least time
    // is 300. If none match, the least time stays -1.
    NetReqFileList expiring;
    qint64 least = -1;
    for (const NetReqFile& item : items) {
        const QDateTime expire = item.expire();
        // An item with no valid expiry time never counts as expiring.
        if (!expire.isValid())
            continue;
        // A link already past its expiry costs nothing more by pausing it.
        const qint64 left = now.secsTo(expire);
        if (left <= 0 || left > thresholdSeconds)
            continue;
        expiring << item;
        if (least < 0 || left < least)
            least = left;
    }
    // The out-parameter is optional; callers that pass null get only the list.
    if (leastSeconds)
        *leastSeconds = least;
    return expiring;
}

QStringList DownloaderWindow::webAddresses(const QString& action, const NetReqFileList& items)
{
    // Collects one address per item for the copy actions. The folder action always uses the folder
    // address. Otherwise an external item gives its direct address and any other item gives its
    // file page address. Empty addresses are dropped, so the list can be shorter than the input,
    // or empty.
    QStringList addresses;
    for (const NetReqFile& item : items) {
        QString a;
        if (action == QLatin1String("copyFolderWebAddress"))
            a = item.folderUrl(false);
        else if (item.isExternal())
            a = item.directUrl();
        else
            a = item.fileUrl(false);
        if (!a.isEmpty())
            addresses << a;
    }
    return addresses;
}

void DownloaderWindow::doQueueAction(const QString& action, const NetReqFileList& items)
{
    // Dispatches on the action name. Names that match no branch do nothing.
    const QByteArray a = action.toLatin1();
    if (a == "remove") {
        // The confirmation comes first. If it is declined, nothing is removed and nothing is
        // written.
        if (!removeFromQueueMsgBox(items.size()))
            return;
        // The rows leave the view before writeQueue, so the stored queue no longer lists them. The
        // per-item cleanup below then runs on the copies still held in items.
        _view->remove(items);
        writeQueue();
        for (const NetReqFile& item : items) {
            // An item that is still transferring is stopped as Suspended before its link is
            // aborted, its failure record is forgotten, it is dropped from the transmission file
            // and its partial file is deleted.
            if (TransmissionWindow::isActive(item))
                stopTransmission(item, NetReqFile::Suspended, true);
            if (NetProtoKiv* p = proto())
                p->abortFile(item.fileLinkId());
            _engine->forgetFailures(item.fileLinkId());
            updateTransmissionFile(item, QStringLiteral("remove"), false);
            // A download taken out of the queue will not go on: its partial
            // data would only lie about on disk.
            removePartialFile(item, _engine->madeTempFile(item));
        }
        updateProgressUI();
        currentTabChanged(_tabBar->currentIndex());
    } else if (a == "play") {
        bool started = false;
        // Items are taken by value because startTransmission may change them. Only Queued, Paused
        // and Suspended items are resumed with the first path. Error items are re-added to the
        // transmission file and started without it. Items in any other state are skipped.
        for (NetReqFile item : items) {
            const NetReqFile::State s = item.state();
            if (s == NetReqFile::Queued || s == NetReqFile::Paused || s == NetReqFile::Suspended) {
                _engine->forgetFailures(item.fileLinkId());
                if (startTransmission(item, true)) {
                    // Any successful start clears the stored global pause, so a resumed item is
                    // not held back by an earlier pause-all.
                    Settings::downloaderGlobalPause.set(false);
                    updateProgressUI();
                    started = true;
                }
            } else if (s == NetReqFile::Error) {
                updateTransmissionFile(item, QStringLiteral("add"), true);
                _engine->forgetFailures(item.fileLinkId());
                if (startTransmission(item, false)) {
                    Settings::downloaderGlobalPause.set(false);
                    started = true;
                }
            }
        }
        writeQueue();
        // paused(false) is emitted at most once, and only if at least one item really started.
        if (started)
            emit paused(false);
    } else if (a == "reload") {
        // The dialog defaults to No, so pressing Enter does not restart a download.
        const int answer = BMessageBox::information(
            this,
            tr("Download %n file(s) again", "redownloading files confirmation, dialog title", items.size()),
            tr("Do you want to download %n file(s) again?", "redownloading files confirmation, dialog text",
               items.size()) +
                QStringLiteral("\n "),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
        bool started = false;
        for (NetReqFile item : items) {
            // Asked before its bytes are forgotten, which tell too.
            const bool made = _engine->madeTempFile(item);
            // Resetting the bytes makes the next transfer begin from zero instead of resuming.
            item.setBytesTransmited(0);
            if (item.state() == NetReqFile::Transmiting)
                stopTransmission(item, NetReqFile::Suspended, true);
            // Items that are not plain Queued are dropped from the transmission file first. Items
            // in a restartable state are added back below, so no item is listed twice.
            if (item.state() != NetReqFile::Queued)
                updateTransmissionFile(item, QStringLiteral("remove"), true);
            // The engine picks a fresh temporary file.
            removePartialFile(item, made);
            // Forgetting the temporary name after the delete makes the engine choose a new one on
            // the next start.
            DownloadEngine::forgetTempName(item);
            _engine->forgetFailures(item.fileLinkId(), true);
            const NetReqFile::State s = item.state();
            // Finished, Paused, Error and Suspended items are queued again. When a global pause is
            // on they wait as Paused. Otherwise they start at once or, if the start fails, wait as
            // Queued. Other states keep their state and only get the reset bytes and a view
            // refresh.
            if (s == NetReqFile::Transmited || s == NetReqFile::Paused || s == NetReqFile::Error ||
                s == NetReqFile::Suspended) {
                updateTransmissionFile(item, QStringLiteral("add"), false);
                item.setAction(NetRequester::Queue);
                if (isGloballyPaused()) {
                    _view->updateFileState(item, NetReqFile::Paused);
                } else if (startTransmission(item, false)) {
                    started = true;
                } else {
                    _view->updateFileState(item, NetReqFile::Queued);
                }
            }
            _view->update(item);
        }
        writeQueue();
        if (started)
            emit paused(false);
        updateProgressUI();
    } else if (a == "pause") {
        // Items expiring within the warning threshold are held back and only paused if the user
        // agrees. All other items are paused without asking.
        const int threshold = Settings::downloaderWarnBeforeExpire.get();
        qint64 least = -1;
        const NetReqFileList expiring = expiringItems(items, QDateTime::currentDateTime(), threshold, &least);
        NetReqFileList toPause;
        for (const NetReqFile& item : items)
            if (!expiring.contains(item))
                toPause << item;
        if (!expiring.isEmpty()) {
            // The minutes are rounded down: a least time of 150 s shows "in 2 minutes", and one
            // under 60 s shows 0 minutes.
            const QString when = tr("in %n minute(s)", "DownloaderWindow", int(least / 60));
            const int answer = BMessageBox::question(
                this, tr("File(s) about to expire", "DownloaderWindow", expiring.size()),
                tr("%n file(s) are going to expire. If you don't resume them %1, you will be charged for "
                   "those "
                   "files again. Do you realy want to pause them?",
                   "DownloaderWindow", expiring.size())
                    .arg(when),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            // The question defaults to No. A declined answer still pauses the non-expiring items.
            if (answer == QMessageBox::Yes)
                toPause << expiring;
        }
        for (const NetReqFile& item : toPause)
            stopTransmission(item, NetReqFile::Paused, true);
        writeQueue();
        // When no transfer is busy after pausing and global pause is still off, toggle(true) is
        // called.
        if (!TransmissionWindow::isBusy() && !isGloballyPaused())
            toggle(true);
        updateDynamicTooltips();
    } else if (a == "openFolder") {
        for (const NetReqFile& item : items) {
            const NetReqFile::State s = item.state();
            // Only items that may have a file on disk are handled. A finished item, or one whose
            // partial file is missing, uses its final local path; an unfinished one with a partial
            // file uses the partial file's path. If the file cannot be shown, the item's folder is
            // opened instead.
            if (s == NetReqFile::Transmiting || s == NetReqFile::Paused || s == NetReqFile::Transmited ||
                s == NetReqFile::Suspended) {
                const QString path =
                    item.state() == NetReqFile::Transmited || !QFile::exists(localFilePath(item))
                        ? item.localPath()
                        : localFilePath(item);
                if (!BDesktop::showFileOnHardDrive(path))
                    openLocal(item.localFolderName());
            }
        }
    } else if (a == "open") {
        // Only finished items are opened; the others in the selection are skipped silently.
        for (const NetReqFile& item : items)
            if (item.state() == NetReqFile::Transmited)
                openLocal(item.localPath());
    } else if (a == "openPage") {
        for (const NetReqFile& item : items)
            QDesktopServices::openUrl(QUrl(item.fileUrl(true)));
    } else if (a == "openWebFolder") {
        for (const NetReqFile& item : items)
            QDesktopServices::openUrl(QUrl(item.folderUrl(true)));
    } else if (a == "copyFileWebAddress" || a == "copyFolderWebAddress") {
        const QStringList addresses = webAddresses(action, items);
        // With no usable address the clipboard is left as it was.
        if (addresses.isEmpty())
            return;
        QClipboard* clipboard = QApplication::clipboard();
        // QClipboard takes ownership of the data it is given, so the selection clipboard gets a
        // second, separately built object instead of the same pointer.
        clipboard->setMimeData(addressData(addresses), QClipboard::Clipboard);
        if (clipboard->supportsSelection())
            clipboard->setMimeData(addressData(addresses), QClipboard::Selection);
    }
}

void DownloaderWindow::fileDownloadedNotificationAction(const QVariantList& arguments)
{
    // All arguments except the last are expected to hold items, and the last holds the action
    // name. For [fileA, fileB, "open"], both files are opened. A lone ["play"] runs the action on
    // an empty list. Arguments that do not hold an item become null and are skipped.
    if (arguments.isEmpty())
        return;
    NetReqFileList items;
    for (int i = 0; i + 1 < arguments.size(); ++i) {
        const NetReqFile item = arguments.at(i).value<NetReqFile>();
        if (!item.isNull())
            items << item;
    }
    doQueueAction(arguments.last().toString(), items);
}

// --- one-line slots

void DownloaderWindow::downloadActionOnSelection(const QString& action)
{
    // Every named slot below funnels through here and acts on the view's current selection.
    doQueueAction(action, _view->selectedFiles());
}

void DownloaderWindow::downloadPlay()
{
    downloadActionOnSelection(QStringLiteral("play"));
}

void DownloaderWindow::downloadPause()
{
    downloadActionOnSelection(QStringLiteral("pause"));
}

void DownloaderWindow::downloadReload()
{
    downloadActionOnSelection(QStringLiteral("reload"));
}

void DownloaderWindow::downloadRemove()
{
    downloadActionOnSelection(QStringLiteral("remove"));
}

void DownloaderWindow::downloadOpenFolder()
{
    downloadActionOnSelection(QStringLiteral("openFolder"));
}

void DownloaderWindow::downloadOpen()
{
    downloadActionOnSelection(QStringLiteral("open"));
}

void DownloaderWindow::downloadOpenAtPage()
{
    downloadActionOnSelection(QStringLiteral("openPage"));
}

void DownloaderWindow::downloadOpenWebFolder()
{
    downloadActionOnSelection(QStringLiteral("openWebFolder"));
}

void DownloaderWindow::copyFileWebAddress()
{
    downloadActionOnSelection(QStringLiteral("copyFileWebAddress"));
}

void DownloaderWindow::copyFolderWebAddress()
{
    downloadActionOnSelection(QStringLiteral("copyFolderWebAddress"));
}

// --- menu and fields

void DownloaderWindow::queueContextMenuRequested(const QPoint& pos)
{
    // Counts the selected items per state. counts is indexed by the state's integer value, and
    // states outside 0 to 7 are not counted. The counts decide which resume, pause and reload
    // entries appear.
    const NetReqFileList selected = _view->selectedFiles();
    QVector<int> counts(8, 0);
    for (const NetReqFile& item : selected) {
        item.fileExists(true);
        const int s = int(item.state());
        if (s >= 0 && s < counts.size())
            counts[s] += 1;
    }
    // With an empty view no menu is shown at all.
    if (_view->fileCount() == 0)
        return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("downloaderQueueMenu"));
    // The site name shown in "Show at" comes from the host and falls back to the protocol. If
    // neither has one, it is empty.
    QString domain = host() ? host()->domain() : QString();
    if (domain.isEmpty() && proto())
        domain = proto()->domain();
    // Per-file entries appear only for a single selection. Opening the file needs the file on disk
    // and opening the folder needs the folder. The web entries are disabled for external items,
    // but copying the file address stays enabled.
    if (selected.size() == 1) {
        const NetReqFile item = selected.first();
        QAction* open =
            menu.addAction(tr("&Open", "Menu at file: Open file"), this, &DownloaderWindow::downloadOpen);
        open->setEnabled(item.fileExists(true));
        const bool folderThere = item.folderExists();
        QAction* page = menu.addAction(tr("&Show at %1", "Menu at file: Show file at web site").arg(domain),
                                       this, &DownloaderWindow::downloadOpenAtPage);
        page->setEnabled(!item.isExternal());
        menu.addAction(tr("Copy &address", "Menu at file: copy file's link address"), this,
                       &DownloaderWindow::copyFileWebAddress);
        QMenu* folder = menu.addMenu(tr("&Folder", "Menu at file: folder submenu"));
        QAction* openFolder = folder->addAction(tr("&Open", "Menu at file: Open folder"), this,
                                                &DownloaderWindow::downloadOpenFolder);
        openFolder->setEnabled(folderThere);
        QAction* webFolder =
            folder->addAction(tr("&Show at %1", "Menu at file: Show folder at web site").arg(domain), this,
                              &DownloaderWindow::downloadOpenWebFolder);
        webFolder->setEnabled(!item.isExternal());
        QAction* copyFolder =
            folder->addAction(tr("Copy &address", "Menu at file: copy folder's link address"), this,
                              &DownloaderWindow::copyFolderWebAddress);
        copyFolder->setEnabled(!item.isExternal());
        menu.addSeparator();
    }
    // A mixed selection can show several of these entries. All of them act on the whole selection,
    // and doQueueAction skips items whose state does not fit.
    if (counts[NetReqFile::Paused])
        menu.addAction(tr("&Continue"), this, &DownloaderWindow::downloadPlay);
    if (counts[NetReqFile::Queued])
        menu.addAction(tr("&Start"), this, &DownloaderWindow::downloadPlay);
    if (counts[NetReqFile::Transmiting])
        menu.addAction(tr("&Pause"), this, &DownloaderWindow::downloadPause);
    if (counts[NetReqFile::Transmited] || counts[NetReqFile::Error])
        menu.addAction(tr("&Reload"), this, &DownloaderWindow::downloadReload);
    menu.addSeparator();
    const int tab = _tabBar->currentIndex();
    const int n = selected.size();
    // The queue tab offers removal from the queue. Other tabs word it as removal from the list.
    if (tab == tabIndex(QStringLiteral("Queue"))) {
        if (n == 1)
            menu.addAction(tr("&Remove file from queue"), this, &DownloaderWindow::downloadRemove);
        else if (n > 1)
            menu.addAction(tr("&Remove %n selected files from queue", nullptr, n), this,
                           &DownloaderWindow::downloadRemove);
        if (_view->model() && _view->model()->rowCount() > 0)
            menu.addAction(tr("&Clear queue"), this, &DownloaderWindow::removeAllFilesFromQueue);
    } else {
        const int tabRows = _view->_proxyModel->rowCountForRegExp(QRegExp());
        if (n == 1)
            menu.addAction(tr("&Remove file from list"), this, &DownloaderWindow::downloadRemove);
        else if (n > 1 && n != tabRows)
            menu.addAction(tr("&Remove %n selected files from list", nullptr, n), this,
                           &DownloaderWindow::downloadRemove);
        if (tabRows > 0)
            menu.addAction(tr("&Clear list"), this, &DownloaderWindow::removeAllFilesFromQueue);
    }
    menu.addSeparator();
    menu.addAction(tr("Select &All"), _view, &QAbstractItemView::selectAll);
    if (!menu.actions().isEmpty())
        menu.exec(_view->viewport()->mapToGlobal(pos));
}

void DownloaderWindow::queueItemField(const QString& field, const QModelIndex& index)
{
    if (!index.isValid())
        return;
    // The item is read from the model's item role. A click on a row without one does nothing.
    const NetReqFile item = index.data(NetReqFileModel::ItemRole).value<NetReqFile>();
    if (item.isNull())
        return;
    QString action;
    if (field == QLatin1String("button1")) {
        action = QStringLiteral("remove");
    } else if (field == QLatin1String("button2")) {
        // The second button's action follows the item's state, matching the tooltips set in
        // retranslate. A state not listed gives no action.
        switch (item.state()) {
        case NetReqFile::Queued:
        case NetReqFile::Paused:
        case NetReqFile::Suspended:
            action = QStringLiteral("play");
            break;
        case NetReqFile::Transmiting:
            action = QStringLiteral("pause");
            break;
        case NetReqFile::Transmited:
            action = QStringLiteral("reload");
            break;
        case NetReqFile::Error:
            action = QStringLiteral("openPage");
            break;
        default:
            break;
        }
    } else if (field == QLatin1String("path")) {
        // Path clicks act only while the clickable-URL setting is on.
        if (Settings::downloaderListItemUrlClickable.get())
            action = QStringLiteral("openWebFolder");
    } else {
        bDebug(1) << "DownloaderWindow"
                  << "queueItemField"
                  << "Field not handled:" << field;
    }
    if (!action.isEmpty())
        doQueueAction(action, NetReqFileList() << item);
}

bool DownloaderWindow::removeFromQueueMsgBox(int count)
{
    const bool queueTab = _tabBar->currentIndex() == tabIndex(QStringLiteral("Queue"));
    const int tabRows = _view->_proxyModel->rowCountForRegExp(QRegExp());
    // "All" needs more than one item and a count equal to the proxy's row count. With 5 rows,
    // selecting 5 asks about all files and selecting 3 asks about 3 files. A single item always
    // gets the one-file wording.
    const bool all = count != 1 && count == tabRows;
    QString title, text;
    if (queueTab) {
        if (count == 1) {
            title = tr("Removing file from queue");
            text = tr("File will be removed from queue.\n Are you sure you want to continue?");
        } else if (all) {
            title = tr("Removing files from queue");
            text = tr("All files will be removed from queue.\n Are you sure you want to continue?");
        } else {
            title = tr("Removing files from queue");
            text = tr("%n files will be removed from queue.\n Are you sure you want to continue?",
                      "removingFilesFromQueue", count);
        }
    } else {
        if (count == 1) {
            title = tr("Removing file from list");
            text = tr("File will be removed from list.\n Are you sure you want to continue?");
        } else if (all) {
            title = tr("Removing files from list");
            text = tr("All files will be removed from list.\n Are you sure you want to continue?");
        } else {
            title = tr("Removing files from list");
            text = tr("%n files will be removed from list.\n Are you sure you want to continue?",
                      "removingFilesFromList", count);
        }
        // On a non-queue tab, a partial removal first gets the "don't ask" link on the Downloaded
        // tab. It then skips the dialog entirely when that setting is on. Removing every row
        // always asks.
        if (!all) {
            if (_tabBar->currentIndex() == tabIndex(QStringLiteral("Downloaded")))
                text += QStringLiteral(" <a href=\"settings://general/dontAskRemoveFinished\">") +
                        tr("Don't ask about removing finished files") + QStringLiteral("</a>.");
            text = QStringLiteral("<b></b>") + text;
            if (Settings::generalSettingsDontaskRemoveFinished.get())
                return true;
        } else {
            text = QStringLiteral("<b></b>") + text;
        }
    }
    // Yes is the default button here, unlike the reload and pause questions.
    return BMessageBox::information(this, title, text, QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::Yes) == QMessageBox::Yes;
}

void DownloaderWindow::openFiles(const NetReqFileList& list)
{
    for (const NetReqFile& item : list) {
        // Each item is looked up again by link id in the view, and that copy's path is used. Ids
        // that are no longer in the view are skipped.
        const NetReqFile own = _view->fileWithId(item.fileLinkId());
        if (!own.isNull())
            openLocal(own.localPath());
    }
}

void DownloaderWindow::openFolder(const NetReqFileList& list)
{
    QStringList folders;
    for (const NetReqFile& item : list) {
        const NetReqFile own = _view->fileWithId(item.fileLinkId());
        // Folders are collected first without duplicates, so ten files in one folder open it once.
        if (!own.isNull() && !folders.contains(own.localFolderName()))
            folders << own.localFolderName();
    }
    for (const QString& folder : folders)
        openLocal(folder);
}
