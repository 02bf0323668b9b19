#pragma once

#include "elidinglabel.h"
#include "downloadpartslist.h"
#include "netrequest.h"
#include "transmissionwindow.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

class BWindow;
class DownloadAgreementWindow;
class IButton;
class NetFile;
class NetProtoKiv;
class QCheckBox;
class QComboBox;
class QFile;
class QFrame;
class QLabel;
class QTimer;

typedef qint64 realid_t;

// The item's local path while it downloads: its folder + the temporary name
// when it has one, else its final local path.
QString localFilePath(const NetReqFile& item);
// "name (n).ext": the n-th other name of a file.
QString numberedFileName(const QString& name, int n);

// The download module's window and the owner of the download queue: the
// per-account queue file, the tabs, progress, balance line and shutdown
// controls, and the engine that turns queued items into ranged HTTP
// transfers written into temporary files that take their final name once
// every byte is on disk.
class DownloaderWindow : public TransmissionWindow
{
    Q_OBJECT

public:
    // One running transfer, found by its NetFile.
    struct DownloadEntry
    {
        QFile* file = nullptr;
        QTimer* readTimer = nullptr;
        NetReqFile item;
        // Reading as the bytes come (see updateDrainMode), since when, and
        // the bytes read in the current period.
        bool drainAgain = false;
        qint64 drainSince = 0;
        qint64 drainBytes = 0;
        // The ranges as last recorded in the queue file, and when.
        DownloadPartsList recordedParts;
        qint64 recordedAt = 0;
        // The bytes this attempt wrote to the file.
        qint64 readBytes = 0;
        // Every read of the transfer lands here before it is written.
        QByteArray readBuffer;
        // Why the engine ended the attempt: a reason that fails the item at
        // once, or an answer that cannot be the file (a protocol violation).
        QString failReason;
        QString violation;
        // The bytes on disk belong to another version: start from byte 0.
        bool restart = false;
        // Stopped for the program's end: the item keeps the state it was given.
        bool keepState = false;
    };

    DownloaderWindow(const QString& name, QWidget* parent, ModuleHost* host = nullptr);
    ~DownloaderWindow() override;

    void setNetProtoKiv(NetProtoKiv* proto) override;
    NetProtoKiv* netProtoKiv() const { return _proto; }
    // Link intake (downloaderwindow_intake.cpp).
    void addDrommelUrls(const QList<QUrl>& urls) override;
    void addDrommelUrl(const QUrl& url);
    bool addDrommelFile(DownloadAgreementWindow* window, const QString& id);
    DownloadAgreementWindow* newRequestBegin(const QUrl& url, const QString& silentPath);
    void newRequestEnd(DownloadAgreementWindow* window);
    // The open agreement dialog of a request URL text; null when none.
    DownloadAgreementWindow* agreementWindow(const QString& urlText) const;
    int agreementWindowCount() const;
    // "http://<web host>/": the prefix of the service's page links; empty
    // without a protocol object.
    QString webPageBase() const;
    // The service request a page link stands for; an invalid URL when it is
    // not one of the service's page links.
    static QUrl pageLinkRequest(const QUrl& url, const QString& webPageBase);
    // The local file name of an external link queued without the dialog.
    static QString externalFileName(const QUrl& url);

    // --- the transmission window's operations
    void forceDropQueue() override;
    void setTransmissionLimit(qint64 limit) override;
    QString queueIniFileName() const override;
    void reloadQueue() override;
    void writeQueue() override;
    void doQueueAction(const QString& action, const NetReqFileList& items) override;
    NetReqFileTreeView* netReqFileTreeView() const override { return _view; }
    QTabBar* tabBar() const override { return _tabBar; }
    QStackedWidget* stackedWidget() const override { return _stack; }
    bool stopTransmission(const NetReqFile& item, NetReqFile::State state, bool flag) override;
    bool startTransmission(const NetReqFile& item, bool force) override;
    void updateTransmissionFile(const NetReqFile& item, const QString& action, bool refresh) override;

    // --- engine
    NetFile* createNetFile(const NetReqFile& item, const QString& url = QString(), QFile* file = nullptr);
    void removeNetFile(const NetReqFile& item, bool closeFile);
    QTimer* netFileTimer(NetFile* netFile, DownloadEntry* entry = nullptr);
    const QHash<NetFile*, DownloadEntry*>& entries() const { return _entries; }
    NetReqFileList forcedList() const { return _forced; }
    // Milliseconds until the item may be tried again (0: now).
    qint64 retryWaitMs(const NetReqFile& item) const;
    // The wait before the next try after `failures` failed tries in a row.
    static int retryDelayMs(int failures);

    // --- queue look-ups of the agreement dialog
    bool isFileQueued(const NetReqFile& item) const;
    bool fileExists(const NetReqFile& item) const;

