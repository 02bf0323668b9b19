#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class ModuleHost;
class ModuleWindow;
class MusicTarget;
class PaymentTarget;
class ServiceLinkTarget;
class UploadTarget;
class QWidget;

// The module windows of the client ("uploader", "player", "downloader"):
// how each is made, which exist now and which are shown beside the panel.
// The shell reaches a module it knows through the typed look-ups (the window
// or the interface it serves); a name from outside (a panel button, a
// setting, a remote command) goes through window(name).
class ModuleRegistry : public QObject
{
    Q_OBJECT

public:
    // How a module window is made; it gets the application's host
    // interface, its one way to the application.
    using Factory = std::function<ModuleWindow*(const QString& name, QWidget* panel, ModuleHost* host)>;
    // Registered by the program before it builds the application object.
    static void setFactory(const QString& name, const Factory& factory);
    static void clearFactories();

    // The modules a start makes, in the order it makes them.
    static QStringList startModules();
    static QString uploaderName() { return QStringLiteral("uploader"); }
    static QString playerName() { return QStringLiteral("player"); }
    static QString downloaderName() { return QStringLiteral("downloader"); }

    explicit ModuleRegistry(QObject* parent = nullptr);

    // Makes the module's window with its registered factory and keeps it,
    // not shown; null when no factory makes one.
    ModuleWindow* create(const QString& name, QWidget* panel, ModuleHost* host);
    // Lets the window go from the table; the caller deletes it.
    ModuleWindow* take(const QString& name);
    // Empties the table; the caller deletes the windows.
    QList<ModuleWindow*> takeAll();

    // --- typed look-ups (null while the module is not there)
    ModuleWindow* uploaderWindow() const { return window(uploaderName()); }
    ModuleWindow* playerWindow() const { return window(playerName()); }
    ModuleWindow* downloaderWindow() const { return window(downloaderName()); }
    UploadTarget* uploader() const;
    MusicTarget* player() const;
    ServiceLinkTarget* downloader() const;
    // The module that makes payment dialogs (the downloader).
    PaymentTarget* payments() const;
    // The service links' interface of the module of that name, if it serves it.
    ServiceLinkTarget* serviceLinkTarget(const QString& name) const;

    // --- look-ups by name
    ModuleWindow* window(const QString& name) const;
    bool contains(const QString& name) const { return _modules.contains(name); }
    QStringList names() const { return _modules.keys(); }
    QList<ModuleWindow*> windows() const;

    // Whether the module's window is shown beside the panel.
    bool isActive(const QString& name) const { return _modules.value(name).active; }
    void setActive(const QString& name, bool active);
    QStringList activeNames() const;

    // The module's window exists and is busy (transfers running, music
    // playing); false when the module is not there.
    bool isBusy(const QString& name) const;
    // A module has work in progress.
    bool anyIsWorking() const;
    // Work in flight or waiting in a queue: what a quit would interrupt.
    bool anyHasPendingWork() const;

private:
    struct Item
    {
        ModuleWindow* window = nullptr;
        bool active = false;
    };
    QHash<QString, Item> _modules;
};
