#pragma once

#include "bwindow.h"

#include <QStringList>

class BKeySequence;

// The settings window. For now it only shows its name and records what the
// shell asks of it; the settings window itself replaces this.
class SettingsWindow : public BWindow
{
    Q_OBJECT

public:
    explicit SettingsWindow(QWidget* parent = nullptr);

    Q_INVOKABLE void updateUI();
    Q_INVOKABLE void activatePage(const QString& name);
    Q_INVOKABLE void spyWidget(QWidget* widget);

    QStringList calls() const { return _calls; }

signals:
    void animationToggled(bool on);
    void miniMenuToggled(bool on);
    void oneShortcutChangedSignal(const QString& name, const BKeySequence& keys);
    void panelStickyToggled(bool on);

private:
    QStringList _calls;
};
