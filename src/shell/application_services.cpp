// Protocol access, client events, download folders, web pages and the
// hand-forced upload file server.
#include "application.h"

#include "blabel.h"
#include "moduletargets.h"
#include "modulewindow.h"
#include "netmanager.h"
#include "netprotokiv.h"
#include "settings.h"
#include "tutorial.h"
#include "vantorkiv.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

// Null before the network manager exists, or when its "kiv" module is not a NetProtoKiv. Every
// caller in this file tests for that.
NetProtoKiv* Application::protoKiv() const
{
    if (!_netManager)
        return nullptr;
    return qobject_cast<NetProtoKiv*>(_netManager->module(QStringLiteral("kiv")));
}

// Events are dropped silently while there is no protocol object.
void Application::kivEvent(const QString& name, const QVariant& value)
{
    if (NetProtoKiv* proto = protoKiv())
        proto->kivEvent(name, value);
}

void Application::kivEvents(const KivEventList& events)
{
    if (NetProtoKiv* proto = protoKiv())
        proto->kivEvents(events);
}

bool Application::isQueuingPossible() const
{
    NetProtoKiv* proto = protoKiv();
    return proto && proto->isQueuingPossible();
}

bool Application::isLogging() const
{
    NetProtoKiv* proto = protoKiv();
    if (!proto)
        return false;
    // Also counts as logging while a delayed login is still waiting and no login has succeeded
    // yet.
    return proto->isLogging() || (!proto->isLogged() && proto->isDelayedLoginPending());
}

QString Application::defaultDownloadFolder() const
{
    // An empty documents location ends up as "/" after the slash is appended.
    QString folder =
        QDir::fromNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString Application::defaultAppDownloadFolder() const
{
    QString folder = defaultDownloadFolder();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    // The folder name is the title if there is one, otherwise the application name, and it has no
    // trailing slash.
    return folder + (apptitle.isEmpty() ? appname : apptitle);
}

QStringList Application::lastUsedFolders(const QString&)
{
    // The key is ignored: every caller shares one folder history.
    return Settings::historyFolders.get();
}

void Application::setLastUsedFolders(const QString& key, const QStringList& folders)
{
    // The new folders come first, in their given order, followed by the old ones that are not
    // already present, and duplicates are dropped. For example, new {B,A} with history {A,C} and
    // limit 2 gives {B,A,C}, which is cut to {B,A}. A negative limit keeps everything. The list is
    // saved at once.
    QStringList list;
    for (const QString& f : folders) {
        if (!list.contains(f))
            list << f;
    }
    for (const QString& f : lastUsedFolders(key)) {
        if (!list.contains(f))
            list << f;
    }
    const int limit = Settings::historyFoldersLimit.get();
    if (limit >= 0 && limit < list.size())
        list = list.mid(0, limit);
    Settings::historyFolders.set(list);
    Settings::save();
}

void Application::showHelp(const QString& page)
{
    if (!_tutorial)
        return;
    // An empty page name opens "help". Nothing opens while there is no tutorial.
    _tutorial->showPage(page.isEmpty() ? QStringLiteral("help") : page, QPixmap(), true);
}

void Application::openWebHome()
{
    if (NetProtoKiv* proto = protoKiv())
        openUrl(QUrl(proto->webServiceUrl()));
}

void Application::openWebUser()
{
    if (NetProtoKiv* proto = protoKiv())
        // The account name is one path segment: a "?", "#" or "/" in it must
        // not change which page opens.
        openUrl(QUrl(proto->webServiceUrl() + QString::fromLatin1(QUrl::toPercentEncoding(proto->userName())),
                     QUrl::StrictMode));
}

void Application::sendFeedback()
{
    if (NetProtoKiv* proto = protoKiv())
        openUrl(QUrl(proto->webServiceUrl() + QStringLiteral("VantorKivOpinia.aspx")));
}

void Application::displayFileServerOverride(const QString& name)
{
    // Acts only while the file server is forced. It then passes the name to the uploader and shows
    // the extra widgets, and the panel's widget is made non-interactive.
    if (!_fileServerOverride)
        return;
    if (ModuleWindow* uploader = _modules->uploaderWindow()) {
        if (UploadTarget* target = _modules->uploader())
            target->setForcedFileServer(name);
        if (uploader->extraWidget())
            uploader->extraWidget()->show();
    }
    if (_panel && _panel->extraWidget()) {
        _panel->extraWidget()->show();
        _panel->extraWidget()->setTextInteractionFlags(Qt::NoTextInteraction);
    }
}

void Application::forcedFileServerChanged(const QString& name)
{
    if (!_fileServerOverride)
        return;
    QString server = name;
    // A bare number, or one with an "s" before it, becomes a host in the client's domain. For
    // example, "12" or "s12" becomes "s12." followed by _domain.
    static const QRegularExpression numbered(QStringLiteral("^s?(\\d+)$"));
    const QRegularExpressionMatch m = numbered.match(name);
    if (m.hasMatch())
        server = QStringLiteral("s") + m.captured(1) + QLatin1Char('.') + _domain;
    if (NetProtoKiv* proto = protoKiv())
        proto->setForcedFileServer(server.contains(QLatin1Char(':')) ? server
                                                                     : server + QStringLiteral(":8084"));
    if (_panel && _panel->extraWidget()) {
        const int dot = server.indexOf(QLatin1Char('.'));
        // The label shows the server without the port, with the part before the first dot in bold.
        // For example, "s12.d" shows as "<b>s12</b>.d".
        _panel->extraWidget()->setText(dot < 0 ? QStringLiteral("<b>") + server + QStringLiteral("</b>")
                                               : QStringLiteral("<b>") + server.left(dot) +
                                                     QStringLiteral("</b>.") + server.mid(dot + 1));
    }
}
