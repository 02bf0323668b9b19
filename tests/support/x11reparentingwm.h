#pragma once

// A small reparenting window manager for the suites that run on an X
// display of their own (Xvfb), in a thread of the suite's process with its
// own connection. It takes each window that maps into a frame of its own as
// the common window managers do: the frame starts at the corner of the
// screen, the window goes into it, and only then does the frame move to the
// place the window asked for. On the way it tells the window where it is,
// as a report read in between finds it: at the corner. It tells nothing
// more once the frame is at its place (as some window managers leave it), so
// a client that takes the report for its window's place keeps a place the
// screen does not show.
//
// A newer report of a window's place takes the place of an older one that
// the window has not heard of yet: Qt drops a configure notification when a
// newer one for the window waits behind it, and a window hears of its moves
// later than Qt reads them, asking for its place as Qt last read it. So a
// window that asks to be moved or resized right after it maps could miss
// the corner, depending on how busy the client is. With the client side
// installed in the suite's application (installClientSide()), the window
// manager waits until the window has heard of the corner before it carries
// out anything else a window of the suite's process asks for, however long
// the client takes: a wait that gave up after a while would send the newer
// report after all on a loaded machine. Windows of other processes, which
// have no client side to tell, are not held.
//
// Moves and resizes a client asks for later are carried out on the frame
// and confirmed to the window; a window that unmaps leaves its frame, which
// is destroyed (a window that maps again gets a new one).
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QEvent>
#include <QGuiApplication>
#include <QMoveEvent>
#include <QObject>
#include <QHash>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QString>
#include <QWindow>

#include <xcb/xcb.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <unistd.h>

class X11ReparentingWm
{
public:
    X11ReparentingWm() = default;
    ~X11ReparentingWm() { stop(); }
    X11ReparentingWm(const X11ReparentingWm&) = delete;
    X11ReparentingWm& operator=(const X11ReparentingWm&) = delete;

    // Takes the display's window management; what went wrong, or nothing
    // (another window manager holds the display, no display).
    QString start()
    {
        _c = xcb_connect(nullptr, nullptr);
        if (!_c || xcb_connection_has_error(_c))
            return QStringLiteral("no X display");
        _root = xcb_setup_roots_iterator(xcb_get_setup(_c)).data->root;
        const uint32_t rootMask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                                     XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
        xcb_generic_error_t* error = xcb_request_check(
            _c, xcb_change_window_attributes_checked(_c, _root, XCB_CW_EVENT_MASK, rootMask));
        if (error) {
            std::free(error);
            return QStringLiteral("another window manager holds the display");
        }
        xcb_intern_atom_reply_t* pid =
            xcb_intern_atom_reply(_c, xcb_intern_atom(_c, 0, 11, "_NET_WM_PID"), nullptr);
        if (pid) {
            _pidAtom = pid->atom;
            std::free(pid);
        }
        // Told to stop through a message to a window of its own.
        _quitWindow = xcb_generate_id(_c);
        xcb_create_window(_c, XCB_COPY_FROM_PARENT, _quitWindow, _root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_flush(_c);
        _thread = std::thread([this] { run(); });
        return QString();
    }

    void stop()
    {
        if (!_c)
            return;
        {
            const std::lock_guard<std::mutex> lock(_mutex);
            _stopping = true;
        }
        _heard.notify_all();
        if (_thread.joinable()) {
            xcb_client_message_event_t quit;
            std::memset(&quit, 0, sizeof quit);
            quit.response_type = XCB_CLIENT_MESSAGE;
            quit.window = _quitWindow;
            quit.format = 32;
            xcb_send_event(_c, 0, _quitWindow, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&quit));
            xcb_flush(_c);
            _thread.join();
        }
        xcb_disconnect(_c);
        _c = nullptr;
    }

    // Installs in the suite's application what tells the window manager
    // that the client has taken in a report of the corner; from then on the
    // windows of this process are held until it tells.
    void installClientSide(QGuiApplication* application)
    {
        application->installNativeEventFilter(&_clientSide);
        application->installEventFilter(&_clientSide);
        const std::lock_guard<std::mutex> lock(_mutex);
        _clientSideInstalled = true;
    }

