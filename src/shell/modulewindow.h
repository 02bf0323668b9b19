#pragma once

#include "applicationcloseobserver.h"
#include "bwindow.h"
#include "netreqfile.h"
#include "placereports.h"

#include <QHash>
#include <QList>
#include <QPoint>
#include <QString>
#include <QUrl>

class BKeySequence;
class KivFolderInfo;
class ModuleHost;
class NetProtoKiv;
class QMenu;
class QAction;

// The base of every module window ("uploader", "player", "downloader"). It
// remembers the window's size, docks the window beside the panel so that
// both move together without echoing each other's moves, reports
// activation, raising, status text and work, and declares the operations
// through which the application drives a module: the shell calls these
// virtual functions and nothing else of a module, and a module overrides
// those it serves (the others do nothing). What only one or two modules
// take comes through the small interfaces of moduletargets.h. What a module
// may ask of the application goes the other way, through its host(). The
// shell also asks each module before the application quits (closeRequest).
class ModuleWindow : public BWindow, public ApplicationCloseObserver
{
    Q_OBJECT
    Q_PROPERTY(QString moduleName READ moduleName)
    Q_PROPERTY(int panelMargin READ panelMargin WRITE setPanelMargin)

public:
    // The value of a position that is not recorded.
    static const QPoint wrongPos;

    // The host is the application that made the window; null where a test
    // makes the window on its own.
    ModuleWindow(const QString& name, const QString& title, QWidget* panel, ModuleHost* host = nullptr);
    ~ModuleWindow() override;

    ModuleHost* host() const { return _host; }

    QString moduleName() const { return _moduleName; }
    QString status() const { return _status; }
    int panelMargin() const { return _panelMargin; }
    void setPanelMargin(int margin);
    bool bottomAligned() const { return _bottomAligned; }
    void setBottomAligned(bool on) { _bottomAligned = on; }
    QWidget* dockPanel() const { return _dockPanel; }
    QPoint lastPos() const { return _lastPos; }

    void changeModuleStatus(const QString& status);

    // Called once after the window is registered.
    virtual void init();
    // False while the module has work in progress.
    virtual bool canShutdownSystem() const;
    // True while a quit would lose work the user asked for: a transfer in
    // flight and also one only waiting in the queue. Quit asks first then.
    virtual bool hasPendingWork() const;
    // The mascot events the module can raise, with their weights.
    virtual QHash<QString, int> animationEvents() const;
    // Ends the module's work at once.
    virtual void forceCloseModule();

    // --- what the shell hands a module or asks of it
    // The service's protocol object, once, right after the window is made.
    virtual void setNetProtoKiv(NetProtoKiv* proto);
    // True while the module transfers or plays: the tray shows it.
    virtual bool isBusy() const;
    // True while transfers of the module wait for the connection to the
    // service to come back: the tray shows it.
    virtual bool isWaitingForConnection() const;
    // True while the module's transfers move bytes, not only connect or
    // wait for the connection: the tray's picture shows them moving. A
    // module without transfers says whether it is busy.
    virtual bool isMovingBytes() const;
    // Drops the module's queue for good (a factory reset).
    virtual void forceDropQueue();

    void setVisible(bool visible) override;

signals:
    void moduleFinishedWork();
    void moduleStartWork();
    void moduleActivated(const QString& moduleName, bool active);
    void syncRelMoved(const QPoint& diff);
    void moduleRaised(const QString& name);
    void moduleStatusChanged(const QString& status);
    void addAnimationEvent(const QString& event, bool once);
    void removeAnimationEvent(const QString& event);
    // The module's queue was paused or resumed as a whole.
    void paused(bool paused);
    // isWaitingForConnection() changed.
    void waitingForConnectionChanged(bool waiting);
    // isMovingBytes() changed.
    void movingBytesChanged(bool moving);
    // The user picked another file server in the window (the uploader).
    void forcedFileServerChanged(const QString& name);

public slots:
    virtual void setShutdownSystem(bool on);
    virtual void setShutdownSystemMode(int mode);
    virtual void setShutdownSystemEnabled(bool enabled);
    virtual void contextMenuCreated(QMenu* menu, int type, QAction* before);
    void moduleActivate(const QString& name, bool active);
    void moduleActivate(bool active);
    void syncMove(const QPoint& pos);
    void syncRelMove(const QPoint& diff);
    void closeRequest(ApplicationCloseEvent* event) override;
    void resizeDone(bool force) override;
    void resizeDone() { resizeDone(false); }
    virtual void moduleClosing();
    void validateSize();

protected:
    bool event(QEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void reloadStylesEvent() override;

private:
    void moveSynced(const QPoint& target);
    void scheduleValidateSize();

    ModuleHost* _host = nullptr;
    QString _moduleName;
    QString _status;
    QPoint _lastPos;
    bool _bottomAligned = false;
    QWidget* _dockPanel = nullptr;
    int _panelMargin = 4;
    bool _syncMoving = false;
    PlaceReports _placeReports;
};
