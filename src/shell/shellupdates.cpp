/*
 * Drives the client's automatic updates. It creates and configures the updater, reacts to its
 * signals with reminders, dialogs and closing the application, and migrates settings after an
 * upgrade. applyConfiguration must run first, because the other update actions return early while
 * no updater exists. Where start-up or "Update now" must wait for an outcome, UpdaterWait blocks
 * in a local event loop with a time limit. The foreground download stores its progress dialog as
 * the updater's "dialog" property, so the error, completion and progress handlers can find it.
 */
#include "shellupdates.h"

#include "baseapplication.h"
#include "bdebug.h"
#include "bmessagebox.h"
#include "bnotificationhintmanager.h"
#include "inifile.h"
#include "settings.h"
#include "shelltext.h"
#include "shelltray.h"
#include "updatenotices.h"
#include "uupdater.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

namespace {

ShellUpdates::UpdaterFactory& updaterFactory()
{
    // A function-local static lets tests replace the factory before any ShellUpdates applies its
    // configuration; an empty factory means the real UUpdater.
    static ShellUpdates::UpdaterFactory factory;
    return factory;
}

// How long start-up and "Update now" wait for the updater at most: long
// enough for a slow repository and an administrator's password, short
// enough that the client never stays without windows for good.
int& updateWaitLimit()
{
    // Five minutes by default.
    static int ms = 5 * 60 * 1000;
    return ms;
}

// Waits in a local loop for the first of the updater's outcomes it was told
// to watch. Made before the work starts: an updater that answers at once
// (before the loop runs) ends the wait at once instead of never.
class UpdaterWait
{
public:
    template <typename Signal> void endAt(UUpdater* updater, Signal signal, int value)
    {
        // Using _loop as the connection's context ties it to the wait's lifetime, so an outcome
        // signalled after the wait is gone no longer reaches it.
        QObject::connect(updater, signal, &_loop, [this, value] { finish(value); });
    }

    // The value of the outcome; -1 when the limit passed first.
    int exec()
    {
        // An outcome that arrived before exec is returned directly, instead of running a loop that
        // nothing would end until the limit.
        if (_result >= 0)
            return _result;
        QTimer limit;
        limit.setSingleShot(true);
        // The timer lives only for this wait; its timeout ends the loop with -1.
        QObject::connect(&limit, &QTimer::timeout, &_loop, [this] { _loop.exit(-1); });
        limit.start(updateWaitLimit());
        return _loop.exec();
    }

private:
    void finish(int value)
    {
        // Only the first outcome counts; later signals are ignored.
        if (_result >= 0)
            return;
        _result = value;
        _loop.exit(value);
    }

    QEventLoop _loop;
    int _result = -1;
};

// The signals that end a check in any way.
void endAtCheckEnd(UpdaterWait* wait, UUpdater* updater)
{
    // Every outcome of a check ends the wait with 0, so callers only tell an outcome apart from
    // the time limit.
    wait->endAt(updater, &UUpdater::restartRequired, 0);
    wait->endAt(updater, &UUpdater::updateNotNeeded, 0);
    wait->endAt(updater, &UUpdater::updateAvailable, 0);
    wait->endAt(updater, &UUpdater::updateError, 0);
}

bool versionBelow(const Version& version, const char* threshold)
{
    // An empty version counts as below every threshold, so a file with no recorded previous
    // version gets every migration step.
    return version.text().isEmpty() || version.compare(Version(QLatin1String(threshold))) < 0;
}

} // namespace

void ShellUpdates::setUpdaterFactory(const UpdaterFactory& factory)
{
    updaterFactory() = factory;
}

void ShellUpdates::setWaitLimit(int ms)
{
    // Zero or a negative value restores the five-minute default.
    updateWaitLimit() = ms > 0 ? ms : 5 * 60 * 1000;
}

ShellUpdates::ShellUpdates(BaseApplication* application, const QString& domain, QObject* parent)
    : QObject(parent), _application(application), _domain(domain), _newerVersionTimer(new QTimer(this))
{
    // An interval of 1 ms makes the first reminder come almost as soon as updateAvailable starts
    // the timer; notifyNewerVersion then sets the real period.
    _newerVersionTimer->setInterval(1);
    connect(_newerVersionTimer, &QTimer::timeout, this, &ShellUpdates::notifyNewerVersion);
}

// --- configuration ------------------------------------------------------------------

