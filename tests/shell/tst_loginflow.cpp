// The login flow of the whole client against the local stand-in of the
// service: a start while the service cannot be reached keeps the stored
// account and logs in once the service is there; logging out opens the
// login window; a wrong password takes the failure form, which forgets the
// stored hash; the remembered accounts rotate through "userinfo-N"; a
// logout can wait for the transfers; the no-connection blink; uploads
// queued directly; the change-log link. Secrets never reach the log.
// vk-test-labels: gui
// vk-test-sources: ../../resources/default/defconf.qrc
#include "application.h"
#include "modulebusy.h"
#include "bloginform.h"
#include "bloginwindow.h"
#include "inifile.h"
#include "localservicerunner.h"
#include "modalbox.h"
#include "remoterouting.h"
#include "shelltestmodules.h"
#include "netmanager.h"
#include "netprotokiv.h"
#include "netreqfilelist.h"
#include "netreqfilemodel.h"
#include "netreqfiletreeview.h"
#include "remotecommand.h"
#include "shelltestapp.h"
#include "uploaderwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <memory>

namespace {

QTemporaryDir* workDir = nullptr;
LocalServiceRunner* service = nullptr;

const int kWait = 60000;

QString workPath(const QString& name)
{
    return workDir->filePath(name);
}

QString md5(const QByteArray& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

IniFile::Ini* conf()
{
    return app->configuration();
}

QString section(int i)
{
    return i == 0 ? QStringLiteral("userinfo") : QStringLiteral("userinfo-%1").arg(i);
}

// The remembered accounts as stored: "login:hash" per section, in order.
QStringList storedAccounts()
{
    QStringList out;
    const int count = conf()->getInt("userinfo", "count", 0);
    for (int i = 0; i < count; ++i)
        out << conf()->getString(section(i), "login", QString()) + QLatin1Char(':') +
                   conf()->getString(section(i), "password-hash", QString());
    return out;
}

int fileMode(const QString& path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

// What a user does in the login window: picks or types the name, types a
// password unless it stays the remembered one, and presses OK.
void fillIn(BLoginWindow* window, const QString& name, const QString& password = QString())
{
    auto* combo = window->findChild<QComboBox*>("login");
    auto* field = window->findChild<QLineEdit*>("password");
    QVERIFY(combo && field);
    const int index = combo->findText(name);
    if (index >= 0)
        combo->setCurrentIndex(index);
    else
        combo->setEditText(name);
    if (!password.isNull())
        field->setText(password);
}

bool pressOk(BLoginWindow* window)
{
    QAbstractButton* ok = ModalBox::findButton(window, QDialogButtonBox::Ok);
    if (!ok)
        return false;
    ok->click();
    return true;
}

// Refuses a close (as the close question does), optionally as the choice
// to finish the running transfers first.
class CloseRefuser : public QObject, public ApplicationCloseObserver
{
    Q_OBJECT
public:
    bool finishFirst = false;
    int asked = 0;
    void closeRequest(ApplicationCloseEvent* event) override
    {
        ++asked;
        event->refused = true;
        if (finishFirst)
            app->setAfterWorkAction(1);
    }
};

} // namespace

class TestLoginFlow : public QObject
{
    Q_OBJECT

private slots:
    void offlineStartKeepsTheStoredAccount();
    void logoutOpensThePlainWindow();
    void firstEnterAfterLogoutLogsIn();
    void wrongPasswordTakesTheFailureForm();
    void failureFormSaysWhy();
    void rightPasswordFromTheFailureForm();
    void refusalBeforeTheAnsweredWindowIsGone();
    void accountsRotateThroughTheSections();
    void cancelKeepsTheClientLoggedOut();
    void logoutWaitsForTheTransfers();
    void unchangedTreeRunsTheWaitingCommands();
    void blinkInterval_data();
    void blinkInterval();
    void blinkFollowsTheSetting();
    void queueUploadSkipsMissingFiles();
    void changelogLinkShowsTheBox();
    void settingsFileIsTheUsersAlone();

private:
    BLoginWindow* logoutAndWaitForTheWindow();
    void loginThroughTheWindow(const QString& name, const QString& password, const QString& accountName);
};

void TestLoginFlow::offlineStartKeepsTheStoredAccount()
{
    // The client started while the stand-in was down: its Auth went nowhere.
    QVERIFY(!service->isRunning());
    // It failed and waits to try again, without a word to the user.
    QTRY_VERIFY_WITH_TIMEOUT(app->protoKiv()->isDelayedLoginPending(), kWait);
    QVERIFY(!app->isLogged());
    QCOMPARE(loginWindowRequests(), 0);
    QVERIFY(!app->openLoginWindow());
    QCOMPARE(conf()->getString("userinfo", "password-hash", QString()), md5("demo"));
    QVERIFY(app->tray()->isBlinking());

    // The service comes up: the protocol object's own retry logs in.
    QSignalSpy logged(app, &Application::logged);
    QVERIFY2(service->restart(), qPrintable(service->errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(app->isLogged(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(app->isQueuingPossible(), kWait);
    QVERIFY(!logged.isEmpty());
    QCOMPARE(logged.last().first().toBool(), true);
    QCOMPARE(loginWindowRequests(), 0);
    QCOMPARE(conf()->getString("userinfo", "password-hash", QString()), md5("demo"));
    QCOMPARE(Application::_drommelId, QStringLiteral("1"));
    QCOMPARE(Application::_drommelName, QStringLiteral("Demo"));
    QVERIFY(!app->tray()->isBlinking());
}

BLoginWindow* TestLoginFlow::logoutAndWaitForTheWindow()
{
    const int requests = loginWindowRequests();
    app->logout();
    if (!app->openLoginWindow() || loginWindowRequests() != requests + 1)
        return nullptr;
    if (!QTest::qWaitFor([] { return !app->isLogged(); }, kWait))
        return nullptr;
    return app->openLoginWindow();
}

void TestLoginFlow::loginThroughTheWindow(const QString& name, const QString& password,
                                          const QString& accountName)
{
    BLoginWindow* window = app->openLoginWindow();
    QVERIFY(window);
    QPointer<BLoginWindow> guard(window);
    fillIn(window, name, password);
    QVERIFY(pressOk(window));
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(app->isLogged(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(app->isQueuingPossible(), kWait);
    QCOMPARE(Application::_drommelName, accountName);
    QVERIFY(!app->openLoginWindow());
}

void TestLoginFlow::logoutOpensThePlainWindow()
{
    BLoginWindow* window = logoutAndWaitForTheWindow();
    QVERIFY(window);
    QVERIFY(!LoginWindowRequests::instance().lastFailed);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Login"));
    QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(!window->findChild<QFrame*>("loginFailed")->isVisible());

    // The shell's texts and links; the remember check box is hidden.
    BLoginForm* form = window->loginForm();
    QCOMPARE(form->loginLabel(), QStringLiteral("Drommel name:"));
    QCOMPARE(form->passwordLabel(), QStringLiteral("Drommel <b>owner</b> password:"));
    const QString web = QStringLiteral("http://www.") + app->domain();
    QCOMPARE(form->registerText(),
             QStringLiteral("If you don't have an account - <a href=\"%1/Create.aspx\">create it here!</a>")
                 .arg(web));
    QCOMPARE(form->remindPasswordText(),
             QStringLiteral("<a href=\"%1/LostPassword.aspx\">I don't remember password</a>").arg(web));
    QVERIFY(!window->findChild<QCheckBox*>("rememberPassword")->isVisible());
    QVERIFY(window->findChild<QLabel*>("registerAccount")->isVisible());

    // The logged-out shell: the stored account stays, the overlay blinks.
    QCOMPARE(form->login(), QStringLiteral("demo"));
    QCOMPARE(conf()->getString("userinfo", "password-hash", QString()), md5("demo"));
    QVERIFY(app->tray()->isBlinking());
    QCOMPARE(app->protoKiv()->isLogged(), false);
}

// The window after a logout knows the account and its password: the first
// Enter logs in (it once only took a selection away in the name field).
void TestLoginFlow::firstEnterAfterLogoutLogsIn()
{
    BLoginWindow* window = app->openLoginWindow();
    QVERIFY(window);
    QPointer<BLoginWindow> guard(window);
    auto* field = window->findChild<QLineEdit*>("password");
    QCOMPARE(window->focusWidget(), field);
    QCOMPARE(field->selectedText(), field->text());
    QTest::keyClick(window->focusWidget(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(app->isLogged(), kWait);
    QCOMPARE(Application::_drommelName, QStringLiteral("Demo"));
    // As the next case wants it.
    QVERIFY(logoutAndWaitForTheWindow());
}

void TestLoginFlow::wrongPasswordTakesTheFailureForm()
{
    BLoginWindow* first = app->openLoginWindow();
    QVERIFY(first);
    QPointer<BLoginWindow> guard(first);
    const qint64 since = service->lastCallId();
    const int requests = loginWindowRequests();
    fillIn(first, "friend", "wrong");
    QVERIFY(pressOk(first));
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), kWait);

    // The service refuses: the failure form opens and the hash is gone.
    QTRY_VERIFY_WITH_TIMEOUT(app->openLoginWindow(), kWait);
    QVERIFY(service->waitForCalls("Auth", 1, since));
    BLoginWindow* failed = app->openLoginWindow();
    QCOMPARE(loginWindowRequests(), requests + 1);
    QVERIFY(LoginWindowRequests::instance().lastFailed);
    QVERIFY(failed->isVisible());
    QVERIFY(failed->findChild<QFrame*>("loginFailed")->isVisible());
    // The service refused without words of its own: its status says why.
    QCOMPARE(failed->findChild<QLabel*>("loginFailedInfo")->text(),
             QStringLiteral("Login failed: The Drommel name or the password is wrong."));
    // The refused password is selected for retyping: typing replaces it.
    auto* field = failed->findChild<QLineEdit*>("password");
    QCOMPARE(failed->focusWidget(), field);
    QVERIFY(!field->text().isEmpty());
    QCOMPARE(field->selectedText(), field->text());
    QVERIFY(!app->isLogged());
    QCOMPARE(conf()->getString("userinfo", "login", QString()), QStringLiteral("friend"));
    QCOMPARE(conf()->getString("userinfo", "password-hash", QString()), QString());
    QCOMPARE(conf()->getInt("userinfo", "password-len", -1), 0);
    // The other remembered account keeps its hash.
    QCOMPARE(conf()->getString("userinfo-1", "login", QString()), QStringLiteral("demo"));
    QCOMPARE(conf()->getString("userinfo-1", "password-hash", QString()), md5("demo"));

    // The next start would not log in by itself: the file says so too.
    QVERIFY(conf()->forceWrite());
    IniFile::Ini written(conf()->fileName());
    QCOMPARE(written.getString("userinfo", "password-hash", QString("x")), QString());

    // A second failure while the window is open only raises it.
    app->loginFailed();
    QCOMPARE(app->openLoginWindow(), failed);
    QVERIFY(failed->findChild<QFrame*>("loginFailed")->isVisible());
}

void TestLoginFlow::failureFormSaysWhy()
{
    // The service gives its reason with the refusal: the banner says it, as
    // text, never as markup.
    BLoginWindow* window = app->openLoginWindow();
    QVERIFY(window);
    QPointer<BLoginWindow> guard(window);
    const QString reason = QStringLiteral("Account <b>locked</b> for 10 minutes");
    QVERIFY(service->addFault(QStringLiteral("Auth"), QStringLiteral("status"),
                              QStringLiteral("PermissionError"), 1, reason) > 0);
    fillIn(window, "friend", "friend");
    QVERIFY(pressOk(window));
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(app->openLoginWindow(), kWait);
    BLoginWindow* failed = app->openLoginWindow();
    auto* info = failed->findChild<QLabel*>("loginFailedInfo");
    QVERIFY(failed->findChild<QFrame*>("loginFailed")->isVisible());
    QCOMPARE(info->text(), QStringLiteral("Login failed: ") + reason);
    QCOMPARE(info->textFormat(), Qt::PlainText);
    QCOMPARE(failed->failureText(), info->text());
    service->clearFaults();
}

void TestLoginFlow::rightPasswordFromTheFailureForm()
{
    loginThroughTheWindow("friend", "friend", "Friend");
    QCOMPARE(Application::_drommelId, QStringLiteral("2"));
    QCOMPARE(storedAccounts(), QStringList() << "friend:" + md5("friend") << "demo:" + md5("demo"));
}

// A quick service refuses a login before the window that sent it is gone:
// the refusal still opens the failure form, not only raises the closing one.
void TestLoginFlow::refusalBeforeTheAnsweredWindowIsGone()
{
    BLoginWindow* window = logoutAndWaitForTheWindow();
    QVERIFY(window);
    QPointer<BLoginWindow> answered(window);
    fillIn(window, "friend", "wrong");
    QVERIFY(pressOk(window));
    QVERIFY(answered && !answered->isVisible());
    app->loginFailed();
    BLoginWindow* failed = app->openLoginWindow();
    QVERIFY(failed);
    QVERIFY(failed != answered.data());
    QVERIFY(failed->isVisible());
    QVERIFY(failed->findChild<QFrame*>("loginFailed")->isVisible());
    // The old window's end leaves the new one in place.
    QTRY_VERIFY_WITH_TIMEOUT(answered.isNull(), kWait);
    QCOMPARE(app->openLoginWindow(), failed);
    // The service's own refusal of that login only raises it.
    QTRY_VERIFY_WITH_TIMEOUT(!app->protoKiv()->isLogging(), kWait);
    QCOMPARE(app->openLoginWindow(), failed);
    loginThroughTheWindow("friend", "friend", "Friend");
}

void TestLoginFlow::accountsRotateThroughTheSections()
{
    // A third account comes first, the others move down one section.
    QVERIFY(logoutAndWaitForTheWindow());
    loginThroughTheWindow("third", "third", "Third");
    QCOMPARE(Application::_drommelId, QStringLiteral("3"));
    QCOMPARE(storedAccounts(),
             QStringList() << "third:" + md5("third") << "friend:" + md5("friend") << "demo:" + md5("demo"));
    QCOMPARE(conf()->getInt("userinfo-2", "password-len", 0), 4);

    // The last one picked from the list, its remembered password untouched.
    QVERIFY(logoutAndWaitForTheWindow());
    BLoginWindow* window = app->openLoginWindow();
    auto* combo = window->findChild<QComboBox*>("login");
    QCOMPARE(combo->count(), 3);
    loginThroughTheWindow("demo", QString(), "Demo");
    QCOMPARE(Application::_drommelId, QStringLiteral("1"));
    QCOMPARE(storedAccounts(),
             QStringList() << "demo:" + md5("demo") << "third:" + md5("third") << "friend:" + md5("friend"));
}

void TestLoginFlow::cancelKeepsTheClientLoggedOut()
{
    BLoginWindow* window = logoutAndWaitForTheWindow();
    QVERIFY(window);
    QPointer<BLoginWindow> guard(window);
    const qint64 since = service->lastCallId();
    QAbstractButton* cancel = ModalBox::findButton(window, QDialogButtonBox::Cancel);
    QVERIFY(cancel);
    cancel->click();
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), kWait);
    QVERIFY(!app->openLoginWindow());
    QVERIFY(!app->isLogged());
    QVERIFY(!app->isLogging());
    QCOMPARE(service->calls("Auth", QString(), since).size(), 0);

    // The tray's "Login" opens it again, in its plain form.
    app->loginWindow();
    QVERIFY(app->openLoginWindow());
    QVERIFY(!app->openLoginWindow()->findChild<QFrame*>("loginFailed")->isVisible());
    loginThroughTheWindow("demo", QString(), "Demo");
}

void TestLoginFlow::logoutWaitsForTheTransfers()
{
    QVERIFY(app->isLogged());
    auto* uploader = qobject_cast<UploaderWindow*>(app->moduleWindow("uploader"));
    QVERIFY(uploader);
    CloseRefuser refuser;
    app->addCloseEventObserver(&refuser);

    // Cancelled: nothing happens.
    const int requests = loginWindowRequests();
    app->logout();
    QCOMPARE(refuser.asked, 1);
    QVERIFY(app->isLogged());
    QCOMPARE(app->afterWorkAction(), 0);
    QCOMPARE(loginWindowRequests(), requests);

    // "Finish the transfers first": the logout waits for the last one.
    ModuleBusy::set(uploader, true);
    refuser.finishFirst = true;
    // The client's own question while transfers run: finish them first.
    ModalBox::answer(QDialogButtonBox::AcceptRole);
    app->logout();
    QCOMPARE(app->afterWorkAction(), 2);
    QVERIFY(app->isLogged());
    QVERIFY(!app->openLoginWindow());
    app->removeCloseEventObserver(&refuser);
    ModuleBusy::set(uploader, false);
    QTRY_VERIFY_WITH_TIMEOUT(!app->isLogged(), kWait);
    QVERIFY(app->openLoginWindow());
    QCOMPARE(app->afterWorkAction(), 0);

    // Done once: the next account's transfers end without a logout.
    loginThroughTheWindow("demo", QString(), "Demo");
    ModuleBusy::set(uploader, true);
    ModuleBusy::set(uploader, false);
    QVERIFY(app->isLogged());
    QVERIFY(!app->openLoginWindow());
}

void TestLoginFlow::unchangedTreeRunsTheWaitingCommands()
{
    // The tree held is current: nothing changes on the service meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(app->isQueuingPossible(), kWait);
    auto* uploader = qobject_cast<UploaderWindow*>(app->moduleWindow("uploader"));
    QVERIFY(uploader);
    // A default folder, so that no chooser asks for one.
    uploader->setCurrentFolder(app->remoteRouting()->folderByPath("/Documents"));
    app->netManager()->logout();
    QTRY_VERIFY_WITH_TIMEOUT(!app->isLogged(), kWait);
    app->protoKiv()->forbidOfflineQueuing();
    QVERIFY(!app->isQueuingPossible());
    QFile f(workPath("song.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    // The uploader's rows of the file, whatever state they reached.
    const auto rowsOf = [uploader](const QString& path) {
        NetReqFileList found;
        NetReqFileModel* model = uploader->netReqFileTreeView()->_fileModel;
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->file(r).localPath() == path)
                found << model->file(r);
        return found;
    };
    const int before = rowsOf(workPath("song.txt")).size();
    emit app->messageReceived(RemoteMessage::join({"-u", "-f", "/Documents", workPath("song.txt")}));
    QTRY_VERIFY_WITH_TIMEOUT(app->remoteRouting()->queue()->size() == 1 &&
                                 app->remoteRouting()->queue()->entries().first().first ==
                                     RemoteCommand::FolderTreeState,
                             kWait);

    // The same account again, its tree unchanged: the command runs.
    app->netManager()->login();
    QTRY_VERIFY_WITH_TIMEOUT(app->isQueuingPossible(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(rowsOf(workPath("song.txt")).size(), before + 1, kWait);
    QCOMPARE(rowsOf(workPath("song.txt")).last().folderId(),
             app->remoteRouting()->folderByPath("/Documents"));
    QCOMPARE(rowsOf(workPath("song.txt")).last().action(), NetRequester::Queue);
    QVERIFY(app->remoteRouting()->queue()->isEmpty());
}

void TestLoginFlow::blinkInterval_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("ms");
    QTest::newRow("negative") << -1.0 << -1;
    QTest::newRow("zero") << 0.0 << -1;
    QTest::newRow("tenth") << 0.1 << 200;
    QTest::newRow("fifth") << 0.2 << 200;
    QTest::newRow("quarter") << 0.25 << 250;
    QTest::newRow("default") << 0.5 << 500;
    QTest::newRow("truncated") << 1.2345 << 1234;
    QTest::newRow("five") << 5.0 << 5000;
    QTest::newRow("seven") << 7.0 << 5000;
}

void TestLoginFlow::blinkInterval()
{
    QFETCH(double, seconds);
    QFETCH(int, ms);
    QCOMPARE(TrayControl::blinkIntervalMs(seconds), ms);
}

void TestLoginFlow::blinkFollowsTheSetting()
{
    QVERIFY(app->isLogged());
    QVERIFY(!app->tray()->isBlinking());
    // The shell's reaction to a logged-out manager, with each period.
    conf()->set("appearance", "connection-icon-blink-period", 7.0);
    app->loggedChanged(false);
    QVERIFY(app->tray()->isBlinking());
    QCOMPARE(app->tray()->blinkInterval(), 5000);
    conf()->set("appearance", "connection-icon-blink-period", 0.0);
    app->loggedChanged(false);
    QVERIFY(!app->tray()->isBlinking());
    conf()->set("appearance", "connection-icon-blink-period", 0.1);
    app->loggedChanged(false);
    QCOMPARE(app->tray()->blinkInterval(), 200);
    conf()->remove("appearance", "connection-icon-blink-period");
    app->loggedChanged(app->isLogged());
    QVERIFY(!app->tray()->isBlinking());
}

void TestLoginFlow::queueUploadSkipsMissingFiles()
{
    QTRY_VERIFY_WITH_TIMEOUT(app->isQueuingPossible(), kWait);
    auto* uploader = qobject_cast<UploaderWindow*>(app->moduleWindow("uploader"));
    QVERIFY(uploader);
    for (const char* name : {"a.txt", "b.txt", "c:d.txt"}) {
        QFile f(workPath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // A name the service forbids is refused by the uploader: no empty item
    // stands for it.
    QStringList files{workPath("a.txt"), workPath("missing.txt"), workPath("c:d.txt"), workPath("b.txt")};
    const int folderId = app->protoKiv()->rootFolder()->folderByPath("/Documents")->id();
    const NetReqFileList queued = app->queueUpload(files, folderId);
    QCOMPARE(queued.size(), 2);
    QCOMPARE(queued.at(0).localPath(), workPath("a.txt"));
    QCOMPARE(queued.at(1).localPath(), workPath("b.txt"));
    for (const NetReqFile& item : queued) {
        QCOMPARE(item.folderId(), folderId);
        QVERIFY(!uploader->netReqFileTreeView()->fileWithId(item.fileLinkId()).isNull());
    }
    QCOMPARE(app->queueUploadIds(files, folderId).size(), 2);

    // Without the uploader nothing is queued.
    app->setModuleEnabled("uploader", false);
    QTRY_VERIFY_WITH_TIMEOUT(!app->moduleWindow("uploader"), kWait);
    QVERIFY(app->queueUpload(files, folderId).isEmpty());
    QVERIFY(app->queueUploadIds(files, folderId).isEmpty());
    app->setModuleEnabled("uploader", true);
    QVERIFY(app->moduleWindow("uploader"));
}

void TestLoginFlow::changelogLinkShowsTheBox()
{
    bool shown = false;
    QString title, text;
    bool hasLog = false;
    ModalBox::answer(QDialogButtonBox::Ok, [&](QDialog* box) {
        shown = true;
        title = box->windowTitle();
        text = box->findChild<QLabel*>("qt_msgbox_label") ? box->findChild<QLabel*>("qt_msgbox_label")->text()
                                                          : QString();
        if (text.isEmpty()) {
            for (QLabel* l : box->findChildren<QLabel*>())
                if (l->text().contains("vantorkiv2"))
                    text = l->text();
        }
        hasLog = box->findChild<QScrollArea*>() && box->findChild<QLabel*>("changelog");
    });
    // Any other "info:" link does nothing.
    QVERIFY(QDesktopServices::openUrl(QUrl("info://other")));
    QVERIFY(!shown);
    QVERIFY(QDesktopServices::openUrl(QUrl("info://changelog")));
    QVERIFY(shown);
    QCOMPARE(title, QStringLiteral("ChangeLog"));
    QVERIFY2(text.contains("<b>vantorkiv2</b><br>2.0.5") && text.contains("(<i>2.0.5</i>)"),
             qPrintable(text));
    QVERIFY(hasLog);
}

void TestLoginFlow::settingsFileIsTheUsersAlone()
{
    QVERIFY(conf()->forceWrite());
    QCOMPARE(fileMode(conf()->fileName()), 0600);
    // No temporary copy is left beside it.
    const QStringList beside =
        QDir(QFileInfo(conf()->fileName()).absolutePath()).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : beside)
        QVERIFY2(!name.contains("conf.ini.") && !name.startsWith(".conf"), qPrintable(name));

    // Neither a password hash nor the proxy password reaches the log,
    // although every diagnostic line was written.
    QFile log(workPath("message.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    QVERIFY(text.size() > 0);
    for (const QByteArray& secret :
         {md5("demo").toLatin1(), md5("friend").toLatin1(), md5("wrong").toLatin1(), md5("third").toLatin1(),
          QByteArray("proxy-secret-42")})
        QVERIFY2(!text.contains(secret), secret.constData());
}

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    workDir = &dir;
    QDir().mkpath(workPath("config"));
    qputenv("XDG_CONFIG_HOME", workPath("config").toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    BaseApplication::mainInit(QStringLiteral("VkLoginFlowTest%1").arg(QCoreApplication::applicationPid()),
                              QStringLiteral("2.0.5"));
    ShellTestModules::registerAll();

    // The user settings file does not exist yet: the client creates it.
    ShellArguments args(argv[0], dir.path(), {},
                        {"--log", workPath("message.log").toLocal8Bit(), "--debug", "9"});

    int result = 1;
    {
        auto* application = new Application(args.argc(), args.argv(), true);
        LoginWindowRequests::attach(application);
        IniFile::Ini* c = application->configuration();
        c->set("panel", "panel-at-start", "show");
        c->set("repository", "updater", false);
        c->set("animation", "enable", false);
        // Retries after an unreachable service come soon.
        c->set("network", "delayed-login-interval", 1);
        // A proxy that is switched off still holds its password.
        c->set("proxy", "enabled", false);
        c->set("proxy", "password", QByteArray("proxy-secret-42").toBase64());

        const QString fixture = LocalServiceRunner::writeFixture(
            workPath(""), QStringLiteral("account demo password=demo id=1 name=Demo\n"
                                         "folder /Documents\n"
                                         "account friend password=friend id=2 name=Friend\n"
                                         "account third password=third id=3 name=Third\n"));
        LocalServiceRunner svc(fixture);
        service = &svc;
        // Its ports are taken once and kept; the service itself is down at
        // the client's start.
        if (!svc.start()) {
            qWarning("FAIL: the stand-in did not start: %s", qPrintable(svc.errorString()));
            delete application;
            return 1;
        }
        const QVariantMap settings = svc.clientSettings();
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            c->set(it.key().section('/', 0, 0), it.key().section('/', 1), it.value());
        svc.stop();

        // A user who logged in before with the demo account.
        c->set("userinfo", "count", 1);
        c->set("userinfo", "login", "demo");
        c->set("userinfo", "password-hash", md5("demo"));
        c->set("userinfo", "password-len", 4);
        application->init(args.argc(), args.argv());
        waitForModules(application);
        TestLoginFlow tests;
        result = QTest::qExec(&tests, argc, argv);
        delete application;
    }
    return result;
}

#include "tst_loginflow.moc"
