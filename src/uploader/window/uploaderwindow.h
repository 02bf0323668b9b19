#pragma once

#include "directoryscan.h"
#include "kivfolderinfo.h"
#include "netprotokiv.h"
#include "netreqfile.h"
#include "moduletargets.h"
#include "transmissionwindow.h"
#include "uploadrunner.h"

#include <QAtomicInteger>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUrl>

class BMessageBox;
namespace IniFile {
class Ini;
}
class BNotification;
class EventLoopWithValue;
class ElidingLabel;
class IButton;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;

// The widgets of the uploader's form, built in code on the window's content
// frame.
struct Ui_uploaderWindow
{
    QFrame* toolBar = nullptr;
    QFrame* defaultFolderFrame = nullptr;
    QLabel* defaultFolderLabel = nullptr;
    QLabel* defaultFolderLink = nullptr;
    QPushButton* changeDefaultFolder = nullptr;
    QFrame* uploadFrame = nullptr;
    QTabBar* tabBar = nullptr;
    QStackedWidget* stackedWidget = nullptr;
    QLabel* infoLabel = nullptr;
    NetReqFileTreeView* uploadQueue = nullptr;
    QFrame* uploadQueueStatusFrame = nullptr;
    ElidingLabel* uploadQueueStatus = nullptr;
    IButton* uploadQueueStatusCancel = nullptr;
    QFrame* frame = nullptr;
    QFrame* progressFrame = nullptr;
    IButton* toggleUpload = nullptr;
    QLabel* uploadSpeedLabel = nullptr;
    ElidingLabel* uploadSpeedValue = nullptr;
    ElidingLabel* uploadProgress = nullptr;
    QLabel* uploadETALabel = nullptr;
    ElidingLabel* uploadETAProgress = nullptr;
    QCheckBox* shutdownSystem = nullptr;
    QComboBox* shutdownOptions = nullptr;

    void setupUi(QWidget* root);
    void retranslateUi(QWidget* root);
};

// The upload module's window and the owner of the upload queue: one queue
// file per account, the scheduler that starts uploads through the protocol
// object and follows them to their end (with retries of network errors),
// the named queue actions, the default destination folder and the menus.
class UploaderWindow : public TransmissionWindow, protected Ui_uploaderWindow, public UploadTarget
{
    Q_OBJECT

public:
    UploaderWindow(const QString& moduleName, QWidget* parent, ModuleHost* host = nullptr);
    ~UploaderWindow() override;

    // The protocol object; the shell hands it over after construction.
    void setNetProtoKiv(NetProtoKiv* proto) override;
    NetProtoKiv* netProtoKiv() const { return _proto; }

    // TransmissionWindow
    void forceDropQueue() override;
    QString queueIniFileName() const override;
    void reloadQueue() override;
    void writeQueue() override;
    void doQueueAction(const QString& action, const NetReqFileList& items) override;
    NetReqFileTreeView* netReqFileTreeView() const override { return uploadQueue; }
    QTabBar* tabBar() const override { return Ui_uploaderWindow::tabBar; }
    QStackedWidget* stackedWidget() const override { return Ui_uploaderWindow::stackedWidget; }
    bool stopTransmission(const NetReqFile& item, NetReqFile::State state, bool writeNow) override;
    bool startTransmission(const NetReqFile& item, bool force) override;

    // Destination folders.
    KivFolderInfo uploadingFolder(const KivFolderInfo* folder);
    // Shows the window in front for files that join its queue.
    void showForIntake();
    int defaultFolderInFolderWindow();
    KivFolderInfo currentFolder() const { return _currentFolder; }
    void foldersAvailable();
    bool removeFromQueueMsgBox(int count);
    void limitUploadedList();
    void fileFolderMissing(UpReqFile item);

