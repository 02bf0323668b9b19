// The slots of the shell whose behaviour comes with later work: the tray
// and its menus, the mascot and the mini menu, the login window, the remote
// commands and their routing, shutting the computer down when work is done,
// and the update notices. Each keeps the shape the rest of the client
// connects to, and records what reached it.
#include "application.h"

#include "bdebug.h"
#include "vantorkiv.h"

#include <QDragEnterEvent>
#include <QMimeData>

#include <cstdlib>

// --- remote commands -------------------------------------------------------------

void Application::remoteMessage(const QString& message)
{
    _receivedRemoteMessages << message;
    bDebug(6).noquote() << "remoteMessage:" << message;
}

void Application::remoteCommand(const ArgList& args)
{
    _receivedRemoteCommands << args;
    bDebug(6).noquote() << "remoteCommand:" << args.join(QLatin1Char(' '));
}

// --- drops on the panel ---------------------------------------------------------------

void Application::dragEnterEvent(QDragEnterEvent* e)
{
    if (e->mimeData()->hasUrls() || e->mimeData()->hasText())
        e->acceptProposedAction();
}

void Application::dragMoveEvent(QDragMoveEvent* e)
{
    if (e->mimeData()->hasUrls() || e->mimeData()->hasText())
        e->acceptProposedAction();
}

void Application::dragLeaveEvent(QDragLeaveEvent*) {}

void Application::dropEvent(QDropEvent* e)
{
    const QMimeData* data = e->mimeData();
    if (!data->hasUrls() && !data->hasText())
        return;
    e->acceptProposedAction();
    if (_dropHook)
        _dropHook(data->urls(), data->text());
}

// --- login -------------------------------------------------------------------------

void Application::logout() {}

// --- shutdown when work is done ----------------------------------------------------------

void Application::setShutdownSystem(bool on)
{
    _shutdownSystem = on;
}

void Application::setShutdownSystemMode(int mode)
{
    _shutdownSystemMode = mode;
}

void Application::requestSystemShutdown() {}

// --- panel, mascot and mini menu ----------------------------------------------------------

void Application::animationEnable(bool)
{
    ++_animationEnableCalls;
}

void Application::miniMenuEnable(bool, bool)
{
    ++_miniMenuEnableCalls;
}

void Application::animationToggleVisible(bool) {}

void Application::setElementOpacity(const QString& element, double opacity)
{
    if (element == QLatin1String("panel") && _panel)
        _panel->setWindowOpacity(opacity);
}

void Application::activatePanelWindow()
{
    if (!_panel)
        return;
    _panel->show();
    _panel->raise();
    _panel->activateWindow();
}

void Application::hidePanelWindow()
{
    if (_panel)
        _panel->hide();
}

void Application::togglePanelWindow()
{
    if (_panel && _panel->isVisible())
        hidePanelWindow();
    else
        activatePanelWindow();
}

void Application::opacityOnEnter(bool) {}
void Application::screenCountChanged(int) {}

// --- small shell services --------------------------------------------------------------

void Application::settingsOpen(const QString& page)
{
    if (!_settingsWindow)
        return;
    if (!page.isEmpty() && _settingsWindow->metaObject()->indexOfMethod("activatePage(QString)") >= 0)
        QMetaObject::invokeMethod(_settingsWindow, "activatePage", Qt::DirectConnection,
                                  Q_ARG(QString, page));
    _settingsWindow->setVisible(true);
    _settingsWindow->activateWindow();
}

void Application::setAsMusicPlayer(bool) {}
void Application::showTestTooltip() {}

// --- crash tests ----------------------------------------------------------------------

void Application::shouldICrash() {}

void Application::doCrash()
{
    qWarning() << "doCrash"
               << "killself";
    ::_Exit(134);
}

void Application::doFakeCrash()
{
    qWarning() << "doFakeCrash"
               << "faking killself";
}

void Application::doAssert()
{
    qWarning() << "doAssert"
               << "killself";
    qFatal("killself");
}

// --- tray --------------------------------------------------------------------------

void Application::updateSysTrayIcon() {}
void Application::trayActivated(QSystemTrayIcon::ActivationReason) {}
void Application::panelMenuRequest(const QPoint&) {}
void Application::connectionBlink() {}

// --- updates -----------------------------------------------------------------------

void Application::updateAvailable(const Version&) {}
void Application::updateError(int, const QString&) {}
void Application::updateCompleted(bool) {}
void Application::updateDownloadProgress(qint64, qint64, const UPackageInfo&, const QString&) {}
void Application::restartRequired() {}
void Application::about() {}
void Application::notifyNewerVersion() {}
void Application::showUpdateSuccessNotification() {}
