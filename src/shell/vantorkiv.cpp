/*
 * The panel window: a column of checkable module buttons above a settings button, of which at most
 * one is checked at a time, each toggle reported through moduleActivated. Its position is tracked
 * in _lastPos, which holds wrongPos while the position is unknown (from construction until shown,
 * and again after hiding). Moves the user makes are sent out as relative steps through
 * syncRelMoved. Moves asked for by docked windows through syncRelMove or syncMove run with
 * _syncMoving set, so they are not sent back out. Each show places the panel from the saved
 * geometry, clamped into the work area, and each hide saves the geometry again. Drag and drop
 * events are handed to app when it is set.
 */
#include "vantorkiv.h"

#include "application.h"
#include "bdebug.h"
#include "bdesktop.h"
#include "bguistats.h"
#include "blabel.h"
#include "ibutton.h"
#include "itools.h"
#include "modulewindow.h"
#include "settings.h"
#include "ui_vantorkiv.h"
#include "windowmanager.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

// Sentinel far off any screen; moveEvent and syncRelMove treat a _lastPos equal to it as "position
// not known yet".
const QPoint VantorKiv::wrongPos(99999, 99999);

namespace {

// Falls back to the application name when no title is set.
QString applicationTitle()
{
    return AppInfo::apptitle.isEmpty() ? AppInfo::appname : AppInfo::apptitle;
}

} // namespace

VantorKiv::VantorKiv(QWidget* parent)
    : BWindow(QStringLiteral("panel"), applicationTitle(), parent, Qt::Window), ui(new Ui::VantorKivClass),
      _lastPos(0, 0)
{
    // The generated UI fills BWindow's content frame, not the window itself, so its vertical
    // layout becomes the panel's button column.
    ui->setupUi(contentFrame());
    setWholeWindowActive(true);
    _rejectOnEscape = false;

    _layout = ui->verticalLayout;
    _layout->setSpacing(4);
    _layout->setContentsMargins(4, 4, 4, 4);
    // Fixed vertical policy: the panel's height follows its buttons, and relayout shrinks or grows
    // it as buttons are hidden or shown.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // Takes the default-button role away from the module buttons. Kept out
    // of the layout: an item there, however small, adds a spacing above the
    // buttons and leaves them lower in the panel than below.
    auto* invisible = new QPushButton(contentFrame());
    invisible->setFlat(true);
    invisible->setMaximumSize(0, 0);
    invisible->resize(0, 0);

    _settingsButton = new IButton(QStringLiteral("panel/settings"), contentFrame());
    _settingsButton->setObjectName(QStringLiteral("settings"));
    _settingsButton->setText(tr("Settings"));
    _settingsButton->setFocusPolicy(Qt::TabFocus);
    // Added before any module: newModuleButton inserts each module before the last layout item, so
    // the settings button stays at the bottom as long as it is last.
    _layout->addWidget(_settingsButton, 0, Qt::AlignHCenter);
    // The application opens the settings on the button's click.
    if (BaseApplication* a = BaseApplication::instance())
        connect(a, &BaseApplication::confChanged, this, &VantorKiv::applyConf);
    BGuiStats::instance()->addButton(_settingsButton);

    // Until shown, moves are not reported: moveEvent ignores them unless they come from a sync
    // move.
    _lastPos = wrongPos;
    setTitleFromApplication();
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    setAcceptDrops(true);
    setWindowIcon(Application::programIcon());

    _betaStamp = new BLabel(this);
    _betaStamp->setObjectName(QStringLiteral("BetaStamp"));
    // Floats at the frame's corner and stays hidden until setBetaStampVisible(true); its pixmap
    // comes from the skin in reloadStylesEvent.
    addFloater(_betaStamp, frame(), QStringLiteral("0,0"));
    _betaStamp->hide();

    // Gives the panel a position before its first show; showEvent places it again with its final
    // size.
    placeAgain();
}

VantorKiv::~VantorKiv()
{
    // Only the generated UI holder is freed here; the widgets it built are children of the content
    // frame and go with it.
    delete ui;
}

void VantorKiv::setTitleFromApplication()
{
    setTitle(applicationTitle());
}

int VantorKiv::layoutSpacing() const
{
    return _layout->spacing();
}

int VantorKiv::layoutMargin() const
{
    // Reads the left margin only; setLayoutMargin always sets all four sides to the same value, so
    // one side tells them all.
    return _layout->contentsMargins().left();
}

void VantorKiv::setLayoutSpacing(int spacing)
{
    _layout->setSpacing(spacing);
}