    // Intake: local files and file addresses become upload items in the
    // queue. Items are built in two steps: createUpFileRequest (the file and
    // the destination only; thread-safe) and createUpFile (the account, the
    // local id and the reduced copy of a big JPEG).
    NetReqFile createUpFile(const QString& path, const KivFolderInfo* folder);
    NetReqFile createUpFile(const NetReqFile& request);
    NetReqFile queueUpload(const QString& path, const KivFolderInfo* folder) override;
    NetReqFile queueUpload(const QString& path, int folderId);
    NetReqFileList queueUpload(const QStringList& paths, const KivFolderInfo* folder);
    NetReqFileList queueUpload(const QStringList& paths, int folderId);
    void queueAppend(const QString& path);
    // A file the uploader deletes after its upload; an empty upload name
    // builds the item without queueing it.
    NetReqFile queueUploadTemporary(const QString& path, const QString& uploadName,
                                    const KivFolderInfo* folder);
    // What uploadHdd opens.
    enum HddMode { HddFiles = 0, HddFolders = 1, HddFoldersAndFiles = 2 };
    Q_ENUM(HddMode)
    bool isFileDialogOpen() const { return _fileDialogOpen; }
    QList<QUrl> pendingUrls() const { return _pendingUrls; }

public slots:
    // File addresses ("folderId" and "temporaryFiles" in their queries);
    // calls that arrive while one works only add to the pending list.
    void addUrls(const QList<QUrl>& urls, bool temporary = false) override;
    void addTemporaryUrls(const QList<QUrl>& urls) { addUrls(urls, true); }
    void addUrl(const QUrl& url, bool temporary = false) override;
    void addTemporaryUrl(const QUrl& url) { addUrl(url, true); }
    void addDirectoryDialog(bool showDirsOnly);
    void uploadHdd(UploaderWindow::HddMode mode);
    void uploadHdd() { uploadHdd(HddFiles); }
    void uploadHddFiles() { uploadHdd(HddFiles); }
    void uploadHddFolders() { uploadHdd(HddFolders); }

public:
    int nextUploadId() const { return _nextUploadId.loadAcquire(); }
    QString forcedFileServer() const;
    QPointer<QAction> trayPauseAction() const { return _trayPauseAction; }

    // Retry delay in ms from [network] upload-retry-delay.
    static int retryDelayMs() { return UploadRunner::retryDelayMs(); }
    // The running uploads of the queue.
    UploadRunner* runner() const { return _runner; }

    // Directory scans and remote folder trees: a local folder is walked on
    // the global thread pool, its tree made on the service, then its files
    // queued. One scan at a time; later requests wait in _scanQueue.
    using ScanDrirectoryArgs = ::ScanDrirectoryArgs;
    void addSubdirectoryFiles(const QString& path, const KivFolderInfo* folder);
    // True when every folder exists; topFolderPath (may be null) gets the
    // top folder's path on the service followed by '/'.
    bool createFolderTree(const QList<NetProtoKiv::CreateFolderElem>& folders, QString* topFolderPath);
    bool isScanRunning() const { return _scanRunning; }
    int waitingScans() const { return _scanQueue.size(); }
    // A folder being read or made on the service is work a quit would lose
    // as well as the queued files.
    bool hasPendingWork() const override;

public slots:
    void startSubdirectoryScanning();
    void scanSubdirectoryFilesFinished();
    void scanDirectoryChangeFolderId(int psudoId, int folderId, const QString& newName);
    void scanDirectoryChangeFolderId(int psudoId, int folderId);
    void cancelCreateFolderTree();

protected:
    // How long the folder tree may go without an answer before the wait
    // gives up (a hung request or one dropped without an outcome).
    virtual int folderTreeWaitMs() const;
    // Ends a running scan and a folder-tree wait: at closing and logout.
    void stopDirectoryScans();
    void queueScannedFiles(const QString& topFolderPath);

