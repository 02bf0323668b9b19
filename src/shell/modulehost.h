#pragma once

// Complete types: a typed connection to contextMenuCreated needs them.
#include <QAction>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

class BNotification;
class ModuleWindow;
class NetModule;
class NetReqFileList;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class NetProtoKiv;
class QWidget;
class ServicePayment;
class SettingsWindowBase;

// What a module may ask of the application. The shell implements it and
// hands it to every module window, to the settings window and to the mascot
// when it makes them; a module reaches the application through this and
// nothing else, so a renamed function fails at compile time, not at run
// time, and a module's tests can give it a host of their own.
//
// The signals are the application's announcements a module listens to.
class ModuleHost : public QObject
{
    Q_OBJECT

public:
    explicit ModuleHost(QObject* parent = nullptr);
    ~ModuleHost() override;

    // --- protocol and login
    // The one protocol object of the service; null before the application
    // made it.
    virtual NetProtoKiv* protoKiv() const = 0;
    virtual bool isLogged() const = 0;
    // True while a login is under way.
    virtual bool isLogging() const = 0;
    // True once the account's folder tree is there, so that items can be queued.
    virtual bool isQueuingPossible() const = 0;
    // The service's domain from the base settings.
    virtual QString domain() const = 0;

    // --- folders
    // The folder downloads go to when the user chose none.
    virtual QString defaultAppDownloadFolder() const = 0;
    // Puts the folders in front of the history of chosen folders (the
    // setting "history" "folders"; the key names the dialog, "save:download").
    virtual void setLastUsedFolders(const QString& key, const QStringList& folders) = 0;
    // Where the module keeps its queue now ("uploader", "downloader").
    virtual void setQueueFilePath(const QString& module, const QString& path) = 0;

    // --- notifications
    virtual void postNotification(const BNotification& notification) = 0;
    virtual void showDesktopMessage(const QString& title, const QString& message) = 0;

    // --- uploads
    // Hands existing local files to the uploader for the folder of the
    // user's space; the number queued (0 without an uploader).
    virtual int queueUpload(const QStringList& files, int folderId);

    // --- payments
    // A payment dialog of the download module for files that cost transfer
    // or points (the service's first answer), not shown yet; `module` sends
    // its requests, `owner` is the window that asks. Null without a download
    // module.
    virtual ServicePayment* askPayment(const NetReqFileList& files, NetModule* module, ModuleWindow* owner);

    // --- activation
    // Shows the module's window beside the panel.
    virtual void activateModule(const QString& name) = 0;
    // Brings the application and that window of it in front.
    virtual void activateApplication(QWidget* window) = 0;

    // --- settings
    // Opens the settings window, on that page when one is named.
    virtual void openSettings(const QString& page) = 0;
    // The settings window, for a module that keeps a control of its own in
    // step with one of the window's; null when there is none.
    virtual SettingsWindowBase* settingsWindow() const = 0;
    // Writes a setting at once, outside any open settings change.
    virtual void forceSetting(const QString& section, const QString& key, const QVariant& value) = 0;
    // The "when all work is done" choice of the module windows.
    virtual void setShutdownSystem(bool on) = 0;
    virtual void setShutdownSystemMode(int mode) = 0;

    // --- images
    virtual int jpegQuality() const = 0;
    virtual int imageQualityFromName(const QString& name) const = 0;

    // --- drops on the mascot
    // Handed on to the application, which queues local files for upload and
    // sends service and web links on; a host of a test may leave them alone.
    virtual void dragEnterEvent(QDragEnterEvent* event);
    virtual void dragMoveEvent(QDragMoveEvent* event);
    virtual void dragLeaveEvent(QDragLeaveEvent* event);
    virtual void dropEvent(QDropEvent* event);

signals:
    void logged(bool logged);
    // The user settings changed (a settings change was applied).
    void confChanged();
    // A new skin is about to be loaded.
    void preSkinChanged();
    void connectionProxyChanged();
    // The overlay on every window's logo (the connection state).
    void logoOverlayIconChanged(const QString& iconName);
    // A context menu of the shell is being built: modules may add their actions.
    void contextMenuCreated(QMenu* menu, int type, QAction* beforeAction);
};