void ShellUpdates::applyConfiguration()
{
    // The updater is made only once; later calls only read the period settings again.
    if (!_updater) {
        _updater = updaterFactory() ? updaterFactory()(this) : new UUpdater(this);
        _updater->setPackageName(QStringLiteral("vantorkiv"));
        _updater->setClientVersion(UpdateNotices::clientVersion());
        // A non-empty channel points at the beta repository, and otherwise at the regular update
        // location, both under the service domain.
        if (!_updater->channel().isEmpty())
            _updater->setBaseUrl(QStringLiteral("http://beta.") + _domain + QStringLiteral("/repo/dists"));
        else
            _updater->setBaseUrl(QStringLiteral("http://download.") + _domain + QStringLiteral("/updates"));
        const QString dataLocation =
            _application->baseConfVariable(QStringLiteral("app"), QStringLiteral("data-location")).toString();
        // A data location starting with "${app}" selects user mode; any other value selects admin
        // mode.
        _updater->setMode(dataLocation.startsWith(QLatin1String("${app}")) ? QStringLiteral("user")
                                                                           : QStringLiteral("admin"));
        _updater->setCheckHash(Settings::repositoryCheckHashForExitingFiles.get());
        _updater->setServiceDomain(_domain);
        BaseApplication* application = _application;
        _updater->setCloseHandler(
            [application](bool force, int exitCode) { application->close(force, exitCode); });
        connect(_updater, &UUpdater::updateAvailable, this, &ShellUpdates::updateAvailable);
        connect(_updater, &UUpdater::updateError, this, &ShellUpdates::updateError);
        // A check that finds nothing new stops any pending reminder.
        connect(_updater, &UUpdater::updateNotNeeded, _newerVersionTimer, &QTimer::stop);
        connect(_updater, &UUpdater::updateCompleted, this, &ShellUpdates::updateCompleted);
        connect(_updater, &UUpdater::downloadProgress, this, &ShellUpdates::updateDownloadProgress);
        connect(_updater, &UUpdater::restartRequired, this, &ShellUpdates::restartRequired);
        connect(_application, &BaseApplication::localeChanged, _updater,
                QOverload<>::of(&UUpdater::localeChanged));
        // Once the installer has the update, it replaces the files of this
        // program: the client goes, whichever check handed the update over.
        connect(_updater, &UUpdater::updateDelegated, this, &ShellUpdates::handedOver);
    }
    // With the repository updater switched off, the updater is still made and connected, but no
    // check starts and its period stays as it was.
    if (!Settings::repositoryUpdater.get())
        return;

    const int minutes = Settings::repositoryUpdaterPeriod.get();
    // qint64 keeps the minutes-to-seconds product from overflowing an int. A setting of 0 never
    // counts as a change, so it never starts a check here.
    const bool periodChanged = minutes != 0 && qint64(minutes) * 60 != _updater->period();
    int seconds = 0;
    if (minutes != 0)
        seconds = minutes <= 15 ? 900 : qMin(minutes, 10080) * 60;

    // Whatever waits for this check listens before it starts. Only a check
    // started here can end a wait; without one, a waiting update stays
    // marked for the next check.
    const bool lastCheckValid = Settings::repositoryLastUpdateCheck.get().toDateTime().isValid();
    // The blocking box appears only on a first run with no recorded last check, and only when a
    // check starts.
    const bool firstRunBox = periodChanged && _application->isFirstRun() && !lastCheckValid;
    // Otherwise, when an update was marked as waiting, start-up blocks until the update is
    // completed or handed to the installer.
    const bool handOverWait = periodChanged && !firstRunBox && Settings::repositoryDoUpdate.get();
    UpdaterWait wait;
    if (firstRunBox) {
        endAtCheckEnd(&wait, _updater);
    } else if (handOverWait) {
        endAtCheckEnd(&wait, _updater);
        wait.endAt(_updater, &UUpdater::updateCompleted, 0);
        // A hand-over ends with 1, but here only a negative result (the time limit) is acted on.
        wait.endAt(_updater, &UUpdater::updateDelegated, 1);
    }

    // start() comes after the connections, so an answer given inside it still ends the wait.
    if (periodChanged)
        _updater->start();
    // The period is set on every call, even when it did not change.
    _updater->setPeriod(seconds);

    if (firstRunBox) {
        // The box has no parent and is deleted explicitly once the wait ends.
        auto* box = new BMessageBox(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
        box->setWindowTitle(shellTr("Checking updates"));
        box->setText(shellTr("Checking for updates. Please wait. "));
        box->show();
        if (wait.exec() < 0) {
            bDebug(3) << "Application: no answer of the update check; going on";
        }
        delete box;
    } else if (handOverWait) {
        if (wait.exec() < 0) {
            bDebug(3) << "Application: the waiting update was not handed over in time; going on";
        }
    }
}

void ShellUpdates::handedOver()
{
    // Closes the client with force and exit code 0, unless a quit is already under way.
    if (!_application->isQuitRequested())
        _application->close(true, 0);
}

void ShellUpdates::deleteUpdater()
{
    delete _updater;
    // Afterwards, the handlers that test _updater return early, and applyConfiguration would make
    // a new updater.
    _updater = nullptr;
}

// --- a downloaded update ---------------------------------------------------------------

void ShellUpdates::updateAvailable(const Version& version)
{
    // The persisted flag makes the next start-up's check wait for the update to be handed over.
    Settings::repositoryDoUpdate.set(true);
    _newerVersionTimer->start();
    bDebug(6) << "Update available. Version: " << version.text();
}

void ShellUpdates::notifyNewerVersion()
{
    // Without a hint manager no reminder is shown, but the timer is still rescheduled or stopped.
    // The reminder's action runs doUpdateNow.
    if (hintManager)
        hintManager->showMessage(UpdateNotices::reminder(this, [this] { doUpdateNow(); }));
    const int interval = Settings::repositoryNotificationPeriod.get();
    // No period: one reminder, not one on every pass of the event loop.
    if (interval > 0)
        _newerVersionTimer->setInterval(interval);
    else
        _newerVersionTimer->stop();
}

void ShellUpdates::doUpdateNow()
{
    _newerVersionTimer->stop();
    // The zero-delay timer lets doUpdateNow return before the blocking wait in doDelayedUpdate
    // begins.
    QTimer::singleShot(0, this, &ShellUpdates::doDelayedUpdate);
}

void ShellUpdates::doDelayedUpdate()
{
    if (!_updater)
        return;
    UpdaterWait wait;
    wait.endAt(_updater, &UUpdater::updateError, 0);
    wait.endAt(_updater, &UUpdater::updateDelegated, 1);
    // doUpdate is queued, so it runs inside the wait's loop.
    QTimer::singleShot(0, _updater, &UUpdater::doUpdate);
    if (wait.exec() < 0) {
        bDebug(3) << "Application: the installer did not take the update in time";
    }
}

void ShellUpdates::restartRequired()
{
    BMessageBox::information(
        nullptr, _application->baseConfVariable(QStringLiteral("main"), QStringLiteral("title")).toString(),
        shellTr("Update completed. Application needs restart.", "update completed dialog text"),
        QMessageBox::Ok);
}

void ShellUpdates::dropProgressDialog()
{
    if (!_updater)
        return;
    if (QObject* dialog = _updater->property("dialog").value<QObject*>()) {
        // The property is cleared before deletion, so the destroyed handler from downloadUpdate no
        // longer finds this dialog registered.
        _updater->setProperty("dialog", QVariant());
        delete dialog;
    }
}

void ShellUpdates::updateError(int code, const QString& file)
{
    dropProgressDialog();
    // NoUpdateAvailable closes the progress dialog but shows no box.
    if (code == UUpdater::NoUpdateAvailable)
        return;
    if (code == UUpdater::CouldNotStartUpdater) {
        BMessageBox::warning(nullptr, shellTr("Update error"),
                             shellTr("Could not proceed with update process.\nLog with administrator rights "
                                     "and try again."),
                             QMessageBox::Ok);
        return;
    }
    // Any other code shows a box with the code, the file and the updater's text for that code.
    BMessageBox::warning(nullptr, shellTr("Update error"),
                         shellTr("Error %1 on %2: %3").arg(code).arg(file, UUpdater::errorCodeToString(code)),
                         QMessageBox::Ok);
}

// --- the download in the foreground ------------------------------------------------------

void ShellUpdates::downloadUpdate()
{
    if (!_updater)
        return;
    // The range 0 to 1000 gives per-mille steps; updateDownloadProgress scales done/total to it.
    auto* dialog = new QProgressDialog(shellTr("Downloading update..."), shellTr("&Cancel"), 0, 1000);
    dialog->setWindowTitle(shellTr("Update"));
    // The guard tells whether the dialog still exists after update(), since an error or completion
    // handler can delete it before update() returns.
    QPointer<QProgressDialog> guard(dialog);
    connect(dialog, &QProgressDialog::canceled, dialog, &QDialog::reject);
    connect(dialog, &QDialog::rejected, _updater, &UUpdater::abort);
    connect(_updater, &UUpdater::updateAborted, dialog, &QObject::deleteLater);
    dialog->show();
    _updater->setProperty("dialog", QVariant::fromValue<QObject*>(dialog));
    // The abort deletes the dialog: it must not stay registered, or the next
    // error or completion would delete it a second time.
    UUpdater* updater = _updater;
    connect(dialog, &QObject::destroyed, updater, [updater, dialog] {
        if (updater->property("dialog").value<QObject*>() == dialog)
            updater->setProperty("dialog", QVariant());
    });
    _updater->update();
    // On a first run, the call blocks in a local loop until the dialog is rejected or destroyed or
    // the application closes.
    if (guard && _application->isFirstRun()) {
        QEventLoop loop;
        connect(dialog, &QDialog::rejected, &loop, &QEventLoop::quit);
        connect(dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
        connect(_application, &BaseApplication::closing, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

void ShellUpdates::updateDownloadProgress(qint64 done, qint64 total, const UPackageInfo& package,
                                          const QString& file)
{
    auto* dialog =
        _updater ? qobject_cast<QProgressDialog*>(_updater->property("dialog").value<QObject*>()) : nullptr;
    if (!dialog)
        return;
    dialog->setLabelText(shellTr("Downloading update: %1...\n%2")
                             .arg(package.name + QLatin1Char('-') + package.version.text(), file));
    // For example, 250 of 1000 bytes gives 250. The qint64 product keeps large sizes from
    // overflowing, and a total of 0 shows 0 instead of dividing by zero.
    dialog->setValue(total == 0 ? 0 : int(done * 1000 / total));
}

void ShellUpdates::updateCompleted(bool needRestart)
{
    dropProgressDialog();
    // Success is recorded in the settings before the restart or reset.
    Settings::repositoryNotifyUpdateSuccess.set(true);
    // A needed restart closes the client at once; otherwise the updater is reset for the next
    // check.
    if (needRestart)
        _application->close(true, 0);
    else if (_updater)
        _updater->reset();
}

void ShellUpdates::showSuccessNotice()
{
    if (hintManager)
        hintManager->showMessage(UpdateNotices::success(this));
}

void ShellUpdates::scheduleSuccessNotice()
{
    // The notice appears one second after it is scheduled.
    QTimer::singleShot(1000, this, &ShellUpdates::showSuccessNotice);
}

// --- after an upgrade --------------------------------------------------------------------

void ShellUpdates::migrateSettings(IniFile::Ini* conf, const Version& previous, const Version& current,
                                   const QString& dataFolder)
{
    // Works on the file it is given; the catalogue names the keys.
    auto drop = [conf](const auto& key) { conf->remove(key.section(), key.name()); };
    const Settings::Key<bool> welcomePage = Settings::tutorialShowPage.arg(QStringLiteral("welcome"));
    // Each step runs when the previous version is below its threshold, so an upgrade across
    // several thresholds applies them all in order.
    if (versionBelow(previous, "1.94.4.11.13")) {
        drop(Settings::appearanceHintskin);
        drop(Settings::appearanceSkin);
    }
    if (versionBelow(previous, "1.94.4.11.14")) {
        // The old welcome flag is copied to the per-page key before it is removed; when there is
        // no old flag, the new key is removed as well.
        const QVariant welcome = conf->getVariable(Settings::tutorialWelcomeInfoShow.section(),
                                                   Settings::tutorialWelcomeInfoShow.name(), QVariant());
        if (welcome.isValid())
            conf->set(welcomePage.section(), welcomePage.name(), welcome);
        else
            drop(welcomePage);
        drop(Settings::tutorialWelcomeInfoShow);
        drop(Settings::tutorialModuleInfoShow);
        drop(Settings::debugMinimenuEnabled);
    }
    if (versionBelow(previous, "1.94.7.900"))
        drop(Settings::protoKivDirectUpload);
    // Any change of version text, a downgrade included, removes the .dmp files directly inside the
    // data folder.
    if (previous.text() != current.text() && !dataFolder.isEmpty()) {
        const QDir data(dataFolder);
        for (const QString& name : data.entryList({QStringLiteral("*.dmp")}, QDir::Files))
            QFile::remove(data.filePath(name));
    }
    if (previous.text().isEmpty() || previous.compare(Version(QStringLiteral("1.94.10.2"))) <= 0)
        drop(Settings::repositoryUpdaterPeriod);
}

// --- the about window -------------------------------------------------------------------

void ShellUpdates::about()
{
    // Without an updater, the about window gets an empty release and no change log.
    const Version release = UpdateNotices::shownRelease(_updater ? _updater->packages().release : Version());
    BMessageBox* box = UpdateNotices::createAboutWindow(ShellTray::appTitle(), release,
                                                        _updater ? &_updater->changeLog() : nullptr);
    // The box runs modally and is deleted once it closes.
    box->exec();
    delete box;
}
