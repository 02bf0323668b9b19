/*
 * Implements the mascot's mini menu. It reparents itself onto an anchor widget and filters the
 * events of the anchor, of itself and of its buttons. A single-shot timer delays a QTimeLine that
 * fades the window's opacity in or out. While the menu is hidden, enter, move and release start
 * the appear delay; while it is shown, press and leave start the disappear delay. When the timer
 * fires, startAnimation starts or reverses the fade, and a finished backward fade hides the
 * window. The position is recomputed from the anchor's position, an offset and an alignment
 * whenever the anchor moves or shows or the menu resizes.
 */
#include "minimenu.h"

#include "application.h"
#include "bnotificationhintmanager.h"
#include "ibutton.h"
#include "itools.h"
#include "settings.h"
#include "tutorial.h"

#include <QApplication>
#include <QDynamicPropertyChangeEvent>
#include <QHBoxLayout>
#include <QTimeLine>
#include <QTimer>

namespace {

// A dynamic property on the anchor. While it is true the menu will not appear, and setting it
// hides a visible menu at once.
const char* const kBlock = "MiniMenuBlock";

// Where a span of the given extent starts when its last pixel, its centre or
// its first pixel lies on the point.
int spanStart(int point, int extent, bool end, bool centre)
{
    // Example: point 100 and extent 40 give 61 for the end, 80 for the centre and 100 otherwise.
    if (end)
        return point - extent + 1;
    if (centre)
        return point - extent / 2;
    return point;
}

} // namespace

MiniMenu::MiniMenu(QWidget* parent) : BWindow(QStringLiteral("minimenu"), QString(), parent, Qt::Window)
{
    _layout = new QHBoxLayout(contentFrame());
    _appearTimer = new QTimer(this);
    // The duration is read once here, so later changes to the setting do not reach this menu.
    _appearAnimation = new QTimeLine(Settings::minimenuAnimationDuration.get(), this);

    // Events of the notifications named tutorial-module reach notificationEventWatcher, which
    // keeps the menu up while the mouse is on them.
    if (hintManager)
        hintManager->registerEventWatcher(QStringLiteral("tutorial-module"), this,
                                          &MiniMenu::notificationEventWatcher);

    setMinimumSize(10, 10);
    // The menu starts invisible, so the first fade rises from 0.
    setWindowOpacity(0);
    // Frames 0 to 100 become opacity in animate.
    _appearAnimation->setFrameRange(0, 100);
    connect(_appearAnimation, &QTimeLine::frameChanged, this, &MiniMenu::animate);
    connect(_appearAnimation, &QTimeLine::finished, this, &MiniMenu::animationFinished);
    _appearTimer->setSingleShot(true);
    connect(_appearTimer, &QTimer::timeout, this, &MiniMenu::startAnimation);

    // The window follows its content's size as buttons are shown or hidden.
    _layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    _layout->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setButtons(0);
    setTitleVisible(false);
    setMovable(false);

    // Filtering its own events lets eventFilter handle enter, leave and resize on the menu itself.
    installEventFilter(this);
}

MiniMenu::~MiniMenu()
{
    // No reparenting here: the anchor may be deleting its children (us).
    if (_anchor) {
        _anchor->removeEventFilter(this);
        // Gives the anchor back the mouse tracking it had before setAnchor switched it on.
        _anchor->setAttribute(Qt::WA_MouseTracking, _anchorMouseTracking);
    }
}

void MiniMenu::reloadStylesEvent()
{
    BWindow::reloadStylesEvent();
    // A skin reload gives every window its chrome back; this one has none.
    setButtons(0);
    setTitleVisible(false);
}

void MiniMenu::setAnchorOffset(const QSize& offset)
{
    _anchorOffset = QPoint(offset.width(), offset.height());
    updatePosition();
}

void MiniMenu::setAnchorOffsetPoint(Qt::Alignment alignment)
{
    _anchorOffsetPoint = alignment;
    updatePosition();
}

IButton* MiniMenu::moduleButton(const QString& name) const
{
    for (IButton* b : _buttons) {
        if (b->objectName() == name)
            return b;
    }
    return nullptr;
}

