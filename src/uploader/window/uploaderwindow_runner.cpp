// The window's side of the upload runner: what the runner asks of the
// window (whether it may start, the questions and notices), what the window
// shows of the runner's queue, and the window's names of the runner's work.
#include "uploaderwindow.h"

#include "bmessagebox.h"
#include "bnotification.h"
#include "netfile.h"
#include "netreqfilemodel.h"
#include "netreqfiletreeview.h"

#include <QDir>
#include <QFileInfo>
#include <QTabBar>
#include <QUrl>

class UploaderWindow::RunnerHost : public UploadRunnerHost
{
public:
    explicit RunnerHost(UploaderWindow* window) : w(window) {}

    bool mayStartUploads() const override
    {
        return !w->isGloballyPaused() && !w->_closing && !w->_removing && w->isApplicationLogged();
    }
    void resendUploads(const NetReqFileList& items) override
    {
        w->doQueueAction(QStringLiteral("resend"), items);
    }
    void uploadFinished(const NetReqFile& item) override { w->notifyUploaded(item); }
    void askUploadModifiedFiles(const QList<NetReqFile>& files) override { w->askUploadModifiedFiles(files); }
    void dropModifiedFilesQuestion() override { w->dropModifiedFilesQuestion(); }

private:
    UploaderWindow* w;
};

void UploaderWindow::makeRunner()
{
    _runnerHost = new RunnerHost(this);
    _runner = new UploadRunner(_queue, _runnerHost, this);
    // Bytes the peer took show on the rows a few times a second; where a
    // post goes on from what the service kept, the row follows at once.
    connect(_queue, &TransferQueue::transmittedBytesShown, this,
            [this](const NetReqFile& item, bool movedNow) {
                if (movedNow)
                    showTransmittedBytes(item);
                else
                    uploadQueue->update(item);
            });
    connect(_queue, &TransferQueue::passEnded, this, [this] {
        currentTabChanged(Ui_uploaderWindow::tabBar->currentIndex());
        writeQueue();
        updateProgressUI();
    });
}

void UploaderWindow::deleteRunner()
{
    // An open question goes with the runner that waits for its answer.
    if (_runner)
        _runner->withdrawModifiedFilesQuestion();
    delete _runner;
    _runner = nullptr;
    delete _runnerHost;
    _runnerHost = nullptr;
}

// --- the runner's work under the window's names

void UploaderWindow::slotAvailable()
{
    _runner->slotAvailable();
}

bool UploaderWindow::startTransmission(const NetReqFile& item, bool force)
{
    return _runner->startTransmission(item, force);
}

bool UploaderWindow::stopTransmission(const NetReqFile& item, NetReqFile::State state, bool writeNow)
{
    return _runner->stopTransmission(item, state, writeNow);
}

void UploaderWindow::limitUploadedList()
{
    _runner->limitUploadedList();
}

void UploaderWindow::uploadResuming(fileid_t uploadId, NetFile* netFile, qint64 offset, const QUrl& uploadUrl)
{
    _runner->uploadResuming(uploadId, netFile, offset, uploadUrl);
}

void UploaderWindow::fileUploaded(fileid_t uploadId, int folderId, fileid_t fileId, const QString& fileName)
{
    _runner->fileUploaded(uploadId, folderId, fileId, fileName);
}

void UploaderWindow::uploadError(fileid_t uploadId, NetFile* netFile, QIODevice* device,
                                 NetProtoKiv::ErrorCode errorCode, const QString& errorMessage)
{
    _runner->uploadError(uploadId, netFile, device, errorCode, errorMessage);
}

void UploaderWindow::transmissionTotalProgress(qint64 bytesTransmitted, qint64 bytesTotal)
{
    _runner->uploadProgress(qobject_cast<NetFile*>(sender()), bytesTransmitted, bytesTotal);
}

// --- what the runner reports

void UploaderWindow::notifyUploaded(const NetReqFile& item)
{
    const QString shown = item.hasUserData("sourceFilePath")
                              ? item.userData("sourceFilePath").toString().section(QLatin1Char('/'), -1)
                              : item.localFileName();
    BNotification n(QStringLiteral("file-uploaded"), item.fileIcon().pixmap(48, 48), this);
    n.group = true;
    n.setTitle("Uploaded");
    n.setGroupedTitle("Uploaded %n files");
    n.setGroupedText("Recently uploaded: %1", {shown}, {0});
    n.setText("%1", {shown}, {0});
    postNotification(n);
}

void UploaderWindow::askUploadModifiedFiles(const QList<NetReqFile>& files)
{
    if (files.isEmpty())
        return;
    BMessageBox* box = _modifiedQuestion;
    if (!box) {
        box = new BMessageBox(QMessageBox::Warning, QString(), QString(), QMessageBox::Yes | QMessageBox::No,
                              this, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
        box->setObjectName(QStringLiteral("modifiedFilesQuestion"));
        box->setDefaultButton(QMessageBox::Yes);
        _modifiedQuestion = box;
        // The runner goes on while the box is open; the answer reaches it
        // when the user gives one. Closing the box without a button lets
        // the files go up, as its default button says.
        connect(box, &QDialog::finished, this, [this, box] {
            const bool upload = box->clickedStandardButton() != QMessageBox::No;
            if (_modifiedQuestion == box)
                _modifiedQuestion = nullptr;
            box->deleteLater();
            _runner->answerModifiedFiles(upload);
        });
    }
    if (files.size() == 1) {
        // The name and the folder are outside text: the name is escaped
        // and the folder goes into the link as an encoded file address.
        const QFileInfo info(files.first().localPath());
        const QString folderUrl =
            QUrl::fromLocalFile(QDir::fromNativeSeparators(info.absolutePath())).toString(QUrl::FullyEncoded);
        box->setTitle(tr("File modified", "message box title while uploading the file which has "
                                          "been modified since added to queue"));
        const QString text =
            tr("File %1 (<a href=\"file://%2\">open containing folder</a>) was modified since "
               "you added it to queue. Do you still want to upload it?<br/>If you choose "
               "\"No\" file will be removed from queue.");
        box->setText(text.arg(info.fileName().toHtmlEscaped(),
                              folderUrl.mid(int(qstrlen("file://"))).toHtmlEscaped()));
    } else {
        box->setTitle(tr("Files modified", "message box title while uploading files which have "
                                           "been modified since added to queue"));
        box->setText(tr("Multiple files were modified since you added them into queue. Do you still want to "
                        "upload them?<br/>If you choose \"No\" files will be removed from queue."));
    }
    if (!box->isVisible())
        box->open();
}

void UploaderWindow::dropModifiedFilesQuestion()
{
    BMessageBox* box = _modifiedQuestion;
    _modifiedQuestion = nullptr;
    if (!box)
        return;
    // Closed without an answer: the files wait for the next question.
    disconnect(box, &QDialog::finished, this, nullptr);
    box->hide();
    box->deleteLater();
}
