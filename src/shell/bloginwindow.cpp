#include "bloginwindow.h"

#include "baseapplication.h"
#include "bloginform.h"
#include "itools.h"
#include "settings.h"
#include "ui_loginwindow.h"

#include <QComboBox>
#include <QLineEdit>

BLoginWindow::BLoginWindow(bool normal, QWidget* parent)
    : BWindow(parent, Qt::Window), ui(new Ui::LoginWindow)
{
    __init(normal);
}

BLoginWindow::BLoginWindow(QWidget* parent) : BWindow(parent, Qt::Window), ui(new Ui::LoginWindow)
{
    __init(false);
}

BLoginWindow::~BLoginWindow() = default;

void BLoginWindow::__init(bool normal)
{
    ui->setupUi(contentFrame());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (!normal)
        forgotPassword();
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &BLoginWindow::changeLoginData);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QWidget::close);
    setShrinkingWindow(true);
    ui->loginFailed->setVisible(!normal);
    ui->loginFailedIcon->setPixmap(load_pixmap(QStringLiteral("red-error")));
}

BLoginForm* BLoginWindow::loginForm() const
{
    return ui->loginForm;
}

void BLoginWindow::setFailureReason(const QString& reason)
{
    const QString failed = QCoreApplication::translate("LoginWindow", "Login failed");
    // The service's words are shown as they are, never as markup.
    ui->loginFailed->setVisible(true);
    ui->loginFailedInfo->setTextFormat(Qt::PlainText);
    ui->loginFailedInfo->setWordWrap(!reason.isEmpty());
    ui->loginFailedInfo->setText(
        reason.isEmpty()
            ? failed
            : QCoreApplication::translate("LoginWindow", "%1: %2").arg(failed, reason.simplified()));
}

QString BLoginWindow::failureText() const
{
    return ui->loginFailedInfo->isVisibleTo(this) ? ui->loginFailedInfo->text() : QString();
}

void BLoginWindow::forgotPassword()
{
    // Only the hash goes: the name and the other accounts stay, so the next
    // start opens this window instead of logging in with a refused hash.
    Settings::userinfoPasswordHash.set(QString());
    Settings::userinfoPasswordLen.set(0);
}

void BLoginWindow::changeLoginData()
{
    // An empty name or password is refused here, where it is typed: the
    // service would only answer "Login failed" without saying why.
    if (!ui->loginForm->checkInput())
        return;
    BaseApplication* app = BaseApplication::instance();
    if (app)
        app->initSettingsChange();
    ui->loginForm->writeSettings();
    const QString name = ui->loginForm->login();
    const QString hash = ui->loginForm->passwordHash();
    if (app)
        app->acceptSettingsChange();
    emit login(name, hash);
    accept();
}

void BLoginWindow::showEvent(QShowEvent* event)
{
    BWindow::showEvent(event);
    // A name typed at once goes into the form: the window comes forward
    // with the keyboard in the name field, or in the password field when
    // the name is known already. A password there (the remembered one, or
    // the one just refused) is selected: typing replaces it, and Enter logs
    // in with it. Nothing in the name field is selected either, where the
    // first Enter would only take the selection away.
    raise();
    activateWindow();
    auto* name = findChild<QComboBox*>(QStringLiteral("login"));
    auto* password = findChild<QLineEdit*>(QStringLiteral("password"));
    if (name && name->lineEdit())
        name->lineEdit()->deselect();
    if (name && (name->currentText().isEmpty() || !password)) {
        name->setFocus(Qt::ActiveWindowFocusReason);
    } else if (password) {
        password->setFocus(Qt::ActiveWindowFocusReason);
        password->selectAll();
    }
}

void BLoginWindow::reloadStylesEvent()
{
    ui->loginFailedIcon->setPixmap(load_pixmap(QStringLiteral("red-error")));
    BWindow::reloadStylesEvent();
}