void MiniMenu::addHiddenModule(const QString& name)
{
    // Duplicate names are ignored. The object name is the module name that moduleButton and
    // moduleButtonToggled rely on.
    if (moduleButton(name))
        return;
    auto* button = new IButton(QStringLiteral("%1/logo").arg(name), this);
    button->installEventFilter(this);
    connect(button, &QAbstractButton::toggled, this, &MiniMenu::moduleButtonToggled);
    button->setCheckable(true);
    button->setObjectName(name);
    _buttons << button;
    _layout->addWidget(button, 0);
    // Stays hidden until setModuleVisible shows it.
    button->hide();
}

void MiniMenu::setModuleVisible(const QString& name, bool visible)
{
    for (IButton* b : qAsConst(_buttons)) {
        if (b->objectName() == name)
            b->setVisible(visible);
    }
    // A change in size moves the start that updatePosition computes, so the menu is placed again.
    resize(contentFrame()->sizeHint());
    updatePosition();
}

void MiniMenu::moduleActivate(const QString& name, bool active)
{
    if (IButton* b = moduleButton(name))
        b->setChecked(active);
}

void MiniMenu::moduleButtonToggled(bool checked)
{
    // The module name is the sender's object name, so one slot serves every button.
    if (QObject* button = sender())
        emit moduleActivated(button->objectName(), checked);
}

void MiniMenu::animate(int frame)
{
    // Frame 50 gives opacity 0.5.
    setWindowOpacity(frame / 100.0);
}

void MiniMenu::animationFinished()
{
    if (_appearAnimation->direction() == QTimeLine::Backward)
        hide();
}

bool MiniMenu::isShown() const
{
    // A menu that is fading out counts as not shown, so the event filter may start the appear
    // timer again and turn the fade back.
    return isVisible() && _appearAnimation->direction() == QTimeLine::Forward;
}

void MiniMenu::setTutorial(Tutorial* tutorial)
{
    _tutorial = tutorial;
}

Tutorial* MiniMenu::tutorial() const
{
    // A tutorial that was set wins; otherwise the application's is used, or null when there is
    // none.
    if (_tutorial)
        return _tutorial;
    return app ? app->tutorial() : nullptr;
}

bool MiniMenu::anchorBlocked() const
{
    return _anchor && _anchor->property(kBlock).toBool();
}

void MiniMenu::startAppearTimer(const Settings::Key<int>& delay)
{
    _appearTimer->start(delay.get());
}

void MiniMenu::setAnchor(QWidget* anchor)
{
    if (anchor == _anchor)
        return;
    if (_anchor) {
        // When detaching from an earlier anchor, its saved flags and its mouse tracking are
        // restored first.
        setWindowFlags(_savedWindowFlags);
        _anchor->removeEventFilter(this);
        _anchor->setAttribute(Qt::WA_MouseTracking, _anchorMouseTracking);
    }
    _anchor = anchor;
    if (anchor) {
        // Saved before the menu becomes the anchor's: a plain reparenting
        // would drop the window type, and detaching must give it back.
        _savedWindowFlags = windowFlags();
        // With the anchor's window flags, the menu stays a window of its own while the anchor owns
        // it.
        setParent(anchor, anchor->windowFlags());
        _anchorMouseTracking = anchor->testAttribute(Qt::WA_MouseTracking);
        anchor->installEventFilter(this);
        // Tracking lets MouseMove reach the filter while no button is held.
        anchor->setMouseTracking(true);
    } else {
        // Without an anchor the menu has no parent, and updatePosition does nothing.
        setParent(nullptr, windowFlags());
    }
    updatePosition();
}

void MiniMenu::updatePosition()
{
    if (!_anchor)
        return;
    const QPoint p = _anchor->pos() + _anchorOffset;
    const QRect r = geometry();
    // Example: an anchor at (500, 300), an offset of (0, -10), AlignRight|AlignBottom and a 120×40
    // menu give a position of (381, 251).
    const Qt::Alignment a = _anchorOffsetPoint;
    // Bottom wins over the vertical centre, right over the horizontal one.
    move(spanStart(p.x(), r.width(), a & Qt::AlignRight, a & Qt::AlignHCenter),
         spanStart(p.y(), r.height(), a & Qt::AlignBottom, a & Qt::AlignVCenter));
    // Raised every time so it stays above the anchor.
    raise();
}

