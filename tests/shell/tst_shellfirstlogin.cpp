// A first start as a new user meets it, against the local stand-in: the
// login window comes alone, and the first login shows the panel and the
// tutorial's welcome page (not only a green tray icon); later logins leave a
// hidden panel hidden. Links that no part of the client can use are named
// in a box instead of vanishing.
// vk-test-labels: unit gui
// vk-test-sources: ../../resources/default/defconf.qrc
#include "application.h"
#include "bloginwindow.h"
#include "bmessagebox.h"
#include "modalbox.h"
#include "netmanager.h"
#include "shelltestapp.h"
#include "tutorial.h"
#include "vantorkiv.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

namespace {

const int kWait = 60000;
LocalServiceRunner* service = nullptr;

BMessageBox* linksBox()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("unusableLinksBox") && w->isVisible())
            return qobject_cast<BMessageBox*>(w);
    return nullptr;
}

void logInThroughTheWindow()
{
    BLoginWindow* window = app->openLoginWindow();
    QVERIFY(window);
    QPointer<BLoginWindow> guard(window);
    auto* name = window->findChild<QComboBox*>(QStringLiteral("login"));
    auto* password = window->findChild<QLineEdit*>(QStringLiteral("password"));
    QVERIFY(name && password);
    name->setEditText(QStringLiteral("demo"));
    password->setText(QStringLiteral("demo"));
    QAbstractButton* ok = ModalBox::findButton(window, QDialogButtonBox::Ok);
    QVERIFY(ok);
    ok->click();
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(app->isLogged(), kWait);
}

} // namespace

class TestShellFirstLogin : public QObject
{
    Q_OBJECT

private slots:
    void firstLoginShowsThePanelAndTheWelcome();
    void laterLoginLeavesAHiddenPanelHidden();
    void linksNoModuleCanUseAreNamed();
};

void TestShellFirstLogin::firstLoginShowsThePanelAndTheWelcome()
{
    QVERIFY2(service && service->isRunning(), service ? qPrintable(service->errorString()) : "");
    // The first start: the login window alone.
    QTRY_VERIFY_WITH_TIMEOUT(app->openLoginWindow(), kWait);
    QVERIFY(!app->panel()->isVisible());
    QVERIFY(app->configuration()->getBool("application", "request-default-config", false));

    logInThroughTheWindow();
    QTRY_VERIFY_WITH_TIMEOUT(app->panel()->isVisible(), kWait);
    QVERIFY(!app->configuration()->getBool("application", "request-default-config", true));
    QTRY_COMPARE_WITH_TIMEOUT(app->tutorial()->currentPage(), QStringLiteral("welcome"), kWait);
}

void TestShellFirstLogin::laterLoginLeavesAHiddenPanelHidden()
{
    app->hidePanelWindow();
    QVERIFY(!app->panel()->isVisible());
    QMetaObject::invokeMethod(app, "logout");
    QTRY_VERIFY_WITH_TIMEOUT(!app->isLogged() && app->openLoginWindow(), kWait);
    logInThroughTheWindow();
    QTRY_VERIFY_WITH_TIMEOUT(app->isQueuingPossible(), kWait);
    QVERIFY(!app->panel()->isVisible());
}

// The README's own "vantor://file:1" once went nowhere without a word.
void TestShellFirstLogin::linksNoModuleCanUseAreNamed()
{
    QTRY_VERIFY_WITH_TIMEOUT(app->isQueuingPossible(), kWait);
    QVERIFY(!linksBox());
    // A service link of no kind the downloader knows, and a link of another
    // web site that is no file either.
    app->remoteCommand(ArgList(QStringList{"vantor://drommel/x/1", "https://elsewhere.example/a"}));
    QTRY_VERIFY_WITH_TIMEOUT(linksBox(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(linksBox()->text().contains(QLatin1String("https://elsewhere.example/a")),
                             kWait);
    BMessageBox* box = linksBox();
    QVERIFY(box->text().contains(QLatin1String("vantor://drommel/x/1")));
    QCOMPARE(box->textLabel()->textFormat(), Qt::PlainText);

    // The box holds no command back: a later one runs, and its link joins
    // the open box.
    app->remoteCommand(ArgList(QStringList{"-d", "vantor://files/"}));
    QTRY_VERIFY_WITH_TIMEOUT(box->text().contains(QLatin1String("vantor://files/")), kWait);
    QCOMPARE(linksBox(), box);
    QPointer<BMessageBox> guard(box);
    ModalBox::findButton(box, QDialogButtonBox::Ok)->click();
    QTRY_VERIFY(guard.isNull());
}

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    ShellSuiteOptions options;
    options.settings = {
        {"repository", "updater", false}, {"animation", "enable", false}, {"tutorial", "enabled", true}};
    options.service = &service;
    // A new user: the demo account's name is known, its password is not.
    options.beforeInit = [](Application* application) {
        application->configuration()->remove(QStringLiteral("userinfo"), QStringLiteral("password-hash"));
    };
    return runShellSuite<TestShellFirstLogin>("VkShellFirstLoginTest", dir.path(), options, argc, argv);
}

#include "tst_shellfirstlogin.moc"
