#pragma once

#include "bnotification.h"
#include "version.h"

class BMessageBox;
class QPushButton;
class QWidget;
class UUpdaterChangeLog;

// What the user sees of updates: the reminder of a downloaded update, the
// notice after a successful one, and the about window with the newest
// release the repository knows and its change log.
namespace UpdateNotices {

// The client's own version.
Version clientVersion();

// "New updates available" with its "&Update now" button, which runs
// updateNow while the receiver lives.
BNotification reminder(QObject* receiver, std::function<void()> updateNow);
BNotification success(QObject* sender);

// How the about window and the tray's version box name the program: the
// application title and the product's generation.
QString programName(const QString& title);

// The newest release to show: the repository's, never below our own.
Version shownRelease(const Version& repositoryRelease);
// The about window's text for the application title and the release.
QString aboutText(const QString& title, const Version& release);
// The about window (object name "AboutWindow"), not yet shown; with a change
// log it offers the "changelog" button that shows the entries up to the
// release.
BMessageBox* createAboutWindow(const QString& title, const Version& release,
                               const UUpdaterChangeLog* changeLog);
// Fits the window's height to what it shows; the button gets the arrow of
// its state.
void fitAboutWindow(QWidget* window, QPushButton* button);

} // namespace UpdateNotices