    // --- menus and confirmations
    bool removeFromQueueMsgBox(int count);
    void openFiles(const NetReqFileList& list);
    void openFolder(const NetReqFileList& list);
    // The "pause" action's split: items whose link expires between now and
    // now + threshold seconds, and the fewest seconds left among them.
    static NetReqFileList expiringItems(const NetReqFileList& items, const QDateTime& now,
                                        int thresholdSeconds, qint64* leastSeconds);
    // The clipboard contents of the copy actions.
    static QStringList webAddresses(const QString& action, const NetReqFileList& items);

    // Tests run without a real file manager and, where they ask, through
    // the shared access manager instead of the direct client.
    static void setDirectClientAllowed(bool allowed);

    // --- engine checkpoints: tests that end the process at an exact point
    // Called, when set, at "started" (a transfer was opened), "split" (the
    // ranges are stored, the file not yet sized), "written" (bytes are on
    // disk, the item's ranges updated) and "complete" (every byte on disk,
    // before the final name); null by default.
    using CheckpointHook = void (*)(const char* point, const NetReqFile& item);
    static void setCheckpointHook(CheckpointHook hook);

    // Form widgets (object names as the skins address them).
    IButton* buyTransferButton() const { return _buyTransfer; }
    IButton* settingsButton() const { return _settings; }
    IButton* pauseAllButton() const { return _pauseAll; }
    QLabel* availableTransferValue() const { return _availableTransferValue; }
    ElidingLabel* downloadSpeedValue() const { return _downloadSpeedValue; }
    ElidingLabel* downloadProgress() const { return _downloadProgress; }
    ElidingLabel* downloadETAProgress() const { return _downloadETAProgress; }
    QLabel* infoLabel() const { return _infoLabel; }
    QCheckBox* shutdownSystemBox() const { return _shutdownSystem; }
    QComboBox* shutdownOptions() const { return _shutdownOptions; }
    BWindow* processingWindow() const { return _processingWindow; }

signals:
    void newRequest(const NetReqFileList& list);
    void requestAgreement(const NetReqFileList& list);
    void requestAgreementFinished(const NetReqFileList& list);
    void openSettings(const QString& page);
    void openSettings();
    // A download completed (its notification was posted).
    void fileDownloaded(const NetReqFile& item);
    // Download faults: a message went to the desktop.
    void desktopMessageShown(const QString& title, const QString& text);

public slots:
    // link intake
    void requestAgreementSlot(const DownReqFileList& requestList);
    void requestAgreementFinish(const DownReqFileList& requestList);
    void requestAgreementCleanup();

    void setShutdownSystem(bool on) override;
    void setShutdownSystemMode(int mode) override;
    void setShutdownSystemEnabled(bool enabled) override;
    void moduleClosing() override;
    void retranslate() override;

    void updateAccountBalance();
    void buyTransfer();
    void infoLabelLinkActivated(const QString& link);
    void setListItemUrlClickable(bool enable);
    void setDownloadLimitFromConf();

    // engine
    void slotAvailable() override;
    void metaDataChanged();
    void netFileDataAvailable();
    bool readNetFileData(NetFile* netFile);
    void netFileDataFinished();
    bool netFileLocalError(NetFile* netFile, const QString& errMessage);
    void fileTokenExpired(NetFile* netFile);
    void refreshFileUrl(qint64 fileId, realid_t fileRealId, const QString& url,
                        const QString& expire = QString());

    // actions
    void fileDownloadedNotificationAction(const QVariantList& arguments);
    void downloadActionOnSelection(const QString& action);
    void downloadPlay();
    void downloadPause();
    void downloadReload();
    void downloadRemove();
    void downloadOpenFolder();
    void downloadOpen();
    void downloadOpenAtPage();
    void downloadOpenWebFolder();
    void copyFileWebAddress();
    void copyFolderWebAddress();

    void queueContextMenuRequested(const QPoint& pos) override;
    void queueItemField(const QString& field, const QModelIndex& index) override;
    void updateDynamicTooltips() override;
    void transmissionTotalProgress(qint64 bytesTransmitted, qint64 bytesTotal) override;
    void confChanged() override;
    void loggedChanged(bool logged) override;

protected:
    void reloadStylesEvent() override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    // link intake
    void dropEvent(QDropEvent* event) override;

private:
    enum StartResult { Started, NoSlot, NotStarted };
    // How a transfer ended, judged from the answer and the bytes on disk.
    enum Outcome { Complete, Incomplete, Aborted, Failed, Restart };

