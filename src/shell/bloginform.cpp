/*
 * Keeps the login form's list of remembered accounts in step with the settings. Each account lives
 * in a section named after the user data section, with "-N" appended for every entry but the
 * first, and holds the login, a password hash, the password length and the remember flag.
 * reloadSettings fills the combo box and the _accounts map from those sections, loginSelected
 * copies the chosen account's hash and length into the form and shows that many asterisks, and
 * writeSettings hashes a newly typed password, moves its account to the top and writes every
 * listed account back. A nonzero stored length with an empty field or exactly that many asterisks
 * stands for the stored hash, and the event filter clears and refills this placeholder as the
 * focus moves.
 */
#include "bloginform.h"

#include "baseapplication.h"
#include "bdebug.h"
#include "binput.h"
#include "itools.h"
#include "settings.h"
#include "ui_loginform.h"

#include <QAction>
#include <QCryptographicHash>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>

BLoginForm::BLoginForm(QWidget* parent) : QFrame(parent), ui(new Ui::LoginForm)
{
    ui->setupUi(this);
    // The fields' limits come first: loading the accounts drops a stored
    // password length the field cannot hold, which would otherwise be
    // cut to the limit and then taken for a password the user typed.
    setLoginMaxLength(Settings::loginLoginMaxLength.get());
    setPasswordMaxLength(Settings::loginPasswordMaxLength.get());
    // A changed section name runs reloadSettings, so the accounts load under the limits set just
    // above.
    setUserDataSectionName(QStringLiteral("userinfo"));
    setRememberPasswordVisible(true);
    {
        // Setting the box from the settings is no change of the user's.
        const QSignalBlocker block(ui->rememberPassword);
        // The box is set after the load, so it shows the base section's flag rather than that of
        // the account loadSettings selected.
        ui->rememberPassword->setChecked(Settings::userinfoPasswordRemember.in(_userDataSection).get());
    }
    setRemindPasswordText(QString());
    setRegisterText(QString());

    // Choosing an entry loads that account's stored hash, length and remember flag.
    connect(ui->login, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { loginSelected(ui->login->itemText(index)); });
    connect(ui->password, &QWidget::customContextMenuRequested, this, &BLoginForm::passowordContextMenu);
    connect(ui->rememberPassword, &QCheckBox::stateChanged, this, &BLoginForm::rememberPasswordStateChanged);
    if (BaseApplication* app = BaseApplication::instance())
        connect(app, &BaseApplication::settingsChangeAccepted, this, &BLoginForm::reloadSettings);

    // The form's own events and the password field's go through eventFilter for the caps lock
    // warning and the asterisk placeholder.
    installEventFilter(this);
    ui->password->installEventFilter(this);
    ui->password->setContextMenuPolicy(Qt::CustomContextMenu);

    ui->capsLockWarningImage->setPixmap(load_pixmap(QStringLiteral("capslock-warning")));
    updateCapsLockWarning();
    // Set last, because eventFilter ignores every event until construction is finished.
    _inited = true;
}

BLoginForm::~BLoginForm() = default;

// Every character outside 1..127 becomes '?' before hashing, so the UTF-8 input is plain ASCII.
// For example, "pä" is hashed as "p?". The result is the MD5 digest in lowercase hex.
QString BLoginForm::hashPassword(const QString& password)
{
    QString plain = password;
    for (QChar& c : plain) {
        if (c.unicode() < 1 || c.unicode() > 127)
            c = QLatin1Char('?');
    }
    return QString::fromLatin1(QCryptographicHash::hash(plain.toUtf8(), QCryptographicHash::Md5).toHex());
}

// With the section "userinfo", index 0 maps to "userinfo" and index 2 to "userinfo-2".
QString BLoginForm::accountSection(int i) const
{
    return i == 0 ? _userDataSection : _userDataSection + QLatin1Char('-') + QString::number(i);
}

QString BLoginForm::login() const
{
    return ui->login->currentText();
}

