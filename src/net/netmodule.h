#pragma once

#include "netreplydata.h"
#include "netrequest.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QString>

class NetFile;
class QTimer;

// What the network layer needs from the application above it, which it may
// not link. The application registers its implementation at start-up; while
// none is registered, the process's default locale answers.
class NetEnvironment
{
public:
    virtual ~NetEnvironment();
    // The application's current locale code ("en", "pl_PL").
    virtual QString localeName() const = 0;

    static void setInstance(NetEnvironment* environment);
    static NetEnvironment* instance();
    // The registered locale, or the default QLocale's name without one.
    static QString currentLocaleName();
};

// The base of every network module: a network access manager that holds
// the user's credentials and login state and a pool of pending messages,
// each a request record. It numbers each message, sends it through the
// virtual sendMessage(), keeps it until it is answered, and on each answer
// decides from the response status whether to deliver it, send it again,
// or log in again and then send it again. The validator timer sends the
// messages that waited for a login and aborts those whose answer is late.
//
// The base talks to nobody: derived classes send, log in and deliver.
//
// A message's age is measured on a monotonic clock, so a step of the wall
// clock neither aborts every pending request nor keeps one alive for ever;
// ":timeStamp" still records the wall-clock time of the last send.
class NetModule : public QNetworkAccessManager
{
    Q_OBJECT
    Q_PROPERTY(QString userName READ userName WRITE setUserName)
    Q_PROPERTY(QString passwordHash READ passwordHash WRITE setPasswordHash)

public:
    enum ResponseStatus {
        Success = 0,
        // A SOAP fault (a failed or unreadable exchange too) or a bad token:
        // logging in again may help.
        LoginError = 1,
        // The engine's own time-out, or a network error of a plain request.
        Timeout = 2,
        // The service refused; no retry can mend it.
        ApplicationError = 3,
    };
    Q_ENUM(ResponseStatus)

    explicit NetModule(QObject* parent = nullptr);
    ~NetModule() override;

    virtual bool isLogged() const;
    virtual QString webServiceUrl() const;
    // The address of the service's web pages ("http://" + web host + "/"),
    // which a derived class may answer differently in webServiceUrl().
    QString webAddress() const { return _webServiceUrl; }

    bool isLogging() const { return _logging; }
    QString userName() const { return _userName; }
    QString passwordHash() const { return _passwordHash; }
    QString token() const { return _token; }

    // Puts the message into the pool and sends it; what sendMessage() says.
    bool newMessage(NetReplyData record);
    // Marks a pooled message aborted and stops its connection.
    void abortMessage(NetReplyData record);
    // The message may go out while logged out (the login request itself).
    void woSession(NetReplyData record);
    // Empties the pool; nobody is told.
    void clearMessages();
    int getNextMessageId();
    NetRequest defaultRequest(const QString& action);

    // Called by the derived class when a login ends.
    void setLogged(bool logged, bool retryLater);
    // reason: what the service said of the refusal, if anything.
    void setLoginFailed(const QString& reason = QString());
    // The service's words for the last refused login, empty when it gave
    // none; a new login forgets them.
    QString loginFailureReason() const { return _loginFailureReason; }

    // A plain GET or POST; the returned device is a child of this module.
    NetFile* sendGetPost(QNetworkAccessManager::Operation op, NetRequest& request, const QString& action,
                         const QObject* receiver = nullptr, const char* member = nullptr);

    // Pending messages, oldest first.
    QList<NetReplyData> pendingMessages() const { return _pool; }
    bool isPending(const NetReplyData& record) const { return _pool.contains(record); }
    bool isDelayedLoginPending() const { return !_delayedLoginTimer.isNull(); }
    // Stops a pending delayed relogin; a login() does it too.
    void cancelDelayedLogin();

    // Seconds a sent message may wait for its answer, as the validator
    // applies it to this record (0..3600).
    int resentTimeout(const NetReplyData& record) const;

signals:
    void logged(bool logged);
    void logging(bool logging);
    void loginFailed();
    void loginRequired();
    void passwordChanged();
    // A message's answer or failure was delivered (SOAP messages travel
    // outside this manager, so its own finished() does not see them).
    void messageFinished();
    // The service answered a request (any answer but a network failure or
    // a server error): whatever waits for the connection may try again.
    void serviceAnswered();

public slots:
    void setUser(const QString& userName, const QString& password);
    void setUser(const QString& userName);
    void setUserName(const QString& userName);
    // Only the hash is kept: the plain password is not stored anywhere.
    void setPassword(const QString& password);
    void setPasswordHash(const QString& passwordHash);

    virtual void loginAbort();
    virtual void login();
    virtual void logout();
    virtual void relogin();

protected slots:
    virtual void finished();
    virtual void headers();
    void checkPendingMessages();

protected:
    virtual NetRequest createDefaultRequest(const QString& action);
    virtual void removeMessage(const NetReplyData& record);
    virtual bool repeatMessageIfPossible(NetReplyData record, int max);
    virtual bool forceRelogIfPossible(NetReplyData record, int max);
    virtual void messageResponse(const NetReplyData& record);
    virtual void messageError(NetModule::ResponseStatus status, const NetReplyData& record);
    virtual void messageCleanup(const NetReplyData& record);
    virtual bool handleMessage(NetModule::ResponseStatus status, const NetReplyData& record);
    virtual bool handlePartialMessage(const NetReplyData& record);
    virtual bool sendMessage(const NetReplyData& record);
    virtual void abortMessageConnection(const NetReplyData& record);
    // Milliseconds on a monotonic clock; tests drive their own.
    virtual qint64 monotonicMs() const;

    void setToken(const QString& token) { _token = token; }
    void setDefaultRequestUrl(const QString& url) { _defaultRequestUrl = url; }
    QString defaultRequestUrl() const { return _defaultRequestUrl; }
    void setWebServiceUrl(const QString& url) { _webServiceUrl = url; }
    QTimer* protocolTimer() const { return _protocolTimer; }
    QTimer* validatorTimer() const { return _validatorTimer; }
    // The validator runs from login() until the module is logged out for
    // good (or stopValidator()); its timer ticks only while the pool holds
    // a message, for with none it has nothing to check.
    bool isValidating() const { return _validating; }
    void stopValidator();

    // "<module> message ..." lines name the module by its class and object name.
    QString moduleName() const;

private:
    // Starts the validator's timer when it runs and has messages to check.
    void armValidator();

    bool _logged = false;
    bool _logging = false;
    QString _loginFailureReason;
    QString _userName;
    QString _passwordHash;
    QString _token;
    QString _defaultRequestUrl;
    QTimer* _protocolTimer = nullptr;
    QTimer* _validatorTimer = nullptr;
    bool _validating = false;
    QString _webServiceUrl;
    QList<NetReplyData> _pool;
    QList<NetReplyData> _reloginList;
    int _lastMessageId = 0;
    QPointer<QTimer> _delayedLoginTimer;
};

Q_DECLARE_METATYPE(NetModule::ResponseStatus)
