// Handing updates over to the updater: its configuration and check period,
// the waits at start-up, the reminder of a downloaded update and its
// installation, error boxes, the download dialog, the success notice, the
// migration of settings after an upgrade, and the about window.
#include "application.h"

#include "bdebug.h"
#include "bmessagebox.h"
#include "bnotificationhintmanager.h"
#include "inifile.h"
#include "settings.h"
#include "updatenotices.h"
#include "uupdater.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

namespace {

Application::UpdaterFactory& updaterFactory()
{
    static Application::UpdaterFactory factory;
    return factory;
}

// How long start-up and "Update now" wait for the updater at most: long
// enough for a slow repository and an administrator's password, short
// enough that the client never stays without windows for good.
int& updateWaitLimit()
{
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
        QObject::connect(updater, signal, &_loop, [this, value] { finish(value); });
    }

    // The value of the outcome; -1 when the limit passed first.
    int exec()
    {
        if (_result >= 0)
            return _result;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &_loop, [this] { _loop.exit(-1); });
        limit.start(updateWaitLimit());
        return _loop.exec();
    }

private:
    void finish(int value)
    {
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
    wait->endAt(updater, &UUpdater::restartRequired, 0);
    wait->endAt(updater, &UUpdater::updateNotNeeded, 0);
    wait->endAt(updater, &UUpdater::updateAvailable, 0);
    wait->endAt(updater, &UUpdater::updateError, 0);
}

bool versionBelow(const Version& version, const char* threshold)
{
    return version.text().isEmpty() || version.compare(Version(QLatin1String(threshold))) < 0;
}

} // namespace

void Application::setUpdaterFactory(const UpdaterFactory& factory)
{
    updaterFactory() = factory;
}

void Application::setUpdateWaitLimit(int ms)
{
    updateWaitLimit() = ms > 0 ? ms : 5 * 60 * 1000;
}

// --- configuration ------------------------------------------------------------------

