#pragma once

#include "bwindow.h"

#include <memory>

class BLoginForm;

namespace Ui {
class LoginWindow;
}

// The window in which the user logs in: a login form with OK and Cancel
// and, after a failed login, a "Login failed" banner above it. Accepting
// stores the accounts and hands the name and password hash on in login();
// the window does not log in itself. An empty name or password is refused
// by the form, which says what is missing; nothing is handed on then.
class BLoginWindow : public BWindow
{
    Q_OBJECT

public:
    // With normal false the window opens in its failure form, which also
    // forgets the stored password hash of the last account.
    BLoginWindow(bool normal, QWidget* parent = nullptr);
    // The failure form.
    explicit BLoginWindow(QWidget* parent = nullptr);
    ~BLoginWindow() override;

    BLoginForm* loginForm() const;
    // The banner says why the login failed when the service said why;
    // an empty reason leaves the plain "Login failed".
    void setFailureReason(const QString& reason);
    QString failureText() const;

signals:
    void login(QString loginName, QString passwordHash);

protected slots:
    void changeLoginData();
    void forgotPassword();

protected:
    void reloadStylesEvent() override;
    void showEvent(QShowEvent* event) override;

private:
    void __init(bool normal);

    std::unique_ptr<Ui::LoginWindow> ui;
};
