#pragma once

#include "bwindow.h"
#include "netreplydata.h"
#include "netreqfile.h"
#include "netreqfilelist.h"
#include "netrequester.h"

#include <QList>
#include <QMultiHash>
#include <QPalette>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVector>

#include <functional>
#include <optional>

class DownloaderWindow;
class IButton;
class ModuleHost;
class ModuleWindow;
class NetModule;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollArea;

namespace DownloadAgreementWindowPrivate {
// One grouped file of the dialog: the same shared record as the item of the
// request list, whether the user keeps it, whether a file of its name lies in
// the destination folder, and the row of its group (-1 until it exists).
struct FileData
{
    NetReqFile file;
    bool selected = true;
    bool existsOnDisk = false;
    int mainGroupIndex = -1;
};
} // namespace DownloadAgreementWindowPrivate

// The dialog every download from the service passes: it carries one request
// list through the two "Download" exchanges, shows what the files cost per
// transfer type against the account's balance, and hands back the agreed
// list with local folder, local names and action set on every item.
//
// Two variants: a new download (one per requested URL, made by the
// downloader window) and a payment (made by the player for music that costs
// transfer or points).
//
// Life: after requestAgreementFinished the dialog is accepted, after a
// rejection (Cancel, close, or a list that ends empty) it is rejected; in
// both cases it deletes itself (deferred). Owners clean up on rejected().
class DownloadAgreementWindow : public BWindow
{
    Q_OBJECT

public:
    typedef DownloadAgreementWindowPrivate::FileData FileData;
    // Tallies have one slot per transfer type, "mixed" included.
    static constexpr int TypeSlots = NetRequester::__TransferTypeMax + 1;

    // A new download of the URL for the downloader window; a non-empty
    // silent path makes a free request go there without asking.
    DownloadAgreementWindow(const QUrl& requestUrl, DownloaderWindow* downloaderWindow,
                            const QString& silentPath = QString());
    // A payment for the files of the list (the service's first answer).
    DownloadAgreementWindow(const NetReqFileList& list, NetModule* module, ModuleWindow* owner);
    ~DownloadAgreementWindow() override;

    // The folders chosen last, newest first (the setting "history" "folders").
    static QStringList folderHistory();

    // --- for the owner
    void setNetModule(NetModule* module);
    NetModule* netModule() const { return _netModule; }
    void addRequest(const NetReqFile& file);
    // Sends the first exchange (emits requestAgreement).
    void addRequestEnd();
    // An external file that needs no exchange: shown at once, queued on OK.
    void addNonAgreeableRequest(const NetReqFile& file);

    DownReqFileList requestList() const { return _requestList; }
    // The record of the last "Download" request sent for this dialog; the
    // sender stores it so the dialog knows its own replies.
    NetReplyData requestRecord() const { return _requestRecord; }
    void setRequestRecord(const NetReplyData& record) { _requestRecord = record; }
    QUrl requestUrl() const { return _requestUrl; }
    QString silentPath() const { return _silentPath; }
    QString destinationFolder() const { return _destinationFolder; }
    QString folderName() const { return _folderName; }
    int action() const { return _action; }
    int existingFilePolicy() const { return _existingFilePolicy; }
    bool acceptSilently() const { return _acceptSilently; }
    bool onlyCostly() const { return _onlyCostly; }
    bool detailsShown() const { return _detailsShown; }

    // Group records and tallies (one slot per transfer type).
    bool canBeDownloaded(const FileData& data) const;
    QList<FileData*> fileGroup(NetRequester::TransferType type);
    int groupCount() const { return _groupCheckBoxes.size(); }
    QList<QCheckBox*> groupCheckBoxes() const { return _groupCheckBoxes; }
    qint64 currentTotalFileSize() const;
    void currentTotalCosts(qint64& transferCost, qint64& pointsCost) const;
    int fileTypeCount() const;
    int currentTotalFileCount() const;
    int totalCount(int type) const { return slot(_totalCount, type); }
    int selectedCount(int type) const { return slot(_selectedCount, type); }
    qint64 totalSize(int type) const { return slot(_totalSize, type); }
    qint64 selectedSize(int type) const { return slot(_selectedSize, type); }
    qint64 selectedTransferCost(int type) const { return slot(_selectedTransferCost, type); }
    qint64 selectedPointsCost(int type) const { return slot(_selectedPointsCost, type); }
    // The extensions and the largest size the last rebuild found.
    QStringList extensions() const { return _extensions; }
    qint64 largestSize() const { return _largestSize; }
    // A details window is open: replies wait until it closes.
    bool detailsWindowOpen() const { return _detailsWindowOpen; }

