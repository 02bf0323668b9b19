// The download window as its engine's host: the service's facts and what
// the user sees; what the window shows of the engine's queue; and the
// window's names for what the engine does.
#include "downloaderwindow.h"

#include "bdebug.h"
#include "bnotification.h"
#include "downloadenginehost.h"
#include "modulehost.h"
#include "netfile.h"
#include "netreqfilemodel.h"
#include "netreqfiletreeview.h"

#include <QTabBar>
#include <QTimer>

// EngineHost is the engine's only way back to the window: each override forwards to the
// DownloaderWindow it was built with, so the engine reaches the protocol, the login state,
// notifications and opening local files through these calls alone.
class DownloaderWindow::EngineHost : public DownloadEngineHost
{
public:
    // The window pointer is not owned; destroyEngine deletes the host together with the engine.
    explicit EngineHost(DownloaderWindow* window) : w(window) {}

    NetProtoKiv* netProto() const override { return w->proto(); }
    bool isLoggedIn() const override { return w->isLoggedIn(); }

    void notifyDownloaded(const NetReqFile& item) override { w->postDownloadedNotification(item); }
    void showDesktopMessage(const QString& title, const QString& text) override
    {
        w->showDesktopMessage(title, text);
    }
    bool openLocal(const QString& path) override { return w->openLocal(path); }

private:
    DownloaderWindow* w;
};

void DownloaderWindow::createEngine()
{
    // The host is made first because the engine's constructor takes it, along with the queue whose
    // signals are connected below.
    _engineHost = new EngineHost(this);
    _engine = new DownloadEngine(_queue, _engineHost, this);
    connect(_engine, &DownloadEngine::fileDownloaded, this, &DownloaderWindow::fileDownloaded);
    // A transfer's bytes: its row, the speed and the progress line.
    connect(_queue, &TransferQueue::transmittedBytesShown, this, [this](const NetReqFile& item) {
        _view->update(item);
        showRate();
        updateProgressUI();
    });
    // When a released slot leaves the queue idle, the current tab is refreshed as if the user had
    // picked it again; showRate runs on every release, idle or not.
    connect(_queue, &TransferQueue::slotReleased, this, [this] {
        if (_queue->isIdle())
            currentTabChanged(_tabBar->currentIndex());
        showRate();
    });
}

void DownloaderWindow::destroyEngine()
{
    // The engine goes before the host it was given, so the engine never holds a freed host while
    // it is torn down; nulling both makes a second call delete nullptr, which does nothing.
    delete _engine;
    _engine = nullptr;
    delete _engineHost;
    _engineHost = nullptr;
}

// --- the engine's operations under the window's names

void DownloaderWindow::setDirectClientAllowed(bool allowed)
{
    // These three forward to static DownloadEngine members and work with no engine made; every
    // instance forwarder below dereferences _engine and needs createEngine to have run and
    // destroyEngine not yet.
    DownloadEngine::setDirectClientAllowed(allowed);
}

void DownloaderWindow::setCheckpointHook(CheckpointHook hook)
{
    DownloadEngine::setCheckpointHook(hook);
}

int DownloaderWindow::retryDelayMs(int failures)
{
    return DownloadEngine::retryDelayMs(failures);
}

qint64 DownloaderWindow::retryWaitMs(const NetReqFile& item) const
{
    return _engine->retryWaitMs(item);
}

void DownloaderWindow::slotAvailable()
{
    _engine->slotAvailable();
}

bool DownloaderWindow::startTransmission(const NetReqFile& item, bool force)
{
    return _engine->startTransmission(item, force);
}

bool DownloaderWindow::stopTransmission(const NetReqFile& item, NetReqFile::State state, bool flag)
{
    return _engine->stopTransmission(item, state, flag);
}

NetFile* DownloaderWindow::createNetFile(const NetReqFile& item, const QString& url, QFile* file)
{
    return _engine->createNetFile(item, url, file);
}