// A name found below the top is moved to index 0 with signals blocked, and selecting index 0
// afterwards may emit and load that account. A name that is not found is not added, and item 0 is
// selected anyway.
void BLoginForm::setLogin(const QString& name)
{
    const int at = ui->login->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at > 0) {
        const QSignalBlocker block(ui->login);
        ui->login->removeItem(at);
        ui->login->insertItem(0, name);
    }
    ui->login->setCurrentIndex(0);
    const int visible = Settings::userinfoMaxVisible.in(_userDataSection).get();
    // A limit of 0 or less means no trimming. For example, with a limit of 3 and 5 entries, the
    // last two entries and their accounts are dropped.
    if (visible > 0) {
        while (ui->login->count() > visible) {
            const int last = ui->login->count() - 1;
            _accounts.remove(ui->login->itemText(last));
            ui->login->removeItem(last);
        }
    }
}

QString BLoginForm::loginLabel() const
{
    return ui->loginLabel->text();
}

void BLoginForm::setLoginLabel(const QString& text)
{
    ui->loginLabel->setText(text);
}

QString BLoginForm::passwordLabel() const
{
    return ui->passwordLabel->text();
}

void BLoginForm::setPasswordLabel(const QString& text)
{
    ui->passwordLabel->setText(text);
}

// These setters return early on an equal value, so the labels are rebuilt only on change.
void BLoginForm::setRegisterText(const QString& text)
{
    if (text == _registerText)
        return;
    _registerText = text;
    updateRegisterLabel();
}

void BLoginForm::setRemindPasswordText(const QString& text)
{
    if (text == _remindPasswordText)
        return;
    _remindPasswordText = text;
    updateRemindPasswordLabel();
}

void BLoginForm::setRegisterLabelStyle(const QString& style)
{
    if (style == _registerLabelStyle)
        return;
    _registerLabelStyle = style;
    updateRegisterLabel();
}

void BLoginForm::setRemindPasswordLabelStyle(const QString& style)
{
    if (style == _remindPasswordLabelStyle)
        return;
    _remindPasswordLabelStyle = style;
    updateRemindPasswordLabel();
}

void BLoginForm::setUserDataSectionName(const QString& name)
{
    if (name == _userDataSection)
        return;
    _userDataSection = name;
    reloadSettings();
}

bool BLoginForm::rememberPassword() const
{
    return ui->rememberPassword->isChecked();
}

void BLoginForm::setRememberPassword(bool on)
{
    ui->rememberPassword->setChecked(on);
}

// A limit of 0 or less is ignored and the current one kept, in both setters.
void BLoginForm::setLoginMaxLength(int length)
{
    if (length > 0)
        ui->login->lineEdit()->setMaxLength(length);
}

void BLoginForm::setPasswordMaxLength(int length)
{
    if (length > 0)
        ui->password->setMaxLength(length);
}

void BLoginForm::setRememberPasswordVisible(bool visible)
{
    if (!ui->rememberPassword->isHidden() == visible)
        return;
    ui->rememberPassword->setVisible(visible);
    // The frame stays visible while either the checkbox or the reminder link is shown.
    ui->frame->setVisible(visible || !ui->remindPassword->isHidden());
}

// Example with a stored length of 6: an empty field or "******" stands for the stored hash, while
// "*****" or any typed text does not. With no stored length, nothing counts as hashed.
bool BLoginForm::isPasswordHashed() const
{
    if (_passwordLength == 0)
        return false;
    const QString text = ui->password->text();
    return text.isEmpty() || text == QString(_passwordLength, QLatin1Char('*'));
}

// The name counts only once trimmed, and a stored hash counts as a password. The focus goes to the
// first missing field.
bool BLoginForm::checkInput()
{
    const bool noName = ui->login->currentText().trimmed().isEmpty();
    const bool noPassword = !isPasswordHashed() && ui->password->text().isEmpty();
    if (!noName && !noPassword) {
        ui->missingInput->hide();
        return true;
    }
    QString text;
    if (noName && noPassword)
        text = tr("Type your Drommel name and password.");
    else if (noName)
        text = tr("Type your Drommel name.");
    else
        text = tr("Type your password.");
    ui->missingInput->setText(text);
    ui->missingInput->show();
    if (noName)
        ui->login->setFocus(Qt::OtherFocusReason);
    else
        ui->password->setFocus(Qt::OtherFocusReason);
    return false;
}

