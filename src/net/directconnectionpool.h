#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class QTcpSocket;
class QTimer;

// Idle kept-alive connections of the direct client's downloads, by host and
// port: a GET that finds one sends its request at once instead of paying a
// new connection (on loopback most of the time of a small file). A
// connection is only put here after its answer was read to its exact end;
// while idle, any byte or close from the server ends it, and it goes after
// the idle time-out. Its timer runs only while something is idle.
//
// One pool serves the application's thread; off that thread there is none
// and every request opens its own connection.
class DirectConnectionPool : public QObject
{
    Q_OBJECT
public:
    // Idle connections kept per host and port, and in all.
    static constexpr int MaxIdlePerHost = 16;
    static constexpr int MaxIdle = 64;

    // The pool of the application's thread, made on first use (a child of
    // the application object); null on any other thread or without one.
    static DirectConnectionPool* instance();

    // An idle connection to host:port that is still open and quiet, or null.
    // The caller owns it.
    QTcpSocket* take(const QString& host, quint16 port);
    // Keeps a connection whose answer ended cleanly; the pool owns it now.
    void put(const QString& host, quint16 port, QTcpSocket* socket);
    // Closes every idle connection.
    void clear();

    int idleCount() const;
    int idleCount(const QString& host, quint16 port) const;

    // How long a connection stays idle before it is closed (servers close
    // theirs after 5 to 75 s; a request on one they closed goes out again).
    static int idleTimeout();
    static void setIdleTimeout(int ms);

private:
    struct Idle
    {
        QTcpSocket* socket;
        QElapsedTimer since;
    };

    explicit DirectConnectionPool(QObject* parent);
    static QString key(const QString& host, quint16 port);
    // The connection is still open and the server sent nothing since.
    static bool quiet(QTcpSocket* socket);
    void drop(QTcpSocket* socket);
    void close(QTcpSocket* socket);
    void expire();
    void armTimer();

    QHash<QString, QList<Idle>> _idle;
    int _count = 0;
    QTimer* _timer;
};
