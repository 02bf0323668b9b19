#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class NetModule;

// The one registry of the client's network modules. It holds each module
// under a name and as its Qt parent, passes login commands and credentials to
// every module, and folds their login state into three signals of its own.
class NetManager : public QObject
{
    Q_OBJECT
public:
    explicit NetManager(QObject* parent = nullptr);
    ~NetManager() override;

    // The module held under name, or null.
    NetModule* module(const QString& name) const;
    // Registers a module; one already held under the name is deleted at
    // once. Registering the module that the name already holds changes
    // nothing. Always true.
    bool addModule(const QString& name, NetModule* module);
    // Takes the module out without deleting it; always true.
    bool removeModule(const QString& name);
    // False when no module is held under name; else removes it and deletes
    // it from the event loop.
    bool deleteModule(const QString& name);

    bool isLogged() const { return _logged; }
    // What the service said of the last refused login, from the first
    // module that has words for it.
    QString loginFailureReason() const;
    QStringList moduleNames() const { return _modules.keys(); }

signals:
    void logged(bool logged);
    void loginFailed();
    void loginRequired();

public slots:
    void login();
    void loginAbort();
    void logout();
    void setUser(const QString& userName, const QString& password);
    void setUser(const QString& userName);
    void setUserAndHash(const QString& userName, const QString& passwordHash);
    void setPasswordHash(const QString& passwordHash);

private slots:
    void moduleLoggedChanged();
    void moduleLoginFailedChanged();
    void moduleLoginRequiredChanged();
    void moduleLoginFailedCheck();

private:
    QHash<QString, NetModule*> _modules;
    bool _logged = false;
    bool _loginFailedPending = false;
    bool _loginRequiredPending = false;
};
