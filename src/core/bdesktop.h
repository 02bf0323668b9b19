#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>

class QWidget;

// The desktop: screens, the login item, the file manager and the power state.
class BDesktop
{
public:
    // One screen: its full area and the part that windows may use.
    struct Screen
    {
        QRect geometry;
        QRect available;
    };
    // Where the screens come from: the desktop's own, unless a layout was
    // set (tests set theirs; the first screen of it is the primary one).
    // Clearing it gives the desktop's screens back.
    static void setScreenLayout(const QList<Screen>& screens);
    static void clearScreenLayout();
    static bool hasScreenLayout();

    static int screenCount();
    // A screen's full geometry; -1 is the primary screen. Null for a screen
    // that does not exist.
    static QRect screenGeometry(int screen);
    // The part of a screen that windows may use: the whole work area,
    // without the panels and docks on any of its edges.
    static QRect availableGeometry(int screen);
    // The screen that holds the point, else the primary one (-1 when there
    // is no screen).
    static int screenNumber(const QPoint& globalPoint);
    // The rectangle with each edge pulled inside the usable area of the
    // screen that shows the widget; edges only move inwards. Lives with the
    // widgets (appbase), as it needs the widget's screen.
    static QRect fitDesktopGeometry(QWidget* widget, const QRect& rect);
    // The same against a given area.
    static QRect fitIntoArea(const QRect& rect, const QRect& area);
    // The union of every screen's full (true) or usable (false) area, and
    // its bounding rectangle.
    static QRegion desktopRegion(bool full);
    static QRect desktopRect(bool full);

    // Ask the system to power off or sleep; 0 when asked, else an error code.
    static int shutdownSystem();
    static int suspendSystem();

    // Whether the login item starts this program (the argument is unused).
    static bool isAutostartEnabled(bool unused = false);
    // Stores the setting in the user settings and brings the login item in
    // line with it; answers whether the login item now matches.
    static bool setAutostartEnabled(bool enabled);

    // Shows the file selected in the file manager; false when it does not
    // exist or nothing could show it.
    static bool showFileOnHardDrive(const QString& path);
};
