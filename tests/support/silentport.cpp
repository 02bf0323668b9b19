#include "silentport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

SilentPort::SilentPort()
{
    _listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_listen < 0)
        return;
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // A backlog of 0: one connection waits to be taken, the next finds the
    // queue full and its handshake is dropped (and retried by the client
    // until it gives up).
    if (::bind(_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(_listen, 0) != 0 ||
        ::getsockname(_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return;
    _filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_filler < 0 || ::connect(_filler, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return;
    _port = ntohs(a.sin_port);
}

SilentPort::~SilentPort()
{
    if (_filler >= 0)
        ::close(_filler);
    if (_listen >= 0)
        ::close(_listen);
}

QString SilentPort::address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(_port);
}
