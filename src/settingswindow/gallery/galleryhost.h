#pragma once

// The settings window's host for the programs that show it without the
// client around it (the gallery, the benchmark): a panel and nothing else.
#include "bwindow.h"
#include "settingshost.h"

#include <QHash>
#include <QString>

class GalleryHost : public SettingsHost
{
public:
    bool expert = false;
    BWindow panel;
    // Module windows to stand beside the settings window, by name.
    QHash<QString, BWindow*> modules;
    // When set, the folder choice answers it without a dialog.
    QString folderAnswer;
    bool expertMode() const override { return expert; }
    QString domain() const override { return QStringLiteral("vantor.example"); }
    BWindow* panelWindow() const override { return const_cast<BWindow*>(&panel); }
    QStringList moduleNames() const override { return modules.keys(); }
    BWindow* moduleWindow(const QString& name) const override { return modules.value(name); }
    QString chooseFolder(QWidget* parent, const QString& start) override
    {
        return folderAnswer.isEmpty() ? SettingsHost::chooseFolder(parent, start) : folderAnswer;
    }
    void setListItemUrlClickable(const QString&, bool) override {}
    QString translateLabel(const QString& text) const override
    {
        return QString(text).replace(QStringLiteral("${appName}"), QStringLiteral("VantorKiv"));
    }
    void loginFormLabels(BLoginForm*) override {}
    void kivEvents(const KivEventList&) override {}
    void setAsMusicPlayer() override {}
    void setSpyEnabled(bool) override {}
    void spyBGeomChanged(const QString&) override {}
    void factorySetting(bool, bool) override {}
    void setElementOpacity(const QString&, double) override {}
};