void DownloaderWindow::removeNetFile(const NetReqFile& item, bool closeFile)
{
    _engine->removeNetFile(item, closeFile);
}

QTimer* DownloaderWindow::netFileTimer(NetFile* netFile, DownloadEntry* entry)
{
    return _engine->netFileTimer(netFile, entry);
}

void DownloaderWindow::metaDataChanged()
{
    // These three slots act only when the caller is a NetFile's signal: a direct call, with no
    // sender, or a sender of another type does nothing.
    if (auto* netFile = qobject_cast<NetFile*>(sender()))
        _engine->metaDataChanged(netFile);
}

void DownloaderWindow::netFileDataAvailable()
{
    if (auto* netFile = qobject_cast<NetFile*>(sender()))
        _engine->netFileDataAvailable(netFile);
}

bool DownloaderWindow::readNetFileData(NetFile* netFile)
{
    return _engine->readNetFileData(netFile);
}

void DownloaderWindow::netFileDataFinished()
{
    if (auto* netFile = qobject_cast<NetFile*>(sender()))
        _engine->netFileDataFinished(netFile);
}

bool DownloaderWindow::netFileLocalError(NetFile* netFile, const QString& errMessage)
{
    return _engine->netFileLocalError(netFile, errMessage);
}

void DownloaderWindow::fileTokenExpired(NetFile* netFile)
{
    _engine->fileTokenExpired(netFile);
}

void DownloaderWindow::refreshFileUrl(qint64 fileId, realid_t fileRealId, const QString& url,
                                      const QString& expire)
{
    _engine->refreshFileUrl(fileId, fileRealId, url, expire);
}

// --- messages

void DownloaderWindow::postDownloadedNotification(const NetReqFile& item)
{
    // Without a module host nothing is posted.
    if (!host())
        return;
    BNotification n(QStringLiteral("file-downloaded"), item.fileIcon().pixmap(48, 48), this);
    n.context = QStringLiteral("DownloaderWindow");
    // With grouping on, several downloads collapse into one entry under the "%n files" title and
    // the grouped text.
    n.group = true;
    n.setTitle(QT_TRANSLATE_NOOP("DownloaderWindow", "Downloaded"));
    n.setGroupedTitle(QT_TRANSLATE_NOOP("DownloaderWindow", "Downloaded %n files"));
    n.setText("%1", {item.fileName()}, {0});
    n.setGroupedText(QT_TRANSLATE_NOOP("DownloaderWindow", "Recently downloaded: %1"), {item.fileName()},
                     {0});
    // A TemporaryFile download gets no buttons.
    if (item.action() != NetRequester::TemporaryFile) {
        BNotificationAction folder(QStringLiteral("openfolder"));
        folder.text = tr("Open &folder");
        folder.button = 1024;
        folder.setHandler(this, &DownloaderWindow::fileDownloadedNotificationAction,
                          {QVariant::fromValue(item), QStringLiteral("openFolder")});
        folder.hideOnInvoke = false;
        // The open action starts as a copy of the folder action, so it keeps button 1024 and
        // hideOnInvoke false and changes only its id, text and handler; both handlers receive the
        // item and a verb telling fileDownloadedNotificationAction what to do.
        BNotificationAction open = folder;
        open.id = QStringLiteral("openfile");
        open.text = tr("&Open");
        open.setHandler(this, &DownloaderWindow::fileDownloadedNotificationAction,
                        {QVariant::fromValue(item), QStringLiteral("open")});
        n.actions << folder << open;
    }
    host()->postNotification(n);
}

void DownloaderWindow::showDesktopMessage(const QString& title, const QString& text)
{
    // The message is logged at level 2 and forwarded only when a host exists, but
    // desktopMessageShown is emitted every time, host or not.
    bDebug(2) << "downloader message:" << title << text;
    if (host())
        host()->showDesktopMessage(title, text);
    emit desktopMessageShown(title, text);
}
