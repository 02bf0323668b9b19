/*
 * Keeps network modules in a hash keyed by name, with the manager as their Qt parent. It passes
 * login commands and credentials to each module. It folds the modules' logged, loginFailed and
 * loginRequired signals into its own three signals. Each module signal lands in a private slot
 * that updates the aggregate or latches a pending flag, then calls moduleLoginFailedCheck. That
 * check emits nothing while any module is still logging. login() and loginAbort() clear the
 * pending flags.
 */
#include "netmanager.h"

#include "netmodule.h"

NetManager::NetManager(QObject* parent) : QObject(parent) {}

NetManager::~NetManager() = default; // the modules are children

NetModule* NetManager::module(const QString& name) const
{
    // An unknown name gives null.
    return _modules.value(name, nullptr);
}

bool NetManager::addModule(const QString& name, NetModule* module)
{
    if (!module)
        return false;
    NetModule* old = _modules.value(name, nullptr);
    // Deleting the held module and storing it again would keep a dangling
    // pointer: the same registration again is nothing to do.
    if (old && old == module)
        return true;
    // The old module leaves the hash before it is deleted, so its destroyed handler finds no entry
    // left to erase.
    if (old) {
        _modules.remove(name);
        delete old;
    }
    // From here the manager owns the module and deletes it along with itself.
    module->setParent(this);
    _modules.insert(name, module);
    connect(module, &NetModule::logged, this, &NetManager::moduleLoggedChanged);
    connect(module, &NetModule::loginFailed, this, &NetManager::moduleLoginFailedChanged);
    connect(module, &NetModule::loginRequired, this, &NetManager::moduleLoginRequiredChanged);
    // A module deleted by someone else must not stay behind as a dangling entry.
    connect(module, &QObject::destroyed, this, [this, module] {
        for (auto it = _modules.begin(); it != _modules.end();) {
            if (it.value() == module)
                it = _modules.erase(it);
            else
                ++it;
        }
    });
    // The new module counts at once: adding an unlogged module to a logged manager turns _logged
    // false and emits logged(false).
    moduleLoggedChanged();
    moduleLoginFailedCheck();
    return true;
}

bool NetManager::removeModule(const QString& name)
{
    // take() both finds and drops the entry; an unknown name is treated as success.
    NetModule* module = _modules.take(name);
    if (!module)
        return true;
    disconnect(module, &NetModule::logged, this, &NetManager::moduleLoggedChanged);
    disconnect(module, &NetModule::loginFailed, this, &NetManager::moduleLoginFailedChanged);
    disconnect(module, &NetModule::loginRequired, this, &NetManager::moduleLoginRequiredChanged);
    // Ownership goes back to the caller, who must delete the module.
    module->setParent(nullptr);
    moduleLoggedChanged();
    moduleLoginFailedCheck();
    return true;
}

bool NetManager::deleteModule(const QString& name)
{
    NetModule* module = _modules.value(name, nullptr);
    if (!module)
        return false;
    removeModule(name);
    // The module is already out of the hash and unparented, so the deferred delete touches no
    // manager state.
    module->deleteLater();
    return true;
}

// --- commands to every module --------------------------------------------------

void NetManager::login()
{
    // Failures latched by an earlier attempt must not be reported for this new one.
    _loginFailedPending = false;
    _loginRequiredPending = false;
    // The loop runs over a copy, so a module that is added or removed during a call does not
    // disturb it.
    const QList<NetModule*> modules = _modules.values();
    for (NetModule* m : modules)
        m->login();
}

void NetManager::loginAbort()
{
    _loginFailedPending = false;
    _loginRequiredPending = false;
    const QList<NetModule*> modules = _modules.values();
    for (NetModule* m : modules)
        m->loginAbort();
}

void NetManager::logout()
{
    const QList<NetModule*> modules = _modules.values();
    for (NetModule* m : modules)
        m->logout();
}

void NetManager::setUser(const QString& userName, const QString& password)
{
    const QList<NetModule*> modules = _modules.values();
    for (NetModule* m : modules)
        m->setUser(userName, password);
}

void NetManager::setUser(const QString& userName)
{
    // A null password makes each module keep its stored hash.
    setUser(userName, QString());
}

void NetManager::setUserAndHash(const QString& userName, const QString& passwordHash)
{
    const QList<NetModule*> modules = _modules.values();
    for (NetModule* m : modules) {
        // A null password leaves the hash alone, and the given hash is then stored without being
        // hashed again.
        m->setUser(userName, QString());
        m->setPasswordHash(passwordHash);
    }
}

void NetManager::setPasswordHash(const QString& passwordHash)
{
    const QList<NetModule*> modules = _modules.values();
    for (NetModule* m : modules)
        m->setPasswordHash(passwordHash);
}

// --- aggregated state --------------------------------------------------------

void NetManager::moduleLoggedChanged()
{
    int count = 0;
    for (NetModule* m : qAsConst(_modules))
        if (m->isLogged())
            ++count;
    const bool old = _logged;
    // All modules must be logged: with 3 modules and 2 logged this is false. An empty hash gives 0
    // == 0, so it counts as logged.
    _logged = count == _modules.size();
    moduleLoginFailedCheck();
    if (_logged != old)
        emit logged(_logged);
}

void NetManager::moduleLoginFailedChanged()
{
    // Latched until the next login() or loginAbort().
    _loginFailedPending = true;
    moduleLoginFailedCheck();
}

void NetManager::moduleLoginRequiredChanged()
{
    _loginRequiredPending = true;
    moduleLoginFailedCheck();
}

void NetManager::moduleLoginFailedCheck()
{
    // The check waits while any module is still logging; a later module signal runs it again.
    for (NetModule* m : qAsConst(_modules))
        if (m->isLogging())
            return;
    // Failure wins over loginRequired. The flags stay set after an emit, so every later check
    // repeats the signal until they are cleared.
    if (_loginFailedPending)
        emit loginFailed();
    else if (_loginRequiredPending && !_logged)
        emit loginRequired();
}

QString NetManager::loginFailureReason() const
{
    // Which module counts as first follows the hash's iteration order, not the order of
    // registration.
    for (NetModule* module : _modules) {
        if (module && !module->loginFailureReason().isEmpty())
            return module->loginFailureReason();
    }
    return QString();
}
