#include "windowmanager.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>

#ifdef VK_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#endif
#ifdef VK_HAVE_XCB_XFIXES
#include <xcb/xfixes.h>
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

#ifdef VK_HAVE_XCB
namespace {

// The name of the compositing selection of the connection's screen.
xcb_atom_t compositingSelection(xcb_connection_t* c, int screen)
{
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t result = atom ? atom->atom : xcb_atom_t(XCB_NONE);
    std::free(atom);
    return result;
}

bool selectionOwned(xcb_connection_t* c, xcb_atom_t selection)
{
    if (selection == XCB_NONE)
        return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    std::free(owner);
    return owned;
}

xcb_connection_t* openDisplay(int* screen)
{
    xcb_connection_t* c = xcb_connect(nullptr, screen);
    if (c && xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    return c;
}

} // namespace
#endif

#ifdef VK_HAVE_XCB_XFIXES
namespace {

xcb_window_t rootOf(xcb_connection_t* c, int screen)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; it.rem && i < screen; ++i)
        xcb_screen_next(&it);
    return it.rem ? it.data->root : xcb_window_t(XCB_NONE);
}

} // namespace

// Follows the owner of the compositing selection on a connection of its own:
// the display sends a notice whenever the owner changes (a compositing
// manager starts, ends or dies), and the notice wakes the event loop through
// the connection's socket.
class LinuxWindowManager::CompositorWatch
{
public:
    // Null when the display cannot tell (no display, no XFIXES).
    static CompositorWatch* start(LinuxWindowManager* manager)
    {
        int screen = 0;
        xcb_connection_t* c = openDisplay(&screen);
        if (!c)
            return nullptr;
        const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
        xcb_xfixes_query_version_reply_t* version =
            xfixes && xfixes->present
                ? xcb_xfixes_query_version_reply(
                      c, xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
                      nullptr)
                : nullptr;
        const xcb_atom_t selection = version ? compositingSelection(c, screen) : xcb_atom_t(XCB_NONE);
        const xcb_window_t root = rootOf(c, screen);
        std::free(version);
        if (selection == XCB_NONE || root == XCB_NONE) {
            xcb_disconnect(c);
            return nullptr;
        }
        // Asked for before the owner is read, so that no change falls
        // between the two.
        xcb_xfixes_select_selection_input(c, root, selection,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        auto* watch =
            new CompositorWatch(manager, c, selection, xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
        watch->_composited = selectionOwned(c, selection);
        // A notice that came with the answer waits in the connection's queue,
        // where the socket would not report it.
        watch->readNotices();
        return watch;
    }

    ~CompositorWatch()
    {
        delete _notifier;
        xcb_disconnect(_c);
    }

    bool composited() const { return _composited; }

private:
    CompositorWatch(LinuxWindowManager* manager, xcb_connection_t* c, xcb_atom_t selection, int notice)
        : _manager(manager), _c(c), _selection(selection), _notice(notice)
    {
        _notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read);
        QObject::connect(_notifier, &QSocketNotifier::activated, manager, [this] { readNotices(); });
    }

    void readNotices()
    {
        bool changed = false;
        for (;;) {
            bool noticed = false;
            while (xcb_generic_event_t* event = xcb_poll_for_event(_c)) {
                if ((event->response_type & 0x7f) == _notice &&
                    reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event)->selection == _selection)
                    noticed = true;
                std::free(event);
            }
            if (!noticed)
                break;
            // Asked again whatever the notice says: the owner as it stands
            // after all of them.
            const bool owned = selectionOwned(_c, _selection);
            changed = changed || owned != _composited;
            _composited = owned;
        }
        if (xcb_connection_has_error(_c)) {
            // The display is gone: the answer stays as it was last.
            _notifier->setEnabled(false);
            return;
        }
        if (changed)
            emit _manager->compositingChanged(_composited);
    }

    LinuxWindowManager* _manager;
    xcb_connection_t* _c;
    xcb_atom_t _selection;
    int _notice;
    bool _composited = false;
    QSocketNotifier* _notifier = nullptr;
};
#else
class LinuxWindowManager::CompositorWatch
{
public:
    static CompositorWatch* start(LinuxWindowManager*) { return nullptr; }
    bool composited() const { return false; }
};
#endif

LinuxWindowManager::LinuxWindowManager(QObject* parent) : WindowManager(parent) {}

LinuxWindowManager::~LinuxWindowManager()
{
    delete _compositorWatch;
}

bool LinuxWindowManager::hasCompositeManager()
{
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland")))
        return true;
    if (platform != QLatin1String("xcb"))
        return WindowManager::hasCompositeManager();
    if (!_watchTried) {
        _watchTried = true;
        _compositorWatch = CompositorWatch::start(this);
    }
    if (_compositorWatch)
        return _compositorWatch->composited();
#ifdef VK_HAVE_XCB
    // A display without XFIXES: asked each time, on a connection of our
    // own (the selection is a property of the display, whoever asks).
    int screen = 0;
    xcb_connection_t* c = openDisplay(&screen);
    if (!c)
        return false;
    const bool owned = selectionOwned(c, compositingSelection(c, screen));
    xcb_disconnect(c);
    return owned;
#else
    return false;
#endif
}