QString BLoginForm::missingInputText() const
{
    return ui->missingInput->isHidden() ? QString() : ui->missingInput->text();
}

void BLoginForm::fillPasswordField()
{
    ui->password->setText(QString(_passwordLength, QLatin1Char('*')));
}

void BLoginForm::writeSettings()
{
    // Saved and restored rather than just cleared. setChecked in loginSelected emits stateChanged,
    // which calls back here, and the guard stops that nested write.
    const bool wasWriting = _writing;
    _writing = true;
    // A typed password replaces the stored hash and length, and the field then shows only
    // asterisks.
    if (!isPasswordHashed()) {
        const QString typed = ui->password->text();
        _passwordLength = typed.length();
        _passwordHash = hashPassword(typed);
        ui->password->clearFocus();
        fillPasswordField();
    }

    const QString name = ui->login->currentText();
    // Only an editable box with a non-empty name stores an account, which is then moved to the top
    // with signals blocked.
    if (ui->login->isEditable() && !name.isEmpty()) {
        AccountInfo info;
        info.login = name;
        info.passwordHash = _passwordHash;
        info.passwordLength = _passwordLength;
        info.rememberPassword = ui->rememberPassword->isChecked();
        _accounts.insert(name, info);
        {
            // Reordering must not load another account's password meanwhile.
            const QSignalBlocker block(ui->login);
            const int at = ui->login->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (at != 0) {
                if (at > 0)
                    ui->login->removeItem(at);
                ui->login->insertItem(0, name);
            }
            ui->login->setCurrentIndex(0);
        }
        // Reloads the form from the entry just inserted, which refills the placeholder.
        loginSelected(name);
    }

    Settings::userinfoCount.in(_userDataSection).set(ui->login->count());
    for (int i = 0; i < ui->login->count(); ++i) {
        const AccountInfo info = _accounts.value(ui->login->itemText(i));
        if (info.login.isEmpty())
            continue;
        const QString section = accountSection(i);
        Settings::userinfoPasswordRemember.in(section).set(info.rememberPassword);
        // With remember off, the hash is cleared and the length set to 0, while the login and the
        // flag are still written.
        Settings::userinfoPasswordHash.in(section).set(info.rememberPassword ? info.passwordHash : QString());
        Settings::userinfoPasswordLen.in(section).set(info.rememberPassword ? info.passwordLength : 0);
        Settings::userinfoLogin.in(section).set(info.login);
    }
    _writing = wasWriting;
}

void BLoginForm::reloadSettings()
{
    // The blocker lasts the whole function, so neither adding entries nor setLogin selects an
    // account. That is why loginSelected is called explicitly below.
    const QSignalBlocker block(ui->login);
    ui->login->clear();
    _accounts.clear();
    const int count = Settings::userinfoCount.in(_userDataSection).get();
    for (int i = 0; i < count; ++i) {
        const QString section = accountSection(i);
        AccountInfo info;
        info.login = Settings::userinfoLogin.in(section).get();
        if (info.login.isEmpty())
            continue;
        ui->login->addItem(info.login);
        info.passwordHash = Settings::userinfoPasswordHash.in(section).get();
        info.passwordLength = Settings::userinfoPasswordLen.in(section).get();
        // A length must lie in 0..maxLength-1, else it and its hash are dropped. With a limit of
        // 32, a stored length of 32 is dropped.
        if (info.passwordLength < 0 || info.passwordLength >= ui->password->maxLength()) {
            info.passwordLength = 0;
            info.passwordHash.clear();
        }
        info.rememberPassword = Settings::userinfoPasswordRemember.in(section).get();
        _accounts.insert(info.login, info);
    }
    if (ui->login->count() > 0) {
        const QString first = ui->login->itemText(0);
        setLogin(first);
        loginSelected(first);
    } else {
        // With no accounts, the edit text, the stored length, the hash and the field are all
        // emptied.
        setLogin(QString());
        ui->login->setEditText(QString());
        _passwordLength = 0;
        _passwordHash.clear();
        ui->password->clear();
    }
}