void VantorKiv::setLayoutMargin(int margin)
{
    _layout->setContentsMargins(margin, margin, margin, margin);
}

void VantorKiv::setBetaStampVisible(bool visible)
{
    _betaStamp->setVisible(visible);
}

void VantorKiv::applyConf()
{
    // Runs on every confChanged, so a change to the always-on-top setting takes effect without a
    // restart.
    setOnTop(Settings::panelAlwaysOnTop.get());
}

void VantorKiv::retranslate()
{
    // The settings button's text is set in code, not in the generated UI, so it has to be set
    // again for each language.
    _settingsButton->setText(tr("Settings"));
    BWindow::retranslate();
}

// --- module buttons --------------------------------------------------------------

IButton* VantorKiv::moduleButton(const QString& name) const
{
    // Module names are the buttons' object names; the first match wins, and nullptr means no such
    // module.
    for (IButton* b : _buttons) {
        if (b->objectName() == name)
            return b;
    }
    return nullptr;
}

void VantorKiv::addModule(const QString& name, const QString& title)
{
    // A name already present is ignored: the first button and its title stay.
    if (moduleButton(name))
        return;
    newModuleButton(title, name, _layout);
}

IButton* VantorKiv::newModuleButton(const QString& title, const QString& name, QVBoxLayout* layout)
{
    // The icon key "panel/<name>" is the same one reloadStylesEvent applies again after a skin
    // change.
    auto* b = new IButton(QStringLiteral("panel/%1").arg(name), this);
    b->setObjectName(name);
    b->setText(title);
    b->setFocusPolicy(Qt::TabFocus);
    _buttons.append(b);
    // With no layout the button is still tracked in _buttons but not placed. Example: a column
    // holding [settings] has count 1, so the button goes in at 0; with [a, settings] it goes in at
    // 1, giving [a, b, settings].
    if (layout)
        layout->insertWidget(layout->count() - 1, b, 0, Qt::AlignHCenter);
    b->setCheckable(true);
    // Lets eventFilter swallow clicks that would uncheck the module in front.
    b->installEventFilter(this);
    connect(b, &IButton::toggled, this, &VantorKiv::button_toggled);
    BGuiStats::instance()->addButton(b);
    return b;
}

void VantorKiv::addHiddenModule(const QString& name, const QString& title)
{
    // Also hides, and unchecks, a button that already existed under that name, because addModule
    // returns without touching it.
    addModule(name, title);
    setModuleVisible(name, false);
}

void VantorKiv::removeModule(const QString& name)
{
    IButton* b = moduleButton(name);
    if (!b)
        return;
    // Disconnected first: the button lives on until deleteLater runs, and a toggle meanwhile must
    // not report a module that is gone.
    disconnect(b, &IButton::toggled, this, &VantorKiv::button_toggled);
    _layout->removeWidget(b);
    _buttons.removeOne(b);
    b->deleteLater();
}

void VantorKiv::relayout()
{
    // The inner layout is invalidated before the window's own layout, so adjustSize computes the
    // panel's size from the current set of visible buttons.
    _layout->invalidate();
    contentFrame()->updateGeometry();
    if (layout())
        layout()->invalidate();
    updateGeometry();
    adjustSize();
}

void VantorKiv::setModuleVisible(const QString& name, bool show)
{
    IButton* b = moduleButton(name);
    if (!b)
        return;
    b->setVisible(show);
    // Unchecking a checked button fires toggled, so button_toggled reports moduleActivated(name,
    // false) and a hidden module is not left in front.
    if (!show)
        b->setChecked(false);
    relayout();
}

void VantorKiv::setModuleEnabled(const QString& name, bool enabled)
{
    // Unlike moduleButton, this visits every button of the name; a disabled one is also unchecked,
    // with the same moduleActivated(name, false).
    for (IButton* b : qAsConst(_buttons)) {
        if (b->objectName() != name)
            continue;
        b->setEnabled(enabled);
        if (!enabled)
            b->setChecked(false);
    }
}

void VantorKiv::setModuleTitle(const QString& name, const QString& title)
{
    for (IButton* b : qAsConst(_buttons)) {
        if (b->objectName() == name)
            b->setText(title);
    }
}

void VantorKiv::moduleActivate(const QString& name, bool active)
{
    IButton* b = moduleButton(name);
    // Checking here also unchecks the previous module through button_toggled, so both changes are
    // reported.
    if (b && b->isChecked() != active)
        b->setChecked(active);
}

QString VantorKiv::activeModuleName() const
{
    // button_toggled keeps at most one button checked; an empty string means no module is in
    // front.
    for (IButton* b : _buttons) {
        if (b->isChecked())
            return b->objectName();
    }
    return QString();
}

