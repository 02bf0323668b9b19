// Uploads of whole local folders: the scan on the global thread pool, the
// remote folder tree made one "AddFolder" after another while a local loop
// waits, and the queueing of the scanned files in batches.
#include "uploaderwindow.h"

#include "bdebug.h"
#include "bmessagebox.h"
#include "elidinglabel.h"
#include "eventloopwithvalue.h"
#include "ibutton.h"
#include "kivfolder.h"
#include "modulehost.h"
#include "netreqfilemodel.h"
#include "netreqfiletreeview.h"
#include "settings.h"

#include <QDateTime>
#include <QDirIterator>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTimer>
#include <QtConcurrent>

namespace {

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// How a folder-tree wait ended.
enum TreeWaitEnd {
    TreeDone = 0,
    TreeFailed = 1,
    // No answer for too long: the request hangs or was dropped.
    TreeTimedOut = 2,
    // Logout or closing: the protocol object drops its requests unanswered.
    TreeAbandoned = 3,
};

// Files appended to the queue in one go before events get a turn.
const int kQueueBatch = 100;

} // namespace

// --- requests

void UploaderWindow::addSubdirectoryFiles(const QString& path, const KivFolderInfo* folder)
{
    bool wholeTree = false;
    QDirIterator subfolders(path, QDir::AllDirs | QDir::NoDotAndDotDot);
    if (subfolders.hasNext()) {
        BMessageBox box(
            QMessageBox::Question, tr("Uploading folder"),
            tr("The chosen folder contains subdirectories. Do you want to upload all subdirectories?"),
            QMessageBox::NoButton, this, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
        box.addButton(QMessageBox::No);
        box.addButton(QMessageBox::Yes);
        box.addButton(QMessageBox::Cancel);
        const int answer = box.exec();
        if (answer != QMessageBox::Yes && answer != QMessageBox::No)
            return;
        wholeTree = answer == QMessageBox::Yes;
    }
    int folderId = folder ? folder->id : -1;
    if (!folder) {
        folderId = uploadingFolder(nullptr).id;
        if (folderId == -1)
            return;
    }
    ScanDrirectoryArgs args(path, folderId, _proto ? _proto->folderPath(folderId) : QString(), !wholeTree,
                            false);
    args.rootFolder = rootFolder();
    _scanQueue.append(args);
    startSubdirectoryScanning();
}

void UploaderWindow::startSubdirectoryScanning()
{
    if (_scanQueue.isEmpty() || _closing) {
        // A scan started meanwhile keeps its status line.
        QTimer::singleShot(500, this, [this] {
            if (!_scanRunning)
                setAsyncStatus();
        });
        return;
    }
    if (_scanRunning)
        return;
    _scanRunning = true;
    // Each tree is cancelled by its stamp: two scans in one second must not
    // share one.
    const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
    _scanStamp = now > _scanStamp ? now : _scanStamp + 1;
    uploadQueueStatusFrame->show();
    uploadQueueStatusCancel->show();
    uploadQueueStatusCancel->setEnabled(true);

    ScanDrirectoryArgs args = _scanQueue.takeFirst();
    _scanCancel = makeScanCancelFlag();
    args.cancel = _scanCancel;
    // Runs on the worker's thread: the connection to the label is queued.
    args.status = [this](const QString& text) { emit changeAsyncStatus(text); };
    if (!_scanWatcher) {
        _scanWatcher = new QFutureWatcher<ScanDirectoryResult>(this);
        connect(_scanWatcher, &QFutureWatcherBase::finished, this,
                &UploaderWindow::scanSubdirectoryFilesFinished);
    }
    _scanFuture = QtConcurrent::run(scanDirectoryTree, args);
    _scanWatcher->setFuture(_scanFuture);
    uploadQueueStatus->setText(QStringLiteral("#%1: %2").arg(_scanQueue.size() + 1).arg(tr("Adding files")));
}

// --- cancelling

void UploaderWindow::cancelDirectoryScan()
{
    if (_scanCancel)
        _scanCancel->store(true);
}

void UploaderWindow::cancelCreateFolderTree()
{
    if (_proto)
        _proto->requestCancelAddFolderTree(_scanStamp);
}

void UploaderWindow::stopDirectoryScans()
{
    if (_scanRunning)
        _scanQueue.clear();
    cancelDirectoryScan();
    // The worker only reads the disk: at most the listing of one folder.
    if (_scanFuture.isRunning())
        _scanFuture.waitForFinished();
    if (_folderTreeLoop)
        _folderTreeLoop->quit(TreeAbandoned);
}

int UploaderWindow::folderTreeWaitMs() const
{
    // Well beyond the engine's own resending of an unanswered request.
    const int resend = Settings::networkMessageResentTimeout.get(1, 3600);
    return qMax(60, 4 * resend) * 1000;
}

// --- end of a scan

void UploaderWindow::scanSubdirectoryFilesFinished()
{
    const bool cancelled = !_scanCancel || _scanCancel->load();
    const ScanDirectoryResult result =
        cancelled || !_scanFuture.isFinished() ? ScanDirectoryResult() : _scanFuture.result();
    _scanFuture = QFuture<ScanDirectoryResult>();
    // An empty tree is not made on the service.
    if (!result.files.isEmpty() && !_closing) {
        _scanResult = result;
        _scanFilesByFolder.clear();
        for (int i = 0; i < _scanResult.files.size(); ++i)
            _scanFilesByFolder[_scanResult.files.at(i).folderId()].append(i);
        QString topFolderPath;
        if (createFolderTree(_scanResult.folders, &topFolderPath) && !_closing)
            queueScannedFiles(topFolderPath);
        else
            emit changeAsyncStatus(QString());
        _scanResult = ScanDirectoryResult();
        _scanFilesByFolder.clear();
    }
    _scanRunning = false;
    startSubdirectoryScanning();
}

void UploaderWindow::queueScannedFiles(const QString& topFolderPath)
{
    NetReqFileList list;
    for (NetReqFile item : qAsConst(_scanResult.files)) {
        if (!topFolderPath.isEmpty())
            item.setFolderPath(topFolderPath + item.folderPath().section(QLatin1Char('/'), 1));
        const NetReqFile done = createUpFile(item);
        if (!done.isNull())
            list.prepend(done);
    }
    if (list.isEmpty())
        return;
    for (int from = 0; from < list.size(); from += kQueueBatch) {
        // Each batch lets the window breathe before the next one.
        if (from > 0) {
            QEventLoop pass;
            QTimer::singleShot(0, &pass, &QEventLoop::quit);
            pass.exec();
            // A logout dropped the queue meanwhile: the rest stays out.
            if (_closing) {
                updateProgressUI();
                return;
            }
        }
        const NetReqFileList batch = list.mid(from, kQueueBatch);
        uploadQueue->_fileModel->append(batch, NetReqFile::None);
        updateTransmissionFiles(batch, QStringLiteral("add"), from + batch.size() == list.size());
    }
    currentTabChanged(Ui_uploaderWindow::tabBar->currentIndex());
    scheduleNextTransmission();
}

// --- the remote folder tree

namespace {

// Asks how to handle a top folder whose name exists already: "rename",
// "merge" or empty (cancelled).
QString askFolderNamePolicy(QWidget* window, const QString& title, ModuleHost* host, const QString& name,
                            const QString& freeName)
{
    // The name comes from the disk: shown as text, never as markup.
    BMessageBox box(QMessageBox::NoIcon, title,
                    UploaderWindow::tr("Folder %1 already exists in a given location.")
                        .arg(QStringLiteral("<b>") + name.toHtmlEscaped() + QStringLiteral("</b>")),
                    QMessageBox::Ok | QMessageBox::Cancel, window,
                    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.setObjectName(QStringLiteral("existingFolderPolicy"));
    QString shownFree = freeName;
    shownFree.replace(QLatin1Char('&'), QLatin1String("&&"));
    auto* rename = new QRadioButton(UploaderWindow::tr("Change folder name to %1").arg(shownFree), &box);
    rename->setObjectName(QStringLiteral("existingFolderPolicyRename"));
    rename->setChecked(true);
    auto* merge = new QRadioButton(UploaderWindow::tr("Merge with existing folder"), &box);
    merge->setObjectName(QStringLiteral("existingFolderPolicyMerge"));
    auto* description =
        new QLabel(UploaderWindow::tr("Any files sharing the same name will be renamed."), &box);
    description->setObjectName(QStringLiteral("existingFolderPolicyDescription"));
    description->setWordWrap(true);
    description->setEnabled(false);
    QObject::connect(merge, &QAbstractButton::toggled, description, &QWidget::setEnabled);
    auto* link = new QLabel(QStringLiteral("<a href=\"settings://*/uploaderFolderNameConflictLabel\">%1</a>.")
                                .arg(UploaderWindow::tr("Don't ask about folder names conflicts")),
                            &box);
    link->setObjectName(QStringLiteral("existingFolderPolicySettings"));
    QPointer<ModuleHost> application = host;
    QObject::connect(link, &QLabel::linkActivated, link, [application](const QString& target) {
        if (application)
            application->openSettings(QUrl(target).path().mid(1));
    });
    box.addWidget(rename);
    box.addWidget(merge);
    box.addWidget(description);
    box.addSpacing(10);
    box.addWidget(link);
    // In front of the upload window, never under it.
    if (BWindow::execInFront(&box, window) != QMessageBox::Ok)
        return QString();
    return rename->isChecked() ? QStringLiteral("rename") : QStringLiteral("merge");
}

} // namespace

bool UploaderWindow::createFolderTree(const QList<NetProtoKiv::CreateFolderElem>& folders,
                                      QString* topFolderPath)
{
    if (folders.isEmpty()) {
        if (topFolderPath)
            *topFolderPath = QStringLiteral("/");
        return true;
    }
    if (!_proto)
        return false;
    QList<NetProtoKiv::CreateFolderElem> list = folders;
    const int parentId = list.first().parentId;
    const QString firstPath = list.first().path;
    const KivFolder* parent = treeFolder(parentId);
    const QString topName = parent ? parent->defaultFolderName(firstPath) : QString();
    bDebug(15) << "createFolderTree"
               << "topFolderName" << quoted(topName);

    if (parent && topName != firstPath) {
        QString policy = Settings::uploaderFolderNameConflict.get();
        if (policy != QLatin1String("rename") && policy != QLatin1String("merge"))
            policy = askFolderNamePolicy(this, title(), host(), firstPath, topName);
        if (policy.isEmpty())
            return false;
        if (policy == QLatin1String("rename")) {
            list.first().path = topName;
            for (int i = 1; i < list.size(); ++i)
                list[i].path = topName + QLatin1Char('/') + list.at(i).path.section(QLatin1Char('/'), 1);
        }
    }

    EventLoopWithValue loop;
    // A tree given up on earlier may still end now: only this one's end
    // counts.
    const uint stamp = _scanStamp;
    connect(_proto, &NetProtoKiv::createFolderTreeDone, &loop, [&loop, stamp](uint ended) {
        if (ended == stamp)
            loop.quit(TreeDone);
    });
    connect(_proto, &NetProtoKiv::createFolderTreeFailed, &loop, [&loop, stamp](uint ended) {
        if (ended == stamp)
            loop.quit(TreeFailed);
    });
    const QMetaObject::Connection replaced =
        connect(_proto, &NetProtoKiv::replaceFolderPseudoId, this,
                QOverload<int, int, const QString&>::of(&UploaderWindow::scanDirectoryChangeFolderId));
    const QMetaObject::Connection cancel = connect(uploadQueueStatusCancel, &QAbstractButton::clicked, this,
                                                   &UploaderWindow::cancelCreateFolderTree);
    // The wait gives up only when nothing comes for a long time: a large
    // tree may take long, but each folder answers on its own.
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(folderTreeWaitMs());
    connect(&idle, &QTimer::timeout, &loop, [&loop] { loop.quit(TreeTimedOut); });
    connect(_proto, &NetProtoKiv::replaceFolderPseudoId, &idle, QOverload<>::of(&QTimer::start));

    _foldersMade = 0;
    _foldersToMake = list.size();
    showFolderProgress();
    NetReplyData record = _proto->createFolderTree(list);
    int end = TreeDone;
    if (!record.isNull()) {
        record.set("uploader:scanStamp", stamp);
        _folderTreeLoop = &loop;
        idle.start();
        end = loop.exec();
        _folderTreeLoop = nullptr;
    }
    disconnect(replaced);
    disconnect(cancel);
    _foldersToMake = 0;
    showFolderProgress();
    // The chain may still be on its way: stop it at its next answer.
    if ((end == TreeTimedOut || end == TreeAbandoned) && _proto)
        _proto->requestCancelAddFolderTree(_scanStamp);
    bDebug(15) << "createFolderTree"
               << "createFolderTree()" << (end == TreeDone ? "true" : "false");
    if (end != TreeDone)
        return false;
    if (topFolderPath) {
        QString path;
        if (const KivFolder* top = treeFolder(parentId)) {
            path = top->path();
            if (!path.endsWith(QLatin1Char('/')))
                path += QLatin1Char('/');
            path += list.first().path;
        }
        *topFolderPath = path + QLatin1Char('/');
    }
    return true;
}

void UploaderWindow::scanDirectoryChangeFolderId(int psudoId, int folderId, const QString& newName)
{
    bDebug(15) << "scanDirectoryChangeFolderId" << psudoId << "->" << folderId << quoted(newName);
    if (newName.isEmpty()) {
        bDebug(10) << "scanDirectoryChangeFolderId"
                   << "addFolder:  no new name !";
    }
    QString shown = newName;
    if (shown.isEmpty())
        if (const KivFolder* folder = treeFolder(folderId))
            shown = folder->name();
    setUploadQueueStatus(tr("Folder added") + QStringLiteral(": ") + shown);
    if (_foldersToMake > 0 && _foldersMade < _foldersToMake) {
        ++_foldersMade;
        showFolderProgress();
    }
    // Items share their record: the stored result changes with them.
    const QList<int> rows = _scanFilesByFolder.take(psudoId);
    for (int row : rows) {
        NetReqFile item = _scanResult.files.at(row);
        item.setFolderId(folderId);
        if (!newName.isEmpty())
            item.setFolderName(newName);
    }
}

void UploaderWindow::showFolderProgress()
{
    // A large tree takes a while to make and no file is queued before it
    // stands: the empty queue's page says how far it is instead of inviting
    // a drop.
    if (_foldersToMake <= 0) {
        if (!_emptyQueueText.isNull())
            infoLabel->setText(_emptyQueueText);
        _emptyQueueText = QString();
        return;
    }
    if (_emptyQueueText.isNull())
        _emptyQueueText = infoLabel->text();
    const QLocale locale;
    infoLabel->setText(tr("Creating folders: %1 of %2", "uploading a folder: its remote folders made so far")
                           .arg(locale.toString(_foldersMade), locale.toString(_foldersToMake)));
}

bool UploaderWindow::hasPendingWork() const
{
    return _scanRunning || !_scanQueue.isEmpty() || TransmissionWindow::hasPendingWork();
}

void UploaderWindow::scanDirectoryChangeFolderId(int psudoId, int folderId)
{
    scanDirectoryChangeFolderId(psudoId, folderId, QString());
}
