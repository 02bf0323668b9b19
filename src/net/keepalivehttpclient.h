#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>

class KeepAliveConnection;
class KeepAliveHttpClient;

// The answer to one request of a KeepAliveHttpClient, in the shape of the
// access manager's replies: the same signals in the same order (meta data,
// ready read, then the error if any, then finished), HTTP error statuses as
// errors, the body readable once the answer is whole.
class KeepAliveHttpReply : public QNetworkReply
{
    Q_OBJECT
public:
    ~KeepAliveHttpReply() override;

    void abort() override;
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

    // The request went out again on a fresh connection after a reused one
    // closed before any byte of the answer.
    bool wasRetried() const { return _retried; }
    // The answer came on a connection that had carried an answer before.
    bool cameOnKeptConnection() const { return _kept; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    friend class KeepAliveHttpClient;
    friend class KeepAliveConnection;
    KeepAliveHttpReply(KeepAliveHttpClient* client, const QNetworkRequest& request, const QByteArray& wire);

    // The answer is whole: its status, headers and decoded body.
    void complete(int status, const QByteArray& reason, const QList<QPair<QByteArray, QByteArray>>& headers,
                  const QByteArray& body);
    void fail(QNetworkReply::NetworkError code, const QString& text);

    QPointer<KeepAliveHttpClient> _client;
    // Request line, header lines and body: one write.
    QByteArray _wire;
    QByteArray _body;
    int _read = 0;
    bool _retried = false;
    bool _kept = false;
};

// A small HTTP/1.1 client of the program's own for short POSTs to one
// service (the SOAP calls): it keeps connections open between requests (at
// most six at a time per host, as the access manager does, the rest wait)
// and writes each request's head and body in one piece, so that a small
// request never waits for the peer to acknowledge its head. It speaks plain
// HTTP without a proxy only; its owner sends anything else through the
// access manager.
//
// A reused connection that closes before any byte of the answer came was
// closed by the server while idle; the request goes out once more on a
// fresh connection, as the access manager does. Every other failure ends
// the request.
class KeepAliveHttpClient : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxConnectionsPerHost = 6;

    explicit KeepAliveHttpClient(QObject* parent = nullptr);
    ~KeepAliveHttpClient() override;

    // Posts `body` to the request's URL (which must be http). The reply is
    // a child of the client, as the access manager's are of it; its
    // receiver deletes it once answered.
    KeepAliveHttpReply* post(const QNetworkRequest& request, const QByteArray& body);

    // Connections open now, busy or idle.
    int connectionCount() const;

private:
    friend class KeepAliveConnection;
    friend class KeepAliveHttpReply;

    void dispatch(KeepAliveHttpReply* reply, bool fresh);
    // The connection has finished its answer (or failed): it serves the
    // next waiting request of its host, stays idle or is gone.
    void connectionFree(KeepAliveConnection* connection);
    void connectionGone(KeepAliveConnection* connection);
    void forget(KeepAliveHttpReply* reply);
    static QString hostKey(const QUrl& url);

    QHash<QString, QList<KeepAliveConnection*>> _connections;
    QHash<QString, QList<QPointer<KeepAliveHttpReply>>> _waiting;
};