    QList<ScanDrirectoryArgs> _scanQueue;
    bool _scanRunning = false;
    quint32 _scanStamp = 0;
    QFuture<ScanDirectoryResult> _scanFuture;
    QFutureWatcher<ScanDirectoryResult>* _scanWatcher = nullptr;
    ScanDirectoryResult _scanResult;
    // The running scan's own cancel flag, shared with its worker.
    ScanCancelFlag _scanCancel;
    // Rows of _scanResult.files by the pseudo id of their folder.
    QHash<int, QList<int>> _scanFilesByFolder;
    QPointer<EventLoopWithValue> _folderTreeLoop;
    // Folders of the running tree made so far, of how many.
    int _foldersMade = 0;
    int _foldersToMake = 0;
    // The empty queue's invitation while its page shows the tree's progress.
    QString _emptyQueueText;
    void showFolderProgress();

signals:
    void changeAsyncStatus(const QString& text);

public slots:
    void setForcedFileServer(const QString& name) override;
    void addFilesDialog() override;
    void addDirectoryDialog();
    void contextMenuCreated(QMenu* menu, int type, QAction* before) override;
    void setShutdownSystem(bool on) override;
    void setShutdownSystemMode(int mode) override;
    void setShutdownSystemEnabled(bool enabled) override;
    void closeRequest(ApplicationCloseEvent* event) override;
    void moduleClosing() override;
    void setListItemUrlClickable(bool enable);
    void reconnectUploads();
    void queuingPossible(bool possible);
    void setAsyncStatus(const QString& text = QString());
    void setUploadQueueStatus(const QString& text);
    void cancelDirectoryScan();

    // Destination folders.
    void setCurrentFolder(int folderId);
    void updateCurrentFolder();
    void removeDefaultFolderSelection();
    void changeDefaultFolder();
    void dataAvailable();
    void showDefaultFolderAtWeb();
    void defaultFolderMenu(const QPoint& pos);
    void changeDestinationFolder();

    // One-line queue actions on the selected rows.
    void showFileAtWeb();
    void showFolderAtWeb();
    void copyFileWebAddress();
    void copyFolderWebAddress();
    void uploadOpenFolder();
    void uploadOpen();
    void uploadRemove();
    void resendErrorFiles();
    void requeueErrorFiles();

    // --- toolbar, clipboard and screenshot uploads
public:
    Q_PROPERTY(int toolbarSpacing READ toolbarSpacing WRITE setToolbarSpacing)

    // 0 or below: an area the user picks; 1 and above: the whole desktop.
    enum ScreenShotMode { ScreenShotArea = 0, ScreenShotDesktop = 1 };

    // What a click on a tool does: the action and its mode.
    struct ToolCall
    {
        enum Kind { None, Hdd, Clipboard, Screenshot, Folder, Settings, Website };
        Kind kind = None;
        int mode = 0;
        bool operator==(const ToolCall& o) const { return kind == o.kind && mode == o.mode; }
    };
    // The tool table: the call of a tool clicked with the modifiers held.
    static ToolCall toolCall(const QString& tool, Qt::KeyboardModifiers modifiers);
    // The user's page: the web login address with the account name as one
    // percent-encoded path segment (encoded once more where the address
    // carries it inside its query).
    static QUrl websiteAddress(const QString& webServiceUrl, const QString& userName);

    int toolbarSpacing() const { return _toolbarSpacing; }
    void setToolbarSpacing(int spacing) { _toolbarSpacing = spacing; }
    QHash<QString, IButton*> toolButtons() const { return _toolButtons; }
    static QString toolButtonText(const QString& tool) { return _toolButtonText.value(tool, tool); }

    // Shows the name dialog modally; the name with its suffix, or empty when
    // cancelled. The image form gives an absolute path for "Save to hard
    // drive".
    QString uploadingImageFileNameDialog(const QString& title, const QString& prompt, const QPixmap& pixmap);
    QString uploadingTextFileNameDialog(const QString& title, const QString& prompt, const QString& text);
    QString uploadingHtmlFileNameDialog(const QString& title, const QString& prompt, const QByteArray& html);
    template <typename Image> bool saveImageToHdd(const Image& image, QString path, int quality);

public slots:
    void toolbarButtonClicked();
    void toolbarMenu(const QPoint& pos);
    void uploadClipboard() { uploadClipboard(QClipboard::Clipboard); }
    void uploadClipboard(QClipboard::Mode mode);
    void uploadScreenshot() override { uploadScreenshot(ScreenShotArea); }
    void uploadScreenshot(int mode);
    void uploadScreenshotDesktop() { uploadScreenshot(ScreenShotDesktop); }

protected:
    void reloadStylesEvent() override;
    void newToolButton(const QString& name);
    IniFile::Ini* skinConf();
    // Runs a tool's call; the seam where tests watch the toolbar.
    virtual void runToolCall(const ToolCall& call);
    // Hands a web address to the system's browser.
    virtual void openWebPage(const QUrl& url);
    // Writes a clipboard or screenshot image into the temporary folder and
    // queues it; an absolute name saves to the local disk instead.
    void uploadImage(const QImage& image, const QString& name, int quality);
    // Writes bytes into the temporary folder and queues them.
    void uploadTemporaryBytes(const QByteArray& bytes, const QString& name);

