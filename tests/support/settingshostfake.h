#pragma once

// A host for the settings window in tests: it answers like the application
// would and records what the window asked of it.
#include "bwindow.h"
#include "kivevent.h"
#include "settingshost.h"

#include <QHash>
#include <QPointer>
#include <QStringList>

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