void Application::applyUpdateConfiguration()
{
    if (!_updater) {
        _updater = updaterFactory() ? updaterFactory()(this) : new UUpdater(this);
        _updater->setPackageName(QStringLiteral("vantorkiv"));
        _updater->setClientVersion(UpdateNotices::clientVersion());
        if (!_updater->channel().isEmpty())
            _updater->setBaseUrl(QStringLiteral("http://beta.") + _domain + QStringLiteral("/repo/dists"));
        else
            _updater->setBaseUrl(QStringLiteral("http://download.") + _domain + QStringLiteral("/updates"));
        const QString dataLocation =
            baseConfVariable(QStringLiteral("app"), QStringLiteral("data-location")).toString();
        _updater->setMode(dataLocation.startsWith(QLatin1String("${app}")) ? QStringLiteral("user")
                                                                           : QStringLiteral("admin"));
        _updater->setCheckHash(Settings::repositoryCheckHashForExitingFiles.get());
        _updater->setServiceDomain(_domain);
        _updater->setCloseHandler([this](bool force, int exitCode) { close(force, exitCode); });
        connect(_updater, &UUpdater::updateAvailable, this, &Application::updateAvailable);
        connect(_updater, &UUpdater::updateError, this, &Application::updateError);
        connect(_updater, &UUpdater::updateNotNeeded, _newerVersionTimer, &QTimer::stop);
        connect(_updater, &UUpdater::updateCompleted, this, &Application::updateCompleted);
        connect(_updater, &UUpdater::downloadProgress, this, &Application::updateDownloadProgress);
        connect(_updater, &UUpdater::restartRequired, this, &Application::restartRequired);
        connect(this, &BaseApplication::localeChanged, _updater, QOverload<>::of(&UUpdater::localeChanged));
        // Once the installer has the update, it replaces the files of this
        // program: the client goes, whichever check handed the update over.
        connect(_updater, &UUpdater::updateDelegated, this, &Application::updateHandedOver);
    }
    if (!Settings::repositoryUpdater.get())
        return;

    const int minutes = Settings::repositoryUpdaterPeriod.get();
    const bool periodChanged = minutes != 0 && qint64(minutes) * 60 != _updater->period();
    int seconds = 0;
    if (minutes != 0)
        seconds = minutes <= 15 ? 900 : qMin(minutes, 10080) * 60;

    // Whatever waits for this check listens before it starts. Only a check
    // started here can end a wait; without one, a waiting update stays
    // marked for the next check.
    const bool lastCheckValid = Settings::repositoryLastUpdateCheck.get().toDateTime().isValid();
    const bool firstRunBox = periodChanged && isFirstRun() && !lastCheckValid;
    const bool handOverWait = periodChanged && !firstRunBox && Settings::repositoryDoUpdate.get();
    UpdaterWait wait;
    if (firstRunBox) {
        endAtCheckEnd(&wait, _updater);
    } else if (handOverWait) {
        endAtCheckEnd(&wait, _updater);
        wait.endAt(_updater, &UUpdater::updateCompleted, 0);
        wait.endAt(_updater, &UUpdater::updateDelegated, 1);
    }

    if (periodChanged)
        _updater->start();
    _updater->setPeriod(seconds);

    if (firstRunBox) {
        auto* box = new BMessageBox(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
        box->setWindowTitle(tr("Checking updates"));
        box->setText(tr("Checking for updates. Please wait. "));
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

void Application::updateHandedOver()
{
    if (!isQuitRequested())
        close(true, 0);
}

// --- a downloaded update ---------------------------------------------------------------

void Application::updateAvailable(const Version& version)
{
    Settings::repositoryDoUpdate.set(true);
    _newerVersionTimer->start();
    bDebug(6) << "Update available. Version: " << version.text();
}

void Application::notifyNewerVersion()
{
    if (hintManager)
        hintManager->showMessage(UpdateNotices::reminder(this, [this] { doUpdateNow(); }));
    const int interval = Settings::repositoryNotificationPeriod.get();
    // No period: one reminder, not one on every pass of the event loop.
    if (interval > 0)
        _newerVersionTimer->setInterval(interval);
    else
        _newerVersionTimer->stop();
}

void Application::doUpdateNow()
{
    _newerVersionTimer->stop();
    QTimer::singleShot(0, this, &Application::doDelayedUpdate);
}

void Application::doDelayedUpdate()
{
    if (!_updater)
        return;
    UpdaterWait wait;
    wait.endAt(_updater, &UUpdater::updateError, 0);
    wait.endAt(_updater, &UUpdater::updateDelegated, 1);
    QTimer::singleShot(0, _updater, &UUpdater::doUpdate);
    if (wait.exec() < 0) {
        bDebug(3) << "Application: the installer did not take the update in time";
    }
}

void Application::restartRequired()
{
    BMessageBox::information(
        nullptr, baseConfVariable(QStringLiteral("main"), QStringLiteral("title")).toString(),
        tr("Update completed. Application needs restart.", "update completed dialog text"), QMessageBox::Ok);
}

void Application::updateError(int code, const QString& file)
{
    if (_updater) {
        if (QObject* dialog = _updater->property("dialog").value<QObject*>()) {
            _updater->setProperty("dialog", QVariant());
            delete dialog;
        }
    }
    if (code == UUpdater::NoUpdateAvailable)
        return;
    if (code == UUpdater::CouldNotStartUpdater) {
        BMessageBox::warning(nullptr, tr("Update error"),
                             tr("Could not proceed with update process.\nLog with administrator rights and "
                                "try again."),
                             QMessageBox::Ok);
        return;
    }
    BMessageBox::warning(nullptr, tr("Update error"),
                         tr("Error %1 on %2: %3").arg(code).arg(file, UUpdater::errorCodeToString(code)),
                         QMessageBox::Ok);
}

// --- the download in the foreground ------------------------------------------------------

void Application::downloadUpdate()
{
    if (!_updater)
        return;
    auto* dialog = new QProgressDialog(tr("Downloading update..."), tr("&Cancel"), 0, 1000);
    dialog->setWindowTitle(tr("Update"));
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
    if (guard && isFirstRun()) {
        QEventLoop loop;
        connect(dialog, &QDialog::rejected, &loop, &QEventLoop::quit);
        connect(dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
        connect(this, &BaseApplication::closing, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

void Application::updateDownloadProgress(qint64 done, qint64 total, const UPackageInfo& package,
                                         const QString& file)
{
    auto* dialog =
        _updater ? qobject_cast<QProgressDialog*>(_updater->property("dialog").value<QObject*>()) : nullptr;
    if (!dialog)
        return;
    dialog->setLabelText(tr("Downloading update: %1...\n%2")
                             .arg(package.name + QLatin1Char('-') + package.version.text(), file));
    dialog->setValue(total == 0 ? 0 : int(done * 1000 / total));
}

void Application::updateCompleted(bool needRestart)
{
    if (_updater) {
        if (QObject* dialog = _updater->property("dialog").value<QObject*>()) {
            _updater->setProperty("dialog", QVariant());
            delete dialog;
        }
    }
    Settings::repositoryNotifyUpdateSuccess.set(true);
    if (needRestart)
        close(true, 0);
    else if (_updater)
        _updater->reset();
}

void Application::showUpdateSuccessNotification()
{
    if (hintManager)
        hintManager->showMessage(UpdateNotices::success(this));
}

// --- after an upgrade --------------------------------------------------------------------

bool Application::updatePreCheck(Version previous, Version current)
{
    BaseApplication::updatePreCheck(previous, current);
    migrateSettings(configuration(), previous, current, datalocation);
    return true;
}

void Application::migrateSettings(IniFile::Ini* conf, const Version& previous, const Version& current,
                                  const QString& dataFolder)
{
    // Works on the file it is given; the catalogue names the keys.
    auto drop = [conf](const auto& key) { conf->remove(key.section(), key.name()); };
    const Settings::Key<bool> welcomePage = Settings::tutorialShowPage.arg(QStringLiteral("welcome"));
    if (versionBelow(previous, "1.94.4.11.13")) {
        drop(Settings::appearanceHintskin);
        drop(Settings::appearanceSkin);
    }
    if (versionBelow(previous, "1.94.4.11.14")) {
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
    if (previous.text() != current.text() && !dataFolder.isEmpty()) {
        const QDir data(dataFolder);
        for (const QString& name : data.entryList({QStringLiteral("*.dmp")}, QDir::Files))
            QFile::remove(data.filePath(name));
    }
    if (previous.text().isEmpty() || previous.compare(Version(QStringLiteral("1.94.10.2"))) <= 0)
        drop(Settings::repositoryUpdaterPeriod);
}

// --- the about window -------------------------------------------------------------------

void Application::about()
{
    const QString title = apptitle.isEmpty() ? appname : apptitle;
    const Version release = UpdateNotices::shownRelease(_updater ? _updater->packages().release : Version());
    BMessageBox* box =
        UpdateNotices::createAboutWindow(title, release, _updater ? &_updater->changeLog() : nullptr);
    box->exec();
    delete box;
}

void Application::resizeAboutWindow()
{
    QObject* from = sender();
    if (!from)
        return;
    auto* window = qobject_cast<QWidget*>(from->property("win").value<QObject*>());
    UpdateNotices::fitAboutWindow(window, qobject_cast<QPushButton*>(from));
}
