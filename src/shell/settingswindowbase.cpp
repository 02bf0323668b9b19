/*
 * Constructs the settings-window base as a top-level window and keeps the host pointer it was
 * given.
 */
#include "settingswindowbase.h"

SettingsWindowBase::SettingsWindowBase(const QString& objectName, const QString& title, ModuleHost* host,
                                       QWidget* parent)
    : BWindow(objectName, title, parent, Qt::Window), _host(host)
{
}

SettingsWindowBase::~SettingsWindowBase() = default;
