#pragma once

#include "bwindow.h"

class BKeySequence;
class ModuleHost;
class QAbstractButton;

// The settings window as the shell sees it. The window lives in a library
// above the shell and derives from this; the shell calls these functions and
// connects these signals, nothing else of it.
class SettingsWindowBase : public BWindow
{
    Q_OBJECT

public:
    // The host is the application that made the window; null where a test
    // makes the window on its own.
    SettingsWindowBase(const QString& objectName, const QString& title, ModuleHost* host,
                       QWidget* parent = nullptr);
    ~SettingsWindowBase() override;

    ModuleHost* host() const { return _host; }

    // Reads every setting into the pages again (the tutorial changed some).
    virtual void updateUI() = 0;
    // Shows the page of that name.
    virtual void activatePage(const QString& name) = 0;
    // The widget the widget spy points at (null: none).
    virtual void spyWidget(QWidget* widget) = 0;

signals:
    void animationToggled(bool on);
    void miniMenuToggled(bool on);
    void oneShortcutChangedSignal(const QString& name, const BKeySequence& keys);
    void panelStickyToggled(bool on);

private:
    ModuleHost* _host = nullptr;
};
