#include "settingswindow.h"

#include "standinlabel.h"

SettingsWindow::SettingsWindow(QWidget* parent)
    : BWindow(QStringLiteral("settingsWindow"), tr("Settings"), parent, Qt::Window)
{
    addStandInLabel(contentFrame(), tr("Settings"));
}

void SettingsWindow::updateUI()
{
    _calls << QStringLiteral("updateUI");
}

void SettingsWindow::activatePage(const QString& name)
{
    _calls << QStringLiteral("activatePage ") + name;
}

void SettingsWindow::spyWidget(QWidget* widget)
{
    _calls << QStringLiteral("spyWidget ") + (widget ? widget->objectName() : QString());
}
