#pragma once

// The tray's host for suites that build a TrayControl without the
// application: a login state the suite sets, and every operation asked of
// it recorded by name.
#include "traycontrol.h"

#include <QString>
#include <QStringList>

// Records each operation asked of it by name.
class TrayHostFake : public TrayHost
{
public:
    explicit TrayHostFake(QStringList* calls) : _calls(calls) {}

    bool logged = false;

    bool isLogged() const override { return logged; }
    bool isLogging() const override { return false; }
    QString domain() const override { return QStringLiteral("vantor.example"); }
    QString accountName() const override { return QStringLiteral("demo"); }
    BWindow* panel() const override { return nullptr; }
    QWidget* mascot() const override { return nullptr; }
    QWidget* loginWindow() const override { return nullptr; }

    void activatePanel() override { *_calls << QStringLiteral("activatePanel"); }
    void togglePanel() override { *_calls << QStringLiteral("togglePanel"); }
    void openWebUser() override { *_calls << QStringLiteral("openWebUser"); }
    void openWebHome() override { *_calls << QStringLiteral("openWebHome"); }
    void setMascotVisible(bool visible) override
    {
        *_calls << QStringLiteral("setMascotVisible %1").arg(visible ? "on" : "off");
    }
    void openSettings() override { *_calls << QStringLiteral("openSettings"); }
    void about() override { *_calls << QStringLiteral("about"); }
    void showHelp() override { *_calls << QStringLiteral("showHelp"); }
    void logout() override { *_calls << QStringLiteral("logout"); }
    void showLogin() override { *_calls << QStringLiteral("showLogin"); }
    void quit() override { *_calls << QStringLiteral("quit"); }

private:
    QStringList* _calls;
};
