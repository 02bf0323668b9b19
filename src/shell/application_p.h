#pragma once

#include "application.h"

// The makers of the windows that live above the shell, registered by the
// program before it builds the application object.
Application::SettingsWindowFactory& applicationSettingsWindowFactory();
Application::MascotFactory& applicationAnimationFactory();

// The application's answers to what a module may ask of it.
ModuleHost* createApplicationModuleHost(Application* application);

class ShellServices;
// The application's answers to the service protocol's questions.
ShellServices* createApplicationShellServices(Application* application);

class TrayHost;
class RoutingHost;
// What the tray and the menus, and the remote commands and the URL routing,
// ask of the application.
TrayHost* createApplicationTrayHost(Application* application);
RoutingHost* createApplicationRoutingHost(Application* application);
