#include "playerwindow.h"

#include "grabwidget.h"
#include "standinlabel.h"

PlayerWindow::PlayerWindow(const QString& name, QWidget* panel) : ModuleWindow(name, tr("Music"), panel)
{
    addStandInLabel(contentFrame(), tr("Music"));
}

void PlayerWindow::setNetProtoKiv(NetProtoKiv* proto)
{
    _proto = proto;
    _calls << QStringLiteral("setNetProtoKiv");
}

void PlayerWindow::addDrommelUrls(const QList<QUrl>& urls)
{
    QStringList texts;
    for (const QUrl& u : urls)
        texts << u.toString();
    _calls << QStringLiteral("addDrommelUrls ") + texts.join(QLatin1Char(' '));
}

void PlayerWindow::addFile(const QString& url, bool play)
{
    _calls << QStringLiteral("addFile %1 ").arg(play) + url;
}

void PlayerWindow::oneShortcutChanged(const QString& name, const BKeySequence& keys)
{
    _calls << QStringLiteral("oneShortcutChanged ") + name + QLatin1Char(' ') + keys.toString();
}
