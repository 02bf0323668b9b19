// Shows the login window with the default skin, for a person to look at:
// its plain form and its failure form, with two remembered accounts and the
// texts and links the application gives the form.
//
//   vantor-login-gallery [--skin NAME] [--screenshot FILE]
//
// A third window shows an empty form after OK, saying what is missing.
// With --screenshot it saves the three (FILE-normal.png, FILE-failed.png,
// FILE-empty.png) and ends. Runs from the build tree with throw-away settings.
#include "animatediconcontroller.h"
#include "baseapplication.h"
#include "gallerystart.h"
#include "bloginform.h"
#include "bloginwindow.h"
#include "settings.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

void remember()
{
    Settings::userinfoCount.set(2);
    Settings::userinfoLogin.set("demo");
    Settings::userinfoPasswordHash.set(BLoginForm::hashPassword("demo-password"));
    Settings::userinfoPasswordLen.set(13);
    const QString second = QStringLiteral("userinfo-1");
    Settings::userinfoLogin.in(second).set("photos.of.summer");
    Settings::userinfoPasswordHash.in(second).set(QString());
    Settings::userinfoPasswordLen.in(second).set(0);
}

BLoginWindow* window(bool normal, bool remembered = true)
{
    if (remembered)
        remember();
    else
        Settings::userinfoCount.set(0);
    auto* w = new BLoginWindow(normal);
    w->setTitle(QStringLiteral("Login"));
    BLoginForm* form = w->loginForm();
    const QString host = QStringLiteral("http://www.vantor.example");
    form->setLoginLabel(QStringLiteral("Drommel name:"));
    form->setPasswordLabel(QStringLiteral("Drommel <b>owner</b> password:"));
    form->setRegisterText(
        QStringLiteral("If you don't have an account - <a href=\"%1/Create.aspx\">create it here!</a>")
            .arg(host));
    form->setRemindPasswordText(
        QStringLiteral("<a href=\"%1/LostPassword.aspx\">I don't remember password</a>").arg(host));
    form->setRememberPasswordVisible(false);
    return w;
}

QString shotName(const QString& shot, const QString& suffix)
{
    const QFileInfo fi(shot);
    return fi.absolutePath() + "/" + fi.completeBaseName() + "-" + suffix + "." + fi.suffix();
}

} // namespace

int main(int argc, char** argv)
{
    QString skin = "green2";
    QString shot;
    readGalleryArguments(argc, argv, &skin, &shot);
    GalleryApplication gallery(argv[0], skin);
    BaseApplication& app = gallery.app();
    AnimatedIconController::addDefinitionFile("animicon-common.ini");

    BLoginWindow* normal = window(true);
    BLoginWindow* failed = window(false);
    failed->setFailureReason(QStringLiteral("The Drommel name or the password is wrong."));
    // An empty form after OK: it says what is missing and sends nothing.
    BLoginWindow* empty = window(true, false);
    normal->move(60, 60);
    failed->move(520, 60);
    empty->move(60, 420);
    normal->show();
    failed->show();
    empty->show();
    if (QAbstractButton* ok = empty->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok))
        ok->click();

    if (!shot.isEmpty()) {
        QTimer::singleShot(800, &app, [&] {
            QDir().mkpath(QFileInfo(shot).absolutePath());
            bool ok = true;
            for (const auto& w :
                 {qMakePair(normal, QStringLiteral("normal")), qMakePair(failed, QStringLiteral("failed")),
                  qMakePair(empty, QStringLiteral("empty"))}) {
                const QString file = shotName(shot, w.second);
                const bool saved = w.first->grab().save(file);
                std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(file));
                ok = ok && saved;
            }
            app.exit(ok ? 0 : 1);
        });
    }
    const int rc = app.exec();
    delete normal;
    delete failed;
    delete empty;
    return rc;
}
