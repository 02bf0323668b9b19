#pragma once

#include <QList>
#include <QString>

// The decisions behind the tray icon, the logo overlay and a few small
// services of the application, kept apart from the widgets so that they can
// be checked without a desktop.
namespace ShellTray {

// One module's line of the tray tooltip.
struct ModuleLine
{
    QString title;
    QString status;
};

// The tray icon's picture name and tooltip.
struct State
{
    QString picture;
    QString toolTip;
};

// What the tray shows: logging in wins over logged in; uploading and
// downloading add to the picture name; every module with a status adds one
// line (secrets in a status are masked).
// While logged in with transfers waiting for the connection to come back,
// the picture and the first line say so.
State state(const QString& appTitle, bool logging, bool logged, bool uploading, bool downloading,
            const QList<ModuleLine>& modules, bool waitingForConnection = false);

// The logo overlay's next name: none while logged in, else the two
// no-connection pictures in turn.
QString nextConnectionOverlay(bool logged, const QString& current);

// The application's title, or its name when the title is empty.
QString appTitle();

// Every "${appName}" in text replaced by title (case-sensitive).
QString withAppName(const QString& text, const QString& title);

// The JPEG quality of a quality name ("low", "normal", "good", "high",
// "best", any letter case); any other name gives fallback.
int imageQualityFromName(const QString& name, int fallback);

} // namespace ShellTray
