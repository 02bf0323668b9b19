// Shows what the user sees of updates, with the default skin, for a person to
// look at: the about window (with the repository's newer release and its
// change log, closed and opened) and the reminder of a downloaded update.
//
//   vantor-update-gallery [--skin NAME] [--screenshot FILE]
//
// With --screenshot it saves FILE-about.png, FILE-about-changelog.png and
// FILE-reminder.png and ends. Runs from the build tree with throw-away
// settings.
#include "animatediconcontroller.h"
#include "bmessagebox.h"
#include "bnotificationhintmanager.h"
#include "bnotificationhintmanager_p.h"
#include "bnotificationhintwidget.h"
#include "gallerystart.h"
#include "settings.h"
#include "updatenotices.h"
#include "uupdater.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace {

// One newer release, 2.1, and an English change log with two versions, so the about window has a
// release to name and change text to show.
const char packageList[] = "<upackages><release version='2.1'/><changelog lang='en'>"
                           "<version version='2.1'><changes>Uploads resume after a lost connection.\n"
                           "The player remembers its volume.</changes></version>"
                           "<version version='2.0.5'><changes>Faster start.</changes></version>"
                           "</changelog></upackages>";

QString shotName(const QString& shot, const QString& suffix)
{
    const QFileInfo fi(shot);
    return fi.absolutePath() + "/" + fi.completeBaseName() + "-" + suffix + "." + fi.suffix();
}

bool save(QWidget* w, const QString& file)
{
    const bool saved = w && w->grab().save(file);
    std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(file));
    return saved;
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
    // Set before any hint is shown, so the reminder uses this timeout.
    Settings::notificationHintHintTimeout.set(600);

    UUpdater updater;
    updater.parsePackagesData(packageList);
    // The locale matches the change log's lang attribute.
    updater.localeChanged(QStringLiteral("en"));

    BMessageBox* about = UpdateNotices::createAboutWindow(
        QStringLiteral("VantorKiv"), UpdateNotices::shownRelease(updater.packages().release),
        &updater.changeLog());
    about->move(60, 60);
    about->show();

    // init comes before hintManager is used below.
    BNotificationHintManager::init();
    hintManager->loadHintSkin(app.defaultNotificationSkin());
    hintManager->setHintRegion(BNotificationHintManager::TopRight);
    // Lives until main returns, as long as the reminder it is handed to.
    QObject receiver;
    hintManager->showMessage(UpdateNotices::reminder(&receiver, [] {}));

    int rc = 0;
    if (!shot.isEmpty()) {
        QTimer::singleShot(1500, &app, [&] {
            QDir().mkpath(QFileInfo(shot).absolutePath());
            // The about window is saved first with its change log closed; clicking details then
            // opens it for the second shot.
            bool ok = save(about, shotName(shot, "about"));
            if (auto* details = about->findChild<QPushButton*>(QStringLiteral("details")))
                details->click();
            // ok is captured by copy and made mutable because the outer lambda returns before this
            // one runs, and its local ok would then be gone.
            QTimer::singleShot(300, &app, [&, ok]() mutable {
                ok = save(about, shotName(shot, "about-changelog")) && ok;
                BNotificationHintWidget* reminder = nullptr;
                // The reminder is found among the shown hints by name; when none matches, save
                // gets null and reports that it could not save.
                for (BNotificationHintWidget* w : qAsConst(hintManager->d()->shown))
                    if (w->name() == QLatin1String("new-version-available"))
                        reminder = w;
                // save is evaluated before && ok, so every shot is attempted even after an earlier
                // failure.
                ok = save(reminder, shotName(shot, "reminder")) && ok;
                app.exit(ok ? 0 : 1);
            });
        });
    }
    rc = app.exec();
    delete about;
    BNotificationHintManager::deinit();
    return rc;
}
