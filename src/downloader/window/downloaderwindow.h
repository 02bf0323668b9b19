#pragma once

#include "downloadengine.h"
#include "elidinglabel.h"
#include "moduletargets.h"
#include "netrequest.h"
#include "servicepayment.h"
#include "transmissionwindow.h"

#include <QHash>
#include <QList>
#include <QPointer>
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

// The download module's window and the owner of the download queue: the
// per-account queue file, the tabs, progress, balance line and shutdown
// controls. Its DownloadEngine runs the transfers; the window is the
// engine's host and shows what it reports.
class DownloaderWindow : public TransmissionWindow, public ServiceLinkTarget, public PaymentTarget
{
    Q_OBJECT

public:
    using DownloadEntry = DownloadEngine::DownloadEntry;

    DownloaderWindow(const QString& name, QWidget* parent, ModuleHost* host = nullptr);
    ~DownloaderWindow() override;

    void setNetProtoKiv(NetProtoKiv* proto) override;
    NetProtoKiv* netProtoKiv() const { return _proto; }
    // Link intake (downloaderwindow_intake.cpp).
    void addDrommelUrls(const QList<QUrl>& urls) override;
    bool canUseLink(const QUrl& url) const override;
    // The payment dialog for another module (DownloadAgreementWindow::askPayment).
    ServicePayment* askPayment(const DownReqFileList& files, NetModule* module, ModuleWindow* owner) override;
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
    QString queueIniFileName() const override;
    void reloadQueue() override;
    void writeQueue() override;
    void doQueueAction(const QString& action, const NetReqFileList& items) override;
    NetReqFileTreeView* netReqFileTreeView() const override { return _view; }
    QTabBar* tabBar() const override { return _tabBar; }
    QStackedWidget* stackedWidget() const override { return _stack; }
    bool stopTransmission(const NetReqFile& item, NetReqFile::State state, bool flag) override;
    bool startTransmission(const NetReqFile& item, bool force) override;

    // --- engine (the window's names for what its engine does)
    DownloadEngine* engine() const { return _engine; }
    NetFile* createNetFile(const NetReqFile& item, const QString& url = QString(), QFile* file = nullptr);
    void removeNetFile(const NetReqFile& item, bool closeFile);
    QTimer* netFileTimer(NetFile* netFile, DownloadEntry* entry = nullptr);
    const QHash<NetFile*, DownloadEntry*>& entries() const { return _engine->entries(); }
    NetReqFileList forcedList() const { return _engine->forcedList(); }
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
    using CheckpointHook = DownloadEngine::CheckpointHook;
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
    class EngineHost;
    void createEngine();
    void destroyEngine();

    void buildForm();
    void translateForm();
    bool isLoggedIn() const override;
    NetProtoKiv* proto() const;
    void postDownloadedNotification(const NetReqFile& item);
    void showDesktopMessage(const QString& title, const QString& text);
    bool openLocal(const QString& path);

    NetProtoKiv* _proto = nullptr;
    EngineHost* _engineHost = nullptr;
    DownloadEngine* _engine = nullptr;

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
