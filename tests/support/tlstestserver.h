#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include <functional>

// An HTTPS server on loopback for the suites. Its certificate, for the name
// and address 127.0.0.1, is made in memory when it starts and signed by its
// own key, so a client refuses it unless the suite trusts it or chooses to
// ignore certificate errors. Each request is read whole (headers and a body
// of Content-Length bytes) and answered by the handler; the connection then
// closes.
class TlsTestServer : public QTcpServer
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        QByteArray target; // path and query as sent
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };
    // The whole HTTP answer for a request.
    using Handler = std::function<QByteArray(const Request&)>;

    explicit TlsTestServer(QObject* parent = nullptr);

    bool start();
    QSslCertificate certificate() const { return _certificate; }
    // "https://127.0.0.1:<port>"
    QString baseUrl() const;
    void setHandler(Handler handler) { _handler = std::move(handler); }

    // Every complete request, in order.
    QList<Request> requests;
    // Connections whose TLS handshake failed or that closed before a whole
    // request arrived.
    int failedConnections = 0;

    // A plain answer: status line, Content-Type and Content-Length.
    static QByteArray answer(const QByteArray& body, const QByteArray& type = "text/xml; charset=utf-8",
                             int status = 200);

signals:
    void requestReceived();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QSslCertificate _certificate;
    QSslKey _key;
    Handler _handler;
};
