#pragma once

#include "bwindow.h"

#include <QHash>
#include <QPoint>
#include <QString>

class ApplicationCloseEvent;
class QMenu;
class QAction;

// The base of every module window ("uploader", "player", "downloader"). It
// remembers the window's size, docks the window beside the panel so that
// both move together without echoing each other's moves, reports
// activation, raising, status text and work, and declares the operations
// through which the application drives a module.
class ModuleWindow : public BWindow
{
    Q_OBJECT
    Q_PROPERTY(QString moduleName READ moduleName)
    Q_PROPERTY(int panelMargin READ panelMargin WRITE setPanelMargin)

public:
    // The value of a position that is not recorded.
    static const QPoint wrongPos;

    ModuleWindow(const QString& name, const QString& title, QWidget* panel);
    ~ModuleWindow() override;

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
    // The mascot events the module can raise, with their weights.
    virtual QHash<QString, int> animationEvents() const;
    // Ends the module's work at once.
    virtual void forceCloseModule();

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

public slots:
    virtual void setShutdownSystem(bool on);
    virtual void setShutdownSystemMode(int mode);
    virtual void setShutdownSystemEnabled(bool enabled);
    virtual void contextMenuCreated(QMenu* menu, int type, QAction* before);
    void moduleActivate(const QString& name, bool active);
    void moduleActivate(bool active);
    void syncMove(const QPoint& pos);
    void syncRelMove(const QPoint& diff);
    virtual void closeRequest(ApplicationCloseEvent* event);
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

    QString _moduleName;
    QString _status;
    QPoint _lastPos;
    bool _bottomAligned = false;
    QWidget* _dockPanel = nullptr;
    int _panelMargin = 4;
    bool _syncMoving = false;
};
