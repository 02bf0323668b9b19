/*
 * Gives every module window what it shares: the size it keeps from one showing to the next,
 * docking beside its panel, and default answers for what a module may override. Docking turns on
 * _lastPos, which holds wrongPos while the window is hidden or not yet placed. moveEvent, syncMove
 * and syncRelMove keep it current. moveSynced raises _syncMoving so that a move the code makes
 * itself is not sent back to the panel as syncRelMoved. Resizes shift the panel by the change in
 * size and schedule validateSize, and hiding clears _lastPos and the place-report filter.
 */
#include "modulewindow.h"

#include "baseapplication.h"
#include "bdebug.h"
#include "bdesktop.h"
#include "ibutton.h"
#include "modulehost.h"
#include "settings.h"
#include "vantorkiv.h"

#include <QMoveEvent>
#include <QResizeEvent>
#include <QTimer>

const QPoint ModuleWindow::wrongPos(99999, 99999);

// The object name is the module name plus "Window" ("player" gives "playerWindow"). The panel link
// is wired both ways only when the panel is a VantorKiv.
ModuleWindow::ModuleWindow(const QString& name, const QString& title, QWidget* panel, ModuleHost* host)
    : BWindow(name + QStringLiteral("Window"), title, nullptr, Qt::Window), _host(host), _moduleName(name),
      _lastPos(wrongPos), _dockPanel(panel)
{
    _rejectOnEscape = false;
    if (auto* p = qobject_cast<VantorKiv*>(panel)) {
        connect(p, &VantorKiv::syncRelMoved, this, &ModuleWindow::syncRelMove);
        connect(this, &ModuleWindow::syncRelMoved, p, &VantorKiv::syncRelMove);
    }
    if (BaseApplication* app = BaseApplication::instance())
        connect(app, &BaseApplication::closing, this, &ModuleWindow::moduleClosing);
    if (_host) {
        connect(_host, &ModuleHost::logoOverlayIconChanged, this, &BWindow::setLogoOverlayIconName);
        connect(_host, &ModuleHost::contextMenuCreated, this, &ModuleWindow::contextMenuCreated);
    }
}

ModuleWindow::~ModuleWindow() = default;

void ModuleWindow::changeModuleStatus(const QString& status)
{
    _status = status;
    emit moduleStatusChanged(status);
}

void ModuleWindow::init() {}

bool ModuleWindow::canShutdownSystem() const
{
    return true;
}

// The default follows canShutdownSystem, so a module that overrides only that still reports
// pending work while it is working.
bool ModuleWindow::hasPendingWork() const
{
    return !canShutdownSystem();
}

QHash<QString, int> ModuleWindow::animationEvents() const
{
    return {};
}

void ModuleWindow::forceCloseModule()
{
    moduleClosing();
}

void ModuleWindow::setNetProtoKiv(NetProtoKiv*) {}

bool ModuleWindow::isBusy() const
{
    return false;
}

bool ModuleWindow::isWaitingForConnection() const
{
    return false;
}

// A module without a transfer notion answers with isBusy().
bool ModuleWindow::isMovingBytes() const
{
    return isBusy();
}

void ModuleWindow::forceDropQueue() {}
void ModuleWindow::setShutdownSystem(bool) {}
void ModuleWindow::setShutdownSystemMode(int) {}
void ModuleWindow::setShutdownSystemEnabled(bool) {}
void ModuleWindow::contextMenuCreated(QMenu*, int, QAction*) {}
void ModuleWindow::closeRequest(ApplicationCloseEvent*) {}
void ModuleWindow::moduleClosing() {}

void ModuleWindow::moduleActivate(bool active)
{
    setVisible(active);
}

// Every module can take one broadcast; each window reacts only to its own name.
void ModuleWindow::moduleActivate(const QString& name, bool active)
{
    if (name == _moduleName)
        moduleActivate(active);
}

// On any call while the window is shown, the current size is saved first; a hide of a hidden
// window neither saves nor restores.
void ModuleWindow::setVisible(bool visible)
{
    if (isVisible()) {
        const Settings::Key<QSize> stored = Settings::moduleWindowSize(_moduleName);
        if (auto* app = BaseApplication::instance())
            app->forceSettingsHelper<QSize>(stored.section(), stored.name(), size());
    } else if (visible) {
        // The styles of the first showing come first: loading them takes
        // the floater margins off the window's size, and a size given
        // before would come back smaller at every start.
        loadStylesOnce();
        QSize s = Settings::moduleWindowSize(_moduleName).get();
        // A stored size with a negative side counts as none stored, and the minimum size hint is
        // used instead.
        if (s.width() < 0 || s.height() < 0)
            s = minimumSizeHint();
        resize(s);
    }
    BWindow::setVisible(visible);
}

// A move event delivered inside move() sees the flag and is not echoed to the panel.
void ModuleWindow::moveSynced(const QPoint& target)
{
    _syncMoving = true;
    move(target);
    _syncMoving = false;
}