void BLoginForm::loginSelected(const QString& name)
{
    const auto it = _accounts.constFind(name);
    // A typed name with no stored account leaves the current hash and length in place.
    if (it == _accounts.constEnd() || it->login.isEmpty())
        return;
    _passwordHash = it->passwordHash;
    _passwordLength = it->passwordLength;
    ui->rememberPassword->setChecked(it->rememberPassword);
    fillPasswordField();
}

void BLoginForm::retranslate()
{
    ui->retranslateUi(this);
    updateRegisterLabel();
    updateRemindPasswordLabel();
}

namespace {

// Wraps the label text in an HTML page whose style sheet is the given style.
QString linkLabelHtml(const QString& style, const QString& text)
{
    return QStringLiteral("<html><head><style>%1</style></head><body>%2</body>").arg(style, text);
}

} // namespace

void BLoginForm::updateRegisterLabel()
{
    ui->registerAccount->setText(linkLabelHtml(_registerLabelStyle, _registerText));
    // Empty text hides the label, and the same holds for the reminder link below.
    ui->registerAccount->setVisible(!_registerText.isEmpty());
}

void BLoginForm::updateRemindPasswordLabel()
{
    ui->remindPassword->setText(linkLabelHtml(_remindPasswordLabelStyle, _remindPasswordText));
    ui->remindPassword->setVisible(!_remindPasswordText.isEmpty());
    ui->frame->setVisible(!(ui->remindPassword->isHidden() && ui->rememberPassword->isHidden()));
}

void BLoginForm::clearPassword()
{
    // A zero length means the field no longer stands for a stored hash, so the next write hashes
    // whatever is typed.
    _passwordLength = 0;
    ui->password->clear();
}

void BLoginForm::passowordContextMenu(const QPoint& pos)
{
    QMenu* menu = nullptr;
    // A field holding the stored password gets a menu with only a Delete item, with the
    // placeholder refilled and selected. Otherwise the standard editing menu is used. Either menu
    // is deleted once exec returns.
    if (isPasswordHashed()) {
        fillPasswordField();
        ui->password->selectAll();
        menu = new QMenu(ui->password);
        QAction* remove = menu->addAction(tr("Delete"));
        connect(remove, &QAction::triggered, this, &BLoginForm::clearPassword);
    } else {
        menu = ui->password->createStandardContextMenu();
    }
    menu->exec(ui->password->mapToGlobal(pos));
    delete menu;
}

void BLoginForm::updateCapsLockWarning()
{
    // Without a readable key state the warning stays hidden.
    BInput::KeyState state;
    const bool known = BInput::getKeyState(Qt::Key_CapsLock, &state);
    ui->capsLockWarningImage->setVisible(known && state.toggled);
}

void BLoginForm::rememberPasswordStateChanged(int)
{
    // The new state is ignored, and writeSettings reads the checkbox itself. Nothing is written
    // during a write already running.
    if (!_writing)
        writeSettings();
}

bool BLoginForm::eventFilter(QObject* watched, QEvent* event)
{
    if (!_inited) {
        bDebug(9) << "eventFilter" << watched << "BLoginForm not inited !";
        return false;
    }
    const QEvent::Type type = event->type();
    if (watched == ui->password) {
        if (type == QEvent::FocusIn) {
            // Only a focus the user gives (a click, Tab) empties the field:
            // a dialog that is shown hands its focus widget a focus event
            // of its own before it has the focus, and the remembered
            // password the window selects for Enter must stay.
            const auto* focus = static_cast<QFocusEvent*>(event);
            if (focus->reason() != Qt::ActiveWindowFocusReason && ui->password->hasFocus() &&
                isPasswordHashed())
                ui->password->clear();
        } else if ((type == QEvent::FocusOut &&
                    static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason) ||
                   type == QEvent::Show) {
            // Leaving the field empty, or showing it, brings the placeholder back while a stored
            // length remains.
            if (ui->password->text().isEmpty() && _passwordLength != 0)
                fillPasswordField();
        }
    }
    // The caps lock state is read again on window activation and on release of the caps lock key.
    // The filter always returns false, so every event still reaches its target.
    if (type == QEvent::WindowActivate ||
        (type == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_CapsLock))
        updateCapsLockWarning();
    return false;
}
