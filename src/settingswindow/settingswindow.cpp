#include "settingswindow.h"

#include "standinlabel.h"

SettingsWindow::SettingsWindow(ModuleHost* host, QWidget* parent)
    : SettingsWindowBase(QStringLiteral("settingsWindow"), tr("Settings"), host, parent)
{
    addStandInLabel(contentFrame(), tr("Settings"));
}

void SettingsWindow::updateUI() {}

void SettingsWindow::activatePage(const QString&) {}

void SettingsWindow::spyWidget(QWidget*) {}
