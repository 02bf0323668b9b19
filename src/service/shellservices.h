#pragma once

#include <QObject>
#include <QString>

// What the service protocol asks of the application above it, which it may
// not link: the state that the usage statistics report, the application's
// settings transaction and the settings window's refresh, and the
// application-wide notices the protocol follows (configuration applied,
// system going to sleep, system awake again).
//
// The shell derives from it, forwards its application's signals to the three
// signals below and registers the object at start-up, before it creates the
// protocol object. Without a registration every question is answered with
// "nothing happening" and the settings calls do nothing; tests register a
// fake.
class ShellServices : public QObject
{
    Q_OBJECT
public:
    explicit ShellServices(QObject* parent = nullptr);
    // Unregisters itself when it is the registered instance.
    ~ShellServices() override;

    // A module window of that kind exists and is busy.
    virtual bool isUploading() const;
    virtual bool isPlaying() const;
    virtual bool isDownloading() const;
    // The module in front on the panel ("uploader", "player", "downloader" or
    // any other text when none of them is).
    virtual QString activeModuleName() const;
    // The panel window exists and is visible.
    virtual bool isPanelVisible() const;
    // The desktop mascot is shown.
    virtual bool isAnimationVisible() const;

    // The application base's configuration change: every module re-reads
    // its settings.
    virtual void applyConf();
    // The application base's acceptance of a settings change (writes them).
    virtual void acceptSettingsChange();
    // The settings window reloads its widgets from the user settings.
    virtual void updateSettingsWindow();

    static void setInstance(ShellServices* services);
    // The registered services, or null.
    static ShellServices* instance();

signals:
    void confChanged();
    void systemSuspending();
    void systemResuming();
};
