#pragma once

// A loopback relay in front of a server (the stand-in of the service, a
// scripted server) that stops taking what its clients send when told, as a
// connection looks to the client when its packets stop arriving or the
// server stops reading: what the relay's small buffers hold is
// acknowledged, then nothing more, while the connection stays open. Told
// to go on, it takes what waits and everything after it. Everything else
// passes both ways unchanged; the answers always pass. It runs on the
// test's event loop.
//
//   StallingRelay relay(_svc.storagePort());
//   QVERIFY(relay.isListening());
//   proto->setForcedFileServer(relay.address());   // uploads go through it
//   relay.stopAfter(150000);                        // the stall comes
//   ...
//   relay.resume();                                 // and ends

#include <QList>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

class StallingRelay : public QObject
{
    Q_OBJECT

public:
    explicit StallingRelay(quint16 targetPort, QObject* parent = nullptr);
    ~StallingRelay() override;

    bool isListening() const;
    quint16 port() const;
    // "127.0.0.1:PORT".
    QString address() const;

    // Takes at most `bytes` more of what the clients send, then nothing
    // until resume().
    void stopAfter(qint64 bytes);
    // Takes what waits and everything that comes.
    void resume();
    // Bytes the clients sent that passed on to the server.
    qint64 passed() const { return _passed; }
    // The relay stopped taking and a client's bytes wait for it.
    bool isHolding() const;

signals:
    // The bytes allowed by stopAfter() passed: nothing more is taken.
    void stopped();

private:
    struct Link
    {
        QTcpSocket* client = nullptr;
        QTcpSocket* server = nullptr;
    };
    void accept();
    // Client to server, as far as allowed; server to client.
    void pass(Link* link);
    void answer(Link* link);
    void drop(Link* link);

    QTcpServer* _listener = nullptr;
    quint16 _targetPort = 0;
    QList<Link*> _links;
    // Bytes still allowed through; -1: no limit.
    qint64 _allowance = -1;
    qint64 _passed = 0;
};