void MiniMenu::startAnimation()
{
    bool paused = false;
    // A running fade is paused, turned and resumed, so the opacity carries on from where it is
    // instead of jumping to an end.
    if (_appearAnimation->state() == QTimeLine::Running) {
        _appearAnimation->setPaused(true);
        paused = true;
    }
    // Visible and fading in or fully shown: fade out, close the module pages, and forget the
    // hovered button so that the next hover shows its page again.
    if (isVisible() && _appearAnimation->direction() != QTimeLine::Backward) {
        _appearAnimation->setDirection(QTimeLine::Backward);
        if (Tutorial* t = tutorial())
            t->hideGroup(QStringLiteral("module"));
        _hoveredButton = nullptr;
    } else if (isVisible()) {
        // Visible but fading out: turn back to fading in.
        _appearAnimation->setDirection(QTimeLine::Forward);
    } else {
        // Hidden: show at opacity 0 and fade in.
        setWindowOpacity(0);
        show();
        _appearAnimation->setDirection(QTimeLine::Forward);
    }
    if (paused) {
        _appearAnimation->resume();
    } else {
        // A finished fade stands at its end; start() begins anew from the
        // start of the current direction.
        _appearAnimation->stop();
        _appearAnimation->start();
    }
}

bool MiniMenu::eventFilter(QObject* object, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (object == _anchor || object == this) {
        switch (type) {
        case QEvent::Enter:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            // While shown, activity cancels a pending disappear. While hidden, it starts the
            // appear delay only with an anchor, no mouse button held and no block.
            if (isShown())
                _appearTimer->stop();
            else if (_anchor && QApplication::mouseButtons() == Qt::NoButton && !anchorBlocked())
                startAppearTimer(Settings::minimenuAppearTimeout);
            break;
        case QEvent::MouseButtonPress:
        case QEvent::Leave:
            // A press or leave while shown schedules the fade out; while hidden, it cancels a
            // pending appear.
            if (isShown())
                startAppearTimer(Settings::minimenuDisappearTimeout);
            else
                _appearTimer->stop();
            break;
        default:
            break;
        }
    }
    // The skin sizes the menu when it first shows: it stays on its point.
    if (object == this && type == QEvent::Resize)
        updatePosition();
    if (_anchor && object == _anchor) {
        switch (type) {
        case QEvent::DynamicPropertyChange:
            // Blocking the anchor while the menu is visible turns the fade backward and hides the
            // menu at once, without waiting for the fade to finish.
            if (static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == kBlock &&
                anchorBlocked() && isVisible()) {
                if (Tutorial* t = tutorial())
                    t->hideGroup(QStringLiteral("module"));
                startAnimation();
                hide();
            }
            break;
        case QEvent::Show:
            updatePosition();
            break;
        case QEvent::Move:
            // A moved anchor fades a shown menu out, and the menu follows it either way.
            if (isShown())
                startAnimation();
            updatePosition();
            break;
        default:
            break;
        }
        // Anchor events are never consumed, and they skip the button check below.
        return false;
    }
    auto* button = qobject_cast<IButton*>(object);
    // A button's page shows once per hover: entering the same button again does nothing until
    // startAnimation clears _hoveredButton.
    if (button && _buttons.contains(button) && type == QEvent::Enter && _anchor && !anchorBlocked() &&
        button != _hoveredButton) {
        _hoveredButton = button;
        if (Tutorial* t = tutorial()) {
            t->hideGroup(QStringLiteral("module"));
            // When the button has no icon yet, the icon is loaded by its base icon name.
            const QIcon icon =
                button->icon().isNull() ? load_icon(button->baseIconName(), QString()) : button->icon();
            t->showPage(button->objectName(), icon.pixmap(24, 24, QIcon::Normal, QIcon::Off), false);
        }
    }
    // Everything else goes on to the base window's filter.
    return BWindow::eventFilter(object, event);
}

void MiniMenu::notificationEventWatcher(BNotificationId, QEvent* event)
{
    // The same rules as the menu's own enter and leave, except that entering a pop-up checks
    // neither the anchor nor its block.
    switch (event->type()) {
    case QEvent::Leave:
        if (isShown())
            startAppearTimer(Settings::minimenuDisappearTimeout);
        else
            _appearTimer->stop();
        break;
    case QEvent::Enter:
        if (isShown())
            _appearTimer->stop();
        else if (QApplication::mouseButtons() == Qt::NoButton)
            startAppearTimer(Settings::minimenuAppearTimeout);
        break;
    default:
        break;
    }
}
