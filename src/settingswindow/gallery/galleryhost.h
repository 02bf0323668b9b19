#pragma once

// The settings window's host for the programs that show it without the
// client around it (the gallery, the benchmark): a panel and nothing else.
#include "bwindow.h"
#include "settingshost.h"

#include <QString>

class GalleryHost : public SettingsHost
{
public:
    bool expert = false;
    BWindow panel;
    bool expertMode() const override { return expert; }
    QString domain() const override { return QStringLiteral("vantor.example"); }
    BWindow* panelWindow() const override { return const_cast<BWindow*>(&panel); }
    QStringList moduleNames() const override { return {}; }
    BWindow* moduleWindow(const QString&) const override { return nullptr; }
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
