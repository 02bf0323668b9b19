// The login form and window: the password hash, remembered accounts in
// "userinfo", "userinfo-1", ... (loading, rotation, the visible maximum, the
// remember flag), the asterisks that stand for a remembered password, the
// link labels, and the window's failure form and acceptance as one settings
// change that hands on the name and hash.
// vk-test-labels: gui
// vk-test-sources: ../appbase/appbasefixture.cpp
#include "../appbase/appbasefixture.h"
#include "bloginform.h"
#include "bloginwindow.h"
#include "inifile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Hex MD5 of the exact bytes given, the value every case compares with BLoginForm::hashPassword
// and with stored "password-hash" entries. Taking a QByteArray lets hash_data spell out the bytes
// the form is expected to hash, including the '?' substitutions.
QString md5(const QByteArray& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

// One remembered account in the shape store() writes it: one field for each key of a "userinfo"
// section.
struct Stored
{
    QString login;
    QString hash;
    // Written as "password-len". The form shows this many asterisks for a remembered password;
    // storedLengthOutOfRangeForgetsThePassword shows that -1 or 255 make the form drop the hash on
    // load.
    int len;
    // Written as "password-remember". False with an empty hash models an account kept for its name
    // only, like "gamma" in loadsRememberedAccounts.
    bool remember;
};

// Removes "login" and every section whose name starts with "userinfo", so a case begins with no
// remembered accounts. init() runs it before each slot, and store() runs it before writing.
void resetSettings()
{
    for (const QString& s : conf0->sectionsNames())
        if (s.startsWith("userinfo") || s == "login")
            conf0->removeSection(s);
}

// Writes accounts in the layout the form reads. Index 0 goes to "userinfo" and index i to
// "userinfo-i", with the count kept only in "userinfo". For example, three accounts fill
// "userinfo", "userinfo-1" and "userinfo-2", with count 3.
void store(const QList<Stored>& accounts)
{
    resetSettings();
    // The count is set before the loop, and the loop then adds the first account's keys to the
    // same "userinfo" section beside it.
    conf0->set("userinfo", "count", accounts.size());
    for (int i = 0; i < accounts.size(); ++i) {
        // This naming matches storedLogins(), so storing a list and reading it back keeps the
        // order.
        const QString section = i == 0 ? QString("userinfo") : QString("userinfo-%1").arg(i);
        conf0->set(section, "login", accounts.at(i).login);
        conf0->set(section, "password-hash", accounts.at(i).hash);
        conf0->set(section, "password-len", accounts.at(i).len);
        conf0->set(section, "password-remember", accounts.at(i).remember);
    }
}

// Reads logins back in section order for as many sections as the stored count says. A missing
// count reads as 0 and gives an empty list, which emptyInputIsRefusedInTheForm uses to show that
// nothing was stored.
QStringList storedLogins()
{
    QStringList out;
    const int count = conf0->getInt("userinfo", "count", 0);
    for (int i = 0; i < count; ++i)
        out << conf0->getString(i == 0 ? QString("userinfo") : QString("userinfo-%1").arg(i), "login");
    return out;
}

// Finds child widgets by object name. findChild returns null when the name is absent, and callers
// use the result without checking.
QComboBox* combo(QWidget* w)
{
    return w->findChild<QComboBox*>("login");
}
QLineEdit* passwordField(QWidget* w)
{
    return w->findChild<QLineEdit*>("password");
}
// The combo's item texts in index order, so the visible account list can be compared as a whole.
QStringList items(QComboBox* c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

// Hashes of three different passwords, so a comparison shows which account's hash moved into which
// section.
const QString kHashA = md5("alpha-pass");
const QString kHashB = md5("beta-pass");
const QString kHashC = md5("gamma-pass");

} // namespace

class TestLogin : public QObject
{
    Q_OBJECT

private slots:
    // The accounts live in the shared conf0. Without this reset, accounts stored by one case would
    // show up in the next form's combo.
    void init() { resetSettings(); }

    // Each row pairs a QString password with the MD5 of the bytes it must hash to.
    void hash_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("hash");
        QTest::newRow("ascii") << "secret" << md5("secret");
        QTest::newRow("empty") << "" << md5("");
        QTest::newRow("non-ascii as ?") << QString::fromUtf8("zażółć") << md5("za????");
        // A NUL character is replaced by '?' as well, so the string is not cut short at code 0.
        QTest::newRow("control 0 as ?") << QString("a") + QChar(0) + "b" << md5("a?b");
        // Code 127 is kept as its own byte, so the replacement applies only above it, apart from
        // code 0.
        QTest::newRow("del kept") << QString("a") + QChar(127) << md5("a\x7f");
        QTest::newRow("outside the plane") << QString::fromUtf8("x\xF0\x9F\x98\x80") << md5("x??");
    }
    void hash()
    {
        QFETCH(QString, password);
        QFETCH(QString, hash);
        QCOMPARE(BLoginForm::hashPassword(password), hash);
    }

    // The first stored account is selected on load. Its length of 10 gives ten asterisks, while
    // passwordHash() returns the stored hash rather than a hash of the asterisks.
    void loadsRememberedAccounts()
    {
        store({{"alpha", kHashA, 10, true}, {"beta", kHashB, 9, true}, {"gamma", "", 0, false}});
        BLoginForm form;
        QCOMPARE(items(combo(&form)), QStringList({"alpha", "beta", "gamma"}));
        QCOMPARE(form.login(), QString("alpha"));
        QCOMPARE(form.passwordHash(), kHashA);
        QCOMPARE(passwordField(&form)->text(), QString(10, '*'));
        // isPasswordHashed() true means the field's text stands for the stored hash and is not a
        // typed password.
        QVERIFY(form.isPasswordHashed());
        QVERIFY(form.rememberPassword());
        // Choosing another account takes its hash and remember flag.
        combo(&form)->setCurrentIndex(1);
        // Switching accounts replaces both the hash and the asterisk count: beta's length is 9.
        QCOMPARE(form.passwordHash(), kHashB);
        QCOMPARE(passwordField(&form)->text(), QString(9, '*'));
        // gamma was stored with remember off, so selecting it clears the flag.
        combo(&form)->setCurrentIndex(2);
        QVERIFY(!form.rememberPassword());
    }

    // The count says 4, but only "userinfo" and "userinfo-3" exist. The list holds just alpha and
    // delta, so sections without a login add no empty entries.
    void countBeyondTheSectionsLoadsWhatIsThere()
    {
        store({{"alpha", kHashA, 10, true}});
        conf0->set("userinfo", "count", 4);
        conf0->set("userinfo-3", "login", "delta");
        BLoginForm form;
        QCOMPARE(items(combo(&form)), QStringList({"alpha", "delta"}));
    }

    // Rows for how a stored "password-len" decides whether the remembered hash survives loading:
    // -1 and 255 drop it, 254 keeps it.
    void storedLengthOutOfRangeForgetsThePassword_data()
    {
        QTest::addColumn<int>("len");
        QTest::addColumn<bool>("kept");
        QTest::newRow("negative") << -1 << false;
        // The field's maximum: "password-max-length".
        QTest::newRow("at the maximum") << 255 << false;
        QTest::newRow("below the maximum") << 254 << true;
    }
    void storedLengthOutOfRangeForgetsThePassword()
    {
        QFETCH(int, len);
        QFETCH(bool, kept);
        store({{"alpha", kHashA, len, true}});
        BLoginForm form;
        // When the length is refused, the hash is empty and not marked hashed, even though
        // remember was stored as true.
        QCOMPARE(form.passwordHash(), kept ? kHashA : QString());
        QCOMPARE(form.isPasswordHashed(), kept);
    }

    // Selecting index 2 and writing moves gamma into "userinfo" and shifts alpha and beta down one
    // section each. So (alpha, beta, gamma) becomes (gamma, alpha, beta).
    void loggingInWithTheThirdRotates()
    {
        store({{"alpha", kHashA, 10, true}, {"beta", kHashB, 9, true}, {"gamma", kHashC, 10, true}});
        BLoginForm form;
        combo(&form)->setCurrentIndex(2);
        form.writeSettings();
        QCOMPARE(storedLogins(), QStringList({"gamma", "alpha", "beta"}));
        QCOMPARE(conf0->getString("userinfo", "password-hash"), kHashC);
        QCOMPARE(conf0->getString("userinfo-1", "password-hash"), kHashA);
        QCOMPARE(conf0->getString("userinfo-2", "password-hash"), kHashB);
        // Each account's length moves together with its hash: beta's 9 is now in "userinfo-2".
        QCOMPARE(conf0->getInt("userinfo-2", "password-len"), 9);
        QCOMPARE(form.passwordHash(), kHashC);
    }

    // A name not in the list is written to section 0, and the existing account moves to
    // "userinfo-1". The typed "pw" is stored as its MD5 with length 2.
    void newAccountGoesFirst()
    {
        store({{"alpha", kHashA, 10, true}});
        BLoginForm form;
        combo(&form)->setEditText("newbie");
        passwordField(&form)->setText("pw");
        form.writeSettings();
        QCOMPARE(storedLogins(), QStringList({"newbie", "alpha"}));
        QCOMPARE(conf0->getString("userinfo", "password-hash"), md5("pw"));
        QCOMPARE(conf0->getInt("userinfo", "password-len"), 2);
        // After writing, the field shows asterisks of the typed length in place of the typed text.
        QCOMPARE(passwordField(&form)->text(), QString("**"));
        // The typed password is in memory nowhere but the field's asterisks.
        QVERIFY(!conf0->getString("userinfo", "password-hash").contains("pw"));
    }

    void rememberOffStoresNoHash()
    {
        store({{"alpha", kHashA, 10, true}});
        BLoginForm form;
        // Unticking writes at once.
        form.setRememberPassword(false);
        QCOMPARE(conf0->getString("userinfo", "login"), QString("alpha"));
        QCOMPARE(conf0->getString("userinfo", "password-hash"), QString());
        QCOMPARE(conf0->getInt("userinfo", "password-len"), 0);
        // The default true means a missing key would fail the comparison, so the flag must
        // actually be written as false.
        QCOMPARE(conf0->getBool("userinfo", "password-remember", true), false);
        // The session still logs in with the hash.
        QCOMPARE(form.passwordHash(), kHashA);
    }

    void asterisksStandForTheRememberedPassword()
    {
        store({{"alpha", kHashA, 5, true}});
        // A real shown top-level window is needed because focus events, which empty and refill the
        // field, reach only exposed widgets. `other` is somewhere to move the focus to.
        QWidget top;
        auto* form = new BLoginForm(&top);
        auto* other = new QLineEdit(&top);
        other->move(0, 200);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        QLineEdit* field = passwordField(form);
        QCOMPARE(field->text(), QString("*****"));
        // Focusing the field empties it; leaving it empty refills it.
        field->setFocus(Qt::TabFocusReason);
        // QTRY_ waits because focus changes arrive through the event loop.
        QTRY_VERIFY(field->hasFocus());
        QCOMPARE(field->text(), QString());
        other->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(other->hasFocus());
        QCOMPARE(field->text(), QString("*****"));
        QVERIFY(form->isPasswordHashed());
        QCOMPARE(form->passwordHash(), kHashA);
        // Typing exactly as many asterisks keeps the remembered hash.
        field->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(field->hasFocus());
        // Five asterisks equal the stored length of 5, so the form takes them as the remembered
        // password and keeps kHashA.
        QTest::keyClicks(field, "*****");
        form->writeSettings();
        QCOMPARE(form->passwordHash(), kHashA);
        // Anything else is a new password.
        other->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(other->hasFocus());
        field->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(field->hasFocus());
        QCOMPARE(field->text(), QString());
        // Four asterisks differ from the stored five, so they count as a new password: the hash
        // becomes the MD5 of the literal "****".
        QTest::keyClicks(field, "****");
        QVERIFY(!form->isPasswordHashed());
        form->writeSettings();
        QCOMPARE(form->passwordHash(), md5("****"));
        // After writeSettings the field no longer has the keyboard focus.
        QVERIFY(!field->hasFocus());
    }

    void clearPasswordFromTheMenu()
    {
        store({{"alpha", kHashA, 5, true}});
        BLoginForm form;
        // The call goes through the meta-object by name, so clearPassword must be a slot or
        // invokable method; otherwise invokeMethod returns false.
        QVERIFY(QMetaObject::invokeMethod(&form, "clearPassword"));
        QVERIFY(!form.isPasswordHashed());
        QCOMPARE(passwordField(&form)->text(), QString());
    }

    // With "max-visible" at 2, only the first two sections are loaded. writeSettings then rewrites
    // the count as 2, so a3 to a5 drop out of the list.
    void maxVisibleKeepsTheFirst()
    {
        store({{"a1", kHashA, 3, true},
               {"a2", kHashB, 3, true},
               {"a3", kHashC, 3, true},
               {"a4", kHashA, 3, true},
               {"a5", kHashB, 3, true}});
        // Set after store(), because store() resets the "userinfo" sections first.
        conf0->set("userinfo", "max-visible", 2);
        BLoginForm form;
        QCOMPARE(items(combo(&form)), QStringList({"a1", "a2"}));
        form.writeSettings();
        QCOMPARE(conf0->getInt("userinfo", "count"), 2);
        QCOMPARE(storedLogins(), QStringList({"a1", "a2"}));
        // The sections of the others stay in the file, unread.
        QCOMPARE(conf0->getString("userinfo-4", "login"), QString("a5"));
    }

    void otherSectionName()
    {
        store({{"alpha", kHashA, 3, true}});
        conf0->set("otherinfo", "count", 1);
        conf0->set("otherinfo", "login", "other");
        BLoginForm form;
        // Changing the section name after construction reloads the list from "otherinfo". It shows
        // only "other" with no hash, because no hash key was written there.
        form.setUserDataSectionName("otherinfo");
        QCOMPARE(items(combo(&form)), QStringList({"other"}));
        QCOMPARE(form.passwordHash(), QString());
        // "otherinfo" does not start with "userinfo", so resetSettings would leave it in place; it
        // is removed here so it cannot affect later cases.
        conf0->removeSection("otherinfo");
    }

    void linkLabelsAndFrame()
    {
        BLoginForm form;
        auto* frame = form.findChild<QFrame*>("frame");
        auto* remind = form.findChild<QLabel*>("remindPassword");
        auto* reg = form.findChild<QLabel*>("registerAccount");
        // The frame hides only when the remind link is empty and the check box is hidden; either
        // one keeps it shown.
        QVERIFY(!frame->isHidden());
        // As in the login window: no check box, the link alone keeps the frame.
        form.setRemindPasswordText("<a href=\"http://x/LostPassword.aspx\">forgot</a>");
        form.setRememberPasswordVisible(false);
        QVERIFY(!remind->isHidden());
        QVERIFY(!frame->isHidden());
        form.setRemindPasswordText(QString());
        QVERIFY(remind->isHidden());
        QVERIFY(frame->isHidden());
        form.setRememberPasswordVisible(true);
        QVERIFY(!frame->isHidden());

        // Style and text go in in one pass: a "%1" or "%" inside stays.
        form.setRegisterText("100% <a href=\"http://x/Create.aspx\">here</a>");
        form.setRegisterLabelStyle("a { color: red; } /* %1 */");
        QVERIFY(!reg->isHidden());
        QCOMPARE(reg->text(), QString("<html><head><style>a { color: red; } /* %1 */</style></head>"
                                      "<body>100% <a href=\"http://x/Create.aspx\">here</a></body>"));
        // An empty register text hides the label again.
        form.setRegisterText(QString());
        QVERIFY(reg->isHidden());
    }

    void capsLockWarningStaysHidden()
    {
        BLoginForm form;
        form.show();
        // The caps lock image stays hidden even after the form is shown.
        QVERIFY(form.findChild<QLabel*>("capsLockWarningImage")->isHidden());
    }

    // --- the window -------------------------------------------------------------

    void failureFormForgetsTheHash()
    {
        store({{"alpha", kHashA, 10, true}, {"beta", kHashB, 9, true}});
        // Constructing the failure form clears the first account's hash and sets its length to 0
        // before show(), while its login stays. The defaults "x" and 1 mean the keys must be
        // present with empty values, not removed.
        BLoginWindow window(false);
        QCOMPARE(conf0->getString("userinfo", "password-hash", "x"), QString());
        QCOMPARE(conf0->getInt("userinfo", "password-len", 1), 0);
        QCOMPARE(conf0->getString("userinfo", "login"), QString("alpha"));
        // Only the first section is touched; beta keeps its hash.
        QCOMPARE(conf0->getString("userinfo-1", "password-hash"), kHashB);
        window.show();
        auto* banner = window.findChild<QFrame*>("loginFailed");
        QVERIFY(banner->isVisible());
        QCOMPARE(window.findChild<QLabel*>("loginFailedInfo")->text(), QString("Login failed"));
        // A default-constructed window also shows the banner, like the false argument.
        BLoginWindow failure;
        failure.show();
        QVERIFY(failure.findChild<QFrame*>("loginFailed")->isVisible());
    }

    void normalFormHasNoBannerAndKeepsTheHash()
    {
        store({{"alpha", kHashA, 10, true}});
        // true gives the plain form, with no banner and the stored hash left as it was.
        BLoginWindow window(true);
        window.show();
        QVERIFY(window.findChild<QFrame*>("loginFailed")->isHidden());
        QCOMPARE(conf0->getString("userinfo", "password-hash"), kHashA);
        // The plain form is no taller than what it shows.
        BLoginWindow failed(false);
        failed.show();
        // The failure form is taller than the plain one, so the hidden banner takes no space in
        // the plain form.
        QVERIFY(window.height() < failed.height());
    }

    // The window comes forward with the keyboard in the form: a name typed
    // at once lands in the name field (the password field once the name is
    // known), even with another window of the client already active.
    void keyboardFocusInTheForm_data()
    {
        // known false starts with no accounts; true stores "alpha" with no hash, so a password is
        // still needed.
        QTest::addColumn<bool>("known");
        QTest::newRow("first start") << false;
        QTest::newRow("known account") << true;
    }
    void keyboardFocusInTheForm()
    {
        QFETCH(bool, known);
        if (known)
            store({{"alpha", QString(), 0, true}});
        else
            resetSettings();
        // Another client window is active first, so the login window must take activation away
        // from it.
        BWindow other(QStringLiteral("other"));
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        BLoginWindow window(true);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(QApplication::activeWindow(), &window);
        // The editable combo may pass focus to its inner line edit, whose parent is the combo; the
        // parentWidget check below accepts either.
        QWidget* expected = known ? static_cast<QWidget*>(passwordField(&window)) : combo(&window);
        QTRY_VERIFY(QApplication::focusWidget() == expected ||
                    (QApplication::focusWidget() && QApplication::focusWidget()->parentWidget() == expected));
        // Keys go to whatever widget has focus; the result is read from the widget that was
        // expected to receive them.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("bob"));
        QCOMPARE(known ? passwordField(&window)->text() : combo(&window)->currentText(),
                 QStringLiteral("bob"));
    }

    void okHandsOnNameAndHashInOneSettingsChange_data()
    {
        QTest::addColumn<QString>("typed"); // empty: the remembered password untouched
        QTest::addColumn<QString>("hash");
        // An empty typed value leaves the field alone, so alpha's stored hash is handed on
        // unchanged.
        QTest::newRow("remembered") << "" << kHashA;
        QTest::newRow("typed") << "new-pass" << md5("new-pass");
    }
    void okHandsOnNameAndHashInOneSettingsChange()
    {
        QFETCH(QString, typed);
        QFETCH(QString, hash);
        // beta is stored first and alpha second, so index 1 below selects alpha.
        store({{"beta", kHashB, 9, true}, {"alpha", kHashA, 10, true}});
        BaseApplication* app = BaseApplication::instance();
        auto* window = new BLoginWindow(true);
        // Accepting closes the window, and this attribute makes the close delete it; the destroyed
        // spy waits for that.
        window->setAttribute(Qt::WA_DeleteOnClose);
        QSignalSpy login(window, &BLoginWindow::login);
        // Clicking OK must open and accept exactly one settings change on the application.
        QSignalSpy inited(app, &BaseApplication::settingsChangeInited);
        QSignalSpy accepted(app, &BaseApplication::settingsChangeAccepted);
        QSignalSpy destroyed(window, &QObject::destroyed);
        window->show();
        combo(window)->setCurrentIndex(1);
        if (!typed.isEmpty())
            passwordField(window)->setText(typed);
        window->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(login.count(), 1);
        // The login signal carries the name first and the hash second.
        QCOMPARE(login.at(0).at(0).toString(), QString("alpha"));
        QCOMPARE(login.at(0).at(1).toString(), hash);
        QCOMPARE(inited.count(), 1);
        QCOMPARE(accepted.count(), 1);
        // Stored before the signal, the account used now first.
        QCOMPARE(storedLogins(), QStringList({"alpha", "beta"}));
        // alpha now sits in "userinfo" with the hash that was handed on.
        QCOMPARE(conf0->getString("userinfo", "password-hash"), hash);
        // Waits up to 5 s for the window to delete itself after accepting.
        QVERIFY(destroyed.wait(5000));
    }

    // An empty name or password is refused in the form: Enter hands nothing
    // on and starts no settings change, the form says what is missing and
    // the keyboard goes to the empty field; once given, Enter logs in.
    void emptyInputIsRefusedInTheForm_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("told");
        // The object name of the widget expected to hold the focus, "login" or "password".
        QTest::addColumn<QString>("focus");
        // clang-format off
        QTest::newRow("both empty") << "" << "" << "Type your Drommel name and password." << "login";
        QTest::newRow("no password") << "alpha" << "" << "Type your password." << "password";
        QTest::newRow("no name") << "" << "secret" << "Type your Drommel name." << "login";
        // A name of spaces alone counts as no name.
        QTest::newRow("blanks for a name") << "   " << "secret" << "Type your Drommel name." << "login";
        // clang-format on
    }
    void emptyInputIsRefusedInTheForm()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, told);
        QFETCH(QString, focus);
        BaseApplication* app = BaseApplication::instance();
        auto* window = new BLoginWindow(true);
        window->setAttribute(Qt::WA_DeleteOnClose);
        // The QPointer becomes null when the window deletes itself after the final, valid Return.
        QPointer<BLoginWindow> guard(window);
        QSignalSpy login(window, &BLoginWindow::login);
        QSignalSpy inited(app, &BaseApplication::settingsChangeInited);
        window->show();
        // The window must be active so that setFocus and the key clicks reach the field.
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto* missing = window->findChild<QLabel*>("missingInput");
        QVERIFY(missing && missing->isHidden());
        combo(window)->setEditText(name);
        passwordField(window)->setText(password);
        passwordField(window)->setFocus();
        // Return in the password field goes the same way as OK, so a refusal here must stop before
        // the login signal and the settings change.
        QTest::keyClick(passwordField(window), Qt::Key_Return);
        QCOMPARE(login.count(), 0);
        QCOMPARE(inited.count(), 0);
        QVERIFY(window->isVisible());
        QVERIFY(missing->isVisible());
        QCOMPARE(missing->text(), told);
        // The form reports the same text through missingInputText() as the label shows.
        QCOMPARE(window->loginForm()->missingInputText(), told);
        QCOMPARE(QApplication::focusWidget() == passwordField(window) ? QStringLiteral("password")
                                                                      : QStringLiteral("login"),
                 focus);
        // Nothing was stored either.
        QVERIFY(storedLogins().isEmpty());
        // The window grows to hold the text; nothing is cut.
        QTRY_VERIFY(missing->width() >= missing->sizeHint().width() &&
                    missing->height() >= missing->sizeHint().height());
        // The label's rectangle, mapped into window coordinates, must lie fully inside the window.
        QTRY_VERIFY(window->rect().contains(QRect(missing->mapTo(window, QPoint(0, 0)), missing->size())));

        // trimmed() matches the spaces-only row, so blank names are replaced too.
        if (name.trimmed().isEmpty())
            combo(window)->setEditText(QStringLiteral("alpha"));
        if (password.isEmpty())
            passwordField(window)->setText(QStringLiteral("secret"));
        QTest::keyClick(passwordField(window), Qt::Key_Return);
        QCOMPARE(login.count(), 1);
        QCOMPARE(login.at(0).at(0).toString(), QStringLiteral("alpha"));
        QCOMPARE(login.at(0).at(1).toString(), md5("secret"));
        // Valid input accepts, and the window deletes itself.
        QTRY_VERIFY(guard.isNull());
    }

    // Cancel emits rejected and hides the window, without a login signal and without touching the
    // stored hash.
    void cancelRejectsWithoutLogin()
    {
        store({{"alpha", kHashA, 10, true}});
        BLoginWindow window(true);
        QSignalSpy login(&window, &BLoginWindow::login);
        QSignalSpy rejected(&window, &QDialog::rejected);
        window.show();
        window.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(rejected.count(), 1);
        QCOMPARE(login.count(), 0);
        QVERIFY(!window.isVisible());
        QCOMPARE(conf0->getString("userinfo", "password-hash"), kHashA);
    }
};

int main(int argc, char** argv)
{
    TestLogin tc;
    // Runs tc's slots under AppbaseFixture with BaseApplication as the application type, and
    // returns its result as the exit code.
    return AppbaseFixture::run<BaseApplication>(argc, argv, &tc);
}
#include "tst_login.moc"
