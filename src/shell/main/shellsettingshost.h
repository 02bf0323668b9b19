/*
 * Implements the settings window's host by forwarding each call to the Application it was built
 * with, and re-emits two of the application's signals as its own. Most methods are one-line
 * pass-throughs. The module-specific ones look up the window by name and cast it to the concrete
 * uploader, downloader or player class; when the cast fails they do nothing or return an empty
 * value. The Application pointer is not owned and is dereferenced in every method, so it must
 * outlive the host.
 */
#pragma once

// What the settings window asks of the client's application object: the one
// place where the window meets the shell.
#include "application.h"
#include "downloaderwindow.h"
#include "modulewindow.h"
#include "playerwindow.h"
#include "settingshost.h"
#include "uploaderwindow.h"
#include "vantorkiv.h"

class ShellSettingsHost : public SettingsHost
{
public:
    explicit ShellSettingsHost(Application* application) : _app(application)
    {
        // These are signal-to-signal connections: the settings window hears the application's
        // announcements through the host alone.
        connect(_app, &Application::animationVisibilityChanged, this,
                &SettingsHost::animationVisibilityChanged);
        connect(_app, &Application::browserIntegrationStatus, this, &SettingsHost::browserIntegrationStatus);
    }

    // Any nonzero expert level counts as expert mode.
    bool expertMode() const override { return _app->expertLevel() != 0; }
    QString domain() const override { return _app->domain(); }
    BWindow* panelWindow() const override { return _app->panel(); }
    QStringList moduleNames() const override { return _app->moduleWindowNameList(); }
    BWindow* moduleWindow(const QString& name) const override { return _app->moduleWindow(name); }
    void setListItemUrlClickable(const QString& module, bool clickable) override
    {
        // The uploader cast is tried first. A name with no window, or whose window is neither an
        // uploader nor a downloader, is ignored.
        if (auto* up = qobject_cast<UploaderWindow*>(_app->moduleWindow(module)))
            up->setListItemUrlClickable(clickable);
        else if (auto* down = qobject_cast<DownloaderWindow*>(_app->moduleWindow(module)))
            down->setListItemUrlClickable(clickable);
    }
    QString translateLabel(const QString& text) const override { return _app->translateLabel(text); }
    void loginFormLabels(BLoginForm* form) override { _app->loginFormLabels(form); }
    void kivEvents(const KivEventList& events) override { _app->kivEvents(events); }
    void setAsMusicPlayer() override { _app->setAsMusicPlayer(); }
    // Maps onto the application's spyEnabled; the two names differ.
    void setSpyEnabled(bool enabled) override { _app->spyEnabled(enabled); }
    void spyBGeomChanged(const QString& value) override { _app->spyBGeomChanged(value); }
    QStringList playerShortcutNames() const override
    {
        // With no player window, or one that is not a PlayerWindow, the list is empty;
        // playerDefaultShortcut gives an empty sequence in the same case.
        auto* player = qobject_cast<PlayerWindow*>(_app->modules()->playerWindow());
        return player ? player->shortcutNames() : QStringList();
    }
    BKeySequence playerDefaultShortcut(const QString& name) const override
    {
        auto* player = qobject_cast<PlayerWindow*>(_app->modules()->playerWindow());
        return player ? BKeySequence(player->defaultShortcut(name)) : BKeySequence();
    }
    bool anyModuleIsWorking() const override { return _app->anyModuleIsWorking(); }
    void factorySetting(bool deleteUsersInfo, bool deleteQueues) override
    {
        _app->factorySetting(deleteUsersInfo, deleteQueues);
    }
    void setElementOpacity(const QString& name, double opacity) override
    {
        _app->setElementOpacity(name, opacity);
    }

private:
    Application* _app;
};