void VantorKiv::moduleStatusChanged(const QString& status)
{
    // Only a ModuleWindow sender counts; a direct call, or a call from any other sender, does
    // nothing. Buttons are matched to the window by moduleName().
    auto* w = qobject_cast<ModuleWindow*>(sender());
    if (!w)
        return;
    for (IButton* b : qAsConst(_buttons)) {
        if (b->objectName() != w->moduleName())
            continue;
        b->setStatusText(status);
        // The skin moves the caption aside while a status shows, so the two
        // never overlap; the property selector needs a fresh polish.
        const bool shown = !status.isEmpty();
        if (b->property("statusShown").toBool() != shown) {
            b->setProperty("statusShown", shown);
            b->style()->unpolish(b);
            b->style()->polish(b);
            b->update();
        }
    }
}

void VantorKiv::button_toggled(bool checked)
{
    auto* source = qobject_cast<IButton*>(sender());
    if (!source)
        return;
    // Each other checked button fires its own toggled(false) inside this loop. Example: with A
    // checked, checking B emits moduleActivated(A, false) before moduleActivated(B, true).
    if (checked) {
        // At most one module is shown beside the panel.
        for (IButton* b : qAsConst(_buttons)) {
            if (b != source)
                b->setChecked(false);
        }
    }
    emit moduleActivated(source->objectName(), checked);
}

void VantorKiv::windowRemapped(QWidget* widget)
{
    // The sticky flag is applied again only for the panel itself, only while it is sticky, and
    // only when a window manager exists.
    if (widget == this && sticky() && WindowManager::_instance)
        WindowManager::_instance->setWindowStickyFlag(this, true);
}

void VantorKiv::reactivate()
{
    // Activates only while the mouse is over the panel.
    if (testAttribute(Qt::WA_UnderMouse))
        activateWindow();
}

// --- events ----------------------------------------------------------------------

bool VantorKiv::event(QEvent* e)
{
    // Activation is consumed here: moduleRaised("panel") is emitted and BWindow::event never sees
    // the WindowActivate event.
    if (e->type() == QEvent::WindowActivate) {
        emit moduleRaised(QStringLiteral("panel"));
        return true;
    }
    return BWindow::event(e);
}

bool VantorKiv::eventFilter(QObject* obj, QEvent* e)
{
    const QEvent::Type t = e->type();
    // Only left presses and double clicks on the checked button are swallowed, and only while
    // panelModulesAlwaysVisible is set; all other events go on to BWindow.
    if ((t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick) &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        auto* b = qobject_cast<IButton*>(obj);
        // The module in front cannot be switched off by its own button.
        if (b && b->isChecked() && Settings::panelModulesAlwaysVisible.get())
            return true;
    }
    return BWindow::eventFilter(obj, e);
}

void VantorKiv::dragEnterEvent(QDragEnterEvent* e)
{
    bDebug(6) << "dragEnterEvent";
    // Without app the drag events are left unhandled here.
    if (app)
        app->dragEnterEvent(e);
}

void VantorKiv::dragMoveEvent(QDragMoveEvent* e)
{
    if (app)
        app->dragMoveEvent(e);
}

void VantorKiv::dragLeaveEvent(QDragLeaveEvent* e)
{
    bDebug(6) << "dragLeaveEvent";
    if (app)
        app->dragLeaveEvent(e);
}

void VantorKiv::dropEvent(QDropEvent* e)
{
    bDebug(6) << "dropEvent";
    if (app)
        app->dropEvent(e);
}

void VantorKiv::reloadStylesEvent()
{
    // Icons are loaded again from the new skin under the same keys they were created with.
    for (IButton* b : qAsConst(_buttons)) {
        b->setIcon(QStringLiteral("panel/%1").arg(b->objectName()));
        b->reloadImages();
    }
    const QPixmap stamp = load_pixmap(QStringLiteral("beta.stamp"), QString(), false);
    // A skin without a beta stamp leaves the previous pixmap in place.
    if (!stamp.isNull()) {
        _betaStamp->setPixmap(stamp);
        _betaStamp->setFixedSize(stamp.size());
    }
    _settingsButton->setIcon(QStringLiteral("panel/settings"));
    _settingsButton->reloadImages();
    BWindow::reloadStylesEvent();
    // After BWindow's reload the new chrome may change the panel's size, so the layout is
    // recomputed and the dockable setting applied again.
    _layout->invalidate();
    adjustSize();
    setDockable(Settings::panelDockable.get());
}