    // The description of a group row.
    QString transferTypeDescription(NetRequester::TransferType type, int selectedFiles, qint64 transferCost,
                                    bool link) const;

    // Form widgets (object names as the skins address them).
    QLabel* filesCount() const { return _filesCount; }
    QLabel* filesCountDetails() const { return _filesCountDetails; }
    QScrollArea* scrollArea() const { return _scrollArea; }
    QFrame* listFrame() const { return _listFrame; }
    QLabel* selectedFilesSizeLabel() const { return _selectedFilesSizeLabel; }
    QLabel* selectedFilesSize() const { return _selectedFilesSize; }
    QLabel* transferAmountNeededLabel() const { return _transferAmountNeededLabel; }
    QLabel* transferAmountNeeded() const { return _transferAmountNeeded; }
    IButton* transferAmountNeededButton() const { return _transferAmountNeededButton; }
    QLabel* pointsAmountNeededLabel() const { return _pointsAmountNeededLabel; }
    QLabel* pointsAmountNeeded() const { return _pointsAmountNeeded; }
    IButton* pointsAmountNeededButton() const { return _pointsAmountNeededButton; }
    QFrame* destinationFrame() const { return _destinationFrame; }
    QRadioButton* destinationSaveIn() const { return _destinationSaveIn; }
    QComboBox* destinationComboBox() const { return _destinationComboBox; }
    QPushButton* destinationOpenFolderButton() const { return _destinationOpenFolderButton; }
    QRadioButton* destinationOpenWithoutSaving() const { return _destinationOpenWithoutSaving; }
    QDialogButtonBox* buttonBox() const { return _buttonBox; }
    QPushButton* okButton() const;

    // The folder chooser; tests answer it. Returns the chosen folder or an
    // empty text when cancelled.
    using FolderChooser = std::function<QString(QWidget* parent, const QString& title, const QString& start)>;
    static void setFolderChooser(const FolderChooser& chooser);
    // Where "Open without saving" puts its files: a private folder under the
    // cache folder, created owner-only.
    static QString privateTemporaryFolder();
    // The local name of the item at that position of a request: one safe
    // path segment (an outside link's decoded last path part without its
    // query), "no_name_<position>" when nothing is left, cut so that it and
    // its temporary name fit a file system's name limit.
    static QString localNameOf(const NetReqFile& item, int position);
    // Whether the path resolves inside the folder (canonical paths).
    static bool isInside(const QString& path, const QString& folder);
    // The folder on the service that a folder request names: the deepest
    // folder that holds the folders of all its files.
    static QString requestRootPath(const DownReqFileList& items);
    // Where an item of a folder request goes below the request's own local
    // folder: the item's folder path below the root, each folder name made
    // one safe path segment. The request's folder itself when that path would
    // leave it.
    static QString localSubfolderOf(const NetReqFile& item, const QString& rootPath, const QString& folder);

signals:
    // Send this list with the "Download" action and store the returned
    // record with setRequestRecord.
    void requestAgreement(const DownReqFileList& requestList);
    // The agreed list: local folder, local file names and action set.
    void requestAgreementFinished(const DownReqFileList& requestList);
    // Cancel in the payment variant.
    void requestAgreementRejected(const DownReqFileList& requestList);
    void destinationDirectoryChanged(const QString& dir);
    // Passed on by the downloader window; the dialog never emits it.
    void moduleRaised(const QString& moduleName);

public slots:
    void okButtonClicked();
    void fileListAvailable(const DownReqFileList& fileList, const NetReplyData& reply);
    void openChooseFolder();
    void destinationDirectorySelected(int idx);
    void openFiles();
    void openFolder();
    void rejectAction();

    void detailsLinkActivated(const QString& link);
    void detailedFileListChanged(DownloadAgreementWindowPrivate::FileData* data);
    void updateFileListStats();
    void mainGroupSelectionChanged(int state);
    void addTransfer();
    void addPoints();
    void toggleFileGroupDetails();
    void updateUI();
    void retranslate() override;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void reloadStylesEvent() override;

private:
    // The application of the owning window; null without one.
    ModuleHost* host() const;

