#pragma once

#include "settingswindowbase.h"

// The settings window. For now it only shows its name; the settings window
// itself replaces this.
class SettingsWindow : public SettingsWindowBase
{
    Q_OBJECT

public:
    explicit SettingsWindow(ModuleHost* host, QWidget* parent = nullptr);

    void updateUI() override;
    void activatePage(const QString& name) override;
    void spyWidget(QWidget* widget) override;
};