// --- placement and docking ---------------------------------------------------------

void VantorKiv::placeAgain()
{
    // An inverted rectangle means no saved geometry. The panel then goes 40 px from the right and
    // 50 px from the top of the available area. Example: a right edge of 1919 and a width of 120
    // give x = 1759.
    QRect R = Settings::panelGeometry.get();
    if (R.left() > R.right() || R.top() > R.bottom()) {
        const QRect A = BDesktop::availableGeometry(-1);
        // The window's minimum size (its title, its chrome) can make it wider
        // than its size hint; placed by the hint alone it would stick out.
        move(A.right() - 40 - qMax(sizeHint().width(), width()), A.top() + 50);
        return;
    }
    // Otherwise only the saved rectangle's size is used to clamp its top-left into the work area,
    // or into the desktop when the work area is invalid.
    QRect W = workArea();
    if (!W.isValid())
        W = BDesktop::desktopRect(false);
    // Right is clamped before left and top before bottom, so a rectangle larger than the area
    // keeps its left edge and its bottom edge inside. Example: in 0..1919, left 1850 with width
    // 120 moves left by 50, to 1800.
    if (R.right() > W.right())
        R.moveLeft(R.left() - (R.right() - W.right()));
    if (R.top() < W.top())
        R.moveTop(W.top());
    if (R.left() < W.left())
        R.moveLeft(W.left());
    if (R.bottom() > W.bottom())
        R.moveTop(R.top() - (R.bottom() - W.bottom()));
    move(R.topLeft());
}

void VantorKiv::showEvent(QShowEvent* e)
{
    // Placed with the size it shows with: the skin's chrome and the module
    // buttons shown meanwhile change it, and a panel placed with an older
    // size could stick out of the screen until it is placed again.
    adjustSize();
    placeAgain();
    if (Settings::panelForceMoveOutside.get())
        QTimer::singleShot(100, this, &VantorKiv::placeAgain);
    BWindow::showEvent(e);
    emit visibleChanged(true);
    adjustSize();
    // Records the shown position in _lastPos, directly or through moveEvent, so the user's moves
    // from here on are sent out.
    syncMove(pos());
    bDebug(6) << "VantorKiv::showEvent" << geometry();
}

void VantorKiv::hideEvent(QHideEvent* e)
{
    // Position unknown again until the next show; moves made while hidden are not reported.
    _lastPos = wrongPos;
    _placeReports.reset();
    // Saves the geometry so the next placeAgain puts the panel back where it was hidden.
    if (auto* base = BaseApplication::instance())
        base->forceSettingsHelper<QRect>(Settings::panelGeometry.section(), Settings::panelGeometry.name(),
                                         geometry());
    BWindow::hideEvent(e);
    emit visibleChanged(false);
}

void VantorKiv::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    // Moves made while the position is unknown are ignored, unless they come from a sync move,
    // whose position becomes the new baseline.
    if (_lastPos == wrongPos) {
        if (!_syncMoving)
            return;
        _lastPos = e->pos();
    }
    // A window-system move that _placeReports flags is undone by moving back to _lastPos;
    // _syncMoving keeps that return from being sent out as a move.
    if (e->spontaneous() && _placeReports.putBack(e->pos(), _lastPos)) {
        // Back where it is, without taking the docked windows along.
        _syncMoving = true;
        move(_lastPos);
        _syncMoving = false;
        return;
    }
    // Only real changes are sent out, as the step from the old position. Example: from (100,100)
    // to (130,90) sends (30,-10); sync moves are not sent back.
    if (e->pos() != _lastPos) {
        _lastPos = e->pos();
        if (!_syncMoving)
            emit syncRelMoved(e->pos() - e->oldPos());
    }
}

void VantorKiv::syncRelMove(const QPoint& diff)
{
    // Steps arriving while the position is unknown are dropped.
    if (_lastPos == wrongPos)
        return;
    // _lastPos is updated before the move, so moveEvent sees no change and sends nothing back to
    // the docked windows.
    _lastPos += diff;
    _syncMoving = true;
    move(_lastPos);
    _syncMoving = false;
}

void VantorKiv::syncMove(const QPoint& pos)
{
    // The given point is where the frame should sit, so the window goes to that point less the
    // frame's offset inside it. When the window is already there no moveEvent will come, so
    // _lastPos is set directly.
    const QPoint target = pos - (frame() ? frame()->pos() : QPoint());
    if (target == this->pos()) {
        _lastPos = target;
        return;
    }
    _syncMoving = true;
    move(target);
    _syncMoving = false;
}