    // How many times the window was put into a frame.
    int takenIn(xcb_window_t window) const
    {
        const std::lock_guard<std::mutex> lock(_mutex);
        return _takenIn.value(window);
    }

    // Whether the window manager holds what the window asks for until the
    // window hears of the corner it was sent to.
    bool waitsForTheClient(xcb_window_t window) const
    {
        const std::lock_guard<std::mutex> lock(_mutex);
        return _cornerUnread.contains(window);
    }

    // Where the screen shows the window (its top-left corner and size), as
    // the X server tells a connection of the caller's own.
    static QRect placeOnScreen(xcb_connection_t* c, xcb_window_t window)
    {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        if (!g)
            return QRect();
        const QSize size(g->width, g->height);
        std::free(g);
        xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
            c,
            xcb_translate_coordinates(c, window, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, 0, 0),
            nullptr);
        if (!t)
            return QRect();
        const QPoint topLeft(t->dst_x, t->dst_y);
        std::free(t);
        return QRect(topLeft, size);
    }

private:
    struct Frame
    {
        xcb_window_t frame = 0;
        QRect place;
    };

    // Tells the window manager once the client has taken in a report of the
    // corner: once the window heard of its move there, not as soon as the
    // report is read off the connection. Qt hands a window its moves later
    // than it reads them, and a window asks Qt for its place at that time;
    // a report of the next place read in between would take the corner's
    // place, and the window would never hear of the corner.
    class ClientSide : public QObject, public QAbstractNativeEventFilter
    {
    public:
        explicit ClientSide(X11ReparentingWm* wm) : _wm(wm) {}
        bool nativeEventFilter(const QByteArray& type, void* message, long*) override
        {
            if (type != "xcb_generic_event_t")
                return false;
            const auto* e = static_cast<const xcb_generic_event_t*>(message);
            // A window hidden or destroyed before it heard of the corner
            // never will; what it asked for meanwhile needs no holding. (The
            // report of an older hiding, read late, does not count.)
            xcb_window_t gone = XCB_WINDOW_NONE;
            if ((e->response_type & 0x7f) == XCB_UNMAP_NOTIFY)
                gone = reinterpret_cast<const xcb_unmap_notify_event_t*>(e)->window;
            else if ((e->response_type & 0x7f) == XCB_DESTROY_NOTIFY)
                gone = reinterpret_cast<const xcb_destroy_notify_event_t*>(e)->window;
            if (gone != XCB_WINDOW_NONE) {
                QWindow* w = window(gone);
                if (!w || !w->isVisible())
                    _wm->heard(gone);
                return false;
            }
            if (e->response_type != (XCB_CONFIGURE_NOTIFY | 0x80))
                return false;
            const auto* n = reinterpret_cast<const xcb_configure_notify_event_t*>(e);
            if (n->x != 0 || n->y != 0)
                return false;
            // A window that Qt does not know, or one that is at the corner
            // already, hears of no move: read is as far as it goes.
            QWindow* w = window(n->window);
            if (!w || w->geometry().topLeft() == QPoint(0, 0))
                _wm->heard(n->window);
            return false;
        }

    protected:
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() != QEvent::Move || !e->spontaneous() || !o->isWindowType())
                return false;
            auto* w = static_cast<QWindow*>(o);
            if (static_cast<QMoveEvent*>(e)->pos() == QPoint(0, 0) && w->handle())
                _wm->heard(xcb_window_t(w->winId()));
            return false;
        }

    private:
        static QWindow* window(xcb_window_t id)
        {
            for (QWindow* w : QGuiApplication::allWindows())
                if (w->handle() && xcb_window_t(w->winId()) == id)
                    return w;
            return nullptr;
        }

        X11ReparentingWm* _wm;
    };

    void heard(xcb_window_t window)
    {
        {
            const std::lock_guard<std::mutex> lock(_mutex);
            _cornerUnread.remove(window);
        }
        _heard.notify_all();
    }

    // Until the window has heard of the corner, or the window manager
    // stops. No time bounds it: while the window manager holds the window no
    // newer report can take the corner's place, so the window hears of it
    // however busy the client is.
    void waitUntilRead(xcb_window_t window)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        _heard.wait(lock, [this, window] { return _stopping || !_cornerUnread.contains(window); });
        _cornerUnread.remove(window);
    }

    void run()
    {
        while (xcb_generic_event_t* e = xcb_wait_for_event(_c)) {
            const uint8_t type = e->response_type & 0x7f;
            bool quit = false;
            if (type == XCB_MAP_REQUEST)
                takeIn(reinterpret_cast<xcb_map_request_event_t*>(e)->window);
            else if (type == XCB_CONFIGURE_REQUEST)
                configure(reinterpret_cast<xcb_configure_request_event_t*>(e));
            else if (type == XCB_UNMAP_NOTIFY)
                letGo(reinterpret_cast<xcb_unmap_notify_event_t*>(e)->window, true);
            else if (type == XCB_DESTROY_NOTIFY)
                letGo(reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window, false);
            else if (type == XCB_CLIENT_MESSAGE)
                quit = reinterpret_cast<xcb_client_message_event_t*>(e)->window == _quitWindow;
            std::free(e);
            xcb_flush(_c);
            if (quit)
                break;
        }
    }

    void takeIn(xcb_window_t window)
    {
        if (_frames.contains(window)) {
            xcb_map_window(_c, window);
            return;
        }
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(_c, xcb_get_geometry(_c, window), nullptr);
        if (!g) {
            xcb_map_window(_c, window);
            return;
        }
        Frame f;
        f.place = QRect(g->x, g->y, qMax<int>(1, g->width), qMax<int>(1, g->height));
        std::free(g);
        f.frame = xcb_generate_id(_c);
        const uint32_t frameMask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                                      XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
        xcb_create_window(_c, XCB_COPY_FROM_PARENT, f.frame, _root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, frameMask);
        xcb_change_save_set(_c, XCB_SET_MODE_INSERT, window);
        xcb_reparent_window(_c, window, f.frame, 0, 0);
        // Where the window is now: in the frame at the corner. A window of
        // the suite's own client is held until the client read that.
        const bool ours = ofThisProcess(window);
        {
            const std::lock_guard<std::mutex> lock(_mutex);
            if (ours && _clientSideInstalled)
                _cornerUnread.insert(window);
        }
        tell(window, QRect(QPoint(0, 0), f.place.size()));
        const uint32_t place[] = {uint32_t(f.place.x()), uint32_t(f.place.y()), uint32_t(f.place.width()),
                                  uint32_t(f.place.height())};
        xcb_configure_window(_c, f.frame,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             place);
        xcb_map_window(_c, window);
        xcb_map_window(_c, f.frame);
        _frames.insert(window, f);
        const std::lock_guard<std::mutex> lock(_mutex);
        _takenIn[window] += 1;
    }

    void configure(const xcb_configure_request_event_t* r)
    {
        auto it = _frames.find(r->window);
        if (it != _frames.end()) {
            xcb_flush(_c);
            waitUntilRead(r->window);
        }
        if (it == _frames.end()) {
            // Not (or no longer) framed: done as asked.
            uint32_t values[7];
            int n = 0;
            if (r->value_mask & XCB_CONFIG_WINDOW_X)
                values[n++] = uint32_t(r->x);
            if (r->value_mask & XCB_CONFIG_WINDOW_Y)
                values[n++] = uint32_t(r->y);
            if (r->value_mask & XCB_CONFIG_WINDOW_WIDTH)
                values[n++] = r->width;
            if (r->value_mask & XCB_CONFIG_WINDOW_HEIGHT)
                values[n++] = r->height;
            if (r->value_mask & XCB_CONFIG_WINDOW_BORDER_WIDTH)
                values[n++] = r->border_width;
            if (r->value_mask & XCB_CONFIG_WINDOW_SIBLING)
                values[n++] = r->sibling;
            if (r->value_mask & XCB_CONFIG_WINDOW_STACK_MODE)
                values[n++] = r->stack_mode;
            xcb_configure_window(_c, r->window, r->value_mask, values);
            return;
        }
        QRect& place = it->place;
        if (r->value_mask & XCB_CONFIG_WINDOW_X)
            place.moveLeft(r->x);
        if (r->value_mask & XCB_CONFIG_WINDOW_Y)
            place.moveTop(r->y);
        if (r->value_mask & XCB_CONFIG_WINDOW_WIDTH)
            place.setWidth(qMax<int>(1, r->width));
        if (r->value_mask & XCB_CONFIG_WINDOW_HEIGHT)
            place.setHeight(qMax<int>(1, r->height));
        const uint32_t frame[] = {uint32_t(place.x()), uint32_t(place.y()), uint32_t(place.width()),
                                  uint32_t(place.height())};
        xcb_configure_window(_c, it->frame,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             frame);
        if (r->value_mask & XCB_CONFIG_WINDOW_STACK_MODE) {
            const uint32_t stack[] = {r->stack_mode};
            xcb_configure_window(_c, it->frame, XCB_CONFIG_WINDOW_STACK_MODE, stack);
        }
        const uint32_t size[] = {uint32_t(place.width()), uint32_t(place.height())};
        xcb_configure_window(_c, r->window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        // A window raised or lowered is not told anything: it did not move.
        if (r->value_mask &
            (XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT))
            tell(r->window, place);
    }

    // Whether the window was made by this process (its _NET_WM_PID, which
    // Qt sets on each window it makes), where the client side is installed.
    bool ofThisProcess(xcb_window_t window)
    {
        if (_pidAtom == XCB_ATOM_NONE)
            return false;
        xcb_get_property_reply_t* p = xcb_get_property_reply(
            _c, xcb_get_property(_c, 0, window, _pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        if (!p)
            return false;
        const bool ours = xcb_get_property_value_length(p) == 4 &&
                          *static_cast<const uint32_t*>(xcb_get_property_value(p)) == uint32_t(getpid());
        std::free(p);
        return ours;
    }

    // The window left its frame: unmapped (it goes back to the root at the
    // frame's place) or destroyed.
    void letGo(xcb_window_t window, bool unmapped)
    {
        auto it = _frames.find(window);
        if (it == _frames.end())
            return;
        {
            const std::lock_guard<std::mutex> lock(_mutex);
            _cornerUnread.remove(window);
        }
        if (unmapped) {
            xcb_reparent_window(_c, window, _root, int16_t(it->place.x()), int16_t(it->place.y()));
            xcb_change_save_set(_c, XCB_SET_MODE_DELETE, window);
        }
        xcb_destroy_window(_c, it->frame);
        _frames.erase(it);
    }

    // A synthetic configure notification: the window's place on the screen.
    void tell(xcb_window_t window, const QRect& place)
    {
        xcb_configure_notify_event_t n;
        std::memset(&n, 0, sizeof n);
        n.response_type = XCB_CONFIGURE_NOTIFY;
        n.event = window;
        n.window = window;
        n.x = int16_t(place.x());
        n.y = int16_t(place.y());
        n.width = uint16_t(place.width());
        n.height = uint16_t(place.height());
        xcb_send_event(_c, 0, window, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&n));
    }

    xcb_connection_t* _c = nullptr;
    xcb_window_t _root = 0;
    xcb_window_t _quitWindow = 0;
    xcb_atom_t _pidAtom = XCB_ATOM_NONE;
    std::thread _thread;
    // Touched by the window manager's thread only.
    QHash<xcb_window_t, Frame> _frames;
    ClientSide _clientSide{this};
    // Shared with the suite's threads.
    mutable std::mutex _mutex;
    std::condition_variable _heard;
    bool _stopping = false;
    bool _clientSideInstalled = false;
    QHash<xcb_window_t, int> _takenIn;
    QSet<xcb_window_t> _cornerUnread;
};
