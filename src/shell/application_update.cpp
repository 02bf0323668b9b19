// The application's forwarders to its use of the updater, and the upgrade
// hook of the application base.
#include "application.h"

#include "shellupdates.h"

UUpdater* Application::updater() const
{
    return _updates->updater();
}

void Application::applyUpdateConfiguration()
{
    _updates->applyConfiguration();
}

void Application::downloadUpdate()
{
    _updates->downloadUpdate();
}

void Application::about()
{
    _updates->about();
}

void Application::doUpdateNow()
{
    _updates->doUpdateNow();
}

void Application::showUpdateSuccessNotification()
{
    _updates->showSuccessNotice();
}

bool Application::updatePreCheck(Version previous, Version current)
{
    BaseApplication::updatePreCheck(previous, current);
    ShellUpdates::migrateSettings(configuration(), previous, current, datalocation);
    return true;
}
