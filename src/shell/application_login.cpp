// The login flow of the application object: the automatic login at start,
// the login window (and its failure form), logging out through the close
// protocol, and what changes in the shell with the login state.
#include "application.h"

#include "bdebug.h"
#include "bloginform.h"
#include "bloginwindow.h"
#include "remoterouting.h"
#include "modulewindow.h"
#include "netmanager.h"
#include "netprotokiv.h"
#include "settings.h"

#include <QScopedValueRollback>
#include <QTimer>

namespace {

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

} // namespace

void Application::startLogin()
{
    const QString login = Settings::userinfoLogin.get();
    const QString hash = Settings::userinfoPasswordHash.get();
    if (_netManager)
        _netManager->setUserAndHash(login, hash);
    if (!login.isEmpty() && !hash.isEmpty() && Settings::loginAutoLogin.get()) {
        if (_netManager)
            _netManager->login();
    } else {
        loginWindow(false);
    }
}

void Application::loginWindow(bool failed)
{
    emit loginWindowRequested(failed);
    if (_loginWindow && !_loginWindow->isVisible()) {
        // The window was answered and is on its way out: a quick service
        // refuses that very login before it is deleted. The refusal gets a
        // window of its own, which the old one's end must not forget.
        disconnect(_loginWindow, &QObject::destroyed, this, &Application::loginWindowDestroyed);
        _loginWindow = nullptr;
    }
    if (_loginWindow) {
        // A failure or a login request while the window is open only brings
        // it forward; the user may be typing in it.
        bDebug(3) << "Duplicated loginWindow()...";
        if (failed)
            if (auto* open = qobject_cast<BLoginWindow*>(_loginWindow))
                open->setFailureReason(_netManager ? _netManager->loginFailureReason() : QString());
        _loginWindow->raise();
        _loginWindow->activateWindow();
        return;
    }

    // The failure form forgets the stored password hash of the last account.
    auto* window = new BLoginWindow(!failed, nullptr);
    _loginWindow = window;
    window->setTitle(tr("Login"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    loginFormLabels(window->loginForm());
    if (failed && _netManager)
        window->setFailureReason(_netManager->loginFailureReason());

    connect(window, &QObject::destroyed, this, &Application::loginWindowDestroyed);
    if (_netManager) {
        // The name and hash are set before the login starts.
        connect(window, &BLoginWindow::login, _netManager, &NetManager::setUserAndHash);
        connect(window, &BLoginWindow::login, _netManager, &NetManager::login);
    }
    connect(this, &Application::logoOverlayIconChanged, window, &BWindow::setLogoOverlayIconName);
    if (_netManager)
        connect(window, &QDialog::rejected, _netManager, &NetManager::loginAbort);
    window->show();
}

void Application::loginWindowDestroyed()
{
    _loginWindow = nullptr;
}

BLoginWindow* Application::openLoginWindow() const
{
    return qobject_cast<BLoginWindow*>(_loginWindow);
}

void Application::loginFormLabels(BLoginForm* form)
{
    if (!form)
        return;
    const QString web = QStringLiteral("http://www.%1").arg(_domain);
    const QString createPage = (web + QStringLiteral("/Create.aspx")).toHtmlEscaped();
    const QString lostPasswordPage = (web + QStringLiteral("/LostPassword.aspx")).toHtmlEscaped();
    form->setLoginLabel(tr("Drommel name:"));
    form->setPasswordLabel(tr("Drommel <b>owner</b> password:"));
    form->setRegisterText(
        tr("If you don't have an account - <a href=\"%1\">create it here!</a>").arg(createPage));
    form->setRemindPasswordText(
        QStringLiteral("<a href=\"%1\">%2</a>").arg(lostPasswordPage, tr("I don't remember password")));
    form->setRememberPasswordVisible(false);
}

void Application::logout()
{
    // The close protocol asks first while transfers run.
    bool allowed = false;
    {
        const QScopedValueRollback<bool> asking(_closeForLogout, true);
        allowed = canQuit();
    }
    if (allowed) {
        // A logout that waited for the work to end is done now; left set,
        // it would log the next account out at the end of its transfers.
        if (_afterWorkAction == 2)
            _afterWorkAction = 0;
        if (_netManager)
            _netManager->logout();
        loginWindow(false);
    } else if (_afterWorkAction != 0) {
        // The user chose to finish the transfers first.
        _afterWorkAction = 2;
    }
}

void Application::loggedChanged(bool logged)
{
    bDebug(5) << "loggedChanged" << boolText(logged) << "state"
              << boolText(_netManager && _netManager->isLogged()) << "logging" << boolText(isLogging());

    // The tray menu's entries depend on the login state.
    _tray->buildContextMenu(TrayMenu, nullptr);

    _routing->loginChanged(logged);
    NetProtoKiv* proto = protoKiv();
    if (logged) {
        _tray->stopBlinking();
        if (proto) {
            _drommelId = QString::number(proto->drommelId());
            _drommelName = proto->drommelName();
        }
    } else {
        _tray->startBlinking(Settings::appearanceConnectionIconBlinkPeriod.get());
    }

    _tray->connectionBlink();
    reloadPanelBackgroundStyle();
    _tray->updateIcon();
    emit this->logged(logged);
}
