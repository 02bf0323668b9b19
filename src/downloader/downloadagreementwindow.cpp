/*
 * Sets up the download agreement dialog on top of BWindow, either as a new download for a URL or
 * as a payment for a given list. The owner fills the request list through addRequest and
 * addNonAgreeableRequest, the latter also switching the action to queueing, and addRequestEnd
 * passes the whole list on through requestAgreement. The tally, group and description queries
 * answer zero, an empty list or a null text, and the event, style and translation hooks pass
 * straight to BWindow.
 */
#include "downloadagreementwindow.h"

#include "downloaderwindow.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>

// Shared by every instance of the dialog, not held per window.
QPalette DownloadAgreementWindow::_groupPalette;
QPalette DownloadAgreementWindow::_greyedGroupPalette;

DownloadAgreementWindow::DownloadAgreementWindow(const QUrl& requestUrl, DownloaderWindow* downloaderWindow,
                                                 const QString& silentPath)
    : BWindow(QStringLiteral("downloadAgreementWindow"), tr("New download"), nullptr, Qt::Window),
      _downloaderWindow(downloaderWindow), _silentPath(silentPath), _requestUrl(requestUrl)
{
}

// The payment variant shows only costly files and hides the destination choice; it keeps no
// downloader window, URL or silent path.
DownloadAgreementWindow::DownloadAgreementWindow(const NetReqFileList& list, NetModule* module,
                                                 ModuleWindow* owner)
    : BWindow(QStringLiteral("downloadAgreementWindow"), tr("Payment informations"), nullptr, Qt::Window),
      _requestList(list), _netModule(module), _onlyCostly(true), _hideDestination(true)
{
    Q_UNUSED(owner);
}

DownloadAgreementWindow::~DownloadAgreementWindow() = default;

void DownloadAgreementWindow::setNetModule(NetModule* module)
{
    _netModule = module;
}
void DownloadAgreementWindow::addRequest(const NetReqFile& file)
{
    _requestList.append(file);
}
void DownloadAgreementWindow::addRequestEnd()
{
    emit requestAgreement(_requestList);
}
void DownloadAgreementWindow::addNonAgreeableRequest(const NetReqFile& file)
{
    _requestList.append(file);
    // A file that needs no exchange makes the dialog queue its list instead of doing nothing.
    _action = NetRequester::Queue;
}
bool DownloadAgreementWindow::canBeDownloaded(const FileData& data) const
{
    // A file counts only while selected, and a file already on disk only when the existing-file
    // policy is not zero: with the default policy 1 an existing file still counts, with policy 0
    // it is left out.
    return data.selected && (_existingFilePolicy != 0 || !data.existsOnDisk);
}
QList<DownloadAgreementWindow::FileData*> DownloadAgreementWindow::fileGroup(NetRequester::TransferType)
{
    return {};
}
qint64 DownloadAgreementWindow::currentTotalFileSize() const
{
    return 0;
}
void DownloadAgreementWindow::currentTotalCosts(qint64& transferCost, qint64& pointsCost) const
{
    transferCost = pointsCost = 0;
}
int DownloadAgreementWindow::fileTypeCount() const
{
    return 0;
}
int DownloadAgreementWindow::currentTotalFileCount() const
{
    return 0;
}
QString DownloadAgreementWindow::transferTypeDescription(NetRequester::TransferType, int, qint64, bool) const
{
    return QString();
}
QPushButton* DownloadAgreementWindow::okButton() const
{
    // Null until the button box exists.
    return _buttonBox ? _buttonBox->button(QDialogButtonBox::Ok) : nullptr;
}
void DownloadAgreementWindow::setFolderChooser(const FolderChooser&) {}
QString DownloadAgreementWindow::privateTemporaryFolder()
{
    return QString();
}
void DownloadAgreementWindow::okButtonClicked() {}
void DownloadAgreementWindow::fileListAvailable(const DownReqFileList&, const NetReplyData&) {}
void DownloadAgreementWindow::openChooseFolder() {}
void DownloadAgreementWindow::destinationDirectorySelected(int) {}
void DownloadAgreementWindow::openFiles() {}
void DownloadAgreementWindow::openFolder() {}
// Cancel and close end in a plain rejection of the dialog.
void DownloadAgreementWindow::rejectAction()
{
    reject();
}
void DownloadAgreementWindow::detailsLinkActivated(const QString&) {}
void DownloadAgreementWindow::detailedFileListChanged(DownloadAgreementWindowPrivate::FileData*) {}
void DownloadAgreementWindow::updateFileListStats() {}
void DownloadAgreementWindow::mainGroupSelectionChanged(int) {}
void DownloadAgreementWindow::addTransfer() {}
void DownloadAgreementWindow::addPoints() {}
void DownloadAgreementWindow::toggleFileGroupDetails() {}
void DownloadAgreementWindow::updateUI() {}
// Each hook here defers to BWindow unchanged.
void DownloadAgreementWindow::retranslate()
{
    BWindow::retranslate();
}
bool DownloadAgreementWindow::event(QEvent* e)
{
    return BWindow::event(e);
}
bool DownloadAgreementWindow::eventFilter(QObject* o, QEvent* e)
{
    return BWindow::eventFilter(o, e);
}
void DownloadAgreementWindow::reloadStylesEvent()
{
    BWindow::reloadStylesEvent();
}
