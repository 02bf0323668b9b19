#pragma once

#include <QFrame>
#include <QHash>
#include <QString>

#include <memory>

class QPoint;

namespace Ui {
class LoginForm;
}

// One remembered account.
struct AccountInfo
{
    QString login;
    QString passwordHash;
    int passwordLength = 0;
    bool rememberPassword = true;
};

// Account name and password, with the accounts used before. The typed
// password never leaves the form and is never stored: the form keeps its
// hash (and its length, to show as many asterisks in its place) and hands
// the hash on. The accounts live in the user settings, the one used last in
// the section named by userDataSectionName ("userinfo"), the others in the
// same name with "-1", "-2", ... appended.
class BLoginForm : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QString login READ login WRITE setLogin)
    Q_PROPERTY(QString passwordHash READ passwordHash)
    Q_PROPERTY(QString loginLabel READ loginLabel WRITE setLoginLabel)
    Q_PROPERTY(QString registerText READ registerText WRITE setRegisterText)
    Q_PROPERTY(QString remindPasswordText READ remindPasswordText WRITE setRemindPasswordText)
    Q_PROPERTY(QString userDataSectionName READ userDataSectionName WRITE setUserDataSectionName)
    Q_PROPERTY(bool rememberPassword READ rememberPassword WRITE setRememberPassword)
    Q_PROPERTY(QString registerLabelStyle READ registerLabelStyle WRITE setRegisterLabelStyle)
    Q_PROPERTY(
        QString remindPasswordLabelStyle READ remindPasswordLabelStyle WRITE setRemindPasswordLabelStyle)

public:
    explicit BLoginForm(QWidget* parent = nullptr);
    ~BLoginForm() override;

    // The hash the service takes for a password: characters outside codes
    // 1..127 become "?", then MD5 of the (7-bit) text in lower-case hex.
    static QString hashPassword(const QString& password);

    QString login() const;
    void setLogin(const QString& name);
    QString passwordHash() const { return _passwordHash; }
    QString loginLabel() const;
    void setLoginLabel(const QString& text);
    QString passwordLabel() const;
    void setPasswordLabel(const QString& text);
    QString registerText() const { return _registerText; }
    void setRegisterText(const QString& text);
    QString remindPasswordText() const { return _remindPasswordText; }
    void setRemindPasswordText(const QString& text);
    QString userDataSectionName() const { return _userDataSection; }
    void setUserDataSectionName(const QString& name);
    bool rememberPassword() const;
    void setRememberPassword(bool on);
    QString registerLabelStyle() const { return _registerLabelStyle; }
    void setRegisterLabelStyle(const QString& style);
    QString remindPasswordLabelStyle() const { return _remindPasswordLabelStyle; }
    void setRemindPasswordLabelStyle(const QString& style);

    // Largest lengths of the account name and the password (0 or less: no
    // limit of our own).
    void setLoginMaxLength(int length);
    void setPasswordMaxLength(int length);
    void setRememberPasswordVisible(bool visible);

    // The password field shows a remembered password (empty or as many
    // asterisks as it had characters) rather than one the user typed.
    bool isPasswordHashed() const;
    // True when a name and a password (typed or remembered) are given.
    // Otherwise the form says below the fields what is missing and puts the
    // keyboard into the first empty field.
    bool checkInput();
    // What the form says is missing; empty while it says nothing.
    QString missingInputText() const;
    void fillPasswordField();
    // Hashes a typed password and stores the accounts in the user settings
    // held in memory; whoever ends the settings change writes the file.
    void writeSettings();
    void retranslate();
    void updateRegisterLabel();
    void updateRemindPasswordLabel();

    // The accounts as loaded or stored, by name.
    QHash<QString, AccountInfo> accounts() const { return _accounts; }
    // The settings section of the i-th remembered account.
    QString accountSection(int i) const;

public slots:
    void reloadSettings();

protected slots:
    void clearPassword();

private slots:
    void loginSelected(const QString& name);
    void passowordContextMenu(const QPoint& pos);
    void updateCapsLockWarning();
    void rememberPasswordStateChanged(int state);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool _inited = false;
    std::unique_ptr<Ui::LoginForm> ui;
    QString _passwordHash;
    QString _userDataSection;
    int _passwordLength = 0;
    QHash<QString, AccountInfo> _accounts;
    QString _registerText;
    QString _remindPasswordText;
    QString _registerLabelStyle;
    QString _remindPasswordLabelStyle;
    // Inside writeSettings: a check box change it causes writes nothing more.
    bool _writing = false;
};