    template <typename T> static T slot(const QVector<T>& v, int type)
    {
        return type >= 0 && type < v.size() ? v.at(type) : T(0);
    }

    void buildForm();
    void translateForm();
    void initNewDownload();
    void resetTallies();
    void buildTransferTypeList();
    void addMainGroup(int row, NetRequester::TransferType type);
    void selectAllFilesInMainGroup(int row, bool select);
    bool decideSilent() const;
    void showTransferCostSummary(bool showButton);
    void hideTransferCostSummary();
    void showPointsCostSummary(bool showButton);
    void hidePointsCostSummary();
    bool confirms(const DownReqFileList& fileList) const;
    void performOk(bool silent);
    void showCentred();
    void showDestinationStart();
    void resumeHeldReply();
    void finishAndAccept();
    QString targetFolder() const;
    QStringList queuedPaths() const;
    QString requestFolderName() const;
    bool replyBelongs(const NetReplyData& reply) const;
    void takeReply(const DownReqFileList& fileList);
    bool askExistingFilePolicy();
    bool scanForDownloadedFiles(const QString& path);
    void finishRequestAgreement();
    void endEmpty();
    void loadUserFolders();
    void saveUserFolders();
    void selectUserFolder(const QString& path);
    int findFolder(const QString& path) const;
    void openBuyPage(const QString& page);
    void restoreOkButton();

    DownloaderWindow* _downloaderWindow = nullptr;
    QPointer<ModuleWindow> _ownerWindow;
    DownReqFileList _requestList;
    QString _destinationFolder;
    QString _silentPath;
    NetModule* _netModule = nullptr;
    NetReplyData _requestRecord;
    QUrl _requestUrl;
    QString _folderName;
    // The service path of the requested folder, taken from the first answer
    // that named the folder, before files were left out.
    std::optional<QString> _rootPath;
    QList<QCheckBox*> _groupCheckBoxes;
    int _action = NetRequester::DoNothing;
    bool _acceptSilently = false;
    bool _onlyCostly = false;
    bool _hideDestination = false;
    bool _detailsShown = false;
    bool _detailsWindowOpen = false;
    bool _finished = false;
    bool _shownToUser = false;
    bool _policyChosen = false;
    QString _okText;
    int _existingFilePolicy = 1;
    // A reply that arrived while a details window was open.
    bool _heldReply = false;
    DownReqFileList _heldList;

    QVector<int> _totalCount, _selectedCount;
    QVector<qint64> _totalSize, _selectedSize, _totalTransferCost, _selectedTransferCost, _totalPointsCost,
        _selectedPointsCost;
    QMultiHash<int, FileData> _fileGroups;
    QStringList _extensions;
    qint64 _largestSize = 0;
    static QPalette _groupPalette;
    static QPalette _greyedGroupPalette;

    // Form.
    QFrame* _headerFrame = nullptr;
    QLabel* _filesCount = nullptr;
    QLabel* _filesCountDetails = nullptr;
    QScrollArea* _scrollArea = nullptr;
    QFrame* _listFrame = nullptr;
    QGridLayout* _listLayout = nullptr;
    QFrame* _transferSummaryFrame = nullptr;
    QLabel* _selectedFilesSizeLabel = nullptr;
    QLabel* _selectedFilesSize = nullptr;
    QLabel* _transferAmountNeededLabel = nullptr;
    QLabel* _transferAmountNeeded = nullptr;
    IButton* _transferAmountNeededButton = nullptr;
    QLabel* _pointsAmountNeededLabel = nullptr;
    QLabel* _pointsAmountNeeded = nullptr;
    IButton* _pointsAmountNeededButton = nullptr;
    QFrame* _destinationFrame = nullptr;
    QRadioButton* _destinationSaveIn = nullptr;
    QComboBox* _destinationComboBox = nullptr;
    QPushButton* _destinationOpenFolderButton = nullptr;
    QRadioButton* _destinationOpenWithoutSaving = nullptr;
    QDialogButtonBox* _buttonBox = nullptr;
};

Q_DECLARE_METATYPE(DownloadAgreementWindowPrivate::FileData*)
