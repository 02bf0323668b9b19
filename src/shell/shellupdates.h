#pragma once

#include "version.h"

#include <QObject>
#include <QString>

#include <functional>

class BaseApplication;
class QTimer;
struct UPackageInfo;
class UUpdater;

namespace IniFile {
class Ini;
}

// The shell's side of the updater: it makes and configures it, chooses the
// check period, holds a start behind the first check and a waiting update,
// reminds the user of a downloaded update and installs it on request,
// reports errors, shows the download dialog and the success notice, and the
// about window with the newest release and its change log. It reaches the
// application only through the application base: a close, the first-run
// flag and the base settings.
class ShellUpdates : public QObject
{
    Q_OBJECT

public:
    // How the updater is made (tests put a stand-in in), and how long
    // start-up and "Update now" wait for it at most.
    using UpdaterFactory = std::function<UUpdater*(QObject* parent)>;
    static void setUpdaterFactory(const UpdaterFactory& factory);
    static void setWaitLimit(int ms);
    // What an upgrade from `previous` changes in the user settings and the
    // data folder (the crash dumps of older versions go).
    static void migrateSettings(IniFile::Ini* conf, const Version& previous, const Version& current,
                                const QString& dataFolder);

    ShellUpdates(BaseApplication* application, const QString& domain, QObject* parent);

    // Null until the first applyConfiguration(), and after deleteUpdater().
    UUpdater* updater() const { return _updater; }

    // Makes the updater on the first call, then applies the settings: the
    // check period, the first-run box and the wait for a waiting update
    // (which may close the client).
    void applyConfiguration();
    // The download of an update in the foreground, with its dialog.
    void downloadUpdate();
    // The about window, run modally.
    void about();
    // The reminder's "&Update now": the installer takes the update.
    void doUpdateNow();
    void showSuccessNotice();
    // The success notice a second after the start.
    void scheduleSuccessNotice();
    // Shutdown: the updater goes.
    void deleteUpdater();

private:
    void updateAvailable(const Version& version);
    void notifyNewerVersion();
    void doDelayedUpdate();
    void restartRequired();
    void updateError(int code, const QString& file);
    void updateDownloadProgress(qint64 done, qint64 total, const UPackageInfo& package, const QString& file);
    void updateCompleted(bool needRestart);
    // The installer has the update: the client goes.
    void handedOver();
    void dropProgressDialog();

    BaseApplication* _application;
    QString _domain;
    UUpdater* _updater = nullptr;
    QTimer* _newerVersionTimer;
};
