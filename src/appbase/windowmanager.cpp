#include "windowmanager.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#ifdef VK_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#endif

WindowManager* WindowManager::_instance = nullptr;

WindowManager::WindowManager(QObject* parent) : QObject(parent)
{
    _instance = this;
}

WindowManager::~WindowManager()
{
    if (_instance == this)
        _instance = nullptr;
}

void WindowManager::taskbarNotificationRegister(QWidget* widget, const QString& propertyName, ViewMode mode,
                                                const QPalette& palette)
{
    if (!widget || hasViewDataItem(widget, propertyName))
        return;
    // A widget registered under another name is connected already; its
    // connections serve every name.
    if (!_viewData.contains(widget)) {
        const bool ok = connect(widget, SIGNAL(destroyed(QObject*)), this, SLOT(removeViewDataItem(QObject*)),
                                Qt::UniqueConnection) &&
                        connect(widget, SIGNAL(taskbarNotificationShow(QString)), this,
                                SLOT(taskbarNotificationShow(QString)), Qt::UniqueConnection) &&
                        connect(widget, SIGNAL(taskbarNotificationHide(QString)), this,
                                SLOT(taskbarNotificationHide(QString)), Qt::UniqueConnection);
        if (!ok) {
            disconnect(widget, SIGNAL(destroyed(QObject*)), this, SLOT(removeViewDataItem(QObject*)));
            disconnect(widget, SIGNAL(taskbarNotificationShow(QString)), this,
                       SLOT(taskbarNotificationShow(QString)));
            disconnect(widget, SIGNAL(taskbarNotificationHide(QString)), this,
                       SLOT(taskbarNotificationHide(QString)));
            return;
        }
    }
    const ViewItem item(palette, mode);
    _viewData[widget].insert(propertyName, item);
    taskbarNotificationInit(widget, propertyName, item);
}

bool WindowManager::hasViewDataItem(QObject* object, const QString& propertyName) const
{
    const auto it = _viewData.constFind(object);
    return it != _viewData.constEnd() && it->contains(propertyName);
}

void WindowManager::setWindowStickyFlag(QWidget*, bool) {}
void WindowManager::setWindowSkipTaskbar(QWidget*, bool) {}
void WindowManager::setWindowSkipPager(QWidget*, bool) {}

void WindowManager::setForegroundWindow(QWidget* widget)
{
    if (!widget)
        return;
    QWidget* top = widget->window();
    top->show();
    top->activateWindow();
    top->raise();
}

bool WindowManager::hasCompositeManager()
{
    return true;
}

bool WindowManager::isOtherInFullScreenMode()
{
    return false;
}

bool WindowManager::isWholeWindowVisible(QWidget*)
{
    return false;
}

void WindowManager::taskbarNotificationShow(QObject*, const QString&, const ViewItem&) {}
void WindowManager::taskbarNotificationHide(QObject*, const QString&, const ViewItem&) {}
void WindowManager::taskbarNotificationInit(QObject*, const QString&, const ViewItem&) {}
void WindowManager::taskbarNotificationClose(QObject*, const QString&, const ViewItem&) {}

WindowManager::ViewItem WindowManager::senderItem(const QString& propertyName) const
{
    return _viewData.value(sender()).value(propertyName);
}

void WindowManager::taskbarNotificationShow(const QString& propertyName)
{
    taskbarNotificationShow(sender(), propertyName, senderItem(propertyName));
}

void WindowManager::taskbarNotificationHide(const QString& propertyName)
{
    taskbarNotificationHide(sender(), propertyName, senderItem(propertyName));
}

void WindowManager::removeViewDataItem(QObject* object)
{
    const QHash<QString, ViewItem> items = _viewData.value(object);
    for (auto it = items.constBegin(); it != items.constEnd(); ++it) {
        taskbarNotificationHide(object, it.key(), it.value());
        taskbarNotificationClose(object, it.key(), it.value());
    }
    _viewData.remove(object);
}

LinuxWindowManager::LinuxWindowManager(QObject* parent) : WindowManager(parent) {}

LinuxWindowManager::~LinuxWindowManager() = default;

namespace {

// Asks the X server to map a window that Qt counts as shown while the
// server has it unmapped: a window manager can lose a window that was
// withdrawn while it was taking it in, and Qt, which shows it already,
// would never map it again. Mapping a mapped window changes nothing, and
// nothing is withdrawn here; a minimised window is left to its state.
void mapIfUnmapped(QWidget* top)
{
#ifdef VK_HAVE_XCB
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !top->isVisible() ||
        !top->windowHandle() || (top->windowState() & Qt::WindowMinimized))
        return;
    const auto window = xcb_window_t(top->winId());
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return;
    }
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    if (attributes && attributes->map_state == XCB_MAP_STATE_UNMAPPED) {
        // Waited for: a server that sees the connection close may drop a
        // request it has not handled yet, and the window would stay lost.
        std::free(xcb_request_check(c, xcb_map_window_checked(c, window)));
    }
    std::free(attributes);
    xcb_disconnect(c);
#else
    Q_UNUSED(top)
#endif
}

} // namespace

void LinuxWindowManager::setForegroundWindow(QWidget* widget)
{
    if (!widget)
        return;
    QWidget* top = widget->window();
    const bool wasShown = top->isVisible();
    if (top->windowState() & Qt::WindowMinimized)
        top->setWindowState(top->windowState() & ~Qt::WindowMinimized);
    else if (wasShown)
        mapIfUnmapped(top);
    top->show();
    top->raise();
    top->activateWindow();
    // Window managers with focus-stealing prevention may still only mark the
    // window as demanding attention; that is their call.
    if (QWindow* handle = top->windowHandle())
        handle->requestActivate();
}

bool LinuxWindowManager::hasCompositeManager()
{
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland")))
        return true;
    if (platform != QLatin1String("xcb"))
        return WindowManager::hasCompositeManager();
#ifdef VK_HAVE_XCB
    // A connection of our own: the selection is a property of the display,
    // whoever asks.
    int screen = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return false;
    }
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    bool owned = false;
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
    if (atom) {
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
        if (owner) {
            owned = owner->owner != XCB_NONE;
            std::free(owner);
        }
        std::free(atom);
    }
    xcb_disconnect(c);
    return owned;
#else
    return false;
#endif
}
