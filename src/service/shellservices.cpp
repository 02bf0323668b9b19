/*
 * Keeps one registered ShellServices in a file-level pointer. Its base answers stand when a
 * subclass does not override them: every state query reports nothing happening, the module name is
 * empty, and the settings calls do nothing.
 */
#include "shellservices.h"

namespace {
ShellServices* g_instance = nullptr;
}

ShellServices::ShellServices(QObject* parent) : QObject(parent) {}

ShellServices::~ShellServices()
{
    // Keeps instance() from returning a destroyed object; any other registered object stays
    // registered.
    if (g_instance == this)
        g_instance = nullptr;
}

bool ShellServices::isUploading() const
{
    return false;
}

bool ShellServices::isPlaying() const
{
    return false;
}

bool ShellServices::isDownloading() const
{
    return false;
}

QString ShellServices::activeModuleName() const
{
    return QString();
}

bool ShellServices::isPanelVisible() const
{
    return false;
}

bool ShellServices::isAnimationVisible() const
{
    return false;
}

void ShellServices::applyConf() {}

void ShellServices::acceptSettingsChange() {}

void ShellServices::updateSettingsWindow() {}

void ShellServices::setInstance(ShellServices* services)
{
    g_instance = services;
}

ShellServices* ShellServices::instance()
{
    return g_instance;
}