    void buildForm();
    void translateForm();
    bool isLoggedIn() const override;
    NetProtoKiv* proto() const;
    StartResult tryStart(const NetReqFile& item, bool force);
    int slotCount(const NetReqFile& item) const;
    bool walkStart(const NetReqFile& item, bool* stop);
    // The item's own temporary file in its folder, created when missing.
    bool prepareTempFile(NetReqFile& item, QString* error);
    // Writes the queue file when new temporary names wait for it.
    void flushTempNames();
    bool openEntryFile(DownloadEntry* entry);
    NetRequest downloadRequest(const QUrl& url, qint64 offset) const;
    NetFile* openTransfer(const QUrl& url, qint64 offset);
    bool splitTransfer(NetFile* netFile, NetReqFile& item);
    DownloadPartsList partsOf(NetFile* netFile) const;
    void storeParts(NetReqFile& item, const DownloadPartsList& parts);
    // read batching: whether the transfer's next bytes skip the read delay
    void updateDrainMode(DownloadEntry* entry, NetFile* netFile, bool fullBuffer, qint64 written);
    Outcome judgeFinish(const DownloadEntry& entry, NetFile* netFile, const NetReqFile& item, bool aborted,
                        bool timedOut, QString* reason);
    bool isOnDisk(const NetReqFile& item, NetFile* netFile) const;
    // Gives the temporary file its final name; false with the reason.
    bool finalizeFile(NetReqFile& item, QString* error);
    void completeItem(NetReqFile& item, NetFile* netFile);
    void failItem(NetReqFile& item, const QString& errorCode, const QString& comment);
    void restartFromZero(NetReqFile& item);
    // Ends the transfer because its answer cannot be the item's file; the
    // item is tried again, and fails after a few such answers in a row.
    void refuseAnswer(NetFile* netFile, const QString& reason);
    // The reason when the attempt ended in a protocol violation, else empty.
    QString violationOf(const DownloadEntry& entry, NetFile* netFile, Outcome outcome, bool timedOut) const;
    bool localWriteFailure(NetFile* netFile, const QString& errMessage, const QString& comment);
    // Removes the temporary file of a failed item when it holds nothing.
    void dropEmptyTempFile(NetReqFile& item);
    // Records the ranges of a split transfer in the queue file, at most
    // every few MiB per connection, once the bytes they rely on are synced.
    void recordParts(DownloadEntry* entry, NetReqFile& item, const DownloadPartsList& parts, bool now);
    void noteFailure(const NetReqFile& item);
    void noteProgress(const NetReqFile& item);
    void scheduleRetryPass();
    void postDownloadedNotification(const NetReqFile& item);
    void showDesktopMessage(const QString& title, const QString& text);
    void writeQueueNow(const NetReqFile& item);
    bool openLocal(const QString& path);

    NetProtoKiv* _proto = nullptr;
    QHash<NetFile*, DownloadEntry*> _entries;
    NetReqFileList _forced;

    // Retry bookkeeping by file link id: when the next try is due, and how
    // many tries failed in a row since the last progress.
    struct RetryState
    {
        qint64 notBefore = 0; // ms on _clock
        int failures = 0;
    };
    QHash<qint64, RetryState> _retry;
    // Attempts in a row, by file link id, that ended in a protocol violation.
    QHash<qint64, int> _violations;
    // Inside a scheduling pass; temporary names not yet in the queue file.
    bool _inPass = false;
    bool _tempNamesPending = false;
    // The most of the file any attempt had on disk, by file link id.
    QHash<qint64, qint64> _reached;
    // A size the server named for a file that changed under a resume: the
    // fresh answer that follows may confirm it.
    QHash<qint64, qint64> _announcedSize;
    QSet<qint64> _startedOnce;
    // Items that restart as one connection (the server refused ranges or
    // the file changed under a resume).
    QSet<qint64> _singleConnection;
    QElapsedTimer _clock;

    // Form.
    QFrame* _infoFrame = nullptr;
    IButton* _buyTransfer = nullptr;
    QLabel* _availableTransferLabel = nullptr;
    QLabel* _availableTransferValue = nullptr;
    IButton* _settings = nullptr;
    QTabBar* _tabBar = nullptr;
    QStackedWidget* _stack = nullptr;
    QLabel* _infoLabel = nullptr;
    NetReqFileTreeView* _view = nullptr;
    IButton* _pauseAll = nullptr;
    QLabel* _downloadSpeedLabel = nullptr;
    ElidingLabel* _downloadSpeedValue = nullptr;
    ElidingLabel* _downloadProgress = nullptr;
    QLabel* _downloadETALabel = nullptr;
    ElidingLabel* _downloadETAProgress = nullptr;
    QCheckBox* _shutdownSystem = nullptr;
    QComboBox* _shutdownOptions = nullptr;
    BWindow* _processingWindow = nullptr;
    QLabel* _processingText = nullptr;

    // Link intake: the agreement dialog of each request URL text.
    QHash<QString, QPointer<DownloadAgreementWindow>> _agreementWindows;
};
