#pragma once

#include <QPoint>

// What the window system reports of the place of a docked window (the
// panel, a module window) that has just been shown.
//
// A window manager that takes a newly mapped window in puts it into a frame
// that starts at the corner of the screen and is moved to the window's place
// afterwards; a report read in between (Qt asks where the window is when it
// hears of the reparenting) gives the corner, and a report of an older place
// can arrive after a newer place was asked for. Such a report is no move of
// the user's (the user moves these windows by dragging them, which the
// client does itself): passed on, the other windows of the group would jump
// away by the window's whole distance from the corner, and the client would
// keep a place for the window that the screen does not show. The window goes
// back where the client put it instead.
//
// The first report of the place the client chose confirms it; so does a
// place reported twice in a row (the window manager insists on it). From
// then on, until the window is hidden, reports are moves again.
class PlaceReports
{
public:
    // Whether the window, kept at `kept`, goes back there on a report of
    // `reported`.
    bool putBack(const QPoint& reported, const QPoint& kept)
    {
        if (_confirmed)
            return false;
        if (reported == kept || (_reported && reported == _lastReported)) {
            _confirmed = true;
            return false;
        }
        _reported = true;
        _lastReported = reported;
        return true;
    }

    // The window was hidden: its next showing is taken in afresh.
    void reset() { *this = PlaceReports(); }

private:
    bool _confirmed = false;
    bool _reported = false;
    QPoint _lastReported;
};
