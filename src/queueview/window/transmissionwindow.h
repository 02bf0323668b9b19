#pragma once

#include "modulewindow.h"
#include "netreqfilelist.h"
#include "rate.h"
#include "transferqueue.h"

#include <QMap>
#include <QStringList>

class IButton;
class NetReqFileTreeView;
class QCheckBox;
class QComboBox;
class QLabel;
class QStackedWidget;
class QTabBar;
class QTimer;

// The module window from which the downloader and the uploader derive: a
// queue view with state-filtered tabs, sort buttons and drag-and-drop modes,
// the empty-queue page, the transfer session that counts one burst of work
// and reports its start and end to the shell, the scheduler, the transfer
// limit, the global pause and the shutdown test. The subclass supplies the
// widgets, the queue file and the transfers themselves.
class TransmissionWindow : public ModuleWindow
{
    Q_OBJECT
    Q_PROPERTY(QStringList tabList READ tabList WRITE setTabList)
    Q_PROPERTY(QStringList tabListSortButtons READ tabListSortButtons WRITE setTabListSortButtons)
    Q_PROPERTY(QStringList tabListDragDropModes READ tabListDragDropModes WRITE setTabListDragDropModes)

public:
    using TransmitSession = TransferQueue::Session;

    TransmissionWindow(const QString& name, const QString& title, QWidget* parent,
                       ModuleHost* host = nullptr);
    ~TransmissionWindow() override;

    QStringList tabList() const { return _tabList; }
    QStringList tabListSortButtons() const { return _tabListSortButtons; }
    QStringList tabListDragDropModes() const { return _tabListDragDropModes; }
    void setTabList(const QStringList& list);
    void setTabListSortButtons(const QStringList& list);
    void setTabListDragDropModes(const QStringList& list);

    void recreateTabs();
    void setDragAndDrop(int index);
    void refreshSortButton(int tab, int order);
    int tabIndex(const QString& name) const;
    // Makes current the first tab that shows items in the item's state, and
    // brings the item's row into view: a new transfer shows itself.
    void showTabOf(const NetReqFile& item);

    bool isBusy() const override;
    bool isWaitingForConnection() const override { return _queue->isWaitingForConnection(); }
    bool isMovingBytes() const override { return _queue->isMoving(); }
    bool isActive(const NetReqFile& item) const { return _queue->isActive(item); }
    bool isInSession(const NetReqFile& item) const { return _queue->isInSession(item); }
    bool isGloballyPaused() const { return _queue->isPaused(); }
    bool canShutdownSystem() const override;
    bool hasPendingWork() const override;
    const TransmitSession& session() const { return _queue->session(); }
    // The session, the scheduler, the limit and the pause of this window's
    // transfers.
    TransferQueue* transferQueue() const { return _queue; }

    void scheduleWorkStarted();
    void scheduleWorkFinish();
    void setTransmissionLimitK(int kilobytes) { _queue->setLimit(qint64(kilobytes) * 1024); }
    void updateTransmissionFiles(const NetReqFileList& items, const QString& action, bool refresh);
    // The check box "do this when all is done" and the combo that says
    // what: the combo is as wide as its longest choice (never clipped),
    // the check box, which shows no text of its own, is named by the
    // choice, for screen readers and in its tool tip.
    static void pairShutdownControls(QCheckBox* check, QComboBox* options);

    // The progress line: shown while a session runs, with the share done
    // and the files done, and the window's status.
    virtual void updateProgressUI();
    // Bytes per second of this window's transfers over the last few seconds
    // (-1 until it can tell, or until it settled where the window waits for
    // that), and the remaining time at that speed.
    qint64 transmissionRate() const { return _estimateSettledOnly ? _rate.settledRate() : _rate.rate(); }
    QString remainingTimeText() const;
    // Tests drive the speed with their own clock.
    SlidingRate& rateMeter() { return _rate; }
    void forceDropQueue() override = 0;
    virtual QString queueIniFileName() const = 0;
    virtual void reloadQueue() = 0;
    virtual void writeQueue() = 0;
    virtual void doQueueAction(const QString& action, const NetReqFileList& items) = 0;
    virtual NetReqFileTreeView* netReqFileTreeView() const = 0;
    virtual QTabBar* tabBar() const = 0;
    virtual QStackedWidget* stackedWidget() const = 0;
    // The session's part of a transfer's start and stop (the engine does
    // the rest).
    virtual bool stopTransmission(const NetReqFile& item, NetReqFile::State state, bool flag);
    virtual bool startTransmission(const NetReqFile& item, bool flag);
    // The session's names of an item's change ("add", "remove", ...).
    void updateTransmissionFile(const NetReqFile& item, const QString& action, bool refresh)
    {
        _queue->change(item, action, refresh);
    }

protected slots:
    virtual void slotAvailable() = 0;
    virtual void confChanged() = 0;
    virtual void loggedChanged(bool logged) = 0;
    virtual void updateDynamicTooltips() = 0;
    virtual void queueContextMenuRequested(const QPoint& pos) = 0;
    virtual void transmissionTotalProgress(qint64 bytesTransmitted, qint64 bytesTotal) = 0;
    virtual void queueItemField(const QString& field, const QModelIndex& index) = 0;
    virtual void toggle(bool pause);

    void scheduleNextTransmission() { _queue->requestPass(); }
    void stopScheduler() { _queue->stopPasses(); }
    void removeAllFilesFromQueue();
    void remove(NetReqFileList list);
    NetReqFileList selected();
    void tabSortButtonClicked();
    void currentTabChanged(int tabIndex);

protected:
    // Whether a login to the service is under way; the application object
    // answers when there is one.
    virtual bool isLoginInProgress() const;
    // Whether the service session is up: progress shows only then.
    virtual bool isLoggedIn() const;

    // The widgets of the progress line, as the window built them.
    struct ProgressLine
    {
        QLabel* speedLabel = nullptr;
        QLabel* speedValue = nullptr;
        QLabel* progress = nullptr;
        QLabel* etaLabel = nullptr;
        QLabel* etaValue = nullptr;
        IButton* pause = nullptr;
    };
    void setProgressLine(const ProgressLine& line);
    void setTransmittedBytes(NetReqFile& item, qint64 bytes, bool movedNow = true)
    {
        _queue->setTransmittedBytes(item, bytes, movedNow);
    }
    // Shows the speed and the remaining time; clears them while nothing
    // transmits.
    void showRate();
    // Speed and remaining time only once the speed has settled (in the
    // meantime the line says it measures): for transfers whose first
    // seconds read faster than they go.
    void setEstimateSettledOnly(bool settled) { _estimateSettledOnly = settled; }

    int _queueAccountId = -1;
    QStringList _tabList;
    QStringList _tabListSortButtons;
    QStringList _tabListDragDropModes;
    QMap<QString, QList<NetReqFile::State>> _tabStates;
    TransferQueue* _queue = nullptr;

private:
    void workStarted();
    void sessionEnded();

    // The text of the window's own translation context.
    QString translated(const char* text, int n = -1) const;

    ProgressLine _line;
    SlidingRate _rate;
    bool _rateStarted = false;
    bool _estimateSettledOnly = false;
    // Refreshes the speed while transfers run, also when no bytes come.
    QTimer* _rateTimer = nullptr;
};
