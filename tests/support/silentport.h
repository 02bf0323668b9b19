#pragma once

// A loopback port whose connection attempts are never answered, as a
// service's port looks while every packet to it is lost: a client's
// connect hangs until its own time-out, and nothing it sends arrives. The
// port listens with no room for a connection it has not taken and never
// takes one; a connection of its own fills that room, so that the kernel
// drops every further attempt unanswered. Nothing leaves the machine.
//
//   SilentPort silent;
//   QVERIFY(silent.isOpen());
//   proto->setForcedFileServer(silent.address());   // "127.0.0.1:PORT"

#include <QString>

class SilentPort
{
public:
    SilentPort();
    ~SilentPort();
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;

    bool isOpen() const { return _port != 0; }
    quint16 port() const { return _port; }
    // "127.0.0.1:PORT".
    QString address() const;

private:
    int _listen = -1;
    int _filler = -1;
    quint16 _port = 0;
};
