#pragma once

#include "application.h"

// The makers of the windows that live above the shell, registered by the
// program before it builds the application object.
QHash<QString, Application::ModuleFactory>& applicationModuleFactories();
Application::WidgetFactory& applicationSettingsWindowFactory();
Application::WidgetFactory& applicationAnimationFactory();

class ShellServices;
// The application's answers to the service protocol's questions.
ShellServices* createApplicationShellServices(Application* application);