void ModuleWindow::syncMove(const QPoint& pos)
{
    // The given position is where the frame should be, so the frame's offset is taken off; if the
    // window is already there, no move event follows and only _lastPos is recorded.
    const QPoint target = pos - (frame() ? frame()->pos() : QPoint());
    if (target == this->pos()) {
        _lastPos = target;
        return;
    }
    moveSynced(target);
}

void ModuleWindow::syncRelMove(const QPoint& diff)
{
    // Nothing is recorded to shift from while hidden or unplaced; otherwise, for example,
    // (100,200) plus (10,-5) becomes (110,195).
    if (_lastPos == wrongPos || diff.isNull())
        return;
    _lastPos += diff;
    moveSynced(_lastPos);
}

void ModuleWindow::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    // Until a position is known, only a move made through moveSynced records one; other reports,
    // such as the placing at a showing, are not taken in.
    if (_lastPos == wrongPos) {
        if (_syncMoving)
            _lastPos = e->pos();
        return;
    }
    // A spontaneous report the window manager has not yet confirmed puts the window back at
    // _lastPos instead of moving the group.
    if (e->spontaneous() && _placeReports.putBack(e->pos(), _lastPos)) {
        moveSynced(_lastPos);
        return;
    }
    if (e->pos() != _lastPos) {
        // For example, old (100,100) and new (130,90) give (30,-10), which the panel receives.
        const QPoint d = e->pos() - e->oldPos();
        _lastPos = e->pos();
        // The user moved the module: the panel follows.
        if (!_syncMoving)
            emit syncRelMoved(d);
    }
}

void ModuleWindow::resizeEvent(QResizeEvent* e)
{
    BWindow::resizeEvent(e);
    if (!e || !_dockPanel)
        return;
    QPoint d;
    const QSize old = e->oldSize();
    // An invalid old size (a first resize) shifts nothing. A panel to the right moves by the width
    // change, so 400 growing to 450 gives (50,0).
    if (old.width() >= 0 && old.height() >= 0) {
        if (_dockPanel->x() > x())
            d.setX(e->size().width() - old.width());
        if (_bottomAligned)
            d.setY(e->size().height() - old.height());
    }
    // Keeps the panel touching the grown or shrunk window.
    if (_lastPos != wrongPos && !d.isNull())
        emit syncRelMoved(d);
    // During a resize still in progress, validation waits for resizeDone.
    if (resizeDepth() <= 0)
        scheduleValidateSize();
}

void ModuleWindow::resizeDone(bool force)
{
    BWindow::resizeDone(force);
    // A forced finish validates even while a resize is still nested.
    if (!force && resizeDepth() > 0)
        return;
    scheduleValidateSize();
}

void ModuleWindow::scheduleValidateSize()
{
    const int delay = Settings::windowSizeValidationDelay.get();
    // A negative delay setting becomes 0, and the timer belongs to this window.
    QTimer::singleShot(qMax(0, delay), this, &ModuleWindow::validateSize);
}

void ModuleWindow::validateSize()
{
    const QRect D = BDesktop::desktopRegion(false).boundingRect();
    // Only a window wider or taller than the desktop's bounding box is shrunk.
    if (width() <= D.width() && height() <= D.height())
        return;
    QSize s = Settings::moduleWindowSize(_moduleName).defaultValue();
    if (!s.isValid())
        s = minimumSizeHint();
    // For example, a 2000×800 default on a 1920×1080 desktop becomes 1920×800.
    s = s.boundedTo(D.size());
    resize(s);
    if (_dockPanel)
        if (auto* panel = qobject_cast<BWindow*>(_dockPanel))
            QTimer::singleShot(0, panel, &BWindow::validatePosition);
}

void ModuleWindow::hideEvent(QHideEvent* e)
{
    // Forgetting the position and the reports makes the next showing start afresh, as moveEvent
    // expects.
    _lastPos = wrongPos;
    _placeReports.reset();
    emit moduleActivated(_moduleName, false);
    BWindow::hideEvent(e);
}

void ModuleWindow::showEvent(QShowEvent* e)
{
    BWindow::showEvent(e);
    emit moduleActivated(_moduleName, true);
}

void ModuleWindow::reloadStylesEvent()
{
    setLogoIconName(_moduleName + QStringLiteral("/logo"));
    BWindow::reloadStylesEvent();
    // While modules must stay visible, the close button is taken off.
    if (Settings::panelModulesAlwaysVisible.get())
        setButtons(buttonsMask() & ~unsigned(CloseButton));
}

bool ModuleWindow::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate) {
        emit moduleRaised(_moduleName);
        // Activation is consumed here: BWindow never sees WindowActivate.
        return true;
    }
    return BWindow::event(e);
}

void ModuleWindow::setPanelMargin(int margin)
{
    if (margin == _panelMargin)
        return;
    _panelMargin = margin;
    bDebug(9) << "setPanelMargin" << margin;
    // The hide and show pass through setVisible: the size is saved and restored, and _lastPos is
    // cleared for a fresh placing.
    if (isVisible()) {
        hide();
        show();
    }
}
