/*
 * Works out what the tray icon shows from the login and transfer state, alternates the
 * no-connection logo overlay, and provides small text and image-quality helpers. state() picks one
 * base picture by priority, adds transfer suffixes except in the connection-problem case, then
 * appends one line per module that has a status. All functions are free and keep no state, so they
 * can be called in any order.
 */
#include "shelltray.h"

#include "appinfo.h"
#include "redact.h"

#include <QCoreApplication>

namespace ShellTray {

namespace {

// A status names files and addresses: the tooltip is on screen, so
// whatever a module puts there passes the same mask as the log.
void appendModuleLines(State* s, const QList<ModuleLine>& modules)
{
    for (const ModuleLine& m : modules) {
        // Modules with an empty status are skipped, so they add no blank lines to the tooltip.
        if (!m.status.isEmpty())
            s->toolTip += QLatin1Char('\n') + m.title + QStringLiteral(": ") + Redact::text(m.status);
    }
}

} // namespace

State state(const QString& appTitle, bool logging, bool logged, bool uploading, bool downloading,
            const QList<ModuleLine>& modules, bool waitingForConnection)
{
    State s;
    QString text;
    // Logging in takes priority over every other flag, including waitingForConnection.
    if (logging) {
        s.picture = QStringLiteral("systray.logging");
        text = QCoreApplication::translate("Application", "Connecting");
    } else if (logged && waitingForConnection) {
        // The transfers' own retries bring them back; the picture only
        // tells the user why nothing moves meanwhile.
        s.picture = QStringLiteral("systray.problem");
        text = QCoreApplication::translate("Application",
                                           "Connection problem: transfers wait for the service and retry");
        s.toolTip = appTitle + QStringLiteral(" - ") + text;
        appendModuleLines(&s, modules);
        // Returns early, so the problem picture never gets the uploading or downloading suffix.
        return s;
    } else if (logged) {
        s.picture = QStringLiteral("systray.online");
        text = QCoreApplication::translate("Application", "Connected");
    } else {
        s.picture = QStringLiteral("systray.offline");
        text = QCoreApplication::translate("Application", "Disconnected");
    }
    // The suffixes stack in a fixed order: logged in, uploading and downloading gives
    // "systray.online.uploading.downloading".
    if (uploading)
        s.picture += QStringLiteral(".uploading");
    if (downloading)
        s.picture += QStringLiteral(".downloading");
    s.toolTip = appTitle + QStringLiteral(" - ") + text;
    appendModuleLines(&s, modules);
    return s;
}

QString nextConnectionOverlay(bool logged, const QString& current)
{
    if (logged)
        return QString();
    // The caller passes the current overlay. "noconnection" yields "noconnection-dim", and
    // anything else (including empty) yields "noconnection", so repeated calls alternate.
    return current == QLatin1String("noconnection") ? QStringLiteral("noconnection-dim")
                                                    : QStringLiteral("noconnection");
}

QString appTitle()
{
    return AppInfo::apptitle.isEmpty() ? AppInfo::appname : AppInfo::apptitle;
}

QString withAppName(const QString& text, const QString& title)
{
    QString out = text;
    return out.replace(QStringLiteral("${appName}"), title, Qt::CaseSensitive);
}

int imageQualityFromName(const QString& name, int fallback)
{
    // Lower-casing first makes "Normal" match "normal" and return 70.
    const QString n = name.toLower();
    if (n == QLatin1String("low"))
        return 40;
    if (n == QLatin1String("normal"))
        return 70;
    if (n == QLatin1String("good"))
        return 85;
    if (n == QLatin1String("high"))
        return 95;
    if (n == QLatin1String("best"))
        return 100;
    return fallback;
}

} // namespace ShellTray