    IniFile::Ini* _skinConf = nullptr;
    QHash<QString, IButton*> _toolButtons;
    static QHash<QString, QString> _toolButtonText;
    int _toolbarSpacing = 4;

public slots:
    // The session's login state (the shell's, else the protocol object's).
    void loggedChanged(bool logged) override;

protected slots:
    void slotAvailable() override;
    void confChanged() override;
    void updateDynamicTooltips() override;
    void queueContextMenuRequested(const QPoint& pos) override;
    void transmissionTotalProgress(qint64 bytesTransmitted, qint64 bytesTotal) override;
    void queueItemField(const QString& field, const QModelIndex& index) override;

public:
    // The protocol object's answers; the runner follows them itself.
    void uploadResuming(fileid_t uploadId, NetFile* netFile, qint64 offset, const QUrl& uploadUrl);
    void fileUploaded(fileid_t uploadId, int folderId, fileid_t fileId, const QString& fileName);
    void uploadError(fileid_t uploadId, NetFile* netFile, QIODevice* device, NetProtoKiv::ErrorCode errorCode,
                     const QString& errorMessage);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool isLoggedIn() const override;
    // Seams of the tests: what the window shows outside itself.
    virtual void postNotification(const BNotification& notification);
    virtual bool isApplicationLogged() const;
    virtual bool isQueuingPossibleNow() const;
    virtual QString serviceDomain() const;
    void retranslate() override;
    // Opens a context menu modally at the point.
    virtual void execMenu(QMenu* menu, const QPoint& globalPos);

    void resetRetryPause(qint64 uploadId) { _runner->resetRetryPause(uploadId); }
    void makeRunner();
    void deleteRunner();
    // What the runner reports: bytes an upload moved, an upload done,
    // files changed since they were queued (the question, shown without
    // blocking; the answer goes to the runner when the user gives it).
    void showTransmittedBytes(const NetReqFile& item);
    void notifyUploaded(const NetReqFile& item);
    void askUploadModifiedFiles(const QList<NetReqFile>& files);
    void dropModifiedFilesQuestion();
    void rebuildToolbar();
    KivRootFolder* rootFolder() const;
    const KivFolder* treeFolder(int id) const;
    QString accountSection() const;
    void runActionOnSelection(const char* action);
    void copyWebAddresses(const NetReqFileList& items, bool folders);
    void removeItems(const NetReqFileList& items);
    void playItems(const NetReqFileList& items, bool resend);

    NetProtoKiv* _proto = nullptr;
    KivFolderInfo _currentFolder;
    QAtomicInteger<qint32> _nextUploadId{-2};
    QLineEdit* _forcedFileServerEdit = nullptr;
    // What the runner asks of the window.
    class RunnerHost;
    friend class RunnerHost;
    RunnerHost* _runnerHost = nullptr;
    UploadRunner* _runner = nullptr;
    // Progress is written into the items at once; their rows and the speed
    // line show it at most every few hundred milliseconds (showProgress).
    void showProgress();
    QTimer* _progressTimer = nullptr;
    QElapsedTimer _progressShown;
    QHash<qint64, NetReqFile> _progressRows;
    bool _closing = false;
    bool _removing = false;
    QPointer<BMessageBox> _modifiedQuestion;
    QPointer<QAction> _trayPauseAction;
    QMetaObject::Connection _dataAvailableConnection;
    // Intake.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Appends to the queue with the items' own state, adds them to the
    // session and asks the scheduler for a pass.
    void enqueueIntake(const NetReqFile& item);
    void enqueueIntake(const NetReqFileList& list);
    QList<QUrl> _pendingUrls;
    bool _addingUrls = false;
    bool _fileDialogOpen = false;
};

// The name of the file the user chose: the source of a reduced copy, else
// the item's own local file.
QString localFileName(const NetReqFile& item);
