#include "playerwindow.h"

#include "standinlabel.h"

PlayerWindow::PlayerWindow(const QString& name, QWidget* panel, ModuleHost* host)
    : ModuleWindow(name, tr("Music"), panel, host)
{
    addStandInLabel(contentFrame(), tr("Music"));
}

void PlayerWindow::setNetProtoKiv(NetProtoKiv* proto)
{
    _proto = proto;
}

void PlayerWindow::addDrommelUrls(const QList<QUrl>&) {}

void PlayerWindow::addFile(const QString&, bool) {}

void PlayerWindow::oneShortcutChanged(const QString&, const BKeySequence&) {}
