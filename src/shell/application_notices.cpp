// Small services of the application for the modules, the settings window
// and the menus: notification pop-ups under the user's switches, tray
// balloons, opening the settings, the application's name in labels, JPEG
// quality, the default music player, and two developer aids (a test
// notification and a widget spy for geometry expressions).
#include "application.h"

#include "bdebug.h"
#include "bdesktop.h"
#include "bmessagebox.h"
#include "bnotificationhintmanager.h"
#include "platform.h"
#include "settings.h"
#include "settingswindowbase.h"
#include "shelltray.h"
#include "trayicon.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QLabel>
#include <QTimer>

void Application::postNotification(const BNotification& notification)
{
    if (!Settings::notificationsGlobal.get())
        return;
    if (!Settings::notificationShown(notification.name).get())
        return;
    if (hintManager)
        hintManager->showMessage(notification);
}

void Application::showDesktopMessage(const QString& title, const QString& message)
{
    TrayIcon* icon = _tray->icon();
    if (!Settings::appearanceBaloontipShow.get() || !icon)
        return;
    icon->showMessage(title, message, QSystemTrayIcon::Information,
                      Settings::appearanceBaloontipTimeout.get() * 1000);
}

void Application::settingsOpen(const QString& page)
{
    if (!settingsWindow())
        return;
    if (!_settingsWindow->isVisible()) {
        // A cancel of the window restores what was there before it opened.
        initSettingsChange();
        _settingsWindow->show();
    }
    _settingsWindow->raise();
    _settingsWindow->activateWindow();
    if (!page.isEmpty())
        _settingsWindow->activatePage(page);
    setAutostart(Settings::applicationAutostart.get());
}

QString Application::translateLabel(const QString& text) const
{
    return ShellTray::withAppName(text, ShellTray::appTitle());
}

void Application::translateLabel(QWidget* widget) const
{
    if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(translateLabel(label->text()));
    else if (auto* box = qobject_cast<QCheckBox*>(widget))
        box->setText(translateLabel(box->text()));
}

int Application::jpegQuality() const
{
    return Settings::appearanceJpegQuality.get();
}

int Application::imageQualityFromName(const QString& name) const
{
    return ShellTray::imageQualityFromName(name, jpegQuality());
}

void Application::setAsMusicPlayer(bool verbose)
{
    // Registered with the desktop for the audio types the player plays,
    // through the entry installed with the program; the user hears what
    // the desktop answered.
    Platform::defaultApplications()->setDefault(
        QStringLiteral("vantorkiv.desktop"), _supportedMusicMimeTypes, this,
        [this, verbose](bool ok, const QString& error) {
            if (ok)
                Settings::playerDefaultPlayer.set(true);
            if (!verbose)
                return;
            const QString name = ShellTray::appTitle();
            const QString title =
                tr("%1 - Information", "set as music player message: title; %1 = ${appName}").arg(name);
            QWidget* over = _settingsWindow && _settingsWindow->isVisible() ? _settingsWindow : nullptr;
            if (ok)
                BMessageBox::information(over, title,
                                         tr("%1 is now set as default music player on this computer.",
                                            "set as music player message: text; %1 = ${appName}")
                                             .arg(name),
                                         QMessageBox::Ok);
            else
                BMessageBox::warning(over, title,
                                     tr("%1 could not be set as default music player: %2.",
                                        "set as music player message: text; %1 = ${appName}, %2 = why")
                                         .arg(name, error),
                                     QMessageBox::Ok);
        });
}

bool Application::checkDefaultPlayer() const
{
    return Settings::playerDefaultPlayer.get();
}

void Application::showTestTooltip()
{
    if (!Settings::debugShowTestTooltip.get())
        return;
    BNotification n(QStringLiteral("appTest"), QStringLiteral(":/skin/downloader/logo.png"), this);
    n.setTitle(QT_TRANSLATE_NOOP("Application", "Test notification"));
    n.setText(QT_TRANSLATE_NOOP("Application", "Press the button for the next one."));
    BNotificationAction action(QStringLiteral("test"));
    action.button = QDialogButtonBox::Ok;
    action.text = QStringLiteral("test button");
    action.setHandler(this, &Application::showTestTooltip);
    n.actions << action;
    // Shown directly: the switches of the user do not apply to it.
    if (hintManager)
        hintManager->showMessage(n);
}

// --- widget spy -----------------------------------------------------------------------

namespace {
void tellSettingsWindow(SettingsWindowBase* settings, QWidget* widget)
{
    if (settings)
        settings->spyWidget(widget);
}
} // namespace

void Application::spyEnabled(bool enabled)
{
    bDebug(7) << "spyEnabled" << enabled;
    if (enabled == (_spyTimer != nullptr))
        return;
    if (enabled) {
        _spyTimer = new QTimer(this);
        _spyTimer->setInterval(200);
        connect(_spyTimer, &QTimer::timeout, this, &Application::spyWidgetAtMouse);
        _spyTimer->start();
    } else {
        delete _spyTimer;
        _spyTimer = nullptr;
        tellSettingsWindow(_settingsWindow, nullptr);
    }
}

void Application::spyWidgetAtMouse()
{
    const Qt::KeyboardModifiers both = Qt::ShiftModifier | Qt::ControlModifier;
    if ((QApplication::keyboardModifiers() & both) != both)
        return;
    _spyWidget = QApplication::widgetAt(QCursor::pos());
    tellSettingsWindow(_settingsWindow, _spyWidget);
}

void Application::spyBGeomChanged(const QString& value)
{
    // _spyWidget is a guarded pointer: a widget destroyed since it was picked
    // reads as none here.
    if (!_spyWidget || value.isNull())
        return;
    if (_spyWidget->property("bGeometryValue").isValid())
        _spyWidget->setProperty("bGeometryValue", value);
}
