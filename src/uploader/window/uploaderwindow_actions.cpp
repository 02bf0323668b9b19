// The named queue actions of the uploader and the clicks on row fields.
#include "uploaderwindow.h"

#include "appinfo.h"
#include "bdesktop.h"
#include "kivfolder.h"
#include "netreqfilemodel.h"
#include "netreqfiletreeview.h"
#include "settings.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QEventLoop>
#include <QMimeData>
#include <QTimer>

namespace {

// Lets pending events run once, so that the window stays responsive during
// a long loop.
void processPendingEvents()
{
    // Runs a nested event loop that the zero-delay timer quits on its first pass, so events
    // already waiting (repaints, input) are handled before control goes back to the caller.
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

// Dispatches one named action over a list of queue items; an unknown name does nothing. In the
// "pause" branch each item is stopped as Paused, the queue is written, and then the next
// transmission is scheduled, so pausing some rows can let others start.
void UploaderWindow::doQueueAction(const QString& action, const NetReqFileList& list)
{
    const NetReqFileList items(list); // the list may change while the action runs
    if (action == QLatin1String("remove")) {
        removeItems(items);
    } else if (action == QLatin1String("play")) {
        playItems(items, false);
    } else if (action == QLatin1String("resend")) {
        playItems(items, true);
    } else if (action == QLatin1String("pause")) {
        for (const NetReqFile& item : items)
            stopTransmission(item, NetReqFile::Paused, true);
        writeQueue();
        if (!isBusy() && !isGloballyPaused())
            toggle(true);
        updateProgressUI();
        scheduleNextTransmission();
    } else if (action == QLatin1String("openDrommelFile")) {
        // Only Transmited items have a file address to open, so others are skipped; the folder
        // branch below opens the folder address of every item whatever its state.
        for (const NetReqFile& item : items)
            if (item.state() == NetReqFile::Transmited)
                QDesktopServices::openUrl(QUrl(item.fileUrl(true, QString())));
    } else if (action == QLatin1String("openDrommelFolder")) {
        for (const NetReqFile& item : items)
            QDesktopServices::openUrl(QUrl(item.folderUrl(true, QString())));
    } else if (action == QLatin1String("openFolder")) {
        for (const NetReqFile& item : items)
            BDesktop::showFileOnHardDrive(item.localPath());
    } else if (action == QLatin1String("open")) {
        for (const NetReqFile& item : items) {
            // Items whose local file is missing are skipped. A non-empty "sourceFilePath" user
            // datum is opened instead of localPath().
            if (!item.fileExists(true))
                continue;
            const QString source = item.userData("sourceFilePath").toString();
            QDesktopServices::openUrl(QUrl::fromLocalFile(source.isEmpty() ? item.localPath() : source));
        }
    } else if (action == QLatin1String("copyFileWebAddress")) {
        copyWebAddresses(items, false);
    } else if (action == QLatin1String("copyFolderWebAddress")) {
        copyWebAddresses(items, true);
    }
}

// Asks first and returns untouched on a refusal. For each item it stops an active transmission as
// Suspended, deletes the local temporary copy of TemporaryFile items and drops the item from the
// transmission list. The rows leave the model in one call only after the loop, then the queue is
// written and the tab handler rerun. _removing stays true for the whole run, including while
// events are processed inside the loop.
void UploaderWindow::removeItems(const NetReqFileList& items)
{
    if (!removeFromQueueMsgBox(items.size()))
        return;
    _removing = true;
    int done = 0;
    for (const NetReqFile& item : items) {
        if (isActive(item))
            stopTransmission(item, NetReqFile::Suspended, true);
        if (item.action() == NetRequester::TemporaryFile)
            item.removeLocalTemp(AppInfo::cachelocation);
        updateTransmissionFile(item, QStringLiteral("remove"), false);
        // After every 100th item (100, 200, 300…) pending events run, so removing thousands of
        // rows keeps the window responsive.
        if (++done % 100 == 0)
            processPendingEvents();
    }
    uploadQueue->remove(items);
    updateProgressUI();
    writeQueue();
    // Calls the tab-change handler with the index that is already current, so it runs again
    // against the shortened queue.
    currentTabChanged(Ui_uploaderWindow::tabBar->currentIndex());
    scheduleNextTransmission();
    _removing = false;
}

// Puts items back into Queued state and tries to start each one. Items are taken by value, so the
// setters change a local copy, which is then handed to the queue updates. With resend true, each
// item first loses its sent byte count, its resume address and its retry pause, so it starts again
// from zero.
void UploaderWindow::playItems(const NetReqFileList& items, bool resend)
{
    bool started = false;
    for (NetReqFile item : items) {
        if (resend) {
            // For any state but Error, the bytes already sent are kept in "updateBytesTransmitted"
            // before the count is zeroed; Error items keep nothing.
            if (item.state() != NetReqFile::Error)
                item.setUserData("updateBytesTransmitted", item.bytesTransmited());
            item.setBytesTransmited(0);
            updateTransmissionFile(item, QStringLiteral("update"), true);
            item.setDirectUrl(QString());
            resetRetryPause(item.fileLinkId());
            // A folder id of -1, or an id no longer in the tree, is handed to fileFolderMissing
            // before the item is started.
            if (item.folderId() == -1 || !treeFolder(item.folderId()))
                fileFolderMissing(item);
        }
        // Queued items go straight to the start attempt. Error items are added to the
        // transmissions. Suspended items are removed and added again. Paused items only change
        // state. Any other state, such as Transmiting or Transmited, hits continue and is never
        // started.
        switch (item.state()) {
        case NetReqFile::Queued:
            break;
        case NetReqFile::Error:
            updateTransmissionFile(item, QStringLiteral("add"), true);
            uploadQueue->updateFileState(item, NetReqFile::Queued);
            uploadQueue->update(item);
            break;
        case NetReqFile::Suspended:
            updateTransmissionFile(item, QStringLiteral("remove"), false);
            updateTransmissionFile(item, QStringLiteral("add"), true);
            uploadQueue->updateFileState(item, NetReqFile::Queued);
            uploadQueue->update(item);
            break;
        case NetReqFile::Paused:
            uploadQueue->updateFileState(item, NetReqFile::Queued);
            uploadQueue->update(item);
            break;
        default:
            continue;
        }
        // Each successful start clears and saves the module's global pause setting; paused(false)
        // is emitted once after the loop if at least one item started.
        if (startTransmission(item, true)) {
            started = true;
            Settings::globalPause(moduleName()).set(false);
            Settings::save();
            updateProgressUI();
        }
    }
    if (started)
        emit paused(false);
    scheduleNextTransmission();
}

// Builds one clipboard payload from web addresses: plain text with one address per line, an HTML
// page of links, and a URL list. In folder mode every item gives its folder address; otherwise
// only Transmited items give a file address. Empty addresses are skipped, and if none remain the
// clipboard is left untouched.
void UploaderWindow::copyWebAddresses(const NetReqFileList& items, bool folders)
{
    QList<QUrl> urls;
    QString text;
    QString html = QStringLiteral(
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" /></head><body>");
    for (const NetReqFile& item : items) {
        QString address;
        if (folders)
            address = item.folderUrl(false, QString());
        else if (item.state() == NetReqFile::Transmited)
            address = item.fileUrl(false, QString());
        if (address.isEmpty())
            continue;
        urls << QUrl(address);
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += address;
        // The escaped address fills both the href and the link text, e.g. "a&b" becomes "a&amp;b"
        // in both places.
        html += QStringLiteral("<a href=\"%1\">%1</a>").arg(address.toHtmlEscaped());
    }
    html += QStringLiteral("</body></html>");
    if (urls.isEmpty())
        return;
    // A new QMimeData is built for each target because the clipboard takes ownership of every
    // object passed to setMimeData, so one object cannot serve both modes.
    auto makeData = [&] {
        auto* data = new QMimeData;
        data->setText(text);
        data->setHtml(html);
        data->setUrls(urls);
        return data;
    };
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->setMimeData(makeData(), QClipboard::Clipboard);
    // Where the platform has a selection clipboard, the same addresses are also put there.
    if (clipboard->supportsSelection())
        clipboard->setMimeData(makeData(), QClipboard::Selection);
}

// Handles a click on a named field of a row. button1 removes the row, which still asks for
// confirmation in removeItems. button2 plays or pauses depending on the state. path opens the
// folder's web page only when the clickable-address setting is on.
void UploaderWindow::queueItemField(const QString& field, const QModelIndex& index)
{
    if (!index.isValid() || index.row() < 0 || index.column() < 0 || !index.model())
        return;
    NetReqFile item = index.data(NetReqFileModel::ItemRole).value<NetReqFile>();
    if (item.isNull())
        return;
    item.fileExists(true);
    if (field == QLatin1String("button1")) {
        doQueueAction(QStringLiteral("remove"), NetReqFileList({item}));
    } else if (field == QLatin1String("button2")) {
        // When the local file is gone, the row is only refreshed in the model and no action runs.
        if (!item.fileExists(true)) {
            uploadQueue->update(item);
            return;
        }
        // Error and Transmited rows ignore button2.
        switch (item.state()) {
        case NetReqFile::Queued:
        case NetReqFile::Paused:
        case NetReqFile::Suspended:
            doQueueAction(QStringLiteral("play"), NetReqFileList({item}));
            break;
        case NetReqFile::Transmiting:
            doQueueAction(QStringLiteral("pause"), NetReqFileList({item}));
            break;
        default:
            break;
        }
    } else if (field == QLatin1String("path")) {
        if (Settings::uploaderListItemUrlClickable.get())
            doQueueAction(QStringLiteral("openDrommelFolder"), NetReqFileList({item}));
    }
}

// Runs a named action on the current selection. Each slot below binds one action name.
// resendErrorFiles and requeueErrorFiles pass the whole selection, and playItems then picks by
// state.
void UploaderWindow::runActionOnSelection(const char* action)
{
    doQueueAction(QLatin1String(action), selected());
}

void UploaderWindow::showFileAtWeb()
{
    runActionOnSelection("openDrommelFile");
}

void UploaderWindow::showFolderAtWeb()
{
    runActionOnSelection("openDrommelFolder");
}

void UploaderWindow::copyFileWebAddress()
{
    runActionOnSelection("copyFileWebAddress");
}

void UploaderWindow::copyFolderWebAddress()
{
    runActionOnSelection("copyFolderWebAddress");
}

void UploaderWindow::uploadOpenFolder()
{
    runActionOnSelection("openFolder");
}

void UploaderWindow::uploadOpen()
{
    runActionOnSelection("open");
}

void UploaderWindow::uploadRemove()
{
    runActionOnSelection("remove");
}

void UploaderWindow::resendErrorFiles()
{
    runActionOnSelection("resend");
}

void UploaderWindow::requeueErrorFiles()
{
    runActionOnSelection("play");
}
