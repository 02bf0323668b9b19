#pragma once

#include <QString>

#include <functional>

// Small system and desktop helpers shared by both programs.

// The platform's name in package and update lists: "linux".
QString architectureName();

// The remaining time of a transfer as a short text ("42s", "3m 05s",
// "2h 07m", "1d 03h"); "--" when the rate (bytes per second) is below the
// minimum rate or not above zero.
QString etaString(qint64 rate, qint64 remaining, qint64 minimumRate);

// The skin's style sheet ":/skin/<name>.css": a null text for an empty
// name, an empty text when there is no such sheet.
QString load_css_file(const QString& name);
QString load_css(const QString& name);

// Joining the program's output to a console: nothing to do on this platform.
void redirectIoToConsole();

// Runs `make` with the application's plug-in folders hidden, so that the
// objects it makes find no plug-ins to load; the folders are back after.
void withoutPluginFolders(const std::function<void()>& make);
