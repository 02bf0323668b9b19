#pragma once

// A host for the settings window in tests: it answers like the application
// would and records what the window asked of it.
#include "bwindow.h"
#include "kivevent.h"
#include "settingshost.h"

#include <QHash>
#include <QPair>
#include <QPointer>
#include <QStringList>

#include <functional>

class FakeSettingsHost : public SettingsHost
{
public:
    bool expert = false;
    QString domainName = QStringLiteral("vantor.example");
    QPointer<BWindow> panel;
    QHash<QString, BWindow*> modules;

    QList<KivEventList> reportedEvents;
    QStringList clickableChanges; // "uploader 1"
    int musicPlayerRequests = 0;
    QList<bool> spyStates;
    // The player's shortcut names and defaults (none: no player window).
    QStringList shortcutNames;
    QHash<QString, BKeySequence> defaultShortcuts;
    // The folder the next folder choice answers, and the start folders asked.
    QString folderAnswer;
    QStringList folderStarts;
    bool working = false;
    // The player's media cache when set (the real one); none without.
    std::function<bool(const QString&, const QString&)> cacheMerge;
    std::function<void()> cacheReload;
    QList<QPair<bool, bool>> factoryCalls;
    // "name opacity" in the order the window set them.
    QStringList opacities;

    bool expertMode() const override { return expert; }
    QString domain() const override { return domainName; }
    BWindow* panelWindow() const override { return panel; }
    QStringList moduleNames() const override { return modules.keys(); }
    BWindow* moduleWindow(const QString& name) const override { return modules.value(name); }
    void setListItemUrlClickable(const QString& module, bool clickable) override
    {
        clickableChanges << module + (clickable ? QStringLiteral(" 1") : QStringLiteral(" 0"));
    }
    QString translateLabel(const QString& text) const override
    {
        return QString(text).replace(QStringLiteral("${appName}"), QStringLiteral("VantorKiv"));
    }
    void loginFormLabels(BLoginForm*) override {}
    void kivEvents(const KivEventList& events) override { reportedEvents << events; }
    void setAsMusicPlayer() override { ++musicPlayerRequests; }
    void setSpyEnabled(bool enabled) override { spyStates << enabled; }
    void spyBGeomChanged(const QString&) override {}
    QStringList playerShortcutNames() const override { return shortcutNames; }
    BKeySequence playerDefaultShortcut(const QString& name) const override
    {
        return defaultShortcuts.value(name);
    }
    QString chooseFolder(QWidget*, const QString& start) override
    {
        folderStarts << start;
        return folderAnswer;
    }
    bool mergeMediaCache(const QString& oldFolder, const QString& newFolder) override
    {
        return cacheMerge && cacheMerge(oldFolder, newFolder);
    }
    void reloadMediaCache() override
    {
        if (cacheReload)
            cacheReload();
    }
    bool anyModuleIsWorking() const override { return working; }
    void factorySetting(bool deleteUsersInfo, bool deleteQueues) override
    {
        factoryCalls << qMakePair(deleteUsersInfo, deleteQueues);
    }
    void setElementOpacity(const QString& name, double opacity) override
    {
        opacities << QStringLiteral("%1 %2").arg(name).arg(opacity);
    }

    // The names of every reported event, in order.
    QStringList eventNames() const
    {
        QStringList names;
        for (const KivEventList& list : reportedEvents)
            for (const KivEvent& e : list)
                names << e.name;
        return names;
    }
};
