#pragma once

#include "grabwidget.h"

#include <QObject>
#include <QString>
#include <QStringList>

class BLoginForm;
class BWindow;
class KivEventList;

// What the settings window asks of the application it lives in. The program
// hands the window one implementation; tests hand it a fake. Everything the
// window needs of the shell goes through here, typed.
class SettingsHost : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~SettingsHost() override;

    // Started with "--h4x0r" or "--chakier".
    virtual bool expertMode() const = 0;
    // The service's domain name (texts and addresses of the Tests tab).
    virtual QString domain() const = 0;
    // The panel window; null when there is none.
    virtual BWindow* panelWindow() const = 0;
    // The registered module windows by name ("uploader", "player",
    // "downloader"); null for a module that is not there.
    virtual QStringList moduleNames() const = 0;
    virtual BWindow* moduleWindow(const QString& name) const = 0;
    // Whether the links of a module's file list can be clicked.
    virtual void setListItemUrlClickable(const QString& module, bool clickable) = 0;
    // "${appName}" in a text becomes the application's title.
    virtual QString translateLabel(const QString& text) const = 0;
    // The shell's texts and links of a login form.
    virtual void loginFormLabels(BLoginForm* form) = 0;
    // Reports events to the service.
    virtual void kivEvents(const KivEventList& events) = 0;
    // Makes the client the default music player (it tells the user).
    virtual void setAsMusicPlayer() = 0;
    // The widget spy of the application.
    virtual void setSpyEnabled(bool enabled) = 0;
    virtual void spyBGeomChanged(const QString& value) = 0;

    // The shortcut names the player window registers, in its order, and the
    // default of each; none without a player window.
    virtual QStringList playerShortcutNames() const { return {}; }
    virtual BKeySequence playerDefaultShortcut(const QString&) const { return {}; }
    // Asks for a folder (the platform's folder choice, starting in `start`);
    // empty when the user chose none.
    virtual QString chooseFolder(QWidget* parent, const QString& start);
    // The player's media cache. Moves the cache of one folder into another
    // with a progress window and merges their indexes; true when the cache
    // may be taken as living in the new folder, false when it stays in the
    // old one (also without a player).
    virtual bool mergeMediaCache(const QString& oldFolder, const QString& newFolder);
    // Reads the cache's index again from the folder the settings name.
    virtual void reloadMediaCache() {}
    // Whether a module transfers or plays now.
    virtual bool anyModuleIsWorking() const { return false; }
    // Resets every setting to the factory values; the first argument drops
    // the remembered accounts, the second the transfer queues.
    virtual void factorySetting(bool deleteUsersInfo, bool deleteQueues) = 0;
    // The window opacity of "panel", "animation" (the mascot) or "modules".
    virtual void setElementOpacity(const QString& name, double opacity) = 0;

signals:
    // The mascot was shown or hidden.
    void animationVisibilityChanged(bool visible);
    // An attempt to install or remove browser plug-ins ended.
    void browserIntegrationStatus(bool success);
};
