/*
 * Keeps a process-wide table of module window factories by name. Each registry also keeps a map of
 * the windows it made, each with an active flag. create looks up the factory and records the
 * window. The typed accessors cast stored windows to the interfaces that callers need, giving null
 * when the module is missing or lacks that interface. take and takeAll hand windows back without
 * deleting them.
 */
#include "moduleregistry.h"

#include "moduletargets.h"
#include "modulewindow.h"
#include "servicepayment.h"

#include <QDebug>

namespace {

QHash<QString, ModuleRegistry::Factory>& factories()
{
    // A function-local static, so the table exists on first use, before any registration, and is
    // shared by every registry.
    static QHash<QString, ModuleRegistry::Factory> table;
    return table;
}

} // namespace

void ModuleRegistry::setFactory(const QString& name, const Factory& factory)
{
    // An empty factory removes the name; registering a name a second time replaces the first
    // factory.
    if (factory)
        factories().insert(name, factory);
    else
        factories().remove(name);
}

void ModuleRegistry::clearFactories()
{
    factories().clear();
}

QStringList ModuleRegistry::startModules()
{
    // Always these three names, the uploader first.
    return {uploaderName(), playerName(), downloaderName()};
}

ModuleRegistry::ModuleRegistry(QObject* parent) : QObject(parent) {}

ModuleWindow* ModuleRegistry::create(const QString& name, QWidget* panel, ModuleHost* host)
{
    const Factory factory = factories().value(name);
    ModuleWindow* w = factory ? factory(name, panel, host) : nullptr;
    // A missing factory, or one that returns null, gives a warning and null and leaves the map
    // unchanged.
    if (!w) {
        qWarning() << "Application: no module window can be made for" << name;
        return nullptr;
    }
    // A new window starts inactive.
    _modules.insert(name, Item{w, false});
    return w;
}

ModuleWindow* ModuleRegistry::take(const QString& name)
{
    // Removes the entry together with its active flag; the window is not deleted, and the caller
    // now holds it.
    return _modules.take(name).window;
}

QList<ModuleWindow*> ModuleRegistry::takeAll()
{
    // The windows are collected before the map is cleared, so the caller gets every non-null
    // window the map held.
    const QList<ModuleWindow*> all = windows();
    _modules.clear();
    return all;
}

UploadTarget* ModuleRegistry::uploader() const
{
    // Null when there is no uploader window or when it does not implement UploadTarget.
    return dynamic_cast<UploadTarget*>(uploaderWindow());
}

MusicTarget* ModuleRegistry::player() const
{
    return dynamic_cast<MusicTarget*>(playerWindow());
}

ServiceLinkTarget* ModuleRegistry::downloader() const
{
    // The downloader is reached through the generic by-name service-link lookup.
    return serviceLinkTarget(downloaderName());
}

PaymentTarget* ModuleRegistry::payments() const
{
    return dynamic_cast<PaymentTarget*>(downloaderWindow());
}

ServiceLinkTarget* ModuleRegistry::serviceLinkTarget(const QString& name) const
{
    return dynamic_cast<ServiceLinkTarget*>(window(name));
}

ModuleWindow* ModuleRegistry::window(const QString& name) const
{
    return _modules.value(name).window;
}

QList<ModuleWindow*> ModuleRegistry::windows() const
{
    QList<ModuleWindow*> all;
    for (const Item& item : _modules) {
        // Entries whose window is null are skipped.
        if (item.window)
            all << item.window;
    }
    return all;
}

void ModuleRegistry::setActive(const QString& name, bool active)
{
    auto it = _modules.find(name);
    // An unknown name is ignored, so only windows made by create carry a flag.
    if (it != _modules.end())
        it.value().active = active;
}

QStringList ModuleRegistry::activeNames() const
{
    QStringList names;
    for (auto it = _modules.cbegin(); it != _modules.cend(); ++it) {
        if (it.value().active)
            names << it.key();
    }
    return names;
}

bool ModuleRegistry::isBusy(const QString& name) const
{
    const ModuleWindow* w = window(name);
    return w && w->isBusy();
}

bool ModuleRegistry::anyIsWorking() const
{
    for (const Item& item : _modules) {
        // A module counts as working when it says the system cannot be shut down yet; the first
        // such window ends the scan.
        if (item.window && !item.window->canShutdownSystem())
            return true;
    }
    return false;
}

bool ModuleRegistry::anyHasPendingWork() const
{
    for (const Item& item : _modules) {
        if (item.window && item.window->hasPendingWork())
            return true;
    }
    return false;
}
